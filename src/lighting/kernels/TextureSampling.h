#pragma once

#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// Input textures laid out like a system's output, sampled into one value per
// target entry of a lighting buffer through the radiosity data's texel
// sampling block: one texel per entry for the groups marked as changed
// (point sampling), or a weighted list of texels per entry (filtered).

struct InputTextureDesc
{
    const void* data;
    uint32_t reserved[2];
    int32_t pitch; // bytes per row
    int32_t byteOrderFlag;
    // Formats 2 and 6 decode with its reciprocal as their range.
    float rangeDivisor;
    uint32_t formatCode;
    // 0 picks point sampling; otherwise a target's links stop after the
    // first that makes their total weight exceed it.
    float weightLimit;
};

struct TextureSampleRequest
{
    LightingBuffer* output;
    const InputTextureDesc* texture;
    const RadiosityCore* radiosity;
    // One per group of the sampling block; a negative value marks a group as
    // changed, and point sampling sets it to 0 once it took the group.
    float* groupMarkers;
    // The entries are the colours divided by it (by 1 when it is 0).
    float outputScale;
};

namespace texture_sampling
{
// Format 2's luminance: high byte / 255 + low byte / 255 x this.
constexpr float kLumaLowByteFactor = 1.0f / 256.0f;

// The sampling block as the kernels read it (the structure check at load
// keeps its counts and offsets inside the block).
struct SamplingLayout
{
    const uint8_t* block;
    uint32_t targets;
    uint32_t groups;
    const uint16_t* linkCounts;
    const uint8_t* links;  // u16 x, u16 y, f32 weight
    const uint8_t* points; // u16 x, u16 y, u32 target index
    const int32_t* rangeStarts;
};
SamplingLayout ReadSamplingLayout(const void* samplingBlock);

// The decoded texel (x, y) of the texture in the given format; the range is
// the reciprocal of the descriptor's divisor for formats 2 and 6. False for a
// format without a decoder.
bool DecodeInputTexel(const InputTextureDesc& texture, uint32_t format, float range, int32_t x, int32_t y,
                      float out[4]);
} // namespace texture_sampling

// Checks the request (output, descriptor, radiosity data, sampling block),
// runs the kernel of the mode and format and stores the elapsed microseconds
// in outTime (when given). False after a report, or without a report for a
// format code other than 0, 2, 4, 5 and 6 (nothing written). Entries whose
// target index lies at or beyond the output's entries are skipped.
bool SampleTexture(const TextureSampleRequest* request, int32_t* outTime);
