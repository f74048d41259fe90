#pragma once

#include "culling/runtime/ViewState.h"

#include <cstdint>

class QueryDebugListener;
struct CoverageRegion;

// Where a traversal writes depth: an occlusion buffer's samples and the
// largest depth written so far.
struct DepthTarget
{
    float* samples = nullptr;
    float farthest = 0.0f;
    uint8_t flags = 0;
};

// The bytes of an occlusion buffer's block; the object starts at its first
// 16-byte boundary.
constexpr uint32_t kOcclusionBufferBlockBytes = 67584;
constexpr int32_t kOcclusionSampleCount = 64 * 64;

// Index of raster sample (x, y): 16 bands of 4 rows, each band 16 blocks of
// 4 x 4 samples left to right, each block row by row, so that an 8 x 4 tile
// is 32 consecutive samples.
inline int32_t OcclusionSampleIndex(int32_t x, int32_t y)
{
    return ((16 * (y / 4) + x / 4) * 4 + y % 4) * 4 + x % 4;
}

// The depth image a visibility query leaves behind for the box and sphere
// tests that run after it: per sample the largest depth (0 near, 1 far or
// open space) at which something can still be seen through it.
struct alignas(16) OcclusionBuffer
{
    ViewState view;
    float* depth = nullptr;
    uint8_t valid = 0;
    float farValue = 0.0f;
    alignas(16) float samples[kOcclusionSampleCount] = {};

    // 1 when the box from minimum to maximum corner may be seen, 0 when it
    // lies outside the view or behind every sample under it. A buffer that is
    // not valid hides nothing. Flags and area are not used; the thread's
    // exception masks are as before afterwards.
    int32_t TestBox(const float minimum[3], const float maximum[3], uint32_t flags = 0, float* area = nullptr) const;
    bool TestBoxVisible(const float minimum[3], const float maximum[3]) const;
    // Whether a sample of [minimum, maximum) (x, y; clamped to the raster)
    // lies at nearest or behind it.
    bool TestSampleRect(const int32_t minimum[2], const int32_t maximum[2], float nearest) const;

    // Folds source into destination: a copy when the destination is not
    // valid yet, else Combine; nothing when the source is not valid.
    static void MergeFrom(OcclusionBuffer& destination, const OcclusionBuffer& source);
    static void CopyFrom(OcclusionBuffer& destination, const OcclusionBuffer& source);
    // The larger far value, the union of the rectangles (the view re-derived
    // for it) and, over the source's rectangle, the larger of each sample.
    static void Combine(OcclusionBuffer& destination, const OcclusionBuffer& source);
    // The depth image in world space: per pair of rows, runs of equal depth
    // (at most 16 samples) as quads shaded by how they face the eye, with a
    // wall down to the near plane along the raster's border.
    static void DrawDebug(const OcclusionBuffer& buffer, QueryDebugListener& listener);
    // Every sample whose coverage bit the region sets takes the larger of
    // its value and depth; the target's farthest depth rises to depth.
    // Per 4 x 4 block of samples (16 x 16 blocks, row-major by block row) the
    // largest sample below open space's 1.0, 0 for a block with none.
    void CoarseMaxDepth(float grid[256]) const;
    static void WriteCoverageDepth(const CoverageRegion& region, DepthTarget& target, float depth);
};
// The colour of the border walls of the debug drawing.
constexpr float kOcclusionWallColour[4] = {0.9f, 0.3f, 0.2f, 1.0f};
static_assert(sizeof(OcclusionBuffer) + 16 <= kOcclusionBufferBlockBytes);
