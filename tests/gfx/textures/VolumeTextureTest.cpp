/*
 * Checks a 3D texture from creation through pixel access and upload to its stored form. The
 * fixture puts a recording device in place, so an upload can be judged by the parameters and first
 * byte it delivered, and a log capture lets each refusal be told apart by its code. Pixel storage
 * is one block holding the mip levels one after another, and most expected numbers are byte sizes
 * of that chain. The last test patches single fields of a serialized texture to see that
 * inconsistent sizes are turned down.
 */
#include "TextureTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "../../support/LogCapture.h"
#include "gfx/textures/VolumeTexture.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class VolumeRecordingDevice : public TextureRecordingDevice
{
public:
    void UploadTexture3D(int32_t, const TextureUploadParameters& parameters, const uint8_t* pixels) override
    {
        uploads.push_back(parameters);
        // A null pixel pointer is recorded as 0 instead of being read.
        firstBytes.push_back(pixels ? pixels[0] : 0);
    }
    std::vector<TextureUploadParameters> uploads;
    std::vector<uint8_t> firstBytes;
};

class VolumeTextureTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // The registration hook is in place before the base SetUp runs; the device and its
        // capabilities are set after it, so nothing done there replaces them.
        registerMore = &RegisterVolumeTextureClass;
        TextureTestBase::SetUp();
        volumeDevice = UseDevice<VolumeRecordingDevice>();
        GetGraphicsCaps().supports3DTextures = true;
    }

    VolumeRecordingDevice* volumeDevice = nullptr;
    LogCapture log;
};

TEST_F(VolumeTextureTest, CreateRefusesInOrderAndLaysOutTheChain)
{
    VolumeTexture* texture = Make<VolumeTexture>();
    // Each row is paired with the code it must log. The last depth is the lowest int32_t, spelled
    // as a subtraction because 2147483648 does not fit an int literal; it has a single bit set and
    // is reported with the size code 11704, not with the 11701 that a width of 3 gets.
    const struct
    {
        int32_t width, height, depth;
        TextureFormat format;
        int line;
    } refused[] = {
        {3, 4, 4, kTexFormatR8G8B8A8, 11701}, {4, 4, 4, 37, 11702},   {4, 4, 4, kTexFormatBC1, 11703},
        {4096, 1, 1, kTexFormatR8G8B8A8, 11704}, {1, 1, -2147483647 - 1, kTexFormatR8G8B8A8, 11704},
    };
    for (const auto& c : refused)
    {
        // Without clearing, a code logged by an earlier row could satisfy this one; two rows share
        // 11704.
        LogCapture::Records().clear();
        EXPECT_FALSE(texture->Create(c.width, c.height, c.depth, c.format, false)) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
        EXPECT_EQ(texture->GetPixelData(), nullptr);
    }
    GetGraphicsCaps().supports3DTextures = false;
    EXPECT_TRUE(texture->Create(0, 0, 0, kTexFormatR8G8B8A8, false)) << "device support is checked at upload";

    ASSERT_TRUE(texture->Create(4, 4, 4, kTexFormatR8G8B8A8, true));
    EXPECT_EQ(texture->GetMipLevelCount(), 3);
    // At 4 bytes a pixel the levels take 4 x 4 x 4 x 4 = 256, 2 x 2 x 2 x 4 = 32 and 4 bytes, 292
    // together, so level 1 starts at 256.
    EXPECT_EQ(texture->GetDataSize(), 292u);
    EXPECT_EQ(CalculateVolumeLevelOffset(kTexFormatR8G8B8A8, 1, 4, 4, 4), 256u);
    const uint8_t* data = texture->GetPixelData();
    EXPECT_TRUE(std::all_of(data, data + 292 + 4, [](uint8_t b) { return b == 0xCD; })) << "chain plus one pixel";
    // 3D support is still switched off from above, so the upload sends nothing and the texture
    // doesn't count as uploaded.
    texture->UploadData();
    EXPECT_TRUE(volumeDevice->uploads.empty());
    EXPECT_FALSE(texture->IsUploaded());
}

TEST_F(VolumeTextureTest, PixelsOfALevelAndUploadGivingThemUp)
{
    VolumeTexture* texture = Make<VolumeTexture>();
    ASSERT_TRUE(texture->Create(4, 2, 2, kTexFormatR8G8B8A8, true));
    std::vector<PackedColor> colors(16);
    // Green is 7 times the index, so a value read back tells which pixel it came from.
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = PackedColor{uint8_t(i), uint8_t(7 * i), 1, 2};
    // Level 0 has 4 x 2 x 2 = 16 pixels; a count of 15 is refused with a log entry.
    texture->SetPixels32(15, colors.data(), 0);
    EXPECT_TRUE(Logged(11708));
    texture->SetPixels32(16, colors.data(), 0);
    std::vector<PackedColor> read(16);
    ASSERT_TRUE(texture->GetPixels32(read.data(), 0));
    // Index 13 is x 1, y 1, z 1, since 1 + 1 x 4 + 1 x 8 = 13, and its green is 7 x 13 = 91.
    EXPECT_EQ(read[13].g, 91) << "the second slice follows the first";
    texture->RebuildMipMaps();
    ASSERT_TRUE(texture->GetPixels32(read.data(), 2)) << "the 1 x 1 x 1 level";
    std::vector<Color> floats(2);
    // Level 1 is 2 x 1 x 1, so two colors are enough room.
    ASSERT_TRUE(texture->GetPixelsFloat(floats.data(), 1));
    LogCapture::Records().clear();
    // The chain has levels 0 to 2, so level 3 is the first one out of range.
    EXPECT_FALSE(texture->GetPixels32(read.data(), 3));
    EXPECT_TRUE(Logged(11707));

    // A texture that is not readable drops its pixels once they are uploaded. From then on the
    // data pointer is null, the size is 0 and reading pixels fails with 11706.
    texture->SetReadable(false);
    texture->Apply(false);
    ASSERT_EQ(volumeDevice->uploads.size(), 1u);
    EXPECT_EQ(volumeDevice->uploads[0].depth, 2);
    EXPECT_EQ(volumeDevice->uploads[0].mipCount, 3);
    // Levels of 16, 2 and 1 pixels at 4 bytes each: 64 + 8 + 4 = 76.
    EXPECT_EQ(volumeDevice->uploads[0].dataSize, 4u * 2 * 2 * 4 + 2 * 4 + 4);
    EXPECT_EQ(volumeDevice->firstBytes[0], 0);
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_EQ(FindTextureById(texture->GetTextureId()), texture);
    EXPECT_EQ(texture->GetPixelData(), nullptr);
    EXPECT_EQ(texture->GetDataSize(), 0u);
    LogCapture::Records().clear();
    EXPECT_FALSE(texture->GetPixels32(read.data(), 0));
    EXPECT_TRUE(Logged(11706));
}

// With a render thread's device registered, an upload from this thread goes to
// this thread's device (the threaded one that records for the render thread),
// never to the render thread's own device behind its back.
TEST_F(VolumeTextureTest, AnUploadGoesToTheCallingThreadsDeviceNotTheRenderThreads)
{
    VolumeRecordingDevice renderThreads;
    SetRenderThreadGraphicsDevice(&renderThreads);
    VolumeTexture* texture = Make<VolumeTexture>();
    ASSERT_TRUE(texture->Create(4, 4, 4, kTexFormatR8G8B8A8, false));
    texture->Apply(false);
    // The registered device is a local of this test, so the pointer is withdrawn before the test
    // returns.
    SetRenderThreadGraphicsDevice(nullptr);
    EXPECT_EQ(volumeDevice->uploads.size(), 1u);
    EXPECT_TRUE(renderThreads.uploads.empty());
}

TEST_F(VolumeTextureTest, StoredFormRoundTripsAndRefusesSizesThatDisagree)
{
    VolumeTexture* source = Make<VolumeTexture>();
    ASSERT_TRUE(source->Create(4, 4, 2, kTexFormatR8G8B8A8, true));
    // 4 x 4 x 2 gives 32 pixels in level 0. The whole chain is 128 + 16 + 4 = 148 bytes.
    std::vector<PackedColor> colors(32, PackedColor{9, 8, 7, 6});
    source->SetPixels32(32, colors.data(), 0);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source->Transfer(w); });

    VolumeTexture* copy = Make<VolumeTexture>();
    ReadWith(bytes, [&](auto& r) { copy->Transfer(r); });
    ASSERT_EQ(copy->GetDataSize(), source->GetDataSize());
    EXPECT_EQ(copy->GetMipLevelCount(), 3);
    EXPECT_TRUE(std::equal(source->GetPixelData(), source->GetPixelData() + source->GetDataSize(),
                           copy->GetPixelData()));
    // The same texture once more in the opposite byte order, read into the copy that already holds
    // data; the new contents replace the old.
    ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& w) { source->Transfer(w); }),
                                  [&](auto& r) { copy->Transfer(r); }, kTransferSwapBytes);
    EXPECT_EQ(copy->GetDataSize(), source->GetDataSize());

    // The byte count sits just before the bytes; before it readable and
    // padding, the 16-byte sampler, then dataSize, mipCount, format, depth.
    const size_t countAt = bytes.size() - source->GetDataSize() - 4;
    // Counting back from the byte count: 4 bytes for readable and its padding, 16 for the sampler
    // and 4 for dataSize itself make 24. Each 4 bytes further back reaches mipCount, format and
    // depth in turn.
    const size_t dataSizeAt = countAt - 24;
    // Works on a fresh copy of the bytes, so each case has exactly one wrong field. The offsets
    // depend on the stored field order; a change to Transfer must be followed here.
    const auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> out = bytes;
        std::memcpy(out.data() + at, &value, 4);
        return out;
    };
    // The stored size of 4 x 4 x 2 allows 3 levels, so 9 is too many, and a depth of 64 would need
    // far more than 148 bytes.
    const struct
    {
        std::vector<uint8_t> data;
        const char* what;
    } refused[] = {
        {patched(dataSizeAt, source->GetDataSize() - 4), "a byte count above dataSize"},
        {patched(dataSizeAt, source->GetDataSize() + 4), "a byte count below dataSize"},
        {patched(dataSizeAt - 12, 64), "a depth the chain does not give"},
        {patched(dataSizeAt - 8, kTexFormatBC1), "a block format"},
        {patched(dataSizeAt - 4, 9), "more levels than the size allows"},
    };
    for (const auto& c : refused)
    {
        LogCapture::Records().clear();
        ReadWith(c.data, [&](auto& r) { copy->Transfer(r); });
        EXPECT_EQ(copy->GetPixelData(), nullptr) << c.what;
        EXPECT_TRUE(Logged(11710)) << c.what;
        // A refused read leaves no pixels behind, so an upload after it must not reach the device.
        // This test makes no successful upload, which is why the count stays at 0.
        copy->UploadData();
        EXPECT_EQ(volumeDevice->uploads.size(), 0u) << c.what;
    }
}

} // namespace
