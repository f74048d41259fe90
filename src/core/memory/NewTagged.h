#pragma once

#include "core/memory/Allocation.h"

#include <new>
#include <utility>

// An object constructed in a block of the given memory category (alignment 16),
// or null when the block cannot be had; flags as for AllocateTaggedWithFlags.
template <class T, class... Arguments>
T* NewTaggedWithFlags(MemoryCategory category, uint32_t flags, Arguments&&... arguments)
{
    static_assert(alignof(T) <= 16);
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(T)), 16, category, flags, __FILE__, __LINE__);
    return block ? new (block) T(std::forward<Arguments>(arguments)...) : nullptr;
}

template <class T, class... Arguments> T* NewTagged(MemoryCategory category, Arguments&&... arguments)
{
    return NewTaggedWithFlags<T>(category, 0, std::forward<Arguments>(arguments)...);
}

// Destroys an object made by NewTagged and frees its block; null does nothing.
template <class T> void DeleteTagged(T* object, MemoryCategory category)
{
    if (!object)
        return;
    object->~T();
    FreeTagged(object, category);
}
