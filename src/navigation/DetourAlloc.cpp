/*
 * Sends each navigation allocation to the installed hook, or to the tagged allocator when that
 * hook is null. Each function tests only its own hook, so a partly filled set mixes the two. Hooks
 * must therefore not change while blocks are live, or a block would be freed by an allocator that
 * did not make it.
 */
#include "navigation/DetourAlloc.h"

#include "core/memory/Allocation.h"

namespace
{
constexpr MemoryCategory kFallbackCategory = MemoryCategory(73);
dtAllocHooks s_Hooks;
} // namespace

void dtAllocSetHooks(const dtAllocHooks* hooks)
{
    // Copied, so the caller's struct may go out of scope afterwards.
    s_Hooks = hooks ? *hooks : dtAllocHooks{};
}

const dtAllocHooks& dtAllocGetHooks()
{
    return s_Hooks;
}

void* dtAlloc(uint32_t size)
{
    if (s_Hooks.alloc)
        return s_Hooks.alloc(size);
    return AllocateTaggedWithFlags(size, 16, kFallbackCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
}

void dtFree(void* pointer)
{
    if (!pointer)
        return;
    if (s_Hooks.free)
        s_Hooks.free(pointer);
    else
        FreeTagged(pointer, kFallbackCategory);
}

void* dtAllocTemp(uint32_t size)
{
    if (s_Hooks.allocTemp)
        return s_Hooks.allocTemp(size);
    return AllocateTaggedWithFlags(size, 16, kFallbackCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
}

void dtFreeTemp(void* pointer)
{
    if (!pointer)
        return;
    if (s_Hooks.freeTemp)
        s_Hooks.freeTemp(pointer);
    else
        FreeTagged(pointer, kFallbackCategory);
}

void* dtRealloc(void* pointer, uint32_t size)
{
    if (s_Hooks.realloc)
        return s_Hooks.realloc(pointer, size);
    return ReallocateTagged(pointer, size, 16, kFallbackCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
}
