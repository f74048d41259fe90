#include "math/GridTriangulator.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <span>

namespace {

// Coordinates stay within 2^31, so differences within 2^32, their products
// within 2^65 and the crossing arithmetic within 2^100: 128 bits hold it all.
using Wide = __int128;

Wide Cross(const GridPoint& o, const GridPoint& a, const GridPoint& b)
{
    return Wide(a.x - o.x) * Wide(b.y - o.y) - Wide(a.y - o.y) * Wide(b.x - o.x);
}

int Sign(Wide v)
{
    return (v > 0) - (v < 0);
}

// Floor of n / d for d > 0.
Wide FloorDivide(Wide n, Wide d)
{
    Wide q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

// Within the closed box of a-b (for a point already known to be on its line).
bool WithinBox(const GridPoint& a, const GridPoint& b, const GridPoint& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

bool CrossProperly(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d)
{
    return Sign(Cross(a, b, c)) * Sign(Cross(a, b, d)) < 0 && Sign(Cross(c, d, a)) * Sign(Cross(c, d, b)) < 0;
}

// The crossing point of a-b and c-d (which cross properly), rounded to the
// grid point whose half-open cell holds it.
GridPoint RoundedCrossing(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d)
{
    const Wide dx = b.x - a.x, dy = b.y - a.y;
    const Wide ex = d.x - c.x, ey = d.y - c.y;
    Wide den = dx * ey - dy * ex;
    Wide num = Wide(c.x - a.x) * ey - Wide(c.y - a.y) * ex;
    if (den < 0)
    {
        den = -den;
        num = -num;
    }
    // a + (num / den) (b - a), each coordinate rounded as floor(v + 1/2).
    const Wide x = a.x + FloorDivide(2 * num * dx + den, 2 * den);
    const Wide y = a.y + FloorDivide(2 * num * dy + den, 2 * den);
    return GridPoint{int64_t(x), int64_t(y)};
}

// A parameter t = num / den (den > 0) along a segment; strict marks a bound
// that t must pass, not reach.
struct Bound
{
    Wide num = 0;
    Wide den = 1;
    bool strict = false;
};

int Compare(const Bound& a, const Bound& b)
{
    return Sign(a.num * b.den - b.num * a.den);
}

// Whether the closed segment a-b meets the half-open cell [c - 1/2, c + 1/2)^2
// of grid point c (or, with halfOpen clear, the closed one); `entry` is where
// along a-b it first does.
bool MeetsCell(const GridPoint& a, const GridPoint& b, const GridPoint& c, bool halfOpen, Bound& entry)
{
    // Doubled, the cell's sides lie on whole numbers.
    const Wide ax = 2 * Wide(a.x), ay = 2 * Wide(a.y);
    const Wide dx = 2 * Wide(b.x - a.x), dy = 2 * Wide(b.y - a.y);
    Bound lower{0, 1, false}, upper{1, 1, false};
    // Narrows [lower, upper] by p t <= q (p t < q when strict).
    auto clip = [&](Wide p, Wide q, bool strict) {
        if (p == 0)
            return strict ? q > 0 : q >= 0;
        if (p > 0)
        {
            const Bound bound{q, p, strict};
            const int order = Compare(bound, upper);
            if (order < 0 || (order == 0 && strict))
                upper = bound;
        }
        else
        {
            const Bound bound{-q, -p, strict};
            const int order = Compare(bound, lower);
            if (order > 0 || (order == 0 && strict))
                lower = bound;
        }
        return true;
    };
    const Wide left = 2 * Wide(c.x) - 1, right = 2 * Wide(c.x) + 1;
    const Wide bottom = 2 * Wide(c.y) - 1, top = 2 * Wide(c.y) + 1;
    if (!clip(-dx, ax - left, false) || !clip(dx, right - ax, halfOpen) || !clip(-dy, ay - bottom, false) ||
        !clip(dy, top - ay, halfOpen))
        return false;
    const int order = Compare(lower, upper);
    if (order > 0 || (order == 0 && (lower.strict || upper.strict)))
        return false;
    entry = lower;
    return true;
}

// Calls visit(point) for every grid point of `sorted` (ordered by x, then y)
// inside the closed box [x0, x1] x [y0, y1]. The points of the box's columns
// are walked one after the other: an outline's corners are spread thinly over
// its columns, so a search per column costs more than it skips.
template <typename Visit>
void ForEachInBox(const std::vector<GridPoint>& sorted, int64_t x0, int64_t x1, int64_t y0, int64_t y1, Visit visit)
{
    for (auto it = std::lower_bound(sorted.begin(), sorted.end(), GridPoint{x0, y0}); it != sorted.end() && it->x <= x1;
         ++it)
        if (it->y >= y0 && it->y <= y1)
            visit(*it);
}

struct Segment
{
    GridPoint from;
    GridPoint to;
};

// An edge of the snapped graph from its first corner in sweep order to its
// last, and how much the winding number grows crossing it upward.
struct Edge
{
    uint32_t a = 0;
    uint32_t b = 0;
    int32_t w = 0;
    // The winding number of the region just above the edge, and the
    // triangulation state of that region when it is inside: one monotone
    // piece, or two (below and above) that met at a merge corner and wait for
    // the next corner to join it by a diagonal.
    int32_t windingAbove = 0;
    int32_t piece = -1;
    int32_t pieceAbove = -1;
};

enum class Side : uint8_t
{
    None,
    Lower,
    Upper,
};

// A monotone piece being triangulated as the sweep reaches its corners: the
// corners not yet triangulated away, the last of them on the chain `top`.
struct Piece
{
    std::vector<uint32_t> stack;
    Side top = Side::None;
};

class Sweep
{
public:
    Sweep(const std::vector<GridPoint>& points, std::vector<Edge>& edges, std::vector<uint32_t>& triangles,
          GridWinding rule)
        : m_Points(points), m_Edges(edges), m_Triangles(triangles), m_Odd(rule == GridWinding::Odd)
    {
    }

    // outgoing[first[v] .. first[v + 1]) are the edges leaving corner v.
    bool Run(const std::vector<uint32_t>& first, const std::vector<uint32_t>& outgoing,
             const std::vector<uint32_t>& incomingCount)
    {
        for (uint32_t v = 0; v < m_Points.size(); ++v)
            if (!Event(v, std::span<const uint32_t>(outgoing.data() + first[v], first[v + 1] - first[v]),
                       incomingCount[v]))
                return false;
        return m_Active.empty() && m_Live == 0;
    }

private:
    const GridPoint& P(uint32_t i) const { return m_Points[i]; }
    bool Inside(int32_t winding) const { return m_Odd ? (winding & 1) != 0 : winding != 0; }

    int SideOf(uint32_t edge, const GridPoint& p) const
    {
        return Sign(Cross(P(m_Edges[edge].a), P(m_Edges[edge].b), p));
    }

    void Emit(uint32_t a, uint32_t b, uint32_t c)
    {
        const int turn = Sign(Cross(P(a), P(b), P(c)));
        if (turn == 0)
            return;
        if (turn < 0)
            std::swap(b, c);
        m_Triangles.insert(m_Triangles.end(), {a, b, c});
    }

    int32_t NewPiece(uint32_t v)
    {
        int32_t index;
        if (!m_Free.empty())
        {
            index = m_Free.back();
            m_Free.pop_back();
        }
        else
        {
            index = int32_t(m_Pieces.size());
            m_Pieces.emplace_back();
        }
        m_Pieces[size_t(index)].stack.assign(1, v);
        m_Pieces[size_t(index)].top = Side::None;
        ++m_Live;
        return index;
    }

    // The next corner v of a piece, on its lower or upper chain.
    void Add(int32_t index, uint32_t v, Side side)
    {
        Piece& piece = m_Pieces[size_t(index)];
        std::vector<uint32_t>& stack = piece.stack;
        if (stack.size() == 1 || piece.top != side)
        {
            // Across from the waiting chain: v sees all of it.
            for (size_t i = 0; i + 1 < stack.size(); ++i)
                Emit(stack[i], stack[i + 1], v);
            const uint32_t last = stack.back();
            stack.assign({last, v});
        }
        else
        {
            // Along the waiting chain: cut off the corners that are convex.
            while (stack.size() >= 2)
            {
                const int turn = Sign(Cross(P(stack[stack.size() - 2]), P(stack.back()), P(v)));
                if (side == Side::Lower ? turn <= 0 : turn >= 0)
                    break;
                Emit(stack[stack.size() - 2], stack.back(), v);
                stack.pop_back();
            }
            stack.push_back(v);
        }
        piece.top = side;
    }

    // v closes the piece: it sees every corner still waiting.
    void Finish(int32_t index, uint32_t v)
    {
        std::vector<uint32_t>& stack = m_Pieces[size_t(index)].stack;
        for (size_t i = 0; i + 1 < stack.size(); ++i)
            Emit(stack[i], stack[i + 1], v);
        stack.clear();
        m_Free.push_back(index);
        --m_Live;
    }

    // v on the lower or upper boundary of the inside region above `edge`. A
    // pending merge is joined by the diagonal from its merge corner to v: the
    // piece on v's side ends at v, the other goes on.
    bool AddToRegion(Edge& edge, uint32_t v, Side side)
    {
        if (edge.piece < 0)
            return false;
        if (edge.pieceAbove < 0)
        {
            Add(edge.piece, v, side);
            return true;
        }
        if (side == Side::Lower)
        {
            Finish(edge.piece, v);
            Add(edge.pieceAbove, v, Side::Lower);
            edge.piece = edge.pieceAbove;
        }
        else
        {
            Finish(edge.pieceAbove, v);
            Add(edge.piece, v, Side::Upper);
        }
        edge.pieceAbove = -1;
        return true;
    }

    bool FinishRegion(Edge& edge, uint32_t v)
    {
        if (edge.piece < 0)
            return false;
        Finish(edge.piece, v);
        if (edge.pieceAbove >= 0)
            Finish(edge.pieceAbove, v);
        edge.piece = edge.pieceAbove = -1;
        return true;
    }

    // v inside the region above `edge`, where new edges start: the region is
    // cut in two by a diagonal from v to the region's latest corner (a merge
    // corner when one waits), which nothing lies between.
    bool SplitRegion(Edge& edge, uint32_t v, int32_t& below, int32_t& above)
    {
        if (edge.piece < 0)
            return false;
        if (edge.pieceAbove >= 0)
        {
            Add(edge.piece, v, Side::Upper);
            Add(edge.pieceAbove, v, Side::Lower);
            below = edge.piece;
            above = edge.pieceAbove;
            edge.pieceAbove = -1;
            return true;
        }
        const uint32_t latest = m_Pieces[size_t(edge.piece)].stack.back();
        const Side side = m_Pieces[size_t(edge.piece)].top;
        const int32_t other = NewPiece(latest);
        if (side == Side::Lower)
        {
            Add(other, v, Side::Upper);
            Add(edge.piece, v, Side::Lower);
            below = other;
            above = edge.piece;
        }
        else
        {
            Add(other, v, Side::Lower);
            Add(edge.piece, v, Side::Upper);
            below = edge.piece;
            above = other;
        }
        return true;
    }

    // Two edges next to each other in the sweep must not cross, overlap or
    // touch away from a shared corner; checking every pair that becomes
    // adjacent finds the first such fault before the sweep reaches it.
    bool Conflict(uint32_t first, uint32_t second) const
    {
        const Edge& e = m_Edges[first];
        const Edge& f = m_Edges[second];
        const GridPoint &a = P(e.a), &b = P(e.b), &c = P(f.a), &d = P(f.b);
        const bool sharesA = e.a == f.a || e.a == f.b;
        const bool sharesB = e.b == f.a || e.b == f.b;
        if (sharesA && sharesB)
            return true;
        if (sharesA || sharesB)
        {
            const GridPoint& shared = sharesA ? a : b;
            const GridPoint& mine = sharesA ? b : a;
            const GridPoint& theirs = (e.a == f.a || e.b == f.a) ? d : c;
            if (Cross(shared, mine, theirs) != 0)
                return false;
            const Wide dot = Wide(mine.x - shared.x) * Wide(theirs.x - shared.x) +
                             Wide(mine.y - shared.y) * Wide(theirs.y - shared.y);
            return dot > 0;
        }
        const int s1 = Sign(Cross(a, b, c)), s2 = Sign(Cross(a, b, d));
        const int s3 = Sign(Cross(c, d, a)), s4 = Sign(Cross(c, d, b));
        if (s1 * s2 < 0 && s3 * s4 < 0)
            return true;
        return (s1 == 0 && WithinBox(a, b, c)) || (s2 == 0 && WithinBox(a, b, d)) || (s3 == 0 && WithinBox(c, d, a)) ||
               (s4 == 0 && WithinBox(c, d, b));
    }

    bool Event(uint32_t v, std::span<const uint32_t> out, uint32_t incoming)
    {
        const GridPoint& p = P(v);
        // The active edges below v come first; those through v must end there.
        const size_t lo = size_t(std::partition_point(m_Active.begin(), m_Active.end(),
                                                      [&](uint32_t e) { return SideOf(e, p) > 0; }) -
                                 m_Active.begin());
        size_t hi = lo;
        while (hi < m_Active.size() && SideOf(m_Active[hi], p) == 0)
        {
            if (m_Edges[m_Active[hi]].b != v)
                return false;
            ++hi;
        }
        if (hi - lo != incoming)
            return false;
        Edge* below = lo > 0 ? &m_Edges[m_Active[lo - 1]] : nullptr;
        const int32_t windingBelow = below ? below->windingAbove : 0;
        int32_t windingAbove = windingBelow;
        int32_t carried = -1;
        if (hi > lo)
        {
            if (Inside(windingBelow) && (!below || !AddToRegion(*below, v, Side::Upper)))
                return false;
            for (size_t j = lo; j + 1 < hi; ++j)
            {
                Edge& closing = m_Edges[m_Active[j]];
                if (Inside(closing.windingAbove) && !FinishRegion(closing, v))
                    return false;
            }
            Edge& last = m_Edges[m_Active[hi - 1]];
            windingAbove = last.windingAbove;
            if (Inside(windingAbove))
            {
                if (!AddToRegion(last, v, Side::Lower))
                    return false;
                carried = last.piece;
            }
        }
        int32_t winding = windingBelow;
        for (uint32_t e : out)
        {
            winding += m_Edges[e].w;
            m_Edges[e].windingAbove = winding;
            m_Edges[e].piece = m_Edges[e].pieceAbove = -1;
        }
        if (winding != windingAbove)
            return false;
        if (hi > lo && out.empty())
        {
            // A merge corner: the regions on both sides of the ending edges
            // become one, whose two pieces wait for the next corner.
            if (Inside(windingBelow))
                below->pieceAbove = carried;
        }
        else if (!out.empty())
        {
            if (hi > lo)
            {
                if (Inside(windingAbove))
                    m_Edges[out.back()].piece = carried;
            }
            else if (Inside(windingBelow))
            {
                if (!below)
                    return false;
                int32_t lower, upper;
                if (!SplitRegion(*below, v, lower, upper))
                    return false;
                below->piece = lower;
                m_Edges[out.back()].piece = upper;
            }
            for (size_t k = 0; k + 1 < out.size(); ++k)
                if (Inside(m_Edges[out[k]].windingAbove))
                    m_Edges[out[k]].piece = NewPiece(v);
        }
        m_Active.erase(m_Active.begin() + std::ptrdiff_t(lo), m_Active.begin() + std::ptrdiff_t(hi));
        m_Active.insert(m_Active.begin() + std::ptrdiff_t(lo), out.begin(), out.end());
        const size_t end = lo + out.size();
        for (size_t k = lo; k + 1 < end; ++k)
            if (Conflict(m_Active[k], m_Active[k + 1]))
                return false;
        if (lo > 0 && lo < m_Active.size() && Conflict(m_Active[lo - 1], m_Active[lo]))
            return false;
        if (end > lo && end < m_Active.size() && Conflict(m_Active[end - 1], m_Active[end]))
            return false;
        return true;
    }

    const std::vector<GridPoint>& m_Points;
    std::vector<Edge>& m_Edges;
    std::vector<uint32_t>& m_Triangles;
    const bool m_Odd;
    std::vector<uint32_t> m_Active;
    std::vector<Piece> m_Pieces;
    std::vector<int32_t> m_Free;
    size_t m_Live = 0;
};

// The snap-rounded graph of the segments: every proper crossing's cell and
// every corner's cell is hot, and each segment is bent through the centres of
// the hot cells it meets, in the order it meets them. Snap rounding leaves no
// two pieces crossing; a centre that a piece still runs through exactly is
// made a corner of it.
// `hot` receives the hot cells' centres in sweep order.
GridTriangulation SnapSegments(const std::vector<Segment>& segments, std::vector<GridPoint>& hot,
                               std::vector<Segment>& pieces)
{
    // Every corner starts one of its contour's segments.
    hot.reserve(segments.size() + segments.size() / 4);
    for (const Segment& s : segments)
        hot.push_back(s.from);
    // Crossings: a sweep over the segments' boxes in x.
    std::vector<uint32_t> order(segments.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto minX = [&](uint32_t i) { return std::min(segments[i].from.x, segments[i].to.x); };
    auto maxX = [&](uint32_t i) { return std::max(segments[i].from.x, segments[i].to.x); };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return minX(a) < minX(b); });
    std::vector<uint32_t> open;
    size_t crossings = 0;
    for (uint32_t i : order)
    {
        const Segment& s = segments[i];
        const int64_t x0 = minX(i);
        const int64_t y0 = std::min(s.from.y, s.to.y), y1 = std::max(s.from.y, s.to.y);
        for (size_t k = 0; k < open.size();)
        {
            if (maxX(open[k]) < x0)
            {
                open[k] = open.back();
                open.pop_back();
                continue;
            }
            const Segment& t = segments[open[k]];
            ++k;
            if (std::max(t.from.y, t.to.y) < y0 || std::min(t.from.y, t.to.y) > y1)
                continue;
            if (!CrossProperly(s.from, s.to, t.from, t.to))
                continue;
            if (++crossings > kMaxGridCrossings)
                return GridTriangulation::TooManyCrossings;
            hot.push_back(RoundedCrossing(s.from, s.to, t.from, t.to));
        }
        open.push_back(i);
    }
    std::sort(hot.begin(), hot.end());
    hot.erase(std::unique(hot.begin(), hot.end()), hot.end());

    struct Hit
    {
        Bound entry;
        GridPoint cell;
    };
    std::vector<Hit> hits;
    std::vector<GridPoint> bent;
    std::vector<GridPoint> between;
    // Centres whose closed cells the segment meets: the bent pieces lie within
    // half a step of the segment, so only these can lie on them.
    std::vector<GridPoint> near;
    for (const Segment& s : segments)
    {
        hits.clear();
        near.clear();
        ForEachInBox(hot, std::min(s.from.x, s.to.x), std::max(s.from.x, s.to.x), std::min(s.from.y, s.to.y),
                     std::max(s.from.y, s.to.y), [&](const GridPoint& c) {
                         Bound entry;
                         if (MeetsCell(s.from, s.to, c, true, entry))
                         {
                             hits.push_back({entry, c});
                             near.push_back(c);
                         }
                         else if (MeetsCell(s.from, s.to, c, false, entry))
                             near.push_back(c);
                     });
        // Cells are disjoint, so no two are entered at one point: at equal
        // parameters the one entered on reaching it comes first.
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            const int order = Compare(a.entry, b.entry);
            return order != 0 ? order < 0 : (!a.entry.strict && b.entry.strict);
        });
        bent.clear();
        for (const Hit& h : hits)
            if (bent.empty() || !(bent.back() == h.cell))
                bent.push_back(h.cell);
        // A segment met by no cell but its corners' has no centre on it (the
        // cell of one would be met): it stays as it is.
        if (bent.size() == 2)
        {
            pieces.push_back({bent[0], bent[1]});
            continue;
        }
        for (size_t i = 0; i + 1 < bent.size(); ++i)
        {
            const GridPoint &a = bent[i], &b = bent[i + 1];
            between.clear();
            for (const GridPoint& c : near)
                if (!(c == a) && !(c == b) && Cross(a, b, c) == 0 && WithinBox(a, b, c))
                    between.push_back(c);
            if (between.empty())
            {
                pieces.push_back({a, b});
                continue;
            }
            const Wide dx = b.x - a.x, dy = b.y - a.y;
            std::sort(between.begin(), between.end(), [&](const GridPoint& m, const GridPoint& n) {
                return (m.x - a.x) * dx + (m.y - a.y) * dy < (n.x - a.x) * dx + (n.y - a.y) * dy;
            });
            GridPoint from = a;
            for (const GridPoint& c : between)
            {
                pieces.push_back({from, c});
                from = c;
            }
            pieces.push_back({from, b});
        }
    }
    return GridTriangulation::Done;
}

} // namespace

GridTriangulation TriangulateGridContours(const std::vector<std::vector<GridPoint>>& contours,
                                          std::vector<GridPoint>& vertices, std::vector<uint32_t>& triangles,
                                          GridWinding rule)
{
    vertices.clear();
    triangles.clear();
    std::vector<Segment> segments;
    Wide area = 0;
    for (const std::vector<GridPoint>& contour : contours)
    {
        for (size_t i = 0; i < contour.size(); ++i)
        {
            const GridPoint& from = contour[i];
            const GridPoint& to = contour[(i + 1) % contour.size()];
            if (from.x < -kMaxGridCoordinate || from.x > kMaxGridCoordinate || from.y < -kMaxGridCoordinate ||
                from.y > kMaxGridCoordinate)
                return GridTriangulation::OutOfRange;
            area += Wide(from.x) * Wide(to.y) - Wide(to.x) * Wide(from.y);
            if (!(from == to))
                segments.push_back({from, to});
        }
    }
    std::vector<GridPoint> points;
    std::vector<Segment> pieces;
    const GridTriangulation snapped = SnapSegments(segments, points, pieces);
    if (snapped != GridTriangulation::Done)
        return snapped;

    // Pieces over the same two corners are one edge whose winding step is
    // their sum; edges that sum to nothing part regions of equal winding and
    // go. Every piece joins two hot centres.
    auto indexOf = [&](const GridPoint& p) {
        return uint64_t(std::lower_bound(points.begin(), points.end(), p) - points.begin());
    };
    struct Keyed
    {
        uint64_t key;
        int32_t w;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(pieces.size());
    for (const Segment& s : pieces)
    {
        const uint64_t from = indexOf(s.from), to = indexOf(s.to);
        keyed.push_back(from < to ? Keyed{from << 32 | to, 1} : Keyed{to << 32 | from, -1});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& m, const Keyed& n) { return m.key < n.key; });
    std::vector<Edge> edges;
    for (const Keyed& k : keyed)
    {
        if (!edges.empty() && edges.back().a == uint32_t(k.key >> 32) && edges.back().b == uint32_t(k.key))
        {
            edges.back().w += k.w;
            continue;
        }
        Edge& e = edges.emplace_back();
        e.a = uint32_t(k.key >> 32);
        e.b = uint32_t(k.key);
        e.w = k.w;
    }
    edges.erase(std::remove_if(edges.begin(), edges.end(), [](const Edge& e) { return e.w == 0; }), edges.end());
    if (edges.empty())
        return GridTriangulation::Done;
    // Centres no edge reaches pass through the sweep untouched.
    std::vector<uint32_t> first(points.size() + 1, 0);
    std::vector<uint32_t> incoming(points.size(), 0);
    for (const Edge& e : edges)
    {
        ++first[e.a + 1];
        ++incoming[e.b];
    }
    for (size_t v = 0; v < points.size(); ++v)
        first[v + 1] += first[v];
    // Edges are sorted by their first corner already.
    std::vector<uint32_t> outgoing(edges.size());
    for (uint32_t i = 0; i < edges.size(); ++i)
        outgoing[i] = i;
    // Edges leaving a corner, from the lowest to the highest; all of them
    // point into the half-plane ahead of the sweep, where turning decides.
    for (uint32_t v = 0; v < points.size(); ++v)
    {
        std::sort(outgoing.begin() + first[v], outgoing.begin() + first[v + 1], [&](uint32_t e, uint32_t f) {
            return Cross(points[v], points[edges[e].b], points[edges[f].b]) > 0;
        });
    }
    Sweep sweep(points, edges, triangles, rule);
    if (!sweep.Run(first, outgoing, incoming))
    {
        triangles.clear();
        return GridTriangulation::Inconsistent;
    }
    if (area < 0)
        for (size_t t = 0; t < triangles.size(); t += 3)
            std::swap(triangles[t + 1], triangles[t + 2]);
    vertices = std::move(points);
    return GridTriangulation::Done;
}

void MergeIntoConvexPolygons(const std::vector<GridPoint>& vertices, const std::vector<uint32_t>& triangles,
                             uint32_t maxCorners, std::vector<uint32_t>& polygons)
{
    polygons.clear();
    if (maxCorners < 3 || triangles.size() < 3)
        return;
    const size_t count = triangles.size() / 3;
    const int sense = Sign(Cross(vertices[triangles[0]], vertices[triangles[1]], vertices[triangles[2]]));
    std::vector<std::vector<uint32_t>> loops(count);
    std::unordered_map<uint64_t, uint32_t> owner;
    owner.reserve(triangles.size());
    auto key = [](uint32_t from, uint32_t to) { return uint64_t(from) << 32 | to; };
    for (uint32_t t = 0; t < count; ++t)
    {
        loops[t].assign(triangles.begin() + std::ptrdiff_t(3 * t), triangles.begin() + std::ptrdiff_t(3 * t + 3));
        for (size_t k = 0; k < 3; ++k)
            owner[key(loops[t][k], loops[t][(k + 1) % 3])] = t;
    }
    std::vector<uint32_t> merged;
    for (uint32_t p = 0; p < count; ++p)
    {
        bool grew = !loops[p].empty();
        while (grew)
        {
            grew = false;
            std::vector<uint32_t>& mine = loops[p];
            for (size_t k = 0; k < mine.size() && !grew; ++k)
            {
                const uint32_t u = mine[k], v = mine[(k + 1) % mine.size()];
                const auto across = owner.find(key(v, u));
                if (across == owner.end() || across->second == p)
                    continue;
                const uint32_t q = across->second;
                const std::vector<uint32_t>& theirs = loops[q];
                if (mine.size() + theirs.size() - 2 > maxCorners)
                    continue;
                // Their corners from after u round to before v.
                const size_t at = size_t(std::find(theirs.begin(), theirs.end(), u) - theirs.begin());
                if (at == theirs.size())
                    continue;
                merged.clear();
                for (size_t j = 1; j + 1 < theirs.size(); ++j)
                    merged.push_back(theirs[(at + j) % theirs.size()]);
                const uint32_t beforeU = mine[(k + mine.size() - 1) % mine.size()];
                const uint32_t afterV = mine[(k + 2) % mine.size()];
                if (Sign(Cross(vertices[beforeU], vertices[u], vertices[merged.front()])) != sense ||
                    Sign(Cross(vertices[merged.back()], vertices[v], vertices[afterV])) != sense)
                    continue;
                owner.erase(key(u, v));
                owner.erase(key(v, u));
                for (size_t j = 0; j < theirs.size(); ++j)
                {
                    const auto edge = owner.find(key(theirs[j], theirs[(j + 1) % theirs.size()]));
                    if (edge != owner.end() && edge->second == q)
                        edge->second = p;
                }
                mine.insert(mine.begin() + std::ptrdiff_t(k + 1), merged.begin(), merged.end());
                loops[q].clear();
                grew = true;
            }
        }
    }
    for (const std::vector<uint32_t>& loop : loops)
    {
        if (loop.empty())
            continue;
        polygons.insert(polygons.end(), loop.begin(), loop.end());
        polygons.insert(polygons.end(), maxCorners - loop.size(), kNoGridCorner);
    }
}
