// Eye textures made by the Vulkan device on lavapipe, drawn into and read
// back as real pixels.

#include "VrEyeTexturePixels.h"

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

// Runs the shared pixel check against a real Vulkan device in place of the one VrParts sets up.
// The device is held by its concrete type because Pixel reads back through it.
class VrEyeTexturesOnVulkanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GANNET_REQUIRE_LAVAPIPE();
        vr.SetUp();
        // The pointer is cleared first, so the main device never refers to the destroyed object.
        SetMainGraphicsDevice(nullptr);
        vr.graphics.reset();
        SetManager(kApplicationSettingsSlot, &settings);
        SetDisplayManager(&display);
        SurfaceOwnerRegistry::Create();
        Texture::InitType();
        CreateTextureIdMap();
        // The creators are installed before the device is made, and the device is registered as
        // both main and thread device before a test makes the headset.
        InstallVulkanDeviceCreators();
        device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped; device is then null and nothing below was set up.
        if (!device)
            return;
        // The headset is shut down while the Vulkan device is still registered, since its eye
        // textures belong to that device.
        vr.device->Shutdown();
        vr.device.reset();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        // Both registrations are cleared before the device is deleted, and the context is shut
        // down after it, because a Vulkan device must not outlive the instance it came from.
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
    uint32_t Pixel(RenderTexture* texture, int32_t slice, int32_t x, int32_t y)
    {
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        uint8_t rgba[4] = {};
        // The array starts at zero, so a failed read is reported here and yields 0 instead of
        // stray memory.
        EXPECT_TRUE(device->ReadPixelsToBytes(x, y, 1, 1, rgba));
        // Red ends up in the top byte and alpha in the lowest: bytes 0, 255, 0, 255 become
        // 0x00FF00FF, kVrGreen.
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }
    void Fill(RenderTexture* texture, int32_t slice, const Color& color)
    {
        RenderTexture::BindAsTarget(texture, 0, -1, slice, 0);
        device->SetViewport(RectInt{0, 0, texture->GetWidth(), texture->GetHeight()});
        // Clears colour alone, on the slice bound above. The viewport spans the full texture, so
        // corner pixels such as (63, 31) take the colour too.
        device->Clear(kClearColor, color, 1.0f, 0);
    }

    VrParts vr;
    ApplicationSettings settings;
    FixedDisplay display{256, 128};
    VulkanGraphicsDevice* device = nullptr;
};


} // namespace

TEST_F(VrEyeTexturesOnVulkanTest, TheArrayTheCamerasDrawIntoReachesTheDevicesSeparateTexturesSliceBySlice)
{
    // Both lambdas capture this fixture, which outlives the call. The helper unbinds the last
    // target itself before it returns normally.
    ExpectArrayCopiedSliceBySlice(
        vr, settings, [this](RenderTexture* texture, int32_t slice, const Color& color) { Fill(texture, slice, color); },
        [this](RenderTexture* texture, int32_t slice, int32_t x, int32_t y) { return Pixel(texture, slice, x, y); });
}
