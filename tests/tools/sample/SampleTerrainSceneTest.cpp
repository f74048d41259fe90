// The sample's terrain scene, written by the generator, read back through the
// object store and drawn by its own camera through the OpenGL device on
// llvmpipe: the ground in its splat colours, the copse of trees and the
// meadow of grass each where the scene puts them, the sky above.

#include "../../terrain/BuiltinShadersMount.h"
#include "../../terrain/TerrainSceneOnOpenGL.h"

#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/view/DrawNode.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "terrain/TerrainDetailData.h"
#include "terrain/TerrainTreeData.h"
#include "terrain/TreePrototypeData.h"
#include "terrain/TreeRenderer.h"
#include "terrain/wind/RendererWindDriver.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindSource.h"
#include "tools/sample/SampleScene.h"
#include "tools/sample/SampleTerrainScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SampleTerrainSceneTest : public TerrainSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        TerrainSceneOnOpenGLTest::SetUp();
        if (!device)
            return;
        options = Make<GraphicsOptions>();
        SetManager(kGraphicsOptionsSlot, options);
        // The terrain's and the grass's shaders come from the built-in
        // resources file, as in the player.
        builtin.Mount();
        path = (dir.Path() / kSampleTerrainSceneFile).string();
    }
    void TearDown() override
    {
        if (device)
        {
            for (Entity* entity : entities)
                DestroyEntityWithComponents(entity);
            entities.clear();
            if (data)
                data->GetTreeData().DestroyPrototypeObjects();
            SetManager(kGraphicsOptionsSlot, nullptr);
            builtin.CollectShaders(shaders);
            for (InstanceId id : loaded)
                if (auto* shader = dynamic_cast<Shader*>(FindLiveObject(id)))
                    shaders.push_back(shader->GetInstanceId());
        }
        TerrainSceneOnOpenGLTest::TearDown();
        builtin.Unmount();
    }

    // Reads the scene file as a scene load does and wakes its objects; the
    // entities stored active are activated with their components.
    void Load()
    {
        DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
        ASSERT_EQ(GetObjectStore()->LoadFileObjects(path.c_str(), nullptr, -1, true, nullptr, &ids), 0);
        GetObjectStore()->AwakeLoadedObjects();
        for (InstanceId id : ids)
        {
            loaded.push_back(id);
            SceneObject* object = FindLiveObject(id);
            ASSERT_NE(object, nullptr) << id;
            if (auto* entity = dynamic_cast<Entity*>(object))
                entities.push_back(entity);
            else if (auto* asset = dynamic_cast<TerrainAsset*>(object))
                data = asset;
            else if (auto* found = dynamic_cast<Camera*>(object))
                camera = found;
            else if (auto* found = dynamic_cast<Terrain*>(object))
                terrain = found;
        }
        ASSERT_NE(data, nullptr);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(terrain, nullptr);
        for (Entity* entity : entities)
            if (entity->GetActiveSelf())
                entity->Activate();
    }

    // Draws a queued renderable with the first pass of its material.
    void Draw(TransientRenderable& renderable, Material& material)
    {
        const uint32_t node = queue.GetNodeCount();
        ASSERT_GE(renderable.FillDrawNode(queue), 0);
        const uint32_t* channels = material.ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(channels, nullptr) << material.GetName();
        if (const auto* sheet = static_cast<const ParameterSheet*>(queue.GetNode(node).propertyBlock))
            device->ApplyProgramValues(*sheet);
        device->SetWorldMatrix(queue.GetNode(node).worldMatrix);
        queue.GetNode(node).drawCallback(queue.nodes.data(), node, channels, 0);
    }

    // The pixel (from the bottom left, as the device reads back) of a world
    // point through the camera; false behind it.
    bool Project(const Vector3& point, int& x, int& y) const
    {
        const Matrix4x4& m = camera->GetViewProjectionMatrix();
        const float cx = m.Get(0, 0) * point.x + m.Get(0, 1) * point.y + m.Get(0, 2) * point.z + m.Get(0, 3);
        const float cy = m.Get(1, 0) * point.x + m.Get(1, 1) * point.y + m.Get(1, 2) * point.z + m.Get(1, 3);
        const float cw = m.Get(3, 0) * point.x + m.Get(3, 1) * point.y + m.Get(3, 2) * point.z + m.Get(3, 3);
        if (cw <= 0.0f)
            return false;
        x = int(std::floor((cx / cw * 0.5f + 0.5f) * kTerrainSceneSurface));
        y = int(std::floor((cy / cw * 0.5f + 0.5f) * kTerrainSceneSurface));
        return true;
    }
    // The pixel rectangle {x0, y0, x1, y1} (inclusive, clipped to the
    // surface) that a ground rectangle {x0, z0, x1, z1} covers, up to the
    // height given above the ground.
    std::vector<int> ScreenRect(const float (&area)[4], float above) const
    {
        int x0 = kTerrainSceneSurface, y0 = kTerrainSceneSurface, x1 = -1, y1 = -1;
        for (float wx : {area[0], area[2]})
            for (float wz : {area[1], area[3]})
                for (float up : {0.0f, above})
                {
                    const float u = wx / kSampleTerrainSize[0], v = wz / kSampleTerrainSize[2];
                    const Vector3 at(wx, data->GetHeightmap().GetInterpolatedHeight(u, v) + up, wz);
                    int px = 0, py = 0;
                    if (!Project(at, px, py))
                        continue;
                    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
                }
        return {std::max(x0, 0), std::max(y0, 0), std::min(x1, kTerrainSceneSurface - 1),
                std::min(y1, kTerrainSceneSurface - 1)};
    }

    TempDir dir;
    std::string path;
    GraphicsOptions* options = nullptr;
    BuiltinShadersMount builtin;
    std::vector<InstanceId> loaded;
    TerrainAsset* data = nullptr;
    Camera* camera = nullptr;
    Terrain* terrain = nullptr;
};

bool IsTree(const std::vector<int>& p)
{
    return std::abs(p[0] - kSampleTreeColor[0]) <= 4 && std::abs(p[1] - kSampleTreeColor[1]) <= 4 &&
           std::abs(p[2] - kSampleTreeColor[2]) <= 4;
}
// The grass texture tinted by the blades' grey-to-white vertex colours: yellow.
bool IsGrass(const std::vector<int>& p)
{
    return p[0] > 100 && p[1] > 90 && p[2] < p[0] / 3 &&
           std::abs(p[0] * kSampleGrassColor[1] - p[1] * kSampleGrassColor[0]) < 8 * 255;
}
// Sand, earth or a blend of the two.
bool IsGround(const std::vector<int>& p)
{
    return p[0] >= kSampleTerrainEarthColor[0] - 3 && p[0] <= kSampleTerrainSandColor[0] + 3 && p[0] > p[1] &&
           p[1] > p[2] && p[2] >= kSampleTerrainEarthColor[2] - 3 && p[2] <= kSampleTerrainSandColor[2] + 3;
}

// The generator keeps every stored field where the scene does not need
// another, so two runs write the same bytes, and the file reads back whole.
TEST_F(SampleTerrainSceneTest, TheWrittenSceneIsStableAndReadsBackWhole)
{
    std::string error;
    ASSERT_TRUE(WriteSampleTerrainScene(path, error)) << error;
    const std::string again = (dir.Path() / "again").string();
    ASSERT_TRUE(WriteSampleTerrainScene(again, error)) << error;
    EXPECT_EQ(FileBytes(path), FileBytes(again));

    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Load());
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    const Heightmap& map = data->GetHeightmap();
    EXPECT_EQ(map.GetSampleCountX(), kSampleTerrainResolution);
    EXPECT_EQ(map.GetLevels(), 3);
    EXPECT_NEAR(map.GetHeight(64, 32), SampleTerrainHeight(64, 32) * kSampleTerrainSize[1], 1e-3f);
    // The stored errors (scaled by the height on reading) and bounds are the
    // ones our own code computes.
    for (int32_t level = 1; level <= 3; ++level)
        EXPECT_FLOAT_EQ(map.GetPatchError(0, 0, level), map.ComputePatchError(0, 0, level) * kSampleTerrainSize[1])
            << level;
    EXPECT_GT(map.GetPatchBounds(0, 0, 3).m_Extent.y, 0.0f);
    TerrainSplatData& splat = data->GetSplatData();
    ASSERT_EQ(splat.layers.size(), 2u);
    ASSERT_EQ(splat.GetAlphaTextureCount(), 1);
    Texture2D* alpha = splat.GetAlphaTexture(0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetDataWidth(), kSampleTerrainAlphaSize);
    EXPECT_EQ(alpha->GetTextureFormat(), kTexFormatA8R8G8B8);
    TerrainTreeData& trees = data->GetTreeData();
    ASSERT_EQ(trees.prototypes.size(), 1u);
    EXPECT_EQ(trees.instances.size(), uint32_t(kSampleTreeCount));
    auto* prefab = dynamic_cast<Entity*>(FindLiveObject(trees.prototypes[0].prefab));
    ASSERT_NE(prefab, nullptr);
    EXPECT_FALSE(prefab->GetActiveSelf());
    auto* driver = prefab->GetComponent<RendererWindDriver>();
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(dynamic_cast<VegetationWindAsset*>(FindLiveObject(driver->GetWindParameters())), nullptr);
    const TerrainDetailData& detail = data->GetDetailData();
    ASSERT_EQ(detail.prototypes.size(), 1u);
    EXPECT_EQ(detail.prototypes[0].usePrototypeMesh, 0);
    EXPECT_EQ(detail.patchCount, kSampleDetailPatchCount);
    EXPECT_FALSE(detail.IsPatchEmpty(2, 2));
    EXPECT_TRUE(detail.IsPatchEmpty(7, 7));
    EXPECT_EQ(terrain->GetTerrainData(), data);
    int winds = 0;
    for (InstanceId id : loaded)
        if (auto* wind = dynamic_cast<WindSource*>(FindLiveObject(id)))
            winds += wind->mode == kWindSourceDirectional;
    EXPECT_EQ(winds, 1);
}

TEST_F(SampleTerrainSceneTest, ItsCameraSeesTheGroundTheTreesAndTheGrassWhereTheSceneHasThem)
{
    std::string error;
    ASSERT_TRUE(WriteSampleTerrainScene(path, error)) << error;
    ASSERT_NO_FATAL_FAILURE(Load());

    LogCapture log;
    CullingParameters parameters;
    parameters.cullingMask = ~0u;
    GetTerrainModule()->CullAndRender(camera, parameters);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    TransientRenderableList* list = FindCameraTransientList(camera);
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(terrain->GetCameraRecords().empty());
    TreeRenderer* trees = terrain->GetCameraRecords()[0].trees;
    ASSERT_NE(trees, nullptr);
    DynamicArray<RendererRegistryEntry, 8> treeEntries(MemoryCategory::Default);
    DynamicArray<AABB> treeBounds(MemoryCategory::Default);
    trees->AppendVisibleEntries(treeEntries, treeBounds);
    ASSERT_GT(treeEntries.size(), 0u);
    EXPECT_TRUE(trees->GetSingleBillboards().empty()) << "every tree is near enough to be a mesh";

    // The camera's own view over its clear colour: the ground and grass of
    // the terrain pass, then the trees.
    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, kTerrainSceneSurface, kTerrainSceneSurface});
    device->Clear(kClearColor | kClearDepth, camera->GetClearColor(), 1.0f, 0);
    device->SetViewMatrix(camera->GetWorldToViewMatrix());
    device->SetProjectionMatrix(camera->GetProjectionMatrix());
    for (uint32_t i = 0; i < list->GetCount(); ++i)
    {
        auto* renderable = static_cast<TransientRenderable*>(list->GetEntry(i).renderable);
        auto* material = static_cast<Material*>(FindLiveObject(renderable->GetMaterialRef(0)));
        ASSERT_NE(material, nullptr);
        ASSERT_NO_FATAL_FAILURE(Draw(*renderable, *material));
    }
    Material* treeMaterial = data->GetTreeData().GetPrototypeData()[0].materialCopies[0];
    ASSERT_NE(treeMaterial, nullptr);
    for (const RendererRegistryEntry& entry : treeEntries)
        ASSERT_NO_FATAL_FAILURE(Draw(*static_cast<TransientRenderable*>(entry.renderable), *treeMaterial));
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
    queue.Clear();
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);

    // Counts of each kind of pixel inside a screen rectangle and outside it.
    auto count = [&](bool (*kind)(const std::vector<int>&), const std::vector<int>& rect, int& inside, int& outside)
    {
        inside = outside = 0;
        for (int32_t y = 0; y < kTerrainSceneSurface; ++y)
            for (int32_t x = 0; x < kTerrainSceneSurface; ++x)
            {
                const bool in = x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3];
                if (kind(At(pixels, x, y)))
                    ++(in ? inside : outside);
            }
    };
    // The picture in letters for the failure messages: T tree, g grass, . ground.
    std::string picture;
    for (int32_t y = kTerrainSceneSurface - 1; y >= 0; --y, picture += '\n')
        for (int32_t x = 0; x < kTerrainSceneSurface; ++x)
        {
            const std::vector<int> p = At(pixels, x, y);
            picture += IsTree(p) ? 'T' : IsGrass(p) ? 'g' : IsGround(p) ? '.' : p[2] > p[0] ? ' ' : '?';
        }
    int inside = 0, outside = 0;
    // The trees stand at most four units high (their box is three, scaled up to 1.2).
    count(&IsTree, ScreenRect(kSampleTreeArea, 4.0f), inside, outside);
    EXPECT_GT(inside, 8) << picture;
    EXPECT_EQ(outside, 0) << picture;
    // Grass blades are at most two units high.
    count(&IsGrass, ScreenRect(kSampleGrassArea, 2.0f), inside, outside);
    EXPECT_GT(inside, 8) << picture;
    EXPECT_EQ(outside, 0) << picture;
    // Bare ground between and beyond them, sand on the left and earth on the right.
    const float between[4] = {30.0f, 32.0f, 34.0f, 50.0f};
    count(&IsGround, ScreenRect(between, 0.0f), inside, outside);
    EXPECT_GT(inside, 4) << picture;
    EXPECT_GT(outside, 20) << picture;
    // The sky keeps the clear colour along the top row.
    const Color sky = camera->GetClearColor();
    for (int32_t x = 0; x < kTerrainSceneSurface; ++x)
    {
        const std::vector<int> p = At(pixels, x, kTerrainSceneSurface - 1);
        EXPECT_NEAR(p[2], int(std::lround(sky.b * 255.0f)), 2) << x << "\n" << picture;
    }
}

} // namespace
