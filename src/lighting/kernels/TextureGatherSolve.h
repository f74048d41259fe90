#pragma once

#include "lighting/kernels/TextureGather.h"

#include <immintrin.h>

#include <cstring>

// The record loops the four texture gather solves share. A form supplies the
// steps that differ (how samples are weighted, the change test, how a texel
// is resolved and how a skipped record's cells are read back); the order of
// the steps, the counting and the copies are the loops' own.
namespace texture_gather
{
// A texel of an input: four floats, four binary16 values, or zero for a
// format without texels.
inline __m128 LoadInputTexel(const LightingBuffer* input, uint32_t size, uint32_t index)
{
    const uint8_t* texel = input->Texels();
    if (size == 16)
        return _mm_loadu_ps(reinterpret_cast<const float*>(texel + 16 * size_t(index)));
    if (size == 8)
    {
        uint16_t h[4];
        std::memcpy(h, texel + 8 * size_t(index), 8);
        return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]), HalfBitsToFloat(h[3]));
    }
    return _mm_setzero_ps();
}

inline float Lane(__m128 v, int lane)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[lane];
}

// The record's samples, each its texel times float(sampleWeight) x
// weightScale, into gather; returns the change total (lane 3 left out of the
// sum of an input that excludes it).
__m128 GatherSamples(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                     float weightScale, __m128* gather);

// The call's change threshold: -1 (recompute everything) when the input
// table's hash changed, else the task's.
float CallThreshold(const TextureGatherTask* task, int32_t recordCount, int32_t inputCount,
                    LightingBuffer* const* inputs);

// Clamps sum at zero, scales it by outputScale and stores it with the general
// encoder at (x, y) of the output; nothing for an encoding without texels.
void StoreResolvedTexel(const TextureGatherTask* task, uint32_t texelBytes, __m128 sum, int32_t x, int32_t y);
// Output texels from..to - 1 of a record with weight-byte rows, resolved four
// rows at a time while four remain, and stored as above.
void ResolveWeightRows(const TextureGatherTask* task, const GatherRecordView& view, const GatherRecord& record,
                       const __m128* gather, int32_t from, int32_t to, const uint16_t* xs, const uint16_t* ys);

// A record's copies: destination x, y, then source x, y, C each.
struct RecordCopies
{
    const uint16_t* dstX;
    const uint16_t* dstY;
    const uint16_t* srcX;
    const uint16_t* srcY;
};
inline RecordCopies RecordCopiesOf(const GatherRecordView& view, const GatherRecord& record)
{
    const int32_t n = record.texelCount, c = record.copyCount;
    const uint16_t* copies = view.Coord(0, n) + 2 * n;
    return {copies, copies + c, copies + 2 * c, copies + 3 * c};
}

// Output copies from..to - 1, in order (a copy can read one made before it).
inline void CopyOutputTexels(const TextureGatherTask* task, const RecordCopies& c, int32_t from, int32_t to)
{
    const uint32_t texelBytes = GetEncodedTexelSize(task->encoding);
    if (!texelBytes)
        return;
    const size_t stride = size_t(task->rowStride);
    uint8_t* out = task->outputTexels;
    for (int32_t j = from; j < to; ++j)
        std::memmove(out + (size_t(c.dstY[j]) * stride + c.dstX[j]) * texelBytes,
                     out + (size_t(c.srcY[j]) * stride + c.srcX[j]) * texelBytes, texelBytes);
}

// The colour-only solve. Form gives:
//   Gather(view, inputCount, inputs, sampleCount, gather) -> change total;
//   Skipped(task, r, threshold, total) -> true when the record stays;
//   Prepare(gather, sampleCount) before a recomputed record's texels;
//   Texels(view, record, gather, from, to, xs, ys) resolving and storing them.
template <class Form>
bool SolveColour(const Form& form, const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                 void* scratch, int32_t* texelsWritten)
{
    *texelsWritten = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    const float threshold = CallThreshold(task, header.recordCount, header.inputCount, inputs);
    __m128* gather = static_cast<__m128*>(scratch);
    const GatherRecord* records = GatherRecords(data);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const GatherRecordView view = ViewGatherRecord(record, true);
        const int32_t f = record.sampleCount;
        const __m128 total = form.Gather(view, header.inputCount, inputs, f, gather);
        if (form.Skipped(task, r, threshold, total))
            continue;
        task->recordChange[r] = -1.0f;
        form.Prepare(gather, f);
        const int32_t n = record.texelCount;
        *texelsWritten += n;
        form.Texels(view, record, gather, 0, n, view.Coord(0, n), view.Coord(1, n));
        CopyOutputTexels(task, RecordCopiesOf(view, record), 0, record.copyCount);
    }
    return true;
}
} // namespace texture_gather
