// The OpenGL device after its context was re-created: every GL object is gone,
// and textures, render textures and buffers must be made again. The loss is
// made by deleting the GL objects behind the device's back, on llvmpipe.

#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/textures/TextureClassesFixture.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace
{

class ContextLossOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.~GraphicsCaps();
        new (&caps) GraphicsCaps();
        SetUpTextureClasses();
        SetManager(kApplicationSettingsSlot, &settings);
        SurfaceOwnerRegistry::Create();
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        InstallDeviceEventTextureHooks();
    }
    void TearDown() override
    {
        if (!device)
            return;
        SetDeviceEventRestoreHooks(nullptr, nullptr);
        SetReleaseRenderTextureObjectsHook(nullptr);
        SetDeviceLifetimeHooks(nullptr, nullptr);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        SurfaceOwnerRegistry::Destroy();
        SetManager(kApplicationSettingsSlot, nullptr);
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
    }
    GLuint NameOf(int32_t textureId)
    {
        const GLTextureRecord* record = LookupTextureRecord(textureId);
        return record ? record->name : 0;
    }
    // The first pixel of a GL texture, read through a framebuffer of the
    // test's own.
    uint32_t FirstPixel(GLuint texture)
    {
        GLFunctions& gl = device->GetApi().gl;
        GLuint framebuffer = 0;
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(0x8CA8, framebuffer); // read framebuffer
        gl.glFramebufferTexture2D(0x8CA8, 0x8CE0, 0x0DE1, texture, 0);
        uint8_t rgba[4] = {};
        gl.glReadPixels(0, 0, 1, 1, 0x1908, 0x1401, rgba);
        gl.glBindFramebuffer(0x8CA8, 0);
        gl.glDeleteFramebuffers(1, &framebuffer);
        device->ForgetCachedState();
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    ApplicationSettings settings;
    OpenGLDevice* device = nullptr;
};

TEST_F(ContextLossOnOpenGLTest, TexturesRenderTexturesAndBuffersAreMadeAgainAfterTheContextWasLost)
{
    // A texture with its pixels, a render texture with surfaces, a vertex buffer.
    Texture2D* texture = MakeTexture2D();
    ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            texture->SetPixel(0, x, y, Color(0, 1, 0, 1));
    texture->Apply(false, false);
    const GLuint textureName = NameOf(texture->GetTextureId());
    ASSERT_NE(textureName, 0u);
    ASSERT_EQ(FirstPixel(textureName), 0x00FF00FFu);

    RenderTexture target(MemoryCategory::Default);
    ASSERT_TRUE(target.SetWidth(8));
    ASSERT_TRUE(target.SetHeight(8));
    // Awake, as a loaded or scripted one is: the device's events reach it.
    target.WakeAfterLoad(0);
    ASSERT_TRUE(target.Create());
    const GLuint targetName = NameOf(target.GetTextureId());
    ASSERT_NE(targetName, 0u);

    DeviceBuffer* buffer = device->CreateVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    const float vertices[4] = {1, 2, 3, 4};
    device->UpdateBuffer(buffer, 0, 0, sizeof(vertices), vertices, 0);
    GLuint bufferName = static_cast<GLDeviceBuffer*>(buffer)->GetName();
    ASSERT_NE(bufferName, 0u);

    // The context goes: every name the device holds is dead.
    GLFunctions& gl = device->GetApi().gl;
    const GLuint textures[2] = {textureName, targetName};
    gl.glDeleteTextures(2, textures);
    gl.glDeleteBuffers(1, &bufferName);

    LogCapture log;
    device->ResetAfterContextLoss();
    // The next frame makes the window's context current again.
    ASSERT_TRUE(ActivateGLContext(GetCurrentGLWindowContext(), false));

    // The texture has a live GL texture again, with its pixels.
    const GLuint newTextureName = NameOf(texture->GetTextureId());
    ASSERT_NE(newTextureName, 0u);
    EXPECT_EQ(FirstPixel(newTextureName), 0x00FF00FFu) << "the texture's pixels were uploaded again";

    // The render texture has its surfaces again and can be drawn into.
    EXPECT_TRUE(target.IsCreated());
    const GLuint newTargetName = NameOf(target.GetTextureId());
    ASSERT_NE(newTargetName, 0u);
    EXPECT_NE(newTargetName, newTextureName);
    RenderTexture::BindAsTarget(&target, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, 8, 8});
    device->Clear(kClearColor, Color(0, 0, 1, 1), 1.0f, 0);
    uint8_t rgba[4] = {};
    EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, 1, 1, rgba));
    EXPECT_EQ(rgba[2], 255);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    EXPECT_EQ(FirstPixel(newTargetName), 0x0000FFFFu);
    EXPECT_EQ(FirstPixel(newTextureName), 0x00FF00FFu) << "clearing the target left the texture alone";

    // The buffer forgot its dead name and waits for its owner to fill it.
    EXPECT_TRUE(buffer->IsLost());
    EXPECT_EQ(static_cast<GLDeviceBuffer*>(buffer)->GetName(), 0u);
    device->UpdateBuffer(buffer, 0, 0, sizeof(vertices), vertices, 0);
    EXPECT_FALSE(buffer->IsLost());
    EXPECT_NE(static_cast<GLDeviceBuffer*>(buffer)->GetName(), 0u);

    bool logged = false;
    for (const LogCapture::Record& record : LogCapture::Records())
        logged |= record.message.find("lost and restored") != std::string::npos;
    EXPECT_TRUE(logged);

    device->DeleteBuffer(buffer);
    target.Release();
    DestroyObjectById(texture->GetInstanceId());
}

} // namespace
