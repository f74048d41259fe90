/*
 * Exercises the PNG and JPEG codecs, the DXT compressor and the normal map unpacker on small
 * pictures whose results can be worked out by hand. PNG input comes from MakePng, which drives
 * libpng directly, and DXT output is compared with stb_dxt or decoded again. Image memory is
 * bottom-up while the files are top-down, so many checks turn on the flip argument of Decode: true
 * puts the file's first row last in memory, false keeps the file's order.
 */
#include "images/BlockDecoder.h"
#include "images/ImageCodecs.h"

#include <gtest/gtest.h>

#include <png.h>

// The reference encoder, compiled here as private functions.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

struct PngBytes
{
    std::vector<uint8_t> bytes;
};

// libpng hands over the file in pieces, so each call appends. The io pointer is the PngBytes that
// MakePng registered with png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, size_t count)
{
    auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + count);
}

// A PNG written straight through libpng, so the fixtures do not depend on
// our own encoder. Rows are packed as the colour type and depth want them.
std::vector<uint8_t> MakePng(int width, int height, int colorType, int bitDepth, const std::vector<uint8_t>& packed,
                             double gamma = 0.0)
{
    PngBytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point. The structs are then freed and the
    // caller gets an empty vector, which the decoders see as a broken file.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The gamma chunk has to be set before png_write_info, which writes the chunks that precede
    // the pixels. A gamma of 0 leaves it out.
    if (gamma > 0.0)
        png_set_gAMA(png, info, gamma);
    png_write_info(png, info);
    // The row length is derived from the data, so packed must hold a whole number of equal rows
    // and height must not be 0. Two bytes for a 2 x 2 picture of 4-bit samples give one byte per
    // row.
    const size_t rowBytes = packed.size() / size_t(height);
    for (int y = 0; y < height; ++y)
        png_write_row(png, packed.data() + size_t(y) * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

TEST(ImageCodecsTest, GreyFourBitPngDecodesToOpaqueArgbBottomUp)
{
    // Two rows of two 4-bit samples: 0x0, 0x5 / 0xA, 0xF.
    const std::vector<uint8_t> png = MakePng(2, 2, PNG_COLOR_TYPE_GRAY, 4, {0x05, 0xAF});
    PngDecoder decoder;
    decoder.SetSource(png.data(), png.size());
    ASSERT_FALSE(decoder.IsFailed());
    ASSERT_EQ(decoder.GetWidth(), 2);
    uint8_t pixels[16] = {};
    // Two pixels of four bytes make the row length of 8. A 4-bit sample widens by repeating its
    // digit, so 0x5 becomes 0x55, and alpha, the first byte of each pixel, is filled with 255.
    ASSERT_TRUE(decoder.Decode(pixels, 8, true, kTexFormatA8R8G8B8));
    // The file's first row lands in the last memory row.
    const uint8_t expected[16] = {255, 0xAA, 0xAA, 0xAA, 255, 0xFF, 0xFF, 0xFF,
                                  255, 0,    0,    0,    255, 0x55, 0x55, 0x55};
    EXPECT_EQ(std::memcmp(pixels, expected, 16), 0);
}

TEST(ImageCodecsTest, PngGammaChunkIsCorrectedTowardTwo)
{
    // The same grey is stored with and without a gamma chunk. Without one the value passes through
    // unchanged; with 1 / 2.2 it darkens from 128 to about 119.
    const std::vector<uint8_t> plain = MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {128});
    const std::vector<uint8_t> gamma = MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {128}, 1.0 / 2.2);
    uint8_t a[4] = {}, b[4] = {};
    PngDecoder first, second;
    first.SetSource(plain.data(), plain.size());
    second.SetSource(gamma.data(), gamma.size());
    ASSERT_TRUE(first.Decode(a, 4, true, kTexFormatR8G8B8A8));
    ASSERT_TRUE(second.Decode(b, 4, true, kTexFormatR8G8B8A8));
    EXPECT_EQ(a[0], 128);
    // 255 x (128 / 255) ^ (2.2 / 2.0)
    EXPECT_NEAR(b[0], 119, 1);
    EXPECT_EQ(b[3], 255);
}

TEST(ImageCodecsTest, BrokenFilesFailWithoutTouchingThePixels)
{
    const std::vector<uint8_t> good = MakePng(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 7));
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the end of the pixel data.
    // The header stays whole, which is why this case fails only in Decode.
    const std::vector<uint8_t> truncated(good.begin(), good.end() - 20);
    const uint8_t oneByte[1] = {0x89};
    const uint8_t jpegStart[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    struct Case
    {
        const char* name;
        bool jpeg;
        const uint8_t* data;
        size_t size;
        TextureFormat format;
        bool headerFails;
    };
    const Case cases[] = {
        {"one byte", false, oneByte, 1, kTexFormatR8G8B8A8, true},
        {"null", false, nullptr, 4, kTexFormatR8G8B8A8, true},
        {"truncated rows", false, truncated.data(), truncated.size(), kTexFormatR8G8B8A8, false},
        {"format without a PNG path", false, good.data(), good.size(), kTexFormatR8G8B8, false},
        {"JPEG header only", true, jpegStart, 4, kTexFormatR8G8B8, true},
        {"PNG bytes as JPEG", true, good.data(), good.size(), kTexFormatR8G8B8, true},
    };
    for (const Case& c : cases)
    {
        PngDecoder png;
        JpegDecoder jpeg;
        // The cast gives both arms of the conditional the base type, so the loop drives either
        // decoder through one reference.
        ImageDecoder& decoder = c.jpeg ? static_cast<ImageDecoder&>(jpeg) : png;
        decoder.SetSource(c.data, c.size);
        // SetSource already parses the header, so a bad header shows before Decode is called. The
        // other cases must still look healthy here.
        EXPECT_EQ(decoder.IsFailed(), c.headerFails) << c.name;
        std::vector<uint8_t> pixels(64, 0xEE);
        EXPECT_FALSE(decoder.Decode(pixels.data(), 16, true, c.format)) << c.name;
        EXPECT_TRUE(decoder.IsFailed()) << c.name;
        EXPECT_EQ(decoder.GetWidth(), 0) << c.name;
        // The untouched buffer is required only when the header was refused. Once rows are being
        // decoded, some may be written before the error is met.
        if (c.headerFails)
        {
            EXPECT_EQ(pixels, std::vector<uint8_t>(64, 0xEE)) << c.name;
        }
    }
}

TEST(ImageCodecsTest, PngEncodingWritesTheLastRowFirstAndPicksRgbOrRgba)
{
    Image rgba(2, 3, kTexFormatR8G8B8A8);
    for (int i = 0; i < 24; ++i)
        rgba.GetImageData()[i] = uint8_t(i * 10);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(EncodeImageToPng(rgba, bytes));
    // Byte 25 is the colour type in the PNG header: 8 signature bytes, 4 of length, 4 of chunk
    // type, 8 of width and height, and 1 of bit depth come before it.
    EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGB_ALPHA);

    PngDecoder decoder;
    decoder.SetSource(bytes.data(), bytes.size());
    uint8_t topDown[24] = {};
    // Decoding without the flip shows the file's own order, so its first row must equal memory row
    // 2, the last of the three.
    ASSERT_TRUE(decoder.Decode(topDown, 8, false, kTexFormatR8G8B8A8));
    EXPECT_EQ(std::memcmp(topDown, rgba.GetRowPtr(2), 8), 0);
    EXPECT_EQ(std::memcmp(topDown + 16, rgba.GetRowPtr(0), 8), 0);

    // A format without alpha must be written as RGB. The 6 bytes are three 16-bit pixels.
    Image rgb565(3, 1, kTexFormatR5G6B5);
    std::memset(rgb565.GetImageData(), 0xFF, 6);
    DynamicArray<uint8_t> rgbBytes(MemoryCategory::Default);
    ASSERT_TRUE(EncodeImageToPng(rgb565, rgbBytes));
    EXPECT_EQ(rgbBytes[25], PNG_COLOR_TYPE_RGB);

    DynamicArray<uint8_t> none(MemoryCategory::Default);
    EXPECT_FALSE(EncodeImageToPng(ImageRef(), none));
}

TEST(ImageCodecsTest, JpegEncodingDropsAlphaAndDecodesIntoEveryByteLayout)
{
    // Top half red, bottom half blue, translucent.
    Image image(16, 16, kTexFormatR8G8B8A8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            uint8_t* p = image.GetRowPtr(y) + 4 * x;
            p[0] = y < 8 ? 255 : 0;
            p[1] = 0;
            p[2] = y < 8 ? 0 : 255;
            p[3] = 100;
        }
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(EncodeImageToJpeg(image, bytes, 95));
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);

    struct Layout
    {
        TextureFormat format;
        int bytesPerPixel, red, blue, alpha;
    };
    // Red, blue and alpha are byte offsets inside one pixel, with -1 for a layout that has no
    // alpha. The limits of 40 and 215 below leave room for the loss of JPEG compression, and the
    // rows checked are the ones furthest from the colour edge.
    const Layout layouts[] = {{kTexFormatR8G8B8, 3, 0, 2, -1},
                              {kTexFormatR8G8B8A8, 4, 0, 2, 3},
                              {kTexFormatA8R8G8B8, 4, 1, 3, 0},
                              {kTexFormatR8G8B8Alt, 3, 2, 0, -1},
                              {kTexFormatB8G8R8A8, 4, 2, 0, 3}};
    for (const Layout& l : layouts)
    {
        JpegDecoder decoder;
        decoder.SetSource(bytes.data(), bytes.size());
        ASSERT_EQ(decoder.GetHeight(), 16);
        std::vector<uint8_t> pixels(size_t(16 * 16 * l.bytesPerPixel));
        ASSERT_TRUE(decoder.Decode(pixels.data(), 16 * l.bytesPerPixel, false, l.format)) << l.format;
        // Top-down, the file's first row is the image's last (blue) row.
        EXPECT_LT(pixels[size_t(l.red)], 40) << l.format;
        EXPECT_GT(pixels[size_t(l.blue)], 215) << l.format;
        const uint8_t* last = pixels.data() + size_t(15 * 16 * l.bytesPerPixel);
        EXPECT_GT(last[l.red], 215) << l.format;
        if (l.alpha >= 0)
        {
            // The source alpha was 100, so 255 shows that the file carried none and that the
            // decoder filled it in.
            EXPECT_EQ(pixels[size_t(l.alpha)], 255) << l.format;
        }
    }
    JpegDecoder refused;
    refused.SetSource(bytes.data(), bytes.size());
    std::vector<uint8_t> pixels(16 * 16 * 16);
    EXPECT_FALSE(refused.Decode(pixels.data(), 16 * 16, false, kTexFormatR32G32B32A32F));
}

TEST(ImageCodecsTest, MipChainsCompressToDxtAtEveryLevel)
{
    // An 8 x 8 RGBA chain (4 levels), one flat colour per level.
    const int32_t levels = CalculateMipCount(8, 8, 1);
    std::vector<uint8_t> rgba(size_t(CalculateFullMipChainByteSize(8, 8, kTexFormatR8G8B8A8)));
    const uint8_t colors[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {255, 255, 255, 0}};
    for (int32_t level = 0; level < levels; ++level)
    {
        const int32_t size = std::max(1, 8 >> level);
        // The size of the first `level` levels is also the offset of the next one. For level 2
        // that is 256 + 64 = 320 bytes of RGBA.
        uint8_t* first = rgba.data() + CalculateMipLevelsByteSize(8, 8, kTexFormatR8G8B8A8, level);
        for (int32_t i = 0; i < size * size; ++i)
            std::memcpy(first + 4 * i, colors[level], 4);
    }
    std::vector<uint8_t> blocks(size_t(CalculateFullMipChainByteSize(8, 8, kTexFormatBC3)));
    CompressRGBAMipChainToDXT(rgba.data(), 8, 8, levels, blocks.data(), kTexFormatBC3, true);
    for (int32_t level = 0; level < levels; ++level)
    {
        const int32_t size = std::max(1, 8 >> level);
        // The 2 x 2 and 1 x 1 levels still take a whole 4 x 4 block, so the buffer and its row
        // length never go below 4 pixels.
        std::vector<uint8_t> decoded(size_t(std::max(4, size) * std::max(4, size) * 4));
        const int32_t offset = CalculateMipLevelsByteSize(8, 8, kTexFormatBC3, level);
        ASSERT_TRUE(DecodeCompressedImage(kTexFormatBC3, kTexFormatR8G8B8A8, size, size, blocks.data() + offset,
                                          blocks.size() - size_t(offset), std::max(4, size), decoded.data(),
                                          decoded.size()));
        // Each level has one flat colour, so its first pixel stands for all of them. A wrong
        // offset would show the colour of another level.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(decoded[size_t(c)], colors[level][c], 4) << "level " << level << " channel " << c;
    }
}

// Every kind and mode must reach the block encoder as asked: the output equals
// stb_dxt's block function called on each block, edge blocks repeating the last
// row and column, and the two modes differ on this picture.
TEST(ImageCodecsTest, DxtCompressionPassesAlphaAndQualityToTheBlockEncoder)
{
    // 10 x 6 pixels need 3 x 2 blocks, and neither side is a multiple of 4, so both the right and
    // the bottom blocks have to be padded.
    const int32_t width = 10, height = 6;
    std::vector<uint8_t> rgba(size_t(width * height * 4));
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 131u ^ (i >> 2) * 29u);
    std::vector<uint8_t> reference[2][2];
    for (const bool alpha : {false, true})
        for (const bool highQuality : {false, true})
        {
            std::vector<uint8_t>& expected = reference[alpha][highQuality];
            for (int32_t by = 0; by < height; by += 4)
                for (int32_t bx = 0; bx < width; bx += 4)
                {
                    uint8_t texels[64];
                    for (int32_t i = 0; i < 16; ++i)
                    {
                        // Clamping repeats the edge. In the block at bx = 8, columns 10 and 11
                        // both read column 9.
                        const int32_t sx = std::min(bx + i % 4, width - 1),
                                      sy = std::min(by + i / 4, height - 1);
                        std::memcpy(texels + i * 4, &rgba[size_t(sy * width + sx) * 4], 4);
                    }
                    uint8_t block[16];
                    stb_compress_dxt_block(block, texels, alpha ? 1 : 0,
                                           highQuality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
                    expected.insert(expected.end(), block, block + (alpha ? 16 : 8));
                }
            std::vector<uint8_t> blocks(expected.size());
            CompressRGBAToDXT(rgba.data(), width, height, blocks.data(), alpha, highQuality);
            EXPECT_EQ(blocks, expected) << "alpha " << alpha << " high quality " << highQuality;
        }
    // If both modes gave equal blocks, the comparisons above could not tell whether the quality
    // flag had been passed on.
    EXPECT_NE(reference[0][0], reference[0][1]);
    EXPECT_NE(reference[1][0], reference[1][1]);
}

TEST(ImageCodecsTest, NormalMapsUnpackIntoXyz)
{
    // X is read from alpha and Y from green, while the 9s in red and blue are overwritten. Z lands
    // in blue: 0 where X is at its limit, 254 where X and Y are both near the middle. Alpha ends
    // as 255.
    uint8_t pixels[8] = {9, 128, 9, 255, 9, 128, 9, 128};
    UnpackNormalMapInPlace(ImageRef(2, 1, 8, kTexFormatR8G8B8A8, pixels));
    const uint8_t expected[8] = {255, 128, 0, 255, 128, 128, 254, 255};
    EXPECT_EQ(std::memcmp(pixels, expected, 8), 0);
}

} // namespace
