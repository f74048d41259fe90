#pragma once

#include "core/memory/Allocation.h"

#include <cstddef>
#include <cstdint>

// The block allocator of the JSON documents and their parse and print stacks:
// every node, string and stack block is a temporary-category block, so a
// document never outlives the thread that made it.
class JsonAllocator
{
public:
    static const bool kNeedFree = true;
    static constexpr MemoryCategory kCategory = MemoryCategory::Temporary;
    static constexpr uint32_t kAlignment = 16;

    void* Malloc(size_t size)
    {
        if (size == 0 || size > UINT32_MAX)
            return nullptr;
        return AllocateTaggedWithFlags(uint32_t(size), kAlignment, kCategory, 0, __FILE__, __LINE__);
    }
    void* Realloc(void* block, size_t oldSize, size_t newSize)
    {
        (void)oldSize;
        if (newSize == 0)
        {
            Free(block);
            return nullptr;
        }
        if (newSize > UINT32_MAX)
            return nullptr;
        return ReallocateTagged(block, uint32_t(newSize), kAlignment, kCategory, 0, __FILE__, __LINE__);
    }
    static void Free(void* block)
    {
        if (block)
            FreeTagged(block, kCategory);
    }
};
