/*
 * Forwards domain, thread, collector and reachability-scan calls to the runtime's entry points,
 * and adds counted thread attachment on top. The counted pair keeps a small fixed table of
 * records, keyed by thread id and guarded by one lock, so nested attaches on a thread reach the
 * runtime once.
 */
#include "object/managed/ScriptThreads.h"

#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIdentity.h"
#include "core/script/ScriptRuntimeApi.h"

ScriptDomain* GetScriptDomain()
{
    return GetScriptRuntimeApi().GetCurrentDomain();
}

ScriptThread* GetCurrentScriptThread()
{
    return GetScriptRuntimeApi().GetCurrentThread();
}

ScriptThread* AttachScriptThread(ScriptDomain* domain)
{
    return GetScriptRuntimeApi().AttachThread(domain);
}

void DetachScriptThread(ScriptThread* thread)
{
    GetScriptRuntimeApi().DetachThread(thread);
}

int32_t GetScriptMaxGeneration()
{
    return GetScriptRuntimeApi().GetMaxGeneration();
}

void CollectScriptGarbage(int32_t generation)
{
    GetScriptRuntimeApi().CollectGarbage(generation);
}

// The returned state is handed to the scan calls and finally to EndScriptReachabilityScan.
ScriptScanState* BeginScriptReachabilityScan(ScriptClass* filterClass, int32_t capacity, ScriptScanCallback callback,
                                             void* userData)
{
    return GetScriptRuntimeApi().BeginReachabilityScan(filterClass, capacity, callback, userData);
}

void ScanScriptObject(ScriptObject* object, ScriptScanState* state)
{
    GetScriptRuntimeApi().ScanFromObject(object, state);
}

void ScanScriptRoots(ScriptScanState* state)
{
    GetScriptRuntimeApi().ScanFromRoots(state);
}

void EndScriptReachabilityScan(ScriptScanState* state)
{
    GetScriptRuntimeApi().EndReachabilityScan(state);
}

namespace
{

// A threadId of 0 marks a free record; count is the number of attaches not yet undone.
struct ThreadAttachment
{
    uint32_t threadId;
    ScriptThread* thread;
    int32_t count;
};

// Zero at program start; every access is made under the lock beside it.
ThreadAttachment s_Attachments[kScriptThreadAttachmentCount];

// Built on first use, so it does not depend on the order in which static objects are initialised.
CriticalSection& AttachmentLock()
{
    static CriticalSection lock;
    return lock;
}

// The caller holds the lock. Passing 0 finds a free record.
ThreadAttachment* FindAttachment(uint32_t threadId)
{
    for (ThreadAttachment& record : s_Attachments)
    {
        if (record.threadId == threadId)
            return &record;
    }
    return nullptr;
}

} // namespace

uint32_t AttachScriptThreadCounted(ScriptDomain* domain)
{
    const uint32_t id = CurrentThreadId();
    ScopedLock lock(AttachmentLock());
    // A nested call ignores the domain: the thread stays attached to the one given first.
    if (ThreadAttachment* record = FindAttachment(id))
    {
        ++record->count;
        return id;
    }
    ThreadAttachment* record = FindAttachment(0);
    if (!record)
        return 0;
    record->threadId = id;
    record->thread = AttachScriptThread(domain);
    record->count = 1;
    return id;
}

// Has to run on the thread that attached, since the record is found by the caller's id. After two
// attaches the count is 2: the first detach leaves 1 and the thread attached, the second reaches 0
// and detaches it.
bool DetachScriptThreadCounted()
{
    ScopedLock lock(AttachmentLock());
    ThreadAttachment* record = FindAttachment(CurrentThreadId());
    if (!record)
        return false;
    if (--record->count == 0)
    {
        // The runtime is called while the record still holds the thread; resetting it then sets
        // the id to 0 and frees the place for another thread.
        DetachScriptThread(record->thread);
        *record = ThreadAttachment{};
    }
    return true;
}
