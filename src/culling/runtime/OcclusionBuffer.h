#pragma once

#include <cstdint>

// The depth image a visibility query leaves behind for the box and sphere
// tests that run after it. Until a query writes samples it holds none, and
// every box passes: nothing is culled that could be seen.
struct OcclusionBuffer
{
    // Set once a query wrote the image.
    int32_t valid = 0;

    // 1 when the box from minimum to maximum corner may be seen, 0 when it is
    // hidden behind the image's depth.
    int32_t TestBox(const float minimum[3], const float maximum[3], uint32_t flags) const;
};
