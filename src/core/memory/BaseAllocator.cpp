/*
 * Numbers allocators from 1 upward as they are built and supplies the default ownership-checked
 * way to free.
 */
#include "core/memory/BaseAllocator.h"

#include <atomic>

static std::atomic<int32_t> s_NextAllocatorId{1};

BaseAllocator::BaseAllocator(const char* name) : m_Name(name), m_Id(s_NextAllocatorId.fetch_add(1)) {}

bool BaseAllocator::TryDeallocate(void* pointer)
{
    if (!Contains(pointer))
        return false;
    Deallocate(pointer);
    return true;
}
