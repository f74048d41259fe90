/*
 * Draws the built-in textures pixel by pixel from formulas and adds them to the resources file,
 * followed by the sprite over one of them. A shape is a function from a pixel's centre to grey and
 * alpha: it works out how many pixels the point lies inside the outline, and Coverage turns that
 * signed distance into a smooth edge. ShapePixels runs such a function over an image, while the
 * checker, plain and noise textures have fillers of their own. AddBuiltinTextures pairs the
 * functions with the header's table by position, so the two must stay in the same order.
 */
#include "tools/builtin/BuiltinTextures.h"

#include "gfx/sprites/Sprite.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "tools/builtin/WrittenObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Coverage of a pixel whose centre lies `inside` pixels within a shape's edge
// (negative outside), the edge smoothed over one pixel.
float Coverage(float inside)
{
    // On the edge itself the result is 0.5; half a pixel outside gives 0 and half a pixel inside
    // gives 1.
    return std::clamp(inside + 0.5f, 0.0f, 1.0f);
}

// How far inside a rounded rectangle inset by `inset` from the image's edge
// a point lies.
float InsideRoundedRect(float x, float y, float size, float inset, float radius)
{
    const float half = 0.5f * size - inset;
    const float qx = std::fabs(x - 0.5f * size) - (half - radius);
    const float qy = std::fabs(y - 0.5f * size) - (half - radius);
    // The hypot part counts outside the inner rectangle and gives the round corners; the min part
    // is negative only within it and keeps the distance growing towards the middle.
    const float outside =
        std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f);
    return radius - outside;
}

// How far inside a stroke of the given half width along a segment a point lies.
float InsideStroke(float x, float y, float ax, float ay, float bx, float by, float halfWidth)
{
    const float dx = bx - ax, dy = by - ay;
    // Clamping t to the segment makes the nearest point an end point beyond either end, which
    // gives round caps. The two ends must differ, or the division is by zero.
    const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return halfWidth - std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// How far inside the triangle a, b, c (counter-clockwise) a point lies.
float InsideTriangle(float x, float y, const float (&corners)[6])
{
    float inside = 1e9f;
    for (int i = 0; i < 3; ++i)
    {
        const float ax = corners[2 * i], ay = corners[2 * i + 1];
        // The remainder closes the outline: for i = 2 the indices 6 and 7 become 0 and 1, the
        // first corner.
        const float bx = corners[(2 * i + 2) % 6], by = corners[(2 * i + 3) % 6];
        const float length = std::hypot(bx - ax, by - ay);
        inside = std::min(inside, ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / length);
    }
    return inside;
}

// Grey level and alpha of a shape texture's pixel (x, y), counted from the
// bottom row as textures are.
using ShapeFunction = void (*)(float x, float y, float& grey, float& alpha);

// A white disc of radius 14 about the middle, which leaves two clear pixels at each side of the
// 32.
void KnobShape(float x, float y, float& grey, float& alpha)
{
    const float c = 0.5f * kBuiltinUiShapeSize;
    grey = 1.0f;
    alpha = Coverage(14.0f - std::hypot(x - c, y - c));
}

// A filled rounded rectangle with a border of `border` pixels in `edgeGrey`.
void FramedRect(float x, float y, float radius, float border, float edgeGrey, float& grey, float& alpha)
{
    const float inside = InsideRoundedRect(x, y, float(kBuiltinUiShapeSize), 1.0f, radius);
    alpha = Coverage(inside);
    // The frame fades into white where the distance passes the border's width. For the background
    // (border 1, edge grey 0.6), halfway along a side: the outermost pixel lies at -0.5 and is
    // clear, the next at 0.5 is opaque with grey 0.6, and the one after at 1.5 is white.
    grey = border > 0.0f ? edgeGrey + (1.0f - edgeGrey) * Coverage(inside - border) : 1.0f;
}

void BackgroundShape(float x, float y, float& grey, float& alpha)
{
    FramedRect(x, y, 4.0f, 1.0f, 0.6f, grey, alpha);
}

void SpriteShape(float x, float y, float& grey, float& alpha)
{
    FramedRect(x, y, 6.0f, 2.0f, 0.75f, grey, alpha);
}

void InputFieldShape(float x, float y, float& grey, float& alpha)
{
    FramedRect(x, y, 4.0f, 1.0f, 0.5f, grey, alpha);
}

// With no border the edge grey is ignored, so the mask and the panel are plain white and differ
// only in their radius.
void MaskShape(float x, float y, float& grey, float& alpha)
{
    FramedRect(x, y, 8.0f, 0.0f, 1.0f, grey, alpha);
}

void PanelShape(float x, float y, float& grey, float& alpha)
{
    FramedRect(x, y, 4.0f, 0.0f, 1.0f, grey, alpha);
}

// A tick: a short stroke down to the bottom point, a long one up to the right.
void CheckmarkShape(float x, float y, float& grey, float& alpha)
{
    grey = 1.0f;
    // The larger of two inside distances is the union of the strokes, so their shared end at (13,
    // 10) joins without a seam or a doubled edge.
    alpha = Coverage(std::max(InsideStroke(x, y, 7.0f, 17.0f, 13.0f, 10.0f, 2.0f),
                              InsideStroke(x, y, 13.0f, 10.0f, 25.0f, 23.0f, 2.0f)));
}

// An arrow pointing down.
void DropdownShape(float x, float y, float& grey, float& alpha)
{
    // Rows count upwards, so the corner at y = 11 is the lower tip and this order runs
    // counter-clockwise, as InsideTriangle needs.
    constexpr float kCorners[6] = {16.0f, 11.0f, 23.0f, 20.0f, 9.0f, 20.0f};
    grey = 1.0f;
    alpha = Coverage(InsideTriangle(x, y, kCorners));
}

void CheckerPixels(const ImageRef& pixels)
{
    for (int32_t y = 0; y < pixels.GetHeight(); ++y)
    {
        uint8_t* row = pixels.GetRowPtr(y);
        for (int32_t x = 0; x < pixels.GetWidth(); ++x)
        {
            // The first square is light. The 64-pixel image holds eight squares each way, an even
            // number, so the pattern carries on across repeats.
            const bool light = ((x / kBuiltinCheckerSquare) + (y / kBuiltinCheckerSquare)) % 2 == 0;
            uint8_t* pixel = row + 4 * x;
            pixel[0] = pixel[1] = pixel[2] = light ? kBuiltinCheckerLight : kBuiltinCheckerDark;
            pixel[3] = 255;
        }
    }
}

void PlainPixels(const ImageRef& pixels, uint8_t grey)
{
    for (int32_t y = 0; y < pixels.GetHeight(); ++y)
    {
        uint8_t* row = pixels.GetRowPtr(y);
        for (int32_t x = 0; x < pixels.GetWidth(); ++x)
        {
            uint8_t* pixel = row + 4 * x;
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = 255;
        }
    }
}

// Samples at pixel centres, hence the added half: column 0 is evaluated at 0.5. The shapes must
// keep grey and alpha within 0..1, since the casts to a byte don't clamp.
void ShapePixels(const ImageRef& pixels, ShapeFunction shape)
{
    for (int32_t y = 0; y < pixels.GetHeight(); ++y)
    {
        uint8_t* row = pixels.GetRowPtr(y);
        for (int32_t x = 0; x < pixels.GetWidth(); ++x)
        {
            float grey = 1.0f, alpha = 0.0f;
            shape(float(x) + 0.5f, float(y) + 0.5f, grey, alpha);
            uint8_t* pixel = row + 4 * x;
            pixel[0] = pixel[1] = pixel[2] = uint8_t(std::lround(grey * 255.0f));
            pixel[3] = uint8_t(std::lround(alpha * 255.0f));
        }
    }
}

// Each step can be undone in 32-bit arithmetic (xor with a shift, multiplication by an odd
// number), so different inputs never share a result. Overflow wraps, as the type is unsigned.
uint32_t Hash(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

// Blue-noise-like tiles: white noise from a hash, less the mean of its eight
// neighbours (wrapping, so the tile repeats seamlessly), which leaves mostly
// high frequencies; then ranked, so that every grey level comes equally often.
void NoisePixels(const ImageRef& pixels, uint32_t seed)
{
    constexpr int32_t n = kBuiltinNoiseSize;
    // The two arrays take 48 KB of stack at the present size of 64, which grows with the square of
    // kBuiltinNoiseSize.
    int32_t white[n * n];
    int64_t keys[n * n];
    // The seed moves the start of the run of hash inputs, which gives each tile its own noise; the
    // top 16 bits leave values of 0 to 65535.
    for (int32_t i = 0; i < n * n; ++i)
        white[i] = int32_t(Hash(uint32_t(i) + seed * 0x9E3779B9u) >> 16);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            int32_t around = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        around += white[((y + dy + n) % n) * n + (x + dx + n) % n];
            const int64_t highPass = 8 * int64_t(white[y * n + x]) - around;
            // The pixel's index breaks ties, so the order is the same everywhere.
            keys[y * n + x] = highPass * (n * n) + (y * n + x);
        }
    std::sort(keys, keys + n * n);
    for (int32_t rank = 0; rank < n * n; ++rank)
    {
        const int64_t key = keys[rank];
        // Negative keys have a negative remainder in C++, so it is lifted back into range. A value
        // of -3 at index 5 gives the key -12283, whose remainder -4091 plus 4096 is 5 again.
        const int32_t index = int32_t(((key % (n * n)) + n * n) % (n * n));
        uint8_t* pixel = pixels.GetRowPtr(index / n) + 4 * (index % n);
        // With 4096 pixels this is rank / 16, so each of the 256 levels appears 16 times. Alpha
        // carries the same value as the colour.
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = uint8_t(rank * 256 / (n * n));
    }
}

// On success pixels is what the caller draws through before adding the texture. Null means either
// that the object couldn't be made or that its pixels couldn't be opened for writing.
Texture2D* MakeTexture(WrittenObjects& made, const char* name, int32_t width, int32_t height,
                       ImageRef& pixels)
{
    Texture2D* texture = made.Make<Texture2D>();
    if (!texture)
        return nullptr;
    texture->SetName(name);
    texture->InitStorage(width, height, kTexFormatR8G8B8A8, width * height * 4, 0, 1, 1);
    if (!texture->WritePixels(pixels))
        return nullptr;
    return texture;
}

} // namespace

bool AddBuiltinTextures(ObjectFileBuilder& file, WrittenObjects& made, std::string& error)
{
    // One entry per row of kBuiltinShapeTextures. The assertion compares only the lengths, so the
    // order has to be kept by hand; null marks the checker, white and black, which are told apart
    // by local id below.
    const ShapeFunction shapes[] = {nullptr,        KnobShape,     BackgroundShape, SpriteShape,
                                    CheckmarkShape, DropdownShape, InputFieldShape, MaskShape,
                                    PanelShape,     nullptr,       nullptr};
    static_assert(sizeof(shapes) / sizeof(shapes[0]) ==
                  sizeof(kBuiltinShapeTextures) / sizeof(kBuiltinShapeTextures[0]));
    Texture2D* spriteTexture = nullptr;
    bool added = true;
    for (size_t i = 0; i < sizeof(shapes) / sizeof(shapes[0]) && added; ++i)
    {
        const BuiltinTextureSpec& spec = kBuiltinShapeTextures[i];
        ImageRef pixels;
        Texture2D* texture = MakeTexture(made, spec.name, spec.width, spec.height, pixels);
        if (!texture)
        {
            error = std::string("the built-in texture ") + spec.name + " could not be made";
            return false;
        }
        if (shapes[i])
            ShapePixels(pixels, shapes[i]);
        else if (spec.localId == 10400)
            CheckerPixels(pixels);
        else
            PlainPixels(pixels, spec.localId == 10413 ? 255 : 0);
        // Remembered for the sprite, which is made after both loops.
        if (spec.localId == kBuiltinUiSpriteTextureLocalId)
            spriteTexture = texture;
        file.Name(*texture, spec.localId);
        added = file.Add(spec.localId, *texture);
    }
    for (int32_t index = 0; index < kBuiltinNoiseCount && added; ++index)
    {
        char name[16];
        // Index 0 becomes Noise01.png with seed 1 and the first local id; the last is Noise26.png.
        // The names need 12 bytes with the terminator.
        std::snprintf(name, sizeof(name), "Noise%02d.png", index + 1);
        ImageRef pixels;
        Texture2D* texture = MakeTexture(made, name, kBuiltinNoiseSize, kBuiltinNoiseSize, pixels);
        if (!texture)
        {
            error = std::string("the built-in texture ") + name + " could not be made";
            return false;
        }
        NoisePixels(pixels, uint32_t(index + 1));
        file.Name(*texture, kBuiltinNoiseFirstLocalId + index);
        added = file.Add(kBuiltinNoiseFirstLocalId + index, *texture);
    }
    // The user interface's default sprite: the whole of its texture, sliced
    // around the rounded corners.
    Sprite* sprite = added ? made.Make<Sprite>() : nullptr;
    if (added && (!sprite || !spriteTexture))
    {
        error = "the sprite class is not registered";
        return false;
    }
    if (added)
    {
        sprite->SetName(kBuiltinShapeTextures[3].name);
        const float b = kBuiltinUiSpriteBorder;
        // The border of 10 lies clear of the rounded corners, which end 7 pixels in (inset 1,
        // radius 6), and leaves the middle 12 pixels to stretch.
        sprite->Initialize(spriteTexture,
                           Rect(0.0f, 0.0f, float(kBuiltinUiShapeSize), float(kBuiltinUiShapeSize)),
                           Vector2(0.5f, 0.5f), 100.0f, 0, 0, Vector4(b, b, b, b), 0.0f, false, nullptr);
        file.Name(*sprite, kBuiltinUiSpriteLocalId);
        added = file.Add(kBuiltinUiSpriteLocalId, *sprite);
    }
    if (!added)
        error = "a built-in texture could not be written";
    return added;
}
