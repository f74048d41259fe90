#pragma once

#include "core/containers/String.h"

#include <cstddef>
#include <new>
#include <vector>

// Standard-library allocator bound to one memory category, for standard
// containers of elements that are not plain data.
template <class T, MemoryCategory Category>
struct StandardAllocator
{
    using value_type = T;

    StandardAllocator() noexcept = default;
    template <class U>
    StandardAllocator(const StandardAllocator<U, Category>&) noexcept
    {
    }
    template <class U>
    struct rebind
    {
        using other = StandardAllocator<U, Category>;
    };

    T* allocate(size_t count)
    {
        if (count > 0xFFFFFFFFu / sizeof(T))
            throw std::bad_array_new_length();
        void* block = AllocateTaggedWithFlags(uint32_t(count * sizeof(T)), alignof(T) < 16 ? 16 : alignof(T),
                                              Category, 0, __FILE__, __LINE__);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { FreeTagged(block, Category); }

    friend bool operator==(const StandardAllocator&, const StandardAllocator&) noexcept { return true; }
};

// Pieces of a split text; the array's block is string memory like the pieces.
using StringArray = std::vector<String, StandardAllocator<String, MemoryCategory::String>>;
