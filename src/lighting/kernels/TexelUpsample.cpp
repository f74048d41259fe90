/*
 * Doubles a grid of float colours in both directions, blending each input texel with its
 * neighbours into four packed output pixels. One template holds the loop, and the pixel layout is
 * a type parameter, so both formats share the same filtering. Flags decide which neighbours are
 * read and the skip bytes which texels are written. The input is not changed, so texels do not
 * depend on the order they are visited in.
 */
#include "lighting/kernels/TexelUpsample.h"

namespace
{
__m128i UpsampleBytes(__m128 v)
{
    // max first so that a NaN lane packs as 0.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // The conversion truncates, so 0.5 becomes 127.5 and then 127.
    return _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(texel_upsample::kPackByteScale)));
}

// Passing the packer as a type lets the compiler resolve the call inside the loop, with no
// function pointer or branch per pixel.
struct UpsamplePackARGB
{
    static uint32_t Pack(__m128 v) { return PackColourARGB(v); }
};

struct UpsamplePackABGR
{
    static uint32_t Pack(__m128 v) { return PackColourABGR(v); }
};

template <typename Packer>
int32_t UpsampleWith(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                     const uint8_t* flags, const uint8_t* skip)
{
    using namespace texel_upsample;
    const __m128 wc = _mm_set1_ps(kCentreWeight);
    const __m128 ws = _mm_set1_ps(kSideWeight);
    const __m128 wd = _mm_set1_ps(kDiagonalWeight);
    // The stride counts floats, not bytes, and the rows follow each other without padding.
    const ptrdiff_t stride = ptrdiff_t(width) * 4;
    for (int32_t y = 0; y < rows; ++y)
    {
        const float* row = input + ptrdiff_t(y) * stride;
        // Output rows come in pairs, so pitch must be at least 2 * width or the rows would
        // overwrite each other. With pitch 16, the texel at x = 3, y = 2 writes elements 70, 71,
        // 86 and 87.
        uint32_t* top = output + ptrdiff_t(2 * y) * pitch;
        uint32_t* bottom = top + pitch;
        for (int32_t x = 0; x < width; ++x)
        {
            const ptrdiff_t index = ptrdiff_t(y) * width + x;
            // Skipping leaves the four output pixels as they were. The texel's input value is
            // still read by neighbours whose flags mark it valid.
            if (skip[index] != 0)
                continue;
            const uint8_t f = flags[index];
            const float* p = row + ptrdiff_t(x) * 4;
            const __m128 c = _mm_loadu_ps(p);
            // Neighbours are read only when their flag says they are valid.
            const __m128 left = (f & kLeft) ? _mm_loadu_ps(p - 4) : c;
            const __m128 right = (f & kRight) ? _mm_loadu_ps(p + 4) : c;
            const __m128 above = (f & kAbove) ? _mm_loadu_ps(p - stride) : c;
            const __m128 below = (f & kBelow) ? _mm_loadu_ps(p + stride) : c;
            // A missing diagonal is extended as a plane from the two sides, so the sides must be
            // settled first. With c = 0.4, left = 0.6 and above = 0.5 it becomes 0.7. If a side
            // was itself replaced by c, the diagonal equals the other side.
            const __m128 aboveLeft =
                (f & kAboveLeft) ? _mm_loadu_ps(p - stride - 4) : _mm_sub_ps(_mm_add_ps(above, left), c);
            const __m128 belowLeft =
                (f & kBelowLeft) ? _mm_loadu_ps(p + stride - 4) : _mm_sub_ps(_mm_add_ps(below, left), c);
            const __m128 aboveRight =
                (f & kAboveRight) ? _mm_loadu_ps(p - stride + 4) : _mm_sub_ps(_mm_add_ps(above, right), c);
            const __m128 belowRight =
                (f & kBelowRight) ? _mm_loadu_ps(p + stride + 4) : _mm_sub_ps(_mm_add_ps(below, right), c);
            // An output pixel's centre lies a quarter texel from the input centre on each axis, so
            // the weights are products of 3/4 and 1/4. Because they add up to one, a texel without
            // valid neighbours gives four pixels of its own colour. With the values above, the top
            // left pixel is 0.225 + 0.20625 + 0.04375 = 0.475.
            const __m128 centre = _mm_mul_ps(wc, c);
            const __m128 tl = _mm_add_ps(_mm_add_ps(centre, _mm_mul_ps(ws, _mm_add_ps(left, above))),
                                         _mm_mul_ps(wd, aboveLeft));
            const __m128 tr = _mm_add_ps(_mm_add_ps(centre, _mm_mul_ps(ws, _mm_add_ps(right, above))),
                                         _mm_mul_ps(wd, aboveRight));
            const __m128 bl = _mm_add_ps(_mm_add_ps(centre, _mm_mul_ps(ws, _mm_add_ps(left, below))),
                                         _mm_mul_ps(wd, belowLeft));
            const __m128 br = _mm_add_ps(_mm_add_ps(centre, _mm_mul_ps(ws, _mm_add_ps(right, below))),
                                         _mm_mul_ps(wd, belowRight));
            top[2 * x] = Packer::Pack(tl);
            top[2 * x + 1] = Packer::Pack(tr);
            bottom[2 * x] = Packer::Pack(bl);
            bottom[2 * x + 1] = Packer::Pack(br);
        }
    }
    return pitch;
}
} // namespace

uint32_t PackColourARGB(__m128 v)
{
    alignas(16) int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), UpsampleBytes(v));
    // The clamp has already limited each lane to 0 to 255, so the shifted bytes cannot overlap.
    // The colour (1, 0, 0, 1) packs as 0xFFFF0000 here and as 0xFF0000FF in the ABGR form.
    return (uint32_t(b[3]) << 24) | (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2]);
}

uint32_t PackColourABGR(__m128 v)
{
    alignas(16) int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), UpsampleBytes(v));
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[0]);
}

int32_t UpsampleTexelsARGB(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                           const uint8_t* flags, const uint8_t* skip)
{
    return UpsampleWith<UpsamplePackARGB>(output, pitch, input, width, rows, flags, skip);
}

int32_t UpsampleTexelsABGR(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                           const uint8_t* flags, const uint8_t* skip)
{
    return UpsampleWith<UpsamplePackABGR>(output, pitch, input, width, rows, flags, skip);
}

int32_t UpsampleTexels(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t rows,
                       const uint8_t* flags, const uint8_t* skip, int32_t format)
{
    // The format is tested once per call, ahead of the loops.
    if (format == 0)
        return UpsampleTexelsARGB(output, pitch, input, width, rows, flags, skip);
    if (format == 1)
        return UpsampleTexelsABGR(output, pitch, input, width, rows, flags, skip);
    return format - 1;
}
