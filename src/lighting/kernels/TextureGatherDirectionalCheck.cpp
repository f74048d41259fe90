/*
 * Checks the directional part of a texture gather block and reports the first violation as an
 * error. The block-wide neighbour masks come first, then each record's directional counts, its
 * texel normals and its 16-bit coordinates. The order matters, because the counts bound the loops
 * that read the coordinates. Nothing in the block is changed, and the first failed test ends the
 * check with false.
 */
#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace
{
bool DirectionalRefuse(const char* operation, const char* reason)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kGatherBlockRefused,
                   operation ? operation : "LoadGatherData", reason);
    return false;
}

uint16_t DirectionalRead16(const uint16_t* at, uint64_t index)
{
    uint16_t v;
    std::memcpy(&v, at + index, 2);
    return v;
}
} // namespace

// Runs after CheckTextureGatherData accepted the block: the record spans are
// known to lie inside it.
bool CheckTextureGatherDirectionalData(const void* block, size_t bytes, const char* operation)
{
    using namespace texture_directional;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(block);
    const uint64_t hw = uint64_t(HalfWidth(block)), hh = uint64_t(HalfHeight(block));
    // One mask byte per half-resolution cell; the product is formed in 64 bits.
    if (NeighbourMaskOffset(block) + hw * hh > bytes)
        return DirectionalRefuse(operation, "neighbour masks outside the block");
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + bytes;
    const GatherRecord* records = GatherRecords(block);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const uint64_t n = record.texelCount, s = record.leadingWeightRows;
        const uint64_t c = record.copyCount, d = record.directionalCopyCount;
        // The directional entries are the first s texels and first d copies, so a larger count
        // would run on into the neighbouring coordinate array.
        if (d > c || s > n)
            return DirectionalRefuse(operation, "more directional texels or copies than the record has");
        const GatherRecordView view = ViewGatherRecord(record, true);
        // The normals start where the record's view ends and take four bytes per directional
        // texel.
        if (reinterpret_cast<uintptr_t>(view.end) + 4 * s > end)
            return DirectionalRefuse(operation, "texel normals outside the block");
        // texelX, texelY, then the copies' destination x, y and source x, y.
        for (uint64_t k = 0; k < s; ++k)
            if (DirectionalRead16(view.coords, k) >= 2 * hw || DirectionalRead16(view.coords, n + k) >= 2 * hh)
                return DirectionalRefuse(operation, "a directional texel outside the half-resolution grid");
        for (uint64_t j = 0; j < d; ++j)
        {
            // With n = 5, c = 3 and j = 1 the four coordinates are at 11, 14, 17 and 20; a half
            // width of 3 admits x from 0 to 5.
            const uint64_t at = 2 * n + j;
            if (DirectionalRead16(view.coords, at) >= 2 * hw || DirectionalRead16(view.coords, at + c) >= 2 * hh ||
                DirectionalRead16(view.coords, at + 2 * c) >= 2 * hw ||
                DirectionalRead16(view.coords, at + 3 * c) >= 2 * hh)
                return DirectionalRefuse(operation, "a directional copy outside the half-resolution grid");
        }
    }
    return true;
}
