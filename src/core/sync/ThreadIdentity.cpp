#include "core/sync/ThreadIdentity.h"

#include "platform/SystemThreads.h"

static uint32_t s_MainThreadId = 0;

uint32_t CurrentThreadId()
{
    return SystemCurrentThreadId();
}

uint32_t MainThreadId()
{
    return s_MainThreadId;
}

void SetMainThreadId(uint32_t id)
{
    s_MainThreadId = id;
}

bool IsMainThread()
{
    return CurrentThreadId() == s_MainThreadId;
}
