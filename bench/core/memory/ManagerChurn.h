#pragma once

#include "TlsfChurn.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"

#include <cstdlib>

// The memory manager on the main thread, replaying the same mixed-size churn
// (16 B to 4 KiB) as every peer allocator.
namespace managerchurn
{
inline void ActivateOnMainThread()
{
    static const bool active = [] {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        return true;
    }();
    (void)active;
}

inline void RunAllocateTagged(benchmark::State& state)
{
    ActivateOnMainThread();
    churn::Run(
        state, [](uint32_t size) { return AllocateTagged(size, MemoryCategory::String, 16, "", 0); },
        [](void* pointer, uint32_t) { FreeTagged(pointer, MemoryCategory::String); });
}

inline void RunMalloc(benchmark::State& state)
{
    churn::Run(
        state, [](uint32_t size) { return std::malloc(size); }, [](void* pointer, uint32_t) { std::free(pointer); });
}
} // namespace managerchurn
