// Render-pass keys, the passes and framebuffers made from them, and clears
// inside a running pass.
#include "gfx/vulkan/VulkanRenderPasses.h"

#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanRenderTargets.h"
#include "gfx/vulkan/VulkanSwapChain.h"
#include "gfx/vulkan/VulkanTextures.h"

#include "VulkanDeviceFixture.h"

#include <array>

namespace
{

// A surface record over an image that exists only as a record.
struct FakeSurface
{
    // The surface ends up pointing at the image and texture members of this same object, so an
    // instance has to stay where it was built; a copy would still point into the old one. The kind
    // follows from the format, and the default size of 16 x 8 is what the clear test counts on.
    explicit FakeSurface(VkFormat format, int32_t samples = 1, int32_t textureId = 0, bool backBuffer = false)
        : image(nullptr, nullptr, nullptr, nullptr)
    {
        // Has to run before the assignments below, and leaves the fields they don't set at zero or
        // null.
        std::memset(static_cast<void*>(&surface), 0, sizeof(surface));
        image.format = format;
        surface.kind = FormatHasDepth(format) ? kRenderSurfaceDepth : kRenderSurfaceColor;
        surface.samples = samples;
        surface.textureId = textureId;
        surface.backBuffer = backBuffer ? 1 : 0;
        surface.width = 16;
        surface.height = 8;
        // A nonzero texture id makes this a render texture, whose image is reached through the
        // texture. Other surfaces own their image directly.
        if (textureId)
        {
            texture.image = &image;
            surface.texture = &texture;
        }
        else
            surface.ownImage = &image;
    }
    VulkanImage image;
    VulkanTexture texture;
    VulkanRenderSurface surface;
};

// Returns the three bytes by value, so that a whole attachment can be compared in one expectation.
std::array<uint8_t, 3> Encode(const VulkanRenderSurface& surface, uint8_t load, uint8_t store, uint8_t stencil)
{
    std::array<uint8_t, 3> out = {};
    EncodeAttachment(surface, load, store, stencil, out.data());
    return out;
}

TEST(VulkanRenderPassKey, AttachmentsAreEncodedInThreeBytes)
{
    FakeSurface plain(VK_FORMAT_R8G8B8A8_UNORM);
    // Four samples give log2 = 2. Being a multisampled texture adds the resolve bit 0x08 and the
    // texture bit 0x10, hence 0x1A in the second byte.
    FakeSurface texture(VK_FORMAT_R8G8B8A8_UNORM, 4, 7);
    FakeSurface singleTexture(VK_FORMAT_R8G8B8A8_UNORM, 1, 7);
    // The multisampled back buffer also resolves but is not a texture: 0x01 for two samples plus
    // 0x08.
    FakeSurface back(VK_FORMAT_B8G8R8A8_UNORM, 2, 0, true);
    // Eight samples without a texture or the back buffer behind them: there is nothing to resolve
    // into, so the byte is plain 0x03.
    FakeSurface ownMultisampled(VK_FORMAT_R8G8B8A8_UNORM, 8);
    FakeSurface depth(VK_FORMAT_D24_UNORM_S8_UINT);
    // The first byte is the format, the second describes the samples and target, the third the
    // actions. In the third, the load action takes bits 0 and 1 and a don't-care store sets 0x10,
    // so load 2 with store 1 gives 0x12. Values outside the known actions, such as load 7 and
    // store 2, fall back to 0. The depth case gives 1 + (2 << 2) + 0x10 = 0x19.
    const struct
    {
        const VulkanRenderSurface* surface;
        uint8_t load, store, stencil;
        std::array<uint8_t, 3> expected;
    } cases[] = {
        // Load actions 0 load, 1 clear, 2 don't care; store 1 don't care.
        {&plain.surface, 0, 0, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x00, 0x00}},
        {&plain.surface, 1, 0, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x00, 0x01}},
        {&plain.surface, 2, 1, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x00, 0x12}},
        {&plain.surface, 7, 2, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x00, 0x00}},
        // log2 of the samples, the resolve bit, the texture (general) bit.
        {&texture.surface, 0, 0, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x02 | 0x08 | 0x10, 0x00}},
        {&singleTexture.surface, 0, 0, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x10, 0x00}},
        {&back.surface, 0, 0, 0, {VK_FORMAT_B8G8R8A8_UNORM, 0x01 | 0x08, 0x00}},
        {&ownMultisampled.surface, 0, 0, 0, {VK_FORMAT_R8G8B8A8_UNORM, 0x03, 0x00}},
        // The stencil load action in bits 2..3.
        {&depth.surface, 1, 1, 2, {VK_FORMAT_D24_UNORM_S8_UINT, 0x00, 0x01 | 0x08 | 0x10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encode(*c.surface, c.load, c.store, c.stencil), c.expected)
            << int(c.surface->samples) << " " << int(c.load) << " " << int(c.store);
}

TEST(VulkanRenderPassKey, EightColoursAndADepthFitTheKeyWithTheClearsAsLoads)
{
    FakeSurface color(VK_FORMAT_R16G16B16A16_SFLOAT);
    FakeSurface depth(VK_FORMAT_D24_UNORM_S8_UINT);
    VulkanRenderSetup setup;
    setup.colorCount = 8;
    for (int i = 0; i < 8; ++i)
    {
        setup.colors[i] = &color.surface;
        setup.colorLoad[i] = 2;
        // Alternates the store action, so a key that mixed up neighbouring attachments would be
        // noticed: even ones encode to 0x02, odd ones to 0x12.
        setup.colorStore[i] = i & 1;
    }
    setup.depth = &depth.surface;
    setup.depthLoad = 0;
    setup.depthStore = 1;
    setup.face = 3;
    setup.layer = 0x0102;
    const RenderPassKey loads = BuildRenderPassKey(setup, 0);
    // The colour count is in the low bits and 0x80 says that a depth attachment is present.
    EXPECT_EQ(loads.bytes[0], 0x88);
    EXPECT_EQ(loads.bytes[1], 3);
    // The layer 0x0102 is stored low byte first, across bytes 2 and 3.
    EXPECT_EQ(loads.bytes[2], 0x02);
    EXPECT_EQ(loads.bytes[3], 0x01);
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(loads.Attachment(k)[2], (k & 1) ? 0x12 : 0x02) << k;
    // Depth comes right after the colours, so its index equals the colour count.
    EXPECT_EQ(loads.Attachment(8)[0], VK_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(loads.Attachment(8)[2], 0x10);
    // Four leading bytes and nine attachments of three bytes make 31, which leaves the last byte
    // unused. It has to be zero for equal setups to give equal keys.
    EXPECT_EQ(loads.bytes[31], 0);
    // Clearing colour and depth; stencil follows the depth load unless cleared.
    const RenderPassKey clears = BuildRenderPassKey(setup, kClearColor | kClearDepth);
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(clears.Attachment(k)[2] & 3, 1) << k;
    // The mask drops the store bit. Depth is 0x01 for clear, and stencil is 0x04, also clear,
    // although kClearStencil was not passed.
    EXPECT_EQ(clears.Attachment(8)[2] & 0x0F, 0x01 | 0x04);
    const RenderPassKey stencil = BuildRenderPassKey(setup, kClearStencil);
    // The other way round: depth keeps its load action 0 while stencil alone becomes a clear.
    EXPECT_EQ(stencil.Attachment(8)[2] & 0x0F, 0x00 | 0x04);
    // Missing colour surfaces are skipped; a colour surface bound as depth is not depth.
    setup.colors[1] = nullptr;
    setup.depth = &color.surface;
    const RenderPassKey gaps = BuildRenderPassKey(setup, 0);
    // One of the eight colours is gone and the 0x80 flag is missing, because the surface in the
    // depth slot has the colour kind.
    EXPECT_EQ(gaps.bytes[0], 7);
}

// What the hook below saw: the number of passes created since SetUp and the description of the
// latest one. Each creation overwrites the lists, while a cache hit leaves them alone.
int s_CreatedPasses = 0;
std::vector<VkAttachmentDescription> s_Attachments;
std::vector<VkAttachmentReference> s_Colors, s_Resolves, s_Depths;
PFN_vkCreateRenderPass s_RealCreatePass = nullptr;

VkResult RecordingCreatePass(VkDevice device, const VkRenderPassCreateInfo* info, VkAlloc allocator,
                             VkRenderPass* pass)
{
    ++s_CreatedPasses;
    // The arrays belong to the caller and need to live just for the duration of the call, so they
    // are copied.
    s_Attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
    const VkSubpassDescription& subpass = info->pSubpasses[0];
    s_Colors.assign(subpass.pColorAttachments, subpass.pColorAttachments + subpass.colorAttachmentCount);
    // Emptied first, since a pass without resolves supplies a null array and would otherwise seem
    // to keep those of the pass before.
    s_Resolves.clear();
    if (subpass.pResolveAttachments)
        s_Resolves.assign(subpass.pResolveAttachments, subpass.pResolveAttachments + subpass.colorAttachmentCount);
    // Relies on each subpass supplying a depth reference; a pass without depth is expected to mark
    // it VK_ATTACHMENT_UNUSED instead of leaving the pointer null.
    s_Depths.assign(subpass.pDepthStencilAttachment, subpass.pDepthStencilAttachment + 1);
    return s_RealCreatePass(device, info, allocator, pass);
}

class VulkanRenderPassesTest : public VulkanDeviceTest
{
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        s_CreatedPasses = 0;
        // Has to be read before a test installs RecordingCreatePass, or the hook would end up
        // calling itself.
        s_RealCreatePass = vk().vkCreateRenderPass;
    }
};

TEST_F(VulkanRenderPassesTest, ALayerAloneMakesASecondPassOfTheSameContents)
{
    RenderPassCache cache(Device());
    FakeSurface color(VK_FORMAT_R8G8B8A8_UNORM);
    VulkanRenderSetup setup;
    setup.colorCount = 1;
    setup.colors[0] = &color.surface;
    ScopedEntryPoint create(vk().vkCreateRenderPass, &RecordingCreatePass);
    const VkRenderPass first = cache.GetOrCreate(BuildRenderPassKey(setup, 0));
    // A copy, because creating the second pass replaces the recorded list.
    const std::vector<VkAttachmentDescription> firstAttachments = s_Attachments;
    // The layer is part of the key but not of the pass description, so the cache makes a second
    // pass whose attachments are identical.
    setup.layer = 1;
    const VkRenderPass second = cache.GetOrCreate(BuildRenderPassKey(setup, 0));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_EQ(s_CreatedPasses, 2);
    ASSERT_EQ(s_Attachments.size(), firstAttachments.size());
    // A bytewise comparison is valid here: VkAttachmentDescription consists of 32-bit fields
    // without padding between them.
    EXPECT_EQ(std::memcmp(s_Attachments.data(), firstAttachments.data(),
                          firstAttachments.size() * sizeof(VkAttachmentDescription)),
              0);
    // A hit creates nothing; a key of no attachment gives no pass.
    EXPECT_EQ(cache.GetOrCreate(BuildRenderPassKey(setup, 0)), second);
    EXPECT_EQ(s_CreatedPasses, 2);
    // A zeroed key has neither a colour count nor the depth flag. It is refused without adding an
    // entry to the cache.
    EXPECT_EQ(cache.GetOrCreate(RenderPassKey{}), nullptr);
    EXPECT_EQ(cache.GetCount(), 2u);
}

TEST_F(VulkanRenderPassesTest, AttachmentIndicesAndLayoutsFollowTheResolveAndTextureBits)
{
    RenderPassCache cache(Device());
    ScopedEntryPoint create(vk().vkCreateRenderPass, &RecordingCreatePass);
    FakeSurface texture(VK_FORMAT_R8G8B8A8_UNORM, 4, 9);
    FakeSurface depth(VK_FORMAT_D24_UNORM_S8_UINT, 4);
    VulkanRenderSetup setup;
    setup.colorCount = 1;
    setup.colors[0] = &texture.surface;
    setup.depth = &depth.surface;
    // Two surfaces become three attachments, because the multisampled texture needs a second,
    // single-sampled image to resolve into. This also moves depth from index 1 to 2.
    ASSERT_NE(cache.GetOrCreate(BuildRenderPassKey(setup, 0)), nullptr);
    ASSERT_EQ(s_Attachments.size(), 3u);
    // Multisampled colour 0, its resolve 1 (a texture: general), depth 2.
    EXPECT_EQ(s_Colors[0].attachment, 0u);
    EXPECT_EQ(s_Colors[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    ASSERT_EQ(s_Resolves.size(), 1u);
    EXPECT_EQ(s_Resolves[0].attachment, 1u);
    EXPECT_EQ(s_Resolves[0].layout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(s_Depths[0].attachment, 2u);
    EXPECT_EQ(s_Depths[0].layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(s_Attachments[0].samples, VkSampleCountFlagBits(4));
    EXPECT_EQ(s_Attachments[1].samples, VK_SAMPLE_COUNT_1_BIT);
    // The resolve overwrites the image, so loading its old contents would be wasted work.
    EXPECT_EQ(s_Attachments[1].loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);

    // A single-sampled render texture is drawn in the general layout.
    FakeSurface single(VK_FORMAT_R8G8B8A8_UNORM, 1, 9);
    setup.colors[0] = &single.surface;
    setup.depth = nullptr;
    ASSERT_NE(cache.GetOrCreate(BuildRenderPassKey(setup, 0)), nullptr);
    EXPECT_EQ(s_Colors[0].layout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_TRUE(s_Resolves.empty());
    EXPECT_EQ(s_Depths[0].attachment, VK_ATTACHMENT_UNUSED);

    // The multisampled back buffer resolves into the swap-chain image in the
    // attachment layout.
    FakeSurface back(VK_FORMAT_B8G8R8A8_UNORM, 2, 0, true);
    // Resolves just like the texture case, but without the texture bit, so the resolve target
    // stays in the attachment layout instead of the general one.
    setup.colors[0] = &back.surface;
    ASSERT_NE(cache.GetOrCreate(BuildRenderPassKey(setup, 0)), nullptr);
    EXPECT_EQ(s_Colors[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    ASSERT_EQ(s_Resolves.size(), 1u);
    EXPECT_EQ(s_Resolves[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

TEST_F(VulkanRenderPassesTest, DestroyingARenderTextureViewTakesItsFramebuffersAlong)
{
    VulkanRenderSurface* target = ColorTarget(m_Device->CreateTextureId(nullptr), 8, 8);
    ASSERT_NE(target, nullptr);
    FramebufferCache& framebuffers = *m_Device->GetFramebufferCache();
    // Counts are compared with this baseline, because the cache belongs to the device and may
    // already hold other framebuffers.
    const uint32_t before = framebuffers.GetCount();
    // Two passes over the same view: one that loads, one that clears.
    VulkanRenderSetup setup;
    setup.colorCount = 1;
    setup.colors[0] = target;
    RenderPassCache& passes = *m_Device->GetRenderPassCache();
    const VkRenderPass load = passes.GetOrCreate(BuildRenderPassKey(setup, 0));
    const VkRenderPass clear = passes.GetOrCreate(BuildRenderPassKey(setup, kClearColor));
    const FramebufferEntry a = GetOrCreateFramebuffer(framebuffers, Primary(), setup, load, -1);
    // The setup and view are the same as for the first framebuffer; the different render pass
    // alone makes this a new entry.
    const FramebufferEntry b = GetOrCreateFramebuffer(framebuffers, Primary(), setup, clear, -1);
    ASSERT_TRUE(a.framebuffer && b.framebuffer);
    EXPECT_EQ(a.width, 8u);
    EXPECT_EQ(a.height, 8u);
    EXPECT_EQ(framebuffers.GetCount(), before + 2);
    // A hit is the same framebuffer.
    EXPECT_EQ(GetOrCreateFramebuffer(framebuffers, Primary(), setup, load, -1).framebuffer, a.framebuffer);
    EXPECT_EQ(framebuffers.GetCount(), before + 2);

    // A single call has to drop both entries, as they refer to the same view through different
    // passes.
    DestroyFramebuffersUsingView(framebuffers, target->texture->image->view);
    EXPECT_EQ(framebuffers.GetCount(), before);
    const FramebufferEntry again = GetOrCreateFramebuffer(framebuffers, Primary(), setup, load, -1);
    // Checked against null and not against the earlier handle, since a driver may hand out the
    // same handle value again after a destroy.
    EXPECT_NE(again.framebuffer, nullptr);
    EXPECT_EQ(framebuffers.GetCount(), before + 1);

    // The view going with its image does the same, once the GPU is done with it.
    m_Device->DestroyRenderSurface(m_Surfaces[0]);
    // Drops the fixture's pointer to the surface just destroyed, so that it is not used again.
    m_Surfaces.clear();
    // Destruction of the image is deferred until the GPU has finished, so the count is meaningful
    // only after this wait.
    m_Device->FinishAndWait();
    EXPECT_EQ(framebuffers.GetCount(), before);
}

TEST_F(VulkanRenderPassesTest, AClearCoversTheTargetOnlyFromTheCornerAtTheLevelsSize)
{
    FakeSurface color(VK_FORMAT_R8G8B8A8_UNORM);
    RenderPassState state;
    state.setup.colorCount = 1;
    state.setup.colors[0] = &color.surface;
    // The target is 16 x 8 at level 0 and halves per level: 8 x 4 at level 1 and 2 x 1 at level 3.
    // A rectangle has to match that size exactly, so one that is larger, such as 16 x 9, or the
    // full size at level 1, does not count as covering.
    const struct
    {
        int32_t mip, x, y, width, height;
        bool covers;
    } cases[] = {
        {0, 0, 0, 16, 8, true},  {0, 1, 0, 16, 8, false}, {0, 0, 1, 16, 8, false}, {0, 0, 0, 15, 8, false},
        {0, 0, 0, 16, 9, false}, {1, 0, 0, 8, 4, true},   {1, 0, 0, 16, 8, false}, {3, 0, 0, 2, 1, true},
    };
    for (const auto& c : cases)
    {
        state.setup.mipLevel = c.mip;
        EXPECT_EQ(ClearCoversTarget(state, c.x, c.y, c.width, c.height), c.covers)
            << c.mip << ": " << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
    // Without colour the depth target's size counts.
    FakeSurface depth(VK_FORMAT_D16_UNORM);
    depth.surface.width = 4;
    depth.surface.height = 4;
    state.setup.colorCount = 0;
    state.setup.colors[0] = nullptr;
    state.setup.depth = &depth.surface;
    state.setup.mipLevel = 0;
    EXPECT_TRUE(ClearCoversTarget(state, 0, 0, 4, 4));
    // 16 x 8 was the colour target's size; it no longer matches now that the 4 x 4 depth target
    // decides.
    EXPECT_FALSE(ClearCoversTarget(state, 0, 0, 16, 8));
}

int s_ClearCommands = 0;
// Records nothing and does not touch the command buffer, which lets the test below pass a null
// one.
void CountingClear(VkCommandBuffer, uint32_t, const VkClearAttachment*, uint32_t, const VkClearRect*)
{
    ++s_ClearCommands;
}

TEST(VulkanClearAttachments, NothingIsRecordedWithoutAnAttachmentToClear)
{
    s_ClearCommands = 0;
    ScopedEntryPoint clear(vk().vkCmdClearAttachments, &CountingClear);
    RenderPassState state;
    state.viewport = {0, 0, 8, 8};
    state.framebuffer = {nullptr, 8, 8};
    const VkClearColorValue color = {};
    const VkClearDepthStencilValue depth = {1.0f, 0};
    // No attachment at all.
    ClearAttachments(state, nullptr, kClearColor | kClearDepth | kClearStencil, color, depth);
    // Colour only, but a depth clear asked for.
    state.key.bytes[0] = 1;
    state.key.Attachment(0)[0] = VK_FORMAT_R8G8B8A8_UNORM;
    ClearAttachments(state, nullptr, kClearDepth, color, depth);
    // Depth without stencil, and only a stencil clear asked for.
    state.key.bytes[0] = 0x80;
    state.key.Attachment(0)[0] = VK_FORMAT_D16_UNORM;
    ClearAttachments(state, nullptr, kClearStencil, color, depth);
    EXPECT_EQ(s_ClearCommands, 0);
    // The same state with a clear that does apply gives one command, which shows that the zero
    // above comes from the missing attachments and not from the rest of the setup.
    ClearAttachments(state, nullptr, kClearDepth, color, depth);
    EXPECT_EQ(s_ClearCommands, 1);
}

} // namespace
