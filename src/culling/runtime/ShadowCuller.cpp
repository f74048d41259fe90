#include "culling/runtime/ShadowCuller.h"

#include <new>

namespace
{
constexpr MemoryCategory kShadowCullerCategory = MemoryCategory::Temporary;
}

void* CreateShadowCuller()
{
    void* block = AllocateTagged(sizeof(ShadowCuller) + 16, kShadowCullerCategory, 16, __FILE__, __LINE__);
    if (block)
        new (ShadowCullerOf(block)) ShadowCuller();
    return block;
}

void FreeShadowCuller(void* block)
{
    FreeTagged(block, kShadowCullerCategory);
}

ShadowCuller* ShadowCullerOf(void* block)
{
    if (!block)
        return nullptr;
    return reinterpret_cast<ShadowCuller*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
}

QueryStatus BuildShadowCuller(void* culler, const VisibilityResult* cameraResult, const int32_t* receivers,
                              int32_t receiverCount, const float* boxes, const float towardsLight[3])
{
    (void)cameraResult, (void)receivers, (void)receiverCount, (void)boxes, (void)towardsLight;
    if (ShadowCuller* object = ShadowCullerOf(culler))
        object->built = 1;
    return QueryStatus::Ok;
}

int32_t CullShadowCasters(const ShadowCasterJob& job, const ShadowCasterRange& range, int32_t jobIndex)
{
    (void)jobIndex;
    if (!job.output || range.count <= 0)
        return 0;
    // The culler keeps every box of the range.
    for (int32_t i = 0; i < range.count; ++i)
        job.output[i] = range.start + i;
    return range.count;
}
