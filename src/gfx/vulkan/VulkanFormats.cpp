/*
 * Translates the engine's texture, render-texture and depth formats to Vulkan ones and answers
 * questions about block size, aspects, device support, mip extents and staging size. Constant rows
 * are indexed by engine format, while s_Formats is indexed by the Vulkan format number. Block
 * sizes and aspects are there from the start, but the feature bits stay zero until
 * QueryFormatFeatures has run, so support and blit checks depend on that call coming first.
 * FindSupportedTextureFormat joins the two tables: it takes a row's Vulkan format, tests its
 * features and follows the row's fallback until one passes. Format 0 stands for no format, and
 * out-of-range input gets a neutral entry instead of an error.
 */
#include "gfx/vulkan/VulkanFormats.h"

#include "gfx/device/GraphicsCaps.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <array>
#include <bit>

namespace
{

constexpr uint8_t kAspectDepth = 1;
constexpr uint8_t kAspectStencil = 2;

struct BlockShape
{
    uint8_t width;
    uint8_t height;
};

// The block of each compressed core format from BC1 (131) to ASTC 12x12 (184).
constexpr BlockShape CompressedBlock(VkFormat format)
{
    // The BC, ETC2 and EAC formats sit together below the ASTC ones in the enum and all use 4x4
    // blocks, so one comparison covers them.
    if (format <= VK_FORMAT_EAC_R11G11_SNORM_BLOCK)
        return {4, 4};
    // In enum order, one entry for each UNORM and SRGB pair, hence the division by two below.
    // Format 171 gives (171 - 157) / 2 = 7, which is 8x8, and 172 gives the same entry.
    constexpr BlockShape kAstc[14] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                      {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    return kAstc[(format - VK_FORMAT_ASTC_4x4_UNORM_BLOCK) / 2];
}

// Fills in what the format number alone determines. The feature fields stay zero, which reads as
// "supports nothing" until the device is asked.
std::array<VulkanFormatInfo, kVulkanLastCoreFormat + 1> MakeFormatTable()
{
    std::array<VulkanFormatInfo, kVulkanLastCoreFormat + 1> table = {};
    for (VkFormat f = 0; f <= kVulkanLastCoreFormat; ++f)
    {
        VulkanFormatInfo& info = table[size_t(f)];
        info.blockWidth = 1;
        info.blockHeight = 1;
        // In the core numbering everything after the last depth-stencil format is
        // block-compressed, so CompressedBlock never sees a plain format.
        if (f > VK_FORMAT_D32_SFLOAT_S8_UINT)
        {
            const BlockShape block = CompressedBlock(f);
            info.blockWidth = block.width;
            info.blockHeight = block.height;
        }
        // These range tests lean on the enum order: 124 to 126 are depth only, 127 is stencil only
        // and 128 to 130 hold both. Colour formats match none of them and keep aspects at zero,
        // which CanBlitBetweenFormats uses to tell them apart.
        if (f >= VK_FORMAT_D16_UNORM && f <= VK_FORMAT_D32_SFLOAT)
            info.aspects = kAspectDepth;
        else if (f == VK_FORMAT_S8_UINT)
            info.aspects = kAspectStencil;
        else if (f >= VK_FORMAT_D16_UNORM_S8_UINT && f <= VK_FORMAT_D32_SFLOAT_S8_UINT)
            info.aspects = kAspectDepth | kAspectStencil;
    }
    return table;
}

// Filled during static initialisation, so block sizes and aspects need no device.
// QueryFormatFeatures later writes the feature bits in place, and references handed out earlier
// see them.
std::array<VulkanFormatInfo, kVulkanLastCoreFormat + 1> s_Formats = MakeFormatTable();
bool s_FeaturesQueried = false;
// Counts the real passes over the device's formats, not the calls that return early.
// ForgetFormatFeatures leaves it alone.
int s_QueryCount = 0;
// The answer for format numbers outside the core range, such as extension formats: a 1x1 block,
// which keeps extent arithmetic valid, with no aspects and no features.
const VulkanFormatInfo kNoFormatInfo = {1, 1, 0, 0, 0, 0};

// Negative because 0 is a valid index into kSwizzles; users test for >= 0.
constexpr int32_t kNoSwizzle = -1;
constexpr int32_t R = VK_COMPONENT_SWIZZLE_R, G = VK_COMPONENT_SWIZZLE_G, B = VK_COMPONENT_SWIZZLE_B,
                  A = VK_COMPONENT_SWIZZLE_A, Z = VK_COMPONENT_SWIZZLE_ZERO;
// 0: alpha from a one-channel format; 1: 16-bit ARGB read through BGRA 4444;
// 2: ARGB bytes read through RGBA bytes.
constexpr VkComponentMapping kSwizzles[] = {{Z, Z, Z, R}, {G, R, A, B}, {G, B, A, R}};

constexpr TextureFormat kRGBA = kTexFormatR8G8B8A8;

constexpr TextureFormatMapping Row(VkFormat linear, VkFormat srgb, TextureFormat fallback,
                                   int32_t swizzle = kNoSwizzle)
{
    return {linear, srgb, fallback, swizzle};
}

// Compressed and packed formats fall back to RGBA bytes (the upload path
// decompresses); wide floats fall back to the next wider float format.
constexpr TextureFormatMapping kTextureRows[kTextureFormatCount] = {
    /* 0 */ Row(0, 0, 0),
    /* 1 A8 */ Row(VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, kRGBA, 0),
    /* 2 A4R4G4B4 */ Row(VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_B4G4R4A4_UNORM_PACK16, kRGBA, 1),
    /* 3 R8G8B8 */ Row(VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_SRGB, kRGBA),
    /* 4 R8G8B8A8 */ Row(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, 0),
    /* 5 A8R8G8B8 */ Row(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, kRGBA, 2),
    /* 6 */ Row(VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 0),
    /* 7 R5G6B5 */ Row(VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R5G6B5_UNORM_PACK16, kRGBA),
    /* 8 */ Row(VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_SRGB, kRGBA),
    /* 9 R16 */ Row(VK_FORMAT_R16_UNORM, VK_FORMAT_R16_UNORM, kRGBA),
    /* 10 BC1 */ Row(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, kRGBA),
    /* 11 BC2 */ Row(VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK, kRGBA),
    /* 12 BC3 */ Row(VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, kRGBA),
    /* 13 R4G4B4A4 */ Row(VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16, kRGBA),
    /* 14 B8G8R8A8 */ Row(VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB, kRGBA),
    /* 15 R16F */ Row(VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_SFLOAT, kTexFormatR32F),
    /* 16 R16G16F */ Row(VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, kTexFormatR32G32F),
    /* 17 */ Row(VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, kTexFormatR32G32B32A32F),
    /* 18 R32F */ Row(VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SFLOAT, 0),
    /* 19 R32G32F */ Row(VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, 0),
    /* 20 */ Row(VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 0),
    /* 21 packed 4:2:2 */ Row(0, 0, kRGBA),
    /* 22 */ Row(0, 0, kRGBA),
    /* 23 R32G32B32F */ Row(VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, kTexFormatR32G32B32A32F),
    /* 24 BC6H */ Row(VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK, kTexFormatR16G16B16A16F),
    /* 25 BC7 */ Row(VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK, kRGBA),
    /* 26 BC4 */ Row(VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK, kRGBA),
    /* 27 BC5 */ Row(VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, kRGBA),
    /* 28, 29 transcoded */ Row(0, 0, kRGBA), Row(0, 0, kRGBA),
    /* 30..33 PVRTC */ Row(0, 0, kRGBA), Row(0, 0, kRGBA), Row(0, 0, kRGBA), Row(0, 0, kRGBA),
    /* 34 ETC */ Row(VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, kRGBA),
    /* 35, 36 */ Row(0, 0, kRGBA), Row(0, 0, kRGBA),
    /* 37..40 unused */ Row(0, 0, 0), Row(0, 0, 0), Row(0, 0, 0), Row(0, 0, 0),
    /* 41..44 EAC */ Row(VK_FORMAT_EAC_R11_UNORM_BLOCK, VK_FORMAT_EAC_R11_UNORM_BLOCK, kRGBA),
    Row(VK_FORMAT_EAC_R11_SNORM_BLOCK, VK_FORMAT_EAC_R11_SNORM_BLOCK, kRGBA),
    Row(VK_FORMAT_EAC_R11G11_UNORM_BLOCK, VK_FORMAT_EAC_R11G11_UNORM_BLOCK, kRGBA),
    Row(VK_FORMAT_EAC_R11G11_SNORM_BLOCK, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, kRGBA),
    /* 45..47 ETC2 */ Row(VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, kRGBA),
    Row(VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, kRGBA),
    Row(VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, kRGBA),
    /* 48..53 ASTC RGB, 54..59 ASTC RGBA: 4x4, 5x5, 6x6, 8x8, 10x10, 12x12 */
    Row(157, 158, kRGBA), Row(161, 162, kRGBA), Row(165, 166, kRGBA), Row(171, 172, kRGBA), Row(179, 180, kRGBA),
    Row(183, 184, kRGBA), Row(157, 158, kRGBA), Row(161, 162, kRGBA), Row(165, 166, kRGBA), Row(171, 172, kRGBA),
    Row(179, 180, kRGBA), Row(183, 184, kRGBA),
    /* 60, 61: ETC in the paired layout */
    Row(VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, kRGBA),
    Row(VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, kRGBA),
};

// Render-texture formats 0..22 and a spare row, linear then sRGB; row 1 is
// the device's depth-stencil format and never read from here.
constexpr VkFormat kRenderTextureFormats[2][24] = {
    {VK_FORMAT_R8G8B8A8_UNORM, 0, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_D16_UNORM, VK_FORMAT_R5G6B5_UNORM_PACK16,
     VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_R8G8B8A8_UNORM,
     VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM,
     VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R32_SFLOAT,
     VK_FORMAT_R16_SFLOAT, VK_FORMAT_R8_UNORM, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32_SINT,
     VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_R16G16_UNORM, 0},
    {VK_FORMAT_R8G8B8A8_SRGB, 0, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_D16_UNORM, VK_FORMAT_R5G6B5_UNORM_PACK16,
     VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_R8G8B8A8_SRGB,
     VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_UNORM,
     VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R32_SFLOAT,
     VK_FORMAT_R16_SFLOAT, VK_FORMAT_R8_UNORM, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32_SINT,
     VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_R16G16_UNORM, 0},
};

// Fallback 0 ends a fallback walk at once, so an unknown engine format resolves to no format.
const TextureFormatMapping kNoRow = {0, 0, 0, kNoSwizzle};

} // namespace

// Both bounds are checked because the format number is used directly as the array index.
const VulkanFormatInfo& GetVulkanFormatInfo(VkFormat format)
{
    return format >= 0 && format <= kVulkanLastCoreFormat ? s_Formats[size_t(format)] : kNoFormatInfo;
}

const TextureFormatMapping& GetTextureFormatRow(TextureFormat format)
{
    return format >= 0 && format < kTextureFormatCount ? kTextureRows[format] : kNoRow;
}

// Asks the device once; later calls return at once, even for another physical device, until
// ForgetFormatFeatures clears the flag.
void QueryFormatFeatures(VkPhysicalDevice physicalDevice)
{
    if (s_FeaturesQueried)
        return;
    s_FeaturesQueried = true;
    ++s_QueryCount;
    // Starts at 1 because 0 is VK_FORMAT_UNDEFINED, whose features stay zero.
    for (VkFormat f = 1; f <= kVulkanLastCoreFormat; ++f)
    {
        VkFormatProperties properties = {};
        vk().vkGetPhysicalDeviceFormatProperties(physicalDevice, f, &properties);
        VulkanFormatInfo& info = s_Formats[size_t(f)];
        info.linearTilingFeatures = properties.linearTilingFeatures;
        info.optimalTilingFeatures = properties.optimalTilingFeatures;
        info.bufferFeatures = properties.bufferFeatures;
    }
}

bool HaveFormatFeaturesBeenQueried()
{
    return s_FeaturesQueried;
}

// Rebuilding the table drops the old device's feature bits while keeping block sizes and aspects,
// and clearing the flag lets the next query run in full.
void ForgetFormatFeatures()
{
    s_Formats = MakeFormatTable();
    s_FeaturesQueried = false;
}

int GetFormatFeatureQueryCount()
{
    return s_QueryCount;
}

bool FormatHasDepth(VkFormat format)
{
    return GetVulkanFormatInfo(format).aspects & kAspectDepth;
}

bool FormatHasStencil(VkFormat format)
{
    return GetVulkanFormatInfo(format).aspects & kAspectStencil;
}

void GetFormatBlockSize(VkFormat format, uint32_t& blockWidth, uint32_t& blockHeight)
{
    const VulkanFormatInfo& info = GetVulkanFormatInfo(format);
    blockWidth = info.blockWidth;
    blockHeight = info.blockHeight;
}

bool FormatSupportsFeatures(VkFormat format, VkImageTiling tiling, uint32_t features)
{
    const VulkanFormatInfo& info = GetVulkanFormatInfo(format);
    const uint32_t have = tiling == VK_IMAGE_TILING_LINEAR ? info.linearTilingFeatures : info.optimalTilingFeatures;
    // Every requested bit has to be present, not just one: with have = 5 and features = 3 the
    // masked value is 1, so the answer is false. A request of 0 passes for any format, even an
    // unknown one.
    return (have & features) == features;
}

// For uses that can't reorder channels in an image view. Rows with a swizzle give 0 here, since
// their texels would be read with the channels in the wrong places.
VkFormat GetTextureVulkanFormat(TextureFormat format, bool srgb)
{
    const TextureFormatMapping& row = GetTextureFormatRow(format);
    if (row.swizzleIndex >= 0)
        return 0;
    return srgb ? row.srgbFormat : row.linearFormat;
}

VulkanFormatAndMapping GetTextureFormatMapping(TextureFormat format, bool srgb)
{
    const TextureFormatMapping& row = GetTextureFormatRow(format);
    // A mapping of zeros is VK_COMPONENT_SWIZZLE_IDENTITY for all four channels, so rows without a
    // swizzle pass through unchanged.
    VulkanFormatAndMapping result = {srgb ? row.srgbFormat : row.linearFormat, {0, 0, 0, 0}};
    if (row.swizzleIndex >= 0 && result.format != 0)
        result.mapping = kSwizzles[row.swizzleIndex];
    return result;
}

// Returns the first format in the fallback chain whose Vulkan format has all the features for the
// tiling, or 0 if none has. R16F is tried first, then R32F, whose own fallback 0 ends the walk.
// The result is an engine format, so the caller still has to convert the data when it differs from
// the one asked for.
TextureFormat FindSupportedTextureFormat(TextureFormat format, bool srgb, VkImageTiling tiling, uint32_t features,
                                         bool swizzleAllowed)
{
    // A chain is at most as long as the table; a looping table ends there.
    for (int steps = 0; format != 0 && steps < kTextureFormatCount; ++steps)
    {
        // Without swizzling, A8, A4R4G4B4 and A8R8G8B8 yield 0 here and move on to RGBA bytes,
        // even if the device supports their Vulkan formats.
        const VkFormat vulkan =
            swizzleAllowed ? GetTextureFormatMapping(format, srgb).format : GetTextureVulkanFormat(format, srgb);
        if (vulkan != 0 && FormatSupportsFeatures(vulkan, tiling, features))
            return format;
        format = GetTextureFormatRow(format).fallback;
    }
    return 0;
}

// The sRGB flag changes only rows 0, 7 and 20, the 8-bit RGBA and BGRA ones; other formats come
// out the same either way.
VkFormat GetRenderTextureVulkanFormat(RenderTextureFormat format, bool srgb)
{
    // Has to come before the table look-up, because the depth row there holds 0 and the real
    // format is known only from the device's caps.
    if (format == kRTFormatDepth)
        return GetGraphicsCaps().vulkan.depthStencilFormat;
    if (format < 0 || format >= 24)
        return 0;
    return kRenderTextureFormats[srgb ? 1 : 0][format];
}

// 0 asks for no depth buffer and 1 for 16-bit depth; any other value gets the device's chosen
// depth-stencil format.
VkFormat GetDepthRenderTextureVulkanFormat(int32_t depthFormat)
{
    if (depthFormat == 0)
        return 0;
    if (depthFormat == 1)
        return VK_FORMAT_D16_UNORM;
    return GetGraphicsCaps().vulkan.depthStencilFormat;
}

// Reads the optimal-tiling features only, so it answers false for every pair until the formats
// have been queried.
bool CanBlitBetweenFormats(VkFormat source, VkFormat destination)
{
    if (!(GetVulkanFormatInfo(source).optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) ||
        !(GetVulkanFormatInfo(destination).optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT))
        return false;
    // Vulkan converts between colour formats in a blit, but depth and stencil images can only be
    // blitted to the identical format.
    if (GetVulkanFormatInfo(source).aspects || GetVulkanFormatInfo(destination).aspects)
        return source == destination;
    return true;
}

// Halves the extent per level without letting it drop below one block, as a compressed level still
// stores a whole block. A 16x16 BC1 image at level 3 would be 2x2 and comes out as 4x4. Larger
// sizes aren't rounded up to a block multiple.
VkExtent3D GetMipExtent(VkExtent3D extent, VkFormat format, uint32_t level)
{
    const VulkanFormatInfo& info = GetVulkanFormatInfo(format);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so very high levels are held at
    // 31 and end at the minimum extent.
    const uint32_t shift = std::min(level, 31u);
    return {std::max<uint32_t>(extent.width >> shift, info.blockWidth),
            std::max<uint32_t>(extent.height >> shift, info.blockHeight), std::max<uint32_t>(extent.depth >> shift, 1)};
}

// Sums the bytes of every level of every layer, with no padding between them. The Vulkan format
// decides the smallest mip extent, while the engine format decides the bytes, so the two should
// describe the same texel layout.
uint64_t CalculateStagingSize(uint32_t layerCount, VkExtent3D extent, uint32_t levelCount, TextureFormat format,
                              VkFormat vulkanFormat)
{
    uint64_t total = 0;
    for (uint32_t layer = 0; layer < layerCount; ++layer)
        for (uint32_t level = 0; level < levelCount; ++level)
        {
            const VkExtent3D mip = GetMipExtent(extent, vulkanFormat, level);
            // A negative byte size counts as zero; cast straight to unsigned it would become a
            // huge number. The product and the sum are 64-bit so large arrays don't overflow.
            total += uint64_t(mip.depth) *
                     uint64_t(std::max(0, CalculateImageByteSize(int32_t(mip.width), int32_t(mip.height), format)));
        }
    return total;
}

VkImageViewType GetImageViewType(int32_t dimension, bool wholeImage)
{
    // A view of just part of an image is plain 2D, whatever the dimension of the image.
    if (!wholeImage)
        return VK_IMAGE_VIEW_TYPE_2D;
    switch (dimension)
    {
    case kTexDim3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case kTexDimCube:
        return VK_IMAGE_VIEW_TYPE_CUBE;
    case kTexDim2DArray:
        return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    default:
        return VK_IMAGE_VIEW_TYPE_2D;
    }
}

// Vulkan keeps depth and layer count apart where the engine passes one number. A 3D texture of 32
// gives depth 32 and 1 layer, and a 2D array of 32 gives depth 1 and 32 layers. A cube ignores the
// number and has its six faces as layers.
void GetImageDepthAndLayers(int32_t dimension, uint32_t depthOrLayers, uint32_t& extentDepth, uint32_t& arrayLayers)
{
    extentDepth = 1;
    arrayLayers = 1;
    if (dimension == kTexDim3D)
        extentDepth = depthOrLayers;
    else if (dimension == kTexDimCube)
        arrayLayers = 6;
    else if (dimension == kTexDim2DArray || dimension == kTexDimCubeArray)
        arrayLayers = depthOrLayers;
}

VkSampleCountFlagBits GetSampleCountFlag(int32_t samples)
{
    if (samples <= 1)
        return VK_SAMPLE_COUNT_1_BIT;
    if (samples >= 64)
        return VK_SAMPLE_COUNT_64_BIT;
    // Each Vulkan sample flag has the value of its count, so rounding up to a power of two yields
    // the flag itself: 3 becomes 4, VK_SAMPLE_COUNT_4_BIT. The earlier returns keep zero, negative
    // and oversized counts away from this line. Device support isn't checked.
    return std::bit_ceil(uint32_t(samples));
}
