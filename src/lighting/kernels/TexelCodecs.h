#pragma once

#include "lighting/kernels/OutputTexelEncoding.h"

#include <cstdint>
#include <immintrin.h>

// A lighting output buffer: this header, then the texel array (16-byte
// aligned, one texel per texel record, in record order). Used as a layer of a
// cube-map solve and as an input of the gather solves.
struct LightingBuffer
{
    uint8_t id[16];
    int32_t texelCount;
    // Header included.
    int32_t byteSize;
    uint32_t excludeChangeLane;
    // LayerTexelFormat: 0 four floats, 1 four binary16 values, else no texels.
    uint32_t texelFormat;

    const uint8_t* Texels() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(LightingBuffer); }
    uint8_t* Texels() { return reinterpret_cast<uint8_t*>(this) + sizeof(LightingBuffer); }
    // Zeroes texelCount entries of the format's stride and clears the word at 24.
    void Clear();
};
static_assert(sizeof(LightingBuffer) == 32);

enum class LayerTexelFormat : uint32_t
{
    Float4 = 0,
    Half4 = 1,
};

// Bytes per texel of a layer format: 16, 8, or 0 for any other code.
uint32_t GetOutputTexelSize(uint32_t format);

// (byte size - 32) / texel size, or -1 for a format without texels.
int32_t GetBufferTexelCapacity(const LightingBuffer& buffer);

// The change a texel may still carry in its fourth lane for its buffer to count
// as converged, per layer format.
constexpr float kConvergedChangeFloat4 = 1.0e-3f;
constexpr float kConvergedChangeHalf4 = 1.0e-3f;

// True when the fourth lane of the texel at count - 2 lies below its format's
// threshold. A buffer without that texel (a format without texels, fewer than
// two texels) has nothing left to refine and counts as converged.
bool IsOutputConverged(const LightingBuffer& buffer);

// The texel in the encoding's layout: all eight bytes for Half4, the word in
// the low half for the others. Any other code reports an error and gives 0.
uint64_t EncodeTexel(__m128 value, uint32_t encoding, int32_t channelOrder);

// The four floats of an encoded texel (low word, then the high word that only
// Half4 reads). Any other code reports an error, writes nothing, gives false.
bool DecodeTexel(uint32_t encoding, int32_t channelOrder, uint32_t lowWord, uint32_t highWord, float* out);

// Exact binary16 -> binary32, subnormals, infinities and NaNs included.
float HalfBitsToFloat(uint16_t half);

namespace texel_codec
{
// Encoding 2's decoded intensity cap.
constexpr float kIntensityMax = 1.0f;
// Encoding 2's chromaticity byte scale (a byte of K per unit).
constexpr float kChromaDecodeScale = 1.0f / 255.0f;
// At or below this squared length a vector normalises to zero.
constexpr float kNormalizeThreshold = 1.0e-20f;
} // namespace texel_codec

// x, y, z scaled to unit length; all three 0 when the squared length is at or
// below the threshold; w passes through.
__m128 NormalizeXyz(__m128 value);
