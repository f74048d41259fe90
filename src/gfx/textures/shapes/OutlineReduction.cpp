/*
 * Turns a traced contour into a short polygon, then thins that polygon towards a vertex count.
 * SimplifyTracedContour picks corners, computes normals and pushes the vertices along them; its
 * result must be stored in processedVertices before Reduce runs, because Reduce starts from that
 * copy. Reduce either takes vertices away, cheapest first, or starts from two far-apart vertices
 * and adds the farthest ones back. The collapse rounds pass their state on in the vertices' turn,
 * cost and collapseOffset fields and in pendingIndices, which names the vertices to recompute.
 * Outer outlines in collapse mode are finally clipped to the box minX to maxY, which must be set
 * by then.
 */
#include "gfx/textures/shapes/Outline.h"

#include "math/RootSolvers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Lies below every distance and every usable cost. It starts the searches for a maximum, so that
// even a distance of 0 beats it, and as a cost it takes a vertex out of the running.
constexpr float kNegativeSentinel = -1.0f;

// Carries a position only: normal, turn and costs keep their zero defaults.
OutlineVertex At(float x, float y)
{
    OutlineVertex v;
    v.x = x;
    v.y = y;
    return v;
}

// Normalised, or the default normal when too short.
void NormalizeOrDefault(float& x, float& y)
{
    const float length = std::sqrt(x * x + y * y);
    // The threshold keeps the division away from zero, for instance when the normals of two
    // opposite edges cancel out in their sum.
    if (length > kOutlineGeometryEpsilon)
    {
        x /= length;
        y /= length;
    }
    else
    {
        x = kOutlineDefaultNormalX;
        y = kOutlineDefaultNormalY;
    }
}

float Cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

bool SamePosition(const OutlineVertex& a, const OutlineVertex& b)
{
    return a.x == b.x && a.y == b.y;
}

} // namespace

// ---- helpers ----------------------------------------------------------------------------------------

float FloorToFloat(float x)
{
    return std::floor(x);
}

float RoundHalfUpToFloat(float x)
{
    // Halves go up on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
    return std::floor(x + 0.5f);
}

// Floats of one sign are ordered like their bit patterns, so the difference of the patterns counts
// the representable steps between them. Ten steps up from 1.0 are about 1.2e-6, but ten steps from
// 0 reach only the tiniest denormals, so a comparison with 0 is almost exact.
bool FloatsNearlyEqualUlps(float a, float b, int32_t maxUlps)
{
    // Across the sign only +0 and -0 count as equal.
    if (std::signbit(a) != std::signbit(b))
        return a == b;
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    return std::llabs(int64_t(ia) - int64_t(ib)) <= maxUlps;
}

// Takes indices any distance outside the range, but count must be positive. With count 5, 7 gives
// 2, -1 gives 4 and -6 gives 4 again. The negation is done in 64 bits because the smallest int32_t
// has no positive counterpart.
int32_t WrapIndex(int32_t count, int32_t i)
{
    if (i >= 0)
        return i < count ? i : i % count;
    return count - 1 - ((-(int64_t(i)) - 1) % count);
}

// Positive where a, b, c turn clockwise on screen (y down): (0,0), (4,0), (0,3) gives 12 for a
// triangle of area 6.
float TwiceSignedArea(const OutlineVertex& a, const OutlineVertex& b, const OutlineVertex& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

float DistancePointToSegment(const OutlineVertex& p, const OutlineVertex& a, const OutlineVertex& b)
{
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float r = (p.x - a.x) * ex + (p.y - a.y) * ey;
    const float lengthSquared = ex * ex + ey * ey;
    float qx, qy;
    // A segment of zero length has r = 0 and ends in this branch, before the division by
    // lengthSquared.
    if (r <= 0.0f)
        qx = a.x, qy = a.y;
    else if (r >= lengthSquared)
        qx = b.x, qy = b.y;
    else
        qx = a.x + (r / lengthSquared) * ex, qy = a.y + (r / lengthSquared) * ey;
    return std::sqrt((p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy));
}

// A*x + B*y + C is zero on the line and elsewhere, up to sign, the distance times the length from
// p1 to p2. Each flag holds the sign of its coefficient and falls back on the other one when its
// own is zero.
Line2D Line2D::FromPoints(const OutlineVertex& p1, const OutlineVertex& p2)
{
    Line2D line;
    line.A = p1.y - p2.y;
    line.B = p2.x - p1.x;
    line.C = -line.A * p1.x - line.B * p1.y;
    line.aNegative = line.A == 0.0f ? line.B < 0.0f : line.A < 0.0f;
    line.bNegative = line.B != 0.0f ? line.B < 0.0f : line.A < 0.0f;
    return line;
}

// Roots 2 and 5 give 2, -1 and 3 give 3, and -3 and -1 give -1 with a false result. t is written
// in each case.
bool ChooseCollapseRoot(float t1, float t2, float& t)
{
    t = (t1 > 0.0f && t2 > 0.0f) ? std::min(t1, t2) : std::max(t1, t2);
    return t >= 0.0f || FloatsNearlyEqualUlps(t, 0.0f, 10);
}

bool IsNearSegment(const OutlineVertex& point, const OutlineVertex& segmentStart, const OutlineVertex& segmentEnd)
{
    return DistancePointToSegment(point, segmentStart, segmentEnd) <= kOutlineCollinearTolerance;
}

void RemoveNearCollinearVertices(OutlineVertexArray& vertices, OutlineVertexPredicate predicate)
{
    for (size_t i = 0; i + 2 < vertices.size();)
    {
        // After an erase i stays, so the same start is tested with the next vertex in the middle.
        // The loop never looks across the seam, hence the two extra tests below for the first and
        // the last vertex. A removal needs three vertices, so at least two of them remain.
        if (predicate(vertices[i + 1], vertices[i], vertices[i + 2]))
            vertices.erase(vertices.begin() + ptrdiff_t(i) + 1);
        else
            ++i;
    }
    if (vertices.size() >= 3 && predicate(vertices[0], vertices.back(), vertices[1]))
        vertices.erase(vertices.begin());
    if (vertices.size() >= 3 && predicate(vertices.back(), vertices[vertices.size() - 2], vertices[0]))
        vertices.pop_back();
}

// ---- simplification ---------------------------------------------------------------------------------

void SimplifyBetween(const OutlineVertexArray& vertices, std::vector<int32_t>& kept, int32_t from, int32_t to)
{
    const int32_t n = int32_t(vertices.size());
    // The vertex farthest from the line splits the stretch: recursion handles the front part and
    // the loop goes on with the rear, so kept fills in contour order. Equal or adjacent ends have
    // nothing between them to test.
    while (WrapIndex(n, from + 1) != to && from != to)
    {
        const Line2D line = Line2D::FromPoints(vertices[size_t(from)], vertices[size_t(to)]);
        int32_t g = -1;
        float h = kNegativeSentinel;
        for (int32_t j = from;; j = WrapIndex(n, j + 1))
        {
            const OutlineVertex& v = vertices[size_t(j)];
            const float d = std::fabs(line.A * v.x + line.B * v.y + line.C);
            if (d > h)
            {
                h = d;
                g = j;
            }
            if (j == to)
                break;
        }
        // h is a distance scaled by the line's length, so this bound allows an offset of half a
        // pixel along the minor axis. From (0,0) to (10,4) it is 5: (6,2) scores 4 and is dropped,
        // (5,3) scores 10 and splits the stretch.
        const float tolerance = std::max(std::fabs(line.B) * 0.5f, std::fabs(line.A) * 0.5f);
        if (g < 0 || h <= tolerance)
            break;
        SimplifyBetween(vertices, kept, from, g);
        from = g;
    }
    // Only the end is stored. The start is the end of the stretch before it, so chained calls
    // store a shared corner once.
    kept.push_back(to);
}

// Cuts the contour into runs that could each be one straight line, simplifies each run, then moves
// the remaining vertices out by extrusion. Contours of fewer than three vertices are left
// untouched.
bool SimplifyTracedContour(OutlineVertexArray& vertices, float extrusion)
{
    const int32_t n = int32_t(vertices.size());
    if (n < 3)
        return false;
    std::vector<int32_t> corners{0};
    bool seen[8] = {};
    int32_t base = -1;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t c = GetDirectionCode(vertices[size_t(i)], vertices[size_t(WrapIndex(n, i + 1))]);
        if (c == -1)
            continue;
        seen[c] = true;
        if (base < 0)
        {
            base = c;
            continue;
        }
        // A straight run uses at most two neighbouring direction codes. With base 0 the codes 7, 0
        // and 1 may follow; a 2 ends the run at once, and so does a 7 after a 1, as the third code
        // seen. The step that ends a run is not counted in the next one, whose base comes from the
        // step after it.
        const int32_t seenCount = int32_t(std::count(seen, seen + 8, true));
        if ((c != (base + 7) % 8 && c != base && c != (base + 1) % 8) || seenCount > 2)
        {
            std::fill(seen, seen + 8, false);
            base = -1;
            corners.push_back(i);
        }
    }
    std::vector<int32_t> kept;
    const size_t m = corners.size();
    // The last run wraps round to corner 0, so vertex 0 comes out last; the order around the
    // contour is unchanged.
    for (size_t k = 1; k <= m; ++k)
        SimplifyBetween(vertices, kept, corners[k - 1], corners[k % m]);

    const OutlineVertexArray copy = vertices;
    vertices.clear();
    for (int32_t index : kept)
        vertices.push_back(copy[size_t(index)]);
    const int32_t count = int32_t(vertices.size());
    for (int32_t i = 0; i < count; ++i)
        ComputeVertexNormal(vertices, i);
    // Moves start only after all normals are known, since a moved neighbour would tilt the normals
    // computed after it.
    for (OutlineVertex& v : vertices)
    {
        v.x += v.normalX * extrusion;
        v.y += v.normalY * extrusion;
    }
    return true;
}

bool ComputeVertexNormal(OutlineVertexArray& vertices, int32_t index)
{
    const int32_t n = int32_t(vertices.size());
    if (n < 3)
        return false;
    const OutlineVertex& p = vertices[size_t(WrapIndex(n, index - 1))];
    OutlineVertex& v = vertices[size_t(WrapIndex(n, index))];
    const OutlineVertex& q = vertices[size_t(WrapIndex(n, index + 1))];
    // An edge (dx, dy) has the normal (dy, -dx), which points outward when the contour runs
    // clockwise on screen. For p (0,0), v (4,0), q (4,4) the edge normals are (0,-1) and (1,0),
    // and v gets about (0.71,-0.71). Normalising both first gives a short edge the same weight as
    // a long one.
    float e1x = v.y - p.y, e1y = p.x - v.x;
    float e2x = q.y - v.y, e2y = v.x - q.x;
    NormalizeOrDefault(e1x, e1y);
    NormalizeOrDefault(e2x, e2y);
    float sx = e1x + e2x, sy = e1y + e2y;
    NormalizeOrDefault(sx, sy);
    v.normalX = sx;
    v.normalY = sy;
    return true;
}

bool ComputeVertexTurn(Outline& outline, int32_t index)
{
    OutlineVertexArray& vertices = outline.vertices;
    const int32_t n = int32_t(vertices.size());
    if (n < 3)
        return false;
    const OutlineVertex& p = vertices[size_t(WrapIndex(n, index - 1))];
    OutlineVertex& v = vertices[size_t(WrapIndex(n, index))];
    const OutlineVertex& q = vertices[size_t(WrapIndex(n, index + 1))];
    const float A = p.y - q.y, B = q.x - p.x, C = -A * p.x - B * p.y;
    // Twice the signed area of p, q, v. On a clockwise contour a positive value means a notch: p
    // (0,0), v (2,1), q (4,0) gives 4, while a corner that sticks out is negative.
    const float value = A * v.x + B * v.y + C;
    // A vertex exactly on the line has no side of its own, so the direction from p to q decides:
    // downward, or level and leftward, gives 1, otherwise -1.
    v.turn = (value > 0.0f || (value == 0.0f && (A != 0.0f ? A < 0.0f : B < 0.0f))) ? 1 : -1;
    return true;
}

// ---- collapse reduction ---------------------------------------------------------------------------

bool Outline::ComputeConvexCollapseCost(int32_t index)
{
    const int32_t n = int32_t(vertices.size());
    if (n < 3)
        return false;
    const OutlineVertex& p = vertices[size_t(WrapIndex(n, index - 1))];
    OutlineVertex& v = vertices[size_t(WrapIndex(n, index))];
    const OutlineVertex& q = vertices[size_t(WrapIndex(n, index + 1))];
    // Deleting a notch vertex adds just the triangle p, v, q to the shape, and twice its area is
    // the cost. The neighbours stay in place, so collapseOffset is 0.
    const float d = TwiceSignedArea(p, q, v);
    v.collapseOffset = 0.0f;
    if (d > 0.0f || FloatsNearlyEqualUlps(d, 0.0f, 10))
    {
        v.cost = d;
        return true;
    }
    v.cost = kNegativeSentinel;
    return false;
}

bool Outline::ComputeConcaveCollapseCost(int32_t index)
{
    const int32_t n = int32_t(vertices.size());
    // Five vertices are needed so that the two on either side and v itself are distinct.
    if (n < 5)
        return false;
    const OutlineVertex& pp = vertices[size_t(WrapIndex(n, index - 2))];
    const OutlineVertex& p = vertices[size_t(WrapIndex(n, index - 1))];
    OutlineVertex& v = vertices[size_t(WrapIndex(n, index))];
    const OutlineVertex& q = vertices[size_t(WrapIndex(n, index + 1))];
    const OutlineVertex& qq = vertices[size_t(WrapIndex(n, index + 2))];
    v.collapseOffset = 0.0f;
    const float k = p.normalX * q.normalX + p.normalY * q.normalY;
    // The neighbours slide along their normals, so normals at right angles or wider apart are
    // refused. Parallel ones are too, since the quadratic term a would vanish.
    if (k < 0.0f || FloatsNearlyEqualUlps(k, 0.0f, 10) || FloatsNearlyEqualUlps(k, 1.0f, 10))
    {
        v.cost = kNegativeSentinel;
        return false;
    }
    // Looks for the offset t at which p and q, both moved by t along their normals, lie on one
    // line with v. That condition is a*t*t + b*t + c = 0. For v (0,0), p (-2,1), q (2,1) and
    // normals (-0.6,-0.8) and (0.6,-0.8) it reads 0.96t² + 2t - 4 = 0, so t is 1.25 and p and q
    // move to (-2.75,0) and (2.75,0).
    const float a = Cross(p.normalX, p.normalY, q.normalX, q.normalY);
    const float b = Cross(p.x - v.x, p.y - v.y, q.normalX, q.normalY) +
                    Cross(p.normalX, p.normalY, q.x - v.x, q.y - v.y);
    const float c = Cross(p.x - v.x, p.y - v.y, q.x - v.x, q.y - v.y);
    // Both roots start negative, so one that is not filled in loses to a usable root.
    float t1 = kNegativeSentinel, t2 = kNegativeSentinel, t = 0.0f;
    if (SolveQuadratic(a, b, c, t1, t2) == 0 || !ChooseCollapseRoot(t1, t2, t))
    {
        v.cost = kNegativeSentinel;
        return false;
    }
    const OutlineVertex pMoved = At(p.x + t * p.normalX, p.y + t * p.normalY);
    const OutlineVertex qMoved = At(q.x + t * q.normalX, q.y + t * q.normalY);
    // Twice the area gained in the four triangles between the old and the new edges, the same
    // scale as the notch cost. A negative sum excludes the vertex just as the sentinel does.
    v.cost = TwiceSignedArea(pp, pMoved, p) + TwiceSignedArea(pMoved, v, p) + TwiceSignedArea(v, qMoved, q) +
             TwiceSignedArea(qMoved, qq, q);
    v.collapseOffset = t;
    return true;
}

// Compares the vertex's own cost plus what earlier removals next to it have added. The first of
// equal totals wins, and -1 means that no vertex may go.
int32_t Outline::FindCheapestVertex() const
{
    int32_t best = -1;
    float bestTotal = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const OutlineVertex& v = vertices[i];
        if (v.cost < 0.0f)
            continue;
        const float total = v.accumulatedCost + v.cost;
        if (best < 0 || total < bestTotal)
        {
            bestTotal = total;
            best = int32_t(i);
        }
    }
    return best;
}

bool Outline::SegmentCrossesEdges(const OutlineVertex& a, const OutlineVertex& b) const
{
    const size_t n = vertices.size();
    // Edges whose box is clearly apart from the segment's cannot cross it; the
    // margin keeps every edge the exact test could still count.
    const float margin = 1.0e-3f * (std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y) + 1.0f);
    const float loX = std::min(a.x, b.x) - margin, hiX = std::max(a.x, b.x) + margin;
    const float loY = std::min(a.y, b.y) - margin, hiY = std::max(a.y, b.y) + margin;
    for (size_t i = 0; i < n; ++i)
    {
        const OutlineVertex& e1 = vertices[i];
        const OutlineVertex& e2 = vertices[i + 1 < n ? i + 1 : 0];
        if ((e1.x < loX && e2.x < loX) || (e1.x > hiX && e2.x > hiX) || (e1.y < loY && e2.y < loY) ||
            (e1.y > hiY && e2.y > hiY))
            continue;
        // Edges that share an end with the segment always touch it there and must not count. The
        // comparison is exact because such ends are copies of the same coordinates.
        if (SamePosition(e1, a) || SamePosition(e2, b) || SamePosition(e1, b) || SamePosition(e2, a))
            continue;
        const float den = (b.x - a.x) * (e2.y - e1.y) - (b.y - a.y) * (e2.x - e1.x);
        // Parallel edges are passed over, even ones that overlap the segment.
        if (std::fabs(den) < kOutlineGeometryEpsilon)
            continue;
        // ua is the position of the meeting point along a-b and ub along the edge. Both ranges
        // include their ends, so a mere touch counts as a crossing.
        const float ua = ((a.y - e1.y) * (e2.x - e1.x) - (a.x - e1.x) * (e2.y - e1.y)) / den;
        const float ub = ((a.y - e1.y) * (b.x - a.x) - (a.x - e1.x) * (b.y - a.y)) / den;
        if (ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f)
            return true;
    }
    return false;
}

bool Outline::CollapseCheapestVertex()
{
    const int32_t n = int32_t(vertices.size());
    if (n < 5)
        return false;
    // Each refused vertex is marked as not removable, so the next attempt finds another one; after
    // at most n refusals the search comes back empty. A mark lasts until the vertex is queued and
    // its cost computed anew.
    for (int32_t attempt = 0; attempt <= n; ++attempt)
    {
        const int32_t index = FindCheapestVertex();
        if (index < 0)
            return false;
        OutlineVertex& v = vertices[size_t(index)];
        const int32_t ip = WrapIndex(n, index - 1), iq = WrapIndex(n, index + 1);
        OutlineVertex& p = vertices[size_t(ip)];
        OutlineVertex& q = vertices[size_t(iq)];
        if (v.turn > 0)
        {
            if (SegmentCrossesEdges(p, q))
            {
                v.cost = kNegativeSentinel;
                continue;
            }
            // Both neighbours inherit the cost, so further removals in the same place become
            // dearer and the loss spreads around the outline.
            p.accumulatedCost += v.cost;
            q.accumulatedCost += v.cost;
            pendingIndices.push_back(ip);
            pendingIndices.push_back(iq);
        }
        else
        {
            const int32_t ipp = WrapIndex(n, index - 2), iqq = WrapIndex(n, index + 2);
            const OutlineVertex& pp = vertices[size_t(ipp)];
            const OutlineVertex& qq = vertices[size_t(iqq)];
            const float t = v.collapseOffset;
            const OutlineVertex pMoved = At(p.x + t * p.normalX, p.y + t * p.normalY);
            const OutlineVertex qMoved = At(q.x + t * q.normalX, q.y + t * q.normalY);
            // Three new edges would replace the four around p, v and q. They are tested before
            // anything is written, so a refusal leaves the positions as they were.
            if (SegmentCrossesEdges(pp, pMoved) || SegmentCrossesEdges(pMoved, qMoved) ||
                SegmentCrossesEdges(qMoved, qq))
            {
                v.cost = kNegativeSentinel;
                continue;
            }
            p.x = pMoved.x;
            p.y = pMoved.y;
            q.x = qMoved.x;
            q.y = qMoved.y;
            p.accumulatedCost += v.cost;
            q.accumulatedCost += v.cost;
            // Moving p and q also changes the outer edges of pp and qq, so four vertices need new
            // values; filling a notch queues only two.
            pendingIndices.push_back(ipp);
            pendingIndices.push_back(ip);
            pendingIndices.push_back(iq);
            pendingIndices.push_back(iqq);
        }
        vertices.erase(vertices.begin() + index);
        // The queue holds indices from before the erase, so those behind the gap move down by one.
        // With eight vertices and index 0 removed, 7 and 1 become 6 and 0. The removed index
        // itself is never queued.
        for (int32_t& queued : pendingIndices)
        {
            if (queued > index)
                --queued;
        }
        return true;
    }
    return false;
}

// ---- refinement reduction ---------------------------------------------------------------------------

void SpanQueue::Push(const OutlineSpan& span)
{
    m_Heap.push_back(span);
    size_t i = m_Heap.size() - 1;
    while (i > 0)
    {
        const size_t parent = (i - 1) / 2;
        if (!(m_Heap[parent].count < m_Heap[i].count))
            break;
        std::swap(m_Heap[parent], m_Heap[i]);
        i = parent;
    }
}

OutlineSpan SpanQueue::Pop()
{
    // The heap must not be empty, as front and back are read unchecked.
    const OutlineSpan top = m_Heap.front();
    const OutlineSpan last = m_Heap.back();
    m_Heap.pop_back();
    const size_t n = m_Heap.size();
    if (n == 0)
        return top;
    // The hole moves down along the larger child (the right one on ties),
    // then the last element settles into it.
    size_t hole = 0;
    for (;;)
    {
        const size_t left = 2 * hole + 1;
        if (left >= n)
            break;
        size_t child = left;
        if (left + 1 < n && !(m_Heap[left + 1].count < m_Heap[left].count))
            child = left + 1;
        m_Heap[hole] = m_Heap[child];
        hole = child;
    }
    // The hole sank without looking at last, which may be larger than the spans lifted on the way,
    // so it climbs back until its parent is no smaller.
    while (hole > 0)
    {
        const size_t parent = (hole - 1) / 2;
        if (!(m_Heap[parent].count < last.count))
            break;
        m_Heap[hole] = m_Heap[parent];
        hole = parent;
    }
    m_Heap[hole] = last;
    return top;
}

void FindFarthestInSpan(OutlineSpan& span, const OutlineVertexArray& vertices, int32_t from, int32_t to)
{
    const int32_t n = int32_t(vertices.size());
    span.from = from;
    span.to = to;
    span.farthest = -1;
    span.count = 0;
    // An empty span keeps farthest at -1, which Reduce takes as nothing to queue.
    if (from == to || n == 0)
        return;
    float best = kNegativeSentinel;
    for (int32_t j = from; j != to; j = WrapIndex(n, j + 1))
    {
        const float d = DistancePointToSegment(vertices[size_t(j)], vertices[size_t(from)], vertices[size_t(to)]);
        ++span.count;
        // Ties go to the later vertex. As from itself has distance 0, a span of two or more
        // vertices thus names one beyond from, even when all lie on the segment.
        if (d >= best)
        {
            best = d;
            span.farthest = j;
        }
    }
}

int32_t Outline::FindFarthestFromVertex(int32_t index) const
{
    if (vertices.empty())
        return -1;
    const OutlineVertex& from = vertices[size_t(WrapIndex(int32_t(vertices.size()), index))];
    int32_t farthest = -1;
    float best = kNegativeSentinel;
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const float dx = vertices[i].x - from.x, dy = vertices[i].y - from.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d >= best)
        {
            best = d;
            farthest = int32_t(i);
        }
    }
    return farthest;
}

void Outline::Reduce(float reduction, int32_t mode)
{
    // Starting from the stored copy makes repeated calls independent: a second reduction does not
    // build on the first.
    vertices = processedVertices;
    const int32_t n = int32_t(vertices.size());
    const float r = std::clamp(reduction, 0.0f, 1.0f);
    // Rounds down: 12 vertices with a reduction of 0.25 give 9. Each mode then raises the target
    // to its own minimum.
    int32_t target = int32_t((1.0f - r) * float(n));
    if (n >= 5)
    {
        if (mode == kOutlineReduceCollapse)
        {
            target = std::max(target, 5);
            pendingIndices.clear();
            // The first round computes every vertex; later ones only those queued by the collapse
            // before.
            for (int32_t i = 0; i < n; ++i)
                pendingIndices.push_back(i);
            for (;;)
            {
                const int32_t countBefore = int32_t(vertices.size());
                // Normals and turns are finished for the whole queue before any cost, because a
                // cost can depend on the normals of neighbours that are queued too.
                for (int32_t index : pendingIndices)
                {
                    ComputeVertexNormal(vertices, index);
                    ComputeVertexTurn(*this, index);
                }
                for (int32_t index : pendingIndices)
                {
                    const int32_t at = WrapIndex(int32_t(vertices.size()), index);
                    if (vertices[size_t(at)].turn > 0)
                        ComputeConvexCollapseCost(at);
                    else
                        ComputeConcaveCollapseCost(at);
                }
                // Must be emptied before the collapse, which fills it for the next round.
                pendingIndices.clear();
                if (!CollapseCheapestVertex() || countBefore <= target)
                    break;
            }
            pendingIndices.clear();
        }
        else
        {
            target = std::max(target, 4);
            // Two searches give two far-apart vertices without comparing all pairs. They split the
            // outline into the first two spans.
            const int32_t f = FindFarthestFromVertex(0);
            const int32_t g = FindFarthestFromVertex(f);
            SpanQueue queue;
            OutlineSpan span;
            FindFarthestInSpan(span, vertices, f, g);
            if (span.farthest != -1)
                queue.Push(span);
            FindFarthestInSpan(span, vertices, g, f);
            if (span.farthest != -1)
                queue.Push(span);
            std::vector<bool> kept(size_t(n), false);
            kept[size_t(f)] = true;
            kept[size_t(g)] = true;
            int32_t k = 2;
            while (!queue.Empty())
            {
                // The span with the most vertices is split first. Spans of a single vertex, which
                // can only name their own start again, surface once the longer ones are used up;
                // until then k equals the number of kept vertices.
                const OutlineSpan top = queue.Pop();
                kept[size_t(top.farthest)] = true;
                if (++k == target)
                    break;
                FindFarthestInSpan(span, vertices, top.from, top.farthest);
                if (span.farthest != -1)
                    queue.Push(span);
                FindFarthestInSpan(span, vertices, top.farthest, top.to);
                if (span.farthest != -1)
                    queue.Push(span);
            }
            vertices.clear();
            // Spans are split out of order, so the flags are read back in index order to restore
            // the contour.
            for (int32_t i = 0; i < n; ++i)
            {
                if (kept[size_t(i)])
                    vertices.push_back(processedVertices[size_t(i)]);
            }
        }
    }
    // Collapsing can push neighbours beyond the box, whereas refinement only selects existing
    // vertices.
    if (kind == kOutlineKindOuter && mode == kOutlineReduceCollapse)
        ClipToBounds();
}

// ---- clipping ---------------------------------------------------------------------------------------

void Outline::ClipToBoundsSide(int32_t side)
{
    const bool vertical = side == 1 || side == 2;
    const float bound = side == 1 ? minX : side == 2 ? maxX : side == 4 ? maxY : minY;
    auto inside = [side, bound](const OutlineVertex& v) {
        switch (side)
        {
        case 1: return v.x >= bound;
        case 2: return v.x <= bound;
        case 4: return v.y <= bound;
        default: return v.y >= bound;
        }
    };
    auto crossing = [vertical, bound](const OutlineVertex& in, const OutlineVertex& cur, const OutlineVertex& next) {
        // An edge is passed here only when its ends lie on different sides of the bound. For a
        // vertical bound x therefore differs; for a horizontal one a vertical edge has no finite
        // slope and keeps its x.
        const float k = (next.y - cur.y) / (next.x - cur.x);
        // With the bound at x = 0, the edge from (-2,0) to (2,4) has slope 1 and enters at y = 4 +
        // (0 - 2) * 1 = 2.
        if (vertical)
            return At(bound, in.y + (bound - in.x) * k);
        if (std::isinf(k) || std::isnan(k))
            return At(in.x, bound);
        return At((bound - (in.y - in.x * k)) / k, bound);
    };
    const size_t n = vertices.size();
    OutlineVertexArray out;
    out.reserve(n + 4);
    for (size_t i = 0; i < n; ++i)
    {
        const OutlineVertex& cur = vertices[i];
        const OutlineVertex& next = vertices[(i + 1) % n];
        const bool curIn = inside(cur), nextIn = inside(next);
        // Each edge contributes its crossing, if there is one, and then its end if that lies
        // inside. An outline wholly outside comes out empty. Since ends are stored, the start
        // shifts by one vertex per pass.
        if (nextIn)
        {
            if (!curIn)
                out.push_back(crossing(next, cur, next));
            // Rebuilt from the position alone, so normals, turns and costs are gone after
            // clipping.
            out.push_back(At(next.x, next.y));
        }
        else if (curIn)
            out.push_back(crossing(cur, cur, next));
    }
    vertices = std::move(out);
}

void Outline::ClipToBounds()
{
    // Each pass cuts the result of the one before, so after four the outline is held to the whole
    // box.
    ClipToBoundsSide(1);
    ClipToBoundsSide(2);
    ClipToBoundsSide(8);
    ClipToBoundsSide(4);
}
