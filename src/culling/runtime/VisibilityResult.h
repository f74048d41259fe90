#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

struct OcclusionBuffer;
struct VisibilityData;

// The object list of one visibility query (or of one part of a split query)
// and its occlusion buffer.
struct VisibilityResult
{
    const VisibilityData* data = nullptr;
    // Indices of the objects seen; room for the data's object count.
    int32_t* objects = nullptr;
    int32_t objectCapacity = 0;
    // Every append counts, only those below the capacity are stored.
    int32_t objectCount = 0;
    OcclusionBuffer* occlusion = nullptr;
};

// What a camera keeps of its culling: whether visibility is used, its last
// result, and the merged object list.
struct CullingResultsHolder
{
    uint8_t useVisibility = 0;
    VisibilityResult* result = nullptr;
    int32_t* objects = nullptr;
    int32_t objectCount = 0;
    int32_t objectCapacity = 0;
    uint8_t occlusionUsable = 0;
};

// A result sized for the data; objectBuffer (room for the data's object count)
// is used when given, else one is allocated. Everything in category, alignment
// 16. Null when memory runs out.
VisibilityResult* CreateResult(const VisibilityData* data, int32_t* objectBuffer, MemoryCategory category);
// Frees the result and its occlusion buffer, and the object buffer when freeBuffer is set.
void FreeResult(VisibilityResult* result, bool freeBuffer, MemoryCategory category);
// The same object for the result's lifetime.
OcclusionBuffer* GetOcclusionBuffer(VisibilityResult* result);
// Gathers the parts of a split query into the first; the holder gets the count.
void MergeResults(CullingResultsHolder* holder, const VisibilityData* data, VisibilityResult* const* results,
                  int32_t count);
