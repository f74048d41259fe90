// Eye textures made by the Vulkan device on lavapipe, drawn into and read
// back as real pixels.

#include "VrTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/textures/Texture.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "platform/vulkan/VulkanLoader.h"
#include "support/FixedDisplay.h"
#include "support/VulkanTestEnvironment.h"
#include "vr/VrEyeTextures.h"

namespace
{

class VrEyeTexturesOnVulkanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GANNET_REQUIRE_LAVAPIPE();
        vr.SetUp();
        SetMainGraphicsDevice(nullptr);
        vr.graphics.reset();
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayManager(&display);
        SurfaceOwnerRegistry::Create();
        Texture::InitType();
        CreateTextureIdMap();
        InstallVulkanDeviceCreators();
        device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
    }
    void TearDown() override
    {
        if (!device)
            return;
        vr.device->Shutdown();
        vr.device.reset();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        DestroyTextureIdMap();
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
        Texture::CleanupType();
        SurfaceOwnerRegistry::Destroy();
        SetDisplayManager(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        vr.TearDown();
    }
    uint32_t Pixel(RenderTexture* texture, int32_t x, int32_t y)
    {
        RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
        uint8_t rgba[4] = {};
        EXPECT_TRUE(device->ReadPixelsToBytes(x, y, 1, 1, rgba));
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }
    void Fill(RenderTexture* texture, int32_t slice, const Color& color)
    {
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        device->SetViewport(RectInt{0, 0, texture->GetWidth(), texture->GetHeight()});
        device->Clear(kClearColor, color, 1.0f, 0);
    }

    VrParts vr;
    ApplicationSettings settings;
    FixedDisplay display{256, 128};
    VulkanGraphicsDevice* device = nullptr;
};

constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0x00FF00FF;
constexpr uint32_t kBlack = 0x00000000;

} // namespace

TEST_F(VrEyeTexturesOnVulkanTest, TheArrayTheCamerasDrawIntoReachesTheDevicesSeparateTexturesSliceBySlice)
{
    settings.stereoMode = 2;
    GetGraphicsCaps().supportsStereoMode2 = true;
    if (!GetGraphicsCaps().supports2DArrayTextures)
        GTEST_SKIP() << "no array render textures";
    Control().table.supportedEyeTextureLayouts = kVrEyeLayoutSeparate;
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    const VrEyeTextureSet* set = headset.GetEyeTextures();
    ASSERT_TRUE(set->UsesIntermediates());
    headset.BeginFrameRendering();
    RenderTexture* array = set->GetIntermediateEntry().textures[0];
    ASSERT_NE(array, nullptr);
    // The textures start cleared.
    EXPECT_EQ(Pixel(set->GetEntry(0).textures[1], 63, 31), kBlack);
    Fill(array, 0, Color(1, 0, 0, 1));
    Fill(array, 1, Color(0, 1, 0, 1));
    headset.Submit();
    const VrEyeTextureEntry& target = set->GetEntry(0);
    EXPECT_EQ(Pixel(target.textures[0], 10, 10), kRed);
    EXPECT_EQ(Pixel(target.textures[1], 63, 31), kGreen);
    // The other entry waits for its frame; the next frame's copy reaches it.
    EXPECT_EQ(Pixel(set->GetEntry(1).textures[0], 10, 10), kBlack);
    headset.EndFrame();
    headset.BeginFrameRendering();
    Fill(array, 0, Color(0, 1, 0, 1));
    headset.Submit();
    EXPECT_EQ(Pixel(set->GetEntry(1).textures[0], 0, 0), kGreen);
    EXPECT_EQ(Pixel(target.textures[0], 10, 10), kRed);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
}
