#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "core/sync/CriticalSection.h"

#include <cstdint>

class CachedQueryResult;

// A native party waiting for the answer; called with the record's lock held.
class CachedQueryListener
{
public:
    virtual ~CachedQueryListener() = default;
    virtual void OnQueryAnswer(CachedQueryResult& result, bool flag, const String* secondText) = 0;
};

// What the record asks of the script layer above it, filled at start-up by
// the script bridge: a strong handle that keeps a managed delegate, and the
// call of a held delegate with (first text, flag, second text) that skips a
// collected delegate, logs what the call raised, and frees the handle.
struct CachedQueryScriptHooks
{
    ScriptHandle (*holdDelegate)(ScriptObject* delegate) = nullptr;
    void (*deliverAndRelease)(ScriptHandle handle, const char* firstText, bool flag, const char* secondText) = nullptr;
};
CachedQueryScriptHooks& GetCachedQueryScriptHooks();

// The last answer of an asynchronous query made for scripts and the usage
// analytics, with the listeners waiting for it. An answer older than the
// freshness limit no longer counts: the next listener waits and asks for a query.
class CachedQueryResult
{
public:
    static constexpr float kFreshnessLimitSeconds = 300.0f;
    // queryState: 1 a query is wanted (or running), 2 its answer arrived.
    static constexpr int32_t kQueryWanted = 1;
    static constexpr int32_t kQueryAnswered = 2;

    // Each returns 1 when a fresh answer was delivered at once (to every
    // waiting listener of that kind) while no query was wanted, else 0; with
    // no fresh answer the listener waits and a query is wanted.
    int32_t AddManagedListener(ScriptObject* delegate);
    int32_t AddNativeListener(CachedQueryListener* listener);

    // Where the query's answer arrives: the texts, the flag and the time now.
    void StoreAnswer(const char* first, bool answerFlag, const char* second);

    // Seconds of the high-resolution clock.
    static float Now();

    String firstText;
    bool flag = false;
    String secondText;
    float answerTime = 0.0f;
    uint8_t answerValid = 0;
    uint8_t answerSpare = 0;
    int32_t queryState = 0;
    DynamicArray<ScriptHandle> managedListeners{MemoryCategory(5)};
    DynamicArray<CachedQueryListener*> nativeListeners{MemoryCategory(5)};

private:
    // Clears a stale answer; true while one is cached.
    bool HasFreshAnswer();
    int32_t AnsweredResult() const { return queryState != kQueryWanted ? 1 : 0; }

    CriticalSection m_NativeLock;
};

// The process's one record, made on first use.
CachedQueryResult* GetCachedQueryResult();
// At shutdown, while the memory manager can still take its block back.
void DestroyCachedQueryResult();
