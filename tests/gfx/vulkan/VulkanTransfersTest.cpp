/*
 * Records image transfers on a real Vulkan device and checks both the commands they issue and the
 * texels they leave. While a transfer under test records, four entries of the table behind vk()
 * point to recorders, which note the call in s_Recorded and forward it through s_Real, so the
 * driver still does the work. The tests then compare counts, filters, barriers and call order, and
 * read images back where the contents matter. Work that only prepares an image goes through Run
 * and is not recorded.
 */
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanTransfers.h"

#include "VulkanImageFixture.h"

namespace
{

// What the transfers recorded, passed on to the driver.
struct Recorded
{
    int copies = 0;
    int blits = 0;
    int resolves = 0;
    std::vector<int32_t> blitFilters;
    std::vector<VkImageMemoryBarrier> barriers;
    // Runs parallel to barriers: entry n of both describes the same image barrier.
    std::vector<VkFlags> sourceStages;
    // One entry per recorded call, so a barrier call adds a single "barrier" however many images
    // it carries. Resolves are counted in resolves but leave no entry here.
    std::vector<std::string> order;
};
// The recorders are plain function pointers with no user argument, so what they note has to live
// at file scope.
Recorded s_Recorded;
// Holds the driver's functions, copied in SetUp before anything is swapped. A recorder that
// forwarded through vk() instead would find itself there and recurse.
VulkanEntryPoints s_Real;

void RecordBarrier(VkCommandBuffer cb, VkFlags src, VkFlags dst, VkFlags dep, uint32_t mc, const VkMemoryBarrier* m,
                   uint32_t bc, const VkBufferMemoryBarrier* b, uint32_t ic, const VkImageMemoryBarrier* i)
{
    // The barrier array belongs to the caller, so each element is copied. The source stage is
    // repeated per image to keep the two vectors the same length.
    for (uint32_t n = 0; n < ic; ++n)
    {
        s_Recorded.barriers.push_back(i[n]);
        s_Recorded.sourceStages.push_back(src);
    }
    s_Recorded.order.push_back("barrier");
    s_Real.vkCmdPipelineBarrier(cb, src, dst, dep, mc, m, bc, b, ic, i);
}
void RecordCopy(VkCommandBuffer cb, VkImage s, VkImageLayout sl, VkImage d, VkImageLayout dl, uint32_t n,
                const VkImageCopy* r)
{
    ++s_Recorded.copies;
    s_Recorded.order.push_back("copy");
    s_Real.vkCmdCopyImage(cb, s, sl, d, dl, n, r);
}
void RecordBlit(VkCommandBuffer cb, VkImage s, VkImageLayout sl, VkImage d, VkImageLayout dl, uint32_t n,
                const VkImageBlit* r, int32_t filter)
{
    ++s_Recorded.blits;
    s_Recorded.blitFilters.push_back(filter);
    s_Recorded.order.push_back("blit");
    s_Real.vkCmdBlitImage(cb, s, sl, d, dl, n, r, filter);
}
void RecordResolve(VkCommandBuffer cb, VkImage s, VkImageLayout sl, VkImage d, VkImageLayout dl, uint32_t n,
                   const VkImageResolve* r)
{
    ++s_Recorded.resolves;
    s_Real.vkCmdResolveImage(cb, s, sl, d, dl, n, r);
}

class VulkanTransfersTest : public LavapipeImageTest
{
protected:
    void SetUp() override
    {
        LavapipeImageTest::SetUp();
        s_Recorded = {};
        s_Real = vk();
    }
    // Counts only what the transfer under test records.
    void Recording(const std::function<void(VkCommandBuffer)>& record)
    {
        Run(
            [&](VkCommandBuffer commandBuffer)
            {
                // Cleared inside the callback, so commands issued before it do not count. The
                // result stays in s_Recorded for the checks until the next Recording or SetUp.
                s_Recorded = {};
                ScopedEntryPoint barrier(vk().vkCmdPipelineBarrier, &RecordBarrier);
                ScopedEntryPoint copy(vk().vkCmdCopyImage, &RecordCopy);
                ScopedEntryPoint blit(vk().vkCmdBlitImage, &RecordBlit);
                ScopedEntryPoint resolve(vk().vkCmdResolveImage, &RecordResolve);
                record(commandBuffer);
            });
    }
    // Builds tightly packed texels of four bytes each: 16 texels give the 64 bytes of a 4 x 4
    // level, 4 texels the 16 bytes of a 2 x 2 level.
    static std::vector<uint8_t> Fill(uint32_t texels, std::array<uint8_t, 4> rgba)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < texels; ++i)
            bytes.insert(bytes.end(), rgba.begin(), rgba.end());
        return bytes;
    }
};

TEST_F(VulkanTransfersTest, TransitionRecordsTheNewLayoutAndItsAccess)
{
    // Two levels and three layers, so a barrier that covered only the first subresource would fail
    // the range checks below.
    VulkanImage* image = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 2, 3);
    ASSERT_NE(image, nullptr);
    Recording([&](VkCommandBuffer cb)
              { TransitionImage(cb, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT); });
    EXPECT_EQ(image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(image->accessMask, 0x20u);
    ASSERT_EQ(s_Recorded.barriers.size(), 1u);
    const VkImageMemoryBarrier& b = s_Recorded.barriers[0];
    // A new image is recorded as undefined and has no earlier access to wait for, so the source
    // mask is empty.
    EXPECT_EQ(b.srcAccessMask, 0u);
    EXPECT_EQ(b.dstAccessMask, 0x20u);
    EXPECT_EQ(b.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(b.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Ignored on both sides means that the barrier transfers no queue family ownership.
    EXPECT_EQ(b.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(b.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(b.subresourceRange.levelCount, 2u);
    EXPECT_EQ(b.subresourceRange.layerCount, 3u);
    // Transfer writes are in no graphics stage: only all commands cover them.
    EXPECT_EQ(s_Recorded.sourceStages[0], VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);

    struct Case
    {
        VkImageLayout layout;
        VkFlags access;
    };
    // Layouts are given by their enum values. Layout 5 with 0x20 is the pair the transition above
    // used, and layout 0 without access matches its empty source mask.
    for (const Case& c : {Case{1, 0x19E0}, Case{2, 0x180}, Case{3, 0x600}, Case{4, 0x200}, Case{5, 0x20},
                          Case{6, 0x800}, Case{7, 0x1000}, Case{VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0x8000}, Case{0, 0},
                          Case{8, 0}})
        EXPECT_EQ(GetAccessMaskForLayout(c.layout), c.access) << c.layout;
}

// A clear has to move the image into a layout it can write and then back, so the recorded layout
// must be the same before and after it.
TEST_F(VulkanTransfersTest, ClearsFillEveryTexelAndKeepTheRecordedLayout)
{
    VulkanImage* color = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 2);
    // The transfer destination usage is needed by the clear and the transfer source usage by the
    // read-back.
    VulkanImage* depth = Keep(CreateImage(m_Factory, kTexDim2D, 1, {4, 4, 1}, VK_FORMAT_D16_UNORM, 1,
                                          VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                              VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                          VK_SAMPLE_COUNT_1_BIT, false));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    // Gives the colour image a defined layout first, so that the clear has one to return to. The
    // depth image is left undefined to cover the other case.
    Run([&](VkCommandBuffer cb)
        { TransitionImage(cb, *color, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT); });
    VkClearColorValue value = {};
    value.float32[0] = 1.0f;
    value.float32[2] = 0.5f;
    value.float32[3] = 1.0f;
    Run(
        [&](VkCommandBuffer cb)
        {
            ClearColorImage(*color, cb, value);
            ClearDepthStencilImage(*depth, cb, 0.25f, 0);
        });
    EXPECT_EQ(color->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Vulkan does not allow a transition into the undefined layout, so only the record can still
    // say undefined after the clear.
    EXPECT_EQ(depth->layout, VK_IMAGE_LAYOUT_UNDEFINED);
    for (uint32_t layer : {0u, 1u})
    {
        // Both array layers are read, because a clear limited to layer 0 would pass on the first
        // one alone. Blue was 0.5, which is 127.5 of 255, so 127 and 128 both pass.
        const std::vector<uint8_t> texels = Read(*color, layer, 0);
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            EXPECT_EQ(texels[i], 255);
            EXPECT_EQ(texels[i + 1], 0);
            EXPECT_NEAR(texels[i + 2], 128, 1);
            EXPECT_EQ(texels[i + 3], 255);
        }
    }
    // The depth image's recorded layout is undefined, so the clear is read
    // back before anything else moves it.
    Run([&](VkCommandBuffer cb) { TransitionImage(cb, *depth, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT); });
    // A transition out of the undefined layout may discard the contents, so the first clear's
    // value cannot be relied on. With the general layout recorded, this second clear survives the
    // transitions of the read-back.
    Run([&](VkCommandBuffer cb) { ClearDepthStencilImage(*depth, cb, 0.25f, 0); });
    const std::vector<uint8_t> depthTexels = Read(*depth, 0, 0, 2);
    // D16 texels are two bytes with the low byte first. 0.25 * 65535 is 16383.75, so 16383 and
    // 16384 are accepted.
    const uint16_t d = uint16_t(depthTexels[0] | depthTexels[1] << 8);
    EXPECT_NEAR(d, 0.25 * 65535, 1);
}

TEST_F(VulkanTransfersTest, CopiesBetweenEqualFormatsAndBlitsBetweenOthers)
{
    VulkanImage* source = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4);
    VulkanImage* same = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4);
    VulkanImage* swapped = MakeColorImage(VK_FORMAT_B8G8R8A8_UNORM, 4, 4);
    ASSERT_TRUE(source && same && swapped);
    Run(
        [&](VkCommandBuffer cb)
        {
            TransitionImage(cb, *source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
            TransitionImage(cb, *same, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
            // Zeroes the destination, so that texels outside the copied region have a known value
            // to be compared with.
            ClearColorImage(*same, cb, VkClearColorValue{});
        });
    Upload(*source, 0, 0, Fill(16, {10, 20, 30, 40}));

    Recording([&](VkCommandBuffer cb)
              { EXPECT_TRUE(CopyOrBlitImageRegion(cb, *source, 0, 0, {1, 1, 0}, {2, 2, 1}, *same, 0, 0, {0, 0, 0})); });
    EXPECT_EQ(s_Recorded.copies, 1);
    EXPECT_EQ(s_Recorded.blits, 0);
    // One barrier for each image before the copy and one for each after it. The closing pair
    // brings back the layouts checked next.
    EXPECT_EQ(s_Recorded.order, (std::vector<std::string>{"barrier", "barrier", "copy", "barrier", "barrier"}));
    EXPECT_EQ(same->layout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(source->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    std::vector<uint8_t> texels = Read(*same, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
    // Byte 8 is the third texel of the first row, the nearest one to the right of the 2 x 2
    // region.
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 8, texels.begin() + 12), (std::vector<uint8_t>{0, 0, 0, 0}))
        << "outside the 2 x 2 region nothing was written";

    ASSERT_TRUE(CanBlitBetweenFormats(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM));
    Recording([&](VkCommandBuffer cb)
              { EXPECT_TRUE(CopyOrBlitImageRegion(cb, *source, 0, 0, {0, 0, 0}, {4, 4, 1}, *swapped, 0, 0, {0, 0, 0})); });
    // Recording started from zero again, so the copy made above is not in this count.
    EXPECT_EQ(s_Recorded.copies, 0);
    EXPECT_EQ(s_Recorded.blits, 1);
    EXPECT_EQ(s_Recorded.blitFilters, (std::vector<int32_t>{VK_FILTER_NEAREST}));
    texels = Read(*swapped, 0, 0);
    // The blit converts by channel, not by byte: red 10, green 20, blue 30 are stored as 30, 20,
    // 10 in the BGRA image.
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{30, 20, 10, 40}));

    // A compressed destination cannot be blitted into.
    VulkanImage* compressed = MakeColorImage(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4, 4);
    // A null image skips this part instead of failing the test.
    if (compressed)
    {
        ASSERT_FALSE(CanBlitBetweenFormats(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_BC1_RGBA_UNORM_BLOCK));
        Recording(
            [&](VkCommandBuffer cb)
            {
                EXPECT_FALSE(
                    CopyOrBlitImageRegion(cb, *source, 0, 0, {0, 0, 0}, {4, 4, 1}, *compressed, 0, 0, {0, 0, 0}));
                EXPECT_FALSE(CopyOrBlitImageAllLevels(cb, *source, *compressed));
            });
        // The refusal has to come before the first barrier. Otherwise the images would have
        // changed layout for a transfer that never happens.
        EXPECT_TRUE(s_Recorded.order.empty());
    }
}

TEST_F(VulkanTransfersTest, AllLevelCopiesAndLinearBlitsMoveEveryLevel)
{
    VulkanImage* source = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 2);
    VulkanImage* copy = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 2);
    VulkanImage* swapped = MakeColorImage(VK_FORMAT_B8G8R8A8_UNORM, 4, 4, 2);
    VulkanImage* wide = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 8, 8);
    ASSERT_TRUE(source && copy && swapped && wide);
    // Each level gets its own value, so a transfer that repeated level 0 or left out level 1 would
    // show in the read-back.
    Upload(*source, 0, 0, Fill(16, {1, 2, 3, 4}));
    Upload(*source, 0, 1, Fill(4, {5, 6, 7, 8}));
    Recording(
        [&](VkCommandBuffer cb)
        {
            CopyImageAllLevels(cb, *source, *copy);
            EXPECT_TRUE(CopyOrBlitImageAllLevels(cb, *source, *swapped));
            BlitImageRegion(cb, *source, 0, 0, {0, 0, 0}, {4, 4, 1}, *wide, 0, 0, {0, 0, 0}, {8, 8, 1});
        });
    // Two levels but a single copy call: the levels travel as regions of one command.
    EXPECT_EQ(s_Recorded.copies, 1);
    // The all-levels blit is likewise one call, with the nearest filter as sizes match. The second
    // entry is the 4 x 4 to 8 x 8 blit, which scales and therefore filters linearly.
    EXPECT_EQ(s_Recorded.blitFilters, (std::vector<int32_t>{VK_FILTER_NEAREST, VK_FILTER_LINEAR}));
    EXPECT_EQ(Read(*copy, 0, 1), Fill(4, {5, 6, 7, 8}));
    EXPECT_EQ(Read(*swapped, 0, 1), Fill(4, {7, 6, 5, 8}));
    // The source level has one colour, so linear filtering must give exactly that colour in all 64
    // texels.
    EXPECT_EQ(Read(*wide, 0, 0), Fill(64, {1, 2, 3, 4}));
}

TEST_F(VulkanTransfersTest, MipmapsBlitEachLevelFromTheOneAbove)
{
    VulkanImage* image = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 3);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> checker;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            // Every 2 x 2 block holds two black and two white texels, so averaging gives about
            // 127.5 on level 1 and again on level 2. Picking a single texel would give 0 or 255
            // instead.
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            checker.insert(checker.end(), {v, v, v, 255});
        }
    Run([&](VkCommandBuffer cb)
        { TransitionImage(cb, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT); });
    Upload(*image, 0, 0, checker);
    Recording([&](VkCommandBuffer cb) { GenerateMipmaps(cb, *image, -1); });
    EXPECT_EQ(s_Recorded.order,
              (std::vector<std::string>{"barrier", "blit", "barrier", "blit", "barrier", "barrier"}));
    ASSERT_EQ(s_Recorded.barriers.size(), 4u);
    // These two follow the blits and change no layout. They are there for the memory dependency: a
    // level must be fully written before the next blit reads it.
    for (int i : {1, 2})
    {
        EXPECT_EQ(s_Recorded.barriers[i].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
        EXPECT_EQ(s_Recorded.barriers[i].newLayout, VK_IMAGE_LAYOUT_GENERAL);
    }
    EXPECT_EQ(s_Recorded.barriers[3].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const std::vector<uint8_t> top = Read(*image, 0, 2);
    ASSERT_EQ(top.size(), 4u);
    // The tolerance of 2 leaves room for rounding in both reductions.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(top[c], 128, 2) << "channel " << c;

    VulkanImage* single = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4);
    Recording([&](VkCommandBuffer cb) { GenerateMipmaps(cb, *single, 0); });
    // With one level there is nothing to generate, and not even a barrier may be recorded.
    EXPECT_TRUE(s_Recorded.order.empty());

    // Back into an undefined layout is no transition the API allows: an image
    // recorded as undefined stays where the command left it.
    VulkanImage* fresh = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 2);
    Recording([&](VkCommandBuffer cb) { GenerateMipmaps(cb, *fresh, 0); });
    // The closing barrier back to a recorded layout is absent here: the last entry is the one that
    // follows the blit.
    EXPECT_EQ(s_Recorded.order, (std::vector<std::string>{"barrier", "blit", "barrier"}));
    EXPECT_EQ(fresh->layout, VK_IMAGE_LAYOUT_UNDEFINED);
}

TEST_F(VulkanTransfersTest, ResolvesCoverOneLayerOrAll)
{
    // One level, two layers and four samples, the source that both resolves below read.
    VulkanImage* multi = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 2, 4, kTexDim2DArray);
    ASSERT_NE(multi, nullptr);
    VulkanImage* single = Keep(CreateResolveImage(m_Factory, *multi, 1));
    ASSERT_NE(single, nullptr);
    VkClearColorValue value = {};
    value.float32[0] = 0.25f;
    value.float32[1] = 0.75f;
    value.float32[3] = 1.0f;
    Recording(
        [&](VkCommandBuffer cb)
        {
            ClearColorImage(*multi, cb, value);
            // Layer -1 stands for all layers, and both are resolved by the single call counted
            // below.
            ResolveImageLevel(cb, *multi, *single, -1, 0);
        });
    EXPECT_EQ(s_Recorded.resolves, 1);
    for (uint32_t layer : {0u, 1u})
    {
        const std::vector<uint8_t> texels = Read(*single, layer, 0);
        // 0.25 * 255 is 63.75 and 0.75 * 255 is 191.25, hence 64 and 191.
        EXPECT_NEAR(texels[0], 64, 1);
        EXPECT_NEAR(texels[1], 191, 1);
        EXPECT_EQ(texels[2], 0);
        EXPECT_EQ(texels[3], 255);
    }
    // Both source layers now become fully red, but only layer 1 is resolved. If layer 0 were
    // touched as well, it would read 255 instead of the earlier 64.
    value.float32[0] = 1.0f;
    Run(
        [&](VkCommandBuffer cb)
        {
            ClearColorImage(*multi, cb, value);
            ResolveImageRegion(cb, *multi, 1, 0, {0, 0, 0}, {4, 4, 1}, *single, 1, 0, {0, 0, 0});
        });
    EXPECT_NEAR(Read(*single, 0, 0)[0], 64, 1) << "layer 0 kept";
    EXPECT_EQ(Read(*single, 1, 0)[0], 255);
}

} // namespace
