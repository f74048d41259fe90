/*
 * Keeps the last query answer in one shared record and hands it to listeners as they register.
 * Delivery happens only inside the two Add methods: with a fresh answer each empties its own list,
 * otherwise it sets queryState to kQueryWanted. Managed listeners are held as handles and reached
 * through the script hooks, native ones are called directly under the lock.
 */
#include "core/threads/CachedQueryResult.h"

#include "core/memory/LazyHolder.h"
#include "core/system/SystemClock.h"

namespace
{
CachedQueryScriptHooks g_ScriptHooks;
LazyHolder<CachedQueryResult> g_Holder(MemoryCategory::Default, 16);
} // namespace

CachedQueryScriptHooks& GetCachedQueryScriptHooks()
{
    return g_ScriptHooks;
}

CachedQueryResult* GetCachedQueryResult()
{
    return g_Holder.Get();
}

void DestroyCachedQueryResult()
{
    g_Holder.Destroy();
}

float CachedQueryResult::Now()
{
    return float(double(ReadHighResolutionCounter()) / double(CounterFrequency()));
}

bool CachedQueryResult::HasFreshAnswer()
{
    // The limit itself still counts: an answer stored at 1000 s is fresh at 1300 s and dropped at
    // 1301 s. The texts and flag stay; only answerValid tells whether they may be used.
    if (answerValid && Now() - answerTime > kFreshnessLimitSeconds)
    {
        answerValid = 0;
        answerSpare = 0;
    }
    return answerValid != 0;
}

// Calls no listener: those already waiting are served by the next Add call of their kind, if the
// answer is still fresh then.
void CachedQueryResult::StoreAnswer(const char* first, bool answerFlag, const char* second)
{
    firstText = first ? first : "";
    flag = answerFlag;
    secondText = second ? second : "";
    answerTime = Now();
    answerValid = 1;
    queryState = kQueryAnswered;
}

int32_t CachedQueryResult::AddManagedListener(ScriptObject* delegate)
{
    const CachedQueryScriptHooks& hooks = g_ScriptHooks;
    // Without both hooks nothing is queued and queryState keeps its value.
    if (!hooks.holdDelegate || !hooks.deliverAndRelease)
        return 0;
    const ScriptHandle handle = hooks.holdDelegate(delegate);
    if (handle != kNullScriptHandle)
        managedListeners.PushBack(handle);
    if (!HasFreshAnswer())
    {
        queryState = kQueryWanted;
        return 0;
    }
    // A delivered listener is done with: the list is emptied before the calls,
    // so that a listener added from inside a call waits for the next answer.
    DynamicArray<ScriptHandle> waiting(MemoryCategory(5));
    waiting.Assign(managedListeners);
    managedListeners.ResizeUninitialized(0);
    for (const ScriptHandle held : waiting)
        hooks.deliverAndRelease(held, firstText.c_str(), flag, secondText.c_str());
    return AnsweredResult();
}

int32_t CachedQueryResult::AddNativeListener(CachedQueryListener* listener)
{
    ScopedLock lock(m_NativeLock);
    // A null listener is not queued, but the call still serves the others or requests a query.
    if (listener)
        nativeListeners.PushBack(listener);
    if (!HasFreshAnswer())
    {
        queryState = kQueryWanted;
        return 0;
    }
    for (CachedQueryListener* waiting : nativeListeners)
        waiting->OnQueryAnswer(*this, flag, &secondText);
    nativeListeners.ResizeUninitialized(0);
    return AnsweredResult();
}
