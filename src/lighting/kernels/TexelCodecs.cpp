/*
 * Packs a four-float texel into one or two 32-bit words and unpacks it again, with the encoding
 * code picking the layout in a switch on each side, so a layout change has to be made in both.
 * Encodings 0, 2 and 5 are packed by the texel_packing routines, 4 and 6 here; all five are
 * unpacked here. The half-float expansion serves both the decoder and the convergence test, which
 * reads the change value left in a buffer's second-to-last texel. No state is kept between calls.
 */
#include "lighting/kernels/TexelCodecs.h"

#include "lighting/kernels/KernelConstants.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>
#include <utility>

namespace
{
// Copying the bytes reinterprets the bits without the aliasing violation that a pointer cast would
// be.
inline float CodecBitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline uint32_t CodecFloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// One channel of the value codec's packed-float form; the rounding adds half a
// unit of the kept last place, the subnormal range rounds half up.
uint32_t CodecPackedChannel(float x, bool tenBit)
{
    const uint32_t bits = CodecFloatBits(x);
    if (bits & 0x80000000u)
        return 0;
    // The sign is known to be clear, so the shift leaves the bare exponent. At 112 or less x is
    // below 2^-14, the subnormal range, where one step is 2^-20 for the eleven-bit field and 2^-19
    // for the ten-bit one. An x that rounds up to 64 steps carries into exponent 1 with mantissa
    // 0, which is the correct next value.
    const uint32_t exponent = bits >> 23;
    if (exponent <= 112)
        return uint32_t(_mm_cvttss_si32(_mm_set_ss(0.5f + x * (tenBit ? 524288.0f : 1048576.0f))));
    if (tenBit)
    {
        const uint32_t v = (bits - 0x38000000u + 0x20000u) >> 18;
        return v < 0x3FFu ? v : 0x3FFu;
    }
    // Subtracting 112 << 23 moves the exponent bias from 127 to 15, and a rounding carry runs on
    // into the exponent. For 1.0, 0x3F800000 becomes 0x07800000 and the shift gives 960, which is
    // exponent 15 and mantissa 0. The cap turns infinity and other oversized values into the
    // largest field.
    const uint32_t v = (bits - 0x38000000u + 0x10000u) >> 17;
    return v < 0x7FFu ? v : 0x7FFu;
}

// One channel of a packed float: exponent 31 is an ordinary exponent.
float CodecUnpackFloat(uint32_t field, int mantissaBits)
{
    const uint32_t mantissa = field & ((1u << mantissaBits) - 1u);
    const uint32_t exponent = field >> mantissaBits;
    if (exponent == 0)
        return float(mantissa) * CodecBitsToFloat(uint32_t(127 - 14 - mantissaBits) << 23);
    // Adding 112 undoes the encoder's change of bias. With no special case for exponent 31, the
    // eleven-bit field 0x7FF reads as 130048, not as a NaN.
    return CodecBitsToFloat(((exponent + 112u) << 23) | (mantissa << (23 - mantissaBits)));
}
} // namespace

float HalfBitsToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0)
    {
        // A subnormal counts in steps of 2^-24. The sign is merged in as a bit afterwards, so
        // 0x8000 stays negative zero.
        const float magnitude = float(mantissa) * CodecBitsToFloat(uint32_t(127 - 24) << 23);
        return CodecBitsToFloat(CodecFloatBits(magnitude) | sign);
    }
    if (exponent == 31)
        return CodecBitsToFloat(sign | 0x7F800000u | (mantissa << 13));
    // Rebiasing from 15 to 127 takes 112: 0x3C00 has exponent 15, which becomes 127, so the result
    // is 1.0.
    return CodecBitsToFloat(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

uint32_t GetOutputTexelSize(uint32_t format)
{
    return format == 0 ? 16u : format == 1 ? 8u : 0u;
}

int32_t GetBufferTexelCapacity(const LightingBuffer& buffer)
{
    const uint32_t size = GetOutputTexelSize(buffer.texelFormat);
    // A size of 0 marks a format without texels and must be caught before the division below.
    if (size == 0)
        return -1;
    // The count comes from byteSize, not from texelCount, and a partial texel at the end is
    // dropped. A Float4 buffer of 192 bytes gives (192 - 32) / 16 = 10.
    return (buffer.byteSize - int32_t(sizeof(LightingBuffer))) / int32_t(size);
}

bool IsOutputConverged(const LightingBuffer& buffer)
{
    const int32_t count = GetBufferTexelCapacity(buffer);
    if (count < 2)
        return true;
    const uint32_t texelSize = GetOutputTexelSize(buffer.texelFormat);
    const uint8_t* texel = buffer.Texels() + size_t(count - 2) * texelSize;
    float change;
    float threshold;
    if (buffer.texelFormat == uint32_t(LayerTexelFormat::Float4))
    {
        std::memcpy(&change, texel + 12, sizeof(change));
        threshold = kConvergedChangeFloat4;
    }
    else
    {
        uint16_t half;
        // The fourth lane is at byte 6 of a Half4 texel and at byte 12 of a Float4 one.
        std::memcpy(&half, texel + 6, sizeof(half));
        change = HalfBitsToFloat(half);
        threshold = kConvergedChangeHalf4;
    }
    // A NaN change fails this comparison, so the buffer counts as not converged.
    return threshold > change;
}

uint64_t EncodeTexel(__m128 value, uint32_t encoding, int32_t channelOrder)
{
    using namespace lighting_kernels;
    // A NaN lane is black: converting a NaN to a byte or a field is undefined.
    value = _mm_and_ps(value, _mm_cmpord_ps(value, value));
    switch (encoding)
    {
    case 0:
        return texel_packing::PackHalf4(value);
    case 2:
        return texel_packing::PackIntensityChroma8(value, channelOrder);
    case 4:
    {
        alignas(16) float c[4];
        _mm_store_ps(c, value);
        // Red takes bits 0 to 10, green bits 11 to 21 and blue the ten bits from 22 up, which is
        // why blue has one mantissa bit less. Lane 3 is not stored.
        return CodecPackedChannel(c[0], false) | (CodecPackedChannel(c[1], false) << 11) |
               (CodecPackedChannel(c[2], true) << 22);
    }
    case 5:
        return texel_packing::PackRgb9E5(value);
    case 6:
    {
        alignas(16) float c[4];
        _mm_store_ps(c, value);
        // The multiplier is taken from the largest channel. The floor takes over for very dark
        // colours, where the division below would otherwise have a divisor at or near zero.
        float m = c[0] > c[1] ? c[0] : c[1];
        const float m2 = c[2] > texel_encoding::kMultiplierFloorF ? c[2] : texel_encoding::kMultiplierFloorF;
        m = m > m2 ? m : m2;
        // ceil(m x S8) without touching the rounding mode.
        const float scaled = m * kByteScaleS8;
        int32_t k = _mm_cvttss_si32(_mm_set_ss(scaled));
        // Rounding down would leave the multiplier below the largest channel and push that
        // channel's quotient past a full byte.
        if (float(k) < scaled)
            ++k;
        const float multiplier = float(k) * texel_encoding::kMultiplierStepE;
        const float inverse = kByteScaleS8 / multiplier;
        uint32_t bytes[3];
        for (int i = 0; i < 3; ++i)
            bytes[i] = uint32_t(_mm_cvttss_si32(_mm_set_ss(c[i] * inverse))) & 0xFFu;
        if (channelOrder != 1)
            std::swap(bytes[0], bytes[2]);
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((uint32_t(k) & 0xFFu) << 24);
    }
    default:
        LightingReport(ReportSeverity::Error, kernel_texts::kInvalidEncodeCode, encoding);
        // Encoding 4 also gives 0 for black, so the return value alone does not tell a caller that
        // the code was invalid.
        return 0;
    }
}

bool DecodeTexel(uint32_t encoding, int32_t channelOrder, uint32_t lowWord, uint32_t highWord, float* out)
{
    using namespace lighting_kernels;
    const uint32_t b0 = lowWord & 0xFFu;
    const uint32_t b1 = (lowWord >> 8) & 0xFFu;
    const uint32_t b2 = (lowWord >> 16) & 0xFFu;
    const uint32_t b3 = lowWord >> 24;
    switch (encoding)
    {
    case 0:
        out[0] = HalfBitsToFloat(uint16_t(lowWord));
        out[1] = HalfBitsToFloat(uint16_t(lowWord >> 16));
        out[2] = HalfBitsToFloat(uint16_t(highWord));
        out[3] = HalfBitsToFloat(uint16_t(highWord >> 16));
        return true;
    case 2:
    {
        // Intensity is a 16-bit number split over two bytes, with its high byte at the end that
        // the channel order selects and its low byte in b3.
        const uint32_t hi = channelOrder != 0 ? b0 : b2;
        float l = float(hi * 256u + b3) * kPositionScaleN16;
        l = l < texel_codec::kIntensityMax ? l : texel_codec::kIntensityMax;
        const float m = l * texel_codec::kChromaDecodeScale;
        out[0] = float(b1) * m;
        out[2] = float(channelOrder != 0 ? b2 : b0) * m;
        // Green is not stored but is what red and blue leave of the intensity, so both must be
        // computed first. With b1 = 51 and a blue byte of 102, red is 0.2 l, blue 0.4 l and green
        // the remaining 0.4 l.
        out[1] = l - (out[2] + out[0]);
        out[3] = 0.0f;
        return true;
    }
    case 4:
        out[0] = CodecUnpackFloat(lowWord & 0x7FFu, 6);
        out[1] = CodecUnpackFloat((lowWord >> 11) & 0x7FFu, 6);
        out[2] = CodecUnpackFloat(lowWord >> 22, 5);
        out[3] = 0.0f;
        return true;
    case 5:
    {
        // The top five bits are the shared exponent E, and the built float is 2^(E - 24). With E =
        // 16 the scale is 2^-8, so a nine-bit mantissa of 256 reads as 1.0.
        const float scale = CodecBitsToFloat(((lowWord >> 27) + 103u) << 23);
        out[0] = float(lowWord & 0x1FFu) * scale;
        out[1] = float((lowWord >> 9) & 0x1FFu) * scale;
        out[2] = float((lowWord >> 18) & 0x1FFu) * scale;
        out[3] = 0.0f;
        return true;
    }
    case 6:
    {
        const float m = float(b3) * kByteProductScale;
        out[0] = float(channelOrder != 0 ? b0 : b2) * m;
        out[1] = float(b1) * m;
        out[2] = float(channelOrder != 0 ? b2 : b0) * m;
        out[3] = 0.0f;
        return true;
    }
    default:
        LightingReport(ReportSeverity::Error, kernel_texts::kInvalidDecodeCode, encoding);
        return false;
    }
}

__m128 NormalizeXyz(__m128 value)
{
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 xyz = _mm_and_ps(value, xyzMask);
    __m128 sq = _mm_mul_ps(xyz, xyz);
    // Two swap-and-add steps put the sum of all lanes into every lane. W was masked to 0
    // beforehand, so it adds nothing to the length.
    sq = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1)));
    sq = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 r0 = _mm_rsqrt_ps(sq);
    // One Newton step: r = r0 (3 - sq r0^2) / 2.
    const __m128 r = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r0),
                                _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(sq, _mm_mul_ps(r0, r0))));
    // For a zero vector the reciprocal root is infinite and the Newton step gives NaN. This mask
    // clears those lanes, so it has to be applied after the multiplication.
    const __m128 keep = _mm_cmpgt_ps(sq, _mm_set1_ps(texel_codec::kNormalizeThreshold));
    const __m128 scaled = _mm_and_ps(_mm_and_ps(_mm_mul_ps(xyz, r), keep), xyzMask);
    return _mm_or_ps(scaled, _mm_andnot_ps(xyzMask, value));
}
