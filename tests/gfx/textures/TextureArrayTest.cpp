/*
 * Exercises TextureArray, a stack of equally sized slices kept in one block, against a device that
 * records each array upload. The tests create an array, write and read its pixels by slice and
 * level, upload it, and pass it through its stored form. Most refusals are recognised by the line
 * number of the logged message, which tells which rule stopped the call. The log is captured for
 * the whole test, so loops over bad arguments clear it before each case. Device limits are set
 * small in SetUp and raised where a test needs to get past them.
 */
#include "TextureTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "../../support/LogCapture.h"
#include "gfx/textures/TextureArray.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct LayeredUpload
{
    // Borrowed from the caller and not copied, so it may be followed only while the texture still
    // holds those pixels. The upload test compares the address alone.
    const uint8_t* pixels;
    TextureUploadParameters parameters;
};

class ArrayRecordingDevice : public TextureRecordingDevice
{
public:
    void UploadTexture2DArray(int32_t, const TextureUploadParameters& parameters, const uint8_t* pixels) override
    {
        uploads.push_back({pixels, parameters});
    }
    // This list belongs to the derived device and must be read through arrayDevice.
    std::vector<LayeredUpload> uploads;
};

class TextureArrayTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // The registration hook has to be in place before the base SetUp runs, while the device
        // and its limits are changed only afterwards, so that the base setup cannot overwrite
        // them.
        registerMore = &RegisterTextureArrayClass;
        TextureTestBase::SetUp();
        arrayDevice = UseDevice<ArrayRecordingDevice>();
        GetGraphicsCaps().supports2DArrayTextures = true;
        GetGraphicsCaps().maxTextureSize = 256;
        GetGraphicsCaps().max3DTextureSize = 8;
    }

    ArrayRecordingDevice* arrayDevice = nullptr;
    LogCapture log;
};

TEST_F(TextureArrayTest, CreateChecksTheDeviceLimitsInOrder)
{
    TextureArray* texture = Make<TextureArray>();
    // Each row passes the tests that come before the one it is meant to fail, so the logged line
    // shows the order. Width 0 gets past the power-of-two test and is stopped by the width range,
    // and 48 never gets as far as the size limits.
    const struct
    {
        int32_t width, height, slices;
        TextureFormat format;
        int line;
        const char* text;
    } refused[] = {
        {0, 4, 1, kTexFormatR8G8B8A8, 18704, nullptr}, // 0 passes the power-of-two test
        {48, 64, 1, kTexFormatR8G8B8A8, 18702, nullptr}, {64, 64, 1, 37, 18703, "37"},
        {512, 64, 1, kTexFormatR8G8B8A8, 18704, "256"},  {64, 512, 1, kTexFormatR8G8B8A8, 18705, "256"},
        {64, 64, 0, kTexFormatR8G8B8A8, 18706, "1 to 8"}, {64, 64, 9, kTexFormatR8G8B8A8, 18706, "1 to 8"},
    };
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        EXPECT_FALSE(texture->Create(c.width, c.height, c.slices, c.format, false)) << c.line;
        EXPECT_TRUE(Logged(c.line, c.text)) << c.line;
    }
    GetGraphicsCaps().supports2DArrayTextures = false;
    EXPECT_FALSE(texture->Create(64, 64, 1, kTexFormatR8G8B8A8, false));
    EXPECT_TRUE(Logged(18701));
    EXPECT_EQ(texture->GetPixelData(), nullptr);
    GetGraphicsCaps().supports2DArrayTextures = true;

    // The limits are raised so that the next call gets past the side and slice tests and fails on
    // its total alone: one slice of 16384 x 16384 x 16 bytes is 4 GiB, and there are two.
    GetGraphicsCaps().maxTextureSize = 16384;
    GetGraphicsCaps().max3DTextureSize = 2048;
    EXPECT_FALSE(texture->Create(16384, 16384, 2, kTexFormatR32G32B32A32F, false));
    EXPECT_TRUE(Logged(18707));

    ASSERT_TRUE(texture->Create(256, 256, 4, kTexFormatR8G8B8A8, true));
    // 256 halves to 1 in nine levels. Their pixels add up to 65536 + 16384 + ... + 1 = 87381, or
    // 349524 bytes a slice, and four slices make 1398096.
    EXPECT_EQ(texture->GetMipLevelCount(), 9);
    EXPECT_EQ(texture->GetSliceSize(), 349524);
    EXPECT_EQ(texture->GetDataSize(), 1398096u);
    EXPECT_EQ(texture->GetDimension(), kTexDim2DArray);
    const uint8_t* data = texture->GetPixelData();
    EXPECT_TRUE(std::all_of(data, data + texture->GetDataSize(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(texture->Create(8, 8, 2, kTexFormatBC1, true)) << "block formats are accepted";
}

TEST_F(TextureArrayTest, PixelAccessChecksSliceLevelAndCount)
{
    TextureArray* texture = Make<TextureArray>();
    std::vector<PackedColor> read(32);
    EXPECT_FALSE(texture->GetPixels32(32, read.data(), 0, 0));
    EXPECT_TRUE(Logged(18708));
    ASSERT_TRUE(texture->Create(4, 2, 3, kTexFormatR8G8B8A8, true));
    ASSERT_EQ(texture->GetMipLevelCount(), 3);
    std::vector<PackedColor> colors(8);
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = PackedColor{uint8_t(i), uint8_t(3 * i), 5, 6};

    const std::vector<uint8_t> before(texture->GetPixelData(), texture->GetPixelData() + texture->GetDataSize());
    // A write must not bring more colours than the level has: 9 is refused for 4 x 2 pixels, and
    // the copy taken above shows that nothing was written before the refusal. Reading differs,
    // since there the count is only the room available.
    texture->SetPixels32(9, colors.data(), 1, 0);
    EXPECT_TRUE(Logged(18711));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), texture->GetPixelData()));

    texture->SetPixels32(8, colors.data(), 2, 0);
    // A slice is 44 bytes, so slice 2 starts at 88, pixel 5 lies 20 bytes further and its green
    // byte is at 109. The value is 3 x 5 = 15.
    EXPECT_EQ(texture->GetPixelData()[2 * texture->GetSliceSize() + 5 * 4 + 1], 15);
    ASSERT_TRUE(texture->GetPixels32(9, read.data(), 2, 0)) << "a larger capacity is fine";
    EXPECT_EQ(read[5].g, 15);
    std::vector<Color> floats(8);
    ASSERT_TRUE(texture->GetPixelsFloat(8, floats.data(), 2, 0));
    EXPECT_NEAR(floats[5].g, 15 / 255.0f, 1e-6);
    std::vector<Color> one(1, Color(1, 0, 0, 1));
    EXPECT_TRUE(texture->SetPixelsFloat(1, one.data(), 0, 2)) << "the 1 x 1 level";

    // Valid slices and levels both run from 0 to 2 here, so -1 and 3 lie just outside. A count of
    // 7 is one short of the 8 pixels in the top level.
    const struct
    {
        int32_t slice, level, count;
        int line;
    } refused[] = {
        {-1, 0, 8, 18709}, {3, 0, 8, 18709}, {0, -1, 8, 18710}, {0, 3, 8, 18710}, {0, 0, 7, 18711},
    };
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        EXPECT_FALSE(texture->GetPixels32(c.count, read.data(), c.slice, c.level)) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
    LogCapture::Records().clear();
    EXPECT_FALSE(texture->GetPixels32(0, read.data(), 0, 0));
    EXPECT_TRUE(LogCapture::Records().empty()) << "no colours, no message";
}

TEST_F(TextureArrayTest, ExtractImageCopiesTheTopLevelOfSliceZeroDecodingBlocks)
{
    TextureArray* texture = Make<TextureArray>();
    const Texture& base = *texture;
    std::vector<PackedColor> out(16, PackedColor{0, 0, 0, 0});
    // The image refers to the memory of out, with 16 bytes per row, so whatever is extracted can
    // be read from the vector directly.
    const ImageRef destination(4, 4, 16, kTexFormatR8G8B8A8, out.data());
    EXPECT_FALSE(base.ExtractImage(destination, 0, false, 0)) << "no pixels";

    ASSERT_TRUE(texture->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    std::vector<PackedColor> colors(16, PackedColor{1, 2, 3, 4});
    colors[5] = PackedColor{9, 8, 7, 6};
    texture->SetPixels32(16, colors.data(), 0, 0);
    // Slice 1 gets a different colour so that the image index of 1 passed below would show if it
    // were used.
    const std::vector<PackedColor> other(16, PackedColor{50, 50, 50, 50});
    texture->SetPixels32(16, other.data(), 1, 0);
    EXPECT_TRUE(base.ExtractImage(destination, 0, false, 1)) << "the image index is not used";
    EXPECT_EQ(out[0].a, 4);
    EXPECT_EQ(out[5].r, 9);
    EXPECT_EQ(out[15].b, 3);

    ASSERT_TRUE(texture->Create(4, 4, 1, kTexFormatBC1, false));
    // A zeroed BC1 block decodes to opaque black. Copying the bytes instead would leave alpha at
    // 0, so the alpha of 255 is what proves the decoding.
    std::memset(const_cast<uint8_t*>(texture->GetPixelData()), 0, texture->GetDataSize());
    EXPECT_TRUE(base.ExtractImage(destination, 0, false, 0));
    EXPECT_EQ(out[0].r, 0) << "the block is decoded, not copied as bytes";
    EXPECT_EQ(out[0].a, 255);
}

TEST_F(TextureArrayTest, UploadKeepsThePixelsAndNeedsArraySupport)
{
    TextureArray* texture = Make<TextureArray>();
    ASSERT_TRUE(texture->Create(8, 8, 2, kTexFormatR8G8B8A8, true));
    GetGraphicsCaps().supports2DArrayTextures = false;
    // Without array support Apply sends nothing and leaves the texture marked as not uploaded, so
    // a later Apply can still do the work.
    texture->Apply(true);
    EXPECT_TRUE(arrayDevice->uploads.empty());
    EXPECT_FALSE(texture->IsUploaded());
    GetGraphicsCaps().supports2DArrayTextures = true;

    texture->Apply(true);
    ASSERT_EQ(arrayDevice->uploads.size(), 1u);
    const LayeredUpload& up = arrayDevice->uploads[0];
    EXPECT_EQ(up.pixels, texture->GetPixelData());
    // dataSize is the size of one slice with its levels, not of the whole block; depth carries the
    // number of slices. Four levels cover 8, 4, 2 and 1.
    EXPECT_EQ(up.parameters.dataSize, uint32_t(texture->GetSliceSize()));
    EXPECT_EQ(up.parameters.depth, 2);
    EXPECT_EQ(up.parameters.mipCount, 4);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_NE(texture->GetPixelData(), nullptr);
    EXPECT_EQ(FindTextureById(texture->GetTextureId()), texture);

    texture->SetDataReleased(true);
    texture->UnloadFromDevice(false);
    EXPECT_TRUE(texture->IsUploaded()) << "released pixels keep the device copy";
    texture->UnloadFromDevice(true);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(device->deleted.back(), texture->GetTextureId());

    // Creating again replaces the former contents. RebuildMipMaps then refuses the block format
    // with a message.
    ASSERT_TRUE(texture->Create(8, 8, 1, kTexFormatBC1, true));
    LogCapture::Records().clear();
    texture->RebuildMipMaps();
    EXPECT_TRUE(Logged(18712));
}

TEST_F(TextureArrayTest, WakeAfterLoadUploadsWithPixelsOrOutsideModes0And4)
{
    TextureArray* empty = Make<TextureArray>();
    empty->WakeAfterLoad(0);
    TextureArray* texture = Make<TextureArray>();
    ASSERT_TRUE(texture->Create(4, 4, 1, kTexFormatR8G8B8A8, false));
    texture->WakeAfterLoad(4);
    // The single upload is that of the texture with pixels, even in mode 4. The empty one, woken
    // in mode 0, added nothing.
    EXPECT_EQ(arrayDevice->uploads.size(), 1u);
    EXPECT_FALSE(empty->IsUploaded());
}

TEST_F(TextureArrayTest, StoredFormRoundTripsAndRefusesSizesThatDisagree)
{
    TextureArray* source = Make<TextureArray>();
    ASSERT_TRUE(source->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    std::vector<PackedColor> colors(16, PackedColor{9, 8, 7, 6});
    source->SetPixels32(16, colors.data(), 1, 0);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source->Transfer(w); });

    TextureArray* copy = Make<TextureArray>();
    ReadWith(bytes, [&](auto& r) { copy->Transfer(r); });
    ASSERT_EQ(copy->GetDataSize(), source->GetDataSize());
    EXPECT_EQ(copy->GetSliceSize(), source->GetSliceSize());
    EXPECT_TRUE(std::equal(source->GetPixelData(), source->GetPixelData() + source->GetDataSize(),
                           copy->GetPixelData()));
    ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& w) { source->Transfer(w); }),
                                  [&](auto& r) { copy->Transfer(r); }, kTransferSwapBytes);
    EXPECT_EQ(copy->GetSliceSize(), source->GetSliceSize());

    // The byte count sits just before the bytes; before it readable and
    // padding, colour space, the 16-byte sampler, then dataSize, mipCount,
    // format, sliceCount.
    const size_t countAt = bytes.size() - source->GetDataSize() - 4;
    // The 28 bytes are dataSize itself, 16 for the sampler, 4 for the colour space and 4 for the
    // readable byte with its padding.
    const size_t dataSizeAt = countAt - 28;
    // Works on a copy, so each case differs from the valid form in one number only.
    const auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> out = bytes;
        std::memcpy(out.data() + at, &value, 4);
        return out;
    };
    const struct
    {
        std::vector<uint8_t> data;
        const char* what;
    } refused[] = {
        {patched(dataSizeAt, source->GetDataSize() - 4), "a byte count above dataSize"},
        {patched(dataSizeAt, source->GetDataSize() + 4), "a byte count below dataSize"},
        {patched(dataSizeAt - 12, 20), "a slice count the chain does not give"},
        {patched(dataSizeAt - 8, 99), "an invalid format"},
        {patched(dataSizeAt - 4, 7), "more levels than the size allows"},
    };
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        ReadWith(c.data, [&](auto& r) { copy->Transfer(r); });
        // The copy still held pixels from the reads above, so the first case also shows that a
        // refused read discards the old contents.
        EXPECT_EQ(copy->GetPixelData(), nullptr) << c.what;
        EXPECT_EQ(copy->GetDataSize(), 0u) << c.what;
        EXPECT_TRUE(Logged(18713)) << c.what;
        std::vector<PackedColor> read(16);
        EXPECT_FALSE(copy->GetPixels32(16, read.data(), 1, 0)) << c.what;
        copy->UploadData();
        EXPECT_TRUE(arrayDevice->uploads.empty()) << c.what;
    }
}

} // namespace
