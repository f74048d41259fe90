/*
 * Turns gather records into encoded face texels and, on request, the whole mip chain below them.
 * For each record the weighted input samples are collected into one array, the record's weight
 * matrix turns them into texel values, and each value is stored in its face and added by a quarter
 * to a half-size float level. Once all records are done, that level is encoded and halved in place
 * down to one cell per face. The mips thus come from unencoded values and not from the stored
 * texels.
 */
#pragma once

#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/GatherResolve.h"

#include <cstring>

// The one cube-map gather solve both solver forms run. They differ only in how
// a texel is encoded and stored: Store is called as store(value, at) and gives
// its texel size as store.TexelBytes() (a constant in the per-encoding forms).
// The sums are formed in groups of four rows by steps of four samples, then one
// row at a time, and the mip sums in texel order, so every form stores the
// bytes its encoder gives for the same values.
namespace cubemap_gather
{
// Four binary16 values converted exactly.
inline __m128 LoadHalfTexel(const uint8_t* texel)
{
    uint16_t h[4];
    std::memcpy(h, texel, 8);
    return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]), HalfBitsToFloat(h[3]));
}

template <class Store>
bool SolveWith(const Store& store, const void* data, const CubemapGatherTask* task, void* scratch,
               LightingBuffer* const* inputs, int32_t* texelCount)
{
    // Both inputs and scratch are used unchecked: scratch must be 16-byte aligned, and inputs
    // needs an entry, possibly null, for each input in the header.
    const uint32_t texelBytes = store.TexelBytes();
    *texelCount = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    const int32_t w = header.sizeWord;
    // The base-2 logarithm of the face size, used below to split a packed row. The shift and
    // faceMask agree only when the size is a power of two.
    int32_t levels = 0;
    for (int32_t t = w; t >= 2; t >>= 1)
        ++levels;
    const int32_t faceMask = w - 1;
    const bool mip = task->mipFlag != 0 && w > 1;
    int32_t h = w >> 1;
    __m128* mipScratch = static_cast<__m128*>(scratch);
    // With mips, scratch holds the six half-size faces first and the samples after them; without,
    // the samples start at once.
    __m128* gather = mip ? mipScratch + 6 * h * h : mipScratch;
    // Records add to these cells in turn, so they have to start at zero.
    if (mip)
        for (int32_t i = 0; i < 6 * h * h; ++i)
            mipScratch[i] = _mm_setzero_ps();
    const __m128 scale = _mm_setr_ps(task->outputScale, task->outputScale, task->outputScale, 1.0f);
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 one3 = _mm_and_ps(lane3, _mm_set1_ps(1.0f));
    const __m128 fallback = _mm_loadu_ps(kFallbackTexel);
    const __m128 box = _mm_set1_ps(kBoxWeightQ);

    const GatherRecord* records = GatherRecords(data);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const GatherRecordView view = ViewGatherRecord(record, false);
        const int32_t f = record.sampleCount;
        int32_t g = 0;
        for (int32_t i = 0; i < header.inputCount; ++i)
        {
            const int32_t n = view.inputSampleCount[i];
            const LightingBuffer* input = inputs[i];
            // A missing input still owns its n places in the sample array. They are zeroed in all
            // four lanes, and g moves on so that later inputs keep their matrix columns.
            if (!input)
            {
                for (int32_t s = 0; s < n; ++s)
                    gather[g + s] = _mm_setzero_ps();
                g += n;
                continue;
            }
            const uint32_t size = GetOutputTexelSize(input->texelFormat);
            const uint8_t* texels = input->Texels();
            for (int32_t s = 0; s < n; ++s, ++g)
            {
                __m128 t = fallback;
                if (size == 16)
                    t = _mm_loadu_ps(reinterpret_cast<const float*>(texels + 16 * size_t(view.texelIndex[g])));
                else if (size == 8)
                    t = LoadHalfTexel(texels + 8 * size_t(view.texelIndex[g]));
                // The fourth lane is forced to 1 before weighting, so it gathers the sum of the
                // weights whatever the input stored there.
                t = _mm_or_ps(_mm_andnot_ps(lane3, t), one3);
                gather[g] = _mm_mul_ps(t, _mm_set1_ps(float(view.sampleWeight[g]) * kWeightScaleC16));
            }
        }
        const int32_t n = record.texelCount;
        *texelCount += n;
        const uint16_t* columns = view.Coord(0, n);
        const uint16_t* rows = view.Coord(1, n);
        gather_resolve::ResolveRows(view.weightMatrix, size_t(f), 0, n, gather, [&](int32_t k, __m128 sum) {
            // Negative sums become 0, and so does a NaN, because _mm_max_ps returns its second
            // operand then. The scale leaves the fourth lane alone.
            const __m128 v = _mm_mul_ps(_mm_max_ps(sum, _mm_setzero_ps()), scale);
            const int32_t x = columns[k];
            const int32_t row = rows[k];
            // Rows are numbered through all six faces. With a face size of 128, row 300 is face
            // 300 >> 7 = 2 and y = 300 & 127 = 44.
            const int32_t face = row >> levels;
            const int32_t y = row & faceMask;
            store(v, task->faces[face] + size_t(y * w + x) * texelBytes);
            if (mip)
            {
                __m128& cell = mipScratch[face * h * h + (y >> 1) * h + (x >> 1)];
                // Four texels share a cell, each adding a quarter, so the cell ends as their
                // average once all four have been solved.
                cell = _mm_add_ps(cell, _mm_mul_ps(v, box));
            }
        });
    }
    if (!mip)
        return true;

    // Texels of the mip levels already written, counted from the end of level 0. For a face size
    // of 8 the levels of 4, 2 and 1 start at 0, 16 and 20.
    int32_t offset = 0;
    const size_t levelOneBase = size_t(w) * size_t(w) * texelBytes;
    for (; h >= 2; h >>= 1)
    {
        int32_t next = 0;
        const int32_t half = h >> 1;
        for (int32_t face = 0; face < 6; ++face)
        {
            uint8_t* area = task->faces[face] + levelOneBase;
            const __m128* level = mipScratch + face * h * h;
            for (int32_t r = 0; r < half; ++r)
                for (int32_t c = 0; c < half; ++c)
                {
                    const int32_t top = 2 * r * h + 2 * c;
                    const __m128 tl = level[top], tr = level[top + 1];
                    const __m128 bl = level[top + h], br = level[top + h + 1];
                    const int32_t at = offset + top;
                    store(tl, area + size_t(at) * texelBytes);
                    store(tr, area + size_t(at + 1) * texelBytes);
                    store(bl, area + size_t(at + h) * texelBytes);
                    store(br, area + size_t(at + h + 1) * texelBytes);
                    // Halving in place works because next never passes the block being read, and
                    // the block's four cells are loaded before this write.
                    mipScratch[next++] = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(tl, tr), bl), br), box);
                }
        }
        offset += h * h;
    }
    // The loop stops at one cell per face, which still has to be stored. A face size of 2 skips
    // the loop and comes straight here.
    for (int32_t face = 0; face < 6; ++face)
        store(mipScratch[face], task->faces[face] + levelOneBase + size_t(offset) * texelBytes);
    return true;
}
} // namespace cubemap_gather
