#pragma once

#include "lighting/kernels/TextureGather.h"

#include <immintrin.h>

// The steps the two fast texture solves share.
namespace texture_gather_fast_parts
{
// The record's samples, times their weight x Cn, then zero vectors up to the
// next block of sixteen; returns the change total.
__m128 GatherRecordSamples(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                           int32_t sampleCount, __m128* gather);
// The change test: true when the record stays as it is.
bool RecordSkipped(const TextureGatherTask* task, int32_t r, float threshold, __m128 total);
// Each group of eight samples into component vectors; with luminance, the
// spare vectors 3 and 7 get the even and odd samples' luminances.
void TransposeRecord(__m128* gather, int32_t sampleCount, bool luminance);
// One texel's value from its 4-bit row: lane 3 is 0.
__m128 ResolveTexel(const uint8_t* row, int32_t sampleCount, const __m128* gather, float scale);
void StoreTexel(const TextureGatherTask* task, __m128 value, int32_t x, int32_t y);
// Output texels from..to - 1 of the record, each resolved from its 4-bit row.
void ResolveTexels(const TextureGatherTask* task, const GatherRecordView& view, const GatherRecord& record,
                   const __m128* gather, int32_t from, int32_t to, const uint16_t* xs, const uint16_t* ys);
// The sixteen squared codes of a row's block as floats: the even and odd
// samples of its first group of eight, then of its second.
void SquaredCodeVectors(const uint8_t* row, int32_t block, __m128 out[4]);
} // namespace texture_gather_fast_parts
