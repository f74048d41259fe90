/*
 * Tests the reference-counted pixel storage behind textures, the sampler settings stored with
 * them, and the byte swapping of pixel elements. The storage tests build records with chosen sizes
 * and check byte counts, view offsets and reference counts by arithmetic. The settings tests clamp
 * values and send them through binary writers and readers in native and in swapped byte order. No
 * graphics device or object system is set up here.
 */
#include "../../object/serialize/BinaryTestSupport.h"

#include "gfx/textures/Texture.h"
#include "gfx/textures/TexturePixelStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(TexturePixelStorageTest, NewStorageHasOneReferenceAndNothingElse)
{
    TexturePixelStorage storage(kTexturePixelCategory);
    EXPECT_EQ(storage.GetReferenceCount(), 1);
    EXPECT_FALSE(storage.HasBytes());
    EXPECT_EQ(storage.width + storage.height + storage.format + storage.imageBytes + storage.imageCount +
                  storage.mipCount,
              0);
}

// The tail behind the images is as long as one pixel: 4 bytes for R8G8B8A8, 16 for four floats,
// none for the block format. So two images of 168 bytes need 168 * 2 + 4 = 340.
TEST(TexturePixelStorageTest, AllocationHoldsTheImagesAndTheTailAndFillsWhenAsked)
{
    struct Case
    {
        TextureFormat format;
        int32_t imageBytes, imageCount;
        bool fill;
        uint32_t expectedBytes;
    };
    const Case cases[] = {
        {kTexFormatR8G8B8A8, 168, 2, true, 168 * 2 + 4},
        {kTexFormatA32R32G32B32F, 64, 1, false, 64 + 16},
        {kTexFormatBC1, 8, 3, true, 24},
    };
    for (const Case& c : cases)
    {
        TexturePixelStorage storage(kTexturePixelCategory, 4, 4, c.format, c.imageBytes, c.imageCount, 1, c.fill, true);
        ASSERT_EQ(storage.bytes.size(), c.expectedBytes) << c.format;
        EXPECT_EQ(storage.bytes.GetLabel(), kTexturePixelCategory);
        const uint32_t filled = uint32_t(std::count(storage.bytes.begin(), storage.bytes.end(), uint8_t(0xCD)));
        // Without the fill the contents are not specified, so only the size is checked for that
        // case.
        if (c.fill)
        {
            EXPECT_EQ(filled, c.expectedBytes);
        }
    }
    // The last argument decides whether memory is allocated. Without it the sizes are kept but
    // there are no bytes, even though a fill was asked for.
    TexturePixelStorage unallocated(kTexturePixelCategory, 4, 4, kTexFormatR8G8B8A8, 64, 1, 1, true, false);
    EXPECT_FALSE(unallocated.HasBytes());
    EXPECT_EQ(unallocated.imageBytes, 64);
}

TEST(TexturePixelStorageTest, LevelViewsAddressTheirLevelAndRefuseWhatIsNotThere)
{
    // 8 x 4 + 4 x 2 + 2 x 1 pixels of 4 bytes.
    TexturePixelStorage storage(kTexturePixelCategory, 8, 4, kTexFormatR8G8B8A8, 168, 2, 3, true, true);
    ImageRef view;
    ASSERT_TRUE(storage.GetLevelView(view, 0, 2));
    // Level 2 lies behind 32 + 8 pixels of 4 bytes, so it starts at 160; its 2 pixels make rows of
    // 8 bytes.
    EXPECT_EQ(view.GetImageData() - storage.GetBytes(), 160);
    EXPECT_EQ(view.GetWidth(), 2);
    EXPECT_EQ(view.GetHeight(), 1);
    EXPECT_EQ(view.GetRowBytes(), 8);
    ASSERT_TRUE(storage.GetLevelView(view, 1, 1));
    // Image 1 starts at 168 and its level 1 follows 32 pixels, or 128 bytes, so the offset is 296.
    EXPECT_EQ(view.GetImageData() - storage.GetBytes(), 168 + 128);

    // One past the end and -1, for the image and for the mip.
    for (auto [image, mip] : {std::pair{2, 0}, {-1, 0}, {0, 3}, {0, -1}})
    {
        EXPECT_FALSE(storage.GetLevelView(view, image, mip)) << image << " " << mip;
        // The view still addressed a valid level from the checks above, so a refusal has to empty
        // it and not just return false.
        EXPECT_FALSE(view.HasData());
        EXPECT_FALSE(storage.GetLevelViewOrEmpty(image, mip).HasData());
    }
    // Block-compressed data has no level view even for valid indices and allocated bytes.
    TexturePixelStorage blocks(kTexturePixelCategory, 8, 8, kTexFormatBC1, 32, 1, 1, true, true);
    EXPECT_FALSE(blocks.GetLevelView(view, 0, 0));
    TexturePixelStorage empty(kTexturePixelCategory, 8, 4, kTexFormatR8G8B8A8, 168, 1, 3, true, false);
    EXPECT_FALSE(empty.GetLevelView(view, 0, 0));
}

TEST(TexturePixelStorageTest, ImageSetViewsUseTheSameOffsets)
{
    // The set describes memory it is handed, with no storage record involved. Image 1, level 2
    // must land at 168 + 160 = 328, as it would in a storage of the same layout.
    uint8_t data[2 * 168] = {};
    const ImageSet set = {data, 168, 8, 4, 0, kTexFormatR8G8B8A8};
    ImageRef view;
    set.GetLevelView(view, 1, 2);
    EXPECT_EQ(view.GetImageData() - data, 168 + 160);
    EXPECT_EQ(view.GetWidth(), 2);
}

TEST(TexturePixelStorageTest, CopiesOwnTheirBytesAndTheLastReleaseFreesTheRecord)
{
    TexturePixelStorage* shared =
        NewPixelStorage(kTexturePixelCategory, 2, 2, kTexFormatR8G8B8A8, 16, 1, 1, true, true);
    ASSERT_NE(shared, nullptr);
    shared->GetBytes()[0] = 7;
    // Two references are held now, so the first release below leaves the record alive and its
    // count readable, and the second frees it.
    shared->AddReference();
    TexturePixelStorage* copy = CopyPixelStorage(kTexturePixelCategory, *shared);
    ASSERT_NE(copy, nullptr);
    // The copy starts with one reference of its own, although the source has two at this point.
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_NE(copy->GetBytes(), shared->GetBytes());
    EXPECT_EQ(copy->GetBytes()[0], 7);
    EXPECT_EQ(copy->bytes.size(), shared->bytes.size());
    EXPECT_EQ(copy->imageBytes, 16);
    ReleasePixelStorage(shared);
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    ReleasePixelStorage(shared);
    ReleasePixelStorage(copy);
    // Releasing null is allowed and does nothing.
    ReleasePixelStorage(nullptr);
}

// One source has bytes but no transcodable format, the other has such a format but no bytes. Both
// must be refused with the temporary storage left empty, and releasing that empty storage must
// still work.
TEST(TexturePixelStorageTest, TranscodingRefusesStoragesItCannotUse)
{
    TexturePixelStorage temporary(MemoryCategory::Temporary);
    TexturePixelStorage plain(kTexturePixelCategory, 4, 4, kTexFormatR8G8B8A8, 64, 1, 1, true, true);
    EXPECT_FALSE(TranscodeStorage(temporary, plain));
    TexturePixelStorage noBytes(kTexturePixelCategory, 4, 4, kTexFormatTranscodedRGB, 64, 1, 1, true, false);
    EXPECT_FALSE(TranscodeStorage(temporary, noBytes));
    EXPECT_FALSE(temporary.HasBytes());
    ReleaseTempStorage(temporary);
}

// ---- sampler settings ----

TEST(SamplerSettingsTest, DefaultsAndValidation)
{
    SamplerSettings settings;
    EXPECT_EQ(settings.filterMode, 1);
    EXPECT_EQ(settings.anisoLevel, 1);
    EXPECT_EQ(settings.mipBias, 0.0f);
    EXPECT_EQ(settings.wrapMode, 0);

    struct Case
    {
        int32_t filter, wrap, expectedFilter, expectedWrap;
    };
    // The filter is limited to 0..2 and the wrap mode to 0..1: -3 becomes 0, 5 becomes 2 and 9
    // becomes 1, while values in range stay.
    for (const Case& c : {Case{-3, -1, 0, 0}, Case{5, 9, 2, 1}, Case{2, 1, 2, 1}, Case{0, 0, 0, 0}})
    {
        // The fields are set in the order filter, anisotropy, mip bias, wrap. The odd values -4
        // and 7.5 must survive, as Validate leaves those two fields alone.
        settings = {c.filter, -4, 7.5f, c.wrap};
        settings.Validate();
        EXPECT_EQ(settings.filterMode, c.expectedFilter);
        EXPECT_EQ(settings.wrapMode, c.expectedWrap);
        EXPECT_EQ(settings.anisoLevel, -4);
        EXPECT_EQ(settings.mipBias, 7.5f);
    }
    settings.SetDefaults();
    EXPECT_EQ(settings.anisoLevel, 1);
}

TEST(SamplerSettingsTest, StoredAsSixteenBytesAndSwappedFieldByField)
{
    SamplerSettings settings = {2, 9, -1.5f, 1};
    // Four fields of four bytes in declaration order. Word 2 holds the bits of the float and is
    // checked by reading it back.
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { settings.Transfer(w); });
    ASSERT_EQ(bytes.size(), 16u);
    int32_t words[4];
    std::memcpy(words, bytes.data(), 16);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], 9);
    EXPECT_EQ(words[3], 1);

    SamplerSettings read;
    ReadWith(bytes, [&](auto& r) { read.Transfer(r); });
    EXPECT_EQ(read.mipBias, -1.5f);
    SamplerSettings swapped;
    // Written in the opposite byte order and read with swapping. Each four-byte field must be
    // turned round by itself; reversing the 16 bytes as one block would also exchange the fields.
    ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& w) { settings.Transfer(w); }),
                                  [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    EXPECT_EQ(swapped.filterMode, 2);
    EXPECT_EQ(swapped.anisoLevel, 9);
    EXPECT_EQ(swapped.mipBias, -1.5f);
    EXPECT_EQ(swapped.wrapMode, 1);
}

TEST(SwapBytesTest, SwapsTwoAndFourByteElementsOnly)
{
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The arguments are the element size and the number of elements, so 2 and 2 touch only the
    // first four bytes.
    SwapBytesByElementSize(data, 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), (std::vector<uint8_t>{2, 1, 4, 3, 5, 6, 7, 8}));
    SwapBytesByElementSize(data, 4, 2);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), (std::vector<uint8_t>{3, 4, 1, 2, 8, 7, 6, 5}));
    // Element sizes 8 and 3 are not supported and leave the data as the previous call left it.
    SwapBytesByElementSize(data, 8, 1);
    SwapBytesByElementSize(data, 3, 2);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), (std::vector<uint8_t>{3, 4, 1, 2, 8, 7, 6, 5}));
}

} // namespace
