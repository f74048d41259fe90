/*
 * Runs PNG and JPEG bytes, encoded by the tests themselves, through image loading and checks the
 * resulting pixels, formats, mip levels and device uploads. Helpers build RGBA pixels and encode
 * them, and a fixture method reads a level back as 32-bit colours, so plain and compressed formats
 * are compared in the same way. PNG must match exactly, while JPEG and block compression get a
 * tolerance. Data that cannot be decoded does not fail the load but leaves a small placeholder,
 * which has its own check.
 */
#include "TextureTestSupport.h"

#include "images/ImageCodecs.h"

#include <cstdlib>
#include <vector>

namespace {

// A 6 x 4 RGBA image whose every pixel differs, so a flipped or shifted
// decode shows.
std::vector<uint8_t> GradientPixels(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
            // At 6 x 4 no channel leaves the 8-bit range: red ends at 40 * 5 = 200, green at 60 *
            // 3 = 180, and blue falls no lower than 200 - 50 - 60 = 90. A larger image can wrap
            // around.
            p[0] = uint8_t(40 * x);
            p[1] = uint8_t(60 * y);
            p[2] = uint8_t(200 - 10 * x - 20 * y);
            p[3] = 255;
        }
    return pixels;
}

// Rows must be tightly packed, since the stride passed on is width * 4. A failed encode is
// reported as a test failure but does not stop the caller, which still gets the bytes written so
// far.
std::vector<uint8_t> Encode(bool png, int32_t width, int32_t height, std::vector<uint8_t> pixels)
{
    ImageRef image(width, height, width * 4, kTexFormatR8G8B8A8, pixels.data());
    DynamicArray<uint8_t> out(MemoryCategory::Default);
    EXPECT_TRUE(png ? EncodeImageToPng(image, out) : EncodeImageToJpeg(image, out, 95));
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

std::vector<uint8_t> SolidPixels(int32_t width, int32_t height, PackedColor color)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    // The colour is copied as its four raw bytes, so its memory order has to be the R, G, B, A
    // that Encode expects.
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(&pixels[i], &color, 4);
    return pixels;
}

// Alpha is left out of the comparison; the decoding test checks it separately.
bool Near(PackedColor a, PackedColor b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class Texture2DImageLoadingTest : public TextureTestBase
{
protected:
    std::vector<PackedColor> Level(const Texture2D& texture, int32_t level)
    {
        // Each side stops at 1 when halved, so level 4 of a 16 x 8 image is 1 x 1.
        int32_t w = std::max(1, texture.GetWidth() >> level), h = std::max(1, texture.GetHeight() >> level);
        // Compressed formats store whole 4 x 4 blocks, so the sides round up to a multiple of 4: a
        // 1 x 1 level is read into 4 x 4 = 16 pixels.
        if (IsCompressedTextureFormat(texture.GetTextureFormat()))
            w = (w + 3) & ~3, h = (h + 3) & ~3;
        std::vector<PackedColor> out(size_t(w) * h);
        EXPECT_TRUE(texture.GetPixels32(level, out.data(), int32_t(out.size())));
        return out;
    }
    // The tests with broken files start from a 32 x 32 RGBA texture with mip maps, so each of
    // these values shows that the load replaced the old storage.
    void ExpectPlaceholder(const Texture2D& texture)
    {
        EXPECT_EQ(texture.GetWidth(), 8);
        EXPECT_EQ(texture.GetHeight(), 8);
        EXPECT_EQ(texture.GetTextureFormat(), kTexFormatR8G8B8);
        EXPECT_FALSE(texture.HasMipMaps());
    }
};

TEST_F(Texture2DImageLoadingTest, FilesDecodeIntoLevelZeroInTheirFormatRowsInPlace)
{
    // JPEG is lossy and subsamples colour: its image is four flat 16 x 16
    // quadrants, which it keeps close; PNG keeps every pixel of a gradient.
    std::vector<uint8_t> quadrants(32 * 32 * 4);
    const PackedColor corners[4] = {{220, 20, 20, 255}, {20, 200, 40, 255}, {30, 40, 210, 255}, {230, 220, 30, 255}};
    // The row half counts double in the index: pixel (20, 5) gives 0 * 2 + 1 = 1, the green
    // quadrant.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            std::memcpy(&quadrants[(size_t(y) * 32 + x) * 4], &corners[(y / 16) * 2 + x / 16], 4);
    struct Case
    {
        bool png;
        int32_t width, height;
        std::vector<uint8_t> pixels;
        // The expected format follows the file type: PNG decodes to four channels with alpha
        // first, JPEG to three.
        TextureFormat format;
        int tolerance;
    } cases[] = {{true, 6, 4, GradientPixels(6, 4), kTexFormatA8R8G8B8, 0},
                 {false, 32, 32, quadrants, kTexFormatR8G8B8, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.png ? "png" : "jpeg");
        const std::vector<uint8_t> file = Encode(c.png, c.width, c.height, c.pixels);
        Texture2D* texture = Make();
        ASSERT_TRUE(texture->LoadImage(file.data(), file.size(), 0, false));
        EXPECT_EQ(texture->GetWidth(), c.width);
        EXPECT_EQ(texture->GetHeight(), c.height);
        EXPECT_EQ(texture->GetTextureFormat(), c.format);
        EXPECT_TRUE(texture->IsReadable());
        const std::vector<PackedColor> decoded = Level(*texture, 0);
        for (size_t i = 0; i < decoded.size(); ++i)
        {
            // Colour upsampling blends the pixels next to a quadrant edge.
            const int32_t x = int32_t(i) % c.width % 16, y = int32_t(i) / c.width % 16;
            // x and y are positions inside a 16 pixel quadrant, so JPEG pixels are compared from 2
            // to 13 on both axes. The PNG skips none.
            if (!c.png && (x < 2 || x > 13 || y < 2 || y > 13))
                continue;
            PackedColor expected;
            std::memcpy(&expected, &c.pixels[i * 4], 4);
            ASSERT_TRUE(Near(decoded[i], expected, c.tolerance)) << "pixel " << i;
            ASSERT_EQ(decoded[i].a, 255);
        }
    }
}

TEST_F(Texture2DImageLoadingTest, UnreadableDataLeavesThePlaceholderAndStillSucceeds)
{
    const std::vector<uint8_t> png = Encode(true, 6, 4, GradientPixels(6, 4));
    const std::vector<uint8_t> jpeg = Encode(false, 6, 4, GradientPixels(6, 4));
    std::vector<uint8_t> corruptPng = png;
    // The first 33 bytes are the 8-byte PNG signature and the 25-byte IHDR chunk. They stay
    // intact, so the data still looks like a PNG with a proper header and breaks only after it.
    for (size_t i = 33; i < corruptPng.size(); ++i)
        corruptPng[i] ^= 0x5A;
    // 0x89 is the first byte of the PNG signature, here without the rest.
    const uint8_t oneByte[] = {0x89};
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    // The cases break at different depths: no data, no known signature, and a known start with a
    // bad remainder. Null comes with a size of 16 and the empty case with a valid pointer, so each
    // of the two is tested alone.
    struct Case
    {
        const char* name;
        const uint8_t* data;
        size_t size;
    } cases[] = {
        {"null", nullptr, 16},
        {"empty", png.data(), 0},
        {"one byte 0x89", oneByte, 1},
        {"unknown first byte", gif, sizeof gif},
        {"truncated png", png.data(), png.size() / 2},
        {"truncated jpeg", jpeg.data(), jpeg.size() / 2},
        {"jpeg header only", jpeg.data(), 4},
        {"corrupt png", corruptPng.data(), corruptPng.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = Make();
        ASSERT_TRUE(texture->Reinitialize(32, 32, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr));
        // The result is true even though nothing was decoded, so a caller cannot tell a bad file
        // from it. Compression is asked for as well, yet the placeholder keeps its plain RGB
        // format.
        EXPECT_TRUE(texture->LoadImage(c.data, c.size, 1, false));
        ExpectPlaceholder(*texture);
        const std::vector<PackedColor> placeholder = Level(*texture, 0);
        // A uniform fill would give both pixels the same red.
        EXPECT_NE(placeholder[0].r, placeholder[2].r) << "the built-in pattern, not the storage fill";
    }
}

TEST_F(Texture2DImageLoadingTest, CompressingGivesBlocksAtEveryLevel)
{
    const PackedColor red(200, 30, 30, 255);
    const std::vector<uint8_t> jpeg = Encode(false, 16, 8, SolidPixels(16, 8, red));
    // Both modes end in BC3, although a JPEG carries no alpha.
    for (int32_t compress : {1, 2})
    {
        SCOPED_TRACE(compress);
        Texture2D* texture = Make();
        ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr));
        ASSERT_TRUE(texture->LoadImage(jpeg.data(), jpeg.size(), compress, false));
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatBC3);
        EXPECT_EQ(texture->GetWidth(), 16);
        // The count comes from the image and not from the 4 x 4 start: 16 x 8, 8 x 4, 4 x 2, 2 x 1
        // and 1 x 1 make five levels.
        ASSERT_EQ(texture->GetMipLevelCount(), 5);
        for (int32_t level = 0; level < 5; ++level)
            for (PackedColor c : Level(*texture, level))
                ASSERT_TRUE(Near(c, red, 12)) << "level " << level;
    }

    // Without mip maps one level is compressed; without BC3 on the device the
    // image stays uncompressed.
    Texture2D* single = Make();
    // The last argument, true, gives up the readable copy, which the two checks on readability and
    // released data confirm.
    ASSERT_TRUE(single->LoadImage(jpeg.data(), jpeg.size(), 1, true));
    EXPECT_EQ(single->GetTextureFormat(), kTexFormatBC3);
    EXPECT_EQ(single->GetMipLevelCount(), 1);
    EXPECT_FALSE(single->IsReadable());
    EXPECT_TRUE(single->IsDataReleased());
    GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = false;
    Texture2D* plain = Make();
    ASSERT_TRUE(plain->LoadImage(jpeg.data(), jpeg.size(), 1, false));
    EXPECT_EQ(plain->GetTextureFormat(), kTexFormatR8G8B8);
}

TEST_F(Texture2DImageLoadingTest, LoadingAndMadeInCodeTexturesUpload)
{
    const std::vector<uint8_t> png = Encode(true, 4, 4, GradientPixels(4, 4));
    Texture2D* loaded = Make();
    ASSERT_TRUE(LoadImageAndApply(*loaded, png.data(), png.size(), 1, false));
    EXPECT_EQ(loaded->GetTextureFormat(), kTexFormatBC3);
    // One upload, already in BC3, shows that compression is finished before the pixels go to the
    // device.
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].textureId, loaded->GetTextureId());
    EXPECT_EQ(device->uploads[0].parameters.format, kTexFormatBC3);

    Texture2D* made = CreateTextureFromImageData(png.data(), png.size(), false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetInstanceId(), 0) << "registered only when applied";
    EXPECT_EQ(made->GetTextureFormat(), kTexFormatA8R8G8B8);
    ApplyNewTexture(*made);
    // The local variable hides the fixture's list of the same name, hence the explicit this.
    this->made.push_back(made);
    EXPECT_NE(made->GetInstanceId(), 0);
    // Uploaded, then woken with mode 2, whose wake uploads the pixels it holds once more.
    ASSERT_EQ(device->uploads.size(), 3u);
    // Upload 0 belongs to the loaded texture, so the two of the new one start at index 1.
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(device->uploads[i].textureId, made->GetTextureId());
        EXPECT_EQ(device->uploads[i].parameters.format, kTexFormatA8R8G8B8);
        EXPECT_EQ(device->uploads[i].parameters.width, 4);
    }

    // Even null data gives a texture rather than a null pointer. This one is neither applied nor
    // added to the fixture's list, so the test destroys it itself.
    Texture2D* fallback = CreateTextureFromImageData(nullptr, 0, false);
    ASSERT_NE(fallback, nullptr);
    ExpectPlaceholder(*fallback);
    DestroySceneObject(fallback);
}

} // namespace
