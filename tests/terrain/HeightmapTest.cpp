/*
 * Exercises a terrain heightmap through its public calls, from choosing a grid to loading stored
 * data. SetHeights takes height fractions, limits them to 0..1 and stores them as integers
 * 0..32766, and the tests then check what is derived from those samples: patch bounds and errors,
 * normals, vertices and a physics height field. The fixture restarts the object system around each
 * test, so assets and registered types do not carry over. Physics is checked twice, first against
 * a recorder that notes the calls it gets, then against the real module, which has to be started
 * before the asset is made and shut down after it is destroyed.
 */
#include "support/LogCapture.h"

#include "app/ModuleInterfaces.h"
#include "object/types/TypeRegistry.h"
#include "physics/PhysicsModule.h"
#include "platform/physics/PhysicsHeightField.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Records what the heightmap hands the physics module.
class RecordingPhysics : public PhysicsModuleInterface
{
public:
    void* CreateHeightField(const PhysicsHeightFieldDesc& desc) override
    {
        // The copy keeps the sample pointer but not the samples behind it, so the first sample is
        // read out during the call and the pointer is not followed afterwards.
        created = desc;
        firstSample = desc.samples ? *reinterpret_cast<const uint32_t*>(desc.samples) : 0;
        // The address of token serves as an opaque handle. The heightmap only has to hand it back,
        // which the checks on later calls compare against.
        return &token;
    }
    void ModifyHeightField(void* field, int32_t startColumn, int32_t startRow, const PhysicsHeightFieldDesc& desc,
                           bool shrink) override
    {
        // Rows and columns here are the size of the edited block, not of the whole field. The
        // shrink flag is stored as 0 or 1 so that one vector comparison covers the whole call.
        modified.push_back({startColumn, startRow, int32_t(desc.rows), int32_t(desc.columns), shrink ? 1 : 0});
        EXPECT_EQ(field, &token);
    }
    void ReleaseSdkObject(void* object) override { released += object == &token; }
    int token = 0;
    PhysicsHeightFieldDesc created;
    uint32_t firstSample = 0;
    std::vector<std::vector<int32_t>> modified;
    int released = 0;
};

class HeightmapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // The terrain types are registered only if the general registration did not already bring
        // them in. The id tables are built after this, so that they cover the terrain types too.
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // The module pointer is cleared before the objects go. A recording module is local to its
        // test and is already destroyed here, so nothing torn down below may still reach it.
        SetPhysicsModule(nullptr);
        ShutdownObjectSystem();
    }
    TerrainAsset* MakeAsset(int32_t resolution)
    {
        auto* asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        asset->GetHeightmap().SetResolution(resolution);
        return asset;
    }
};

TEST_F(HeightmapTest, ResolutionRequestsGiveTheirGrids)
{
    // Patches are 16 cells wide, and each level halves their number per axis until one is left, so
    // count = 16 x 2^levels + 1: 513 gives 32 patches and 5 levels. Requests between grids may go
    // either way (1000 up to 1025, 50 down to 33), and 33 is the result even for 0.
    struct Case
    {
        int32_t requested, count, levels;
    };
    for (const Case& c : {Case{513, 513, 5}, Case{1000, 1025, 6}, Case{65, 65, 2}, Case{50, 33, 1}, Case{10, 33, 1},
                          Case{0, 33, 1}})
    {
        TerrainAsset* asset = MakeAsset(33);
        Heightmap& map = asset->GetHeightmap();
        // Asking for the adjusted resolution must not resize anything, so the count is still 33
        // until SetResolution runs.
        EXPECT_EQ(map.GetAdjustedResolution(c.requested), c.count);
        EXPECT_EQ(map.GetSampleCountX(), 33);
        map.SetResolution(c.requested);
        EXPECT_EQ(map.GetSampleCountX(), c.count) << c.requested;
        EXPECT_EQ(map.GetSampleCountZ(), c.count);
        EXPECT_EQ(map.GetLevels(), c.levels);
        EXPECT_EQ(map.GetSamples().size(), uint32_t(c.count * c.count));
        // The coarsest level holds a single patch, so its index is the last one and the array is
        // one longer.
        EXPECT_EQ(map.GetPatchErrors().size(), uint32_t(map.GetPatchIndex(0, 0, c.levels) + 1));
    }
    // A new resolution keeps the patch entries that exist and zeroes the new ones.
    TerrainAsset* grown = MakeAsset(33);
    // A 33 grid has 4 + 1 = 5 patch entries and a 65 grid has 16 + 4 + 1 = 21, so index 2 exists
    // before and after the growth while index 20 is new.
    grown->GetHeightmap().EditPatchErrors()[2] = 0.5f;
    grown->GetHeightmap().SetResolution(65);
    EXPECT_EQ(grown->GetHeightmap().GetPatchErrors()[2], 0.5f);
    EXPECT_EQ(grown->GetHeightmap().GetPatchErrors()[20], 0.0f);
    TerrainAsset* asset = MakeAsset(513);
    // 32² + 16² + 8² + 4² + 2² + 1 = 1365 patches over levels 0 to 5. The bounds array holds a
    // minimum and a maximum for each, hence 2730.
    EXPECT_EQ(asset->GetHeightmap().GetPatchErrors().size(), 1365u);
    EXPECT_EQ(asset->GetHeightmap().GetPatchBoundsArray().size(), 2730u);
    for (float f : asset->GetHeightmap().GetPatchBoundsArray())
        EXPECT_EQ(f, 0.0f);
}

TEST_F(HeightmapTest, PatchIndicesSizeAndThickness)
{
    TerrainAsset* asset = MakeAsset(513);
    Heightmap& map = asset->GetHeightmap();
    EXPECT_EQ(map.GetPatchIndex(0, 0, 0), 0);
    EXPECT_EQ(map.GetPatchIndex(31, 31, 0), 1023);
    // Levels are stored finest first, and within a level x runs fastest. Level 1 starts after the
    // 32 x 32 patches of level 0 and is 16 wide, so patch (1, 2) is 1024 + 33 = 1057.
    EXPECT_EQ(map.GetPatchIndex(1, 2, 1), 1024 + 2 * 16 + 1);
    EXPECT_EQ(map.GetPatchIndex(0, 0, 4), 1360);
    EXPECT_EQ(map.GetPatchIndex(0, 0, 5), 1364);
    map.SetSize(Vector3(1024, 50, 256));
    // Scale is the spacing of samples, so the size is divided by the 512 cells and not by the 513
    // samples: 1024 / 512 = 2 and 256 / 512 = 0.5.
    EXPECT_FLOAT_EQ(map.GetScale().x, 2.0f);
    EXPECT_FLOAT_EQ(map.GetScale().z, 0.5f);
    EXPECT_FLOAT_EQ(map.GetSize().x, 1024.0f);
    EXPECT_FLOAT_EQ(map.GetSize().y, 50.0f);
    int told = 0;
    HeightFieldUserNode node;
    node.collider = &told;
    node.refreshShape = [](void* c, int32_t) { ++*static_cast<int*>(c); };
    map.AddHeightFieldUser(node);
    // A thickness of 1 tells no user, while the change to 2 refreshes the registered shape once.
    map.SetThickness(1.0f);
    EXPECT_EQ(told, 0);
    map.SetThickness(2.0f);
    EXPECT_EQ(told, 1);
    // The callback writes to a local of this test, and the asset outlives the test body, so the
    // user is taken off the list first.
    map.RemoveHeightFieldUser(node);
}

TEST_F(HeightmapTest, HeightsRoundClampAndAreZMajor)
{
    TerrainAsset* asset = MakeAsset(33);
    Heightmap& map = asset->GetHeightmap();
    const std::vector<float> values = {0.5f, 2.0f, -1.0f, 1.0f / 32766.0f * 2.4f, 0.25f, 1.0f};
    // Three along x, two along z.
    map.SetHeights(1, 2, 3, 2, values.data(), false);
    // The input runs along x first, but storage runs along z first, so sample (x, z) sits at x *
    // 33 + z. The second input value is therefore (2, 2), a whole row further on, and the fourth
    // is (1, 3), right beside the first.
    EXPECT_EQ(map.GetSamples()[1 * 33 + 2], 16383);
    EXPECT_EQ(map.GetSamples()[2 * 33 + 2], 32766);
    EXPECT_EQ(map.GetSamples()[3 * 33 + 2], 0);
    EXPECT_EQ(map.GetSamples()[1 * 33 + 3], 2);
    std::vector<float> out(6);
    map.GetHeights(1, 2, 3, 2, out.data());
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    // 0.25 x 32766 = 8191.5 is stored as 8192, so a height read back can differ slightly from the
    // one written.
    EXPECT_FLOAT_EQ(out[4], 8192.0f / 32766.0f);
    // Indices outside the grid are limited to it at both ends.
    const float low = 0.75f;
    map.SetHeights(-5, -5, 1, 1, &low, false);
    EXPECT_EQ(map.GetSamples()[0], 24575);
    map.GetHeights(-3, 40, 1, 1, out.data());
    // (-3, 40) is limited to (0, 32). GetHeights returns fractions while GetHeight returns scaled
    // heights, so the latter is divided by the vertical scale.
    EXPECT_FLOAT_EQ(out[0], map.GetHeight(0, 32) / map.GetScale().y);
    EXPECT_FLOAT_EQ(map.GetHeight(-1, -1), 24575.0f / 32766.0f);
}

TEST_F(HeightmapTest, PatchErrorsAndBounds)
{
    TerrainAsset* asset = MakeAsset(65);
    Heightmap& map = asset->GetHeightmap();
    for (int32_t level = 0; level <= 2; ++level)
        EXPECT_EQ(map.ComputePatchError(0, 0, level), 0.0f);
    // One raised sample at an odd position: levels 1 and 2 skip it.
    const float h = 0.5f;
    map.SetHeights(5, 7, 1, 1, &h, false);
    EXPECT_EQ(map.GetPatchError(0, 0, 0), 0.0f);
    // Level 1 uses every 2nd sample and level 2 every 4th, so both draw flat ground where (5, 7)
    // is raised, and the error is its full height. Level 0 uses every sample and stays at 0.
    EXPECT_FLOAT_EQ(map.ComputePatchError(0, 0, 1), 16383.0f / 32766.0f);
    EXPECT_FLOAT_EQ(map.ComputePatchError(0, 0, 2), 16383.0f / 32766.0f);
    // Bounds are minimum and maximum pairs, so 2 * index + 1 is the maximum. Unlike the errors,
    // they cover the skipped samples at coarse levels too.
    EXPECT_FLOAT_EQ(map.GetPatchBoundsArray()[1], 16383.0f / 32766.0f);
    EXPECT_FLOAT_EQ(map.GetPatchBoundsArray()[2 * map.GetPatchIndex(0, 0, 2) + 1], 16383.0f / 32766.0f);
    EXPECT_EQ(map.GetPatchBoundsArray()[2 * map.GetPatchIndex(1, 0, 0) + 1], 0.0f);
    const AABB flat = map.GetPatchBounds(1, 1, 0);
    // A flat patch still gets a small vertical extent, so its box is never without height. Patch 1
    // spans samples 16 to 32, which puts its centre at 24.
    EXPECT_FLOAT_EQ(flat.m_Extent.y, 0.0001f);
    EXPECT_FLOAT_EQ(flat.m_Center.x, 24.0f);
    // A delayed edit leaves the touched errors pending; the bounds are current.
    const float g = 1.0f;
    map.SetHeights(40, 40, 1, 1, &g, true);
    // Infinity marks an error that is still to be computed. Only patches touched by the edit carry
    // it, so patch (0, 0) keeps its 0.
    EXPECT_TRUE(std::isinf(map.GetPatchErrors()[uint32_t(map.GetPatchIndex(2, 2, 0))]));
    EXPECT_FLOAT_EQ(map.GetPatchBoundsArray()[2 * map.GetPatchIndex(2, 2, 0) + 1], 1.0f);
    EXPECT_EQ(map.GetPatchErrors()[uint32_t(map.GetPatchIndex(0, 0, 0))], 0.0f);
    DynamicArray<int32_t> pending(MemoryCategory::Default);
    map.RecomputePendingErrors(pending);
    // (40, 40) lies on the borders of the level-0 patches 2 along both axes.
    std::vector<int32_t> got(pending.begin(), pending.end());
    // One patch per level contains the sample: 32..48 at level 0, 32..64 at level 1 and 0..64 at
    // level 2. They are listed finest level first.
    EXPECT_EQ(got, (std::vector<int32_t>{map.GetPatchIndex(2, 2, 0), map.GetPatchIndex(1, 1, 1),
                                         map.GetPatchIndex(0, 0, 2)}));
    for (float e : map.GetPatchErrors())
        EXPECT_FALSE(std::isinf(e));
}

TEST_F(HeightmapTest, InterpolationNormalsAndSteepness)
{
    TerrainAsset* asset = MakeAsset(33);
    Heightmap& map = asset->GetHeightmap();
    map.SetSize(Vector3(32, 10, 32));
    EXPECT_EQ(map.ComputeSampleNormal(5, 5).y, 1.0f);
    EXPECT_FLOAT_EQ(map.GetSteepness(0.3f, 0.3f), 0.0f);
    // With a vertical size of 10 the corner heights are about 1, 2, 3 and 6. They do not lie in
    // one plane, so the two triangles of the cell give different results.
    const std::vector<float> cell = {0.1f, 0.2f, 0.3f, 0.6f}; // (0,0) (1,0) (0,1) (1,1)
    map.SetHeights(0, 0, 2, 2, cell.data(), false);
    const float h00 = map.GetHeight(0, 0), h10 = map.GetHeight(1, 0), h01 = map.GetHeight(0, 1),
                h11 = map.GetHeight(1, 1);
    const float u = 0.75f / 32, v = 0.25f / 32;
    // The cell is split along the diagonal from (0,0) to (1,1). With u above v the path goes
    // through (1,0): 1 + 0.75 + 4 x 0.25 = 2.75, where a bilinear blend would give about 2.63. The
    // swapped point goes through (0,1) and gives 3.25.
    EXPECT_NEAR(map.GetInterpolatedHeight(u, v), h00 + (h10 - h00) * 0.75f + (h11 - h10) * 0.25f, 1e-4f);
    EXPECT_NEAR(map.GetInterpolatedHeight(v, u), h00 + (h01 - h00) * 0.75f + (h11 - h01) * 0.25f, 1e-4f);
    // On the diagonal both triangles agree, giving the mean of the two corners it joins.
    EXPECT_NEAR(map.GetInterpolatedHeight(0.5f / 32, 0.5f / 32), h00 + (h01 - h00) * 0.5f + (h11 - h01) * 0.5f, 1e-4f);
    const float last = 0.9f;
    map.SetHeights(32, 32, 1, 1, &last, false);
    // At (1, 1) the position falls on the last sample, with no cell beyond it, so the lookup has
    // to stay inside the grid.
    EXPECT_FLOAT_EQ(map.GetInterpolatedHeight(1, 1), map.GetHeight(32, 32));
    const Vector3 n = map.GetInterpolatedNormal(0.5f / 32, 0.5f / 32);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    EXPECT_NEAR(map.GetSteepness(0.5f / 32, 0.5f / 32), std::acos(n.y) * 180.0f / 3.14159265f, 1e-3f);
}

TEST_F(HeightmapTest, NeighboursShareTheirBorders)
{
    TerrainAsset* west = MakeAsset(33);
    TerrainAsset* east = MakeAsset(33);
    std::vector<float> ramp(33 * 33);
    for (int32_t j = 0; j < 33; ++j)
        for (int32_t i = 0; i < 33; ++i)
            ramp[j * 33 + i] = float(i) / 64.0f + float(j) / 200.0f;
    west->GetHeightmap().SetHeights(0, 0, 33, 33, ramp.data(), false);
    for (float& r : ramp)
        r += 0.5f - 0.0f;
    for (int32_t j = 0; j < 33; ++j)
        for (int32_t i = 0; i < 33; ++i)
            ramp[j * 33 + i] = float(i + 32) / 64.0f + float(j) / 200.0f;
    east->GetHeightmap().SetHeights(0, 0, 33, 33, ramp.data(), false);
    TerrainRenderer w, e, unloaded;
    w.terrainData = west, e.terrainData = east;
    w.right = &e, e.left = &w;
    const Heightmap& em = east->GetHeightmap();
    // Neighbours share their border samples: east's column 0 is west's column 32. One step further
    // left is therefore west's column 31, not 32.
    EXPECT_EQ(em.GetHeightAcrossNeighbours(-1, 4, &e), west->GetHeightmap().GetHeight(31, 4));
    EXPECT_EQ(em.GetHeightAcrossNeighbours(-1, 4, nullptr), em.GetHeight(0, 4));
    e.left = &unloaded;
    // A linked neighbour without terrain data counts as no neighbour, and the index is limited to
    // the own border.
    EXPECT_EQ(em.GetHeightAcrossNeighbours(-1, 4, &e), em.GetHeight(0, 4));
    e.left = &w;
    // A diagonal neighbour through two links.
    TerrainAsset* corner = MakeAsset(33);
    const float c = 0.7f;
    corner->GetHeightmap().SetHeights(31, 31, 1, 1, &c, false);
    TerrainRenderer k;
    k.terrainData = corner;
    w.bottom = &k;
    EXPECT_EQ(em.GetHeightAcrossNeighbours(-1, -1, &e), corner->GetHeightmap().GetHeight(31, 31));
    w.bottom = nullptr;
    // Each side needs a sample beyond its own edge: west reads east's column 1, and east reads
    // west's column 31. Both see the same heights, so the normals match and lighting shows no
    // seam.
    const Vector3 a = west->GetHeightmap().ComputeNormalAcrossNeighbours(32, 10, &w);
    const Vector3 b = em.ComputeNormalAcrossNeighbours(0, 10, &e);
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST_F(HeightmapTest, PatchVerticesFollowTheFormula)
{
    TerrainAsset* asset = MakeAsset(65);
    Heightmap& map = asset->GetHeightmap();
    map.SetSize(Vector3(128, 20, 64));
    const float h = 0.5f;
    map.SetHeights(34, 20, 1, 1, &h, false);
    // A patch has 17 x 17 = 289 vertices at any level. Positions get a stride of four floats with
    // three written, and the -1 fill shows whether the fourth is left alone.
    std::vector<float> positions(289 * 4, -1), normals(289 * 3), uvs(289 * 2), only(289 * 3);
    map.FillPatchVertices(reinterpret_cast<uint8_t*>(positions.data()), 16, reinterpret_cast<uint8_t*>(normals.data()),
                          12, reinterpret_cast<uint8_t*>(uvs.data()), 8, 1, 0, 1, nullptr);
    map.FillPatchPositions(reinterpret_cast<uint8_t*>(only.data()), 12, 1, 0, 1);
    // Vertex a * 17 + b is sample (2 * (16 + a), 2 * b).
    const int32_t a = 1, b = 10, v = a * 17 + b;
    // At level 1 the patch starts at sample 32 and steps by 2, so a = 1 and b = 10 give sample
    // (34, 20). The spacing is 128 / 64 = 2 along x and 1 along z, hence 68 and 20.
    EXPECT_FLOAT_EQ(positions[v * 4 + 0], 34 * 2.0f);
    EXPECT_FLOAT_EQ(positions[v * 4 + 1], map.GetHeight(34, 20));
    EXPECT_FLOAT_EQ(positions[v * 4 + 2], 20 * 1.0f);
    EXPECT_EQ(positions[v * 4 + 3], -1.0f);
    EXPECT_FLOAT_EQ(uvs[v * 2], 34.0f / 64);
    EXPECT_FLOAT_EQ(uvs[v * 2 + 1], 20.0f / 64);
    const Vector3 n = map.ComputeNormalAcrossNeighbours(34, 20, nullptr);
    EXPECT_EQ(normals[v * 3 + 1], n.y);
    for (int32_t k = 0; k < 289; ++k)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(only[k * 3 + c], positions[k * 4 + c]);
}

TEST_F(HeightmapTest, PhysicsHeightFieldThroughARecordingModule)
{
    TerrainAsset* asset = MakeAsset(33);
    Heightmap& map = asset->GetHeightmap();
    EXPECT_EQ(map.GetPhysicsHeightField(), nullptr);
    RecordingPhysics physics;
    SetPhysicsModule(&physics);
    map.RefreshPhysicsHeightField();
    // A refresh updates a field that exists but does not create one, so the recorder still holds
    // its empty description.
    EXPECT_EQ(physics.created.rows, 0u);
    const float h = 0.001f;
    map.SetHeights(0, 0, 1, 1, &h, false);
    EXPECT_EQ(map.GetPhysicsHeightField(), &physics.token);
    EXPECT_EQ(physics.created.rows, 33u);
    EXPECT_EQ(physics.created.columns, 33u);
    EXPECT_EQ(physics.created.sampleStride, 4u);
    // 0.001 x 32766 rounds to 33 in the low 16 bits. The 0x80 above them is the byte that the real
    // module's sample reads as materialIndex0.
    EXPECT_EQ(physics.firstSample, uint32_t(33 + 0x800000));
    HeightFieldDescription d;
    map.FillHeightFieldDescription(d, nullptr);
    EXPECT_EQ(d.sampleFormat, 1);
    EXPECT_EQ(d.thickness, -1.0f);
    EXPECT_EQ(d.convexEdgeThreshold, 4.0f);
    EXPECT_EQ(d.flags, 0);
    int told = 0;
    HeightFieldUserNode node;
    node.collider = &told;
    // Adding 1 + mode lets one number check both the count and the mode: a single call with mode 0
    // gives 1, while mode 1 would give 2.
    node.refreshShape = [](void* c, int32_t mode) { *static_cast<int*>(c) += 1 + mode; };
    map.AddHeightFieldUser(node);
    std::vector<float> values(6, 0.2f);
    map.SetHeights(4, 7, 3, 2, values.data(), false);
    ASSERT_EQ(physics.modified.size(), 1u);
    // Physics rows run along x and columns along z, so the edit at x 4, z 7 arrives as start
    // column 7, start row 4, with 3 rows and 2 columns. The first edit is not listed, because no
    // field existed then.
    EXPECT_EQ(physics.modified[0], (std::vector<int32_t>{7, 4, 3, 2, 0}));
    EXPECT_EQ(told, 1);
    map.RemoveHeightFieldUser(node);
    SetPhysicsModule(nullptr);
}

TEST_F(HeightmapTest, PhysicsHeightFieldOnTheRealModule)
{
    StartPhysics();
    CreatePhysicsModuleInterface();
    ASSERT_NE(GetPhysicsModule(), nullptr);
    {
        TerrainAsset* asset = MakeAsset(33);
        Heightmap& map = asset->GetHeightmap();
        // A void pointer has to be cast back to the base type it was made from before going down
        // to the derived class, since the two addresses need not be equal.
        auto* field = static_cast<PhysicsHeightField*>(static_cast<PhysicsLayerObject*>(map.GetPhysicsHeightField()));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetRowCount(), 33u);
        EXPECT_EQ(field->GetSample(3, 5).materialIndex0, 0x80);
        std::vector<float> values(6, 0.5f);
        map.SetHeights(3, 5, 3, 2, values.data(), false);
        // The field pointer taken before the edit is read again, so the change has to happen in
        // place. (3, 5) and (5, 6) are opposite corners of the edited block, and (6, 5) lies one
        // row outside it.
        EXPECT_EQ(field->GetSample(3, 5).height, 16383);
        EXPECT_EQ(field->GetSample(5, 6).height, 16383);
        EXPECT_EQ(field->GetSample(6, 5).height, 0);
        // The asset goes while the module is still running, so its height field does not outlive
        // the physics it belongs to.
        DestroySceneObject(asset);
    }
    DestroyPhysicsModuleInterface();
    ShutdownPhysics();
}

TEST_F(HeightmapTest, ValidationAfterLoading)
{
    TerrainAsset* asset = MakeAsset(65);
    Heightmap& map = asset->GetHeightmap();
    const float h = 0.5f;
    map.SetHeights(5, 5, 1, 1, &h, false);
    // Arrays of the right size are kept as stored.
    map.EditPatchErrors()[0] = 0.125f;
    // The stored counts of 3 do not fit level 2, whose grid is 16 x 2² + 1 = 65. Validation
    // restores 65, and the planted 0.125 survives only if the errors are not recomputed, since
    // level 0 would give 0.
    map.SetStoredCounts(3, 3, 2);
    map.ValidateAfterLoad();
    EXPECT_EQ(map.GetSampleCountX(), 65);
    EXPECT_EQ(map.GetPatchErrors()[0], 0.125f);
    // A wrong sample count gives zero samples; wrong patch arrays are recomputed.
    map.EditSamples().ResizeUninitialized(10);
    map.EditPatchErrors().ResizeUninitialized(2);
    map.ValidateAfterLoad();
    EXPECT_EQ(map.GetSamples().size(), 65u * 65u);
    EXPECT_EQ(map.GetSamples()[5 * 65 + 5], 0);
    EXPECT_EQ(map.GetPatchErrors().size(), 21u);
    EXPECT_EQ(map.GetPatchErrors()[0], 0.0f);
    // Arrays shortened in code are mended before a query reads them.
    map.EditSamples().ResizeUninitialized(4);
    // The last sample has index 4224, far past the 4 left in the array, so the query has to
    // restore the full size before it reads.
    EXPECT_EQ(map.GetHeight(64, 64), 0.0f);
    EXPECT_EQ(map.GetSamples().size(), 65u * 65u);
}

} // namespace
