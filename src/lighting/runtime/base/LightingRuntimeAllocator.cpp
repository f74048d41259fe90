/*
 * Routes the runtime's allocations and frees to one process-wide allocator held in an atomic
 * pointer. The release store pairs with the acquire load, so a thread that sees a new allocator
 * also sees the set-up done before it was installed. A block goes to whichever allocator is
 * installed when it is freed, so that has to be the one that made it.
 */
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <atomic>

namespace
{

std::atomic<LightingRuntimeAllocator*> s_Allocator{nullptr};

} // namespace

void SetLightingRuntimeAllocator(LightingRuntimeAllocator* allocator)
{
    s_Allocator.store(allocator, std::memory_order_release);
}

LightingRuntimeAllocator* GetLightingRuntimeAllocator()
{
    return s_Allocator.load(std::memory_order_acquire);
}

void* LightingRuntimeAllocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label)
{
    // Loaded once, so the null test and the call use the same allocator even if another thread
    // replaces it.
    LightingRuntimeAllocator* allocator = GetLightingRuntimeAllocator();
    return allocator ? allocator->Allocate(size, alignment, file, line, label) : nullptr;
}

void* LightingRuntimeAllocateUnaligned(uint32_t size, const char* file, int32_t line, const char* label)
{
    return LightingRuntimeAllocate(size, 0, file, line, label);
}

void LightingRuntimeFree(void* block, const char* file, int32_t line, const char* label)
{
    LightingRuntimeAllocator* allocator = GetLightingRuntimeAllocator();
    if (allocator && block)
        allocator->Free(block, true, file, line, label);
}

void LightingRuntimeFreeUnaligned(void* block, const char* file, int32_t line, const char* label)
{
    LightingRuntimeAllocator* allocator = GetLightingRuntimeAllocator();
    if (allocator && block)
        allocator->Free(block, false, file, line, label);
}
