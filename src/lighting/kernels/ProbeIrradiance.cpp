/*
 * Turns four coefficients per colour channel, one constant and three linear, into irradiance for a
 * direction. SampleLightVolume decodes a packed point, maps its position into the volume's cell
 * grid, blends the coefficients of the surrounding cells and passes them to EvaluateIrradianceRGB,
 * which runs the non-linear evaluation once per channel. The functions share no state, and
 * directions are used as given, without being normalised.
 */
#include "lighting/kernels/ProbeIrradiance.h"

#include "lighting/kernels/LightingLaneMath.h"

#include <cmath>
#include <cstring>

namespace
{

struct IrrLanes
{
    float v[4];
};

IrrLanes IrrStore(__m128 x)
{
    IrrLanes l;
    // The struct has only float alignment, hence the unaligned store.
    _mm_storeu_ps(l.v, x);
    return l;
}

// A cell is 12 floats, four per channel, with x running fastest. Indices are not checked here;
// SampleLightVolume clamps them first.
__m128 IrrCell(const LightVolume& volume, int32_t x, int32_t y, int32_t z, int32_t channel)
{
    const int64_t index = (int64_t(z) * volume.sizeY + y) * volume.sizeX + x;
    return _mm_loadu_ps(volume.cells + 12 * index + 4 * channel);
}

__m128 IrrLerp(__m128 a, __m128 b, float t)
{
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t)));
}
} // namespace

float EvaluateIrradianceLinear(__m128 coefficients, __m128 direction)
{
    const IrrLanes c = IrrStore(coefficients);
    const IrrLanes d = IrrStore(direction);
    const float e = c.v[0] + c.v[1] * d.v[0] + c.v[2] * d.v[1] + c.v[3] * d.v[2];
    return e > 0.0f ? e : 0.0f;
}

// With r the length of the linear part over l0, the result is l0 x (a + (1 - a)(p + 1) q^p). For r
// = 0, a is 1 and the result is l0 in every direction; for r = 1, a is 0 and p is 3, so it runs
// from 4 x l0 along the linear part to 0 opposite it.
float EvaluateIrradianceNonLinear(__m128 coefficients, __m128 direction)
{
    const IrrLanes c = IrrStore(coefficients);
    const float l0 = c.v[0];
    // Guards the division by l0; written as a negation so that NaN also returns 0.
    if (!(l0 > probe_irradiance::kEpsilon))
        return 0.0f;
    const __m128 linear = _mm_setr_ps(c.v[1], c.v[2], c.v[3], 0.0f);
    const IrrLanes lin = IrrStore(linear);
    const float length = std::sqrt(lin.v[0] * lin.v[0] + lin.v[1] * lin.v[1] + lin.v[2] * lin.v[2]);
    const float r = length / l0;
    const IrrLanes n = IrrStore(lighting_lanes::NormalizeVector3(linear));
    const IrrLanes d = IrrStore(direction);
    const float dot = n.v[0] * d.v[0] + n.v[1] * d.v[1] + n.v[2] * d.v[2];
    const float p = 1.0f + 2.0f * r;
    const float q = (dot + 1.0f) * 0.5f;
    const float a = (1.0f - r) / (1.0f + r);
    return (a + (1.0f - a) * (p + 1.0f) * std::pow(q, p)) * l0;
}

__m128 EvaluateIrradianceRGB(__m128 red, __m128 green, __m128 blue, __m128 direction)
{
    const float r = EvaluateIrradianceNonLinear(red, direction);
    const float g = EvaluateIrradianceNonLinear(green, direction);
    const float b = EvaluateIrradianceNonLinear(blue, direction);
    // For r above 1, a is negative and so can the result be; the comparisons turn that, and NaN,
    // into 0.
    return _mm_setr_ps(r > 0.0f ? r : 0.0f, g > 0.0f ? g : 0.0f, b > 0.0f ? b : 0.0f, 1.0f);
}

// Byte 0 holds a square root, which gives dark values finer steps. The other three are relative to
// l0, so a zero first byte clears them too.
__m128 DecodePackedCoefficients(const uint8_t bytes[4], float decodeRange)
{
    const float root = float(bytes[0]) * probe_irradiance::kPackedPositionScale;
    const float l0 = root * root * decodeRange;
    return _mm_setr_ps(
        l0, (float(bytes[1]) - probe_irradiance::kDecodeOffset) * probe_irradiance::kDecodeScale * l0,
        (float(bytes[2]) - probe_irradiance::kDecodeOffset) * probe_irradiance::kDecodeScale * l0,
        (float(bytes[3]) - probe_irradiance::kDecodeOffset) * probe_irradiance::kDecodeScale * l0);
}

// Bytes 0-2 of the point are the position between the box corners at box[0] and box[4], bytes 4-6
// the normal; bytes 3 and 7 are not read.
__m128 SampleLightVolume(const LightVolume& volume, const uint8_t packedPoint[8], const float box[8])
{
    float position[3];
    float normal[3];
    for (int a = 0; a < 3; ++a)
    {
        position[a] =
            box[a] + float(packedPoint[a]) * probe_irradiance::kPackedPositionScale * (box[4 + a] - box[a]);
        normal[a] = float(packedPoint[4 + a]) * probe_irradiance::kPackedNormalScale - 1.0f;
    }
    const __m128 direction = _mm_setr_ps(normal[0], normal[1], normal[2], 0.0f);
    // Without cells the result is black, with the fourth lane still 1.
    if (!volume.cells || volume.sizeX < 1 || volume.sizeY < 1 || volume.sizeZ < 1)
        return EvaluateIrradianceRGB(_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), direction);

    const float* m = volume.transform;
    float g[3];
    for (int row = 0; row < 3; ++row)
        g[row] = m[row] * position[0] + m[4 + row] * position[1] + m[8 + row] * position[2] + m[12 + row];
    const int32_t sizes[3] = {volume.sizeX, volume.sizeY, volume.sizeZ};
    int32_t lo[3], hi[3];
    float frac[3];
    for (int a = 0; a < 3; ++a)
    {
        // The unit cube spans the cell centres: with 5 cells, 0.6 gives c 2.4, cells 2 and 3, and
        // fraction 0.4. A c of 5.7 gives cell 4 twice.
        const float c = float(sizes[a] - 1) * g[a];
        // Points outside the unit cube take the nearest cells.
        int32_t i = int32_t(c);
        i = i < 0 ? 0 : (i > sizes[a] - 1 ? sizes[a] - 1 : i);
        frac[a] = c - float(i);
        frac[a] = frac[a] < 0.0f ? 0.0f : (frac[a] > 1.0f ? 1.0f : frac[a]);
        lo[a] = i;
        hi[a] = i + 1 < sizes[a] ? i + 1 : sizes[a] - 1;
    }
    __m128 channels[3];
    // With one cell the eight corners coincide, so the blend is skipped.
    const bool single = sizes[0] * int64_t(sizes[1]) * sizes[2] == 1;
    for (int ch = 0; ch < 3; ++ch)
    {
        if (single)
        {
            channels[ch] = IrrCell(volume, 0, 0, 0, ch);
            continue;
        }
        // In these names the first digit is the y side and the second the z side; x is already
        // blended.
        const __m128 x00 = IrrLerp(IrrCell(volume, lo[0], lo[1], lo[2], ch),
                                   IrrCell(volume, hi[0], lo[1], lo[2], ch), frac[0]);
        const __m128 x10 = IrrLerp(IrrCell(volume, lo[0], hi[1], lo[2], ch),
                                   IrrCell(volume, hi[0], hi[1], lo[2], ch), frac[0]);
        const __m128 x01 = IrrLerp(IrrCell(volume, lo[0], lo[1], hi[2], ch),
                                   IrrCell(volume, hi[0], lo[1], hi[2], ch), frac[0]);
        const __m128 x11 = IrrLerp(IrrCell(volume, lo[0], hi[1], hi[2], ch),
                                   IrrCell(volume, hi[0], hi[1], hi[2], ch), frac[0]);
        channels[ch] = IrrLerp(IrrLerp(x00, x10, frac[1]), IrrLerp(x01, x11, frac[1]), frac[2]);
    }
    // Coefficients are blended before evaluation; as the evaluation is not linear, blending
    // evaluated colours would give different results.
    return EvaluateIrradianceRGB(channels[0], channels[1], channels[2], direction);
}
