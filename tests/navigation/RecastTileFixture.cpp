/*
 * Runs Recast's whole build over a triangle soup for one tile and converts the resulting polygon
 * mesh into the description that the tile writer takes. Each build step feeds the next, and
 * conversion happens only if all of them succeeded. The conversion turns quantised vertices into
 * world positions, renumbers neighbours and removes the detail vertices that repeat polygon
 * corners. The Recast objects are owned here and freed at the end on either outcome.
 */
#include "RecastTileFixture.h"

#include <Recast.h>

#include <cstring>

namespace
{

// Recast names a border edge's direction 0 -x, 1 +z, 2 +x, 3 -z; the tile
// format counts sides from +x anticlockwise.
uint16_t BorderSide(uint16_t dir)
{
    // The index is Recast's direction: 0 (−x) becomes side 4, 1 (+z) becomes 2, 2 (+x) becomes 0
    // and 3 (−z) becomes 6.
    static const uint16_t kSides[4] = {4, 2, 0, 6};
    return dir < 4 ? kSides[dir] : 0;
}

} // namespace

dtTileDescription BuildRecastTile(const std::vector<float>& verts, const std::vector<int>& tris, int32_t x,
                                  int32_t y, float tileSize, float cellSize)
{
    dtTileDescription tile;
    tile.x = x;
    tile.y = y;
    // False turns off the context's logging and timers.
    rcContext context(false);
    const float cellHeight = 0.1f;
    // Recast takes these in cells, so with a cell height of 0.1 they mean a clearance of 2 units
    // and a climb of 0.4. A radius of 0 keeps the walkable area from shrinking away from the
    // tile's edges.
    const int walkableHeight = 20, walkableClimb = 4, walkableRadius = 0;
    // The tile covers its own square in x and z, so x = 2 with size 8 runs from 16 to 24. Height
    // is fixed at −10 to 20, and triangles beyond that are clipped away.
    float bmin[3] = {float(x) * tileSize, -10.0f, float(y) * tileSize};
    float bmax[3] = {bmin[0] + tileSize, 20.0f, bmin[2] + tileSize};
    int width = 0, height = 0;
    rcCalcGridSize(bmin, bmax, cellSize, &width, &height);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* mesh = rcAllocPolyMesh();
    rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
    const int vertCount = int(verts.size() / 3);
    const int triCount = int(tris.size() / 3);
    // Zero is Recast's unwalkable area; the marking step changes only triangles that slope less
    // than 45 degrees.
    std::vector<unsigned char> areas(size_t(triCount), 0);
    bool built = rcCreateHeightfield(&context, *solid, width, height, bmin, bmax, cellSize, cellHeight);
    if (built)
    {
        rcMarkWalkableTriangles(&context, 45.0f, verts.data(), vertCount, tris.data(), triCount, areas.data());
        // The chain stops at the first failure, so no step reads the output of one that failed.
        built = rcRasterizeTriangles(&context, verts.data(), vertCount, tris.data(), areas.data(), triCount, *solid,
                                     walkableClimb) &&
                rcBuildCompactHeightfield(&context, walkableHeight, walkableClimb, *solid, *compact) &&
                rcErodeWalkableArea(&context, walkableRadius, *compact) && rcBuildDistanceField(&context, *compact) &&
                rcBuildRegions(&context, *compact, 0, 8, 20) &&
                rcBuildContours(&context, *compact, 1.3f, 48, *contours) &&
                rcBuildPolyMesh(&context, *contours, DT_VERTS_PER_POLYGON, *mesh) &&
                rcBuildPolyMeshDetail(&context, *mesh, *compact, cellSize * 6.0f, cellHeight, *detail);
    }
    if (built)
    {
        std::memcpy(tile.bmin, mesh->bmin, sizeof(tile.bmin));
        std::memcpy(tile.bmax, mesh->bmax, sizeof(tile.bmax));
        tile.bvQuantFactor = 1.0f / cellSize;
        for (int v = 0; v < mesh->nverts; ++v)
        {
            // Mesh vertices are counts of cells from bmin, with separate sizes across and up: with
            // a cell size of 0.25, a count of 8 from 16 is 18.
            const unsigned short* q = &mesh->verts[v * 3];
            tile.verts.push_back(mesh->bmin[0] + q[0] * mesh->cs);
            tile.verts.push_back(mesh->bmin[1] + q[1] * mesh->ch);
            tile.verts.push_back(mesh->bmin[2] + q[2] * mesh->cs);
        }
        for (int p = 0; p < mesh->npolys; ++p)
        {
            // Each polygon takes 2 · nvp entries, first its vertex indices and then one neighbour
            // per edge. A polygon with fewer corners is filled up with the null index, which ends
            // the loop below.
            const unsigned short* src = &mesh->polys[p * 2 * mesh->nvp];
            dtPoly poly = {};
            for (int j = 0; j < mesh->nvp && src[j] != RC_MESH_NULL_IDX; ++j)
            {
                poly.verts[j] = src[j];
                // The tile format uses 0 for no neighbour, so an inner polygon index is stored
                // plus one and polygon 0 becomes 1. A value with 0x8000 set holds a direction in
                // its low bits instead of an index.
                const unsigned short nei = src[mesh->nvp + j];
                if (nei == RC_MESH_NULL_IDX)
                    poly.neis[j] = 0;
                else if (nei & 0x8000)
                    poly.neis[j] = uint16_t(DT_EXT_LINK | BorderSide(nei & 0xf));
                else
                    poly.neis[j] = uint16_t(nei + 1);
                ++poly.vertCount;
            }
            // Detour's default query filter passes over polygons without any flag set.
            poly.flags = 1;
            poly.area = 0;
            tile.polys.push_back(poly);
            // Recast's sub-mesh starts with the polygon's own vertices; the
            // tile keeps only the ones after them.
            const unsigned int* sub = &detail->meshes[p * 4];
            // The sub-mesh entry holds vertex base, vertex count, triangle base and triangle
            // count. For a polygon of 4 corners and 6 sub-mesh vertices, 2 are stored. Triangle
            // indices are copied unchanged, because indices below the corner count still mean the
            // polygon's own corners and the rest follow in the same order.
            dtPolyDetail d = {};
            // Both bases are taken before this polygon's data is appended, so they point at its
            // first vertex and first triangle.
            d.vertBase = uint32_t(tile.detailVerts.size() / 3);
            d.vertCount = uint16_t(sub[1] - poly.vertCount);
            d.triBase = uint32_t(tile.detailTris.size() / 4);
            d.triCount = uint16_t(sub[3]);
            for (unsigned int v = poly.vertCount; v < sub[1]; ++v)
                for (int k = 0; k < 3; ++k)
                    tile.detailVerts.push_back(detail->verts[(sub[0] + v) * 3 + k]);
            for (unsigned int t = 0; t < sub[3]; ++t)
                for (int k = 0; k < 4; ++k)
                    tile.detailTris.push_back(detail->tris[(sub[2] + t) * 4 + k]);
            tile.detailMeshes.push_back(d);
        }
        // The tree is built last, once every polygon and its detail is in the description.
        dtBuildTileTree(tile);
    }
    rcFreePolyMeshDetail(detail);
    rcFreePolyMesh(mesh);
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(compact);
    rcFreeHeightField(solid);
    return tile;
}
