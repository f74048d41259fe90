/*
 * Checks the pixel path of the frame exchange with OpenGL, Vulkan and the null device in place of
 * the scripted one. The fixture joins a block of 24 x 12 pixels filled with a marker, and each
 * test makes its device the thread's current one before running ExchangeFrame. PaintAndExchange is
 * shared by the two drawing devices: it clears a target to a known colour, runs the step and
 * compares every pixel in the block. The scripted device has to be put back before a test's own
 * device goes away, since the fixture outlives it.
 */
#include "HostFrameTestSupport.h"

#include "app/FatalError.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanLoader.h"
#include "support/OpenGLTestDevice.h"
#include "support/VulkanTestEnvironment.h"

namespace
{

// The frame the device drew, read into the block: magenta with alpha 0 in
// the target reads opaque magenta, and nothing is written past the frame.
class HostFramePixelsTest : public HostFrameExchangeTest
{
protected:
    static constexpr int32_t kWidth = 24;
    static constexpr int32_t kHeight = 12;

    void SetUp() override
    {
        HostFrameExchangeTest::SetUp();
        // Set before HostAndJoin, which copies the display's size into the block; otherwise the
        // sizes would differ and the step would copy nothing.
        display.width = kWidth;
        display.height = kHeight;
        HostAndJoin(5);
        // Covers the 24 * 12 * 4 = 1152 bytes of the frame and 16 behind it, so byte 1152 still
        // reads 0x11 if the copy stops where it should.
        std::memset(host.Bytes() + kPixelsAt, 0x11, kWidth * kHeight * 4 + 16);
    }
    void PaintAndExchange(GraphicsDevice& real)
    {
        SetThreadGraphicsDevice(&real);
        const int32_t textureId = real.CreateTextureId(nullptr);
        RenderSurface* target = real.CreateRenderColorSurface(textureId, kWidth, kHeight, 1, 1, kTexDim2D, 0, 0);
        ASSERT_NE(target, nullptr);
        real.SetRenderTargets(target, nullptr);
        real.SetViewport(RectInt{0, 0, kWidth, kHeight});
        // Alpha is cleared to 0 on purpose: the 255 expected below can then only come from the
        // exchange.
        real.Clear(kClearColor, Color{1, 0, 1, 0}, 1.0f, 0);
        exchange->ExchangeFrame();
        const uint8_t* pixels = host.Bytes() + kPixelsAt;
        int32_t wrong = 0;
        for (int32_t i = 0; i < kWidth * kHeight; ++i)
        {
            const uint8_t* p = pixels + 4 * i;
            // Every wrong pixel is counted but only the first four are printed, so a wholly wrong
            // frame does not flood the log.
            if ((p[0] != 255 || p[1] != 0 || p[2] != 255 || p[3] != 255) && wrong++ < 4)
                ADD_FAILURE() << "pixel " << i << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
                              << int(p[3]);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(pixels[kWidth * kHeight * 4], 0x11);
        // The target is unbound before it is destroyed, so the device is not left drawing into a
        // dead surface.
        real.SetRenderTargets(nullptr, nullptr);
        real.DestroyRenderSurface(target);
        real.DeleteTexture(textureId);
        SetThreadGraphicsDevice(&device);
    }
};

TEST_F(HostFramePixelsTest, OpenGLOnLlvmpipe)
{
    const std::string reason = OpenGLUnavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    // The pieces are taken down below in exactly the reverse of this order, the device before the
    // texture id map it uses.
    CreateLoggedOnceSet();
    BeginOpenGLDeviceTest();
    CreateTextureIdMap();
    OpenGLDevice* gl = MakeOpenGLTestDevice();
    ASSERT_NE(gl, nullptr);
    SetMainGraphicsDevice(gl);
    PaintAndExchange(*gl);
    SetMainGraphicsDevice(nullptr);
    DestroyOpenGLTestDevice(gl);
    DestroyTextureIdMap();
    EndOpenGLDeviceTest();
    DestroyLoggedOnceSet();
}

TEST_F(HostFramePixelsTest, VulkanOnLavapipe)
{
    GANNET_REQUIRE_LAVAPIPE();
    CreateTextureIdMap();
    InstallVulkanDeviceCreators();
    auto* vulkan = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
    ASSERT_NE(vulkan, nullptr);
    // Gives the new device a target before PaintAndExchange switches to its own.
    BindBackBufferAsTarget(*vulkan);
    PaintAndExchange(*vulkan);
    // The device goes before the context it was created on.
    DeleteTagged(vulkan, kGraphicsDeviceCategory);
    DestroyTextureIdMap();
    ShutdownVulkanContext();
    SetVulkanLibraryName(nullptr);
}

// Nothing is drawn here. The first and last pixels must read black with the alpha forced to 255,
// and the byte after the frame keeps its marker.
TEST_F(HostFramePixelsTest, TheNullDeviceReadsBlackOpaquePixels)
{
    NullGraphicsDevice null;
    SetThreadGraphicsDevice(&null);
    exchange->ExchangeFrame();
    const uint8_t* pixels = host.Bytes() + kPixelsAt;
    EXPECT_EQ(std::memcmp(pixels, "\0\0\0\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(pixels + (kWidth * kHeight - 1) * 4, "\0\0\0\xFF", 4), 0);
    EXPECT_EQ(pixels[kWidth * kHeight * 4], 0x11);
    // The null device is a local variable, so the thread must stop pointing at it before the test
    // returns.
    SetThreadGraphicsDevice(&device);
}

} // namespace
