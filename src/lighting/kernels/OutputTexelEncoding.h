#pragma once

#include <cstdint>
#include <immintrin.h>

// The encodings of a lighting output texel. Codes 1 and 3 and every code
// above 6 are not encodings.
enum class OutputTexelEncoding : uint32_t
{
    Half4 = 0,
    IntensityChroma8 = 2,
    R11G11B10Float = 4,
    Rgb9E5 = 5,
    Rgbm8 = 6,
};

namespace texel_encoding
{
// Encoding 2: below this channel sum the chromaticity is the default one.
constexpr float kChromaSumThreshold = 1.0e-6f;
// Chromaticity bytes per unit of the channel's share of the sum.
constexpr float kChromaScaleK = 255.0f;
// The chromaticity of a grey (a third of K) given to a sum below the threshold.
constexpr int32_t kDefaultChromaD = 85;
// Intensity steps per unit, and the intensity's cap.
constexpr float kIntensityScaleM = 65535.0f;
// Encoding 5: the largest value the shared-exponent format holds.
constexpr float kSharedExponentMax = (511.0f / 512.0f) * 65536.0f;
// Encoding 6: the smallest multiplier, so that black still divides.
constexpr float kMultiplierFloorF = 1.0e-4f;
// Encoding 6: one multiplier step (E x S8 = 1, so the byte is the step count).
constexpr float kMultiplierStepE = 1.0f / 255.0f;
} // namespace texel_encoding

// Bytes one texel of the code takes in an output row: 8, 4, or 0 for a code
// that is not an encoding.
uint32_t GetEncodedTexelSize(uint32_t encoding);

// The byte order values encoding 2 accepts: 0 and 1.
bool IsValidChannelOrder(int32_t channelOrder);

// Packs the four floats into the encoding and writes texel `index` of the row.
// Writes nothing for a code that is not an encoding. Leaves the caller's
// rounding mode as it is.
void EncodeOutputTexel(__m128 value, uint32_t encoding, int32_t index, void* row, int32_t channelOrder);

// The packed bits of one texel, shared with the value codec. Half4 returns all
// eight bytes, the others a 32-bit word.
namespace texel_packing
{
uint64_t PackHalf4(__m128 value);
uint32_t PackIntensityChroma8(__m128 value, int32_t channelOrder);
uint32_t PackR11G11B10(__m128 value);
uint32_t PackRgb9E5(__m128 value);
uint32_t PackRgbm8Rounded(__m128 value, int32_t channelOrder);
} // namespace texel_packing
