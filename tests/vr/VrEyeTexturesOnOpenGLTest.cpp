// Eye textures made by the OpenGL device on llvmpipe, drawn into and read
// back as real pixels.

#include "VrEyeTexturePixels.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/textures/Texture.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "vr/VrEyeTextures.h"

#include <algorithm>

namespace
{

// Swaps the graphics device that VrParts sets up for a real OpenGL one, so the headset code under
// test allocates, clears and copies textures that can be read back. Fill and Pixel are the two
// callbacks the shared pixel check needs.
class VrEyeTexturesOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip comes before anything is created. TearDown still runs after a skip and finds
        // device null.
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        vr.SetUp();
        // The main device pointer is cleared before the object behind it is destroyed, so it never
        // dangles.
        SetMainGraphicsDevice(nullptr);
        vr.graphics.reset();
        // Settings and display are registered by address and live in the fixture, so TearDown must
        // unregister them before the fixture goes away.
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayManager(&display);
        SurfaceOwnerRegistry::Create();
        Texture::InitType();
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
    }
    void TearDown() override
    {
        // A null device means SetUp skipped, so there is no headset or graphics device to take
        // down.
        if (!device)
            return;
        // The headset goes first, while the OpenGL device that made its textures is still
        // installed. The rest is undone roughly in reverse of SetUp.
        vr.device->Shutdown();
        vr.device.reset();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SurfaceOwnerRegistry::Destroy();
        SetDisplayManager(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        vr.TearDown();
    }
    uint32_t Pixel(RenderTexture* texture, int32_t slice, int32_t x, int32_t y)
    {
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        uint8_t rgba[4] = {};
        EXPECT_TRUE(device->ReadPixelsRGBA8(x, y, 1, 1, rgba));
        // Packs red into the top byte and alpha into the lowest: bytes 255, 0, 0, 255 give
        // 0xFF0000FF, which is kVrRed.
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }
    void Fill(RenderTexture* texture, int32_t slice, const Color& color)
    {
        // The texture stays bound afterwards. Pixel binds its own target, so fills and reads can
        // come in any order.
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        device->SetViewport(RectInt{0, 0, texture->GetWidth(), texture->GetHeight()});
        device->Clear(1, color, 1.0f, 0);
    }

    VrParts vr;
    ApplicationSettings settings;
    FixedDisplay display{256, 128};
    OpenGLDevice* device = nullptr;
};


} // namespace

TEST_F(VrEyeTexturesOnOpenGLTest, EyeTexturesAreAskedOfTheDeviceAndStartCleared)
{
    Control().hasEyeTextureFunctions = 1;
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    // The OpenGL device asked for every eye texture's storage.
    std::vector<std::string> calls = VrCallLog::Take();
    // The log holds other calls too, so the exact lines are counted; a count of 1 also rules out a
    // second request for the same texture.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "eye texture 0 0 64x32 format 0 aa 1 array 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "eye texture 1 1 64x32 format 0 aa 1 array 0"), 1);

    headset.BeginFrameRendering();
    RenderTexture* eye1 = headset.GetEyeTextures()->GetEyeTexture(1);
    ASSERT_NE(eye1, nullptr);
    // (63, 31) is the last pixel of a 64x32 texture, so the clear must have reached the far
    // corner.
    EXPECT_EQ(Pixel(eye1, 0, 63, 31), kVrBlack);
    Fill(eye1, 0, Color(1, 0, 0, 1));
    EXPECT_EQ(Pixel(eye1, 0, 63, 31), kVrRed);
    // Eye 0 is still black after eye 1 was filled red, which shows that the eyes have separate
    // colour storage.
    EXPECT_EQ(Pixel(headset.GetEyeTextures()->GetEyeTexture(0), 0, 0, 0), kVrBlack);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
}

TEST_F(VrEyeTexturesOnOpenGLTest, TheArrayTheCamerasDrawIntoReachesTheDevicesSeparateTexturesSliceBySlice)
{
    ExpectArrayCopiedSliceBySlice(
        vr, settings, [this](RenderTexture* texture, int32_t slice, const Color& color) { Fill(texture, slice, color); },
        [this](RenderTexture* texture, int32_t slice, int32_t x, int32_t y) { return Pixel(texture, slice, x, y); });
    // A skip or failed assertion inside the helper returns from the helper alone, so this line
    // runs in those cases as well.
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
}
