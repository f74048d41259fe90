/*
 * Checks image creation, view selection, memory flags, readback and resolve images, release order
 * and sampler packing against a real device. Most tests make an image through the fixture's
 * factory, then compare its recorded fields with raw Vulkan bit values. Images handed to Keep are
 * released by the fixture, while tests about release call ReleaseResource themselves. For driver
 * failure, Vulkan entry points are swapped for local functions during one test. The sampler
 * description tests work on values alone and need no device.
 */
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanSamplers.h"

#include "VulkanImageFixture.h"

#include <algorithm>

namespace
{

using VulkanImagesTest = LavapipeImageTest;

TEST_F(VulkanImagesTest, ACubeTargetWithThreeLevelsHasAViewPerLevelAndOnePerFaceAndLevel)
{
    VulkanImage* image = Keep(CreateColorRenderTargetImage(m_Factory, kTexDimCube, 6, {16, 16, 1}, 0, false, 3, 0, 1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, GetRenderTextureVulkanFormat(0, false));
    // 0x13 is transfer source (0x1), transfer destination (0x2) and colour attachment (0x10).
    EXPECT_EQ(image->usage, 0x13u);
    EXPECT_EQ(image->aspectMask, VK_IMAGE_ASPECT_COLOR_BIT);
    EXPECT_EQ(image->layout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(image->accessMask, 0u);
    // The three whole-level views come first, then six faces with three levels each.
    ASSERT_EQ(image->subresourceViews.size(), 3u + 18u);
    // Face views are grouped by face, so face 2 at level 1 sits at 3 + 2 * 3 + 1 = 10. Face -1
    // asks for the whole level, whose index is the level itself.
    EXPECT_EQ(GetImageView(*image, false, 2, 0, 1), image->subresourceViews[3 + 2 * 3 + 1]);
    EXPECT_EQ(GetImageView(*image, false, -1, 0, 2), image->subresourceViews[2]);
    EXPECT_EQ(GetImageView(*image, true, 2, 0, 1), image->view) << "no depth view: the main one";
    std::vector<VkImageView> all(image->subresourceViews.begin(), image->subresourceViews.end());
    all.push_back(image->view);
    // std::unique only finds neighbouring duplicates, so the handles are sorted first.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "every view is its own";
}

TEST_F(VulkanImagesTest, APlainTextureHasOnlyItsMainView)
{
    VulkanImage* image = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 8, 8);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(CreateImageViews(*image, Device(), kTexDim2D, {}));
    EXPECT_TRUE(image->subresourceViews.empty());
    EXPECT_EQ(image->depthView, nullptr);
    EXPECT_NE(image->view, nullptr);
    // Without views per level or face, whatever face is asked for falls back to the main view.
    for (int32_t face : {-1, 0, 3})
        EXPECT_EQ(GetImageView(*image, false, face, face, 0), image->view);
}

TEST_F(VulkanImagesTest, DepthStencilFormatsGetADepthViewAndBothAspects)
{
    VkFormat combined = VK_FORMAT_D24_UNORM_S8_UINT;
    // Vulkan requires depth-stencil attachment support for at least one of these two formats, so
    // the second is a sound fallback when the first is missing.
    if (!FormatSupportsFeatures(combined, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        combined = VK_FORMAT_D32_SFLOAT_S8_UINT;
    struct Case
    {
        VkFormat format;
        VkFlags aspects;
        bool depthView;
    };
    // Aspect bits are depth 2 and stencil 4. The combined format has both (6) and needs a separate
    // depth-only view; D16 has depth alone, so its main view already serves and a request for the
    // depth view returns that.
    for (const Case& c : {Case{combined, 6u, true}, Case{VK_FORMAT_D16_UNORM, 2u, false}})
    {
        VulkanImage* image = Keep(CreateImage(m_Factory, kTexDim2D, 1, {8, 8, 1}, c.format, 1,
                                              VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_SAMPLE_COUNT_1_BIT,
                                              false));
        ASSERT_NE(image, nullptr) << c.format;
        ASSERT_TRUE(CreateImageViews(*image, Device(), kTexDim2D, {}));
        EXPECT_EQ(image->aspectMask, c.aspects) << c.format;
        EXPECT_EQ(image->depthView != nullptr, c.depthView) << c.format;
        EXPECT_EQ(GetImageView(*image, true, 0, 0, 0), c.depthView ? image->depthView : image->view);
    }
}

TEST_F(VulkanImagesTest, MemoryPropertiesFollowUsageAndTiling)
{
    struct Case
    {
        VkFlags usage;
        bool linear;
        uint32_t flags;
    };
    // The bits are device-local 0x1, host-visible 0x2, host-coherent 0x4 and lazily allocated
    // 0x10. Linear tiling swaps device-local for the two host bits (0x6), and transient use adds
    // the lazy bit to either: 0x11 or 0x16.
    for (const Case& c : {Case{VK_IMAGE_USAGE_SAMPLED_BIT, false, 0x1}, Case{VK_IMAGE_USAGE_SAMPLED_BIT, true, 0x6},
                          Case{VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, false, 0x11},
                          Case{VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, true, 0x16}})
        EXPECT_EQ(GetImageMemoryFlags(c.usage, c.linear), c.flags) << c.usage << " " << c.linear;

    VulkanImage* linear = Keep(CreateImage(m_Factory, kTexDim2D, 1, {4, 4, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT, true));
    ASSERT_NE(linear, nullptr);
    // Only the two host bits are compared, because the memory type chosen may offer further
    // properties.
    EXPECT_EQ(linear->allocation.propertyFlags & 6u, 6u);
    EXPECT_NE(MapImageMemory(Device(), *linear, kMemoryAccessRead), nullptr);

    // Lavapipe has no lazily allocated memory: the transient image then has no
    // memory type to live in and is not made, which callers see as a failed target.
    VulkanImage* transient = Keep(CreateImage(
        m_Factory, kTexDim2D, 1, {4, 4, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
        VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_SAMPLE_COUNT_1_BIT, false));
    // The mask ~0u admits every memory type, so a negative result means the device has none with
    // both flags.
    if (FindMemoryType(m_Factory.memoryProperties, ~0u, 0x11) < 0)
        EXPECT_EQ(transient, nullptr);
    else
        ASSERT_NE(transient, nullptr);
}

TEST_F(VulkanImagesTest, ReadbackImagesNeedAColourAttachmentFormat)
{
    VulkanImage* depth = Keep(CreateImage(m_Factory, kTexDim2D, 1, {8, 8, 1}, VK_FORMAT_D16_UNORM, 1,
                                          VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_SAMPLE_COUNT_1_BIT, false));
    ASSERT_NE(depth, nullptr);
    // Depth is refused whichever value the last flag has.
    EXPECT_EQ(CreateReadbackImage(m_Factory, *depth, {}, true), nullptr);
    EXPECT_EQ(CreateReadbackImage(m_Factory, *depth, {}, false), nullptr);

    VulkanImage* color = MakeColorImage(VK_FORMAT_R8G8B8A8_UNORM, 8, 4, 2);
    ASSERT_NE(color, nullptr);
    VulkanImage* readback = Keep(CreateReadbackImage(m_Factory, *color, {}, true));
    ASSERT_NE(readback, nullptr);
    // Usage 3 is transfer source and destination only. Such an image is copied and never sampled
    // or rendered to, so it gets no view.
    EXPECT_EQ(readback->usage, 3u);
    EXPECT_EQ(readback->extent.width, 8u);
    EXPECT_EQ(readback->extent.height, 4u);
    EXPECT_EQ(readback->mipLevels, 2u);
    EXPECT_EQ(readback->view, nullptr);
    // An empty extent above took the source's 8x4; an explicit one replaces it.
    VulkanImage* sized = Keep(CreateReadbackImage(m_Factory, *color, {2, 2, 1}, false));
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->extent.width, 2u);

    VulkanImage* resolve = Keep(CreateResolveImage(m_Factory, *color, 1));
    ASSERT_NE(resolve, nullptr);
    // Unlike the readback image, the resolve image can also be a colour attachment, hence the
    // extra 0x10 and a view.
    EXPECT_EQ(resolve->usage, 0x13u);
    EXPECT_NE(resolve->view, nullptr);
}

TEST_F(VulkanImagesTest, DestroyingATargetFirstDropsTheFramebuffersOfEachView)
{
    // Not passed to Keep, because the test releases it itself and TearDown would release it a
    // second time.
    VulkanImage* image = CreateColorRenderTargetImage(m_Factory, kTexDim2DArray, 2, {8, 8, 1}, 0, false, 2, 0, 1);
    ASSERT_NE(image, nullptr);
    std::vector<VkImageView> expected = {image->view};
    expected.insert(expected.end(), image->subresourceViews.begin(), image->subresourceViews.end());
    // Two levels and two layers give the main view, two whole-level views and 2 * 2 layer views,
    // seven in all.
    EXPECT_EQ(expected.size(), 1u + 2u + 4u);
    ReleaseResource(image);
    // Comparing whole vectors checks the order as well: the main view first, then the others as
    // stored, each exactly once.
    EXPECT_EQ(m_Framebuffers.views, expected);

    // A plain texture has no framebuffers to drop.
    m_Framebuffers.views.clear();
    VulkanImage* texture = CreatePlainImage(m_Factory, VK_FORMAT_R8G8B8A8_UNORM, kTexDim2D, 1, {4, 4, 1}, false,
                                            VK_IMAGE_USAGE_SAMPLED_BIT, 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(CreateImageViews(*texture, Device(), kTexDim2D, {}));
    ReleaseResource(texture);
    EXPECT_TRUE(m_Framebuffers.views.empty());
}

// Stands in for vkCreateImage and reports exhausted device memory without calling the driver.
VkResult FailingCreateImage(VkDevice, const VkImageCreateInfo*, VkAlloc, VkImage* image)
{
    *image = nullptr;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// Kept at namespace scope because a Vulkan entry point is a plain function pointer and cannot
// capture state. The test sets both before installing the hook.
int s_ViewsMade = 0;
PFN_vkCreateImageView s_RealCreateImageView = nullptr;
VkResult CountingCreateImageView(VkDevice device, const VkImageViewCreateInfo* info, VkAlloc alloc, VkImageView* view)
{
    ++s_ViewsMade;
    return s_RealCreateImageView(device, info, alloc, view);
}

TEST_F(VulkanImagesTest, AnImageTheDriverRefusesIsNotMadeAndGetsNoViews)
{
    s_ViewsMade = 0;
    // Saved before the swap; taken afterwards it would be the counting function, which would then
    // call itself without end.
    s_RealCreateImageView = vk().vkCreateImageView;
    ScopedEntryPoint views(vk().vkCreateImageView, &CountingCreateImageView);
    ScopedEntryPoint images(vk().vkCreateImage, &FailingCreateImage);
    EXPECT_EQ(CreateColorRenderTargetImage(m_Factory, kTexDim2D, 1, {8, 8, 1}, 0, false, 1, 0, 1), nullptr);
    EXPECT_EQ(CreateReadbackImage(m_Factory, VulkanImage(nullptr, Device(), nullptr, nullptr), {}, false), nullptr);
    // Zero calls shows that creation stopped at the refused image instead of asking for views of a
    // null handle.
    EXPECT_EQ(s_ViewsMade, 0);
}

TEST(VulkanSamplerDescription, PacksIntoItsBitsAndBack)
{
    const SamplerDescription d = PackSamplerDescription(2, true, 8, -0.5f, 7, 1);
    // Anisotropy starts at bit 0, the highest mip at 8, the filter at 16, clamp at 18 and the
    // comparison at 20, giving 0x160708 here. The mip bias is absent from these low 32 bits, yet
    // comes back from unpacking below.
    EXPECT_EQ(d & 0xFFFFFFFFu, 8u | (7u << 8) | (2u << 16) | (1u << 18) | (1u << 20));
    const UnpackedSamplerDescription u = UnpackSamplerDescription(d);
    EXPECT_EQ(u.anisotropy, 8u);
    EXPECT_EQ(u.highestMip, 7u);
    EXPECT_EQ(u.filter, 2u);
    EXPECT_EQ(u.comparison, 1u);
    EXPECT_TRUE(u.clamp);
    EXPECT_EQ(u.mipBias, -0.5f);
    // Packing the unpacked fields again must give the identical value, the bias included.
    EXPECT_EQ(PackSamplerDescription(u.filter, u.clamp, u.anisotropy, u.mipBias, u.highestMip, u.comparison), d);
    EXPECT_EQ(GetDefaultSamplerDescription(), PackSamplerDescription(1, false, 1, 0.0f, 1, 2));
}

TEST(VulkanSamplerDescription, FillsTheCreationRecord)
{
    // Filter 2 is linear within and between levels. Anisotropy 8 turns the feature on, and
    // comparison 2 leaves comparing off.
    const VkSamplerCreateInfo trilinear = MakeSamplerCreateInfo(PackSamplerDescription(2, true, 8, 0.25f, 5, 2));
    EXPECT_EQ(trilinear.sType, 31);
    EXPECT_EQ(trilinear.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(trilinear.minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(trilinear.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(trilinear.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_EQ(trilinear.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_EQ(trilinear.anisotropyEnable, 1u);
    EXPECT_EQ(trilinear.maxAnisotropy, 8.0f);
    EXPECT_EQ(trilinear.mipLodBias, 0.25f);
    EXPECT_EQ(trilinear.maxLod, 5.0f);
    EXPECT_EQ(trilinear.compareEnable, 0u);

    // The opposite choices: filter 0 is nearest throughout, anisotropy 1 disables the feature, and
    // comparison 0 enables comparing with GREATER.
    const VkSamplerCreateInfo point = MakeSamplerCreateInfo(PackSamplerDescription(0, false, 1, 0.0f, 1, 0));
    EXPECT_EQ(point.magFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(point.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    EXPECT_EQ(point.addressModeV, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(point.anisotropyEnable, 0u);
    EXPECT_EQ(point.compareEnable, 1u);
    EXPECT_EQ(point.compareOp, VK_COMPARE_OP_GREATER);

    // The default description uses filter 1: linear within a level, but nearest between levels.
    const VkSamplerCreateInfo bilinear = MakeSamplerCreateInfo(GetDefaultSamplerDescription());
    EXPECT_EQ(bilinear.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(bilinear.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
}

TEST_F(VulkanImagesTest, SamplersAreMadeOnTheDevice)
{
    VulkanSampler* sampler = CreateSampler(m_Factory, PackSamplerDescription(2, true, 8, 0.0f, 4, 0));
    ASSERT_NE(sampler, nullptr);
    EXPECT_NE(sampler->sampler, nullptr);
    // Released here because Keep takes only images.
    ReleaseResource(sampler);
}

} // namespace
