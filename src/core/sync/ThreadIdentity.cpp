#include "core/sync/ThreadIdentity.h"

#include "core/system/SystemThreads.h"

#include <atomic>

// Set by the start-up (twice, with the same value) while service threads may
// already ask IsMainThread: atomic, relaxed, as a plain load costs on x86.
static std::atomic<uint32_t> s_MainThreadId{0};

uint32_t CurrentThreadId()
{
    return SystemCurrentThreadId();
}

uint32_t MainThreadId()
{
    return s_MainThreadId.load(std::memory_order_relaxed);
}

void SetMainThreadId(uint32_t id)
{
    s_MainThreadId.store(id, std::memory_order_relaxed);
}

bool IsMainThread()
{
    return CurrentThreadId() == s_MainThreadId.load(std::memory_order_relaxed);
}
