/*
 * Decodes a bitmap file into packed RGBA rows and resizes such an image to a wanted height. Both
 * functions leave an empty image when they cannot do their work, so a failed load can go straight
 * into the scaling and comes out empty again.
 */
#include "platform/dialogs/BannerBitmap.h"

#include <algorithm>
#include <cmath>

// Only the bitmap decoder, kept private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO_FILE_WRITE
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool LoadBannerBitmap(const char* path, BannerImage& out)
{
    out = BannerImage();
    if (!path)
        return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The 4 asks for RGBA whatever the file stores; channels only receives the file's own count. A
    // 24-bit bitmap gets an alpha of 255.
    stbi_uc* pixels = stbi_load(path, &width, &height, &channels, 4);
    if (!pixels)
        return false;
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    // The pixels were copied above; the decoder's buffer has to go back to the decoder.
    stbi_image_free(pixels);
    return true;
}

BannerImage ScaleBannerToHeight(const BannerImage& image, int32_t height)
{
    BannerImage scaled;
    // The size test keeps the sample pointers below inside the vector when width and height
    // promise more than it holds.
    if (image.IsEmpty() || height < 1 || image.pixels.size() < size_t(image.width) * size_t(image.height) * 4)
        return scaled;
    // 400 x 100 scaled to height 163 gives 1.63 x 400 = 652. A sliver of 1 x 1000 gives 0.163,
    // rounded to 0, and so an empty image.
    const int32_t width = int32_t(std::lround(double(height) / double(image.height) * double(image.width)));
    if (width < 1)
        return scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.pixels.resize(size_t(width) * size_t(height) * 4);
    // Bilinear, sampling at pixel centres.
    const double stepX = double(image.width) / width;
    // Source rows per target row: 4 rows scaled to 2 give 2.0, and target row 0 samples at 0.5 x
    // 2.0 - 0.5 = 0.5, midway between source rows 0 and 1.
    const double stepY = double(image.height) / height;
    for (int32_t y = 0; y < height; ++y)
    {
        // Enlarging puts the first samples before the first centre: 2 rows to 4 give 0.5 x 0.5 -
        // 0.5 = -0.25, held at 0.
        const double sy = std::max(0.0, (y + 0.5) * stepY - 0.5);
        const int32_t y0 = std::min(int32_t(sy), image.height - 1);
        // At the last row both neighbours are the same row, so the edge repeats instead of reading
        // past the image.
        const int32_t y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        for (int32_t x = 0; x < width; ++x)
        {
            const double sx = std::max(0.0, (x + 0.5) * stepX - 0.5);
            const int32_t x0 = std::min(int32_t(sx), image.width - 1);
            const int32_t x1 = std::min(x0 + 1, image.width - 1);
            const double fx = sx - x0;
            const uint8_t* p00 = &image.pixels[(size_t(y0) * size_t(image.width) + size_t(x0)) * 4];
            const uint8_t* p01 = &image.pixels[(size_t(y0) * size_t(image.width) + size_t(x1)) * 4];
            const uint8_t* p10 = &image.pixels[(size_t(y1) * size_t(image.width) + size_t(x0)) * 4];
            const uint8_t* p11 = &image.pixels[(size_t(y1) * size_t(image.width) + size_t(x1)) * 4];
            uint8_t* out = &scaled.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int c = 0; c < 4; ++c)
            {
                const double top = p00[c] + (p01[c] - p00[c]) * fx;
                const double bottom = p10[c] + (p11[c] - p10[c]) * fx;
                // A blend of bytes stays within 0 to 255, so the rounded value fits the cast.
                out[c] = uint8_t(std::lround(top + (bottom - top) * fy));
            }
        }
    }
    return scaled;
}
