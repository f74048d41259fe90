#pragma once

// A scene that captures through a real device: every class registered, the
// texture ids, the shader names and tags, the application settings in their
// slot; with the test's device made, the device current, the shader globals,
// the render-texture pool and the classes' start-up as the player runs it
// (the camera's hands the sky renderer on). It ends in two steps: what lives
// on the device (the pool's targets, the sky meshes, the programs of the
// shaders listed) while the device still does, the rest after it is gone.

#include "../gfx/shaders/RuntimeShaderFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CaptureSceneTest : public ::testing::Test
{
protected:
    // Before the device is made.
    void BeginCaptureScene()
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        Texture::InitType();
        CreateTextureIdMap();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        SetManager(kApplicationSettingsSlot, &settings);
        VertexFormatCache::Destroy();
    }
    void UseCaptureDevice(GraphicsDevice* device)
    {
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ShaderGlobalState::Create();
        CreateRenderTexturePool();
        GetTypeRegistry()->CallInitHooks();
    }
    void EndCaptureSceneOnTheDevice()
    {
        if (RenderTexturePool* pool = GetRenderTexturePool())
        {
            pool->DestroyAll();
            DeleteRenderTexturePool();
        }
        ReleaseSkyBuffers();
        for (InstanceId id : shaders)
            RemoveShaderPasses(id);
        shaders.clear();
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }
    // After the device is gone.
    void EndCaptureScene()
    {
        DestroyTextureIdMap();
        Texture::CleanupType();
        SetManager(kApplicationSettingsSlot, nullptr);
    }

    ApplicationSettings settings;
    // The shaders whose programs go with the scene.
    std::vector<InstanceId> shaders;
};

// The scene on the OpenGL device on llvmpipe (skipped where no EGL driver is).
class CaptureSceneOnOpenGLTest : public CaptureSceneTest
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        BeginCaptureScene();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        UseCaptureDevice(device);
    }
    void TearDown() override
    {
        if (!device)
            return;
        EndCaptureSceneOnTheDevice();
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        EndCaptureScene();
    }

    OpenGLDevice* device = nullptr;
};
