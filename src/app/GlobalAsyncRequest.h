#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"

#include <cstdint>

// The answer of the process-wide asynchronous request: a text and a flag
// (nothing on this platform gives one; the platform layer that could would
// hand it in through Answer).
struct GlobalRequestAnswer
{
    String text;
    bool flag = false;
};

using GlobalRequestListener = void (*)(const GlobalRequestAnswer& answer, void* userData);

// One request that any number of listeners wait on. A listener added while a
// fresh answer is cached gets it at once, with every other waiting listener;
// otherwise it waits and the request is marked as asked for.
class GlobalAsyncRequest
{
public:
    enum State : int32_t
    {
        kNotRequested = 0,
        kRequested = 1,
        kAnswered = 2,
    };
    // How long an answer is handed out again without asking anew.
    static constexpr double kAnswerLifetimeSeconds = 60.0;

    GlobalAsyncRequest();
    GlobalAsyncRequest(const GlobalAsyncRequest&) = delete;
    GlobalAsyncRequest& operator=(const GlobalAsyncRequest&) = delete;

    // True when the listener was answered at once from the cache and the
    // request was not still being asked for.
    bool AddListener(GlobalRequestListener listener, void* userData);
    // Caches the answer with the time now and calls every waiting listener.
    void Answer(const GlobalRequestAnswer& answer);

    State GetState() const { return m_State; }
    uint32_t GetWaitingCount() const { return m_Listeners.size(); }

private:
    struct Waiting
    {
        GlobalRequestListener listener;
        void* userData;
    };
    // Called with the lock not held: a listener may add another.
    static void CallAll(DynamicArray<Waiting>& listeners, const GlobalRequestAnswer& answer);

    CriticalSection m_Lock;
    DynamicArray<Waiting> m_Listeners;
    GlobalRequestAnswer m_Cached;
    double m_CachedAt = 0.0;
    bool m_HasCached = false;
    State m_State = kNotRequested;
};

GlobalAsyncRequest& GetGlobalAsyncRequest();
