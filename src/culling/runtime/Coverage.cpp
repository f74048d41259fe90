/*
 * Hands out runs of 32-byte blocks from a fixed pool and keeps in them rectangles of coverage
 * words that can grow, merge and be tested against pixel rectangles. A region gets its words
 * through the pool, and growing it either rearranges them in place or moves them to a longer run
 * and frees the old one. When the pool has no room, the region points at the shared all-ones table
 * instead, so every tile in its rectangle reads as open. Reset has to run before the first
 * allocation, because it sets the marks and that table.
 */
#include "culling/runtime/Coverage.h"

#include "culling/runtime/CoverageLayout.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

void CoverageBlockPool::Reset(const uint32_t* full)
{
    // Only the bookkeeping is reset. The blocks keep their old bytes, so whoever allocates a run
    // has to fill or clear it.
    std::memset(used, 0, sizeof(used));
    lowMark = 0;
    highMark = kCoverageBlockCount;
    fullCoverage = full;
}

void CoverageBlockPool::MarkUsed(int32_t first, int32_t count)
{
    int32_t block = first;
    const int32_t end = first + count;
    while (block < end)
    {
        const int32_t word = block / 32, bit = block % 32;
        const int32_t take = std::min(32 - bit, end - block);
        // A whole word is a case of its own because shifting a 32-bit value by 32 is undefined.
        // Blocks 30 to 34 take two steps: two bits from bit 30 of word 0, then three from bit 0 of
        // word 1.
        used[word] |= take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1u) << bit;
        block += take;
    }
}

void* CoverageBlockPool::Allocate(int32_t count, bool scratch)
{
    if (count <= 0)
        return nullptr;
    int32_t free = highMark - lowMark;
    // Free lowers the mark only by the run it is given, so older holes just under the mark rejoin
    // the gap here.
    while (free < count && lowMark > 0 && !IsUsed(lowMark - 1))
    {
        --lowMark;
        ++free;
    }
    if (count <= free)
    {
        // Scratch runs set no used bits; the high mark alone keeps them from being handed out
        // again.
        if (scratch)
        {
            highMark -= count;
            return blocks + size_t(highMark) * kCoverageBlockBytes;
        }
        const int32_t first = lowMark;
        lowMark += count;
        MarkUsed(first, count);
        return blocks + size_t(first) * kCoverageBlockBytes;
    }
    // A scratch request served from a run below the high mark must survive
    // the tile's release of scratch space, so it becomes persistent.
    const int32_t first = FindFreeRun(count);
    if (first < 0)
        return nullptr;
    // With marks at 1000 and 1002 and blocks 40 to 43 clear, a request for 4 finds a gap of 2,
    // takes the run at 40 and leaves the low mark at 1000.
    lowMark = std::max(lowMark, first + count);
    MarkUsed(first, count);
    return blocks + size_t(first) * kCoverageBlockBytes;
}

void CoverageBlockPool::Free(const void* address, int32_t count)
{
    const std::ptrdiff_t offset = static_cast<const uint8_t*>(address) - blocks;
    if (offset < 0 || count <= 0)
        return;
    const int32_t first = int32_t(offset / kCoverageBlockBytes);
    // Scratch runs lie above the low mark, so freeing one changes nothing. This lets Grow free its
    // old words without knowing which kind they were.
    if (first >= lowMark)
        return;
    const int32_t end = std::min(first + count, kCoverageBlockCount);
    for (int32_t block = first; block < end; ++block)
        used[block / 32] &= ~(1u << (block % 32));
    if (end == lowMark)
        lowMark = first;
}

int32_t CoverageBlockPool::FindFreeRun(int32_t count) const
{
    if (count <= 0)
        return -1;
    // Rounding down leaves out the word the high mark cuts through: scratch blocks in it have
    // clear bits and would look free.
    const int32_t words = highMark / 32;
    int32_t runStart = 0, runLength = 0;
    for (int32_t w = 0; w < words; ++w)
    {
        const uint32_t word = used[w];
        if (word == 0)
        {
            runLength += 32;
            if (runLength >= count)
                return runStart;
            continue;
        }
        if (word == 0xFFFFFFFFu)
        {
            runStart = 32 * (w + 1);
            runLength = 0;
            continue;
        }
        int32_t bit = 0;
        while (bit < 32)
        {
            const uint32_t rest = word >> bit;
            if ((rest & 1u) == 0)
            {
                // With no used bit left, countr_zero would give 32 and run past the end of the
                // word, so the clear bits are counted from the current position.
                const int32_t clear = rest == 0 ? 32 - bit : std::countr_zero(rest);
                runLength += clear;
                bit += clear;
                if (runLength >= count)
                    return runStart;
            }
            else
            {
                bit += std::countr_one(rest);
                runStart = 32 * w + bit;
                runLength = 0;
            }
        }
    }
    return -1;
}

bool CoverageRegion::Allocate(CoverageBlockPool& pool, CoverageRegion& region, const uint8_t rectangle[4],
                              bool scratch)
{
    region.x0 = rectangle[0];
    region.y0 = rectangle[1];
    region.x1 = rectangle[2];
    region.y1 = rectangle[3];
    void* words = pool.Allocate(region.BlockCount(), scratch);
    if (!words)
    {
        // The table is shared and must stay all ones. Grow returns before it would rearrange these
        // words, and MergeFrom finds no bit to add to them.
        region.words = const_cast<uint32_t*>(pool.fullCoverage);
        return false;
    }
    region.words = static_cast<uint32_t*>(words);
    return true;
}

bool CoverageRegion::Grow(CoverageBlockPool& pool, CoverageRegion& region, const uint8_t rectangle[4],
                          bool scratch)
{
    if (!region.words)
    {
        const bool allocated = Allocate(pool, region, rectangle, scratch);
        // The size is rounded up to 16 bytes, which still fits the run: 5 tiles clear 32 bytes,
        // exactly one block. After a failed allocation the words are the shared table and must not
        // be cleared.
        if (allocated)
            std::memset(region.words, 0, size_t((region.TileCount() + 3) / 4) * 16);
        return allocated;
    }
    const CoverageRegion old = region;
    CoverageRegion grown = region;
    grown.x0 = std::min(old.x0, rectangle[0]);
    grown.y0 = std::min(old.y0, rectangle[1]);
    grown.x1 = std::max(old.x1, rectangle[2]);
    grown.y1 = std::max(old.y1, rectangle[3]);
    if (grown.x0 == old.x0 && grown.y0 == old.y0 && grown.x1 == old.x1 && grown.y1 == old.y1)
        return true;
    if (old.words == pool.fullCoverage)
    {
        region = grown;
        return false;
    }
    if (grown.BlockCount() > old.BlockCount())
    {
        // The old run is freed only after the copy, since Relayout still reads it; for a while
        // both runs must fit in the pool.
        void* words = pool.Allocate(grown.BlockCount(), scratch);
        if (!words)
        {
            pool.Free(old.words, old.BlockCount());
            grown.words = const_cast<uint32_t*>(pool.fullCoverage);
            region = grown;
            return false;
        }
        grown.words = static_cast<uint32_t*>(words);
        Relayout(grown, old);
        pool.Free(old.words, old.BlockCount());
    }
    else
        Relayout(grown, old);
    region = grown;
    return true;
}

// Tiles outside the old rectangle become zero. Growing 2 by 2 tiles to 4 by 2 from the same origin
// stays within one block, and the last old word moves from index 3 to index 5.
void CoverageRegion::Relayout(CoverageRegion& newRegion, const CoverageRegion& oldRegion)
{
    // From the last word back: every new index is at or beyond the old index
    // of its tile, so words still to be read are never overwritten first.
    const int32_t width = newRegion.Width();
    for (int32_t y = int32_t(newRegion.y1) - 1; y >= int32_t(newRegion.y0); --y)
    {
        uint32_t* row = newRegion.words + (y - newRegion.y0) * width;
        for (int32_t x = int32_t(newRegion.x1) - 1; x >= int32_t(newRegion.x0); --x)
            row[x - newRegion.x0] = oldRegion.Contains(x, y) ? oldRegion.Word(x, y) : 0u;
    }
}

bool CoverageRegion::MergeFrom(CoverageRegion& destination, const CoverageRegion& source)
{
    if (!source.words || !destination.words)
        return false;
    uint32_t changed = 0;
    for (int32_t y = source.y0; y < source.y1; ++y)
        for (int32_t x = source.x0; x < source.x1; ++x)
        {
            // Source tiles outside the destination are dropped, so a caller that needs them has to
            // grow the destination first.
            if (!destination.Contains(x, y))
                continue;
            uint32_t& target = destination.Word(x, y);
            const uint32_t added = source.Word(x, y) & ~target;
            if (added)
            {
                target |= added;
                changed |= added;
            }
        }
    return changed != 0;
}

bool CoverageRegion::AnySetInRect(const CoverageRegion& region, const int32_t pixels[4])
{
    using namespace CoverageLayout;
    if (!region.words || pixels[2] <= pixels[0] || pixels[3] <= pixels[1])
        return false;
    const int32_t firstColumn = pixels[0] / kTileWidth, endColumn = (pixels[2] + kTileWidth - 1) / kTileWidth;
    const int32_t firstRow = pixels[1] / kTileHeight, endRow = (pixels[3] + kTileHeight - 1) / kTileHeight;
    // The end column within the last tile, where a remainder of 0 means the whole tile. Pixels 10
    // to 20 touch tiles 1 and 2, with columns 2 to 7 of the first and 0 to 3 of the second.
    const int32_t rightEnd = pixels[2] % kTileWidth ? pixels[2] % kTileWidth : kTileWidth;
    const int32_t bottomEnd = pixels[3] % kTileHeight ? pixels[3] % kTileHeight : kTileHeight;
    for (int32_t y = std::max(firstRow, int32_t(region.y0)); y < std::min(endRow, int32_t(region.y1)); ++y)
    {
        const uint32_t rowMask =
            RowMask(y == firstRow ? pixels[1] % kTileHeight : 0, y == endRow - 1 ? bottomEnd : kTileHeight);
        uint32_t any = 0;
        for (int32_t x = std::max(firstColumn, int32_t(region.x0));
             x < std::min(endColumn, int32_t(region.x1)); ++x)
        {
            const uint32_t columnMask = ColumnMask(x == firstColumn ? pixels[0] % kTileWidth : 0,
                                                   x == endColumn - 1 ? rightEnd : kTileWidth);
            any |= region.Word(x, y) & rowMask & columnMask;
        }
        if (any)
            return true;
    }
    return false;
}

bool CoverageRegion::AnyVisibleInRect(const CoverageRegion& region, const int32_t pixels[4],
                                      const float* samples, float depth)
{
    using namespace CoverageLayout;
    if (!samples)
        return AnySetInRect(region, pixels);
    if (!region.words || pixels[2] <= pixels[0] || pixels[3] <= pixels[1])
        return false;
    // 4 by 4 blocks: column b of tile b / 2, its half b % 2.
    const int32_t x0 = std::max(pixels[0], 0), y0 = std::max(pixels[1], 0);
    // The depth image is 64 by 64 samples, so the rectangle is clipped to it; one wholly outside
    // leaves the loops nothing to visit.
    const int32_t x1 = std::min(pixels[2], 64), y1 = std::min(pixels[3], 64);
    const __m128 limit = _mm_set1_ps(depth);
    for (int32_t by = y0 / 4; by < (y1 + 3) / 4; ++by)
    {
        if (by < region.y0 || by >= region.y1)
            continue;
        const int32_t r0 = by == y0 / 4 ? y0 % 4 : 0, r1 = std::min(y1 - 4 * by, 4);
        // Four bits per row: pixel rows 5 and 6 lie in block row 1 as its rows 1 and 2, giving
        // 0x0FF0.
        const uint32_t rows = (0xFFFFu >> (16 - 4 * (r1 - r0))) << (4 * r0);
        uint32_t any = 0;
        for (int32_t bx = x0 / 4; bx < (x1 + 3) / 4; ++bx)
        {
            const int32_t tx = bx / 2;
            if (tx < region.x0 || tx >= region.x1)
                continue;
            const int32_t c0 = bx == x0 / 4 ? x0 % 4 : 0, c1 = std::min(x1 - 4 * bx, 4);
            // One row's column bits, repeated in all four rows by the multiplication: columns 2
            // and 3 give 0xC, then 0xCCCC.
            const uint32_t columns = ((0xFu >> (4 - (c1 - c0))) << c0) * 0x1111u;
            const uint32_t open = (region.Word(tx, by) >> (16 * (bx % 2))) & 0xFFFFu & rows & columns;
            if (!open)
                continue;
            // Each block holds 16 consecutive samples and a row has 16 blocks, hence 256 floats
            // per block row. The comparison bits then line up with the coverage bits, and a NaN
            // sample counts as not visible.
            const float* block = samples + 256 * by + 16 * bx;
            uint32_t deep = 0;
            for (int32_t r = 0; r < 4; ++r)
                deep |= uint32_t(_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(block + 4 * r), limit)))
                        << (4 * r);
            any |= open & deep;
        }
        if (any)
            return true;
    }
    return false;
}
