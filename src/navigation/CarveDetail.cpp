/*
 * Prepares walkable tile polygons for carving, where TileDetailCopy gathers each polygon's surface
 * triangles relative to a centre and builds bounds trees for the larger ones. Later steps reach
 * those triangles through QueryDetailTriangles, which hands batches of triangle numbers to a
 * callback that samples a height, collects clipped vertices or triangulates the clipped surface.
 * FindCarveHulls groups neighbouring polygons near a volume, clips their triangles, and turns the
 * welded points into upright planes for each group. Throughout the clipping, the non-positive side
 * of a plane is kept, so plane direction and polygon winding must agree. The remaining functions
 * serve the writing of a tile: border edge codes, detail totals and fan triangles.
 */
#include "navigation/CarveDetail.h"

#include "core/memory/Allocation.h"
#include "navigation/ObstacleGeometry.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace carve_detail
{

// Corners p, with the heights interpolated; false outside (x/z) or degenerate.
bool HeightInDetailTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, float& height)
{
    // Solves p - a = u * (c - a) + v * (b - a) in x/z, so u weighs c and v weighs b; swapping them
    // would tilt the height. With a = (0,0,0), b = (0,0,2), c = (2,4,0) and p at x 1, z 0, denom
    // is 4, u is 0.5, v is 0 and the height is 2.
    const float v0x = c.x - a.x, v0z = c.z - a.z;
    const float v1x = b.x - a.x, v1z = b.z - a.z;
    const float v2x = p.x - a.x, v2z = p.z - a.z;
    const float denom = v0x * v1z - v0z * v1x;
    // denom is twice the signed x/z area, so upright and collapsed triangles stop here, before the
    // divisions. Either winding passes, as only the magnitude is tested.
    if (std::fabs(denom) < 1e-12f)
        return false;
    const float u = (v1z * v2x - v1x * v2z) / denom;
    const float v = (v0x * v2z - v0z * v2x) / denom;
    // The slack lets a point on an edge shared by two triangles be accepted despite rounding,
    // rather than fall between them.
    constexpr float eps = 1e-4f;
    if (u < -eps || v < -eps || u + v > 1.0f + eps)
        return false;
    height = a.y + (c.y - a.y) * u + (b.y - a.y) * v;
    return true;
}

// Heights play no part in the distance. t returns the place of the nearest point along a to b,
// which DetailHeightFunctor uses to interpolate a height there.
float SegmentDistanceSquared2D(const Vector3& p, const Vector3& a, const Vector3& b, float& t)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float length = dx * dx + dz * dz;
    // A segment without x/z length gives t = 0, which makes the result the distance to a.
    t = length > 0.0f ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x;
    const float ez = a.z + t * dz - p.z;
    return ex * ex + ez * ez;
}

// Sorting moves these items around, so each carries its own triangle number.
struct BoundsItem
{
    Vector3 min;
    Vector3 max;
    int32_t index;
};

// Writes the items in [begin, end) as a subtree in depth-first order, parent before children; the
// range must not be empty. A leaf holds a triangle number of zero or more, and an inner node the
// negated count of nodes below it. Traversal needs no child links, and n items give 2n - 1 nodes.
void SplitDetailBounds(DynamicArray<DetailBoundsNode>& out, BoundsItem* items, int32_t begin, int32_t end)
{
    const uint32_t at = out.size();
    DetailBoundsNode node;
    node.min = items[begin].min;
    node.max = items[begin].max;
    for (int32_t i = begin + 1; i < end; ++i)
    {
        node.min = Vector3(std::min(node.min.x, items[i].min.x), std::min(node.min.y, items[i].min.y),
                           std::min(node.min.z, items[i].min.z));
        node.max = Vector3(std::max(node.max.x, items[i].max.x), std::max(node.max.y, items[i].max.y),
                           std::max(node.max.z, items[i].max.z));
    }
    node.index = 0;
    if (end - begin == 1)
    {
        node.index = items[begin].index;
        out.PushBack(node);
        return;
    }
    // The parent takes its slot before the children are written, and its index is filled in at the
    // end, when the size of the subtree is known.
    out.PushBack(node);
    const Vector3 extent = node.max - node.min;
    int axis = 0;
    if (extent.y > extent.x)
        axis = 1;
    if (extent.z > (&extent.x)[axis])
        axis = 2;
    // min + max is twice the centre, which orders the items just as the centre would. Splitting at
    // the middle of the sorted range leaves both halves non-empty and keeps the depth logarithmic,
    // even when all centres coincide.
    std::sort(items + begin, items + end, [axis](const BoundsItem& a, const BoundsItem& b) {
        return (&a.min.x)[axis] + (&a.max.x)[axis] < (&b.min.x)[axis] + (&b.max.x)[axis];
    });
    const int32_t mid = begin + (end - begin) / 2;
    SplitDetailBounds(out, items, begin, mid);
    SplitDetailBounds(out, items, mid, end);
    // The node is reached by position because the recursive calls may have moved the array's
    // storage. Two items at the root give at = 0 and size 3, so the index is -2, and a query that
    // misses the node steps 1 + 2 = 3 nodes ahead.
    out[at].index = static_cast<int32_t>(at) + 1 - static_cast<int32_t>(out.size());
}

// Fills polygon with a private copy of the corners, since clipping then rewrites it in place.
void LoadDetailTriangle(DynamicArray<Vector3>& polygon, const TileDetailCopy& copy, const PolyDetailRange& range,
                        int32_t triangle)
{
    polygon.ResizeUninitialized(3);
    for (int k = 0; k < 3; ++k)
        polygon[static_cast<uint32_t>(k)] = copy.Corner(range, triangle, k);
}

// Twice the signed area of a, b, c, negative for a counter-clockwise turn with x right and y up:
// (0,0), (1,0), (0,1) gives -1.
float Cross2D(const Vector2& a, const Vector2& b, const Vector2& c)
{
    return (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
}

} // namespace carve_detail

// Each polygon gets its own run of vertices, so a corner shared by several polygons is stored once
// for each of them. All positions are relative to centre, and boxes used in queries must be too.
void TileDetailCopy::Build(const TileDataView& view, const Vector3& centre)
{
    const dtMeshHeader& header = *view.header;
    verts.Reserve(static_cast<uint32_t>(header.vertCount + header.detailVertCount));
    polyBounds.Reserve(static_cast<uint32_t>(header.detailMeshCount) * 2);
    tris.ResizeUninitialized(static_cast<uint32_t>(header.detailTriCount) * 4);
    ranges.ResizeUninitialized(static_cast<uint32_t>(header.detailMeshCount));
    int32_t total = 0;
    int32_t largest = 0;
    for (int32_t p = 0; p < header.detailMeshCount && p < header.polyCount; ++p)
    {
        const dtPoly& poly = view.polys[p];
        const dtPolyDetail& detail = view.detailMeshes[p];
        PolyDetailRange& range = ranges[static_cast<uint32_t>(p)];
        range.vertStart = static_cast<int32_t>(verts.size());
        range.vertCount = poly.vertCount + detail.vertCount;
        Vector3 lo = view.verts[poly.verts[0]] - centre;
        Vector3 hi = lo;
        auto append = [&](const Vector3& v) {
            verts.PushBack(v);
            lo.x = std::min(lo.x, v.x), lo.y = std::min(lo.y, v.y), lo.z = std::min(lo.z, v.z);
            hi.x = std::max(hi.x, v.x), hi.y = std::max(hi.y, v.y), hi.z = std::max(hi.z, v.z);
        };
        // Polygon corners go first and the extra detail vertices after them, because the triangle
        // indices count through both in that order, starting at vertStart.
        for (int j = 0; j < poly.vertCount; ++j)
            append(view.verts[poly.verts[j]] - centre);
        for (int j = 0; j < detail.vertCount; ++j)
            append(view.detailVerts[detail.vertBase + static_cast<uint32_t>(j)] - centre);
        range.triBase = static_cast<int32_t>(detail.triBase);
        range.triCount = detail.triCount;
        // Triangles keep their place from the source tile, so triBase holds for both arrays. Each
        // takes four entries: three corner indices and one of edge flags.
        std::copy(view.detailTris + static_cast<size_t>(detail.triBase) * 4,
                  view.detailTris + (static_cast<size_t>(detail.triBase) + detail.triCount) * 4,
                  tris.data() + static_cast<size_t>(detail.triBase) * 4);
        // A node count of zero tells QueryDetailTriangles to walk the triangles one by one; the
        // second loop replaces it where a tree is worthwhile.
        range.nodeStart = 0;
        range.nodeCount = 0;
        // Stored as low and high corner in turn, so polygon p has entries 2p and 2p + 1.
        polyBounds.PushBack(lo);
        polyBounds.PushBack(hi);
        if (range.triCount > kDetailTreeMinTriangles)
        {
            total += range.triCount;
            largest = std::max(largest, range.triCount);
        }
    }
    if (total <= 0)
        return;
    // Room for every tree at once, since a tree over n triangles has 2n - 1 nodes.
    nodes.Reserve(static_cast<uint32_t>(total) * 2);
    DynamicArray<DetailBoundsNode> tree(MemoryCategory::Temporary);
    tree.Reserve(static_cast<uint32_t>(largest));
    for (uint32_t p = 0; p < ranges.size(); ++p)
    {
        PolyDetailRange& range = ranges[p];
        if (range.triCount <= kDetailTreeMinTriangles)
            continue;
        BuildDetailBoundsTree(verts.data() + range.vertStart, tree,
                              tris.data() + static_cast<size_t>(range.triBase) * 4, range.triCount);
        // Trees are laid end to end in one array. Their nodes hold only triangle numbers within
        // the polygon and relative skips, so they can be copied to any offset unchanged.
        range.nodeStart = static_cast<int32_t>(nodes.size());
        range.nodeCount = static_cast<int32_t>(tree.size());
        for (const DetailBoundsNode& node : tree)
            nodes.PushBack(node);
    }
    tree.Free();
}

void TileDetailCopy::Release()
{
    verts.Free();
    tris.Free();
    ranges.Free();
    nodes.Free();
    polyBounds.Free();
}

// Replaces the contents of out, leaving it empty when there are no triangles. Indices in tris are
// relative to verts, and leaf numbers are relative to the first triangle given, so a reader must
// add the polygon's triBase.
void BuildDetailBoundsTree(const Vector3* verts, DynamicArray<DetailBoundsNode>& out, const uint16_t* tris,
                           int32_t triCount)
{
    out.ResizeUninitialized(0);
    if (triCount < 1)
        return;
    DynamicArray<carve_detail::BoundsItem> items(MemoryCategory::Temporary);
    items.ResizeUninitialized(static_cast<uint32_t>(triCount));
    for (int32_t i = 0; i < triCount; ++i)
    {
        const Vector3& a = verts[tris[i * 4 + 0]];
        const Vector3& b = verts[tris[i * 4 + 1]];
        const Vector3& c = verts[tris[i * 4 + 2]];
        carve_detail::BoundsItem& item = items[static_cast<uint32_t>(i)];
        item.min = Vector3(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
        item.max = Vector3(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
        item.index = i;
    }
    carve_detail::SplitDetailBounds(out, items.data(), 0, triCount);
    items.Free();
}

// Returns -1 when nothing lies in front of the plane, 1 when every corner does, and 0 when the
// kept part was written to out. For -1 and 1 out is left untouched, so the caller must look at the
// result first. The two arrays must be distinct, because out is emptied while in is still being
// read.
int32_t ClipPolygonByPlane(const Plane& plane, const DynamicArray<Vector3>& in, DynamicArray<Vector3>& out)
{
    const uint32_t n = in.size();
    if (n == 0)
        return -1;
    // Fixed room for the usual small polygons; larger ones take the heap.
    float fixed[32];
    DynamicArray<float> grown(MemoryCategory::Temporary);
    float* distance = fixed;
    if (n > 32)
    {
        grown.ResizeUninitialized(n);
        distance = grown.data();
    }
    float lowest = 0.0f, highest = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        distance[i] = plane.GetDistanceToPoint(in[i]);
        lowest = i == 0 ? distance[i] : std::min(lowest, distance[i]);
        highest = i == 0 ? distance[i] : std::max(highest, distance[i]);
    }
    if (highest <= 0.0f)
        return -1;
    // A polygon that merely touches the plane from the front has lowest equal to 0 and is clipped,
    // not rejected. It can come out as one or two corners, which callers needing an area must
    // filter.
    if (lowest > 0.0f)
        return 1;
    out.ResizeUninitialized(0);
    uint32_t prev = n - 1;
    for (uint32_t cur = 0; cur < n; ++cur)
    {
        const float dc = distance[cur];
        const float dp = distance[prev];
        // Only a strict change of sign makes a new corner. A corner exactly on the plane is kept
        // by the test below, and would appear twice if it also counted as a crossing.
        if ((dc < 0.0f && dp > 0.0f) || (dc > 0.0f && dp < 0.0f))
        {
            // s is the share of the previous corner: dc = -1 and dp = 3 give s = 0.25, and 0.75 *
            // -1 + 0.25 * 3 = 0, a point on the plane. It is added before the current corner to
            // keep the winding.
            const float s = dc / (dc - dp);
            out.PushBack(in[cur] * (1.0f - s) + in[prev] * s);
        }
        if (dc <= 0.0f)
            out.PushBack(in[cur]);
        prev = cur;
    }
    return 0;
}

// Cuts polygon in place by each plane in turn and leaves it empty as soon as one plane rejects it
// whole. A result of -1 changes nothing, so scratch is copied back only after a real cut.
void ClipPolygonByVolume(DynamicArray<Vector3>& polygon, const Plane* planes, int32_t planeCount,
                         DynamicArray<Vector3>& scratch)
{
    for (int32_t i = 0; i < planeCount; ++i)
    {
        const int32_t side = ClipPolygonByPlane(planes[i], polygon, scratch);
        if (side == 1)
        {
            polygon.ResizeUninitialized(0);
            return;
        }
        if (side == 0)
            polygon.Assign(scratch);
    }
}

// Binds the welder to a vertex array and empties that array, as vertex numbers, chain links and
// bucket heads must all start over together.
void DetailVertexWelder::Reset(DynamicArray<Vector3>* target, float weldTolerance)
{
    verts = target;
    tolerance = weldTolerance;
    // next runs parallel to the vertices: next[i] is the following vertex in the same bucket, and
    // -1 ends the chain.
    next.ResizeUninitialized(0);
    std::fill(buckets, buckets + kDetailWelderBucketCount, -1);
    if (verts)
        verts->ResizeUninitialized(0);
}

int32_t DetailVertexWelder::CellOf(float value) const
{
    const float cell = tolerance * kDetailWelderCellFactor;
    // Written as a negated comparison so that a NaN size also lands in the single cell 0.
    if (!(cell > 0.0f))
        return 0;
    const float c = std::floor(value / cell);
    // Far or non-finite values share the outermost cells.
    if (!(c > -1.0e9f))
        return -1000000000;
    if (!(c < 1.0e9f))
        return 1000000000;
    return static_cast<int32_t>(c);
}

// Unsigned arithmetic lets the products wrap, and the mask works as a remainder only while the
// bucket count is a power of two. Distant cells may share a bucket; that merely lengthens a chain,
// since FindOrAdd compares real distances.
int32_t DetailVertexWelder::BucketOfCell(int32_t cx, int32_t cy, int32_t cz) const
{
    const uint32_t h = static_cast<uint32_t>(cx) * 0x8DA6B343u - static_cast<uint32_t>(cy) * 0x27E9C7BFu -
                       static_cast<uint32_t>(cz) * 0x34E54CE1u;
    return static_cast<int32_t>(h & (kDetailWelderBucketCount - 1));
}

// Appends without looking for a neighbour and puts the vertex at the head of its bucket's chain.
// Vertices pushed to the array by other means would put next out of step.
int32_t DetailVertexWelder::Add(const Vector3& p)
{
    const int32_t index = static_cast<int32_t>(verts->size());
    verts->PushBack(p);
    const int32_t bucket = BucketOfCell(CellOf(p.x), CellOf(p.y), CellOf(p.z));
    next.PushBack(buckets[bucket]);
    buckets[bucket] = index;
    return index;
}

// Returns the nearest stored vertex strictly closer than the tolerance, or a new one. Stored
// vertices never move, so the result depends on the order in which points arrive. With a tolerance
// of 0 nothing welds, not even exact duplicates.
int32_t DetailVertexWelder::FindOrAdd(const Vector3& p)
{
    float best = tolerance * tolerance;
    int32_t found = -1;
    // A match may sit in a neighbouring cell, so every cell reached by a box of one tolerance
    // around p is searched.
    const int32_t x0 = CellOf(p.x - tolerance), x1 = CellOf(p.x + tolerance);
    const int32_t y0 = CellOf(p.y - tolerance), y1 = CellOf(p.y + tolerance);
    const int32_t z0 = CellOf(p.z - tolerance), z1 = CellOf(p.z + tolerance);
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                for (int32_t i = buckets[BucketOfCell(x, y, z)]; i != -1; i = next[static_cast<uint32_t>(i)])
                {
                    const Vector3 d = (*verts)[static_cast<uint32_t>(i)] - p;
                    const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
                    if (distance < best)
                    {
                        best = distance;
                        found = i;
                    }
                }
    return found != -1 ? found : Add(p);
}

// Appends one upright plane per edge, closing the loop from the last corner to the first, and
// keeps what out already holds. The edge from (0,0,0) to (1,0,0) gets normal (0,0,1), so clipping
// keeps z <= 0. The corners must therefore wind with the interior on that side.
void MakeEdgePlanes(DynamicArray<Plane>& out, const Vector3* verts, int32_t count)
{
    for (int32_t j = 0; j < count; ++j)
    {
        const Vector3& a = verts[j];
        const Vector3& b = verts[(j + 1) % count];
        const float dx = b.x - a.x;
        const float dz = b.z - a.z;
        const float length = std::sqrt(dz * dz + dx * dx);
        Vector3 normal;
        if (length > kEdgePlaneEpsilon)
            normal = Vector3(-dz / length, 0.0f, dx / length);
        out.PushBack(Plane(normal, -Dot(normal, a)));
    }
}

// The box is tested in x and z only, and a polygon without a tree passes all its triangles
// untested, so the callback must do its own exact rejection. Process may run several times for one
// query and has to build on its earlier results; it is not called when no triangle qualifies.
void QueryDetailTriangles(const PolyDetailRange& range, const TileDetailCopy& copy, const Vector3& boxMin,
                          const Vector3& boxMax, DetailTriangleCallback& callback)
{
    int32_t batch[kDetailBatchSize];
    int32_t count = 0;
    auto add = [&](int32_t triangle) {
        // The full batch is handed over only when another triangle arrives, which leaves the last
        // one, full or partial, to the call after the loops.
        if (count == kDetailBatchSize)
        {
            callback.Process(copy, range, batch, count);
            count = 0;
        }
        batch[count++] = triangle;
    };
    if (range.nodeCount < 1)
    {
        if (range.triCount < 1)
            return;
        for (int32_t i = 0; i < range.triCount; ++i)
            add(range.triBase + i);
    }
    else
    {
        const DetailBoundsNode* node = copy.nodes.data() + range.nodeStart;
        const DetailBoundsNode* end = node + range.nodeCount;
        while (node < end)
        {
            const bool overlap = boxMin.x <= node->max.x && node->min.x <= boxMax.x && boxMin.z <= node->max.z &&
                                 node->min.z <= boxMax.z;
            // Zero or more marks a leaf. Its number counts from the polygon's first triangle, so
            // triBase turns it into a number for the whole tile.
            if (node->index >= 0)
            {
                if (overlap)
                    add(range.triBase + node->index);
                ++node;
            }
            else if (!overlap)
                node += 1 - node->index;
            else
                ++node;
        }
    }
    if (count > 0)
        callback.Process(copy, range, batch, count);
}

// Finds the height of the surface under or above position, falling back to the nearest triangle
// edge. bestDistance must be set beforehand to the square of the farthest x/z distance allowed;
// height stays as it was if nothing lies closer.
void DetailHeightFunctor::Process(const TileDetailCopy& copy, const PolyDetailRange& range,
                                  const int32_t* triangles, int32_t count)
{
    for (int32_t n = 0; n < count; ++n)
    {
        const Vector3& a = copy.Corner(range, triangles[n], 0);
        const Vector3& b = copy.Corner(range, triangles[n], 1);
        const Vector3& c = copy.Corner(range, triangles[n], 2);
        float h;
        if (carve_detail::HeightInDetailTriangle(position, a, b, c, h))
        {
            // Zero distance switches off the edge search for all later triangles. Where several
            // triangles contain the point, the last one visited gives the height.
            height = h;
            bestDistance = 0.0f;
            continue;
        }
        if (!(bestDistance > 0.0f))
            continue;
        const Vector3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
        float nearest = 3.0e38f;
        float candidate = 0.0f;
        for (const auto& edge : edges)
        {
            float s;
            const float d = carve_detail::SegmentDistanceSquared2D(position, *edge[0], *edge[1], s);
            if (d < nearest)
            {
                nearest = d;
                candidate = edge[0]->y + (edge[1]->y - edge[0]->y) * s;
            }
        }
        if (nearest < bestDistance)
        {
            height = candidate;
            bestDistance = nearest;
        }
    }
}

// Gathers the welded corners of whatever lies inside the planes. touched is only ever raised here,
// so the caller clears it before each polygon it wants to judge.
void CollectClippedVertices::Process(const TileDetailCopy& copy, const PolyDetailRange& range,
                                     const int32_t* triangles, int32_t count)
{
    for (int32_t n = 0; n < count; ++n)
    {
        carve_detail::LoadDetailTriangle(polygon, copy, range, triangles[n]);
        ClipPolygonByVolume(polygon, planes, planeCount, scratch);
        for (const Vector3& v : polygon)
            welder->FindOrAdd(v);
        if (!polygon.empty())
            touched = true;
    }
}

// Cuts each triangle by the planes and splits what remains into a fan around its first corner:
// corners 0 to 3 give (0,1,2) and (0,2,3). Indices are stored in 16 bits, which bounds the vertex
// count to 65536.
void ClipAndTriangulate::Process(const TileDetailCopy& copy, const PolyDetailRange& range,
                                 const int32_t* triangles, int32_t count)
{
    for (int32_t n = 0; n < count; ++n)
    {
        carve_detail::LoadDetailTriangle(polygon, copy, range, triangles[n]);
        ClipPolygonByVolume(polygon, planes, planeCount, scratch);
        if (polygon.size() < 3)
            continue;
        const int32_t i0 = welder->FindOrAdd(polygon[0]);
        int32_t i1 = welder->FindOrAdd(polygon[1]);
        for (uint32_t k = 2; k < polygon.size(); ++k)
        {
            const int32_t i2 = welder->FindOrAdd(polygon[k]);
            // Welding can give two corners the same number; such a triangle has no area and is
            // dropped. i1 still moves on afterwards, so the fan continues from the latest corner.
            if (i0 != i1 && i1 != i2 && i0 != i2)
            {
                mesh->tris.PushBack(static_cast<uint16_t>(i0));
                mesh->tris.PushBack(static_cast<uint16_t>(i1));
                mesh->tris.PushBack(static_cast<uint16_t>(i2));
            }
            i1 = i2;
        }
    }
}

// The list owns each hull and stores only its pointer, so the returned reference survives later
// growth of the list and ends with Clear.
CarveHull& CarveHullList::Append()
{
    void* block = AllocateTagged(sizeof(CarveHull), MemoryCategory::Temporary, alignof(CarveHull), __FILE__, __LINE__);
    CarveHull* hull = new (block) CarveHull();
    hulls.PushBack(hull);
    return *hull;
}

void CarveHullList::Clear()
{
    for (CarveHull* hull : hulls)
    {
        hull->planes.Free();
        hull->polygons.Free();
        // The hull was built by placement new in a tagged block, so the destructor is called by
        // hand before the block is given back under the same category.
        hull->~CarveHull();
        FreeTagged(hull, MemoryCategory::Temporary);
    }
    hulls.Free();
}

// Drops each point closer than the tolerance to the segment between its current neighbours. With a
// tolerance of 0.1, (1, 0.01) between (0,0) and (2,0) goes. It makes one pass and stops at two
// points, which FindCarveHulls takes as no outline.
void SimplifyPolygon2D(DynamicArray<Vector2>& outline, float tolerance)
{
    uint32_t i = 0;
    while (i < outline.size() && outline.size() > 2)
    {
        const uint32_t n = outline.size();
        const Vector2& prev = outline[i == 0 ? n - 1 : i - 1];
        const Vector2& next = outline[i + 1 == n ? 0 : i + 1];
        const Vector2& p = outline[i];
        const Vector2 seg = next - prev;
        const float length = Dot(seg, seg);
        Vector2 closest = prev;
        if (length > 0.0f)
            closest = prev + seg * std::clamp(Dot(p - prev, seg) / length, 0.0f, 1.0f);
        const Vector2 d = p - closest;
        // After a removal i stays put, since the next point has moved into its place and now has a
        // new predecessor.
        if (tolerance * tolerance > Dot(d, d))
            outline.Erase(outline.begin() + i, outline.begin() + i + 1);
        else
            ++i;
    }
}

// Appends one hull per connected group of polygons whose bounds meet the box, leaving earlier
// hulls alone. The box and the planes must be in the copy's centre-relative space. It returns true
// once any group exists, even if clipping then leaves it nothing; such a hull has no polygons and
// no planes, so callers must expect empty ones.
bool FindCarveHulls(CarveHullList& out, const Plane* volume, int32_t planeCount, const Vector3& boxMin,
                    const Vector3& boxMax, const TileDetailCopy& copy, const TileDataView& view)
{
    const int32_t polyCount = static_cast<int32_t>(copy.ranges.size());
    DynamicArray<uint8_t> marks(MemoryCategory::Temporary);
    marks.ResizeInitialized(static_cast<uint32_t>(polyCount));
    int32_t marked = 0;
    for (int32_t p = 0; p < polyCount; ++p)
    {
        Vector3 lo, hi;
        if (copy.polyBounds.size() == copy.ranges.size() * 2)
        {
            lo = copy.polyBounds[static_cast<uint32_t>(p) * 2];
            hi = copy.polyBounds[static_cast<uint32_t>(p) * 2 + 1];
        }
        else
            PolyBoundsFromDetail(copy, lo, hi, p);
        const bool apart = boxMin.x > hi.x || lo.x > boxMax.x || boxMin.y > hi.y || lo.y > boxMax.y ||
                           boxMin.z > hi.z || lo.z > boxMax.z;
        if (!apart)
        {
            // A mark of 1 means near the box and not yet grouped, and 2 means already in a group.
            marks[static_cast<uint32_t>(p)] = 1;
            ++marked;
        }
    }
    const uint32_t firstHull = out.size();
    out.hulls.Reserve(out.size() + static_cast<uint32_t>(marked));
    DynamicArray<int32_t> stack(MemoryCategory::Temporary);
    for (int32_t p = 0; p < polyCount; ++p)
    {
        if (marks[static_cast<uint32_t>(p)] != 1)
            continue;
        CarveHull& hull = out.Append();
        // Marking on push rather than on pop keeps a polygon reached from two neighbours from
        // entering the stack twice.
        marks[static_cast<uint32_t>(p)] = 2;
        stack.PushBack(p);
        while (!stack.empty())
        {
            const int32_t q = stack[stack.size() - 1];
            stack.ResizeUninitialized(stack.size() - 1);
            hull.polygons.PushBack(q);
            const dtPoly& poly = view.polys[q];
            for (int j = 0; j < poly.vertCount; ++j)
            {
                const uint16_t nei = poly.neis[j];
                // Zero means no neighbour, and the external bit means a link to another tile;
                // groups stay within this one. Other values are the neighbour's number plus one.
                if (nei == 0 || (nei & DT_EXT_LINK) != 0)
                    continue;
                const int32_t k = nei - 1;
                if (k < polyCount && marks[static_cast<uint32_t>(k)] == 1)
                {
                    marks[static_cast<uint32_t>(k)] = 2;
                    stack.PushBack(k);
                }
            }
        }
    }
    stack.Free();
    marks.Free();
    if (out.size() == firstHull)
        return false;

    DynamicArray<Vector3> collected(MemoryCategory::Temporary);
    DetailVertexWelder welder;
    CollectClippedVertices collect;
    collect.planes = volume;
    collect.planeCount = planeCount;
    collect.welder = &welder;
    DynamicArray<Vector2> points(MemoryCategory::Temporary);
    DynamicArray<Vector2> outline(MemoryCategory::Temporary);
    DynamicArray<Vector3> outline3(MemoryCategory::Temporary);
    for (uint32_t h = firstHull; h < out.size(); ++h)
    {
        CarveHull& hull = out[h];
        welder.Reset(&collected, kCarveHullTolerance);
        for (uint32_t i = 0; i < hull.polygons.size();)
        {
            collect.touched = false;
            QueryDetailTriangles(copy.ranges[static_cast<uint32_t>(hull.polygons[i])], copy, boxMin, boxMax, collect);
            if (collect.touched)
            {
                ++i;
                continue;
            }
            // The last polygon takes the place of one whose triangles all missed the volume, and i
            // is not advanced so that it is tested too. The order of the list is not kept.
            hull.polygons[i] = hull.polygons[hull.polygons.size() - 1];
            hull.polygons.ResizeUninitialized(hull.polygons.size() - 1);
        }
        points.ResizeUninitialized(0);
        for (const Vector3& v : collected)
            points.PushBack(Vector2(v.x, v.z));
        outline.ResizeUninitialized(0);
        if (points.size() >= 3)
        {
            BuildConvexHull2D(outline, points);
            SimplifyPolygon2D(outline, kCarveHullTolerance);
        }
        // Too few points, or points nearly in a line, enclose no area to carve, so the hull is
        // emptied but stays in the list.
        if (outline.size() < 3)
        {
            hull.polygons.ResizeUninitialized(0);
            continue;
        }
        outline3.ResizeUninitialized(0);
        // The height can be 0 because edge planes have no y component, so it does not enter their
        // distance.
        for (const Vector2& q : outline)
            outline3.PushBack(Vector3(q.x, 0.0f, q.y));
        MakeEdgePlanes(hull.planes, outline3.data(), static_cast<int32_t>(outline3.size()));
    }
    collected.Free();
    welder.next.Free();
    collect.polygon.Free();
    collect.scratch.Free();
    points.Free();
    outline.Free();
    outline3.Free();
    return true;
}

// Gives unconnected edges on the tile's outer box the external link code for their side, and
// leaves edges with a neighbour alone. verts must be in the same space as the header's bounds, not
// relative to the copy's centre.
void MarkTileBorderEdges(int32_t polyCount, dtPoly* polys, const Vector3* verts, const dtMeshHeader& header)
{
    auto near = [](float value, float bound) { return std::fabs(value - bound) < kCarveHullTolerance; };
    for (int32_t p = 0; p < polyCount; ++p)
    {
        dtPoly& poly = polys[p];
        for (int j = 0; j < poly.vertCount; ++j)
        {
            if (poly.neis[j] != 0)
                continue;
            const Vector3& a = verts[poly.verts[j]];
            const Vector3& b = verts[poly.verts[(j + 1) % poly.vertCount]];
            uint16_t code = 0;
            // The direction test accepts only edges that run along the side the way the tile's
            // winding does: at the greatest x, one from z = 5 to z = 3 gets 0x8000. An edge that
            // fits no side gets 0 and remains a wall.
            if (b.z - a.z < 0.0f && near(a.x, header.bmax[0]) && near(b.x, header.bmax[0]))
                code = 0x8000;
            else if (b.x - a.x > 0.0f && near(a.z, header.bmax[2]) && near(b.z, header.bmax[2]))
                code = 0x8002;
            else if (b.z - a.z > 0.0f && near(a.x, header.bmin[0]) && near(b.x, header.bmin[0]))
                code = 0x8004;
            else if (b.x - a.x < 0.0f && near(a.z, header.bmin[2]) && near(b.z, header.bmin[2]))
                code = 0x8006;
            poly.neis[j] = code;
        }
    }
}

// Sets bit j when the point lies near edge j in x/z. Corner 1 of a large square lies on edges 0
// and 1 and gives 3. One bit per edge limits count to 32.
uint32_t PolyEdgeMaskOfPoint(const Vector3& point, const Vector3* polygon, int32_t count)
{
    uint32_t mask = 0;
    for (int32_t j = 0; j < count; ++j)
    {
        float t;
        const float d = carve_detail::SegmentDistanceSquared2D(point, polygon[j], polygon[(j + 1) % count], t);
        if (d < kPolyEdgeMaskThresholdSquared)
            mask |= 1u << j;
    }
    return mask;
}

// Sizes the detail arrays for the final tile. rebuiltMeshes, when given, is indexed like
// mesh.polys, and a null entry stands for a plain fan.
void CountDetailTotals(int32_t& vertexTotal, int32_t& triangleTotal, const TilePolyMesh& mesh,
                       const TileDataView& view, const PolyDetailMesh* const* rebuiltMeshes)
{
    vertexTotal = 0;
    triangleTotal = 0;
    for (uint32_t i = 0; i < mesh.polys.size(); ++i)
    {
        const TilePoly& poly = mesh.polys[i];
        if (poly.rebuilt)
        {
            const PolyDetailMesh* detail = rebuiltMeshes ? rebuiltMeshes[i] : nullptr;
            if (detail)
            {
                vertexTotal += static_cast<int32_t>(detail->verts.size());
                // Rebuilt meshes hold three indices per triangle, without the flags entry that
                // tile triangles carry.
                triangleTotal += static_cast<int32_t>(detail->tris.size() / 3);
            }
            else
                triangleTotal += poly.vertCount - 2;
        }
        else
        {
            // An untouched polygon's tag is its number in the source tile, where its detail counts
            // still apply.
            const dtPolyDetail& source = view.detailMeshes[mesh.polyTags[i]];
            vertexTotal += source.vertCount;
            triangleTotal += source.triCount;
        }
    }
}

// Describes a polygon by a fan over its own corners, so the record needs no detail vertices.
// vertexCount must be at least 3. The result is the next free triangle number, to be passed as the
// base for the following polygon.
int32_t WriteFanDetailMesh(int32_t triangleBase, dtPolyDetail& record, int32_t vertexCount, uint16_t* detailTris)
{
    record.vertBase = 0;
    record.triBase = static_cast<uint32_t>(triangleBase);
    record.vertCount = 0;
    record.triCount = static_cast<uint16_t>(vertexCount - 2);
    for (int32_t i = 2; i < vertexCount; ++i)
    {
        uint16_t* t = detailTris + static_cast<size_t>(triangleBase + i - 2) * 4;
        t[0] = 0;
        t[1] = static_cast<uint16_t>(i - 1);
        t[2] = static_cast<uint16_t>(i);
        // Each edge has two flag bits, set to 1 where it lies on the polygon's outline. The edge
        // opposite corner 0 always does, giving 4; the first triangle adds its first edge and the
        // last its closing edge. A quad gets 5 and 0x14, a lone triangle 0x15.
        uint16_t flags = 4;
        if (i == 2)
            flags |= 1;
        if (i == vertexCount - 1)
            flags |= 0x10;
        t[3] = flags;
    }
    return triangleBase + vertexCount - 2;
}

// Recomputes the box that Build stores in polyBounds, from the same centre-relative vertices. The
// polygon needs at least one vertex, as the first one seeds both corners.
void PolyBoundsFromDetail(const TileDetailCopy& copy, Vector3& boundsMin, Vector3& boundsMax, int32_t polygon)
{
    const PolyDetailRange& range = copy.ranges[static_cast<uint32_t>(polygon)];
    const Vector3* v = copy.verts.data() + range.vertStart;
    boundsMin = boundsMax = v[0];
    for (int32_t i = 1; i < range.vertCount; ++i)
    {
        boundsMin = Vector3(std::min(boundsMin.x, v[i].x), std::min(boundsMin.y, v[i].y), std::min(boundsMin.z, v[i].z));
        boundsMax = Vector3(std::max(boundsMax.x, v[i].x), std::max(boundsMax.y, v[i].y), std::max(boundsMax.z, v[i].z));
    }
}
