/*
 * Walks a loaded gather block record by record and refuses it at the first size, count, index or
 * coordinate that falls outside its bounds. The two public checks read the header, choose the
 * per-input limits and a coordinate callback, and hand over to CheckGatherRecords. For each
 * record, that function has GatherSpanOf turn the record's fields into addresses and reads the
 * arrays only once the whole span is known to end inside the block. Refusals go through
 * GatherRefuse, so a caller sees one report and false.
 */
#include "lighting/kernels/GatherDataChecks.h"

#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/GatherRecords.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstdint>
#include <cstring>

namespace
{
// Gives false so that a check can report and leave in one return statement. A null operation is
// reported as LoadGatherData.
bool GatherRefuse(const char* operation, const char* reason)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kGatherBlockRefused,
                   operation ? operation : "LoadGatherData", reason);
    return false;
}

// The same walk as ViewGatherRecord, on addresses as integers so that a
// damaged offset cannot form a pointer outside the block.
struct GatherSpan
{
    // Byte addresses in ascending order. The leading weight rows lie between weights and matrix,
    // and end is one past the last coordinate.
    uintptr_t sampleWeight, texelIndex, counts, weights, matrix, coords, end;
};

// Rounds up to a power-of-two alignment: 0x10A to 4 gives 0x10C, and an aligned address stays as
// it is.
uintptr_t GatherAlignAddress(uintptr_t a, uintptr_t alignment)
{
    return (a + alignment - 1) & ~(alignment - 1);
}

// Example without copies: N = 3, F = 5, one leading row, two count words, shift 0 and data at
// 0x100 give texelIndex 0x10C, counts 0x120, weights 0x130, matrix 0x135, coords 0x144 and end
// 0x150. The caller must have checked weightShift first, as it is used here as a shift count.
bool GatherSpanOf(const GatherRecord& record, uintptr_t blockStart, uintptr_t blockEnd, bool withCopies,
                  GatherSpan* span)
{
    const uintptr_t recordAt = reinterpret_cast<uintptr_t>(&record);
    // The offset counts from the record itself, not from the block, and is signed; 64-bit
    // arithmetic lets a position before the block show as a negative base.
    const int64_t base = int64_t(recordAt - blockStart) + int64_t(record.dataOffset);
    if (base < 0 || uint64_t(base) > uint64_t(blockEnd - blockStart))
        return false;
    // Widened because N x F can reach 65535 x 65535, which does not fit a signed 32-bit int.
    const uint64_t n = record.texelCount;
    const uint64_t f = record.sampleCount;
    span->sampleWeight = blockStart + uintptr_t(base);
    span->texelIndex = GatherAlignAddress(span->sampleWeight + 2 * f, 4);
    span->counts = span->texelIndex + 4 * f;
    span->weights = GatherAlignAddress(span->counts + 4 * uint64_t(record.countRegionWords), 16);
    span->matrix = span->weights + uint64_t(record.leadingWeightRows) * f;
    span->coords = GatherAlignAddress(span->matrix + ((n * f) >> record.weightShift), 4);
    span->end = span->coords + 2 * (2 * n + (withCopies ? 4 * uint64_t(record.copyCount) : 0));
    // The addresses only ascend from a start already known to be inside the block, so testing the
    // last one covers them all.
    return span->end <= blockEnd;
}

// Copies the bytes out, so the address needs no alignment for T. The index counts elements, and
// the caller must have bounded it.
template <typename T> T GatherRead(uintptr_t at, uint64_t i)
{
    T v;
    std::memcpy(&v, reinterpret_cast<const void*>(at + i * sizeof(T)), sizeof(T));
    return v;
}

// Checks shared by both kinds; coordinates are left to the caller.
// A sample of input i must index below min(limits[i], secondLimits[i] + 1)
// (either table may be absent).
int64_t GatherTexelLimit(const int32_t* limits, const int32_t* secondLimits, int32_t i)
{
    // With neither table, every 32-bit index passes.
    int64_t limit = INT64_MAX;
    if (limits)
        limit = GatherRead<int32_t>(reinterpret_cast<uintptr_t>(limits), uint64_t(i));
    if (secondLimits)
    {
        // The second table holds the highest allowed index, hence the + 1: limits 64 and 31 give
        // min(64, 32) = 32. Widening comes first so that INT32_MAX cannot overflow.
        const int64_t second =
            int64_t(GatherRead<int32_t>(reinterpret_cast<uintptr_t>(secondLimits), uint64_t(i))) + 1;
        limit = second < limit ? second : limit;
    }
    return limit;
}

// Each limit table given needs inputCount entries. context is passed untouched to checkCoords,
// which runs after the record's span has been accepted. A block with no records passes with a
// largest count of 0.
bool CheckGatherRecords(const uint8_t* block, size_t bytes, size_t tableBytes, bool withCopies,
                        const int32_t* texelLimits, const int32_t* secondLimits, const char* operation,
                        int32_t* maxSamples,
                        bool (*checkCoords)(const GatherRecord&, const GatherSpan&, const void*),
                        const void* context, bool nibbleRecords = false)
{
    if (!block || bytes < sizeof(GatherDataHeader))
        return GatherRefuse(operation, "shorter than its header");
    GatherDataHeader header;
    std::memcpy(&header, block, sizeof header);
    // Must precede the unsigned casts below, where a negative count would turn into a huge one.
    if (header.recordCount < 0 || header.inputCount < 0)
        return GatherRefuse(operation, "negative counts");
    if (sizeof(GatherDataHeader) + 32 * uint64_t(header.recordCount) + tableBytes > bytes)
        return GatherRefuse(operation, "records outside the block");
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = start + bytes;
    const GatherRecord* records = GatherRecords(block);
    int32_t largest = 0;
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        if (record.weightShift != (nibbleRecords ? 1 : 0))
            return GatherRefuse(operation, nibbleRecords ? "a fast record without nibble weights"
                                                         : "a record with a weight shift");
        // Counts take 2 bytes per input and the region is measured in 4-byte words: three inputs
        // need 6 bytes, so one word is refused and two pass. This keeps the count reads below
        // inside the region.
        if (4 * uint64_t(record.countRegionWords) < 2 * uint64_t(header.inputCount))
            return GatherRefuse(operation, "a count region too small for the inputs");
        GatherSpan span;
        if (!GatherSpanOf(record, start, end, withCopies, &span))
            return GatherRefuse(operation, "record data outside the block");
        // Nibble rows of ceil(F / 2) bytes overrun (N x F) >> 1 when F is odd:
        // they must still end before texelX.
        if (nibbleRecords &&
            span.matrix + uint64_t(record.texelCount) * ((uint64_t(record.sampleCount) + 1) / 2) > span.coords)
            return GatherRefuse(operation, "nibble weight rows that run into the texel coordinates");
        // Samples are grouped by input, and sum is where the current input's group starts: counts
        // 2, 0, 3 give samples 0 to 1, none, and 2 to 4.
        uint64_t sum = 0;
        for (int32_t i = 0; i < header.inputCount; ++i)
        {
            const uint16_t count = GatherRead<uint16_t>(span.counts, uint64_t(i));
            if (texelLimits || secondLimits)
            {
                const int64_t limit = GatherTexelLimit(texelLimits, secondLimits, i);
                // The sampleCount bound keeps reads inside texelIndex when the counts claim too
                // many samples; the total is compared only after the loop.
                for (uint64_t s = sum; s < sum + count && s < record.sampleCount; ++s)
                    if (int64_t(GatherRead<uint32_t>(span.texelIndex, s)) >= limit)
                        return GatherRefuse(operation, "a texel index outside its input");
            }
            sum += count;
        }
        if (sum != record.sampleCount)
            return GatherRefuse(operation, "input sample counts that do not add up");
        if (!checkCoords(record, span, context))
            return GatherRefuse(operation, "a texel outside the output");
        largest = record.sampleCount > largest ? record.sampleCount : largest;
    }
    // Written only on success; a refusal leaves the caller's value alone.
    if (maxSamples)
        *maxSamples = largest;
    return true;
}

// The six faces are stacked vertically, so for a face size of 64 columns end at 63 and rows at
// 383.
bool CheckCubeCoords(const GatherRecord& record, const GatherSpan& span, const void* context)
{
    const uint32_t w = *static_cast<const uint32_t*>(context);
    const uint64_t n = record.texelCount;
    for (uint64_t k = 0; k < n; ++k)
        if (GatherRead<uint16_t>(span.coords, k) >= w || GatherRead<uint16_t>(span.coords, n + k) >= 6 * w)
            return false;
    return true;
}

struct TextureExtent
{
    uint32_t width, height;
};

bool CheckTextureCoords(const GatherRecord& record, const GatherSpan& span, const void* context)
{
    const TextureExtent& extent = *static_cast<const TextureExtent*>(context);
    const uint64_t n = record.texelCount;
    const uint64_t c = record.copyCount;
    // texelX, texelY, then the copies' destination x, y and source x, y.
    const uint64_t starts[6] = {0, n, 2 * n, 2 * n + c, 2 * n + 2 * c, 2 * n + 3 * c};
    // With N = 3 and C = 2 the arrays start at 0, 3, 6, 8, 10 and 12 and end at 14, matching the
    // 28 bytes GatherSpanOf reserves.
    const uint64_t counts[6] = {n, n, c, c, c, c};
    for (int a = 0; a < 6; ++a)
    {
        // Arrays alternate x and y, so odd ones are held to the height.
        const uint32_t limit = (a & 1) ? extent.height : extent.width;
        for (uint64_t k = 0; k < counts[a]; ++k)
            if (GatherRead<uint16_t>(span.coords, starts[a] + k) >= limit)
                return false;
    }
    return true;
}
} // namespace

bool CheckCubemapGatherData(const void* block, size_t bytes, const char* operation, int32_t* maxSamples)
{
    if (!block || bytes < sizeof(GatherDataHeader))
        return GatherRefuse(operation, "shorter than its header");
    GatherDataHeader header;
    std::memcpy(&header, block, sizeof header);
    const int32_t w = header.sizeWord;
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64.
    if (w <= 0 || w > 0x8000 || (w & (w - 1)) != 0)
        return GatherRefuse(operation, "a face size that is not a power of two");
    if (header.recordCount < 0 || header.inputCount < 0)
        return GatherRefuse(operation, "negative counts");
    const uint64_t inputs = uint64_t(header.inputCount);
    // Three tables per input, the middle one padded to 16 bytes: three inputs take 48 + 16 + 12 =
    // 76 bytes. Their room is confirmed before the size tables are looked up in the block.
    const uint64_t tableBytes = 16 * inputs + ((4 * inputs + 15) & ~uint64_t(15)) + 4 * inputs;
    if (sizeof(GatherDataHeader) + 32 * uint64_t(header.recordCount) + tableBytes > bytes)
        return GatherRefuse(operation, "input tables outside the block");
    // A sample's texel must lie inside its input on either solve path.
    const uint32_t faceSize = uint32_t(w);
    return CheckGatherRecords(static_cast<const uint8_t*>(block), bytes, size_t(tableBytes), false,
                              cubemap_gather::FirstPathSizes(block), cubemap_gather::SecondPathSizes(block),
                              operation, maxSamples, CheckCubeCoords, &faceSize);
}

bool CheckTextureGatherData(const void* block, size_t bytes, const int32_t* texelCounts,
                            const char* operation, int32_t* maxSamples)
{
    return CheckTextureGatherData(block, bytes, texelCounts, operation, maxSamples, false);
}

bool CheckTextureGatherData(const void* block, size_t bytes, const int32_t* texelCounts,
                            const char* operation, int32_t* maxSamples, bool fastRecords)
{
    if (!block || bytes < sizeof(GatherDataHeader))
        return GatherRefuse(operation, "shorter than its header");
    GatherDataHeader header;
    std::memcpy(&header, block, sizeof header);
    // Width is the low half and height the high half: 0x00400080 is 128 wide and 64 high. The
    // unsigned cast keeps a height of 0x8000 or more from turning negative in the shift.
    const TextureExtent extent{uint32_t(header.sizeWord) & 0xFFFFu, uint32_t(header.sizeWord) >> 16};
    return CheckGatherRecords(static_cast<const uint8_t*>(block), bytes, 0, true, texelCounts, nullptr,
                              operation, maxSamples, CheckTextureCoords, &extent, fastRecords);
}
