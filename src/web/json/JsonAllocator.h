#pragma once

#include "core/memory/Allocation.h"

#include <rapidjson/allocators.h>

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

// A document's nodes, member arrays and copied strings: carved one after the
// other out of chunks taken from JsonAllocator (so still temporary blocks) and
// given back all at once when the document goes, instead of one heap block
// each. A value's own memory is never freed before its document's.
using JsonPoolAllocator = rapidjson::MemoryPoolAllocator<JsonAllocator>;

// The pool's chunk: large enough that a document of a few thousand values
// takes a handful of chunks, small enough for a document of a few values.
inline constexpr size_t kJsonPoolChunkSize = 16 * 1024;
