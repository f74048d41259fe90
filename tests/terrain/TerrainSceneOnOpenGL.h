#pragma once

// A scene for terrains drawn through the OpenGL device on llvmpipe: the
// object system with every class, the device, a display, the camera manager,
// the shader globals, the terrain module with its strip cache and pools, and
// entities made by the test.

#include "../gfx/shaders/RuntimeShaderFixture.h"
#include "TerrainRendererTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture.h"
#include "gfx/view/CameraManager.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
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
        DestroyTerrainModule();
        DestroyTransientMeshPool();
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
};
