#include "navigation/TilePolyMesh.h"

#include "navigation/DetourNavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool ParseTileData(const uint8_t* blob, int32_t blobSize, TileDataView& view)
{
    view.header = nullptr;
    if (!blob || blobSize < int32_t(sizeof(dtMeshHeader)))
        return false;
    const dtMeshHeader* h = reinterpret_cast<const dtMeshHeader*>(blob);
    if (h->magic != DT_NAVMESH_MAGIC || h->version != DT_NAVMESH_VERSION)
        return false;
    // A blob from a data file may announce more than it holds.
    if (!dtValidateTileIndices(blob, blobSize))
        return false;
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
int32_t CellCoordinate(float v, float cellSize)
{
    const float c = cellSize > 0.0f ? std::floor(v / cellSize) : 0.0f;
    if (!(c > -1.0e9f))
        return c < 0.0f ? -1000000000 : 0;
    return c < 1.0e9f ? int32_t(c) : 1000000000;
}

int32_t BucketOfCell(int32_t ix, int32_t iy, int32_t iz)
{
    const uint32_t h = 835u * uint32_t(ix) + 65u * uint32_t(iy) + 799u * uint32_t(iz);
    return int32_t(h & 0x7FFu);
}

} // namespace tile_poly_mesh

// ---- welder --------------------------------------------------------------------------------------

int32_t VertexWelder::BucketOf(const Vector3& p) const
{
    using tile_poly_mesh::CellCoordinate;
    return tile_poly_mesh::BucketOfCell(CellCoordinate(p.x, cellSize), CellCoordinate(p.y, cellSize),
                                        CellCoordinate(p.z, cellSize));
}

int32_t VertexWelder::Add(const Vector3& p)
{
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
    int32_t& head = buckets[BucketOf(p)];
    next[uint32_t(index)] = head;
    head = index;
    return index;
}

int32_t VertexWelder::FindOrAdd(const Vector3& p)
{
    using tile_poly_mesh::CellCoordinate;
    const Vector3 low = p - Vector3(tolerance, tolerance, tolerance);
    const Vector3 high = p + Vector3(tolerance, tolerance, tolerance);
    const int32_t x0 = CellCoordinate(low.x, cellSize), x1 = CellCoordinate(high.x, cellSize);
    const int32_t y0 = CellCoordinate(low.y, cellSize), y1 = CellCoordinate(high.y, cellSize);
    const int32_t z0 = CellCoordinate(low.z, cellSize), z1 = CellCoordinate(high.z, cellSize);
    float best = tolerance * tolerance;
    int32_t found = -1;
    const Vector3* v = verts->data();
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                for (int32_t i = buckets[tile_poly_mesh::BucketOfCell(x, y, z)]; i != -1; i = next[uint32_t(i)])
                {
                    const float d = tile_poly_mesh::Distance2(v[i], p);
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
    welder.verts = &verts;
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

bool TilePolyMesh::LoadFromTile(const Vector3& centre, const TileDataView& view)
{
    const dtMeshHeader& h = *view.header;
    if (!Reserve(uint32_t(h.vertCount), uint32_t(h.polyCount)))
        return false;
    for (int32_t i = 0; i < h.vertCount; ++i)
        if (AddVertex(view.verts[i] - centre) < 0)
            return false;
    for (int32_t i = 0; i < h.polyCount; ++i)
        if (!AddPolygon(view.polys[i].verts, i, view.polys[i].vertCount))
            return false;
    return true;
}

int32_t TilePolyMesh::GetPolygonVertices(Vector3* positions, uint32_t polygon) const
{
    const TilePoly& p = polys[polygon];
    for (uint32_t j = 0; j < p.vertCount; ++j)
        positions[j] = verts[p.verts[j]];
    return p.vertCount;
}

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
        if (IsDegeneratePolygon(verts.data(), p.verts, p.vertCount, clipTolerance))
            CollapseSliver(k);
        else
            ++k;
    }
}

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

void TilePolyMesh::CollapseSliver(uint32_t k)
{
    uint16_t corners[DT_VERTS_PER_POLYGON];
    float lengths[DT_VERTS_PER_POLYGON];
    int32_t n = polys[k].vertCount;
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
    DynamicArray<int32_t> remap(MemoryCategory::Temporary);
    DynamicArray<Vector3> compact(MemoryCategory::Temporary);
    if (!remap.ResizeUninitialized(verts.size()) || !compact.Reserve(verts.size()))
        return;
    for (int32_t& r : remap)
        r = -1;
    for (TilePoly& p : polys)
        for (uint32_t j = 0; j < p.vertCount; ++j)
        {
            int32_t& r = remap[p.verts[j]];
            if (r < 0)
            {
                r = int32_t(compact.size());
                compact.PushBack(verts[p.verts[j]]);
            }
            p.verts[j] = uint16_t(r);
        }
    verts.ResizeUninitialized(compact.size());
    if (compact.size() != 0)
        std::memcpy(verts.data(), compact.data(), sizeof(Vector3) * compact.size());
}

namespace tile_poly_mesh
{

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

void TilePolyMesh::BuildAdjacency()
{
    using tile_poly_mesh::EdgeRecord;
    using tile_poly_mesh::kNoEdge;
    // Edge numbers pass 16 bits in a large mesh, so the chains use 32-bit links.
    DynamicArray<EdgeRecord> edges(MemoryCategory::Temporary);
    DynamicArray<int32_t> first(MemoryCategory::Temporary);
    DynamicArray<int32_t> nextEdge(MemoryCategory::Temporary);
    const uint32_t capacity = polys.size() * DT_VERTS_PER_POLYGON;
    if (!edges.Reserve(capacity) || !nextEdge.ResizeUninitialized(capacity) ||
        !first.ResizeUninitialized(verts.size()))
        return;
    for (int32_t& f : first)
        f = -1;
    for (uint32_t i = 0; i < polys.size(); ++i)
    {
        const TilePoly& p = polys[i];
        for (uint32_t j = 0; j < p.vertCount; ++j)
        {
            const uint16_t v0 = p.verts[j], v1 = p.verts[j + 1 < p.vertCount ? j + 1 : 0];
            if (v0 < v1)
            {
                const int32_t e = int32_t(edges.size());
                edges.PushBack({v0, v1, uint16_t(i), kNoEdge, uint16_t(j), kNoEdge});
                nextEdge[uint32_t(e)] = first[v0];
                first[v0] = e;
            }
        }
    }
    for (uint32_t i = 0; i < polys.size(); ++i)
    {
        const TilePoly& p = polys[i];
        for (uint32_t j = 0; j < p.vertCount; ++j)
        {
            const uint16_t v0 = p.verts[j], v1 = p.verts[j + 1 < p.vertCount ? j + 1 : 0];
            if (v0 <= v1)
                continue;
            for (int32_t e = first[v1]; e != -1; e = nextEdge[uint32_t(e)])
            {
                EdgeRecord& r = edges[uint32_t(e)];
                if (r.lowVert == v1 && r.highVert == v0)
                {
                    r.poly1 = uint16_t(i);
                    r.edge1 = uint16_t(j);
                    break;
                }
            }
        }
    }
    for (const EdgeRecord& r : edges)
        if (r.edge1 != kNoEdge)
        {
            polys[r.poly0].neis[r.edge0] = uint16_t(r.poly1 + 1);
            polys[r.poly1].neis[r.edge1] = uint16_t(r.poly0 + 1);
        }
}

void TilePolyMesh::Release()
{
    polys.Free();
    verts.Free();
    polyTags.Free();
    welder.next.Free();
}
