#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"

// The memory manager set up once per benchmark process, whichever benchmark runs first.
inline void EnsureMemoryManager()
{
    static const bool done = [] {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        return true;
    }();
    (void)done;
}
