/*
 * Turns a navigation tile blob into an editable polygon mesh and tidies that mesh after editing.
 * ParseTileData lays typed pointers over the blob, and LoadFromTile copies vertices and polygons
 * from them into arrays that later adds extend. Init has to come first, because it ties the welder
 * to the vertex array and empties the hash buckets. Vertices and their chain links are parallel
 * arrays, as are polygons and their tags. Cleanup then drops slivers, renumbers the vertices and
 * links neighbours, in an order where later steps rely on earlier ones.
 */
#include "navigation/TilePolyMesh.h"

#include "navigation/DetourNavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool ParseTileData(const uint8_t* blob, int32_t blobSize, TileDataView& view)
{
    // The header is cleared here and set last, so after a failure it is null and the other
    // pointers, which may still belong to an earlier tile, must not be read.
    view.header = nullptr;
    if (!blob || blobSize < int32_t(sizeof(dtMeshHeader)))
        return false;
    const dtMeshHeader* h = reinterpret_cast<const dtMeshHeader*>(blob);
    if (h->magic != DT_NAVMESH_MAGIC || h->version != DT_NAVMESH_VERSION)
        return false;
    // A blob from a data file may announce more than it holds.
    if (!dtValidateTileIndices(blob, blobSize))
        return false;
    // The sections follow the header in a fixed order, so each pointer is the previous one
    // advanced by that section's size. Nothing is copied: the view is usable just as long as the
    // blob stays in memory.
    const uint8_t* at = blob + sizeof(dtMeshHeader);
    view.verts = reinterpret_cast<const Vector3*>(at);
    at += kTileVertexBytes * h->vertCount;
    view.polys = reinterpret_cast<const dtPoly*>(at);
    at += sizeof(dtPoly) * size_t(h->polyCount);
    view.detailMeshes = reinterpret_cast<const dtPolyDetail*>(at);
    at += sizeof(dtPolyDetail) * size_t(h->detailMeshCount);
    view.detailVerts = reinterpret_cast<const Vector3*>(at);
    at += kTileDetailVertexBytes * h->detailVertCount;
    view.detailTris = reinterpret_cast<const uint16_t*>(at);
    at += kTileDetailTriangleBytes * h->detailTriCount;
    view.bvTree = h->bvNodeCount * int64_t(sizeof(dtBVNode)) != 0 ? reinterpret_cast<const dtBVNode*>(at) : nullptr;
    view.header = h;
    return true;
}

Vector3 TileCentre(const TileDataView& view)
{
    const dtMeshHeader& h = *view.header;
    return Vector3((h.bmin[0] + h.bmax[0]) * 0.5f, (h.bmin[1] + h.bmax[1]) * 0.5f, (h.bmin[2] + h.bmax[2]) * 0.5f);
}

namespace tile_poly_mesh
{

// Twice the signed area of triangle a, b, c on the xz plane; height is ignored. With a at the
// origin, b one unit along z and c one unit along x the result is +1, and swapping b and c gives
// -1.
float Cross2D(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

float Distance2(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Cell coordinates stay within int range whatever the point, so the bucket
// arithmetic below is defined for points that are no number as well.
inline int32_t CellCoordinate(float v, float inverseCellSize)
{
    const float c = v * inverseCellSize;
    // The range test comes before the cast because converting a float outside int32 range is
    // undefined. NaN fails the comparisons here and below, so it lands in cell 0.
    if (c > -1.0e9f && c < 1.0e9f) [[likely]]
    {
        // floor without a library call: truncation, one down for negative fractions.
        const int32_t i = int32_t(c);
        // For c = -1.5 truncation gives -1, which is above c, so the result is -2; for c = -2.0
        // nothing is subtracted.
        return i - int32_t(c < float(i));
    }
    return c < 0.0f ? -1000000000 : (c >= 1.0e9f ? 1000000000 : 0);
}

inline int32_t BucketOfCell(int32_t ix, int32_t iy, int32_t iz)
{
    // Unsigned arithmetic makes negative cells and large products wrap instead of overflowing. The
    // mask keeps 11 bits to match the 2048 buckets: cell (1, 2, 3) gives 835 + 130 + 2397 = 3362,
    // hence bucket 1314.
    const uint32_t h = 835u * uint32_t(ix) + 65u * uint32_t(iy) + 799u * uint32_t(iz);
    return int32_t(h & 0x7FFu);
}

} // namespace tile_poly_mesh

// ---- welder --------------------------------------------------------------------------------------

int32_t VertexWelder::BucketOf(const Vector3& p) const
{
    using tile_poly_mesh::CellCoordinate;
    return tile_poly_mesh::BucketOfCell(CellCoordinate(p.x, inverseCellSize), CellCoordinate(p.y, inverseCellSize),
                                        CellCoordinate(p.z, inverseCellSize));
}

int32_t VertexWelder::Add(const Vector3& p)
{
    // The largest index handed out is 65533, so it fits the 16-bit vertex numbers and stays clear
    // of 0xFFFF.
    if (verts->size() >= kTileMeshMaxVertices)
        return -1;
    const int32_t index = int32_t(verts->size());
    verts->PushBack(p);
    next.PushBack(-1);
    if (verts->size() != uint32_t(index) + 1 || next.size() != uint32_t(index) + 1)
    {
        // Out of memory: keep the two arrays the same length.
        verts->ResizeUninitialized(uint32_t(index));
        next.ResizeUninitialized(uint32_t(index));
        return -1;
    }
    // A new vertex goes to the front of its bucket's chain: the old head becomes its link, and a
    // search meets the newest vertex first.
    int32_t& head = buckets[BucketOf(p)];
    next[uint32_t(index)] = head;
    head = index;
    return index;
}

// Searches the cells touched by the box of p plus or minus the tolerance, since a close vertex may
// lie across a cell border. With tolerance 0.1 and cells of 0.2, x = 0.25 spans 0.15 to 0.35 and
// so cells 0 and 1. Different cells can share a bucket, which costs repeated distance tests but
// does not change the result.
int32_t VertexWelder::FindOrAdd(const Vector3& p)
{
    using tile_poly_mesh::CellCoordinate;
    const Vector3 low = p - Vector3(tolerance, tolerance, tolerance);
    const Vector3 high = p + Vector3(tolerance, tolerance, tolerance);
    const float inv = inverseCellSize;
    const int32_t x0 = CellCoordinate(low.x, inv), x1 = CellCoordinate(high.x, inv);
    const int32_t y0 = CellCoordinate(low.y, inv), y1 = CellCoordinate(high.y, inv);
    const int32_t z0 = CellCoordinate(low.z, inv), z1 = CellCoordinate(high.z, inv);
    float best = tolerance * tolerance;
    int32_t found = -1;
    const Vector3* v = verts->data();
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                for (int32_t i = buckets[tile_poly_mesh::BucketOfCell(x, y, z)]; i != -1; i = next[uint32_t(i)])
                {
                    const float d = tile_poly_mesh::Distance2(v[i], p);
                    // The comparison is strict and best shrinks with each match, so the nearest
                    // vertex wins and one exactly at the tolerance is not merged. A tolerance of 0
                    // merges nothing, not even equal points.
                    if (d < best)
                    {
                        best = d;
                        found = i;
                    }
                }
    return found != -1 ? found : Add(p);
}

// ---- mesh ----------------------------------------------------------------------------------------

void TilePolyMesh::Init(float tolerance, float cellFactor)
{
    polys.ResizeUninitialized(0);
    verts.ResizeUninitialized(0);
    polyTags.ResizeUninitialized(0);
    welder.next.ResizeUninitialized(0);
    polys.SetLabel(MemoryCategory::Temporary);
    verts.SetLabel(MemoryCategory::Temporary);
    polyTags.SetLabel(MemoryCategory::Temporary);
    welder.next.SetLabel(MemoryCategory::Temporary);
    welder.tolerance = clipTolerance = tolerance;
    welder.cellSize = tolerance * cellFactor;
    welder.inverseCellSize = welder.cellSize > 0.0f ? 1.0f / welder.cellSize : 0.0f;
    // The welder appends straight to this mesh's vertex array, so a vertex added to verts by
    // another route must also get a chain link, or the two arrays fall out of step.
    welder.verts = &verts;
    // The buckets have no initial value of their own; a search before this loop would follow
    // arbitrary indices.
    for (int32_t& head : welder.buckets)
        head = -1;
    overflowed = false;
}

bool TilePolyMesh::Reserve(uint32_t vertexCount, uint32_t polygonCount)
{
    return verts.Reserve(vertexCount) && welder.next.Reserve(vertexCount) && polys.Reserve(polygonCount) &&
           polyTags.Reserve(polygonCount);
}

int32_t TilePolyMesh::AddVertex(const Vector3& p)
{
    // A refusal, whether from the number limit or from lack of memory, sets the flag as well as
    // answering -1, so it can be tested once after many adds.
    const int32_t index = welder.Add(p);
    if (index < 0)
        overflowed = true;
    return index;
}

bool TilePolyMesh::AddPolygon(const uint16_t* vertexIndices, int32_t tag, int32_t count)
{
    if (polys.size() >= kTileMeshMaxPolygons || count < 1 || count > DT_VERTS_PER_POLYGON)
    {
        overflowed = true;
        return false;
    }
    // Zeroed first, so the neighbour codes start at 0, which BuildAdjacency relies on for sides
    // that find no partner.
    TilePoly poly = {};
    std::memcpy(poly.verts, vertexIndices, sizeof(uint16_t) * size_t(count));
    poly.vertCount = uint8_t(count);
    const uint32_t before = polys.size();
    polys.PushBack(poly);
    polyTags.PushBack(tag);
    if (polys.size() != before + 1 || polyTags.size() != before + 1)
    {
        polys.ResizeUninitialized(before);
        polyTags.ResizeUninitialized(before);
        overflowed = true;
        return false;
    }
    return true;
}

// Appends the tile behind whatever the mesh already holds, shifting its vertex numbers by the
// count before it. Room is made for everything first, so the fill loops cannot stop halfway.
bool TilePolyMesh::LoadFromTile(const Vector3& centre, const TileDataView& view)
{
    const dtMeshHeader& h = *view.header;
    const uint32_t vertexCount = uint32_t(h.vertCount), polygonCount = uint32_t(h.polyCount);
    // Tested alone before the sums below: a negative count becomes a huge unsigned one, and adding
    // it to firstVertex could wrap to a small number that passes.
    if (vertexCount > kTileMeshMaxVertices || polygonCount > kTileMeshMaxPolygons)
    {
        overflowed = true;
        return false;
    }
    const uint32_t firstVertex = verts.size(), firstPolygon = polys.size();
    if (firstVertex + vertexCount > kTileMeshMaxVertices || firstPolygon + polygonCount > kTileMeshMaxPolygons)
    {
        overflowed = true;
        return false;
    }
    if (!verts.ResizeUninitialized(firstVertex + vertexCount) ||
        !welder.next.ResizeUninitialized(firstVertex + vertexCount) ||
        !polys.ResizeUninitialized(firstPolygon + polygonCount) ||
        !polyTags.ResizeUninitialized(firstPolygon + polygonCount))
    {
        // Restoring four sizes undoes whichever resizes succeeded. This path does not set
        // overflowed, so the return value has to be checked.
        verts.ResizeUninitialized(firstVertex);
        welder.next.ResizeUninitialized(firstVertex);
        polys.ResizeUninitialized(firstPolygon);
        polyTags.ResizeUninitialized(firstPolygon);
        return false;
    }
    Vector3* v = verts.data();
    int32_t* next = welder.next.data();
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const uint32_t index = firstVertex + i;
        v[index] = view.verts[i] - centre;
        // Loaded vertices are hashed by their centred positions, so points given to the welder
        // must be relative to the same centre to match them.
        int32_t& head = welder.buckets[welder.BucketOf(v[index])];
        next[index] = head;
        head = int32_t(index);
    }
    TilePoly* out = polys.data() + firstPolygon;
    int32_t* tags = polyTags.data() + firstPolygon;
    for (uint32_t i = 0; i < polygonCount; ++i)
    {
        const dtPoly& in = view.polys[i];
        TilePoly& p = out[i];
        std::memset(p.neis, 0, sizeof(p.neis));
        for (int j = 0; j < DT_VERTS_PER_POLYGON; ++j)
            p.verts[j] = uint16_t(in.verts[j] + firstVertex);
        p.vertCount = in.vertCount;
        p.rebuilt = 0;
        tags[i] = int32_t(i);
    }
    return true;
}

int32_t TilePolyMesh::GetPolygonVertices(Vector3* positions, uint32_t polygon) const
{
    const TilePoly& p = polys[polygon];
    for (uint32_t j = 0; j < p.vertCount; ++j)
        positions[j] = verts[p.verts[j]];
    return p.vertCount;
}

// sum is twice the area, so for a triangle the final test compares its height over the longest
// side from vertex 0 with the tolerance, squared to avoid a root. At tolerance 0.1, a base of 10
// and height 0.05 gives 0.01 × 100 = 1 against 0.25, a sliver; height 0.2 gives 1 against 4 and is
// kept. Reversed winding makes sum negative and also counts as degenerate.
bool IsDegeneratePolygon(const Vector3* vertices, const uint16_t* indices, int32_t count, float tolerance)
{
    if (count < 3)
        return true;
    const Vector3& p0 = vertices[indices[0]];
    float sum = 0.0f;
    for (int32_t i = 2; i < count; ++i)
        sum += tile_poly_mesh::Cross2D(p0, vertices[indices[i - 1]], vertices[indices[i]]);
    if (sum <= 0.0f)
        return true;
    float longest = 0.0f;
    for (int32_t i = 1; i < count; ++i)
        longest = std::max(longest, tile_poly_mesh::Distance2(p0, vertices[indices[i]]));
    const float width = tolerance * kSliverFactor;
    return width * width * longest >= sum * sum;
}

// Collapsing slivers can leave repeated corners in other polygons, so those are removed next. Both
// steps can orphan vertices, which compaction then drops. Adjacency comes last because it stores
// polygon numbers, and RemovePolygon changes those.
void TilePolyMesh::Cleanup()
{
    RemoveSlivers();
    RemoveRepeatedVertices();
    CompactVertices();
    BuildAdjacency();
}

void TilePolyMesh::RemoveSlivers()
{
    for (uint32_t k = 0; k < polys.size();)
    {
        const TilePoly& p = polys[k];
        // After a collapse k stays put, because the last polygon has moved into its place and
        // still needs testing.
        if (IsDegeneratePolygon(verts.data(), p.verts, p.vertCount, clipTolerance))
            CollapseSliver(k);
        else
            ++k;
    }
}

// Fills the hole with the last polygon, so order is not kept and one polygon changes its number.
// Neighbour codes are not adjusted, and the mesh must not be empty.
void TilePolyMesh::RemovePolygon(uint32_t k)
{
    const uint32_t last = polys.size() - 1;
    polys[k] = polys[last];
    polyTags[k] = polyTags[last];
    polys.ResizeUninitialized(last);
    polyTags.ResizeUninitialized(last);
}

void TilePolyMesh::ReplaceVertex(uint16_t from, uint16_t to)
{
    for (TilePoly& p : polys)
        for (uint32_t j = 0; j < p.vertCount; ++j)
            if (p.verts[j] == from)
                p.verts[j] = to;
}

// Removes sliver k after merging the ends of its short edges throughout the mesh, so that
// neighbours close over the gap. With tolerance 0.1 and edges 0.05, 5 and 5, the short edge's ends
// become one vertex and the polygons along the two long edges then share an edge. If no edge is
// within the tolerance, the sliver is removed without merging.
void TilePolyMesh::CollapseSliver(uint32_t k)
{
    uint16_t corners[DT_VERTS_PER_POLYGON];
    float lengths[DT_VERTS_PER_POLYGON];
    int32_t n = polys[k].vertCount;
    // A copy is needed because ReplaceVertex rewrites polygon k along with the others.
    std::memcpy(corners, polys[k].verts, sizeof(corners));
    for (int32_t i = 0; i < n; ++i)
        lengths[i] = tile_poly_mesh::Distance2(verts[corners[i]], verts[corners[(i + 1) % n]]);
    const float limit = clipTolerance * clipTolerance;
    while (n >= 3)
    {
        int32_t shortest = 0;
        for (int32_t i = 1; i < n; ++i)
            if (lengths[i] < lengths[shortest])
                shortest = i;
        // A NaN length is never short.
        if (!(lengths[shortest] <= limit))
            break;
        const uint16_t from = corners[shortest], to = corners[(shortest + 1) % n];
        if (from != to)
            ReplaceVertex(from, to);
        // Drops the merged corner and its edge. When the last corner is the one merged nothing has
        // to shift, and lowering n is enough.
        for (int32_t i = shortest; i + 1 < n; ++i)
        {
            corners[i] = corners[i + 1];
            lengths[i] = lengths[i + 1];
        }
        --n;
    }
    RemovePolygon(k);
}

void TilePolyMesh::RemoveRepeatedVertices()
{
    for (uint32_t k = 0; k < polys.size();)
    {
        TilePoly& p = polys[k];
        for (uint32_t l = 0; l < p.vertCount;)
        {
            // The last corner is compared with the first: in A, B, C, A slot 0 goes and B, C, A
            // remains. After a removal l does not advance, so runs of three equal corners shrink
            // fully.
            const uint32_t m = l + 1 < p.vertCount ? l + 1 : 0;
            if (p.verts[l] != p.verts[m])
            {
                ++l;
                continue;
            }
            for (uint32_t i = m; i + 1 < p.vertCount; ++i)
                p.verts[i] = p.verts[i + 1];
            --p.vertCount;
        }
        if (p.vertCount < 3)
            RemovePolygon(k);
        else
            ++k;
    }
}

void TilePolyMesh::CompactVertices()
{
    DynamicArray<int32_t> remapStorage(MemoryCategory::Temporary);
    DynamicArray<Vector3> compactStorage(MemoryCategory::Temporary);
    const uint32_t vertexCount = verts.size();
    // Without memory the mesh keeps its unused vertices, and the polygon indices remain valid.
    if (!remapStorage.ResizeUninitialized(vertexCount) || !compactStorage.ResizeUninitialized(vertexCount))
        return;
    int32_t* remap = remapStorage.data();
    Vector3* compact = compactStorage.data();
    const Vector3* v = verts.data();
    std::fill(remap, remap + vertexCount, -1);
    uint32_t used = 0;
    TilePoly* p = polys.data();
    for (uint32_t i = 0, n = polys.size(); i < n; ++i)
        for (uint32_t j = 0; j < p[i].vertCount; ++j)
        {
            // Vertices get their new number at first use: corners 7, 3, 7 become 0, 1, 0. A vertex
            // that no polygon names is never copied.
            int32_t& r = remap[p[i].verts[j]];
            if (r < 0)
            {
                r = int32_t(used);
                compact[used++] = v[p[i].verts[j]];
            }
            p[i].verts[j] = uint16_t(r);
        }
    // The welder's links and buckets still hold the old numbers after this.
    verts.ResizeUninitialized(used);
    if (used != 0)
        std::memcpy(verts.data(), compact, sizeof(Vector3) * used);
}

namespace tile_poly_mesh
{

// One undirected edge. poly0 and edge0 are the polygon and slot that walk it from low to high
// vertex, poly1 and edge1 those that walk it back.
struct EdgeRecord
{
    uint16_t lowVert;
    uint16_t highVert;
    uint16_t poly0;
    uint16_t poly1;
    uint16_t edge0;
    uint16_t edge1;
};

constexpr uint16_t kNoEdge = 0xFFFF;

} // namespace tile_poly_mesh

// Neighbours with the same winding walk their shared edge in opposite directions. Forward edges
// are therefore filed under their lower vertex first, and each backward edge then looks for its
// partner there. Unmatched sides are not written, and lack of memory leaves every neighbour code
// as it was.
void TilePolyMesh::BuildAdjacency()
{
    using tile_poly_mesh::EdgeRecord;
    using tile_poly_mesh::kNoEdge;
    // Edge numbers pass 16 bits in a large mesh, so the chains use 32-bit links.
    DynamicArray<EdgeRecord> edgeStorage(MemoryCategory::Temporary);
    DynamicArray<int32_t> firstStorage(MemoryCategory::Temporary);
    DynamicArray<int32_t> nextStorage(MemoryCategory::Temporary);
    const uint32_t polygonCount = polys.size();
    const uint32_t capacity = polygonCount * DT_VERTS_PER_POLYGON;
    if (!edgeStorage.ResizeUninitialized(capacity) || !nextStorage.ResizeUninitialized(capacity) ||
        !firstStorage.ResizeUninitialized(verts.size()))
        return;
    EdgeRecord* edges = edgeStorage.data();
    int32_t* nextEdge = nextStorage.data();
    int32_t* first = firstStorage.data();
    // The edges running from the higher vertex to the lower, in walk order:
    // {polygon << 3 | slot} each, gathered in the first walk.
    DynamicArray<int32_t> backwardStorage(MemoryCategory::Temporary);
    if (!backwardStorage.ResizeUninitialized(capacity))
        return;
    int32_t* backward = backwardStorage.data();
    TilePoly* p = polys.data();
    std::fill(first, first + verts.size(), -1);
    uint32_t edgeCount = 0, backwardCount = 0;
    for (uint32_t i = 0; i < polygonCount; ++i)
    {
        // A copy: the stores below cannot change it, so nothing is loaded twice.
        const TilePoly poly = p[i];
        const uint32_t n = poly.vertCount;
        for (uint32_t j = 0; j < n; ++j)
        {
            const uint16_t v0 = poly.verts[j], v1 = poly.verts[j + 1 < n ? j + 1 : 0];
            // Written either way and kept only for a forward edge: no branch to mispredict.
            edges[edgeCount] = {v0, v1, uint16_t(i), kNoEdge, uint16_t(j), kNoEdge};
            nextEdge[edgeCount] = first[v0];
            backward[backwardCount] = int32_t(i << 3 | j);
            const bool forward = v0 < v1;
            // A backward or repeated-vertex edge leaves the head and the count alone, so the next
            // corner overwrites the record just written. At most one record is used per corner,
            // which keeps the writes within capacity.
            first[v0] = forward ? int32_t(edgeCount) : first[v0];
            edgeCount += forward;
            backwardCount += v0 > v1;
        }
    }
    for (uint32_t b = 0; b < backwardCount; ++b)
    {
        // Polygon 5, slot 2 was packed as 42: 42 >> 3 is 5 and 42 & 7 is 2.
        const uint32_t i = uint32_t(backward[b]) >> 3, j = uint32_t(backward[b]) & 7;
        const uint32_t n = p[i].vertCount;
        const uint16_t v0 = p[i].verts[j], v1 = p[i].verts[j + 1 < n ? j + 1 : 0];
        for (int32_t e = first[v1]; e != -1; e = nextEdge[e])
            if (edges[e].highVert == v0)
            {
                edges[e].poly1 = uint16_t(i);
                edges[e].edge1 = uint16_t(j);
                break;
            }
    }
    for (uint32_t e = 0; e < edgeCount; ++e)
    {
        const EdgeRecord& r = edges[e];
        if (r.edge1 != kNoEdge)
        {
            // Stored plus one because 0 means no neighbour. The highest polygon number, 32766,
            // becomes 0x7FFF and so never touches the border bit.
            p[r.poly0].neis[r.edge0] = uint16_t(r.poly1 + 1);
            p[r.poly1].neis[r.edge1] = uint16_t(r.poly0 + 1);
        }
    }
}

// The buckets keep their old heads, so Init must run before the mesh is used again.
void TilePolyMesh::Release()
{
    polys.Free();
    verts.Free();
    polyTags.Free();
    welder.next.Free();
}
