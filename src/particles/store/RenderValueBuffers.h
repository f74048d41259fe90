#pragma once

#include "math/Color.h"

#include <cstdint>

// One further value pair per particle; the sort order's entries, whose first
// word names the particle drawn in that slot.
struct ParticleSortEntry
{
    int32_t index;
    float key;
};

// A geometry job's per-particle render values, indexed by particle index, each
// array 16-byte aligned and sized for the particle count rounded up to four.
struct RenderValueBuffers
{
    PackedColor* colors = nullptr;
    float* sizeX = nullptr;
    // Both the same array as sizeX unless the store holds per-axis sizes.
    float* sizeY = nullptr;
    float* sizeZ = nullptr;
    // Sprite-sheet position per particle in 0..1; null when no frames are wanted.
    float* frames = nullptr;
    // The sort order; null when the renderer does not sort.
    ParticleSortEntry* extra = nullptr;
};
