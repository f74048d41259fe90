#pragma once

// A scene for terrains drawn through the OpenGL device on llvmpipe: the
// object system with every class, the device, a display, the camera manager,
// the shader globals, the terrain module with its strip cache and pools, and
// entities made by the test.

#include "../gfx/shaders/RuntimeShaderFixture.h"
#include "TerrainRendererTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/materials/Material.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "gfx/view/CameraManager.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TerrainModule.h"

#include <string>
#include <vector>

constexpr int32_t kTerrainSceneSurface = 32;

class TerrainSceneOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        // The class start-ups, among them the textures' binding into material sheets.
        Texture::InitType();
        // The device keeps its texture records under the texture ids.
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        SetManager(kApplicationSettingsSlot, &settings);
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        CreateStitchStripCache();
        CreateTerrainPatchPool();
        // The pool's end empties the cull hooks; the start-up's go back after.
        savedCullHooks = GetCameraCullHooks();
        CreateTransientMeshPool();
        CreateTerrainModule();
    }
    void TearDown() override
    {
        if (!device)
            return;
        queue.Clear();
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        // The programs go while their device lives.
        for (InstanceId id : shaders)
            RemoveShaderPasses(id);
        // And the default shader's, when the built-in file's default shader
        // was loaded, as at the player's shutdown.
        ReleaseDefaultRuntimeShader();
        DestroyTerrainModule();
        DestroyTransientMeshPool();
        GetCameraCullHooks() = savedCullHooks;
        ShutdownObjectSystem();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SetManager(kApplicationSettingsSlot, nullptr);
    }

    // A 4 x 4 texture of one colour.
    Texture2D* Solid(PackedColor colour)
    {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr));
        std::vector<PackedColor> colours(16, colour);
        texture->SetPixels32(0, colours.data(), 16);
        texture->Apply(true, false);
        return texture;
    }
    // A 64 x 64 terrain of rough ground (every patch needs its finest level)
    // with a red and a green layer: the red one on the first quarter of x
    // (world x below 16), the green one beyond.
    TerrainAsset* MakeTwoLayerData()
    {
        auto* data = Make<TerrainAsset>();
        Heightmap& map = data->GetHeightmap();
        map.SetResolution(65);
        map.SetSize(Vector3(64, 8, 64));
        std::vector<float> heights(65 * 65);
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
        std::vector<float> weights(16 * 16 * 2);
        for (int32_t t = 0; t < 16 * 16; ++t)
        {
            const bool first = t % 16 < 4;
            weights[size_t(t) * 2] = first ? 1.0f : 0.0f;
            weights[size_t(t) * 2 + 1] = first ? 0.0f : 1.0f;
        }
        EXPECT_TRUE(splat.SetAlphaMaps(0, 0, 16, 16, weights.data()));
        return data;
    }
    // A terrain of the data at the origin drawing with the material type (and
    // custom material, 0 for none), its base map from 30 units away, culled by
    // a camera above its near corner; null when the terrain made no materials.
    TerrainMaterialState* CullTerrainFromAbove(TerrainAsset* data, int32_t materialType, InstanceId custom,
                                               Camera*& camera)
    {
        Entity* ground = MakeEntity(Vector3(0, 0, 0));
        auto* terrain = Make<Terrain>();
        terrain->Reset();
        terrain->SetTerrainData(data->GetInstanceId());
        terrain->SetMaterialType(materialType);
        if (custom != 0)
            terrain->SetMaterialTemplate(custom);
        terrain->heightmapPixelError = 1.0f;
        terrain->basemapDistance = 30.0f;
        ground->AddComponent(terrain);
        camera = Make<Camera>();
        camera->Reset();
        MakeEntity(Vector3(2, 10, 2))->AddComponent(camera);
        CullingParameters parameters;
        parameters.cullingMask = ~0u;
        GetTerrainModule()->CullAndRender(camera, parameters);
        TerrainMaterialState* state = terrain->GetMaterialState();
        return state && state->GetPassMaterial(0) && state->GetBaseMapMaterial() ? state : nullptr;
    }
    // The camera's patch list, each patch drawn with the first pass of its
    // own material; the programs' matrix shows the 64 x 64 terrain from above,
    // filling the surface.
    std::vector<uint8_t> DrawPatches(Camera* camera, std::vector<InstanceId>& materials)
    {
        TransientRenderableList* list = GetCameraCullHooks().cameraTransientList(camera);
        std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
        if (!list)
            return pixels;
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kTerrainSceneSurface, kTerrainSceneSurface});
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
        Matrix4x4 projection;
        projection.SetIdentity();
        projection.Get(0, 0) = 1.0f / 32.0f;
        projection.Get(0, 3) = -1.0f;
        projection.Get(1, 1) = 0.0f;
        projection.Get(1, 2) = 1.0f / 32.0f;
        projection.Get(1, 3) = -1.0f;
        projection.Get(2, 2) = 0.0f;
        Matrix4x4 view;
        view.SetIdentity();
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
        for (uint32_t i = 0; i < list->GetCount(); ++i)
        {
            auto* patch = static_cast<TerrainPatchRenderable*>(list->GetEntry(i).renderable);
            materials.push_back(patch->GetMaterialId());
            auto* material = static_cast<Material*>(FindLiveObject(patch->GetMaterialId()));
            if (!material)
                continue;
            const uint32_t node = queue.GetNodeCount();
            EXPECT_GE(patch->FillDrawNode(queue), 0);
            const uint32_t* channels = material->ApplyPass(0, *GetShaderGlobalState(), 0, true);
            EXPECT_NE(channels, nullptr);
            if (channels && node < queue.GetNodeCount())
                queue.GetNode(node).drawCallback(queue.nodes.data(), node, channels, 0);
        }
        device->EndFrame();
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
        queue.Clear();
        return pixels;
    }
    // Starts a frame over a black clear seen from the front: world x from x0
    // over width across the surface, y from 0 over height up it, z 0..64 as depth.
    void BeginFrontView(float x0, float width, float height)
    {
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kTerrainSceneSurface, kTerrainSceneSurface});
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
        device->SetRasterState(device->CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
        Matrix4x4 projection;
        projection.SetIdentity();
        projection.Get(0, 0) = 2.0f / width;
        projection.Get(0, 3) = -1.0f - 2.0f * x0 / width;
        projection.Get(1, 1) = 2.0f / height;
        projection.Get(1, 3) = -1.0f;
        projection.Get(2, 2) = 1.0f / 64.0f;
        projection.Get(2, 3) = -0.5f;
        Matrix4x4 view;
        view.SetIdentity();
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
    }
    static std::vector<int> At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        const uint8_t* p = &pixels[size_t(y * kTerrainSceneSurface + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // The queue's nodes drawn over a black clear with a GLSL program (its
    // values packed from the sheet, when given), read back and emptied.
    std::vector<uint8_t> DrawQueueWith(const char* programText, const ParameterSheet* values = nullptr)
    {
        std::vector<uint8_t> pixels(size_t(kTerrainSceneSurface) * kTerrainSceneSurface * 4);
        std::string source = programText;
        GLSLPassInfo pass;
        GLSLProgram program(6, source.c_str(), source.size(), pass);
        EXPECT_TRUE(program.IsSupported());
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kTerrainSceneSurface, kTerrainSceneSurface});
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
        device->SetRasterState(device->CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
        device->SetProgram(&program);
        if (values)
            device->ApplyProgramValues(*values);
        const uint32_t channels = 1u << kVertexChannelPosition;
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            queue.GetNode(i).drawCallback(queue.nodes.data(), i, &channels, 0);
        device->EndFrame();
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kTerrainSceneSurface, kTerrainSceneSurface, pixels.data()));
        device->SetProgram(nullptr);
        queue.Clear();
        return pixels;
    }

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    Entity* MakeEntity(const Vector3& position)
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        entity->Activate();
        entities.push_back(entity);
        return entity;
    }

    ApplicationSettings settings;
    OpenGLDevice* device = nullptr;
    FixedDisplay screen{kTerrainSceneSurface, kTerrainSceneSurface};
    std::vector<Entity*> entities;
    std::vector<InstanceId> shaders;
    DrawNodeQueue queue;
    CameraCullHooks savedCullHooks;
};
