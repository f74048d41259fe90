#pragma once

#include "object/serialize/BlobAllocator.h"

#include <cstddef>
#include <cstdint>

// Hands out consecutive pieces of one block that an outer allocator gave; the
// owner frees the whole block there. Single pieces are never freed.
class BumpAllocator final : public BlobAllocator
{
public:
    BumpAllocator(void* block, size_t size)
        : m_Cursor(static_cast<char*>(block)), m_Base(static_cast<char*>(block)), m_Size(size)
    {
    }

    // The cursor rounded up to the alignment; null, with the cursor left, when
    // the piece would pass the block's end.
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        const uintptr_t cursor = reinterpret_cast<uintptr_t>(m_Cursor);
        const uintptr_t aligned = (cursor + (alignment - 1)) & ~uintptr_t(alignment - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(m_Base) + m_Size;
        if (aligned < cursor || aligned > end || size > end - aligned)
            return nullptr;
        m_Cursor = reinterpret_cast<char*>(aligned + size);
        return reinterpret_cast<void*>(aligned);
    }
    void Deallocate(void*) override {}

    char* GetCursor() const { return m_Cursor; }
    char* GetBase() const { return m_Base; }
    size_t GetSize() const { return m_Size; }

private:
    char* m_Cursor;
    char* m_Base;
    size_t m_Size;
};
