/*
 * Checks that terrain patches turn into stand-alone meshes and raw mesh data that carry the
 * heightmap's vertices and the full-edge strip from the stitch cache. One test compares a single
 * patch, then the whole set, with the heightmap. The other looks at the shared data blocks, which
 * the caller releases, at how a query box picks patches, and at input that is not a terrain.
 */
#include "TerrainRendererTestSupport.h"

#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshSharedData.h"
#include "math/TriangleStripConversion.h"
#include "terrain/TerrainPatchMeshes.h"

#include <cstring>

namespace
{

class TerrainPatchMeshesTest : public TerrainRendererFixture
{
};

TEST_F(TerrainPatchMeshesTest, PatchMeshesHoldTheFullStripAndThePatchVertices)
{
    TerrainAsset* asset = MakeAsset(65);
    asset->SetName("Hills");
    Heightmap& map = asset->GetHeightmap();
    TerrainRenderer renderer(0, asset, Vector3(100, 0, 0));
    // The renderer stands at x = 100, yet the vertices expected below start at x = 32: patch 2,1
    // covers x 32..48 and z 16..32 in the terrain's own space.
    Mesh* mesh = CreatePatchMesh(2, 1, 0, map, renderer);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(FindLiveObject(mesh->GetInstanceId()), mesh);
    EXPECT_EQ(mesh->GetMemoryCategory(), kTerrainMeshCategory);
    EXPECT_EQ(mesh->GetVisibilityFlags(), kTerrainOwnedObjectVisibility);
    EXPECT_EQ(mesh->GetVertexCount(), 289u);
    EXPECT_EQ(mesh->GetChannelMask() & 0x1Bu, 0x0Bu);
    // Local to the terrain: the patch's own bounds.
    const AABB bounds = map.GetPatchBounds(2, 1, 0);
    EXPECT_NEAR(mesh->GetBounds().m_Center.x, bounds.m_Center.x, 1e-4f);
    EXPECT_NEAR(mesh->GetBounds().m_Center.z, bounds.m_Center.z, 1e-4f);
    ASSERT_EQ(mesh->GetSectionCount(), 1u);
    const MeshSection& section = mesh->GetSection(0);
    EXPECT_EQ(section.topology, uint32_t(kTopologyTriangleStrip));
    const StitchStripRecord& strip = GetStitchStrip(15);
    ASSERT_EQ(section.indexCount, uint32_t(strip.count));
    EXPECT_EQ(std::memcmp(mesh->GetSectionIndexPointer(0), strip.indices, size_t(strip.count) * 2), 0);
    EXPECT_EQ(section.vertexCount, 289u);
    std::vector<Vector3> positions(289);
    mesh->GetPositions(positions.data());
    EXPECT_EQ(positions[0], Vector3(32, map.GetHeight(32, 16), 16));
    // Vertices run along x first, 17 to a row, so 17 * 16 + 16 = 288 is the last one, the corner
    // opposite vertex 0.
    EXPECT_EQ(positions[17 * 16 + 16], Vector3(48, map.GetHeight(48, 32), 32));

    DynamicArray<Mesh*> all(kTerrainMemoryCategory);
    CreateAllPatchMeshes(renderer, all);
    ASSERT_EQ(all.size(), 16u);
    EXPECT_STREQ(all[1]->GetName(), "Hills patch 1 0");
    EXPECT_STREQ(all[4]->GetName(), "Hills patch 0 1");
    std::vector<Vector3> first(289);
    // Four patches to a row, x first: index 6 = 1 * 4 + 2 is patch 2,1 again, so its first vertex
    // matches the single mesh above.
    all[6]->GetPositions(first.data());
    EXPECT_EQ(first[0], Vector3(32, map.GetHeight(32, 16), 16));
}

TEST_F(TerrainPatchMeshesTest, PatchMeshDataIsCollectedForTheFinestPatchesInTheBox)
{
    TerrainAsset* asset = MakeAsset(65);
    Heightmap& map = asset->GetHeightmap();
    // These bounds fit no patch here; finding them in the section shows they are taken as passed,
    // not worked out from the heights.
    const AABB given(Vector3(1, 2, 3), Vector3(4, 5, 6));
    MeshSharedData* data = CreatePatchMeshData(1, 1, 0, map, given);
    EXPECT_EQ(data->vertexData.GetVertexCount(), 289u);
    EXPECT_EQ(data->vertexData.GetChannelMask(), 1u);
    ASSERT_EQ(data->sections.size(), 1u);
    const MeshSection& section = data->sections[0];
    EXPECT_EQ(section.firstIndexByte, 0u);
    EXPECT_EQ(section.indexCount, uint32_t(GetStitchStrip(15).count));
    EXPECT_EQ(section.topology, uint32_t(kTopologyTriangleStrip));
    EXPECT_EQ(section.firstVertex, 0u);
    EXPECT_EQ(section.vertexCount, 289u);
    EXPECT_EQ(section.bounds.m_Center, given.m_Center);
    EXPECT_EQ(data->indexData.size(), uint32_t(GetStitchStrip(15).count) * 2u);
    ReleaseSharedBlock(data);

    // Patches 16 wide from x = 10: a box over x 20..30, z 0..40 touches columns 0 and 1 of rows 0..2.
    DynamicArray<MeshSharedData*> out(kTerrainMemoryCategory);
    const AABB box(Vector3(25, 4, 20), Vector3(5, 100, 20));
    ASSERT_TRUE(BuildTerrainPatchMeshData(asset, Vector3(10, 0, 0), out, box));
    // Column 0 spans x 10..26 and column 1 x 26..42, so 2 columns times 3 rows give 6 blocks.
    EXPECT_EQ(out.size(), 6u);
    for (MeshSharedData* d : out)
        ReleaseSharedBlock(d);
    // Strict overlap: a box that only touches a patch's face takes nothing of it.
    const AABB touching(Vector3(5, 4, 8), Vector3(5, 100, 8));
    ASSERT_TRUE(BuildTerrainPatchMeshData(asset, Vector3(10, 0, 0), out, touching));
    // The list still held the six pointers released above, so a size of 0 also shows that the call
    // drops old entries.
    EXPECT_EQ(out.size(), 0u);

    DynamicArray<Mesh*> meshes(kTerrainMemoryCategory);
    EXPECT_FALSE(BuildTerrainPatchMeshes(nullptr, Vector3(0, 0, 0), meshes));
    EXPECT_FALSE(BuildTerrainPatchMeshData(nullptr, Vector3(0, 0, 0), out, box));
    Mesh* notTerrain = CreatePatchMesh(0, 0, 0, map, TerrainRenderer());
    EXPECT_FALSE(BuildTerrainPatchMeshes(notTerrain, Vector3(0, 0, 0), meshes));
    EXPECT_TRUE(meshes.empty());
    ASSERT_TRUE(BuildTerrainPatchMeshes(asset, Vector3(0, 0, 0), meshes));
    EXPECT_EQ(meshes.size(), 16u);
}

} // namespace
