#pragma once

#include "lighting/runtime/kernels/SystemDirectLight.h"

#include <cstdint>

// The compose of a system's output: per cell, the sum of the input buffers,
// the light buffer times Q, the surface colour, the emission and, with a
// blend buffer, a per-cell vector blended in by two weights; the fourth lane
// of the result measures the cell's change since the last compose.

// Every buffer is a runtime data array: a 32-byte header with the element
// count at bytes 16 to 19, the content hash at 24 to 27 and the format at 28
// to 31, then the elements.
constexpr int32_t kComposeArrayHeaderSize = 32;
constexpr int32_t kComposeArrayCountOffset = 16;
// Zero when the array does not say its byte size (header included).
constexpr int32_t kComposeArrayByteSizeOffset = 20;
constexpr int32_t kComposeArrayHashOffset = 24;
constexpr int32_t kComposeArrayFormatOffset = 28;
// The blend buffer: its vectors start 64 bytes in; its header word at bytes 32
// to 35 holds the byte offset (from the buffer's start) of its weight bytes.
constexpr int32_t kComposeBlendVectorOffset = 64;
constexpr int32_t kComposeBlendWeightOffsetWord = 32;

// One scale for every 8-bit input (colour, weight x, weight y).
constexpr float kComposeByteScale = 1.0f / 255.0f;
// The change measure's weights of the first three lanes (luminance).
alignas(16) inline constexpr float kComposeChangeWeights[4] = {0.2126f, 0.7152f, 0.0722f, 0.0f};
// Elapsed: seconds x factor + offset, truncated; beyond the limit -1.
constexpr double kComposeElapsedFactor = 1e6;
constexpr double kComposeElapsedOffset = 0.0;
constexpr double kComposeElapsedLimit = 2147483647.0;

struct OutputComposeInput
{
    // The system whose layout gives the cell count n.
    const LightingSystemData* system;
    const void* const* inputs;
    uint32_t inputCount;
    float q[4];
    // Four bytes a cell, required.
    const void* colour;
    // Optional: four halves a cell.
    const void* emission;
    // Optional: one byte a cell (weight x).
    const void* weight;
    // Format 0 (four floats) or 1 (four halves); any other is not written.
    void* output;
    // Optional: a vector a cell and a weight byte a cell (weight y).
    const void* blend;
    // Read as four floats (format 0), four halves (1) or zero.
    const void* light;
};

// Validates the request (each failure one error report and false, nothing
// written), runs the kernel the optional buffers select and writes the
// elapsed time. Beyond the listed checks, the output and light arrays must
// hold at least n elements and the weight and blend buffers exactly n, so a
// buffer of another system is refused rather than read or written past.
bool ComposeSystemOutput(const OutputComposeInput& request, int32_t* elapsed);

// The kernel for one combination of emission (A), weight (B) and blend (C)
// buffers; relies on ComposeSystemOutput's checks and returns true.
template <bool A, bool B, bool C>
bool ComposeOutputTexels(const OutputComposeInput& request, uint32_t n);

// Whether the kernels convert halves with the processor's F16C instructions
// (on wherever the processor has them); the portable conversions give the
// same bits but for NaN payloads. Asking for F16C on a processor without it
// leaves the portable path and answers false.
bool ComposeUsesF16c();
bool SetComposeUsesF16c(bool use);

// Element count and format of a runtime data array.
uint32_t ComposeArrayCount(const void* array);
int32_t ComposeArrayFormat(const void* array);

// A runtime data array's bytes from 16 on are a LightingOutputBuffer (count,
// confirmed hash, latest hash, format): the solves write into that view.
constexpr int32_t kComposeArrayBufferOffset = 16;
inline LightingOutputBuffer* OutputBufferOfArray(void* array)
{
    return array ? reinterpret_cast<LightingOutputBuffer*>(static_cast<unsigned char*>(array) + kComposeArrayBufferOffset)
                 : nullptr;
}

// A result (a runtime data array) carries its current flag in the word the
// compose clears (bytes 24 to 27): its first 16 bytes are the id of its
// system, which input matching reads.
constexpr int32_t kComposeArrayCurrentOffset = kComposeArrayHashOffset;
// Sets the result's current flag; a null result is reported and gives false.
bool MarkResultCurrent(void* result);

// The change measure below which an output counts as ready, per format.
constexpr float kOutputReadyThresholdFloat = 1.0e-3f;
constexpr float kOutputReadyThresholdHalf = 1.0e-3f;
// True when the fourth lane of the output's second-to-last element (the
// change summed after the cells) is below the format's threshold; false for
// a null output, fewer than two elements or a format other than 0 and 1.
// The elements are those of the array's byte size when it has one, else its
// count.
bool IsOutputReady(const void* output, int32_t format);
