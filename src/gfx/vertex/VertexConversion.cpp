/*
 * Converts vertex components between 32-bit floats, halves and normalised bytes. Single values go
 * through lookup tables built on first use, and bulk half-to-float runs go eight at a time through
 * SSE2 with the table finishing the remainder. ConvertComponents is the strided entry point: it
 * refuses format pairs that have no float side and are not equal, takes a bulk path for tightly
 * packed aligned data, and otherwise reads each component to a float and writes it back in the
 * destination format. Float to half cuts mantissa bits off instead of rounding.
 */
#include "gfx/vertex/VertexData.h"
#include "math/Color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{

// Float to half by the float's sign and exponent (9 bits): a base and a shift
// of the mantissa. Half to float as one table of every half value.
struct HalfTables
{
    uint16_t base[512];
    uint8_t shift[512];
    uint32_t toFloat[65536];

    HalfTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            // The index is the biased float exponent, so e is the true power of two: 127 gives e =
            // 0 for values from 1 up to 2.
            const int e = i - 127;
            uint16_t b;
            uint8_t s;
            if (e < -24)
            {
                // Too small even for a subnormal: zero.
                b = 0;
                // A shift of 24 pushes out all 23 mantissa bits, so the result is the base alone.
                s = 24;
            }
            else if (e < -14)
            {
                // Subnormal halves.
                b = uint16_t(0x0400 >> (-e - 14));
                // The base supplies the float's implicit leading one, already shifted. For 2^-15,
                // e is -15, the base is 0x0200 and the shift 14, and 0x0200 x 2^-24 is 2^-15
                // again.
                s = uint8_t(-e - 1);
            }
            else if (e <= 15)
            {
                // Rebias from 127 to 15 and keep the top 10 mantissa bits. For 1.5 the base is
                // 0x3C00 and the mantissa 0x400000 >> 13 adds 0x200, giving 0x3E00.
                b = uint16_t((e + 15) << 10);
                s = 13;
            }
            else if (e < 128)
            {
                // Too large: infinity.
                b = 0x7C00;
                s = 24;
            }
            else
            {
                // Infinity and NaN keep the top of the mantissa.
                b = 0x7C00;
                s = 13;
            }
            base[i] = b;
            // Bit 8 of the index is the float's sign, so the upper half of the table mirrors the
            // lower one with the half's sign bit set.
            base[i | 0x100] = uint16_t(b | 0x8000);
            shift[i] = shift[i | 0x100] = s;
        }
        for (uint32_t h = 0; h < 65536; ++h)
            toFloat[h] = Exact(uint16_t(h));
    }

    static uint32_t Exact(uint16_t h)
    {
        const uint32_t sign = uint32_t(h & 0x8000) << 16;
        uint32_t exponent = (h >> 10) & 0x1F;
        uint32_t mantissa = h & 0x3FF;
        if (exponent == 0x1F)
            return sign | 0x7F800000u | (mantissa << 13);
        if (exponent == 0)
        {
            if (mantissa == 0)
                return sign;
            // Subnormal: normalise.
            exponent = 127 - 15 + 1;
            // Each shift towards the implicit bit lowers the exponent by one. The smallest half,
            // 0x0001, takes ten shifts from 113 to 103, which is 2^-24.
            while (!(mantissa & 0x400))
            {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            return sign | (exponent << 23) | (mantissa << 13);
        }
        return sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
};

// Built once, on the first call, under the language's guarantee for local statics. Loops fetch the
// reference beforehand so that the initialisation check is not repeated for every value.
const HalfTables& Tables()
{
    static const HalfTables s_Tables;
    return s_Tables;
}

inline uint16_t ToHalf(const HalfTables& t, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t index = bits >> 23;
    // The discarded bits are truncated, so values move towards zero: 65535.0 becomes 0x7BFF, which
    // is 65504, while 65536.0 already falls in the infinity range.
    return uint16_t(t.base[index] + ((bits & 0x7FFFFF) >> t.shift[index]));
}

inline float ToFloat(const HalfTables& t, uint16_t half)
{
    float value;
    std::memcpy(&value, &t.toFloat[half], 4);
    return value;
}

float ReadComponent(const uint8_t* p, uint8_t format, const HalfTables& t)
{
    switch (format)
    {
    case kVertexFormatFloat32:
    {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case kVertexFormatFloat16:
    {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return ToFloat(t, h);
    }
    case kVertexFormatUNorm8:
        return float(*p) * (1.0f / 255.0f);
    default:
        return float(int8_t(*p)) * (1.0f / kSNorm8Scale);
    }
}

void WriteComponent(uint8_t* p, uint8_t format, float value, const HalfTables& t)
{
    switch (format)
    {
    case kVertexFormatFloat32:
        std::memcpy(p, &value, 4);
        break;
    case kVertexFormatFloat16:
    {
        const uint16_t h = ToHalf(t, value);
        std::memcpy(p, &h, 2);
        break;
    }
    case kVertexFormatUNorm8:
        *p = uint8_t(FloatToByte(value));
        break;
    // Adding 0.5 and taking the floor rounds to the nearest step, with ties going up for negative
    // values too.
    default:
    {
        // NaN clamps to -1 like any value below the range.
        const float clamped = value > -1.0f ? (value < 1.0f ? value : 1.0f) : -1.0f;
        *p = uint8_t(int8_t(std::floor(clamped * kSNorm8Scale + 0.5f)));
        break;
    }
    }
}

bool Converts(uint8_t from, uint8_t to)
{
    // This check must come first: the default branches of the component reader and writer would
    // treat an unknown format as SNorm8.
    if (from > kVertexFormatSNorm8 || to > kVertexFormatSNorm8)
        return false;
    // Float32 goes to and from everything; nothing else converts.
    return from == kVertexFormatFloat32 || to == kVertexFormatFloat32 || from == to;
}

} // namespace

uint16_t FloatToHalfTruncated(float value)
{
    return ToHalf(Tables(), value);
}

float HalfToFloatExact(uint16_t half)
{
    return ToFloat(Tables(), half);
}

void FloatsToHalves(const float* source, uint16_t* destination, uint32_t count)
{
    const HalfTables& t = Tables();
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = ToHalf(t, source[i]);
}

namespace
{

// Four halves (in the low 16 bits of each lane) to floats without a table:
// exponent and mantissa move into place and the exponent is rebased; infinity
// and NaN take the all-ones exponent with their mantissa kept; subnormals (and
// zero) become 2^-14 x (1 + m / 1024) - 2^-14, so that no denormal float is
// ever an input (exact whatever the denormal mode of the thread).
inline __m128 HalvesToFloats4(__m128i h)
{
    const __m128i expMant = _mm_and_si128(h, _mm_set1_epi32(0x7FFF));
    // The sign is set aside and put back last, so the subtraction below works on magnitudes and
    // negative zero keeps its sign.
    const __m128i sign = _mm_slli_epi32(_mm_xor_si128(h, expMant), 16);
    const __m128i shifted = _mm_slli_epi32(expMant, 13);
    const __m128i exponent = _mm_and_si128(shifted, _mm_set1_epi32(0x7C00 << 13));
    // Rebasing adds 112 to the exponent: 0x3C00 shifted is 0x07800000, and the sum is 0x3F800000,
    // which is 1.0.
    __m128i bits = _mm_add_epi32(shifted, _mm_set1_epi32((127 - 15) << 23));
    const __m128i infNan = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7C00 << 13));
    // Infinity and NaN need 112 once more to get from exponent 143 to 255.
    bits = _mm_add_epi32(bits, _mm_and_si128(infNan, _mm_set1_epi32((128 - 16) << 23)));
    const __m128i small = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    const __m128 rebased = _mm_sub_ps(_mm_castsi128_ps(_mm_add_epi32(bits, _mm_set1_epi32(1 << 23))),
                                      _mm_castsi128_ps(_mm_set1_epi32(113 << 23)));
    // Both results are computed for all four lanes and the mask picks one per lane, so there is no
    // branch.
    const __m128 value = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(small), rebased),
                                   _mm_andnot_ps(_mm_castsi128_ps(small), _mm_castsi128_ps(bits)));
    return _mm_or_ps(value, _mm_castsi128_ps(sign));
}

} // namespace

void HalvesToFloats(const uint16_t* source, float* destination, uint32_t count)
{
    const HalfTables& t = Tables();
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    // Interleaving with zero widens eight halves to two sets of four 32-bit lanes. Loads and
    // stores are unaligned, and a count of 11 leaves three values to the table loop.
    for (; i + 8 <= count; i += 8)
    {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_ps(destination + i, HalvesToFloats4(_mm_unpacklo_epi16(halves, zero)));
        _mm_storeu_ps(destination + i + 4, HalvesToFloats4(_mm_unpackhi_epi16(halves, zero)));
    }
    for (; i < count; ++i)
        std::memcpy(destination + i, &t.toFloat[source[i]], 4);
}

bool ConvertComponents(const uint8_t* source, uint8_t sourceFormat, uint32_t sourceDimension, uint32_t sourceStride,
                       uint8_t* destination, uint8_t destinationFormat, uint32_t destinationDimension,
                       uint32_t destinationStride, uint32_t vertexCount, float fill)
{
    // On a refused pair nothing is written to the destination.
    if (!Converts(sourceFormat, destinationFormat))
        return false;
    const HalfTables& t = Tables();
    // Source components beyond the destination's dimension are dropped.
    const uint32_t shared = std::min(sourceDimension, destinationDimension);
    const uint32_t sourceSize = GetVertexComponentSize(sourceFormat);
    const uint32_t destinationSize = GetVertexComponentSize(destinationFormat);

    // The common bulk case: packed floats to packed halves.
    const bool aligned = (reinterpret_cast<uintptr_t>(source) & 3) == 0 && (reinterpret_cast<uintptr_t>(destination) & 3) == 0;
    // The bulk paths treat the whole range as one array, so both strides must equal the packed
    // vertex size; any gap would hold other channels' bytes. The alignment check is needed because
    // the pointers are then used as float and uint16_t arrays.
    if (aligned && sourceFormat == kVertexFormatFloat32 && destinationFormat == kVertexFormatFloat16 &&
        sourceDimension == destinationDimension && sourceStride == sourceDimension * 4 &&
        destinationStride == destinationDimension * 2)
    {
        FloatsToHalves(reinterpret_cast<const float*>(source), reinterpret_cast<uint16_t*>(destination),
                       vertexCount * sourceDimension);
        return true;
    }
    if (aligned && sourceFormat == kVertexFormatFloat16 && destinationFormat == kVertexFormatFloat32 &&
        sourceDimension == destinationDimension && sourceStride == sourceDimension * 2 &&
        destinationStride == destinationDimension * 4)
    {
        HalvesToFloats(reinterpret_cast<const uint16_t*>(source), reinterpret_cast<float*>(destination),
                       vertexCount * sourceDimension);
        return true;
    }

    for (uint32_t v = 0; v < vertexCount; ++v, source += sourceStride, destination += destinationStride)
    {
        uint32_t c = 0;
        for (; c < shared; ++c)
            WriteComponent(destination + c * destinationSize, destinationFormat,
                           ReadComponent(source + c * sourceSize, sourceFormat, t), t);
        // Components the source lacks become 0, except the fourth, which takes the fill: three
        // floats widened to four halves with a fill of 1 give x, y, z, 1.
        for (; c < destinationDimension; ++c)
            WriteComponent(destination + c * destinationSize, destinationFormat, c == 3 ? fill : 0.0f, t);
    }
    return true;
}
