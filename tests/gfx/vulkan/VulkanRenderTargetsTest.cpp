// Render targets on the Vulkan device: passes recorded at their end with the
// clears folded into their load operations, the end modes, suspension around
// outside work, and the surfaces' own images.
#include "gfx/vulkan/VulkanRenderTargets.h"

#include "gfx/vulkan/VulkanTextures.h"

#include "VulkanDeviceFixture.h"

namespace
{

// Hooked Vulkan entries are plain function pointers without user data, so what they note has to
// live at file level. The count goes up when vkCmdBeginRenderPass is really recorded, which can be
// later than the moment the pass state says begun.
int s_BeginPasses = 0;
std::vector<VkClearRect> s_ClearRects;
// Taken from the table in SetUp, while no test has swapped an entry yet. The hooks forward to
// these, so the images still get their contents and can be read back.
PFN_vkCmdBeginRenderPass s_RealBeginPass = nullptr;
PFN_vkCmdClearAttachments s_RealClear = nullptr;

void CountingBeginPass(VkCommandBuffer commandBuffer, const VkRenderPassBeginInfo* info, int32_t contents)
{
    ++s_BeginPasses;
    s_RealBeginPass(commandBuffer, info, contents);
}

void RecordingClear(VkCommandBuffer commandBuffer, uint32_t count, const VkClearAttachment* attachments,
                    uint32_t rectCount, const VkClearRect* rects)
{
    // The rectangles belong to the caller and need to live only for the call, so they are copied.
    // Several calls within a test add up in one list.
    s_ClearRects.insert(s_ClearRects.end(), rects, rects + rectCount);
    s_RealClear(commandBuffer, count, attachments, rectCount, rects);
}

class VulkanRenderTargetsTest : public VulkanDeviceTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs before the entries are saved, and both run before a test body
        // installs a hook. Saving a hook as the real entry would make it call itself without end.
        VulkanDeviceTest::SetUp();
        s_BeginPasses = 0;
        s_ClearRects.clear();
        s_RealBeginPass = vk().vkCmdBeginRenderPass;
        s_RealClear = vk().vkCmdClearAttachments;
    }
    // Dereferences without a check, so the surface must have an image. One made with
    // kSurfaceNoResource has none and gets null from GetSurfaceImage.
    VulkanImage& ImageOf(VulkanRenderSurface& surface) { return *GetSurfaceImage(surface, -1); }
    // Binds the colour target alone and clears it over the viewport.
    void BindAndClear(VulkanRenderSurface& target, const RectInt& viewport, const Color& color)
    {
        // The order matters: the clear applies to the bound targets and covers the viewport in
        // force, so both are set before it.
        m_Device->SetRenderTargets(&target, nullptr);
        m_Device->SetViewport(viewport);
        m_Device->Clear(kClearColor, color, 1.0f, 0);
    }
    std::vector<uint8_t> ReadSurface(VulkanRenderSurface& surface, uint32_t mip = 0)
    {
        return Read(ImageOf(surface), mip);
    }
    uint32_t At(VulkanRenderSurface& surface, const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y,
                uint32_t mip = 0)
    {
        VulkanImage& image = ImageOf(surface);
        // The row length comes from the mip, not from the full image: a 16 texel wide image has
        // rows of 4 at mip 2 and of 1 at mip 4. The lower bound of 1 keeps small mips from getting
        // a row length of 0.
        return Texel(pixels, std::max(1u, image.extent.width >> mip), x, y, image.format);
    }
};

// Red sits in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

TEST_F(VulkanRenderTargetsTest, AWholeTargetClearBecomesTheLoadOperationOfOnePass)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), 16, 16);
    ASSERT_NE(target, nullptr);
    ScopedEntryPoint begin(vk().vkCmdBeginRenderPass, &CountingBeginPass);
    ScopedEntryPoint clear(vk().vkCmdClearAttachments, &RecordingClear);
    BindAndClear(*target, {0, 0, 16, 16}, Color{1, 0, 0, 1});
    // The viewport covers all 16 by 16 texels, so the clear can wait for the pass and nothing is
    // recorded yet.
    EXPECT_EQ(s_BeginPasses, 0);
    // A draw begins the pass.
    StartPendingPass(State(), *m_Device->GetCommandBuffer());
    EXPECT_TRUE(State().begun);
    // The low two bits of an attachment's third byte hold its load operation. 1 is
    // VK_ATTACHMENT_LOAD_OP_CLEAR, which is where the waiting clear has gone.
    EXPECT_EQ(State().key.Attachment(0)[2] & 3, 1);
    // Reading back comes before the count is checked, because the pass is recorded at its end and
    // not when its state turns to begun.
    const std::vector<uint8_t> pixels = ReadSurface(*target);
    EXPECT_EQ(s_BeginPasses, 1);
    EXPECT_TRUE(s_ClearRects.empty());
    // Opposite corners are compared, so a clear that covered part of the target would show.
    EXPECT_EQ(At(*target, pixels, 0, 0), kRed);
    EXPECT_EQ(At(*target, pixels, 15, 15), kRed);
    // A render texture lives in the general layout.
    EXPECT_EQ(ImageOf(*target).layout, VK_IMAGE_LAYOUT_GENERAL);
}

TEST_F(VulkanRenderTargetsTest, APartialClearBeginsThePassAndClearsTheViewportOnly)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), 16, 16);
    ASSERT_NE(target, nullptr);
    ScopedEntryPoint begin(vk().vkCmdBeginRenderPass, &CountingBeginPass);
    ScopedEntryPoint clear(vk().vkCmdClearAttachments, &RecordingClear);
    BindAndClear(*target, {4, 2, 8, 6}, Color{0, 1, 0, 1});
    // No draw was started here. The clear itself begins the pass, since a rectangle smaller than
    // the target cannot become a load operation and needs vkCmdClearAttachments inside a pass.
    EXPECT_TRUE(State().begun);
    // Stops the test on a wrong count, as the lines below index the first rectangle.
    ASSERT_EQ(s_ClearRects.size(), 1u);
    EXPECT_EQ(s_ClearRects[0].rect.offset.x, 4);
    EXPECT_EQ(s_ClearRects[0].rect.offset.y, 2);
    EXPECT_EQ(s_ClearRects[0].rect.extent.width, 8u);
    EXPECT_EQ(s_ClearRects[0].rect.extent.height, 6u);
    EXPECT_EQ(s_ClearRects[0].baseArrayLayer, 0u);
    EXPECT_EQ(s_ClearRects[0].layerCount, 1u);
    const std::vector<uint8_t> pixels = ReadSurface(*target);
    EXPECT_EQ(s_BeginPasses, 1);
    // An 8 by 6 viewport at (4, 2) covers x from 4 to 11 and y from 2 to 7. These are its first
    // and last texels; (3, 2) and (12, 8) below lie just outside.
    EXPECT_EQ(At(*target, pixels, 4, 2), kGreen);
    EXPECT_EQ(At(*target, pixels, 11, 7), kGreen);
    // New images start cleared to 0.
    EXPECT_EQ(At(*target, pixels, 3, 2), 0u);
    EXPECT_EQ(At(*target, pixels, 12, 8), 0u);
}

TEST_F(VulkanRenderTargetsTest, AClearFollowedByOtherTargetsStillRecordsItsEmptyPass)
{
    VulkanRenderSurface* first = ColorTarget(m_Device->CreateTextureId(nullptr), 8, 8);
    VulkanRenderSurface* second = ColorTarget(m_Device->CreateTextureId(nullptr), 8, 8);
    ASSERT_TRUE(first && second);
    m_Device->SetRenderTargets(first, nullptr);
    Viewport(0, 0, 8, 8);
    m_Device->Clear(kClearColor, Color{0, 0, 1, 1}, 1.0f, 0);
    // Binds other targets while the first clear still waits and no draw has come. The switch has
    // to bring out a pass for the first target, or its clear would be lost.
    m_Device->SetRenderTargets(second, nullptr);
    // This is the pass of the second target, which waits in its turn.
    EXPECT_TRUE(State().pending);
    const std::vector<uint8_t> pixels = ReadSurface(*first);
    EXPECT_EQ(At(*first, pixels, 5, 5), kBlue);
    // The second target was bound but not cleared, so it keeps its initial 0. Blue here would mean
    // the waiting clear had moved to the new target.
    const std::vector<uint8_t> untouched = ReadSurface(*second);
    EXPECT_EQ(At(*second, untouched, 5, 5), 0u);
}

TEST_F(VulkanRenderTargetsTest, DepthIsClearedReversedAndNewDepthStartsAtZero)
{
    VulkanRenderSurface* depth = DepthTarget(0, 8, 8, 1);
    ASSERT_NE(depth, nullptr);
    // The reads below take two bytes a texel, which holds for a 16 bit depth format, so another
    // format ends the test.
    ASSERT_EQ(ImageOf(*depth).format, VK_FORMAT_D16_UNORM);
    std::vector<uint8_t> fresh = Read(ImageOf(*depth), 0, 2);
    EXPECT_EQ(fresh[0] | (fresh[1] << 8), 0);

    RenderTargetSetup setup = {};
    setup.depth = depth;
    setup.cubeFace = -1;
    m_Device->SetRenderTargetsDesc(setup);
    Viewport(0, 0, 8, 8);
    m_Device->Clear(kClearDepth, Color{0, 0, 0, 0}, 0.25f, 0);
    // The device stores depth as 1 minus the value given: 1 - 0.25 = 0.75. A new image's 0 is
    // therefore the same as a clear to 1.
    EXPECT_FLOAT_EQ(State().pendingDepth.depth, 0.75f);
    const std::vector<uint8_t> cleared = Read(ImageOf(*depth), 0, 2);
    // Texel 9 of rows of 8 is (1, 1), at byte 18, low byte first. The expected value is 0.75 *
    // 65535 = 49151.25, and the tolerance of 2 leaves room for rounding.
    const int value = cleared[2 * 9] | (cleared[2 * 9 + 1] << 8);
    EXPECT_NEAR(value, 0.75 * 65535, 2);
}

TEST_F(VulkanRenderTargetsTest, AnAutomaticallyMipmappedTargetGetsItsMipsAfterEachPass)
{
    VulkanRenderSurface* target =
        ColorTarget(m_Device->CreateTextureId(nullptr), 16, 16, kSurfaceMipmapped | kSurfaceAutoMips);
    ASSERT_NE(target, nullptr);
    // 16, 8, 4, 2 and 1 make five levels.
    ASSERT_EQ(ImageOf(*target).mipLevels, 5u);
    BindAndClear(*target, {0, 0, 16, 16}, Color{1, 0, 0, 1});
    // The pass draws to level 0 alone, so red in level 2 can come only from generating the mips.
    std::vector<uint8_t> level = ReadSurface(*target, 2);
    EXPECT_EQ(At(*target, level, 1, 1, 2), kRed);
    // The next pass into it regenerates them.
    m_Device->SetRenderTargets(target, nullptr);
    m_Device->Clear(kClearColor, Color{0, 1, 0, 1}, 1.0f, 0);
    // Level 4 is the single texel at the end of the chain. Green there instead of the earlier red
    // means that the whole chain was built again.
    level = ReadSurface(*target, 4);
    EXPECT_EQ(At(*target, level, 0, 0, 4), kGreen);
}

// Works on the bytes of a key alone, so it needs no device and no fixture.
TEST(VulkanRenderPassEnd, EndModesChooseWhatAResolvingPassStores)
{
    // A resolving colour entry and a depth entry, both storing as keyed.
    RenderPassKey key;
    key.bytes[0] = 0x81;
    key.Attachment(0)[0] = VK_FORMAT_R8G8B8A8_UNORM;
    key.Attachment(0)[1] = 0x2 | 0x8;
    key.Attachment(1)[0] = VK_FORMAT_D16_UNORM;
    key.Attachment(1)[1] = 0x2;
    const struct
    {
        // The colour bits follow the mode: 0x10 for kEndStoreResolved, 0x20 for
        // kEndStoreMultisampled, both for kEndStoreNothing. The depth bit follows the override
        // instead: 1 sets it, while 0 or no override leaves it clear here.
        int32_t mode;
        int32_t depthOverride;
        uint8_t colorStoreBits;
        uint8_t depthStoreBit;
    } cases[] = {
        {kEndAsKey, kNoDepthStoreOverride, 0x00, 0x00},   {kEndStoreBoth, kNoDepthStoreOverride, 0x00, 0x00},
        {kEndStoreResolved, 1, 0x10, 0x10},               {kEndStoreMultisampled, kNoDepthStoreOverride, 0x20, 0x00},
        {kEndStoreNothing, 0, 0x30, 0x00},
    };
    for (const auto& c : cases)
    {
        // AdjustKeyForEnd changes the key in place, so each case starts from a fresh copy.
        RenderPassKey adjusted = key;
        AdjustKeyForEnd(adjusted, c.depthOverride, c.mode);
        EXPECT_EQ(adjusted.Attachment(0)[2] & 0x30, c.colorStoreBits) << c.mode;
        EXPECT_EQ(adjusted.Attachment(1)[2] & 0x10, c.depthStoreBit) << c.mode;
    }
    // An entry without a resolve keeps its store in every mode.
    RenderPassKey plain = key;
    // Zero in the second byte takes the resolve away. The store bits start at 0x10 because
    // kEndStoreBoth gives 0x00 for a resolving entry, so a rewrite of this one would be seen.
    plain.Attachment(0)[1] = 0;
    plain.Attachment(0)[2] = 0x10;
    AdjustKeyForEnd(plain, kNoDepthStoreOverride, kEndStoreBoth);
    EXPECT_EQ(plain.Attachment(0)[2], 0x10);
}

TEST_F(VulkanRenderTargetsTest, WorkOutsideTheTargetsEndsThePassAndResumesWithLoadActions)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), 8, 8);
    ASSERT_NE(target, nullptr);
    ScopedEntryPoint begin(vk().vkCmdBeginRenderPass, &CountingBeginPass);
    BindAndClear(*target, {0, 0, 8, 8}, Color{1, 0, 0, 1});
    StartPendingPass(State(), *m_Device->GetCommandBuffer());
    ASSERT_TRUE(State().targetsActive);
    // The result tells whether the targets were active and has to be handed to
    // ResumeRenderTargets, which restores that state.
    const bool active = SuspendRenderTargets(State(), *m_Device->GetCommandBuffer(), true);
    EXPECT_TRUE(active);
    EXPECT_FALSE(State().begun);
    // Suspending ends the pass, so it is already recorded here without any read-back.
    EXPECT_EQ(s_BeginPasses, 1);
    ResumeRenderTargets(State(), active);
    EXPECT_TRUE(State().pending);
    EXPECT_TRUE(State().targetsActive);
    EXPECT_EQ(State().flags & 1, 1u);
    // Every colour slot goes back to loading, whatever it asked for before. Another action could
    // throw away what the first pass has drawn when the second one begins.
    for (uint8_t load : State().setup.colorLoad)
        EXPECT_EQ(load, 0);
    EXPECT_EQ(State().setup.depthLoad, 0);
    // What the first pass cleared is loaded by the next one.
    StartPendingPass(State(), *m_Device->GetCommandBuffer());
    // 0 is VK_ATTACHMENT_LOAD_OP_LOAD. The red found below was written by the first pass and
    // carried over by this load.
    EXPECT_EQ(State().key.Attachment(0)[2] & 3, 0);
    const std::vector<uint8_t> pixels = ReadSurface(*target);
    EXPECT_EQ(At(*target, pixels, 2, 2), kRed);
}

TEST_F(VulkanRenderTargetsTest, SurfacesOwnTheImagesTheirKindCalls)
{
    // A render texture: its texture's image, nothing of its own.
    const int32_t id = m_Device->CreateTextureId(nullptr);
    VulkanRenderSurface* texture = ColorTarget(id, 8, 8);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->texture, nullptr);
    EXPECT_EQ(texture->ownImage, nullptr);
    EXPECT_EQ(FindVulkanTexture(id), texture->texture);
    EXPECT_EQ(texture->texture->samplingLayout, VK_IMAGE_LAYOUT_GENERAL);
    // Multisampled: an image of its own, resolved into the texture.
    VulkanRenderSurface* multisampled = ColorTarget(m_Device->CreateTextureId(nullptr), 8, 8, 0, 4);
    ASSERT_NE(multisampled, nullptr);
    ASSERT_NE(multisampled->ownImage, nullptr);
    EXPECT_NE(multisampled->texture, nullptr);
    // This surface has both an image of its own and a texture to resolve into. The plain one below
    // has an image but no texture, so it needs no resolve.
    EXPECT_TRUE(SurfaceNeedsResolve(*multisampled));
    // The multisampled image stays in the attachment layout, unlike the render textures, which are
    // in the general layout.
    EXPECT_EQ(multisampled->ownImage->layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // Without a texture id: only its own image.
    VulkanRenderSurface* plain = ColorTarget(0, 8, 8);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->texture, nullptr);
    ASSERT_NE(plain->ownImage, nullptr);
    EXPECT_FALSE(SurfaceNeedsResolve(*plain));
    const std::vector<uint8_t> zero = Read(*plain->ownImage);
    EXPECT_EQ(Texel(zero, 8, 7, 7, plain->ownImage->format), 0u);
    // No resource at all for the flag that asks for none.
    VulkanRenderSurface* none = ColorTarget(0, 8, 8, kSurfaceNoResource);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetSurfaceImage(*none, -1), nullptr);
    // A depth render texture is sampled in the general layout with comparison on.
    VulkanRenderSurface* shadow = DepthTarget(m_Device->CreateTextureId(nullptr), 8, 8, 1);
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(shadow->texture, nullptr);
    EXPECT_EQ(shadow->texture->image->layout, VK_IMAGE_LAYOUT_GENERAL);
    // Two bits from bit 18 of the packed sampler description hold the comparison setting, and 1 is
    // the value for a depth texture.
    EXPECT_EQ((shadow->texture->sampler->description >> 18) & 3, 1u);
    // The back buffer's two records.
    VulkanRenderSurface* back = m_Device->GetBackBufferColor();
    EXPECT_EQ(back->swapChain, m_Device->GetSwapChain());
    EXPECT_EQ(back->kind, kRenderSurfaceColor);
    EXPECT_EQ(back->backBuffer, 1);
    EXPECT_EQ(m_Device->GetBackBufferDepth()->backBuffer, 1);
    EXPECT_EQ(GetSurfaceFormat(*back, -1), m_Device->GetSwapChain()->surfaceFormat.format);
    // Destroying a texture surface takes its id out of the texture map.
    m_Device->DestroyRenderSurface(m_Surfaces[0]);
    EXPECT_EQ(FindVulkanTexture(id), nullptr);
}

// Sampler settings of a render texture whose surface has no image of its own
// make a record under its id, which must not outlive the surface.
TEST_F(VulkanRenderTargetsTest, ASurfaceWithoutAnImageTakesItsSamplersRecordWithIt)
{
    const int32_t id = m_Device->CreateTextureId(nullptr);
    VulkanRenderSurface* none = ColorTarget(id, 8, 8, kSurfaceNoResource);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->texture, nullptr);
    m_Device->SetTextureSampler(id, 2, 1, 1, 1, 0.0f, false, 0, 0);
    // The record must exist at this point, or the null found after destruction would prove
    // nothing.
    ASSERT_NE(FindVulkanTexture(id), nullptr);
    RenderSurface* surface = none;
    // Taken out of the fixture's list first, so that no pointer to the destroyed surface stays in
    // it.
    m_Surfaces.erase(std::remove(m_Surfaces.begin(), m_Surfaces.end(), surface), m_Surfaces.end());
    m_Device->DestroyRenderSurface(surface);
    EXPECT_EQ(FindVulkanTexture(id), nullptr);
}

TEST_F(VulkanRenderTargetsTest, AColourTargetWithoutAnImageTakesNoAttachmentOfThePass)
{
    VulkanRenderSurface* none = ColorTarget(0, 8, 8, kSurfaceNoResource);
    VulkanRenderSurface* depth = DepthTarget(0, 8, 8, 1);
    ASSERT_TRUE(none && depth);
    ScopedEntryPoint begin(vk().vkCmdBeginRenderPass, &CountingBeginPass);
    m_Device->SetRenderTargets(none, depth);
    Viewport(0, 0, 8, 8);
    // Clears both although the colour target has no image. The colour part has nowhere to go and
    // must not keep the depth part from being done.
    m_Device->Clear(kClearColor | kClearDepth, Color{1, 0, 0, 1}, 0.5f, 0);
    StartPendingPass(State(), *m_Device->GetCommandBuffer());
    EXPECT_TRUE(State().begun);
    // A format byte of 0, VK_FORMAT_UNDEFINED, marks the colour entry as unused. The pass is left
    // with depth alone.
    EXPECT_EQ(State().key.Attachment(0)[0], 0);
    const std::vector<uint8_t> cleared = Read(ImageOf(*depth), 0, 2);
    EXPECT_EQ(s_BeginPasses, 1);
    // Reversing 0.5 gives 0.5 again, so this checks that depth was cleared, not which way round.
    EXPECT_NEAR(cleared[0] | (cleared[1] << 8), 0.5 * 65535, 2);
}

TEST_F(VulkanRenderTargetsTest, DestroyingABoundTargetEndsItsPassAndBindsTheBackBuffer)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), 8, 8);
    ASSERT_NE(target, nullptr);
    ScopedEntryPoint begin(vk().vkCmdBeginRenderPass, &CountingBeginPass);
    BindAndClear(*target, {0, 0, 8, 8}, Color{1, 0, 0, 1});
    StartPendingPass(State(), *m_Device->GetCommandBuffer());
    // The pass is still open on this target. It has to be ended before the surface goes, which the
    // count of 1 below confirms before anything is finished or read.
    m_Device->DestroyRenderSurface(m_Surfaces[0]);
    m_Surfaces.clear();
    EXPECT_FALSE(State().begun);
    EXPECT_EQ(s_BeginPasses, 1);
    // Leaving the destroyed surface in the setup would have the next pass use a dangling pointer,
    // so the back buffer takes its slot.
    EXPECT_EQ(State().setup.colors[0], m_Device->GetBackBufferColor());
    // No expectation follows. Finishing and presenting just have to come through after a pass
    // whose target is gone.
    m_Device->FinishAndWait();
    m_Device->Present(0);
}

} // namespace
