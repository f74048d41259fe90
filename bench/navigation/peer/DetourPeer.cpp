#include "DetourPeer.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include <cmath>
#include <vector>

extern "C"
{

__attribute__((visibility("default"))) void* PeerCreateMesh(float tileSize, int maxTiles, int maxPolys)
{
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh)
        return nullptr;
    dtNavMeshParams params = {};
    params.tileWidth = tileSize;
    params.tileHeight = tileSize;
    params.maxTiles = maxTiles;
    params.maxPolys = maxPolys;
    if (dtStatusFailed(mesh->init(&params)))
    {
        dtFreeNavMesh(mesh);
        return nullptr;
    }
    return mesh;
}

__attribute__((visibility("default"))) void PeerFreeMesh(void* mesh)
{
    dtFreeNavMesh(static_cast<dtNavMesh*>(mesh));
}

__attribute__((visibility("default"))) unsigned char* PeerBuildGridTile(int tx, int ty, float tileSize, int cells,
                                                                         int* size)
{
    const int side = cells + 1;
    const float cs = tileSize / float(cells);
    std::vector<unsigned short> verts;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
        {
            verts.push_back((unsigned short)i);
            verts.push_back(10);
            verts.push_back((unsigned short)j);
        }
    const int nvp = 6;
    std::vector<unsigned short> polys;
    std::vector<unsigned short> flags;
    std::vector<unsigned char> areas;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            const unsigned short v[4] = {(unsigned short)(j * side + i), (unsigned short)(j * side + i + 1),
                                         (unsigned short)((j + 1) * side + i + 1), (unsigned short)((j + 1) * side + i)};
            // Recast's edge directions: 0 -x, 1 +z, 2 +x, 3 -z.
            const unsigned short n[4] = {
                j > 0 ? (unsigned short)((j - 1) * cells + i) : (unsigned short)(0x8000 | 3),
                i < cells - 1 ? (unsigned short)(j * cells + i + 1) : (unsigned short)(0x8000 | 2),
                j < cells - 1 ? (unsigned short)((j + 1) * cells + i) : (unsigned short)(0x8000 | 1),
                i > 0 ? (unsigned short)(j * cells + i - 1) : (unsigned short)(0x8000 | 0)};
            for (int k = 0; k < nvp; ++k)
                polys.push_back(k < 4 ? v[k] : 0xffff);
            for (int k = 0; k < nvp; ++k)
                polys.push_back(k < 4 ? n[k] : 0xffff);
            flags.push_back(1);
            areas.push_back(0);
        }
    dtNavMeshCreateParams params = {};
    params.verts = verts.data();
    params.vertCount = int(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = cells * cells;
    params.nvp = nvp;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.5f;
    params.tileX = tx;
    params.tileY = ty;
    params.bmin[0] = float(tx) * tileSize;
    params.bmin[1] = -1.0f;
    params.bmin[2] = float(ty) * tileSize;
    params.bmax[0] = params.bmin[0] + tileSize;
    params.bmax[1] = 1.0f;
    params.bmax[2] = params.bmin[2] + tileSize;
    params.cs = cs;
    params.ch = 0.1f;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    if (!dtCreateNavMeshData(&params, &data, size))
        return nullptr;
    return data;
}

__attribute__((visibility("default"))) void PeerFreeData(unsigned char* data)
{
    dtFree(data);
}

__attribute__((visibility("default"))) int PeerAddTile(void* mesh, unsigned char* data, int size, uint32_t* ref)
{
    dtTileRef result = 0;
    const dtStatus status = static_cast<dtNavMesh*>(mesh)->addTile(data, size, 0, 0, &result);
    *ref = result;
    return dtStatusSucceed(status) ? 1 : 0;
}

__attribute__((visibility("default"))) int PeerRemoveTile(void* mesh, uint32_t ref)
{
    return dtStatusSucceed(static_cast<dtNavMesh*>(mesh)->removeTile(ref, nullptr, nullptr)) ? 1 : 0;
}

__attribute__((visibility("default"))) uint32_t PeerPolyRef(void* mesh, uint32_t tileRef, int poly)
{
    const dtNavMesh* m = static_cast<dtNavMesh*>(mesh);
    return m->getPolyRefBase(m->getTileByRef(tileRef)) | dtPolyRef(poly);
}

__attribute__((visibility("default"))) uint32_t PeerQueryRefs(void* mesh, const uint32_t* refs, int count)
{
    const dtNavMesh* m = static_cast<dtNavMesh*>(mesh);
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
    {
        const dtMeshTile* tile;
        const dtPoly* poly;
        if (dtStatusFailed(m->getTileAndPolyByRef(refs[i], &tile, &poly)))
            continue;
        unsigned short flags = 0;
        unsigned char area = 0;
        m->getPolyFlags(refs[i], &flags);
        m->getPolyArea(refs[i], &area);
        sum += flags + area;
    }
    return sum;
}

} // extern "C"
