// Engine textures on the Vulkan device: creation with the format's fallbacks,
// uploads per layer and level, updates of textures the GPU still reads,
// samplers, and deletion through the deferred release.
#include "gfx/vulkan/VulkanTextures.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "images/BlockDecoder.h"

#include "VulkanDeviceFixture.h"
#include "support/LogCapture.h"

namespace
{

// Vulkan entry points are plain function pointers, so the hooks cannot capture anything; what they
// record and the real function they forward to live in these statics instead.
std::vector<uint64_t> s_BufferSizes;
// Must hold the device's own function before a hook is installed. Saved while
// RecordingCreateBuffer is in the table, it would make the hook call itself without end.
PFN_vkCreateBuffer s_RealCreateBuffer = nullptr;
int s_CreatedSamplers = 0;
PFN_vkCreateSampler s_RealCreateSampler = nullptr;

VkResult RecordingCreateBuffer(VkDevice device, const VkBufferCreateInfo* info, VkAlloc allocator, VkBuffer* buffer)
{
    // The size is noted before the real call, so a creation that fails is counted as well.
    s_BufferSizes.push_back(info->size);
    return s_RealCreateBuffer(device, info, allocator, buffer);
}

VkResult CountingCreateSampler(VkDevice device, const VkSamplerCreateInfo* info, VkAlloc allocator,
                               VkSampler* sampler)
{
    ++s_CreatedSamplers;
    return s_RealCreateSampler(device, info, allocator, sampler);
}

// SetUp resets neither this list nor the pointer below; a test that installs the copy hook clears
// the one and saves the other itself.
std::vector<VkBufferImageCopy> s_CopiedRegions;
PFN_vkCmdCopyBufferToImage s_RealCopyBufferToImage = nullptr;

void RecordingCopyBufferToImage(VkCommandBuffer commandBuffer, VkBuffer buffer, VkImage image, VkImageLayout layout,
                                uint32_t count, const VkBufferImageCopy* regions)
{
    // Regions are appended across calls, so a test sees one flat list whether the levels were
    // recorded in a single copy or in several. They are copied by value because the caller's array
    // need not outlive the call.
    s_CopiedRegions.insert(s_CopiedRegions.end(), regions, regions + count);
    s_RealCopyBufferToImage(commandBuffer, buffer, image, layout, count, regions);
}

constexpr uint32_t kSampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;

// Tests ask this before choosing their expectations or skipping, because the answer depends on the
// device's features. A result of 0 means that no format in the fallback chain can be sampled.
TextureFormat ChosenFormat(TextureFormat format)
{
    return FindSupportedTextureFormat(format, false, VK_IMAGE_TILING_OPTIMAL, kSampled, true);
}

// Textures made through NewTexture and images made through PlainImage are recorded here and
// released in TearDown, so a test that leaves early at a failed ASSERT still gives them back.
class VulkanTexturesTest : public VulkanDeviceTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the entry points saved below come from its device. The
        // counters are reset here because statics would otherwise carry over from the test before.
        VulkanDeviceTest::SetUp();
        s_BufferSizes.clear();
        s_RealCreateBuffer = vk().vkCreateBuffer;
        s_CreatedSamplers = 0;
        s_RealCreateSampler = vk().vkCreateSampler;
    }
    void TearDown() override
    {
        // Both loops run before the base TearDown, while the device they work on is still up. Ids
        // taken straight from CreateTextureId are not in this list, so a test that uses one has to
        // delete it itself.
        for (int32_t id : m_Textures)
            DeleteVulkanTexture(id);
        for (VulkanImage* image : m_Images)
            ReleaseResource(image);
        VulkanDeviceTest::TearDown();
    }
    // The texture starts registered but without an image; that comes with the first Upload. Pass a
    // pointer to get the id as well, for calls that go through the device rather than the texture.
    VulkanTexture& NewTexture(int32_t* id = nullptr)
    {
        const int32_t textureId = m_Device->CreateTextureId(nullptr);
        m_Textures.push_back(textureId);
        if (id)
            *id = textureId;
        return *GetOrCreateVulkanTexture(Factory(), textureId);
    }
    // One descriptor covers all layers: the bytes hold layer after layer, each with its levels
    // from the largest down. Several tests pass a temporary vector, so the bytes must have been
    // consumed by the time SetTextureData returns.
    void Upload(VulkanTexture& texture, int32_t dimension, const std::vector<uint8_t>& bytes, uint32_t layers,
                VkExtent3D extent, TextureFormat format, bool srgb, uint32_t mips)
    {
        const TextureDataDescriptor data = {bytes.data(), layers};
        SetTextureData(texture, Primary(), dimension, &data, extent, format, srgb, mips);
    }
    // A copy target outside the texture code. Both transfer usages are needed: one to copy into
    // it, the other to read it back. May return null, in which case nothing is recorded for
    // release, so callers check it.
    VulkanImage* PlainImage(uint32_t width, uint32_t height)
    {
        VulkanImage* image = CreatePlainImage(Factory(), VK_FORMAT_R8G8B8A8_UNORM, kTexDim2D, 1, {width, height, 1},
                                              false, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                              1);
        if (image)
            m_Images.push_back(image);
        return image;
    }

    std::vector<int32_t> m_Textures;
    std::vector<VulkanImage*> m_Images;
};

// Mode 0 is for equal formats, block formats included; 1 is for blocks that end up as plain
// texels; 2 is for plain texels that change their layout, such as three channels to four.
TEST(VulkanTextureFormats, TheConversionModeComesFromTheChosenAndRequestedFormats)
{
    const struct
    {
        TextureFormat requested, chosen;
        int32_t mode;
    } cases[] = {
        {kTexFormatR8G8B8A8, kTexFormatR8G8B8A8, 0}, {kTexFormatBC1, kTexFormatBC1, 0},
        {kTexFormatBC1, kTexFormatR8G8B8A8, 1},      {kTexFormatASTC4x4RGBA, kTexFormatR8G8B8A8, 1},
        {kTexFormatR8G8B8, kTexFormatR8G8B8A8, 2},   {kTexFormatR16F, kTexFormatR32F, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUploadConversionMode(c.requested, c.chosen), c.mode) << c.requested << " " << c.chosen;
    for (TextureFormat format = 0; format < kTextureFormatCount; ++format)
    {
        // Compared for equality over the whole range, so a format that starts to drop sRGB fails
        // here just as one that stops doing so.
        const bool drops = format == 1 || format == 9 || (format >= 15 && format <= 20) || format == 23 ||
                           format == 24 || (format >= 41 && format <= 44);
        EXPECT_EQ(FormatDropsSrgb(format), drops) << format;
    }
}

TEST_F(VulkanTexturesTest, ABlockFormatTheDeviceCannotSampleIsStoredInItsFallback)
{
    // lavapipe samples neither ETC2 nor ASTC.
    const TextureFormat requested = kTexFormatCompressed45;
    const TextureFormat chosen = ChosenFormat(requested);
    // A device that samples the format itself has no fallback to test.
    if (chosen == requested)
        GTEST_SKIP() << "the device samples ETC2";
    ASSERT_EQ(chosen, kTexFormatR8G8B8A8);
    VulkanTexture& texture = NewTexture();
    // An 8 x 8 image with its 4 x 4 level, 8 bytes per block.
    const std::vector<uint8_t> blocks(4 * 8 + 1 * 8, 0);
    {
        // The hook spans the upload alone, so buffers made elsewhere in the test do not enter the
        // count below.
        ScopedEntryPoint create(vk().vkCreateBuffer, &RecordingCreateBuffer);
        Upload(texture, kTexDim2D, blocks, 1, {8, 8, 1}, requested, false, 2);
    }
    ASSERT_NE(texture.image, nullptr);
    EXPECT_EQ(texture.image->format, VK_FORMAT_R8G8B8A8_UNORM);
    // The texture keeps the format it was asked for, although its image has another one; later
    // updates still arrive in the requested format.
    EXPECT_EQ(texture.engineFormat, requested);
    // The staging buffer holds the levels in the fallback format.
    ASSERT_EQ(s_BufferSizes.size(), 1u);
    // 256 bytes for 8 x 8 and 64 for 4 x 4, 320 in all, against the 40 bytes of blocks passed in.
    // A buffer sized from the source data would be far too small.
    EXPECT_EQ(s_BufferSizes[0], 8u * 8 * 4 + 4 * 4 * 4);
    EXPECT_EQ(texture.image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

PFN_vkGetPhysicalDeviceFormatProperties s_RealFormatProperties = nullptr;

// The device as it is, but without BC1.
void FormatPropertiesWithoutBC1(VkPhysicalDevice device, VkFormat format, VkFormatProperties* properties)
{
    // The real properties are filled in first, then blanked for BC1 alone. Both the linear and the
    // sRGB variant go, so neither kind of request finds the format.
    s_RealFormatProperties(device, format, properties);
    if (format == VK_FORMAT_BC1_RGBA_UNORM_BLOCK || format == VK_FORMAT_BC1_RGBA_SRGB_BLOCK)
        *properties = {};
}

TEST_F(VulkanTexturesTest, BlocksTheDeviceCannotSampleAreDecodedIntoTheFallback)
{
    const VkPhysicalDevice physicalDevice = m_Device->GetContext().physicalDevice;
    // The device's own features come back whatever happens below.
    struct RestoredFeatures
    {
        VkPhysicalDevice device;
        ~RestoredFeatures()
        {
            ForgetFormatFeatures();
            QueryFormatFeatures(device);
        }
    } restored{physicalDevice};
    s_RealFormatProperties = vk().vkGetPhysicalDeviceFormatProperties;
    {
        // The hook is needed only while the features are queried; the lookups that follow use the
        // stored result, which is why it can be gone before the upload.
        ScopedEntryPoint properties(vk().vkGetPhysicalDeviceFormatProperties, &FormatPropertiesWithoutBC1);
        // Dropping the stored features first makes the query below fill them again through the
        // hook.
        ForgetFormatFeatures();
        QueryFormatFeatures(physicalDevice);
    }
    // Shows that the hook took effect. Otherwise the upload would keep its blocks and the
    // comparisons below would test something else.
    ASSERT_EQ(ChosenFormat(kTexFormatBC1), kTexFormatR8G8B8A8);
    // Two 8-byte blocks side by side (8 x 4 texels) and a 4 x 2 level.
    std::vector<uint8_t> blocks = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xE0, 0x07, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0x1F, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The reference comes from the same decoder the upload can use, so this test is about where
    // blocks and levels land and not about the decoder's own results.
    std::vector<uint8_t> expected(8 * 4 * 4);
    ASSERT_TRUE(DecompressTextureBlocks(kTexFormatBC1, kTexFormatR8G8B8A8, 8, 4, blocks.data(), 16, 8,
                                        expected.data(), expected.size()));
    VulkanTexture& texture = NewTexture();
    Upload(texture, kTexDim2D, blocks, 1, {8, 4, 1}, kTexFormatBC1, false, 2);
    ASSERT_NE(texture.image, nullptr);
    EXPECT_EQ(texture.image->format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(Read(*texture.image), expected);
    // The smaller level decodes its block's top-left 4 x 2 texels.
    const std::vector<uint8_t> level = Read(*texture.image, 1);
    // A block decodes to 4 x 4 texels even though the level has two rows. Its data starts at byte
    // 16, behind the two blocks of the first level.
    std::vector<uint8_t> block(4 * 4 * 4);
    ASSERT_TRUE(DecompressTextureBlocks(kTexFormatBC1, kTexFormatR8G8B8A8, 4, 4, blocks.data() + 16, 8, 4,
                                        block.data(), block.size()));
    // Cutting the buffer to 32 bytes keeps the top two rows. This works because the block and the
    // level are both 4 texels wide, so the rows are packed alike.
    block.resize(4 * 2 * 4);
    EXPECT_EQ(level, block);
}

TEST_F(VulkanTexturesTest, BlocksTheDeviceSamplesAreUploadedAsTheyAre)
{
    if (ChosenFormat(kTexFormatBC1) != kTexFormatBC1)
        GTEST_SKIP() << "the device does not sample BC1";
    VulkanTexture& texture = NewTexture();
    std::vector<uint8_t> blocks(4 * 8);
    // The 32 values run from 1 to 218 without a repeat, so a block that is swapped or shifted
    // cannot go unnoticed.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 7 + 1);
    Upload(texture, kTexDim2D, blocks, 1, {8, 8, 1}, kTexFormatBC1, false, 1);
    ASSERT_NE(texture.image, nullptr);
    EXPECT_EQ(texture.image->format, VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
    // Read as one byte per texel: the 32 bytes of blocks come first.
    const std::vector<uint8_t> read = Read(*texture.image, 0, 1);
    // At one byte per texel, 8 x 8 gives 64 bytes while the blocks fill only 32, hence at least
    // and not equal. The check also keeps std::equal from running past the end.
    ASSERT_GE(read.size(), blocks.size());
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), read.begin()));
}

TEST_F(VulkanTexturesTest, LevelsSmallerThanABlockAreCopiedAtTheirOwnSize)
{
    if (ChosenFormat(kTexFormatBC1) != kTexFormatBC1)
        GTEST_SKIP() << "the device does not sample BC1";
    // 8 x 8 down to 1 x 1: four blocks, then one block for each of 4, 2 and 1.
    VulkanTexture& texture = NewTexture();
    // Seven blocks of 8 bytes, 56 in all. The 2 x 2 and 1 x 1 levels still take a whole block
    // each.
    const std::vector<uint8_t> blocks((4 + 1 + 1 + 1) * 8, 0x5A);
    s_CopiedRegions.clear();
    s_RealCopyBufferToImage = vk().vkCmdCopyBufferToImage;
    {
        ScopedEntryPoint copy(vk().vkCmdCopyBufferToImage, &RecordingCopyBufferToImage);
        Upload(texture, kTexDim2D, blocks, 1, {8, 8, 1}, kTexFormatBC1, false, 4);
    }
    ASSERT_NE(texture.image, nullptr);
    // One region per level, in level order; the loop below indexes the list by level and relies on
    // it.
    ASSERT_EQ(s_CopiedRegions.size(), 4u);
    // A region reaches the edge of its level and no further (a block at the
    // edge may hang over it; the extent may not).
    const uint32_t sizes[4] = {8, 4, 2, 1};
    // Offsets count whole blocks: level 0 takes 4 * 8 = 32 bytes and the following levels 8 each,
    // however few texels they have.
    const VkDeviceSize offsets[4] = {0, 32, 40, 48};
    for (uint32_t level = 0; level < 4; ++level)
    {
        const VkBufferImageCopy& region = s_CopiedRegions[level];
        EXPECT_EQ(region.imageSubresource.mipLevel, level);
        EXPECT_EQ(region.imageExtent.width, sizes[level]) << level;
        EXPECT_EQ(region.imageExtent.height, sizes[level]) << level;
        EXPECT_EQ(region.bufferOffset, offsets[level]) << level;
    }
}

TEST_F(VulkanTexturesTest, AnSrgbRequestForAFormatWithoutSrgbMakesALinearImage)
{
    VulkanTexture& half = NewTexture();
    Upload(half, kTexDim2D, std::vector<uint8_t>(4 * 4 * 2, 0), 1, {4, 4, 1}, kTexFormatR16F, true, 1);
    ASSERT_NE(half.image, nullptr);
    EXPECT_EQ(half.image->format, VK_FORMAT_R16_SFLOAT);
    // The counterpart: the same sRGB request on a format that has an sRGB variant gets it, so the
    // linear result above comes from the format and not from a flag that was ignored.
    VulkanTexture& bytes = NewTexture();
    Upload(bytes, kTexDim2D, std::vector<uint8_t>(4 * 4 * 4, 0), 1, {4, 4, 1}, kTexFormatR8G8B8A8, true, 1);
    ASSERT_NE(bytes.image, nullptr);
    EXPECT_EQ(bytes.image->format, VK_FORMAT_R8G8B8A8_SRGB);
}

TEST_F(VulkanTexturesTest, EveryLayerAndLevelGetsItsOwnRegionOfTheData)
{
    VulkanTexture& texture = NewTexture();
    // Two layers of 4 x 4 and 2 x 2, each level filled with its own byte.
    const uint8_t fill[2][2] = {{0x11, 0x22}, {0x33, 0x44}};
    // Layer first, then level: 64 bytes and 16 bytes for layer 0, then the same for layer 1, which
    // therefore starts at byte 80. An upload that expected all layers of a level together would
    // mix up the fill values.
    std::vector<uint8_t> bytes;
    for (const auto& layer : fill)
    {
        bytes.insert(bytes.end(), 4 * 4 * 4, layer[0]);
        bytes.insert(bytes.end(), 2 * 2 * 4, layer[1]);
    }
    Upload(texture, kTexDim2DArray, bytes, 2, {4, 4, 1}, kTexFormatR8G8B8A8, false, 2);
    ASSERT_NE(texture.image, nullptr);
    EXPECT_EQ(texture.image->arrayLayers, 2u);
    EXPECT_EQ(texture.image->mipLevels, 2u);
    EXPECT_EQ(texture.image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    for (uint32_t layer = 0; layer < 2; ++layer)
        for (uint32_t mip = 0; mip < 2; ++mip)
        {
            const std::vector<uint8_t> read = Read(*texture.image, mip, 4, layer);
            // 64 bytes for level 0 and 16 for level 1. Without the size check an empty read would
            // pass the loop below without comparing anything.
            ASSERT_EQ(read.size(), (4u >> mip) * (4u >> mip) * 4);
            for (uint8_t value : read)
                ASSERT_EQ(value, fill[layer][mip]) << layer << " " << mip;
        }
}

TEST_F(VulkanTexturesTest, TexelsOfAFormatWithoutItsOwnImageAreConverted)
{
    const TextureFormat chosen = ChosenFormat(kTexFormatR8G8B8);
    if (chosen != kTexFormatR8G8B8A8)
        GTEST_SKIP() << "the device samples R8G8B8 (or falls back elsewhere)";
    VulkanTexture& texture = NewTexture();
    // Twelve tightly packed bytes, each texel different: texel 3 is 30, 31, 32. Reading them with
    // a four-byte step would shift the colours from texel 1 on.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 4; ++i)
        rgb.insert(rgb.end(), {uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2)});
    Upload(texture, kTexDim2D, rgb, 1, {2, 2, 1}, kTexFormatR8G8B8, false, 1);
    ASSERT_NE(texture.image, nullptr);
    const std::vector<uint8_t> read = Read(*texture.image);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(read[4 * i + 0], 10 * i);
        EXPECT_EQ(read[4 * i + 1], 10 * i + 1);
        EXPECT_EQ(read[4 * i + 2], 10 * i + 2);
        // The source has no alpha, so the conversion has to supply an opaque one.
        EXPECT_EQ(read[4 * i + 3], 255);
    }
}

TEST_F(VulkanTexturesTest, UpdatesOfATextureInUseGoToANewImage)
{
    VulkanTexture& texture = NewTexture();
    Upload(texture, kTexDim2D, std::vector<uint8_t>(4 * 4 * 4, 0x10), 1, {4, 4, 1}, kTexFormatR8G8B8A8, false, 1);
    ASSERT_NE(texture.image, nullptr);

    // The whole of a one-level texture: rebuilt from the new data.
    VulkanImage* first = GetTextureImage(texture);
    const std::vector<uint8_t> whole(4 * 4 * 4, 0x20);
    // The rows are 4 texels of 4 bytes, so 16 bytes each, and there are 4 of them.
    ASSERT_TRUE(UpdateTextureRegion(texture, Primary(), {whole.data(), 16, 4}, 0, {0, 0}, {4, 4}));
    // The old pointer is compared and not followed, since the image behind it may already be on
    // its way out.
    ASSERT_NE(texture.image, first);
    EXPECT_EQ(Read(*texture.image), whole);

    // Part of it: a copy of the image takes the update, and what was recorded
    // before it (here a copy into A) still reads the old contents.
    VulkanImage* before = GetTextureImage(texture);
    VulkanImage* a = PlainImage(4, 4);
    VulkanImage* b = PlainImage(4, 4);
    ASSERT_TRUE(a && b);
    CopyImageAllLevels(Primary(), *before, *a);
    const std::vector<uint8_t> corner(2 * 2 * 4, 0x30);
    ASSERT_TRUE(UpdateTextureRegion(texture, Primary(), {corner.data(), 8, 2}, 0, {2, 2}, {2, 2}));
    ASSERT_NE(texture.image, before);
    // The new image has to end up ready for shaders, just as after a plain upload, although it was
    // the target of copies a moment ago.
    EXPECT_EQ(texture.image->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    CopyImageAllLevels(Primary(), *texture.image, *b);
    EXPECT_EQ(Read(*a), whole);
    const std::vector<uint8_t> updated = Read(*b);
    // Texel 1,1 lies outside the updated corner and proves that the old contents were carried
    // over; 2,2 and 3,3 are the corner's first and last texels.
    EXPECT_EQ(Texel(updated, 4, 1, 1, VK_FORMAT_R8G8B8A8_UNORM), 0x20202020u);
    EXPECT_EQ(Texel(updated, 4, 2, 2, VK_FORMAT_R8G8B8A8_UNORM), 0x30303030u);
    EXPECT_EQ(Texel(updated, 4, 3, 3, VK_FORMAT_R8G8B8A8_UNORM), 0x30303030u);

    // Once the GPU is done with it, an update goes into the image itself.
    VulkanImage* idle = texture.image;
    ASSERT_TRUE(UpdateTextureRegion(texture, Primary(), {corner.data(), 8, 2}, 0, {0, 0}, {2, 2}));
    EXPECT_EQ(texture.image, idle);
}

// The rows of a region are in the texture's format; an image made in its
// fall-back format takes them converted, in the image itself and in the copy
// an update of an image in use goes to.
TEST_F(VulkanTexturesTest, ARegionOfATextureInItsFallbackFormatIsConverted)
{
    if (ChosenFormat(kTexFormatR8G8B8) != kTexFormatR8G8B8A8)
        GTEST_SKIP() << "the device samples R8G8B8 (or falls back elsewhere)";
    // Each round uploads a texture of its own, so the idle case leaves nothing behind for the one
    // in use.
    for (const bool inUse : {false, true})
    {
        SCOPED_TRACE(inUse ? "an image in use" : "an idle image");
        VulkanTexture& texture = NewTexture();
        Upload(texture, kTexDim2D, std::vector<uint8_t>(2 * 2 * 3, 0x10), 1, {2, 2, 1}, kTexFormatR8G8B8, false, 1);
        ASSERT_NE(texture.image, nullptr);
        // The upload is itself work for the GPU, so an idle image needs the wait in the other
        // branch; doing nothing would not be enough.
        if (inUse)
            GetTextureImage(texture);
        else
            m_Device->FinishAndWait();
        const VulkanImage* before = texture.image;
        const std::vector<uint8_t> texel = {0x40, 0x50, 0x60};
        // A single row of one three-byte texel: the row size is given in the requested format, not
        // in the four-byte format of the image.
        ASSERT_TRUE(UpdateTextureRegion(texture, Primary(), {texel.data(), 3, 1}, 0, {1, 1}, {1, 1}));
        EXPECT_EQ(texture.image != before, inUse);
        EXPECT_EQ(texture.image->format, VK_FORMAT_R8G8B8A8_UNORM);
        const std::vector<uint8_t> read = Read(*texture.image);
        EXPECT_EQ(Texel(read, 2, 0, 0, VK_FORMAT_R8G8B8A8_UNORM), 0xFF101010u);
        // Texel puts the first byte lowest: 0x40, 0x50, 0x60 and the added alpha 0xFF read as
        // 0xFF605040. Texel 0,0 still has the uploaded 0x10 in its colours.
        EXPECT_EQ(Texel(read, 2, 1, 1, VK_FORMAT_R8G8B8A8_UNORM), 0xFF605040u);
    }
}

TEST_F(VulkanTexturesTest, ARegionOutsideTheLevelIsRefusedWithOneErrorLine)
{
    VulkanTexture& texture = NewTexture();
    Upload(texture, kTexDim2D, std::vector<uint8_t>(8 * 8 * 4 + 4 * 4 * 4, 0), 1, {8, 8, 1}, kTexFormatR8G8B8A8,
           false, 2);
    ASSERT_NE(texture.image, nullptr);
    // Large enough for the biggest region in the table, so the refusals come from the region and
    // not from the data.
    const std::vector<uint8_t> data(8 * 8 * 4, 0xFF);
    const struct
    {
        uint32_t mip;
        int32_t x, y;
        uint32_t width, height;
        // A region may touch the edge but not cross it: 6 + 2 = 8 fits, 7 + 2 = 9 does not. The
        // size of the level counts, so 8 x 8 fails on level 1, which is 4 x 4. A missing level, a
        // negative origin and an empty width are refused too.
        bool accepted;
    } cases[] = {
        {0, 0, 0, 8, 8, true},   {0, 6, 6, 2, 2, true},  {1, 0, 0, 4, 4, true},  {0, 7, 0, 2, 1, false},
        {0, 0, 7, 1, 2, false},  {1, 0, 0, 8, 8, false}, {2, 0, 0, 1, 1, false}, {0, -1, 0, 1, 1, false},
        {0, 0, 0, 0, 4, false},
    };
    for (const auto& c : cases)
    {
        // A fresh capture per case keeps the count of one line from adding up over the refusals.
        LogCapture log;
        const bool accepted = UpdateTextureRegion(texture, Primary(), {data.data(), c.width * 4, c.height}, c.mip,
                                                  {c.x, c.y}, {c.width, c.height});
        EXPECT_EQ(accepted, c.accepted) << c.mip << ": " << c.x << "," << c.y << " " << c.width << "x" << c.height;
        if (c.accepted)
            EXPECT_TRUE(log.Records().empty());
        else
        {
            ASSERT_EQ(log.Records().size(), 1u);
            EXPECT_EQ(log.Records()[0].line, kVulkanLogBadRegionLine);
        }
    }
}

TEST_F(VulkanTexturesTest, TheSameSamplerStateTwiceMakesOneSamplerAndTexturesShareOnlyTheDefault)
{
    VulkanTexture& first = NewTexture();
    VulkanTexture& second = NewTexture();
    // Textures start out on the factory's shared sampler, until SetTextureSampler gives them one
    // of their own.
    EXPECT_EQ(first.sampler, Factory().defaultSampler);
    EXPECT_EQ(second.sampler, Factory().defaultSampler);
    {
        ScopedEntryPoint create(vk().vkCreateSampler, &CountingCreateSampler);
        SetTextureSampler(first, 0, true, 4, 0.5f, 2);
        VulkanSampler* made = first.sampler;
        SetTextureSampler(first, 0, true, 4, 0.5f, 2);
        // The pointer shows that the sampler was not replaced, the counter that no second one was
        // created and thrown away.
        EXPECT_EQ(first.sampler, made);
        EXPECT_EQ(s_CreatedSamplers, 1);
        SetTextureSampler(second, 0, true, 4, 0.5f, 2);
        // The same state on another texture still makes a new sampler: reuse works within a
        // texture, not across them. The checks below confirm it, with equal descriptions on
        // different objects.
        EXPECT_EQ(s_CreatedSamplers, 2);
    }
    EXPECT_NE(first.sampler, second.sampler);
    EXPECT_EQ(first.sampler->description, second.sampler->description);
    const UnpackedSamplerDescription d = UnpackSamplerDescription(first.sampler->description);
    EXPECT_EQ(d.anisotropy, 4u);
    EXPECT_EQ(d.highestMip, 1u);
    EXPECT_TRUE(d.clamp);
    EXPECT_EQ(d.mipBias, 0.5f);
}

TEST_F(VulkanTexturesTest, AFormatWithNoSupportedFallbackMakesNoImageAndLaterOperationsDoNothing)
{
    TextureFormat unsupported = 0;
    // Takes the first format that has no fallback but does have a size; one whose 4 x 4 image has
    // zero bytes would give nothing to upload. If none is found, the value stays 0.
    for (TextureFormat format = 1; format < kTextureFormatCount && !unsupported; ++format)
        if (ChosenFormat(format) == 0 && CalculateImageByteSize(4, 4, format) > 0)
            unsupported = format;
    // Every format has one on lavapipe: the empty format's chain ends at once.
    int32_t id = 0;
    VulkanTexture& texture = NewTexture(&id);
    // At least 64 bytes, 4 x 4 texels of 4, so the buffer is not empty even when the calculated
    // size is small or zero.
    const std::vector<uint8_t> bytes(std::max<size_t>(64, size_t(CalculateImageByteSize(4, 4, unsupported))), 0);
    // Starts after the search for a format, so the count covers the upload and what follows it.
    LogCapture log;
    Upload(texture, kTexDim2D, bytes, 1, {4, 4, 1}, unsupported, true, 1);
    EXPECT_EQ(texture.image, nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kVulkanLogNoTextureFormatLine);
    EXPECT_NE(log.Records()[0].message.find("format " + std::to_string(unsupported)), std::string::npos)
        << log.Records()[0].message;
    // The upload asked for sRGB so that the message has to mention it along with the format
    // number.
    EXPECT_NE(log.Records()[0].message.find("sRGB"), std::string::npos);
    // The device's operations on it pass by.
    TextureRegionUpdate update = {id, 0, 0, 2, 2, uint32_t(bytes.size())};
    m_Device->UpdateTextureRegion(update, bytes.data());
    EXPECT_EQ(m_Device->GetNativeTexturePointer(id), nullptr);
    // Still the one line from the upload: the update and the pointer query passed by without
    // logging anything themselves.
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(VulkanTexturesTest, ASamplerSetBeforeTheFirstUploadIsTheOneTheTextureGets)
{
    // Taken from the device and not from NewTexture, because the test follows the path through the
    // device's own calls and deletes the texture at its end.
    const int32_t id = m_Device->CreateTextureId(nullptr);
    // Point filtering with clamping, while the texture has no data yet.
    m_Device->SetTextureSampler(id, kTexDim2D, 0, 1, 1, 0.0f, false, 0, 0);
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8A8;
    parameters.width = 4;
    parameters.height = 4;
    parameters.mipCount = 3;
    // Levels of 16, 4 and 1 texels at 4 bytes each, 84 bytes in all.
    const std::vector<uint8_t> pixels(4 * (16 + 4 + 1), 0x80);
    m_Device->UploadTexture2D(id, parameters, pixels.data());
    VulkanTexture* texture = FindVulkanTexture(id);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->sampler, nullptr);
    // The filter and clamping asked for before the upload must survive it; an upload that put the
    // default sampler back would lose them.
    const UnpackedSamplerDescription d = UnpackSamplerDescription(texture->sampler->description);
    EXPECT_EQ(d.filter, 0u);
    EXPECT_TRUE(d.clamp);
    EXPECT_EQ(d.highestMip, 3u);
    m_Device->DeleteTexture(id);
}

TEST_F(VulkanTexturesTest, DeletingATextureUnregistersItAndReleasesThroughTheQueue)
{
    const int32_t id = m_Device->CreateTextureId(nullptr);
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8A8;
    parameters.width = 2;
    parameters.height = 2;
    parameters.mipCount = 1;
    const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m_Device->UploadTexture2D(id, parameters, pixels);
    // Gives the texture a sampler of its own, so that deleting it has two objects to release. The
    // shared default would not be one of them.
    m_Device->SetTextureSampler(id, kTexDim2D, 0, 1, 1, 0.0f, false, 0, 0);
    VulkanTexture* texture = FindVulkanTexture(id);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->image, nullptr);
    EXPECT_NE(texture->sampler, Factory().defaultSampler);
    // The native pointer is the VkImage handle itself, not the engine's VulkanImage around it.
    EXPECT_EQ(m_Device->GetNativeTexturePointer(id), static_cast<void*>(texture->image->image));
    const std::vector<uint8_t> read = Read(*texture->image);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), pixels));
    // Used by the frame being recorded, then deleted.
    GetTextureImageInfo(*texture, Primary(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, nullptr);
    // Counted right before the deletion, so whatever the upload and the read left in the queue
    // does not affect the difference.
    const uint32_t queued = m_Device->GetReleaseQueue().GetQueuedCount();
    m_Device->DeleteTexture(id);
    EXPECT_EQ(FindVulkanTexture(id), nullptr);
    EXPECT_EQ(FindNativeTexture(id), nullptr);
    // One entry for the image and one for the sampler. They wait in the queue because the frame
    // being recorded still uses the texture, while its id is already gone from both lookups.
    EXPECT_EQ(m_Device->GetReleaseQueue().GetQueuedCount(), queued + 2);
    m_Device->FinishAndWait();
    // After the wait nothing can still be in use, so the queue has to be empty, earlier entries
    // included.
    EXPECT_EQ(m_Device->GetReleaseQueue().GetQueuedCount(), 0u);
}

} // namespace
