// Render textures made and drawn into by the OpenGL device on llvmpipe, read
// back as real pixels.

#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/textures/Texture.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"
#include "support/OpenGLTestDevice.h"

#include <gtest/gtest.h>

#include <new>

namespace
{

class RenderTextureOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        // The capabilities as a process starts, before the device fills them.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.~GraphicsCaps();
        new (&caps) GraphicsCaps();
        SetManager(kApplicationSettingsSlot, &settings);
        SurfaceOwnerRegistry::Create();
        Texture::InitType();
        // The device keeps its texture records under the texture ids.
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
    }
    void TearDown() override
    {
        if (!device)
            return;
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SurfaceOwnerRegistry::Destroy();
        SetManager(kApplicationSettingsSlot, nullptr);
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        uint8_t rgba[4] = {};
        EXPECT_TRUE(device->ReadPixelsRGBA8(x, y, 1, 1, rgba));
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }

    ApplicationSettings settings;
    OpenGLDevice* device = nullptr;
};

// A screen-sized target: sides that are not powers of two are made at their
// size, and what is drawn reaches its far corner.
TEST_F(RenderTextureOnOpenGLTest, A1280By720TextureIsMadeAndDrawnIntoAtItsSize)
{
    RenderTexture texture(MemoryCategory::Default);
    ASSERT_TRUE(texture.SetWidth(1280));
    ASSERT_TRUE(texture.SetHeight(720));
    LogCapture log;
    ASSERT_TRUE(texture.Create());
    EXPECT_TRUE(LogCapture::Records().empty()) << LogCapture::Records()[0].message;
    EXPECT_EQ(texture.GetWidth(), 1280);
    EXPECT_EQ(texture.GetHeight(), 720);

    RenderTexture::BindAsTarget(&texture, 0, -1, 0, 0);
    device->SetViewport(RectInt{0, 0, 1280, 720});
    device->Clear(1, Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0);
    // The corner beyond the largest power of two in each direction.
    device->SetScissorRect(RectInt{1024, 512, 256, 208});
    device->Clear(1, Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    device->DisableScissor();

    constexpr uint32_t kBlue = 0x0000FFFF;
    constexpr uint32_t kRed = 0xFF0000FF;
    EXPECT_EQ(Pixel(0, 0), kBlue);
    EXPECT_EQ(Pixel(1023, 511), kBlue);
    EXPECT_EQ(Pixel(1024, 512), kRed);
    EXPECT_EQ(Pixel(1279, 719), kRed);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);

    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
    texture.Release();
}

} // namespace
