/*
 * Cuts convex hulls out of the polygons of a navigation tile. For each hull, CarveHulls clips the
 * listed polygons to the part inside it, covers the rest of each with triangles, merges these into
 * larger convex pieces and adds them as polygons with the source's tag. The clip labels every edge
 * of its result with the source edge or hull plane it came from, and the subtraction relies on
 * these labels to tell cuts from old borders. Convexity is judged in the xz plane, where a
 * positive CutCross is the expected turn.
 */
#include "navigation/CarveCut.h"

#include "navigation/CarveDetail.h"
#include "navigation/TilePolyMesh.h"

#include <algorithm>
#include <cmath>

namespace carve_cut
{

// Twice the signed area in the xz plane; y plays no part. The (x, z) points (0,0), (0,1), (1,0)
// give 1, and swapping the last two gives -1.
float CutCross(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

// Exact comparison is enough, because pieces of one polygon hold plain copies of the same source
// and clip corners.
bool SamePosition(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void AppendTriangle(DynamicArray<CarvePiece>& pieces, const Vector3& a, const Vector3& b, const Vector3& c)
{
    CarvePiece piece;
    piece.corners[0] = a;
    piece.corners[1] = b;
    piece.corners[2] = c;
    piece.count = 3;
    pieces.PushBack(piece);
}

// The % of a negative number is not positive in C++, so n is added before the second one: Wrap(-1,
// 5) goes from -1 to 4. n must be above 0.
int32_t Wrap(int32_t i, int32_t n)
{
    return ((i % n) + n) % n;
}

} // namespace carve_cut

// Keeps the side where the distance is 0 or less. Returns 1 when the polygon lies wholly beyond
// the plane, -1 when it needs no cut, and 0 when out holds the result; out is not written in the
// first two cases. It must be a different object from in, as it is emptied while in is still
// needed. tags[k] labels the edge that ends at corner k.
int32_t ClipTaggedPolygonByPlane(const Plane& plane, TaggedPolygon& out, const TaggedPolygon& in, float tolerance,
                                 uint32_t planeIndex)
{
    const uint32_t n = in.corners.size();
    float fixed[kCarveFixedCorners];
    DynamicArray<float> grown(MemoryCategory::Temporary);
    float* distance = fixed;
    if (n > uint32_t(kCarveFixedCorners))
    {
        grown.ResizeUninitialized(n);
        distance = grown.data();
    }
    float lowest = 0.0f, highest = 0.0f;
    for (uint32_t k = 0; k < n; ++k)
    {
        float d = plane.GetDistanceToPoint(in.corners[k]);
        if (std::fabs(d) < tolerance)
            d = 0.0f;
        distance[k] = d;
        lowest = k == 0 ? d : std::min(lowest, d);
        highest = k == 0 ? d : std::max(highest, d);
    }
    if (n == 0 || highest < 0.0f)
        return -1;
    if (lowest > 0.0f)
        return 1;
    // A single corner that gets this far lies on the plane and stays as it is.
    if (n == 1)
        return -1;
    // Held in 16 bits so that no plane number can alias a source edge.
    const uint16_t planeTag = uint16_t(kCarvePlaneTag + std::min<uint32_t>(planeIndex, 0x7FFF));
    out.corners.ResizeUninitialized(0);
    out.tags.ResizeUninitialized(0);
    uint32_t prev = n - 1;
    for (uint32_t cur = 0; cur < n; ++cur)
    {
        const float dc = distance[cur];
        const float dp = distance[prev];
        if (dc < 0.0f && dp > 0.0f)
        {
            // With dp = 3 and dc = -1, s is 0.25, so the point takes a quarter of the outer
            // corner. Both branches weight the outer corner by s, so an edge walked the other way
            // in a neighbouring polygon gives the same point.
            const float s = -dc / (dp - dc);
            out.corners.PushBack(in.corners[prev] * s + in.corners[cur] * (1.0f - s));
            out.tags.PushBack(planeTag);
        }
        else if (dc > 0.0f && dp < 0.0f)
        {
            const float s = -dp / (dc - dp);
            out.corners.PushBack(in.corners[cur] * s + in.corners[prev] * (1.0f - s));
            out.tags.PushBack(in.tags[cur]);
        }
        if (dc <= 0.0f)
        {
            out.corners.PushBack(in.corners[cur]);
            // A corner on the plane that follows an outer one ends the cut itself, so its edge
            // takes the plane's label in place of the source edge's.
            out.tags.PushBack(dp > 0.0f && dc == 0.0f ? planeTag : in.tags[cur]);
        }
        prev = cur;
    }
    grown.Free();
    return 0;
}

void ClipTaggedPolygonByHull(TaggedPolygon& polygon, const Plane* planes, int32_t planeCount, float tolerance,
                             TaggedPolygon& scratch)
{
    polygon.tags.ResizeUninitialized(polygon.corners.size());
    for (uint32_t k = 0; k < polygon.tags.size(); ++k)
        polygon.tags[k] = uint16_t(k);
    for (int32_t i = 0; i < planeCount; ++i)
    {
        const int32_t side = ClipTaggedPolygonByPlane(planes[i], scratch, polygon, tolerance, uint32_t(i));
        // Outside one plane means outside the whole hull; callers read the empty polygon as no
        // overlap.
        if (side == 1)
        {
            polygon.corners.ResizeUninitialized(0);
            polygon.tags.ResizeUninitialized(0);
            return;
        }
        if (side == 0)
        {
            polygon.corners.Assign(scratch.corners);
            polygon.tags.Assign(scratch.tags);
        }
    }
}

bool IsDegenerateTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 cross = Cross(b - a, c - a);
    return cross.x * cross.x + cross.y * cross.y + cross.z * cross.z == 0.0f;
}

void SubtractHullFromPolygon(DynamicArray<CarvePiece>& pieces, const Vector3* source, int32_t sourceCount,
                             const TaggedPolygon& clipped, const Plane* planes, float tolerance)
{
    using carve_cut::Wrap;
    pieces.ResizeUninitialized(0);
    const int32_t n = sourceCount;
    const int32_t m = int32_t(clipped.corners.size());
    if (n < 1 || m < 1)
        return;
    const Vector3* q = clipped.corners.data();
    const uint16_t* tags = clipped.tags.data();
    // The hull meets the polygon in one point, so the whole source is kept as a fan around it. If
    // the point is corner 0 of a square, the two edges that touch it give no area and two
    // triangles remain.
    if (m == 1)
    {
        for (int32_t i = 0; i < n; ++i)
            if (!IsDegenerateTriangle(q[0], source[i], source[(i + 1) % n]))
                carve_cut::AppendTriangle(pieces, q[0], source[i], source[(i + 1) % n]);
        return;
    }
    DynamicArray<uint8_t> used(MemoryCategory::Temporary);
    // used[e] marks the source edge that ends at corner e as done, either because the clipped
    // polygon lies along it or because a triangle already covers it. This keeps two fans from
    // covering the same edge.
    used.ResizeInitialized(uint32_t(n));
    for (int32_t k = 0; k < m; ++k)
        if (tags[k] < kCarvePlaneTag && tags[k] < n)
            used[tags[k]] = 1;
    DynamicArray<int32_t> ends(MemoryCategory::Temporary);
    ends.ResizeUninitialized(uint32_t(m) * 2);
    int32_t* start = ends.data();
    int32_t* end = ends.data() + m;
    for (int32_t k = 0; k < 2 * m; ++k)
        ends[uint32_t(k)] = -1;
    for (int32_t k = 0; k < m; ++k)
    {
        if (tags[k] < kCarvePlaneTag)
            continue;
        const Plane& plane = planes[tags[k] - kCarvePlaneTag];
        int32_t g = -1;
        // Each cut edge is joined to the source corner farthest beyond its plane; on a tie the
        // lowest index wins. Without a corner farther out than the tolerance, nothing lies behind
        // the cut.
        float best = tolerance;
        for (int32_t v = 0; v < n; ++v)
        {
            const float d = plane.GetDistanceToPoint(source[v]);
            if (d > best)
            {
                best = d;
                g = v;
            }
        }
        if (g < 0)
            continue;
        const int32_t before = Wrap(k - 1, m);
        start[k] = g;
        end[before] = g;
        if (!IsDegenerateTriangle(q[k], q[before], source[g]))
            carve_cut::AppendTriangle(pieces, q[k], q[before], source[g]);
    }
    // Fills the gaps between those triangles with fans around the clipped corners. Take a square
    // (0,0), (0,1), (1,1), (1,0) in x and z with the half up to x = 0.5 removed: the cut edge was
    // joined to corner 2, and the fan around (0.5,0) now walks from corner 2 to 3 and stops at
    // edge 0, which is used. The two triangles cover the other half.
    for (int32_t k = 0; k < m; ++k)
    {
        if (start[k] >= 0)
        {
            int32_t cur = start[k];
            while (cur != end[k])
            {
                const int32_t nxt = (cur + 1) % n;
                if (used[uint32_t(nxt)] || IsDegenerateTriangle(q[k], source[cur], source[nxt]))
                    break;
                carve_cut::AppendTriangle(pieces, q[k], source[cur], source[nxt]);
                used[uint32_t(nxt)] = 1;
                cur = nxt;
            }
        }
        // The backward walk reaches edges the forward one could not, such as when no cut edge ends
        // at this corner. Going back, the edge is numbered by cur and not by its predecessor.
        if (end[k] >= 0)
        {
            int32_t cur = end[k];
            while (cur != start[k])
            {
                const int32_t prv = Wrap(cur - 1, n);
                if (used[uint32_t(cur)] || IsDegenerateTriangle(q[k], source[prv], source[cur]))
                    break;
                carve_cut::AppendTriangle(pieces, q[k], source[prv], source[cur]);
                used[uint32_t(cur)] = 1;
                cur = prv;
            }
        }
    }
    used.Free();
    ends.Free();
}

bool IsStrictlyConvex(const Vector3* corners, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!(carve_cut::CutCross(corners[(i + count - 1) % count], corners[i], corners[(i + 1) % count]) >
              kCarveConvexityLimit))
            return false;
    return true;
}

bool TryMergeConvex(CarvePiece& out, const CarvePiece& a, const CarvePiece& b)
{
    using carve_cut::Wrap;
    out.count = 0;
    const int32_t na = a.count, nb = b.count;
    if (na < 3 || nb < 3 || na + nb - 2 > DT_VERTS_PER_POLYGON)
        return false;
    int32_t si = -1, sj = -1;
    for (int32_t i = 0; i < na && si < 0; ++i)
        for (int32_t j = 0; j < nb; ++j)
            if (carve_cut::SamePosition(a.corners[i], b.corners[(j + 1) % nb]) &&
                carve_cut::SamePosition(a.corners[(i + 1) % na], b.corners[j]))
            {
                si = i;
                sj = j;
                break;
            }
    if (si < 0)
        return false;
    const auto A = [&](int32_t k) -> const Vector3& { return a.corners[Wrap(k, na)]; };
    const auto B = [&](int32_t k) -> const Vector3& { return b.corners[Wrap(k, nb)]; };
    // The turn can only change at the two ends of the shared edge, so these are tested before the
    // outline is built.
    if (!(carve_cut::CutCross(A(si - 1), A(si), B(sj + 2)) > 0.0f))
        return false;
    if (!(carve_cut::CutCross(A(si + 1), A(si + 2), B(sj - 1)) > 0.0f))
        return false;
    int32_t count = 0;
    // Each run leaves out one end of the shared edge, which the other run supplies: two triangles
    // give 2 + 2 = 4 corners.
    for (int32_t k = 1; k < na; ++k)
        out.corners[count++] = A(si + k);
    for (int32_t k = 1; k < nb; ++k)
        out.corners[count++] = B(sj + k);
    out.count = count;
    return IsStrictlyConvex(out.corners, count);
}

void MergePolygonPieces(DynamicArray<CarvePiece>& pieces)
{
    for (uint32_t i = 0; i < pieces.size(); ++i)
    {
        CarvePiece cur = pieces[i];
        // Runs backwards so that erasing j moves only pieces already tried, while cur grows with
        // each success.
        for (uint32_t j = pieces.size() - 1; j > i; --j)
        {
            CarvePiece merged;
            if (TryMergeConvex(merged, cur, pieces[j]))
            {
                cur = merged;
                pieces.Erase(pieces.begin() + j, pieces.begin() + j + 1);
            }
        }
        pieces[i] = cur;
    }
}

bool TilePolyMesh::CarveHulls(const CarveHullList& hulls)
{
    bool changed = false;
    TaggedPolygon clipped, scratch;
    clipped.corners.Reserve(kCarveFixedCorners);
    scratch.corners.Reserve(kCarveFixedCorners);
    DynamicArray<CarvePiece> pieces(MemoryCategory::Temporary);
    pieces.Reserve(12);
    DynamicArray<uint8_t> listed(MemoryCategory::Temporary);
    Vector3 source[DT_VERTS_PER_POLYGON];
    for (uint32_t h = 0; h < hulls.size(); ++h)
    {
        const CarveHull& hull = hulls[h];
        if (hull.polygons.empty())
            continue;
        // Pieces are appended beyond this count, so this hull does not cut its own results, but
        // the next hull takes them in.
        const uint32_t startCount = polys.size();
        // The listed tags as marks, so that the walk below asks each polygon once.
        int32_t highestTag = -1;
        for (int32_t listedTag : hull.polygons)
            highestTag = std::max(highestTag, listedTag);
        listed.ResizeUninitialized(uint32_t(highestTag + 1));
        std::fill(listed.begin(), listed.end(), uint8_t(0));
        for (int32_t listedTag : hull.polygons)
            if (listedTag >= 0)
                listed[uint32_t(listedTag)] = 1;
        uint32_t front = 0;
        for (uint32_t i = 0; i < startCount; ++i)
        {
            const int32_t tag = polyTags[i];
            if (tag < 0 || tag > highestTag || !listed[uint32_t(tag)])
                continue;
            const int32_t n = GetPolygonVertices(source, i);
            clipped.corners.ResizeUninitialized(0);
            for (int32_t k = 0; k < n; ++k)
                clipped.corners.PushBack(source[k]);
            ClipTaggedPolygonByHull(clipped, hull.planes.data(), int32_t(hull.planes.size()), clipTolerance, scratch);
            if (clipped.corners.empty())
                continue;
            changed = true;
            SubtractHullFromPolygon(pieces, source, n, clipped, hull.planes.data(), clipTolerance);
            MergePolygonPieces(pieces);
            // Gathers the replaced polygons at the front for one erase after the loop. Of A, B, C,
            // D with B and D cut, A moves to slot 1 and then to slot 3; erasing the first two
            // leaves C, A. The order of the polygons is not kept.
            if (i != front)
            {
                polys[i] = polys[front];
                polyTags[i] = polyTags[front];
            }
            ++front;
            // A polygon wholly inside the hull has no pieces, so it just disappears.
            for (const CarvePiece& piece : pieces)
            {
                uint16_t indices[DT_VERTS_PER_POLYGON];
                bool fits = true;
                for (int32_t k = 0; k < piece.count; ++k)
                {
                    const int32_t index = welder.FindOrAdd(piece.corners[k]);
                    // A negative index means that the welder gave no vertex. The piece is skipped
                    // and overflowed records it, while the other pieces go on.
                    if (index < 0)
                    {
                        fits = false;
                        break;
                    }
                    indices[k] = uint16_t(index);
                }
                if (!fits)
                {
                    overflowed = true;
                    continue;
                }
                if (AddPolygon(indices, tag, piece.count))
                    polys[polys.size() - 1].rebuilt = 1;
            }
        }
        if (front > 0)
        {
            polys.Erase(polys.begin(), polys.begin() + front);
            polyTags.Erase(polyTags.begin(), polyTags.begin() + front);
        }
    }
    clipped.Free();
    scratch.Free();
    pieces.Free();
    listed.Free();
    return changed;
}
