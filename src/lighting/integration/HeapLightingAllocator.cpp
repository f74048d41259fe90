/*
 * Serves the lighting runtime from the C heap and manages the one allocator object that does so.
 * Starting builds that object in a block of tagged engine memory, or in one from a test's source,
 * and installs it; stopping undoes both steps. File-level state remembers the object and its
 * block's origin, so that stopping returns the memory the right way.
 */
#include "lighting/integration/HeapLightingAllocator.h"

#include "core/memory/Allocation.h"

#include <cstdlib>
#include <new>

namespace
{

constexpr MemoryCategory kLightingIntegrationCategory = MemoryCategory(79);
constexpr uint32_t kLightingIntegrationAlignment = 16;

LightingIntegrationBlockSource s_BlockSource = nullptr;
// The allocator the start made, and whether its block came from the test source.
HeapLightingAllocator* s_StartedAllocator = nullptr;
bool s_StartedFromTestSource = false;

void* TakeIntegrationBlock(uint32_t size)
{
    if (s_BlockSource)
        return s_BlockSource(size, kLightingIntegrationAlignment);
    return AllocateTaggedWithFlags(size, kLightingIntegrationAlignment, kLightingIntegrationCategory,
                                   kAllocateNullOnFailure, __FILE__, __LINE__);
}

} // namespace

void* HeapLightingAllocator::Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*)
{
    if (alignment == 0)
        return std::malloc(size);
    void* block = nullptr;
    // aligned_alloc wants a power-of-two alignment of at least a pointer;
    // posix_memalign covers the smaller ones.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    // A zero size asks for one byte, so null from here means failure only.
    if (posix_memalign(&block, alignment, size ? size : 1) != 0)
        return nullptr;
    return block;
}

void HeapLightingAllocator::Free(void* block, bool, const char*, int32_t, const char*)
{
    std::free(block);
}

void* HeapLightingAllocator::Reallocate(void* block, uint32_t size, uint32_t, const char*, int32_t, const char*)
{
    return std::realloc(block, size);
}

void StartLightingIntegration()
{
    // A repeated start first tears down the earlier allocator, whose pointer would otherwise be
    // overwritten and its block lost.
    StopLightingIntegration();
    void* block = TakeIntegrationBlock(uint32_t(sizeof(HeapLightingAllocator)));
    s_StartedAllocator = block ? new (block) HeapLightingAllocator : nullptr;
    // Recorded now because the source may be changed before the stop.
    s_StartedFromTestSource = s_BlockSource != nullptr;
    SetLightingRuntimeAllocator(s_StartedAllocator);
}

void StopLightingIntegration()
{
    HeapLightingAllocator* allocator = s_StartedAllocator;
    if (!allocator)
        return;
    // Another allocator may have been installed since; that one stays in place.
    if (GetLightingRuntimeAllocator() == allocator)
        SetLightingRuntimeAllocator(nullptr);
    s_StartedAllocator = nullptr;
    // Placement new built the object, so its destructor is called by hand, apart from returning
    // the block.
    allocator->~HeapLightingAllocator();
    // A test's block source keeps its own blocks.
    if (!s_StartedFromTestSource)
        FreeTagged(allocator, kLightingIntegrationCategory);
}

void SetLightingIntegrationBlockSourceForTesting(LightingIntegrationBlockSource source)
{
    s_BlockSource = source;
}
