/*
 * Packs a four-lane float value into one of five texel formats and stores it at an index of an
 * output row. EncodeOutputTexel picks the packer by code, and the packer returns finished bits
 * without touching the row. GetEncodedTexelSize repeats the sizes that EncodeOutputTexel uses as
 * strides, so a new code has to go into both switches or rows would be sized and written
 * differently.
 */
#include "lighting/kernels/OutputTexelEncoding.h"

#include "lighting/kernels/KernelConstants.h"

#include <cstring>

namespace
{
// Truncation toward zero that is defined for every float (NaN and values out
// of range give INT32_MIN, as the processor does) and ignores the rounding mode.
inline int32_t EncodingTruncate(float x)
{
    return _mm_cvttss_si32(_mm_set_ss(x));
}

inline float EncodingLane(__m128 v, int lane)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[lane];
}

// The comparison is false for NaN, so NaN becomes 0 along with the negatives.
inline float EncodingNonNegative(float x)
{
    return x > 0.0f ? x : 0.0f;
}

// Encoding 0 constants: the rebias from exponent bias 127 to 15, the
// subnormal and overflow limits on the rebiased magnitude, the scale that
// puts a subnormal's 2^-24 count in bits 16-25, and infinity as overflow.
constexpr int32_t kHalfRebias = 112 << 23;
constexpr int32_t kHalfRoundBase = 0x0FFF;
constexpr int32_t kHalfSubnormalLimit = 1 << 23;
// Tested after rounding, so 65520, which rounds up to exactly 31 << 23, already stores infinity.
constexpr int32_t kHalfOverflowLimit = 31 << 23;
constexpr float kHalfSubnormalScale = 1099511627776.0f; // 2^40
constexpr int32_t kHalfOverflowPattern = 0x7C00 << 16;

// Encoding 4: the rebiased magnitude from which a field is all ones, and the
// scale that puts a subnormal count in the top bits.
constexpr int32_t kPackedOverflowLimit = 0x10000000;
constexpr float kPackedSubnormalScale = 2199023255552.0f; // 2^41
} // namespace

namespace texel_packing
{
// Computes three ranges for each lane and merges them by mask. For 1.0 (0x3F800000) r is
// 0x07800FFF, the shift by 3 gives 0x3C007FF8 and the top half is 0x3C00. NaN lies above the
// overflow limit and stores infinity with its sign.
uint64_t PackHalf4(__m128 value)
{
    const __m128i v = _mm_castps_si128(value);
    const __m128i sign = _mm_and_si128(v, _mm_set1_epi32(int32_t(0x80000000u)));
    const __m128i a = _mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF));
    // Half a unit of the kept last place, and one more when that place is odd:
    // ties go to even.
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(a, 13), _mm_set1_epi32(1));
    const __m128i round = _mm_add_epi32(_mm_set1_epi32(kHalfRoundBase), odd);
    const __m128i r = _mm_sub_epi32(_mm_add_epi32(a, round), _mm_set1_epi32(kHalfRebias));

    // The compare is signed: small magnitudes make r negative and so count as subnormal.
    const __m128i isSub = _mm_cmplt_epi32(r, _mm_set1_epi32(kHalfSubnormalLimit));
    const __m128i isNormal = _mm_andnot_si128(isSub, _mm_cmplt_epi32(r, _mm_set1_epi32(kHalfOverflowLimit)));
    const __m128i isOver = _mm_andnot_si128(_mm_or_si128(isSub, isNormal), _mm_set1_epi32(-1));

    const __m128 magnitude = _mm_castsi128_ps(a);
    // Lanes outside the subnormal range may overflow this conversion; the isSub mask discards
    // their result.
    const __m128i sub = _mm_cvtps_epi32(
        _mm_mul_ps(_mm_min_ps(magnitude, _mm_set1_ps(1.0f)), _mm_set1_ps(kHalfSubnormalScale)));
    const __m128i normal = _mm_slli_epi32(r, 3);
    __m128i h = _mm_or_si128(_mm_and_si128(isSub, sub), _mm_and_si128(isNormal, normal));
    h = _mm_or_si128(h, _mm_and_si128(isOver, _mm_set1_epi32(kHalfOverflowPattern)));
    h = _mm_or_si128(h, sign);
    // Bits 16-31 of each lane, sign-extended so the signed pack keeps them.
    const __m128i halves = _mm_srai_epi32(h, 16);
    const __m128i packed = _mm_packs_epi32(halves, halves);
    return uint64_t(_mm_cvtsi128_si64(packed));
}

// Stores the channel sum in 16 bits and the shares of lanes 0 and 2 in a byte each; lane 1's share
// is the remainder. For (0.5, 0, 0) k is 510, t 255, u 0 and l 0x7FFF, giving 0xFF7FFF00 in order
// 0 and 0xFF00FF7F in order 1.
uint32_t PackIntensityChroma8(__m128 value, int32_t channelOrder)
{
    using namespace texel_encoding;
    const float c0 = EncodingNonNegative(EncodingLane(value, 0));
    const float c1 = EncodingNonNegative(EncodingLane(value, 1));
    const float c2 = EncodingNonNegative(EncodingLane(value, 2));
    const float sum = (c1 + c0) + c2;
    int32_t t = kDefaultChromaD;
    int32_t u = kDefaultChromaD;
    if (sum >= kChromaSumThreshold)
    {
        const float k = kChromaScaleK / sum;
        t = EncodingTruncate(c0 * k);
        u = EncodingTruncate(c2 * k);
    }
    float intensity = sum * kIntensityScaleM;
    // A sum of 1 or more saturates, which keeps the intensity within 16 bits.
    intensity = intensity <= kIntensityScaleM ? intensity : kIntensityScaleM;
    const uint32_t l = uint32_t(EncodingTruncate(intensity)) & 0xFFFFu;
    const uint32_t tb = uint32_t(t) & 0xFFu;
    const uint32_t ub = uint32_t(u) & 0xFFu;
    if (channelOrder != 0)
        return (l >> 8) | (tb << 8) | (ub << 16) | ((l & 0xFFu) << 24);
    return ub | (tb << 8) | ((l >> 8) << 16) | ((l & 0xFFu) << 24);
}

// Uses the three ranges of PackHalf4 with six mantissa bits for lanes 0 and 1 and five for lane 2;
// lane 3 is not stored. For 1.0 lane 0 has r 0x07810000, shifted to 0x78100000, and the field
// 0x3C0; lane 2 ends as 0x1E0.
uint32_t PackR11G11B10(__m128 value)
{
    const __m128i v = _mm_castps_si128(value);
    const __m128i negative = _mm_srai_epi32(v, 31);
    const __m128i a = _mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF));
    // Half of the last kept mantissa place: 2^16 for six bits, 2^17 for five.
    const __m128i round = _mm_setr_epi32(0x10000, 0x10000, 0x20000, 0x10000);
    const __m128i r = _mm_sub_epi32(_mm_add_epi32(a, round), _mm_set1_epi32(112 << 23));

    const __m128i isSub = _mm_cmplt_epi32(r, _mm_set1_epi32(1 << 23));
    const __m128i isNormal =
        _mm_andnot_si128(isSub, _mm_cmplt_epi32(r, _mm_set1_epi32(kPackedOverflowLimit)));
    const __m128i isOver = _mm_andnot_si128(_mm_or_si128(isSub, isNormal), _mm_set1_epi32(-1));

    const __m128 magnitude = _mm_min_ps(_mm_castsi128_ps(a), _mm_set1_ps(1.0f));
    // Truncating and adding half a unit keeps this step independent of the rounding mode. One
    // scale serves both widths, as the five-bit unit is twice as large and sits one bit higher.
    const __m128i sub =
        _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(magnitude, _mm_set1_ps(kPackedSubnormalScale))),
                      _mm_setr_epi32(1 << 20, 1 << 20, 1 << 21, 1 << 20));
    __m128i w = _mm_or_si128(_mm_and_si128(isSub, sub), _mm_and_si128(isNormal, _mm_slli_epi32(r, 4)));
    w = _mm_or_si128(w, isOver);
    // These formats hold no sign: a negative channel stores 0.
    w = _mm_andnot_si128(negative, w);

    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), w);
    return (lanes[0] >> 21) | ((lanes[1] >> 21) << 11) | ((lanes[2] >> 22) << 22);
}

// The largest channel sets one exponent for all three. For (1, 0.5, 0) e is 1, the scale 256, the
// mantissas 256, 128 and 0, and the exponent field 16.
uint32_t PackRgb9E5(__m128 value)
{
    using texel_encoding::kSharedExponentMax;
    float c[3];
    for (int i = 0; i < 3; ++i)
    {
        const float x = EncodingLane(value, i);
        // NaN fails the comparison and takes the maximum. The cap holds e at 16 with a mantissa of
        // 511, so e + 15 fits five bits.
        c[i] = EncodingNonNegative(x < kSharedExponentMax ? x : kSharedExponentMax);
    }
    const float m12 = c[2] > c[1] ? c[2] : c[1];
    const float m = m12 > c[0] ? m12 : c[0];
    uint32_t mBits;
    std::memcpy(&mBits, &m, 4);
    int32_t e = int32_t((mBits >> 23) & 0xFFu) - 126;
    if (e < -15)
        e = -15;
    const uint32_t scaleBits = uint32_t(136 - e) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, 4);
    uint32_t mant[3];
    bool carry = false;
    for (int i = 0; i < 3; ++i)
    {
        // In double the sum stays below 1 for 0.49999997 + 0.5, where a float sum would round up
        // to 1.
        mant[i] = uint32_t(int64_t(double(c[i]) * double(scale) + 0.5));
        carry = carry || mant[i] >= 512u;
    }
    // Rounding can lift a mantissa to 512, which needs ten bits: 511.75 becomes 512, then 256
    // under the next exponent. The other two are halved as well because they share that exponent.
    if (carry)
    {
        ++e;
        for (uint32_t& x : mant)
            x >>= 1;
    }
    return (mant[0] & 0x1FFu) | ((mant[1] & 0x1FFu) << 9) | ((mant[2] & 0x1FFu) << 18) |
           ((uint32_t(e + 15) & 0x1Fu) << 27);
}

// Divides the channels by a multiplier rounded up to a whole step, so the quotients stay at about
// 1 or less. For (0.5, 0.25, 0) k is 128 and order 1 stores the bytes 254, 127, 0, 128.
uint32_t PackRgbm8Rounded(__m128 value, int32_t channelOrder)
{
    using namespace lighting_kernels;
    using namespace texel_encoding;
    const __m128 s8 = _mm_set1_ps(kByteScaleS8);
    const __m128 c1 = _mm_shuffle_ps(value, value, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 c2 = _mm_shuffle_ps(value, value, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 m = _mm_max_ps(_mm_max_ps(_mm_shuffle_ps(value, value, 0), c1),
                          _mm_max_ps(c2, _mm_set1_ps(kMultiplierFloorF)));
    // ceil(m x S8) as the negated floor of -m x S8: -1/2 - 2x rounded to
    // nearest and halved, so the rounding mode is not touched.
    const __m128 q = _mm_sub_ps(_mm_set1_ps(-0.5f), _mm_mul_ps(_mm_add_ps(m, m), s8));
    // The arithmetic shift rounds down: 127.5 steps give q -255.5, rounded to -256, halved to
    // -128, so k is 128.
    const __m128i k = _mm_sub_epi32(_mm_setzero_si128(), _mm_srai_epi32(_mm_cvtps_epi32(q), 1));
    const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(k), _mm_set1_ps(kMultiplierStepE));
    const __m128 r0 = _mm_rcp_ps(c);
    const __m128 r = _mm_sub_ps(_mm_add_ps(r0, r0), _mm_mul_ps(c, _mm_mul_ps(r0, r0)));
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    __m128 out = _mm_or_ps(_mm_andnot_ps(lane3, _mm_mul_ps(value, r)), _mm_and_ps(lane3, c));
    out = _mm_mul_ps(out, s8);
    if (channelOrder != 1)
        out = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i i32 = _mm_cvtps_epi32(out);
    // Both packs saturate, so a negative channel stores 0 and a multiplier above 255 steps stores
    // 255.
    const __m128i i16 = _mm_packs_epi32(i32, i32);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
}
} // namespace texel_packing

uint32_t GetEncodedTexelSize(uint32_t encoding)
{
    switch (encoding)
    {
    case 0:
        return 8;
    case 2:
    case 4:
    case 5:
    case 6:
        return 4;
    default:
        return 0;
    }
}

// The packers do not call this, and they part ways on other values: for 2, encoding 2 takes the
// layout of order 1 and encoding 6 that of order 0.
bool IsValidChannelOrder(int32_t channelOrder)
{
    return channelOrder == 0 || channelOrder == 1;
}

void EncodeOutputTexel(__m128 value, uint32_t encoding, int32_t index, void* row, int32_t channelOrder)
{
    uint8_t* base = static_cast<uint8_t*>(row);
    uint32_t word;
    switch (encoding)
    {
    case 0:
    {
        const uint64_t texel = texel_packing::PackHalf4(value);
        // A byte copy needs no alignment of the row, and the 64-bit offset keeps a large index
        // from overflowing.
        std::memcpy(base + int64_t(index) * 8, &texel, 8);
        return;
    }
    case 2:
        word = texel_packing::PackIntensityChroma8(value, channelOrder);
        break;
    case 4:
        word = texel_packing::PackR11G11B10(value);
        break;
    case 5:
        word = texel_packing::PackRgb9E5(value);
        break;
    case 6:
        word = texel_packing::PackRgbm8Rounded(value, channelOrder);
        break;
    default:
        return;
    }
    std::memcpy(base + int64_t(index) * 4, &word, 4);
}
