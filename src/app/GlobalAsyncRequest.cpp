/*
 * Collects listeners under a lock and calls them outside it, either when Answer brings a result or
 * when AddListener finds a cached one still fresh. Both paths take the whole waiting list out
 * first, so one registration gets one call.
 */
#include "app/GlobalAsyncRequest.h"

#include "platform/windows/SystemServices.h"

GlobalAsyncRequest::GlobalAsyncRequest()
    : m_Listeners(MemoryCategory::Default)
{
}

void GlobalAsyncRequest::CallAll(DynamicArray<Waiting>& listeners, const GlobalRequestAnswer& answer)
{
    for (const Waiting& waiting : listeners)
        waiting.listener(answer, waiting.userData);
}

bool GlobalAsyncRequest::AddListener(GlobalRequestListener listener, void* userData)
{
    if (!listener)
        return false;
    DynamicArray<Waiting> called(MemoryCategory::Default);
    GlobalRequestAnswer answer;
    bool result = false;
    {
        ScopedLock lock(m_Lock);
        m_Listeners.PushBack(Waiting{listener, userData});
        // An answer 59 seconds old is handed out again; at exactly 60 seconds it has expired.
        if (m_HasCached && GetTimeSinceStartup() - m_CachedAt < kAnswerLifetimeSeconds)
        {
            called = m_Listeners;
            m_Listeners.Free();
            answer = m_Cached;
            result = m_State != kRequested;
        }
        else
            m_State = kRequested;
    }
    // Does nothing on the waiting path, where the local list stayed empty.
    CallAll(called, answer);
    return result;
}

void GlobalAsyncRequest::Answer(const GlobalRequestAnswer& answer)
{
    DynamicArray<Waiting> called(MemoryCategory::Default);
    {
        ScopedLock lock(m_Lock);
        m_Cached = answer;
        m_CachedAt = GetTimeSinceStartup();
        m_HasCached = true;
        m_State = kAnswered;
        called = m_Listeners;
        m_Listeners.Free();
    }
    // Uses the argument, since another thread may replace m_Cached once the lock is released.
    CallAll(called, answer);
}

GlobalAsyncRequest& GetGlobalAsyncRequest()
{
    static GlobalAsyncRequest request;
    return request;
}
