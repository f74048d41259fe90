#pragma once

#include "core/memory/Allocation.h"
#include "math/Color.h"

#include <cstdint>

// One further value pair per particle; the sort order's entries, whose first
// word names the particle drawn in that slot.
struct ParticleSortEntry
{
    int32_t index;
    float key;
};

// The geometry job's render values come from the per-frame category.
constexpr MemoryCategory kRenderValueCategory = MemoryCategory(2);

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
    // The one block all arrays live in; null when nothing was allocated.
    void* block = nullptr;

    // One block in the order colours, size x, size y and z, frames, extra; a
    // count of 0 allocates nothing. False when the block could not be had.
    bool Allocate(uint32_t count, bool withFrames, bool withAxisSizes, bool withExtra);
    void Free();
};
