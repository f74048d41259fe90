/*
 * Checks the format tables and size arithmetic against a scripted device whose feature bits each
 * test writes by hand. A test fills ScriptedDevice::formats first and creates ScopedScriptedDevice
 * after that, because edits made to the map later are not seen by the lookups. A format that has
 * no entry in the map counts as having no features, which is how the tests make a fallback chain
 * fail. The block, mip, layer and staging-size tests need no scripted device, since their results
 * follow from their arguments alone.
 */
#include "gfx/vulkan/VulkanFormats.h"

#include "VulkanScriptedDevice.h"

#include <gtest/gtest.h>

namespace
{

// The three values of a scripted row are linear tiling, optimal tiling and buffer features, in
// that order, so {0, kSampled, 0} means sampling with optimal tiling only.
constexpr uint32_t kSampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
constexpr uint32_t kBlit = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;

TEST(VulkanFormatsTest, AnUnsupportedFormatFallsBackAlongItsChain)
{
    ScriptedDevice device;
    device.formats[VK_FORMAT_R8G8B8A8_UNORM] = {0, kSampled, 0};
    device.formats[VK_FORMAT_R32_SFLOAT] = {kSampled, 0, 0};
    ScopedScriptedDevice scripted(device);

    // BC1 lacks sampling here; its fallback (RGBA bytes) has it.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatBC1, false, VK_IMAGE_TILING_OPTIMAL, kSampled, false),
              kTexFormatR8G8B8A8);
    // A format that has the features itself is returned as it is, without a step along its chain.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatR8G8B8A8, false, VK_IMAGE_TILING_OPTIMAL, kSampled, false),
              kTexFormatR8G8B8A8);
    // Linear tiling reads the linear features.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatR16F, false, VK_IMAGE_TILING_LINEAR, kSampled, false),
              kTexFormatR32F);
    // The same format fails with the other tiling: R32F, its fallback, was given its sampling bit
    // in the linear column only, so the chain runs out and the result is 0.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatR16F, false, VK_IMAGE_TILING_OPTIMAL, kSampled, false), 0);
    // A chain that ends without a match, and the empty row.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatR32G32F, false, VK_IMAGE_TILING_OPTIMAL, kSampled, false), 0);
    EXPECT_EQ(FindSupportedTextureFormat(0, false, VK_IMAGE_TILING_OPTIMAL, kSampled, false), 0);
}

TEST(VulkanFormatsTest, SwizzledRowsCountOnlyWhenSwizzlesAreAllowed)
{
    ScriptedDevice device;
    device.formats[VK_FORMAT_R8_UNORM] = {0, kSampled, 0};
    ScopedScriptedDevice scripted(device);
    // The plain lookup gives 0 for A8 because the row is usable only together with a swizzle; the
    // mapping lookup below returns the format and the swizzle as a pair.
    EXPECT_EQ(GetTextureVulkanFormat(kTexFormatA8, false), 0);
    const VulkanFormatAndMapping alpha = GetTextureFormatMapping(kTexFormatA8, false);
    EXPECT_EQ(alpha.format, VK_FORMAT_R8_UNORM);
    // The one stored channel is red, so alpha reads red and the colour channels read zero.
    EXPECT_EQ(alpha.mapping.a, VK_COMPONENT_SWIZZLE_R);
    EXPECT_EQ(alpha.mapping.r, VK_COMPONENT_SWIZZLE_ZERO);
    // The last argument allows swizzled rows, and with it A8 is accepted on the strength of the
    // features of R8_UNORM.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatA8, false, VK_IMAGE_TILING_OPTIMAL, kSampled, true), kTexFormatA8);
    // Without swizzles A8 is skipped, and its RGBA fallback is not sampled here.
    EXPECT_EQ(FindSupportedTextureFormat(kTexFormatA8, false, VK_IMAGE_TILING_OPTIMAL, kSampled, false), 0);
    // Rows without a swizzle map to the identity.
    const VulkanFormatAndMapping rgba = GetTextureFormatMapping(kTexFormatR8G8B8A8, true);
    // The second argument selects the sRGB variant of the row.
    EXPECT_EQ(rgba.format, VK_FORMAT_R8G8B8A8_SRGB);
    // VK_COMPONENT_SWIZZLE_IDENTITY is 0, so the four values combined with OR give 0 only if each
    // of them is the identity.
    EXPECT_EQ(rgba.mapping.r | rgba.mapping.g | rgba.mapping.b | rgba.mapping.a, 0);
}

TEST(VulkanFormatsTest, BlitsBetweenDepthFormatsNeedTheSameFormat)
{
    ScriptedDevice device;
    for (VkFormat format : {VK_FORMAT_D16_UNORM, VK_FORMAT_D32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM,
                            VK_FORMAT_B8G8R8A8_UNORM})
        device.formats[format] = {0, kBlit, 0};
    // Source only: the format is allowed on the left of the table below and refused on the right.
    device.formats[VK_FORMAT_R16_SFLOAT] = {0, VK_FORMAT_FEATURE_BLIT_SRC_BIT, 0};
    ScopedScriptedDevice scripted(device);
    // Both ends need their own blit bit, so R32_SFLOAT, which has no entry, is refused as a
    // source. Depth adds a stricter rule: D16 to D32 is refused although both have the two bits,
    // and D16 to D16 passes.
    const struct
    {
        VkFormat source;
        VkFormat destination;
        bool allowed;
    } cases[] = {
        {VK_FORMAT_D16_UNORM, VK_FORMAT_D32_SFLOAT, false},
        {VK_FORMAT_D16_UNORM, VK_FORMAT_D16_UNORM, true},
        {VK_FORMAT_D16_UNORM, VK_FORMAT_R8G8B8A8_UNORM, false},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, true},
        {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, true},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16_SFLOAT, false},
        {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanBlitBetweenFormats(c.source, c.destination), c.allowed) << c.source << " -> " << c.destination;
}

TEST(VulkanFormatsTest, FormatShapesAndAspects)
{
    uint32_t width = 0, height = 0;
    // In the VkFormat values UNORM and SRGB alternate for each ASTC block size, so 4x4 UNORM plus
    // 2 is 5x4 UNORM, a block that is not square and would show swapped width and height. The
    // value 400 lies past the contiguous core formats and is expected to come out as a 1 x 1 block
    // without aspects.
    const struct
    {
        VkFormat format;
        uint32_t width, height;
        bool depth, stencil;
    } cases[] = {
        {VK_FORMAT_R8G8B8A8_UNORM, 1, 1, false, false},   {VK_FORMAT_D16_UNORM, 1, 1, true, false},
        {VK_FORMAT_S8_UINT, 1, 1, false, true},           {VK_FORMAT_D24_UNORM_S8_UINT, 1, 1, true, true},
        {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4, 4, false, false}, {VK_FORMAT_EAC_R11G11_SNORM_BLOCK, 4, 4, false, false},
        {VK_FORMAT_ASTC_4x4_UNORM_BLOCK + 2, 5, 4, false, false}, {VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 12, 12, false, false},
        {400, 1, 1, false, false},
    };
    for (const auto& c : cases)
    {
        GetFormatBlockSize(c.format, width, height);
        EXPECT_EQ(width, c.width) << c.format;
        EXPECT_EQ(height, c.height) << c.format;
        EXPECT_EQ(FormatHasDepth(c.format), c.depth) << c.format;
        EXPECT_EQ(FormatHasStencil(c.format), c.stencil) << c.format;
    }
}

TEST(VulkanFormatsTest, MipExtentsSampleCountsViewTypesAndLayers)
{
    // Level 3 of 16 x 8 x 4 is 2 x 1 x 1 once each side is held at 1 or more; width and height are
    // then rounded up to the 4 x 4 block, while depth is not.
    const VkExtent3D mip = GetMipExtent({16, 8, 4}, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 3);
    EXPECT_EQ(mip.width, 4u) << "a level of width 2 keeps one whole block";
    EXPECT_EQ(mip.height, 4u);
    EXPECT_EQ(mip.depth, 1u);
    const VkExtent3D plain = GetMipExtent({16, 8, 4}, VK_FORMAT_R8G8B8A8_UNORM, 1);
    EXPECT_EQ(plain.width, 8u);
    EXPECT_EQ(plain.height, 4u);
    EXPECT_EQ(plain.depth, 2u);

    // Pairs of request and result. A request is rounded up to a power of two and kept between 1
    // and 64: 5 gives 8, 100 gives 64 and -4 gives 1. The Vulkan flag bits have the same values as
    // the counts, so the result is compared with a plain number.
    const int32_t samples[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {16, 16}, {33, 64}, {64, 64}, {100, 64}, {-4, 1}};
    for (const auto& s : samples)
        EXPECT_EQ(GetSampleCountFlag(s[0]), uint32_t(s[1])) << s[0];

    // The count 7 is passed for each dimension and means something different in each: depth slices
    // for a volume, layers for an array, and nothing for a 2D texture or a cube, which keep 1 and
    // 6 layers. A cube that is not viewed whole gets a 2D view.
    const struct
    {
        int32_t dimension;
        bool whole;
        VkImageViewType type;
        uint32_t depth, layers;
    } views[] = {
        {kTexDim2D, true, VK_IMAGE_VIEW_TYPE_2D, 1, 1},        {kTexDim3D, true, VK_IMAGE_VIEW_TYPE_3D, 7, 1},
        {kTexDimCube, true, VK_IMAGE_VIEW_TYPE_CUBE, 1, 6},    {kTexDim2DArray, true, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, 7},
        {kTexDimCube, false, VK_IMAGE_VIEW_TYPE_2D, 1, 6},     {kTexDimCubeArray, true, VK_IMAGE_VIEW_TYPE_2D, 1, 7},
    };
    for (const auto& v : views)
    {
        EXPECT_EQ(GetImageViewType(v.dimension, v.whole), v.type) << v.dimension;
        uint32_t depth = 0, layers = 0;
        GetImageDepthAndLayers(v.dimension, 7, depth, layers);
        EXPECT_EQ(depth, v.depth) << v.dimension;
        EXPECT_EQ(layers, v.layers) << v.dimension;
    }
}

// The size is the sum over the levels times the number of layers. For BC1 an 8 x 8 level is 2 x 2
// blocks of 8 bytes, thus 32, and the levels of 4, 2 and 1 texels take one block each. In the
// volume the depth halves as well: four slices of 64 bytes, then two of 16.
TEST(VulkanFormatsTest, StagingSizesSumEveryLayerAndLevel)
{
    // RGBA bytes, 8 x 8, three levels: 256 + 64 + 16 bytes, twice.
    EXPECT_EQ(CalculateStagingSize(2, {8, 8, 1}, 3, kTexFormatR8G8B8A8, VK_FORMAT_R8G8B8A8_UNORM), 2u * 336u);
    // BC1, 8 x 8: levels of 2 and 4 blocks wide keep one 8-byte block at least.
    EXPECT_EQ(CalculateStagingSize(1, {8, 8, 1}, 4, kTexFormatBC1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK), 32u + 8u + 8u + 8u);
    // A volume: each level counts its depth slices.
    EXPECT_EQ(CalculateStagingSize(1, {4, 4, 4}, 2, kTexFormatR8G8B8A8, VK_FORMAT_R8G8B8A8_UNORM), 4u * 64u + 2u * 16u);
}

TEST(VulkanFormatsTest, TheFeaturesAreQueriedOncePerProcess)
{
    ScriptedDevice device;
    device.formats[VK_FORMAT_R8G8B8A8_UNORM] = {1, 2, 3};
    ScopedScriptedDevice scripted(device);
    // The count is taken after the scope object exists, so it already includes the query that read
    // {1, 2, 3}.
    const int before = GetFormatFeatureQueryCount();
    device.formats[VK_FORMAT_R8G8B8A8_UNORM] = {4, 5, 6};
    QueryFormatFeatures(reinterpret_cast<VkPhysicalDevice>(1));
    // An unchanged count and the old values together show that the second call neither asked the
    // device nor overwrote the table.
    EXPECT_EQ(GetFormatFeatureQueryCount(), before);
    EXPECT_EQ(GetVulkanFormatInfo(VK_FORMAT_R8G8B8A8_UNORM).linearTilingFeatures, 1u);
    EXPECT_EQ(GetVulkanFormatInfo(VK_FORMAT_R8G8B8A8_UNORM).bufferFeatures, 3u);
}

} // namespace
