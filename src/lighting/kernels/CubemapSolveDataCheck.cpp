/*
 * Tests a block of solve data once, so that the kernels can walk it without bounds tests of their
 * own. The tests go from the outside in: header size, counts and face size, then the section
 * layout, then the entries of the tables. That order matters, because each step reads positions
 * that the earlier ones have bounded. The first failure is reported and ends the check.
 */
#include "lighting/kernels/CubemapSolve.h"

#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace
{
// Gives false after the report, so a failed test can refuse with a single return statement.
bool SolveDataRefuse(const char* operation, const char* reason)
{
    LightingReport(ReportSeverity::Error, kernel_texts::kCubemapSolveDataRefused,
                   operation ? operation : "LoadCubemapSolveData", reason);
    return false;
}

int32_t SolveDataWord(const uint8_t* block, int64_t word)
{
    int32_t v;
    // Copied rather than read through an int pointer, so this check asks no alignment of the
    // block.
    std::memcpy(&v, block + 4 * word, 4);
    return v;
}

// Every entry of a range table within 0..limit.
bool SolveDataRangesWithin(const uint8_t* block, int64_t word, int32_t entries, int32_t limit)
{
    for (int32_t i = 0; i < entries; ++i)
    {
        const int32_t v = SolveDataWord(block, word + i);
        // An entry equal to the limit passes because it can be an end: with 5 groups, the source
        // table closes with 5.
        if (v < 0 || v > limit)
            return false;
    }
    return true;
}
} // namespace

bool CheckCubemapSolveData(const void* solveData, uint64_t byteSize, const char* operation)
{
    using namespace cubemap_solve;
    const uint8_t* block = static_cast<const uint8_t*>(solveData);
    if (!block || byteSize < 4 * uint64_t(kHeaderWords))
        return SolveDataRefuse(operation, "shorter than its header");
    // Has to come before ReadLayout, which places the sections from these counts.
    for (int32_t w = kSourceCountWord; w <= kClusterRangeLengthWord; ++w)
        if (SolveDataWord(block, w) < 0)
            return SolveDataRefuse(operation, "a negative count");
    const int32_t n = SolveDataWord(block, kFaceSizeWord);
    // 256 & 255 is 0, while 96 & 95 leaves 64. The kernels split a stacked row by shift and mask,
    // which needs a power of two.
    if (n < 1 || n > kMaxFaceSize || (n & (n - 1)) != 0)
        return SolveDataRefuse(operation, "a face size that is not a power of two");
    const Layout l = ReadLayout(block);
    if (uint64_t(l.totalWords) * 4 > byteSize)
        return SolveDataRefuse(operation, "sections past the end of the block");
    const int32_t groups = SolveDataWord(block, kGroupCountWord);
    const int32_t clusters = SolveDataWord(block, kClusterCountWord);
    // Item i runs from entry i to entry i + 1, so N items need N + 1 entries. The sum is 64-bit,
    // so a count at the int32 maximum cannot overflow.
    if (SolveDataWord(block, kSourceRangeLengthWord) < int64_t(l.sourceCount) + 1 ||
        SolveDataWord(block, kGroupRangeLengthWord) < int64_t(groups) + 1 ||
        SolveDataWord(block, kClusterRangeLengthWord) < int64_t(clusters) + 1)
        return SolveDataRefuse(operation, "a range table shorter than its count");
    if (!SolveDataRangesWithin(block, l.sourceRangeWord, SolveDataWord(block, kSourceRangeLengthWord), groups) ||
        !SolveDataRangesWithin(block, l.groupRangeWord, SolveDataWord(block, kGroupRangeLengthWord), clusters) ||
        !SolveDataRangesWithin(block, l.clusterRangeWord, SolveDataWord(block, kClusterRangeLengthWord),
                               l.recordCount))
        return SolveDataRefuse(operation, "a range outside its table");
    // The six faces are stacked in one column: with n = 256, rows 0 to 1535 are valid.
    const int64_t rows = 6 * int64_t(n);
    for (int32_t r = 0; r < l.recordCount; ++r)
    {
        CubemapTexelRecord record;
        std::memcpy(&record, block + 4 * kHeaderWords + 16 * int64_t(r), sizeof record);
        if (record.column >= n || record.stackedRow >= rows)
            return SolveDataRefuse(operation, "a texel record outside the faces");
        // -1 marks a record without a transparency texel; the kernels skip the blend for it.
        if (SolveDataWord(block, l.transparencyIndexWord + r) < -1)
            return SolveDataRefuse(operation, "a negative transparency index");
    }
    for (int32_t i = 0; i < l.unsolvedCount; ++i)
    {
        // Column first, then stacked row.
        uint16_t entry[2];
        std::memcpy(entry, block + 4 * (l.unsolvedWord + i), 4);
        if (entry[0] >= n || entry[1] >= rows)
            return SolveDataRefuse(operation, "an unsolved texel outside the faces");
    }
    return true;
}
