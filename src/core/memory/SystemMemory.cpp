/*
 * Wraps the C run time's aligned allocation, with a replaceable allocate function.
 */
#include "core/memory/SystemMemory.h"

#include <atomic>
#include <cstdlib>

static std::atomic<SystemAllocateFunction> s_TestAllocate{nullptr};

void* SystemAllocate(size_t size)
{
    if (SystemAllocateFunction replacement = s_TestAllocate.load(std::memory_order_relaxed))
        return replacement(size);
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (size + 15) & ~size_t(15);
    // Sizes within 15 of the maximum wrap to 0 when rounded.
    if (rounded < size)
        return nullptr;
    // Zero still asks for 16 bytes, so null means failure.
    return std::aligned_alloc(16, rounded ? rounded : 16);
}

void SystemFree(void* pointer)
{
    std::free(pointer);
}

void SetSystemAllocateForTest(SystemAllocateFunction function)
{
    s_TestAllocate.store(function);
}
