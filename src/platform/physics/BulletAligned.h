#pragma once

// Objects and arrays in blocks of Bullet's aligned allocator, which the live
// physics foundation routes to its own: Bullet's types want 16-byte blocks.
// Only for this folder.

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

inline constexpr int kBulletBlockAlignment = 16;

// Null when out of memory.
template <class T, class... Args> T* MakeAligned(Args&&... args)
{
    void* block = btAlignedAlloc(int(sizeof(T)), kBulletBlockAlignment);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Null does nothing.
template <class T> void UnmakeAligned(T* object)
{
    if (!object)
        return;
    object->~T();
    btAlignedFree(object);
}

// Count default-made items (a block for one when the count is 0); null when
// out of memory.
template <class T> T* MakeAlignedArray(uint32_t count)
{
    void* block = btAlignedAlloc(int(sizeof(T) * std::max<uint32_t>(count, 1u)), kBulletBlockAlignment);
    if (!block)
        return nullptr;
    T* items = static_cast<T*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

// Ends the count items and frees their block; null does nothing.
template <class T> void UnmakeAlignedArray(T* items, uint32_t count)
{
    if (!items)
        return;
    for (uint32_t i = 0; i < count; ++i)
        items[i].~T();
    btAlignedFree(items);
}

// Frees an array of items that need no ending, whatever its count, and clears the pointer.
template <class T> void FreeAlignedArray(T*& items)
{
    static_assert(std::is_trivially_destructible_v<T>, "items with a destructor need their count");
    if (items)
        btAlignedFree(items);
    items = nullptr;
}
