#pragma once

#include <cstdint>

constexpr int32_t kCoverageBlockCount = 1024;
constexpr int32_t kCoverageBlockBytes = 32;

// Fixed 32-byte blocks for coverage words, inside the query's work buffer.
// Persistent runs grow up from the low mark and are marked in the used bits;
// scratch runs grow down from the high mark and are all given back at once
// when the tile being processed is finished.
struct CoverageBlockPool
{
    uint32_t used[kCoverageBlockCount / 32];
    int32_t lowMark;
    int32_t highMark;
    alignas(16) uint8_t blocks[kCoverageBlockCount * kCoverageBlockBytes];
    // One all-ones word per tile of the viewport (at most 128).
    const uint32_t* fullCoverage;

    void Reset(const uint32_t* full);
    void* Allocate(int32_t count, bool scratch);
    void Free(const void* address, int32_t count);
    // First block of the first run of count clear used bits below the high
    // mark's whole words, or -1.
    int32_t FindFreeRun(int32_t count) const;
    bool IsUsed(int32_t block) const { return (used[block / 32] >> (block % 32)) & 1u; }

private:
    void MarkUsed(int32_t first, int32_t count);
};
static_assert(sizeof(CoverageBlockPool) == 32928);

// A rectangle of coverage tiles (end exclusive) and its words, row by row.
struct CoverageRegion
{
    uint8_t x0 = 0;
    uint8_t y0 = 0;
    uint8_t x1 = 0;
    uint8_t y1 = 0;
    uint32_t* words = nullptr;

    int32_t Width() const { return int32_t(x1) - int32_t(x0); }
    int32_t Height() const { return int32_t(y1) - int32_t(y0); }
    int32_t TileCount() const { return Width() * Height(); }
    int32_t BlockCount() const { return (TileCount() * 4 + 31) / 32; }
    bool Contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    uint32_t& Word(int32_t x, int32_t y) const { return words[(y - y0) * Width() + (x - x0)]; }

    // Takes the rectangle and words for it; without room the words are the
    // pool's full coverage and the answer is false.
    static bool Allocate(CoverageBlockPool& pool, CoverageRegion& region, const uint8_t rectangle[4],
                         bool scratch);
    // Extends the region to hold the rectangle too, keeping its bits; false
    // when it ends on the full coverage.
    static bool Grow(CoverageBlockPool& pool, CoverageRegion& region, const uint8_t rectangle[4],
                     bool scratch);
    // Moves the old words into the new region, whose rectangle holds the old
    // one; the two may share their words.
    static void Relayout(CoverageRegion& newRegion, const CoverageRegion& oldRegion);
    // ORs the source into the destination; whether any bit was newly set.
    static bool MergeFrom(CoverageRegion& destination, const CoverageRegion& source);
    // Whether any pixel of {x0, y0, x1, y1} (end exclusive) is open.
    static bool AnySetInRect(const CoverageRegion& region, const int32_t pixels[4]);
    // Whether any pixel of the rectangle is open and its sample of the depth
    // image (in coverage order) is at least depth.
    static bool AnyVisibleInRect(const CoverageRegion& region, const int32_t pixels[4], const float* samples,
                                 float depth);
};
