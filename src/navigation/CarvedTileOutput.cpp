/*
 * Turns the polygon mesh left by a carve into a new tile blob: first vertex heights, then detail
 * triangles, then the packed bytes. A rebuilt polygon finds its source surface through its tag,
 * the index of the source polygon it came from. The mesh and the detail copy are relative to the
 * tile centre, while finished detail meshes and the blob are in world space. The array with one
 * detail slot per polygon ties building to writing, so polygons must not be added, removed or
 * reordered between the two. A null slot makes a rebuilt polygon a fan.
 */
#include "navigation/CarvedTileOutput.h"

#include "core/memory/Allocation.h"
#include "navigation/DetourAlloc.h"

#include <cstring>
#include <new>

namespace carved_output
{

// What fits the blob's 16-bit detail fields: vertex indices are written past
// the polygon's own corners.
bool DetailMeshFits(const PolyDetailMesh& detail, int32_t polygonVertices)
{
    // With 6 corners at most 65529 detail vertices pass, so the highest index written is 6 + 65528
    // = 65534. The triangle count has to fit the record's 16-bit field as well.
    return detail.verts.size() + uint32_t(polygonVertices) <= 0xFFFFu && detail.tris.size() / 3 <= 0xFFFFu;
}

} // namespace carved_output

// Gives the corners of rebuilt polygons the height of the source detail surface; vertices that no
// rebuilt polygon uses keep theirs. It works in two passes, so a vertex shared by several polygons
// is moved once.
void SnapVerticesToDetail(TilePolyMesh& mesh, const TileDetailCopy& copy)
{
    DynamicArray<int32_t> source(MemoryCategory::Temporary);
    source.ResizeUninitialized(mesh.verts.size());
    for (uint32_t v = 0; v < source.size(); ++v)
        source[v] = -1;
    for (uint32_t i = 0; i < mesh.polys.size(); ++i)
    {
        const TilePoly& poly = mesh.polys[i];
        if (!poly.rebuilt)
            continue;
        // Where rebuilt polygons with different tags share a vertex, the last one in polygon order
        // decides which source surface is searched.
        for (int j = 0; j < poly.vertCount; ++j)
            source[poly.verts[j]] = mesh.polyTags[i];
    }
    for (uint32_t v = 0; v < source.size(); ++v)
    {
        if (source[v] < 0 || uint32_t(source[v]) >= copy.ranges.size())
            continue;
        Vector3& p = mesh.verts[v];
        DetailHeightFunctor height;
        height.position = p;
        // Starting from the vertex's own height leaves it unchanged when the search finds no
        // triangle; the huge start distance lets a real hit win.
        height.height = p.y;
        height.bestDistance = kCarveHeightStartDistance;
        QueryDetailTriangles(copy.ranges[uint32_t(source[v])], copy, Vector3(p.x - kCarveSnapMargin, p.y, p.z - kCarveSnapMargin),
                             Vector3(p.x + kCarveSnapMargin, p.y, p.z + kCarveSnapMargin), height);
        p.y = height.height;
    }
    source.Free();
}

// Clips the source polygon's detail triangles to the outline of its rebuilt piece and welds the
// result into a mesh of its own. A slot is filled only after the mesh has passed the size check,
// so a polygon skipped on the way stays null and gets the fan.
void BuildRebuiltDetailMeshes(PolyDetailMesh** meshes, const TilePolyMesh& mesh, const TileDetailCopy& copy,
                              const Vector3& centre, float tolerance)
{
    DetailVertexWelder welder;
    ClipAndTriangulate clip;
    clip.welder = &welder;
    clip.polygon.Reserve(kDetailBatchSize);
    clip.scratch.Reserve(kDetailBatchSize);
    DynamicArray<Plane> planes(MemoryCategory::Temporary);
    planes.Reserve(8);
    Vector3 corners[DT_VERTS_PER_POLYGON];
    for (uint32_t i = 0; i < mesh.polys.size(); ++i)
    {
        const TilePoly& poly = mesh.polys[i];
        // The unsigned cast turns a negative tag into a huge number, so one comparison rejects
        // both ends of the range.
        if (!poly.rebuilt || uint32_t(mesh.polyTags[i]) >= copy.ranges.size())
            continue;
        const PolyDetailRange& range = copy.ranges[uint32_t(mesh.polyTags[i])];
        if (poly.vertCount == range.vertCount)
            continue;
        const int32_t n = mesh.GetPolygonVertices(corners, i);
        planes.ResizeUninitialized(0);
        MakeEdgePlanes(planes, corners, n);
        Vector3 lo = corners[0], hi = corners[0];
        for (int32_t k = 1; k < n; ++k)
        {
            lo = Vector3(std::min(lo.x, corners[k].x), std::min(lo.y, corners[k].y), std::min(lo.z, corners[k].z));
            hi = Vector3(std::max(hi.x, corners[k].x), std::max(hi.y, corners[k].y), std::max(hi.z, corners[k].z));
        }
        // Only x and z grow, so that triangles touching the outline within the welding tolerance
        // are still found; the edge planes do the exact cut afterwards.
        const float grow = tolerance * kCarveDetailBoundsFactor;
        lo.x -= grow;
        lo.z -= grow;
        hi.x += grow;
        hi.z += grow;
        void* block = AllocateTagged(sizeof(PolyDetailMesh), MemoryCategory::Temporary, alignof(PolyDetailMesh),
                                     __FILE__, __LINE__);
        // Running out of memory costs this polygon its detail, not the whole tile.
        if (!block)
            continue;
        PolyDetailMesh* detail = new (block) PolyDetailMesh();
        detail->polygon = int32_t(i);
        // The welder writes straight into this mesh's vertex array, so it must be pointed at the
        // new mesh before the query runs. The plane pointer is likewise taken only after the
        // planes are built, since growing the array can move them.
        welder.Reset(&detail->verts, tolerance);
        clip.mesh = detail;
        clip.planes = planes.data();
        clip.planeCount = int32_t(planes.size());
        QueryDetailTriangles(range, copy, lo, hi, clip);
        if (!carved_output::DetailMeshFits(*detail, n))
        {
            // Written with the fan instead of wrapped numbers.
            detail->Free();
            detail->~PolyDetailMesh();
            FreeTagged(detail, MemoryCategory::Temporary);
            continue;
        }
        // Clipping ran relative to the tile centre; the writer copies these vertices unchanged and
        // compares them with world-space corners.
        for (Vector3& v : detail->verts)
            v += centre;
        meshes[i] = detail;
    }
    welder.next.Free();
    clip.polygon.Free();
    clip.scratch.Free();
    planes.Free();
}

// The records were built by placement new, so the destructor is called by hand before the block
// goes back. Slots are nulled, and a second call finds nothing to free.
void FreeRebuiltDetailMeshes(PolyDetailMesh** meshes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!meshes[i])
            continue;
        meshes[i]->Free();
        meshes[i]->~PolyDetailMesh();
        FreeTagged(meshes[i], MemoryCategory::Temporary);
        meshes[i] = nullptr;
    }
}

// Lays the blob out as header, vertices, polygons, detail records, detail vertices and detail
// triangles, with no bounds tree. The totals are counted from the same slots that the writing loop
// reads; if the two disagreed, the loop would run past its sections. outSize is set only on
// success, and meshes may be null, which makes each rebuilt polygon a fan.
uint8_t* WriteCarvedTileData(const Vector3& centre, const TilePolyMesh& mesh, int32_t& outSize,
                             const PolyDetailMesh* const* meshes, const TileDataView& view)
{
    outSize = 0;
    int32_t detailVertCount = 0, detailTriCount = 0;
    CountDetailTotals(detailVertCount, detailTriCount, mesh, view, meshes);
    // The sizes are summed in 64 bits, so an oversized tile is caught by the check below instead
    // of wrapping to a small allocation.
    const int64_t vertCount = mesh.verts.size();
    const int64_t polyCount = mesh.polys.size();
    const int64_t vertBytes = vertCount * kTileVertexBytes;
    const int64_t polyBytes = polyCount * int64_t(sizeof(dtPoly));
    const int64_t detailMeshBytes = polyCount * int64_t(sizeof(dtPolyDetail));
    const int64_t detailVertBytes = int64_t(detailVertCount) * kTileDetailVertexBytes;
    const int64_t detailTriBytes = int64_t(detailTriCount) * kTileDetailTriangleBytes;
    const int64_t size =
        int64_t(sizeof(dtMeshHeader)) + vertBytes + polyBytes + detailMeshBytes + detailVertBytes + detailTriBytes;
    if (size > INT32_MAX)
        return nullptr;
    uint8_t* blob = static_cast<uint8_t*>(dtAlloc(uint32_t(size)));
    if (!blob)
        return nullptr;
    // Zeroing gives fields that are not written further down a fixed value.
    std::memset(blob, 0, size_t(size));
    uint8_t* at = blob + sizeof(dtMeshHeader);
    Vector3* verts = reinterpret_cast<Vector3*>(at);
    at += vertBytes;
    dtPoly* polys = reinterpret_cast<dtPoly*>(at);
    at += polyBytes;
    dtPolyDetail* details = reinterpret_cast<dtPolyDetail*>(at);
    at += detailMeshBytes;
    Vector3* detailVerts = reinterpret_cast<Vector3*>(at);
    at += detailVertBytes;
    uint16_t* detailTris = reinterpret_cast<uint16_t*>(at);

    for (int64_t v = 0; v < vertCount; ++v)
        verts[v] = mesh.verts[uint32_t(v)] + centre;
    for (int64_t i = 0; i < polyCount; ++i)
    {
        const TilePoly& source = mesh.polys[uint32_t(i)];
        dtPoly& poly = polys[i];
        for (int j = 0; j < DT_VERTS_PER_POLYGON; ++j)
        {
            const bool used = j < source.vertCount;
            poly.verts[j] = used ? source.verts[j] : 0;
            poly.neis[j] = used ? source.neis[j] : 0;
        }
        poly.vertCount = source.vertCount;
        poly.area = view.polys[mesh.polyTags[uint32_t(i)]].area;
        // An area past the flag bits has no filter bit to walk it.
        poly.flags = poly.area < 32 ? 1u << poly.area : 0u;
    }
    // Needs the world-space vertices and the loaded header, because the borders are found by
    // comparing edges with the header's bounds. The new blob's own header is still zero here.
    MarkTileBorderEdges(int32_t(polyCount), polys, verts, *view.header);

    uint32_t vertBase = 0, triBase = 0;
    Vector3 corners[DT_VERTS_PER_POLYGON];
    DynamicArray<uint32_t> masks(MemoryCategory::Temporary);
    for (int64_t i = 0; i < polyCount; ++i)
    {
        const TilePoly& poly = mesh.polys[uint32_t(i)];
        dtPolyDetail& record = details[i];
        const PolyDetailMesh* detail = meshes ? meshes[i] : nullptr;
        // An untouched polygon keeps its detail. Its triangle indices count within the polygon, so
        // they are copied as they are and only the two bases change.
        if (!poly.rebuilt)
        {
            const dtPolyDetail& source = view.detailMeshes[mesh.polyTags[uint32_t(i)]];
            record.vertBase = vertBase;
            record.triBase = triBase;
            record.vertCount = source.vertCount;
            record.triCount = source.triCount;
            for (uint32_t k = 0; k < source.vertCount; ++k)
                detailVerts[vertBase + k] = view.detailVerts[source.vertBase + k];
            const uint16_t* from = view.detailTris + size_t(source.triBase) * 4;
            uint16_t* to = detailTris + size_t(triBase) * 4;
            for (uint32_t k = 0; k < uint32_t(source.triCount) * 4; ++k)
                to[k] = from[k];
            vertBase += source.vertCount;
            triBase += source.triCount;
        }
        else if (detail)
        {
            const uint32_t nv = detail->verts.size();
            const uint32_t nt = detail->tris.size() / 3;
            record.vertBase = vertBase;
            record.triBase = triBase;
            record.vertCount = uint16_t(nv);
            record.triCount = uint16_t(nt);
            std::memcpy(detailVerts + vertBase, detail->verts.data(), size_t(nv) * 12);
            const int32_t n = poly.vertCount;
            for (int32_t k = 0; k < n; ++k)
                corners[k] = verts[poly.verts[k]];
            // One bit per polygon edge the vertex lies on; a vertex at a corner lies on two edges
            // and carries both bits.
            masks.ResizeUninitialized(nv);
            for (uint32_t v = 0; v < nv; ++v)
                masks[v] = PolyEdgeMaskOfPoint(detail->verts[v], corners, n);
            for (uint32_t t = 0; t < nt; ++t)
            {
                const uint16_t i0 = detail->tris[t * 3], i1 = detail->tris[t * 3 + 1], i2 = detail->tris[t * 3 + 2];
                uint16_t* out = detailTris + (size_t(triBase) + t) * 4;
                // Indices below n mean the polygon's own corners, so detail vertex 0 of a
                // four-corner polygon is written as 4.
                out[0] = uint16_t(n + i0);
                out[1] = uint16_t(n + i1);
                out[2] = uint16_t(n + i2);
                uint16_t flags = 0;
                // Two vertices sharing a bit lie on the same polygon edge, so the triangle side
                // between them is part of the outline. Each side has two bits in the flags,
                // starting at bits 0, 2 and 4: a triangle with its first and last sides on the
                // outline gets 1 + 16 = 17.
                if (masks[i0] & masks[i1])
                    flags |= 1;
                if (masks[i1] & masks[i2])
                    flags |= 1 << 2;
                if (masks[i2] & masks[i0])
                    flags |= 1 << 4;
                out[3] = flags;
            }
            vertBase += nv;
            triBase += nt;
        }
        else
            triBase = uint32_t(WriteFanDetailMesh(int32_t(triBase), record, poly.vertCount, detailTris));
    }

    masks.Free();
    dtMeshHeader* header = reinterpret_cast<dtMeshHeader*>(blob);
    // Bounds and other tile-wide values carry over from the loaded tile; the counts must then be
    // replaced to match the new sections. A node count of 0 matches the layout, which has no room
    // for a tree.
    std::memcpy(header, view.header, sizeof(dtMeshHeader));
    header->polyCount = int32_t(polyCount);
    header->vertCount = int32_t(vertCount);
    header->detailMeshCount = int32_t(polyCount);
    header->detailVertCount = detailVertCount;
    header->detailTriCount = detailTriCount;
    header->bvNodeCount = 0;
    outSize = int32_t(size);
    return blob;
}
