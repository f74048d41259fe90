// The built-in terrain shader sets of the built-in resources file: a terrain
// with no project shaders and no custom material finds its set there and
// draws through the OpenGL device on llvmpipe with it, the layers blended by
// the alpha map near the camera and the base map beyond the base-map
// distance, without the fallback shader standing in.

#include "../../terrain/TerrainSceneOnOpenGL.h"

#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/materials/Material.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainMaterialState.h"
#include "tools/builtin/BuiltinResourcesFile.h"

#include <algorithm>

namespace
{

// Renders a small two-layer terrain that has only the built-in shaders to draw with, and checks
// both the materials chosen and the resulting pixels. The fixture adds a written resources file
// and an object store to the OpenGL terrain scene. CullAndRender picks patches and materials for a
// camera in one corner, then DrawPatches replays that camera's list under a separate top-down
// projection, so near and far ground appear in one image. Captured log records count as failures,
// which is how a silent switch to another shader would show.
constexpr int32_t kSurface = kTerrainSceneSurface;

// Extends the terrain scene with the services needed to read the resources file. Device, draw
// queue and object clean-up come from the base class, whose SetUp may leave device null.
class BuiltinTerrainShadersOnOpenGLTest : public TerrainSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        TerrainSceneOnOpenGLTest::SetUp();
        // Without a device there is nothing to draw with, and the store and services below are not
        // created.
        if (!device)
            return;
        if (!HasFileSystem())
        {
            CreateFileSystem();
            ownsFileSystem = true;
        }
        if (!GetFileReadService())
        {
            CreateFileReadService();
            ownsReadService = true;
        }
        CreateObjectStore();
        // Lookups name the built-in file, and the remap sends them to the copy in the temporary
        // folder, so it must be in place before the first FindTerrainShader.
        const std::string path = folder / kBuiltinResourcesDataFileName;
        std::string error;
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, error)) << error;
        GetObjectStore()->SetPathRemap(kBuiltinResourcesFileName, path.c_str());
    }
    void TearDown() override
    {
        // The built-in shaders' programs go while the device lives.
        for (int64_t i = 0; i < 3 * kTerrainShaderSetCount && device; ++i)
            if (ObjectStore* store = GetObjectStore())
                shaders.push_back(store->GetInstanceId(kBuiltinResourcesFileName, kTerrainBuiltinShaderFirstLocalId + i));
        TerrainSceneOnOpenGLTest::TearDown();
        DestroyObjectStore();
        if (ownsReadService)
            DestroyFileReadService();
        // The file system goes after the read service, the reverse of the order in which SetUp
        // makes them.
        if (ownsFileSystem)
            DestroyFileSystem();
    }
    Texture2D* Solid(PackedColor colour)
    {
        auto* texture = Make<Texture2D>();
        // Built with mip levels, which Apply(true, ...) fills. Every level of a one-colour texture
        // has that same colour, so the expected pixels do not depend on the level sampled.
        EXPECT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr));
        std::vector<PackedColor> colours(16, colour);
        texture->SetPixels32(0, colours.data(), 16);
        texture->Apply(true, false);
        return texture;
    }
    // Seen from above: the terrain's 64 x 64 units fill the surface.
    void LookDown()
    {
        Matrix4x4 projection;
        projection.SetIdentity();
        // The rows give clip x = world x / 32 - 1 and clip y = world z / 32 - 1. World x = 16
        // becomes -0.5, a quarter of the way across the surface. Height has no part in either, so
        // the rough ground does not shift the picture.
        projection.Get(0, 0) = 1.0f / 32.0f;
        projection.Get(0, 3) = -1.0f;
        projection.Get(1, 1) = 0.0f;
        projection.Get(1, 2) = 1.0f / 32.0f;
        projection.Get(1, 3) = -1.0f;
        // Flattens depth to 0 for every point, so that no height is clipped away.
        projection.Get(2, 2) = 0.0f;
        Matrix4x4 view;
        view.SetIdentity();
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
    }
    // Draws what the last cull stored for this camera, so CullAndRender must have run first. The
    // id of each patch's material is appended to materials, repeated when patches share one.
    std::vector<uint8_t> DrawPatches(Camera* camera, std::vector<InstanceId>& materials)
    {
        TransientRenderableList* list = GetCameraCullHooks().cameraTransientList(camera);
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4);
        // With no list the image stays black and materials stays empty, which the caller's
        // searches then report.
        if (!list)
            return pixels;
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
        LookDown();
        for (uint32_t i = 0; i < list->GetCount(); ++i)
        {
            // The cast is unchecked: it relies on the scene holding terrain patches and no other
            // transient renderables.
            auto* patch = static_cast<TerrainPatchRenderable*>(list->GetEntry(i).renderable);
            materials.push_back(patch->GetMaterialId());
            auto* material = static_cast<Material*>(FindLiveObject(patch->GetMaterialId()));
            if (!material)
                continue;
            // FillDrawNode appends to the queue, so the count taken beforehand is the index of the
            // new node. The check before the callback covers a patch that added none.
            const uint32_t node = queue.GetNodeCount();
            EXPECT_GE(patch->FillDrawNode(queue), 0);
            const uint32_t* channels = material->ApplyPass(0, *GetShaderGlobalState(), 0, true);
            EXPECT_NE(channels, nullptr);
            if (channels && node < queue.GetNodeCount())
                queue.GetNode(node).drawCallback(queue.nodes.data(), node, channels, 0);
        }
        device->EndFrame();
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSurface, kSurface, pixels.data()));
        // Emptied only after the frame is finished, since the callbacks read their nodes from the
        // queue.
        queue.Clear();
        return pixels;
    }
    static std::vector<int> At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        const uint8_t* p = &pixels[size_t(y * kSurface + x) * 4];
        return {p[0], p[1], p[2]};
    }

    // As a member it lives until after TearDown, so the written file stays on disk as long as the
    // store may read it.
    TempDir folder;
    bool ownsFileSystem = false;
    bool ownsReadService = false;
};

TEST_F(BuiltinTerrainShadersOnOpenGLTest, EachSetIsFoundByItsNamesWithItsDependencies)
{
    LogCapture log;
    for (int32_t set = 0; set < kTerrainShaderSetCount; ++set)
    {
        const ShaderSet& names = GetTerrainShaderSet(set);
        SCOPED_TRACE(names.firstPass);
        Shader* first = FindTerrainShader(names.firstPass);
        Shader* add = FindTerrainShader(names.addPass);
        Shader* base = FindTerrainShader(names.baseMap);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(add, nullptr);
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(first->GetShaderName().c_str(), names.firstPass);
        EXPECT_STREQ(add->GetShaderName().c_str(), names.addPass);
        EXPECT_STREQ(base->GetShaderName().c_str(), names.baseMap);
        // Compares pointers: the dependency must resolve to the very shader object found by name,
        // not to a second copy of it.
        EXPECT_EQ(first->FindDependency(String(kTerrainAddPassDependency)), add);
        EXPECT_EQ(first->FindDependency(String(kTerrainBaseMapDependency)), base);
    }
    // An unknown name gives null quietly. The log is examined after this call, so a message about
    // the missing shader would fail the test too.
    EXPECT_EQ(FindTerrainShader("Terrain/Unknown"), nullptr);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

TEST_F(BuiltinTerrainShadersOnOpenGLTest, ATerrainWithoutProjectShadersDrawsWithTheBuiltinSet)
{
    auto* data = Make<TerrainAsset>();
    Heightmap& map = data->GetHeightmap();
    map.SetResolution(65);
    map.SetSize(Vector3(64, 8, 64));
    // Rough ground, so that every patch needs its finest level.
    std::vector<float> heights(65 * 65);
    // Neighbouring samples alternate between 0 and 1. A coarser level that takes every second
    // sample would see only even x and z, where (x + z) % 2 is 0, and so a flat plain, the largest
    // error possible.
    for (int32_t z = 0; z < 65; ++z)
        for (int32_t x = 0; x < 65; ++x)
            heights[size_t(z * 65 + x)] = float((x + z) % 2);
    map.SetHeights(0, 0, 65, 65, heights.data(), false);
    TerrainSplatData& splat = data->GetSplatData();
    splat.alphaMapResolution = 16;
    splat.baseMapResolution = 16;
    DynamicArray<SplatLayer> layers(MemoryCategory::Default);
    for (PackedColor colour : {PackedColor(255, 0, 0, 255), PackedColor(0, 255, 0, 255)})
    {
        SplatLayer layer;
        layer.texture = Solid(colour)->GetInstanceId();
        layer.tileSize = Vector2(64, 64);
        layers.PushBack(layer);
    }
    splat.SetSplatLayers(layers);
    // Layer 0 on the first quarter of x (world x below 16), layer 1 beyond.
    std::vector<float> weights(16 * 16 * 2);
    // Two weights per texel, side by side, one for each layer: t = 3 sets entries 6 and 7 to 1 and
    // 0, t = 4 sets entries 8 and 9 to 0 and 1. A texel spans 64 / 16 = 4 units, so four of them
    // reach world x = 16.
    for (int32_t t = 0; t < 16 * 16; ++t)
    {
        const bool first = t % 16 < 4;
        weights[size_t(t) * 2] = first ? 1.0f : 0.0f;
        weights[size_t(t) * 2 + 1] = first ? 0.0f : 1.0f;
    }
    ASSERT_TRUE(splat.SetAlphaMaps(0, 0, 16, 16, weights.data()));

    Entity* ground = MakeEntity(Vector3(0, 0, 0));
    auto* terrain = Make<Terrain>();
    terrain->Reset();
    terrain->SetTerrainData(data->GetInstanceId());
    // The first built-in set, no custom material.
    terrain->SetMaterialType(0);
    terrain->heightmapPixelError = 1.0f;
    // With the camera at (2, 10, 2) this distance falls inside the 64-unit terrain, so one cull
    // has to give patches of both kinds.
    terrain->basemapDistance = 30.0f;
    ground->AddComponent(terrain);
    auto* camera = Make<Camera>();
    camera->Reset();
    MakeEntity(Vector3(2, 10, 2))->AddComponent(camera);

    // Starts just before the cull, so it covers the choice of shaders as well as the drawing.
    LogCapture log;
    CullingParameters parameters;
    parameters.cullingMask = ~0u;
    // This fills the material state and the camera's patch list, both of which are read below.
    GetTerrainModule()->CullAndRender(camera, parameters);
    TerrainMaterialState* state = terrain->GetMaterialState();
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->GetPassMaterial(0), nullptr);
    ASSERT_NE(state->GetBaseMapMaterial(), nullptr);
    const ShaderSet& set = GetTerrainShaderSet(0);
    EXPECT_STREQ(state->GetPassMaterial(0)->GetShader()->GetShaderName().c_str(), set.firstPass);
    EXPECT_STREQ(state->GetBaseMapMaterial()->GetShader()->GetShaderName().c_str(), set.baseMap);
    std::vector<InstanceId> used;
    const std::vector<uint8_t> pixels = DrawPatches(camera, used);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // No fallback error, nor any other.
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;

    const InstanceId pass = state->GetPassMaterial(0)->GetInstanceId();
    const InstanceId baseMap = state->GetBaseMapMaterial()->GetInstanceId();
    // Both materials must occur among the drawn patches. Otherwise one of them could cover the
    // whole terrain and still give the right colours.
    EXPECT_NE(std::find(used.begin(), used.end(), pass), used.end());
    EXPECT_NE(std::find(used.begin(), used.end(), baseMap), used.end());
    // Pixel p covers world 2p to 2p + 2: near the camera the layers by the
    // alpha map, farther away the base map's blend of the same layers.
    EXPECT_EQ(At(pixels, 3, 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 11, 5), (std::vector<int>{0, 255, 0}));
    // Row 24 is world z 48 to 50, at least 46 units from the camera, and so is column 24 along x.
    // Small deviations are allowed because the base map stores the blend in 16 x 16 texels instead
    // of computing it for each pixel.
    const std::vector<int> farRed = At(pixels, 3, 24);
    EXPECT_GE(farRed[0], 250);
    EXPECT_LE(farRed[1], 5);
    const std::vector<int> farGreen = At(pixels, 24, 5);
    EXPECT_LE(farGreen[0], 5);
    EXPECT_GE(farGreen[1], 250);
}

} // namespace
