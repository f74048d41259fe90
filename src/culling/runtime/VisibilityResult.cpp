#include "culling/runtime/VisibilityResult.h"

#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <new>

VisibilityResult* CreateResult(const VisibilityData* data, int32_t* objectBuffer, MemoryCategory category)
{
    const int32_t objectCount = std::max(0, GetVisibilityObjectCount(data));
    void* memory = AllocateTagged(sizeof(VisibilityResult), category, 16, __FILE__, __LINE__);
    void* occlusion = AllocateTagged(sizeof(OcclusionBuffer), category, 16, __FILE__, __LINE__);
    int32_t* objects = objectBuffer;
    if (!objects && objectCount > 0)
        objects = static_cast<int32_t*>(AllocateTagged(uint32_t(objectCount) * 4u, category, 16, __FILE__, __LINE__));
    if (!memory || !occlusion || (!objects && objectCount > 0))
    {
        FreeTagged(memory, category);
        FreeTagged(occlusion, category);
        if (objects != objectBuffer)
            FreeTagged(objects, category);
        return nullptr;
    }
    VisibilityResult* result = new (memory) VisibilityResult();
    result->data = data;
    result->objects = objects;
    result->objectCapacity = objectCount;
    result->occlusion = new (occlusion) OcclusionBuffer();
    return result;
}

void FreeResult(VisibilityResult* result, bool freeBuffer, MemoryCategory category)
{
    if (!result)
        return;
    if (freeBuffer)
        FreeTagged(result->objects, category);
    FreeTagged(result->occlusion, category);
    FreeTagged(result, category);
}

OcclusionBuffer* GetOcclusionBuffer(VisibilityResult* result)
{
    return result ? result->occlusion : nullptr;
}

void MergeResults(CullingResultsHolder* holder, const VisibilityData* data, VisibilityResult* const* results,
                  int32_t count)
{
    (void)data;
    if (!holder || !results || count <= 0 || !results[0])
        return;
    holder->objectCount = std::min(results[0]->objectCount, results[0]->objectCapacity);
}
