#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

struct TriangleStripResult;

// Patch vertex (a, b), a along x and b along z, is number a * 17 + b.
// Stitch masks: bit 1 the -x edge (a = 0), 2 the +x edge (a = 16), 4 the +z
// edge (b = 16), 8 the -z edge (b = 0). A set bit keeps the edge's 17
// vertices; a clear bit uses every second one, to meet a patch one level coarser.
constexpr int32_t kStitchMaskCount = 16;
constexpr int32_t kFullStitchMask = 15;
constexpr int32_t kPatchVertexCount = 289;
constexpr int32_t kMaxStitchTriangleIndices = 1734;
// The cache's record table, and the triangle lists and strips.
constexpr MemoryCategory kStitchRecordCategory = MemoryCategory(5);
constexpr MemoryCategory kStitchStripCategory = MemoryCategory(14);
// Source line of the error for a mask whose strip could not be built.
constexpr int kStitchStripFailedLine = 510;

// One mask's triangle strip: count 16-bit indices, or none while not built
// (and for good when the strip builder failed on it).
struct StitchStripRecord
{
    int32_t count;
    uint16_t* indices;
};

// The triangle list of a mask (only its low 4 bits count): 512 triangles less
// 8 per stitched edge, every one turning the same way as the plain cells.
void BuildStitchTriangles(int32_t mask, DynamicArray<uint32_t>& out);

// The mask's strip, built the first time it is asked for; main thread (or the
// one thread that draws first). The cache is made on first use when start-up
// has not made it yet.
const StitchStripRecord& GetStitchStrip(int32_t mask);
// What the cache does with what the strip builder gave for a mask: a single
// strip is kept, several are joined into one with repeated indices at the
// joins, and no result (the builder failed) leaves the record empty and logs
// an error naming the mask. Whether the record now holds a strip.
bool StoreStitchStrip(int32_t mask, const TriangleStripResult* result);

// The start-up and shutdown callbacks of the cache.
void CreateStitchStripCache(void* = nullptr);
void DestroyStitchStripCache(void* = nullptr);
bool IsStitchStripCacheCreated();
