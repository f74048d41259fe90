/*
 * Checks how a Texture2D stores, converts, uploads and reads back its pixels, with a test device
 * that records uploads, reads and samplers instead of drawing. The first fixture drives the direct
 * path: pixels are written into the shared storage, optionally resized or compressed, then sent by
 * UploadData or Apply, and the tests compare the recorded parameters and bytes. The second fixture
 * adds a file system and an upload queue for textures whose pixels stay in a file:
 * StartAsyncUpload queues a request and WakeAfterLoad completes it. Fresh storage is expected to
 * hold 0xCD bytes, so an untouched pixel can be told from a written one. Graphics caps are global
 * and are set at the start of the tests that depend on them.
 */
#include "TextureTestSupport.h"

#include "../../support/LogCapture.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "images/ImageCodecs.h"
#include "gfx/textures/TextureUploadBindings.h"
#include "resources/upload/TextureUploadQueue.h"
#include "support/TempDir.h"

#include <cstring>
#include <fstream>

namespace {

class Texture2DPixelsTest : public TextureTestBase
{
protected:
    // The texture has one image, so 0 is its valid image index. The level count of -1 leaves the
    // number of levels to the flags: with kTexture2DMipMaps a 4 x 4 texture gets 3 levels (4, 2,
    // 1).
    Texture2D* MakeRgba(int32_t width, int32_t height, uint32_t flags = 0)
    {
        Texture2D* texture = Make();
        // EXPECT rather than ASSERT, because a fatal assertion can be used in functions returning
        // void and this one returns the texture.
        EXPECT_TRUE(texture->Reinitialize(width, height, kTexFormatR8G8B8A8, flags, 1, -1, nullptr));
        return texture;
    }
    // Scans the static record list, so it needs no LogCapture argument, but the caller must have
    // one alive while the tested call runs. The match is a case-sensitive substring.
    static bool Logged(const char* part)
    {
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.message.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Texture2DPixelsTest, SinglePixelsWrapOrClampAndUnreadableReadsGiveWhite)
{
    Texture2D* texture = MakeRgba(4, 4);
    // The arguments are image, x, y and colour. The read at (5, 6) below lands on the same pixel
    // because 5 mod 4 is 1 and 6 mod 4 is 2.
    texture->SetPixel(0, 1, 2, Color(1, 0, 0, 1));
    EXPECT_EQ(texture->GetPixel(0, 1, 2), Color(1, 0, 0, 1));
    EXPECT_EQ(texture->GetPixel(0, 5, 6), Color(1, 0, 0, 1)) << "wrap mode 0 repeats";
    // The mode is consulted at each read, so changing it needs no new storage or upload. Clamped,
    // (5, 6) becomes (3, 3), which still holds the fill bytes and not red.
    texture->GetSamplerSettings().wrapMode = 1;
    EXPECT_NE(texture->GetPixel(0, 5, 6), Color(1, 0, 0, 1)) << "wrap mode 1 clamps to (3, 3)";

    {
        // The inner block ends this capture before the next one starts, so the count of exactly
        // one record covers the bad image index alone.
        LogCapture log;
        EXPECT_EQ(texture->GetPixel(2, 0, 0), Color(1, 1, 1, 1));
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_NE(log.Records()[0].message.find("2"), std::string::npos);
        EXPECT_NE(log.Records()[0].message.find("0 to 0"), std::string::npos) << "names imageCount - 1";
        EXPECT_EQ(log.Records()[0].context, texture);
    }
    // Make without Reinitialize leaves the texture with no pixel storage, the state in which both
    // read paths must fall back to white and log.
    Texture2D* released = Make();
    LogCapture log;
    EXPECT_EQ(released->GetPixel(0, 0, 0), Color(1, 1, 1, 1));
    EXPECT_EQ(released->GetPixelBilinear(0, 0.5f, 0.5f), Color(1, 1, 1, 1));
    EXPECT_FALSE(log.Records().empty());
}

TEST_F(Texture2DPixelsTest, SetPixelRefusesBlockFormats)
{
    Texture2D* texture = Make();
    // A 4 x 4 BC1 image is one block. A single texel has no bytes of its own there, so SetPixel
    // has to refuse.
    ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatBC1, 0, 1, 1, nullptr));
    LogCapture log;
    texture->SetPixel(0, 0, 0, Color(1, 0, 0, 1));
    EXPECT_TRUE(Logged("compressed"));
}

TEST_F(Texture2DPixelsTest, WritesUnshareSoAHeldReferenceNeverSeesThem)
{
    Texture2D* texture = MakeRgba(4, 4);
    TexturePixelStorage* held = texture->GetPixelStorage();
    // The second reference marks the storage as shared. SetPixels32 must then give the texture a
    // storage of its own before writing, which is why the pointer changes.
    held->AddReference();
    const std::vector<uint8_t> before(held->GetBytes(), held->GetBytes() + 64);
    // Zeroes differ from the fill bytes, so a write that went into the held storage would show in
    // the memcmp. The 64 bytes are 4 x 4 pixels of 4 bytes.
    const PackedColor colors[16] = {};
    texture->SetPixels32(0, colors, 16);
    EXPECT_NE(texture->GetPixelStorage(), held);
    EXPECT_EQ(std::memcmp(held->GetBytes(), before.data(), 64), 0);
    // Gives back the reference added above. The texture has moved to another storage, so this
    // pointer is now the test's to release.
    ReleasePixelStorage(held);
}

TEST_F(Texture2DPixelsTest, SetPixels32NeedsTheExactCountAndRectanglesInsideTheLevel)
{
    Texture2D* texture = MakeRgba(4, 4);
    std::vector<PackedColor> colors(16, PackedColor{1, 2, 3, 4});
    LogCapture log;
    // Level 0 needs 16 colours. A count of 15 is refused silently, with neither a log record nor a
    // partial write.
    texture->SetPixels32(0, colors.data(), 15);
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[0], 0xCD) << "one short changes nothing";
    // Columns and rows 3 to 4 reach past the last index, 3. The whole rectangle is dropped, not
    // clipped: pixel (3, 3), number 3 * 4 + 3 = 15, would otherwise have been written.
    texture->SetPixels32Rect(3, 3, 2, 2, 0, colors.data());
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[15 * 4], 0xCD) << "outside the level does nothing";
    // The 2 x 2 rectangle starts at (1, 1), which is pixel 1 * 4 + 1 = 5 of the level. Pixel 0
    // lies outside it and keeps its fill.
    texture->SetPixels32Rect(1, 1, 2, 2, 0, colors.data());
    std::vector<PackedColor> out(16);
    ASSERT_TRUE(texture->GetPixels32(0, out.data(), 16));
    EXPECT_EQ(out[5].g, 2);
    EXPECT_EQ(out[0].r, 0xCD);
    EXPECT_TRUE(texture->GetPixels32Rect(0, 0, 0, 3, 0, out.data(), 0)) << "empty rectangles succeed at once";
}

TEST_F(Texture2DPixelsTest, GetPixels32ChecksCapacityAndDecodesBlockLevels)
{
    Texture2D* bc1 = Make();
    ASSERT_TRUE(bc1->Reinitialize(4, 4, kTexFormatBC1, kTexture2DMipMaps, 1, 3, nullptr));
    std::vector<PackedColor> out(64);
    {
        LogCapture log;
        // Level 2 is 1 x 1, but its BC1 block decodes to 16 texels, so this call wants room for 16
        // and rejects 15.
        EXPECT_FALSE(bc1->GetPixels32(2, out.data(), 15)) << "level 2 is taken as 4 x 4";
        EXPECT_TRUE(Logged("15"));
    }
    EXPECT_TRUE(bc1->GetPixels32(2, out.data(), 16));

    Texture2D* bc3 = Make();
    // 6 x 6 in BC3 is stored as 2 x 2 blocks, which decode to 8 x 8 texels. The decoder's extra
    // columns and rows must be cut off before the caller's 36 entries are filled.
    ASSERT_TRUE(bc3->Reinitialize(6, 6, kTexFormatBC3, 0, 1, 1, nullptr));
    std::memset(bc3->GetPixelStorage()->GetBytes(), 0, bc3->GetPixelStorage()->bytes.size());
    // The marker value 9 shows where writing stops: entry 35 is the last pixel and turns to 0,
    // entry 36 must stay 9.
    std::fill(out.begin(), out.end(), PackedColor{9, 9, 9, 9});
    ASSERT_TRUE(bc3->GetPixels32(0, out.data(), 36));
    EXPECT_EQ(out[35].r, 0);
    EXPECT_EQ(out[36].r, 9) << "only the 6 x 6 part is returned";

    Texture2D* none = Make();
    EXPECT_FALSE(none->GetPixels32(0, out.data(), 64));
}

TEST_F(Texture2DPixelsTest, LoadRawDataNeedsTheImageSizeAndStorage)
{
    Texture2D* texture = MakeRgba(2, 2);
    // The image takes 2 x 2 x 4 = 16 bytes. So 15 is one short, while 20 is accepted and byte 15
    // is the last one copied.
    std::vector<uint8_t> bytes(20, 7);
    EXPECT_FALSE(texture->LoadRawData(bytes.data(), 15));
    EXPECT_TRUE(texture->LoadRawData(bytes.data(), 20)) << "extra bytes are ignored";
    EXPECT_EQ(texture->GetPixelStorage()->GetBytes()[15], 7);

    // Readability must go first: UploadData drops the storage of a texture that is not readable,
    // and that missing storage is the case tested next.
    texture->SetReadable(false);
    texture->UploadData();
    ASSERT_EQ(texture->GetPixelStorage(), nullptr);
    LogCapture log;
    EXPECT_FALSE(texture->LoadRawData(bytes.data(), 20)) << "no storage is not a success";
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].context, texture);
}

TEST_F(Texture2DPixelsTest, EncodingRefusesBlockFormatsAndWritesPng)
{
    Texture2D* texture = MakeRgba(4, 4);
    DynamicArray<uint8_t> png(MemoryCategory::Temporary);
    ASSERT_TRUE(texture->EncodeToPNG(png));
    // The PNG signature is 8 bytes long with 'P' as its second byte, so more than 8 bytes means
    // that something follows it. A JPEG stream starts with 0xFF.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    DynamicArray<uint8_t> jpeg(MemoryCategory::Temporary);
    EXPECT_TRUE(texture->EncodeToJPEG(jpeg, 75));
    EXPECT_EQ(jpeg[0], 0xFF);

    Texture2D* bc1 = Make();
    ASSERT_TRUE(bc1->Reinitialize(4, 4, kTexFormatBC1, 0, 1, 1, nullptr));
    LogCapture log;
    EXPECT_FALSE(bc1->EncodeToPNG(png));
    // The first letter is left out so that the match holds for either capitalisation of the word.
    EXPECT_TRUE(Logged("ompressed"));
}

TEST_F(Texture2DPixelsTest, ResizeNeedsReadableAndAnUncompressedFormat)
{
    Texture2D* texture = MakeRgba(4, 4);
    // The texture is still readable here, so the block format is the one reason for the refusal.
    // The last call turns this round, with a plain format on an unreadable texture.
    EXPECT_FALSE(texture->Resize(8, 8, kTexFormatBC1, false));
    EXPECT_TRUE(texture->Resize(8, 16, kTexFormatR8G8B8A8, true));
    EXPECT_EQ(texture->GetPixelStorage()->height, 16);
    // The level count follows the longer side: 16, 8, 4, 2, 1 makes 5.
    EXPECT_EQ(texture->GetMipLevelCount(), 5);
    texture->SetReadable(false);
    EXPECT_FALSE(texture->Resize(2, 2, kTexFormatR8G8B8A8, false));
}

TEST_F(Texture2DPixelsTest, ApplyMakingUnreadableUploadsThenDropsThePixels)
{
    Texture2D* texture = MakeRgba(4, 4, kTexture2DMipMaps);
    texture->SetPixel(0, 0, 0, Color(0, 0, 0, 0));
    // Both steps are asked for at once: upload, then make unreadable. The upload has to come
    // first, since the pixels are gone afterwards; the device record proves it saw all 3 levels.
    texture->Apply(true, true);
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].parameters.uploadFlags, 1u) << "0x10 only while readable";
    EXPECT_EQ(device->uploads[0].parameters.mipCount, 3);
    EXPECT_FALSE(texture->IsReadable());
    EXPECT_TRUE(texture->IsDataReleased());
    EXPECT_EQ(texture->GetPixelStorage(), nullptr);
    LogCapture log;
    EXPECT_EQ(texture->GetPixel(0, 0, 0), Color(1, 1, 1, 1));
    EXPECT_TRUE(Logged("not readable"));
}

TEST_F(Texture2DPixelsTest, RebuildMipMapsFillsEveryLevelFromTheTop)
{
    Texture2D* texture = MakeRgba(4, 4, kTexture2DMipMaps);
    // One colour everywhere averages to itself, so the 1 x 1 level can be compared exactly.
    // Without the rebuild it would still hold the fill bytes.
    std::vector<PackedColor> colors(16, PackedColor{10, 20, 30, 40});
    texture->SetPixels32(0, colors.data(), 16);
    texture->RebuildMipMaps();
    std::vector<PackedColor> out(1);
    ASSERT_TRUE(texture->GetPixels32(2, out.data(), 1));
    EXPECT_EQ(out[0].g, 20);
}

TEST_F(Texture2DPixelsTest, CompressChoosesBc1OrBc3AndOnlyOnce)
{
    GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = true;
    Texture2D* opaque = Make();
    ASSERT_TRUE(opaque->Reinitialize(8, 8, 3, 0, 1, 1, nullptr));
    opaque->Compress(false);
    EXPECT_EQ(opaque->GetTextureFormat(), kTexFormatBC1);
    // The count is taken after the first Compress, so whatever that call uploaded is not held
    // against the second one.
    const size_t uploads = device->uploads.size();
    opaque->Compress(false);
    EXPECT_EQ(device->uploads.size(), uploads) << "a second call does nothing";

    Texture2D* alpha = MakeRgba(8, 8, kTexture2DMipMaps);
    // Compression keeps the mip chain: 8 x 8 has the levels 8, 4, 2 and 1, four before and after.
    alpha->Compress(true);
    EXPECT_EQ(alpha->GetTextureFormat(), kTexFormatBC3);
    EXPECT_EQ(alpha->GetMipLevelCount(), 4);

    // With BC3 unsupported the texture must keep its format and pixels, not fall back to BC1,
    // which it would otherwise pick for format 3.
    GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = false;
    Texture2D* unsupported = MakeRgba(8, 8);
    unsupported->Compress(false);
    EXPECT_EQ(unsupported->GetTextureFormat(), kTexFormatR8G8B8A8);
}

// RGBA32 levels are encoded where they lie, other formats through a converted
// copy: either way every level, edge blocks included, must come out as the block
// encoder makes it from that level's RGBA32 pixels.
TEST_F(Texture2DPixelsTest, CompressEncodesEveryLevelFromItsOwnPixels)
{
    GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = true;
    struct Case
    {
        TextureFormat format;
        TextureFormat expected;
    };
    // The two cases take the two routes: the first is encoded in place to BC3, the second is
    // converted to RGBA32 and then encoded to BC1.
    for (const Case c : {Case{kTexFormatR8G8B8A8, kTexFormatBC3}, Case{3, kTexFormatBC1}})
    {
        Texture2D* texture = Make();
        ASSERT_TRUE(texture->Reinitialize(12, 6, c.format, kTexture2DMipMaps, 1, -1, nullptr));
        TexturePixelStorage& storage = *texture->GetPixelStorage();
        // Fills the bytes of all levels with a varying pattern. The lower levels are thus not
        // averages of the top one, and a level built from the wrong source pixels gives different
        // blocks.
        for (size_t i = 0; i < storage.bytes.size(); ++i)
            storage.GetBytes()[i] = uint8_t(i * 37u ^ (i >> 3));
        const int32_t levels = texture->GetMipLevelCount();
        ASSERT_EQ(levels, 4);
        // The decoded pixels are saved before Compress, which replaces the stored format and would
        // leave nothing exact to compare with.
        std::vector<std::vector<PackedColor>> pixels(static_cast<size_t>(levels));
        for (int32_t level = 0; level < levels; ++level)
        {
            // The level sizes are 12 x 6, 6 x 3, 3 x 1 and 1 x 1, giving 72, 18, 3 and 1 pixels.
            // The floor of 1 keeps the short side from reaching 0. The last three sizes all have
            // partly filled blocks.
            pixels[size_t(level)].resize(size_t(std::max(12 >> level, 1) * std::max(6 >> level, 1)));
            ASSERT_TRUE(texture->GetPixels32(level, pixels[size_t(level)].data(),
                                             int32_t(pixels[size_t(level)].size())));
        }

        texture->Compress(false);
        ASSERT_EQ(texture->GetTextureFormat(), c.expected);
        ASSERT_EQ(texture->GetMipLevelCount(), levels);
        for (int32_t level = 0; level < levels; ++level)
        {
            const int32_t width = std::max(12 >> level, 1), height = std::max(6 >> level, 1);
            // The size of the first 'level' levels together is the offset of the next one, so
            // level 0 starts at 0.
            const int32_t offset = CalculateMipLevelsByteSize(12, 6, c.expected, level);
            // Partly covered blocks count in full: a 6 x 3 level takes 2 x 1 blocks, which is 16
            // bytes in BC1 and 32 in BC3.
            const int32_t size = CalculateImageByteSize(width, height, c.expected);
            std::vector<uint8_t> expected(static_cast<size_t>(size));
            CompressRGBAToDXT(reinterpret_cast<const uint8_t*>(pixels[size_t(level)].data()), width, height,
                              expected.data(), c.expected == kTexFormatBC3, false);
            EXPECT_EQ(
                std::memcmp(texture->GetPixelStorage()->GetBytes() + offset, expected.data(), size_t(size)),
                0)
                << "format " << c.format << " level " << level;
        }
    }
}

TEST_F(Texture2DPixelsTest, UnusableSizeUploadsAResampledMainAndAnUnscaledAux)
{
    // Without support for other sizes, 100 x 100 cannot be used as it is and both device textures
    // become 128 x 128.
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    Texture2D* texture = MakeRgba(100, 100);
    // With a single colour the resampled and the unscaled copy begin with the same byte, so the
    // loop below can check both records alike.
    std::vector<PackedColor> colors(100 * 100, PackedColor{200, 100, 50, 255});
    texture->SetPixels32(0, colors.data(), int32_t(colors.size()));
    TexturePixelStorage* storage = texture->GetPixelStorage();
    texture->UploadData();
    ASSERT_EQ(device->uploads.size(), 2u);
    const UploadRecord& main = device->uploads[0];
    const UploadRecord& aux = device->uploads[1];
    EXPECT_EQ(main.textureId, texture->GetTextureId());
    EXPECT_EQ(aux.textureId, texture->GetRawAuxTextureId());
    EXPECT_TRUE(texture->HasAuxTexture());
    for (const UploadRecord* r : {&main, &aux})
    {
        EXPECT_EQ(r->parameters.width, 128);
        EXPECT_EQ(r->parameters.height, 128);
        // 0x11 is the flag 1 seen in the unreadable upload plus 0x10, as this texture stays
        // readable.
        EXPECT_EQ(r->parameters.uploadFlags, 0x11u);
        EXPECT_EQ(r->firstBytes[0], 200);
    }
    // Both ids must lead back to the same texture, as the device knows the auxiliary one by an id
    // of its own. Each of the two also gets its sampler state.
    EXPECT_EQ(FindTextureById(texture->GetRawAuxTextureId()), texture);
    EXPECT_EQ(FindTextureById(texture->GetTextureId()), texture);
    EXPECT_EQ(device->samplers.size(), 2u);
    EXPECT_EQ(storage->GetReferenceCount(), 1) << "the device dropped what it was handed";
}

TEST_F(Texture2DPixelsTest, UsableSizeUploadsTheOwnStorageOnce)
{
    Texture2D* texture = MakeRgba(64, 32);
    texture->UploadData();
    ASSERT_EQ(device->uploads.size(), 1u);
    // Equal addresses show that a usable size is uploaded straight from the storage, with no
    // intermediate copy.
    EXPECT_EQ(device->uploads[0].pixels, texture->GetPixelStorage()->GetBytes());
    EXPECT_FALSE(texture->HasAuxTexture());
    EXPECT_EQ(texture->GetPixelStorage()->GetReferenceCount(), 1);
}

TEST_F(Texture2DPixelsTest, UploadPixelCopySendsTheCurrentPixelsWithoutNewMipLevels)
{
    Texture2D* texture = MakeRgba(64, 32);
    ImageRef image;
    ASSERT_TRUE(texture->GetWritableImage(image, 0, 0));
    image.GetImageData()[0] = 0x5A;
    // The address is read after GetWritableImage, which may have to replace a shared storage. The
    // upload is expected to use this same memory, including the byte written through the image.
    const uint8_t* pixels = texture->GetPixelStorage()->GetBytes();
    texture->UploadPixelCopy();
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].pixels, pixels);
    EXPECT_EQ(device->uploads[0].pixels[0], 0x5A);
    EXPECT_TRUE(texture->IsUploaded());
}

TEST_F(Texture2DPixelsTest, UsageModeSixKeepsTheUnscaledCopyAsMain)
{
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    // 100 x 60 rounds up to 128 x 64. In mode 6 the single upload is the unscaled copy under the
    // main id, so no auxiliary texture is needed.
    Texture2D* texture = MakeRgba(100, 60);
    texture->SetUsageMode(6);
    texture->UploadData();
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].parameters.width, 128);
    EXPECT_EQ(texture->GetDeviceHeight(), 64);
    EXPECT_FALSE(texture->HasAuxTexture());
}

TEST_F(Texture2DPixelsTest, ChooseSourceMipLevelRoundsToPowersOfTwo)
{
    struct Case
    {
        int32_t sw, sh, dw, dh, level;
    };
    // The results fit rounding the source up to powers of two and taking the smaller number of
    // halvings of the two axes. 256 x 64 to 32 x 32 gives min(3, 1) = 1; 1000 x 600 counts as 1024
    // x 1024, and 1024 / 16 is 64, so 6. A larger target gives 0.
    const Case cases[] = {{100, 100, 128, 128, 0}, {100, 100, 64, 64, 1}, {256, 64, 32, 32, 1},
                          {16, 16, 64, 64, 0}, {1000, 600, 16, 16, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSourceMipLevel(c.sw, c.sh, c.dw, c.dh), c.level) << c.sw << "x" << c.sh;
}

TEST_F(Texture2DPixelsTest, BlockFormatAuxCopiesBlocksFromTheChosenLevel)
{
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    Texture2D* texture = Make();
    // 12 x 8 is whole blocks, 3 x 2, but 12 is no power of two. Resampling needs texels, so the
    // main copy is decoded, while the unscaled copy can take the blocks as they are.
    ASSERT_TRUE(texture->Reinitialize(12, 8, kTexFormatBC1, 0, 1, 1, nullptr));
    std::memset(texture->GetPixelStorage()->GetBytes(), 0x5A, texture->GetPixelStorage()->imageBytes);
    texture->UploadData();
    ASSERT_EQ(device->uploads.size(), 2u);
    EXPECT_EQ(device->uploads[0].parameters.format, kTexFormatR8G8B8A8) << "main is decoded";
    EXPECT_EQ(device->uploads[1].parameters.format, kTexFormatBC1);
    EXPECT_EQ(device->uploads[1].parameters.width, 16);
    EXPECT_EQ(device->uploads[1].firstBytes[0], 0x5A);
}

} // namespace

namespace {

TEST_F(Texture2DPixelsTest, ReadPixelsClipsTheSourceAndRefusesBadArguments)
{
    Texture2D* texture = MakeRgba(100, 8);
    // The source starts 10 columns left of the target, so 100 columns shrink to 90 and the read
    // starts at x 0. The destination stays at column 0: pixels 0 to 89 are replaced and pixel 90
    // keeps its fill.
    texture->ReadPixels(0, -10, 0, 100, 4, 0, 0, false, false);
    ASSERT_EQ(device->reads.size(), 1u);
    EXPECT_EQ(device->reads[0], (std::array<int32_t, 4>{0, 0, 90, 4})) << "90 columns from x 0";
    std::vector<PackedColor> out(800);
    ASSERT_TRUE(texture->GetPixels32(0, out.data(), 800));
    EXPECT_EQ(out[89].r, 0x77);
    EXPECT_EQ(out[90].r, 0xCD);

    struct Case
    {
        int32_t sx, w, dx, dy;
        bool logs;
    };
    // A source wholly left of the target leaves nothing to read.
    const Case refused[] = {{0, 4, -1, 0, true}, {0, 4, 100, 0, true}, {0, -1, 0, 0, true}, {-200, 100, 0, 0, false}};
    // Destination columns run from 0 to 99, so -1 and 100 are both errors, as is a negative width.
    // The last case covers columns -200 to -101: its arguments are valid, so it ends quietly
    // without a log record.
    for (const Case& c : refused)
    {
        LogCapture log;
        texture->ReadPixels(0, c.sx, 0, c.w, 4, c.dx, c.dy, false, false);
        EXPECT_EQ(!log.Records().empty(), c.logs) << c.sx << " " << c.w << " " << c.dx;
    }
    // Still the one read from the start of the test: none of the four cases got as far as the
    // device.
    EXPECT_EQ(device->reads.size(), 1u);
    LogCapture log;
    texture->ReadPixels(1, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_TRUE(Logged("0 to 0"));
}

TEST_F(Texture2DPixelsTest, ReadPixelsFormatsDependOnTheDeviceForA8)
{
    Texture2D* alpha = Make();
    // Format 1 is kept out of the plain format list below because its answer depends on the kind
    // of device.
    ASSERT_TRUE(alpha->Reinitialize(4, 4, 1, 0, 1, 1, nullptr));
    LogCapture log;
    alpha->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_TRUE(device->reads.empty()) << "the null device is not one of 8, 11, 16";
    for (TextureFormat format : {3, 4, 5, 6, 17, 20})
        EXPECT_TRUE(IsReadPixelsFormat(format)) << format;
    EXPECT_FALSE(IsReadPixelsFormat(kTexFormatBC1));
}

TEST_F(Texture2DPixelsTest, ReadPixelsFromAnUnreadableTargetLogsAndStillReads)
{
    Texture2D* texture = MakeRgba(4, 4);
    RenderSurface* color = nullptr;
    device->GetActiveColorSurface(color, 0);
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(CanReadCurrentTarget());
    // The mark is set on the device's own surface, not on a copy, so it affects every later check
    // until it is cleared at the end of the test.
    color->flags |= kRenderSurfaceNoReadBack;
    EXPECT_FALSE(CanReadCurrentTarget());
    {
        // Scoped so that its records are gone before the second capture, which must stay empty
        // once the device allows reading back.
        LogCapture log;
        texture->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
        EXPECT_TRUE(Logged("cannot be read back"));
        EXPECT_EQ(log.Records()[0].context, texture);
        EXPECT_EQ(device->reads.size(), 1u) << "the read goes on";
    }
    device->SetReadBackEnabled(true);
    EXPECT_TRUE(CanReadCurrentTarget()) << "the device's flag wins over the surface's mark";
    LogCapture log;
    texture->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_TRUE(log.Records().empty());
    color->flags &= ~kRenderSurfaceNoReadBack;
}

TEST_F(Texture2DPixelsTest, ReadPixelsFlipsTheRectangleAndRebuildsMips)
{
    Texture2D* texture = MakeRgba(4, 4, kTexture2DMipMaps);
    // The last two arguments ask for the flip and for new mip levels. Level 2 can hold the
    // device's 0x77 only if the levels were rebuilt after the read.
    texture->ReadPixels(0, 0, 0, 4, 4, 0, 0, true, true);
    std::vector<PackedColor> out(1);
    ASSERT_TRUE(texture->GetPixels32(2, out.data(), 1));
    EXPECT_EQ(out[0].r, 0x77);
}


// Pixels kept in their file: a queue and a file system for the path checks.
class Texture2DAsyncUploadTest : public Texture2DPixelsTest
{
protected:
    // The base fixture comes first, as the textures and the device belong to it. The services are
    // saved before the bindings overwrite them, so that TearDown can put them back.
    void SetUp() override
    {
        Texture2DPixelsTest::SetUp();
        CreateFileSystem();
        queue = TextureUploadQueue::Create();
        saved = GetTextureUploadServices();
        InstallTextureUploadBindings();
    }
    // Undoes SetUp in reverse. The services are restored before the queue goes, so none of them is
    // left pointing at a destroyed queue.
    void TearDown() override
    {
        GetTextureUploadServices() = saved;
        TextureUploadQueue::Destroy();
        DestroyFileSystem();
        Texture2DPixelsTest::TearDown();
    }
    // The record describes one RGBA32 image, side * side * 4 bytes, starting at the offset. The
    // texture also has ordinary storage, which lets tests see when that is dropped.
    Texture2D* MakeStreamed(int32_t side, const char* path = "data/textures.resS", uint32_t offset = 16)
    {
        Texture2D* texture = MakeRgba(side, side);
        texture->SetStreamData(StreamedDataRecord{offset, uint32_t(side * side * 4), path});
        return texture;
    }
    // Finds the request by the command in the texture's pending handle, so it is meaningful after
    // a successful StartAsyncUpload.
    UploadRequest* RequestOf(const Texture2D& texture)
    {
        return queue->FindRequest(texture.GetPendingUpload().command);
    }
    // Borrowed: the queue is created in SetUp and freed through the static Destroy, not through
    // this pointer.
    TextureUploadQueue* queue = nullptr;
    TextureUploadServices saved;
};

TEST_F(Texture2DAsyncUploadTest, StartQueuesTheFileBytesWithTheFlagsWord)
{
    Texture2D* texture = MakeStreamed(8);
    texture->GetSamplerSettings() = {2, 5, 0.5f, 1};
    texture->SetUsageMode(3);
    ASSERT_TRUE(texture->StartAsyncUpload());
    // The texture counts as uploaded as soon as the request is queued, before any byte has been
    // read.
    EXPECT_TRUE(texture->IsUploaded());
    UploadRequest* request = RequestOf(*texture);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->texture, static_cast<SceneObject*>(texture));
    EXPECT_EQ(request->textureId, texture->GetTextureId());
    EXPECT_EQ(request->fileOffset, 16u);
    EXPECT_EQ(request->dataSize, 256u);
    EXPECT_EQ(request->width, 8);
    EXPECT_EQ(request->format, kTexFormatR8G8B8A8);
    // Searched for, not compared, because the request may hold the path with a folder in front of
    // it.
    EXPECT_NE(std::string(request->path.c_str()).find("data/textures.resS"), std::string::npos);
    // The settings are packed into one word, here 0x28C8501. Bits 29 and 30, which ask for device
    // copies and an auxiliary texture, are clear because 8 x 8 can be used directly. The mip bias
    // is a fraction and travels in its own field.
    EXPECT_EQ(request->flags, 1u | (5u << 8) | (2u << 14) | (3u << 18) | (2u << 22) | (1u << 25));
    EXPECT_EQ(request->mipBias, 0.5f);
    EXPECT_EQ(request->storageImageBytes, 256u);
    EXPECT_EQ(request->storageImageCount, 1);
    EXPECT_FALSE(request->HasDeviceCopies());
    EXPECT_FALSE(texture->HasAuxTexture());
    EXPECT_EQ(queue->GetPendingUpload(texture).command, texture->GetPendingUpload().command);

    Texture2D* plain = MakeRgba(8, 8);
    EXPECT_FALSE(plain->StartAsyncUpload()) << "without streamed data";
    EXPECT_FALSE(plain->IsUploaded());
}

TEST_F(Texture2DAsyncUploadTest, AnUnusableSizeAsksForCopiesAndAnAuxTexture)
{
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    Texture2D* texture = MakeStreamed(100);
    ASSERT_TRUE(texture->StartAsyncUpload());
    const UploadRequest& request = *RequestOf(*texture);
    EXPECT_TRUE(request.flags & (1u << 29)) << "copies";
    EXPECT_TRUE(request.flags & (1u << 30)) << "aux";
    EXPECT_TRUE(texture->HasAuxTexture());
    EXPECT_EQ(texture->GetDeviceWidth(), 128);
    EXPECT_EQ(request.auxTextureId, texture->GetRawAuxTextureId());
    ASSERT_TRUE(request.HasAuxCopy());
    // The two copies agree in format and size and differ in the scaled mark alone: copy 0 is the
    // resampled main texture, copy 1 the unscaled auxiliary one.
    for (const UploadImageDescription& copy : request.copies)
    {
        EXPECT_EQ(copy.format, kTexFormatR8G8B8A8);
        EXPECT_EQ(copy.width, 128);
        EXPECT_EQ(copy.height, 128);
        EXPECT_EQ(copy.byteSize, 128u * 128u * 4u);
    }
    EXPECT_TRUE(request.copies[0].scaled);
    EXPECT_FALSE(request.copies[1].scaled);

    // Staged pixels red on the left half, blue on the right: the main copy is resampled
    // across the whole device size, the auxiliary one holds them unscaled at the corner.
    std::vector<PackedColor> staged(100 * 100);
    for (int32_t i = 0; i < 100 * 100; ++i)
        staged[size_t(i)] = i % 100 < 50 ? PackedColor{255, 0, 0, 255} : PackedColor{0, 0, 255, 255};
    // Room for both copies one after the other, main first, which is why the auxiliary pixels
    // begin at 128 * 128.
    std::vector<PackedColor> out(2 * 128 * 128);
    ASSERT_TRUE(BuildDeviceCopiesOfStagedPixels(request, reinterpret_cast<const uint8_t*>(staged.data()),
                                                uint32_t(staged.size() * 4), reinterpret_cast<uint8_t*>(out.data())));
    const PackedColor* main = out.data();
    const PackedColor* aux = out.data() + 128 * 128;
    EXPECT_EQ(main[0].r, 255);
    EXPECT_EQ(main[127].b, 255) << "the right edge of the main copy is the source's right edge";
    EXPECT_EQ(main[127 * 128 + 127].b, 255);
    EXPECT_EQ(aux[49].r, 255);
    EXPECT_EQ(aux[50].b, 255) << "unscaled: column 50 is the source's column 50";
    EXPECT_EQ(aux[99 * 128 + 99].b, 255);
    // The image needs 40000 bytes. With 39999 the build must fail, as the last source pixel would
    // be read past the end of the staged data.
    EXPECT_FALSE(BuildDeviceCopiesOfStagedPixels(request, reinterpret_cast<const uint8_t*>(staged.data()),
                                                 uint32_t(staged.size() * 4 - 1),
                                                 reinterpret_cast<uint8_t*>(out.data())))
        << "staged bytes short of the image";

    // Usage mode 6: the unscaled copy is the texture, with no auxiliary one.
    Texture2D* kept = MakeStreamed(100);
    kept->SetUsageMode(6);
    ASSERT_TRUE(kept->StartAsyncUpload());
    const UploadRequest& keptRequest = *RequestOf(*kept);
    EXPECT_FALSE(keptRequest.copies[0].scaled);
    EXPECT_FALSE(keptRequest.HasAuxCopy());
    EXPECT_EQ(kept->GetDeviceWidth(), 128);
}

// From the file to the device: the read bytes become a resampled main texture and an
// unscaled auxiliary one, each at the device size and to its own id.
TEST_F(Texture2DAsyncUploadTest, AStreamedTextureOfAnUnusableSizeReachesTheDeviceAsTwoCopies)
{
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    // The queued read is carried out by this service, so it has to run before the upload is
    // started.
    CreateFileReadService();
    // The first 16 bytes stay 0 and match the default offset of MakeStreamed. A read that ignored
    // the offset would put zeroes at the start of both copies.
    std::vector<uint8_t> file(16 + 100 * 100 * 4);
    for (size_t i = 16; i < file.size(); i += 4)
        file[i] = 0x40, file[i + 1] = 0x80, file[i + 2] = 0xC0, file[i + 3] = 0xFF;
    TempDir folder;
    const std::string path = folder / "textures.resS";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the read service opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    Texture2D* texture = MakeStreamed(100);
    ASSERT_TRUE(texture->StartAsyncUpload());
    UploadRequest* request = RequestOf(*texture);
    // The queued read goes to this test's file; the path rules are tested above.
    request->path = path.c_str();
    device->WaitForTextureUpload(request, texture->GetPendingUpload().sequence, 1000, 1);
    EXPECT_TRUE(TextureUploadQueue::IsDone(texture->GetPendingUpload()));
    // Stopped before the fatal assertion below, which would leave the function early and skip it.
    DestroyFileReadService();

    ASSERT_EQ(device->uploads.size(), 2u);
    const UploadRecord& main = device->uploads[0];
    const UploadRecord& aux = device->uploads[1];
    EXPECT_EQ(main.textureId, texture->GetTextureId());
    EXPECT_EQ(aux.textureId, texture->GetRawAuxTextureId());
    for (const UploadRecord* upload : {&main, &aux})
    {
        EXPECT_EQ(upload->parameters.width, 128);
        EXPECT_EQ(upload->parameters.height, 128);
        EXPECT_EQ(upload->parameters.dataSize, 128u * 128u * 4u);
        // Sixteen bytes are four pixels of the file's colour. Resampling a single colour does not
        // change it, so both copies must start the same way.
        EXPECT_EQ(upload->firstBytes, (std::vector<uint8_t>{0x40, 0x80, 0xC0, 0xFF, 0x40, 0x80, 0xC0, 0xFF, 0x40, 0x80,
                                                            0xC0, 0xFF, 0x40, 0x80, 0xC0, 0xFF}));
    }
}

// The path and size come from the stored object, which a downloaded package can craft.
TEST_F(Texture2DAsyncUploadTest, PathsOutsideTheDataAndWrongSizesAreRefused)
{
    // Covers an absolute path, climbing out at once, climbing out after entering the data folder,
    // backslash separators and a drive letter.
    const char* refused[] = {"/etc/passwd", "../secret.resS", "data/../../secret.resS", "data\\..\\x", "C:/x.resS"};
    for (const char* path : refused)
    {
        LogCapture log;
        Texture2D* texture = MakeStreamed(4, path);
        EXPECT_FALSE(texture->StartAsyncUpload()) << path;
        EXPECT_EQ(texture->GetPendingUpload().command, nullptr) << path;
        // A refusal also clears the stream data, so a later wake cannot try the same path again.
        EXPECT_TRUE(texture->GetStreamData().path.empty()) << "left without data: " << path;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << path;
        EXPECT_EQ(LogCapture::Records()[0].context, texture);
    }
    LogCapture log;
    Texture2D* texture = MakeRgba(4, 4);
    // The image is 4 * 4 * 4 = 64 bytes. The path is a good one, so the size of 63 alone causes
    // the refusal.
    texture->SetStreamData(StreamedDataRecord{0, 63, "data/textures.resS"});
    EXPECT_FALSE(texture->StartAsyncUpload()) << "one byte short of the image";
    EXPECT_TRUE(Logged("do not match"));
    // Here the size is right and the end of the range is wrong: 4294967287 + 64 would wrap to 55
    // in 32 bits and look like a valid position.
    texture->SetStreamData(StreamedDataRecord{UINT32_MAX - 8, 64, "data/textures.resS"});
    EXPECT_FALSE(texture->StartAsyncUpload()) << "offset past the 32-bit range";
    EXPECT_FALSE(texture->IsUploaded());
}

TEST_F(Texture2DAsyncUploadTest, WakeCompletesALiveUploadAndDropsTheStorage)
{
    Texture2D* texture = MakeStreamed(4);
    ASSERT_TRUE(texture->StartAsyncUpload());
    // With 0x20 the wake leaves the upload pending and keeps the storage, so the call with 0 below
    // can still complete it.
    texture->WakeAfterLoad(0x20);
    EXPECT_TRUE(device->asyncUploads.empty());
    EXPECT_NE(texture->GetPixelStorage(), nullptr);

    texture->WakeAfterLoad(0);
    ASSERT_EQ(device->asyncUploads.size(), 1u);
    EXPECT_EQ(device->asyncUploads[0].textureId, texture->GetTextureId());
    // The device gets command and sequence together, the same pair as in the texture's handle, so
    // it can tell this upload from a later use of the command.
    EXPECT_EQ(device->asyncUploads[0].command, texture->GetPendingUpload().command);
    EXPECT_EQ(device->asyncUploads[0].sequence, texture->GetPendingUpload().sequence);
    EXPECT_EQ(texture->GetPixelStorage(), nullptr);
    EXPECT_EQ(FindTextureById(texture->GetTextureId()), texture);
    EXPECT_TRUE(device->uploads.empty());
}

TEST_F(Texture2DAsyncUploadTest, WakeWithADoneHandleNoHandleOrNoStreamedData)
{
    Texture2D* done = MakeStreamed(4);
    ASSERT_TRUE(done->StartAsyncUpload());
    // Moving the sequence on makes the texture's handle out of date, which the queue treats as
    // finished. The wake then has nothing left to hand to the device.
    RequestOf(*done)->completion.sequence++;
    done->WakeAfterLoad(0);
    EXPECT_TRUE(device->asyncUploads.empty()) << "the queue reports it done";

    LogCapture log;
    // Has streamed data but StartAsyncUpload was not called. The wake logs this, drops the storage
    // and does not upload the placeholder pixels.
    Texture2D* unqueued = MakeStreamed(4);
    unqueued->WakeAfterLoad(0);
    EXPECT_TRUE(Logged("not queued"));
    EXPECT_EQ(unqueued->GetPixelStorage(), nullptr);

    Texture2D* plain = MakeRgba(4, 4);
    plain->WakeAfterLoad(0);
    // The count covers the whole test, so it also shows that neither of the two streamed textures
    // caused a direct upload.
    EXPECT_EQ(device->uploads.size(), 1u) << "pixels of its own are uploaded at once";
}

} // namespace
