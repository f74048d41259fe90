/*
 * Runs script enumerators as coroutines, one step at a time. Start and Resume call Step, which
 * advances the enumerator; HandleCurrent and HandleYield then turn the yielded value into a
 * pending resume: a queued call, a completion callback or the end of another coroutine. A pending
 * resume holds a reference, so a record that nothing will resume drops to zero and cleans up in
 * Release. The script wrapper counts only as a flag, and its finaliser reports through a list
 * drained on the main thread.
 */
#include "scene/script/Coroutine.h"

#include "app/DeferredCallQueue.h"
#include "core/log/LogMessage.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptComponent.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const CoroutineOperationHooks* g_OperationHooks = nullptr;
// Records whose managed object was finalised, pushed by the finaliser thread
// in nodes of its own: that thread never touches a record, whose fields are
// the main thread's.
struct FinalisedRecord
{
    Coroutine* record;
    FinalisedRecord* next;
};
// Head of a linked stack: the finaliser pushes single nodes, and the drain takes the whole chain
// at once.
std::atomic<FinalisedRecord*> g_Finalised{nullptr};

void LogCoroutine(const char* text, int line, uint32_t mode, const ScriptComponent* owner)
{
    LogMessage(text, 0, __FILE__, line, mode, nullptr, owner ? owner->GetInstanceId() : 0);
}

int32_t OwnerId(const ScriptComponent* owner)
{
    return owner ? owner->GetInstanceId() : 0;
}

ScriptClass* EnumeratorClass()
{
    const ScriptComponentServices* services = GetScriptComponentServices();
    return services && services->enumeratorClass ? services->enumeratorClass() : nullptr;
}

// Gives an empty string instead of null, because the results go straight into strcmp and the
// message formatting.
const char* MethodName(ScriptMethodRef method)
{
    const char* name = method.method ? GetScriptMethodName(method.method) : nullptr;
    return name ? name : "";
}

// The completion callback of an operation or web request: the owner is the
// component the resume was registered for.
void ResumeFromCompletion(SceneObject* owner, void* coroutine)
{
    Coroutine::Resume(owner, coroutine);
}

// A web request keeps its waiter until it ends, also when the coroutine was
// stopped meanwhile (its owner is gone then): only a running one steps on.
void ResumeAfterWebRequest(SceneObject*, void* coroutine)
{
    auto* record = static_cast<Coroutine*>(coroutine);
    if (record->owner)
        Coroutine::Resume(record->owner, record);
}

// The flag is cleared before the reference goes, because Release may delete the record. From then
// on Stop and Release leave the operation's callback alone, as it is no longer this record's.
void ReleaseAfterCompletion(void* coroutine)
{
    auto* record = static_cast<Coroutine*>(coroutine);
    record->operationCallbackPending = false;
    record->Release();
}

// The three matchers below serve the queue's Cancel: userData is the record a resume was scheduled
// with, and argument is what the canceller looks for.
bool SameCoroutine(void* userData, void* argument)
{
    return userData == argument;
}

bool SameEnumerator(void* userData, void* argument)
{
    return static_cast<Coroutine*>(userData)->enumerator == static_cast<ScriptObject*>(argument);
}

bool SameSourceName(void* userData, void* argument)
{
    const ScriptMethodRef source = static_cast<Coroutine*>(userData)->source;
    return source.method && std::strcmp(MethodName(source), static_cast<const char*>(argument)) == 0;
}

} // namespace

// Only the pointer is kept, so the table must stay valid for as long as coroutines can use it.
void SetCoroutineOperationHooks(const CoroutineOperationHooks* hooks)
{
    g_OperationHooks = hooks;
}

void ReleaseCoroutineReference(void* coroutine)
{
    static_cast<Coroutine*>(coroutine)->Release();
}

// Runs the first step at once, inside the call. The result is false when the object is no
// enumerator or the first step raised; true with a null out means that the coroutine already ended
// without an exception.
bool Coroutine::Start(ScriptComponent* owner, ScriptObject* enumerator, ScriptMethodRef source, Coroutine** out)
{
    *out = nullptr;
    DrainFinalisedCoroutines();
    ScriptClass* enumeratorClass = EnumeratorClass();
    ScriptMethodRef moveNext, current;
    // Resolving the interface's methods on an object that does not implement
    // it is not the runtime's to answer.
    if (enumeratorClass && enumerator && ScriptClassIsSubclassOf(GetScriptObjectClass(enumerator), enumeratorClass))
    {
        moveNext = GetVirtualScriptMethod(enumerator, FindScriptMethod(enumeratorClass, "MoveNext", 0));
        current = GetVirtualScriptMethod(enumerator, FindScriptMethod(enumeratorClass, "get_Current", 0));
    }
    if (!moveNext.method || !current.method)
    {
        char text[512];
        if (source.method)
            std::snprintf(text, sizeof text, "The coroutine %s cannot start: what it returned is not an enumerator.",
                          MethodName(source));
        else
            std::snprintf(text, sizeof text, "A coroutine cannot start: the object given is not an enumerator.");
        LogCoroutine(text, kCoroutineNoEnumeratorLine, kCoroutineErrorMode, owner);
        return false;
    }
    auto* coroutine = new Coroutine;
    coroutine->enumerator = enumerator;
    // The record is native memory, so this strong handle is what keeps the collector from
    // reclaiming the enumerator between steps. Release frees it.
    coroutine->enumeratorHandle = NewStrongScriptHandle(enumerator);
    coroutine->source = source;
    coroutine->moveNext = moveNext;
    coroutine->current = current;
    coroutine->owner = owner;
    coroutine->refCount = 1;
    // Inserting before the list head appends at the tail, so the searches by name or enumerator
    // meet the earliest started coroutine first.
    ListNode::InsertBefore(&owner->GetCoroutineList(), &coroutine->link);

    bool raised = false;
    coroutine->Step(&raised);
    // One reference is Start's own; anything above it is a pending resume. A first yield of null
    // leaves the count at 2, so the record lives on after Start lets go. At 1 nothing will resume
    // it, and the Release below ends it.
    if (coroutine->refCount > 1)
    {
        coroutine->Release();
        *out = coroutine;
        return true;
    }
    coroutine->Release();
    return !raised;
}

// The caller must hold a reference of its own, because the members are still used after Step drops
// the one it takes here. That one only covers MoveNext, whose script code may stop this very
// coroutine.
bool Coroutine::Step(bool* raised)
{
    AddReference();
    ScriptObject* exception = nullptr;
    const bool more = MoveNext(&exception);
    // Read before Release, which may delete the record. A count of 1 means that the other
    // references went during MoveNext, so no member may be touched afterwards.
    const bool last = refCount == 1;
    Release();
    if (last)
        return false;
    *raised = exception != nullptr;
    // After an exception nothing is scheduled and the waiter is not stepped; Release lets the
    // waiter go when the last reference drops.
    if (exception)
        return true;
    if (!more)
    {
        if (Coroutine* waiting = waiter)
        {
            waiter = nullptr;
            waiting->waitingFor = nullptr;
            if (waiting->owner)
            {
                // Set before the waiter runs, so that if it yields this same coroutine again,
                // HandleYield sees a finished one and steps on instead of waiting for an end that
                // has passed.
                finished = true;
                bool ignored = false;
                waiting->Step(&ignored);
            }
            // Drops the reference the waiter took on itself when it began to wait. It comes after
            // the step, which needs the record alive.
            waiting->Release();
        }
        return true;
    }
    // Script code run by MoveNext may have stopped the coroutine. Its owner is null then, and
    // scheduling another resume would bring a stopped coroutine back.
    if (owner)
        HandleCurrent();
    return true;
}

bool Coroutine::MoveNext(ScriptObject** exception)
{
    *exception = nullptr;
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    // Without the helper method the coroutine counts as ended, since false means that there is no
    // further value.
    if (!table || !table->MoveNextHelperMethod.method)
        return false;
    ScriptCallContext context(table->MoveNextHelperMethod);
    context.SetLogContext(OwnerId(owner));
    // The exception is handed back and logged below with the owner's id, so the context does not
    // log it as well.
    context.SetLogExceptions(false);
    context.PushObject(enumerator);
    uint8_t more = 0;
    context.PushArgPointer(&more);
    context.Invoke(exception);
    if (*exception)
    {
        LogScriptException(*exception, OwnerId(owner), nullptr);
        return false;
    }
    return more != 0;
}

void Coroutine::HandleCurrent()
{
    ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(enumerator, current);
    context.SetLogContext(OwnerId(owner));
    context.SetLogExceptions(false);
    ScriptObject* exception = nullptr;
    ScriptObject* yielded = context.Invoke(&exception);
    if (exception)
    {
        LogScriptException(exception, OwnerId(owner), nullptr);
        // Nothing is scheduled here, so a failing get_Current ends the coroutine once its caller
        // lets go.
        return;
    }
    if (!yielded)
    {
        Schedule(0.0f, kCoroutineNextFramePhases);
        return;
    }
    HandleYield(yielded);
}

// The queued call holds the reference taken here, and ReleaseCoroutineReference gives it back when
// the queue drops the call. Without a queue no reference is taken, so nothing keeps the coroutine
// going.
void Coroutine::Schedule(float delay, uint32_t flags)
{
    DeferredCallQueue* queue = GetDeferredCallQueue();
    if (!queue)
        return;
    AddReference();
    queue->Schedule(&Coroutine::Resume, OwnerId(owner), delay, this, 0.0f, &ReleaseCoroutineReference, flags);
}

void Coroutine::HandleYield(ScriptObject* yielded)
{
    const CoreScriptClassTable& core = CoreScriptClasses();
    ScriptClass* klass = GetScriptObjectClass(yielded);
    const auto is = [klass](ScriptClass* wanted) { return wanted && ScriptClassIsSubclassOf(klass, wanted); };

    if (is(core.WaitForSecondsClass))
    {
        float seconds;
        // The number of seconds is the first field of the script object, directly behind its
        // header, and is copied out as raw bytes.
        std::memcpy(&seconds, reinterpret_cast<const char*>(yielded) + kScriptObjectHeaderSize, sizeof seconds);
        if (std::isnan(seconds))
        {
            LogCoroutine("A coroutine waits for a number of seconds that is not a number.", kCoroutineNanWaitLine,
                         kCoroutineErrorMode, owner);
            // A due time that is not a number has no place in the queue's
            // order and would hold back every call behind it: the wait
            // becomes one of no time.
            seconds = 0.0f;
        }
        Schedule(seconds, kCoroutineNextFramePhases);
        return;
    }
    if (is(core.WaitForFixedUpdateClass))
    {
        Schedule(0.0f, kCoroutineFixedStepPhases);
        return;
    }
    if (is(core.WaitForEndOfFrameClass))
    {
        Schedule(kCoroutineEndOfFrameDelay, kCoroutineEndOfFramePhases);
        return;
    }
    if (is(EnumeratorClass()))
    {
        // This reference stands for the wait on the nested coroutine. It is taken before Start,
        // which runs script code at once, and each way out below either passes it on or returns
        // it.
        AddReference();
        Coroutine* nested = nullptr;
        // Start also fails when the nested coroutine raises in its first step. This coroutine is
        // then not scheduled again, so the exception ends the outer one too.
        if (!Start(owner, yielded, ScriptMethodRef{}, &nested))
        {
            Release();
            return;
        }
        if (!nested)
        {
            // Ended at once: the reference goes to the next frame's resume.
            Schedule(0.0f, kCoroutineNextFramePhases);
            Release();
            return;
        }
        nested->waiter = this;
        waitingFor = nested;
        return;
    }
    if (is(core.CoroutineClass))
    {
        auto* other = static_cast<Coroutine*>(GetScriptWrapperTarget(yielded));
        // Waiting for something already over costs no frame: the coroutine steps on within the
        // same call.
        if (!other || other->finished)
        {
            bool ignored = false;
            Step(&ignored);
            return;
        }
        // A record has room for one waiter, and replacing it would leave the first one's reference
        // without anyone to return it. Waiting for itself could never end. In both cases no
        // reference is taken and nothing is scheduled.
        if (other->waiter || other == this)
        {
            LogCoroutine("Another coroutine already waits for this coroutine; this one will not resume.",
                         kCoroutineWaitedForLine, kCoroutineMessageMode, owner);
            return;
        }
        AddReference();
        other->waiter = this;
        waitingFor = other;
        return;
    }
    if (is(core.WebRequestClass))
    {
        void* request = GetScriptWrapperTarget(yielded);
        if (!request || !g_OperationHooks || !g_OperationHooks->setWebRequestCallback)
            return;
        AddReference();
        g_OperationHooks->setWebRequestCallback(request, &ResumeAfterWebRequest, owner, this, &ReleaseCoroutineReference);
        return;
    }
    if (is(core.AsyncOperationClass))
    {
        void* operation = g_OperationHooks ? GetScriptWrapperTarget(yielded) : nullptr;
        if (!operation)
        {
            Schedule(0.0f, kCoroutineNextFramePhases);
            return;
        }
        AddReference();
        // An operation that is already done gets no callback; the next frame resumes the coroutine
        // instead. Schedule takes its own reference before the one above is returned, so the count
        // does not dip in between.
        if (g_OperationHooks->isDone(operation))
        {
            Schedule(0.0f, kCoroutineNextFramePhases);
            Release();
            return;
        }
        if (g_OperationHooks->hasCompletionCallback(operation))
        {
            LogCoroutine("Something else already waits for this asynchronous operation.",
                         kCoroutineOperationCallbackLine, kCoroutineErrorMode, owner);
            Schedule(0.0f, kCoroutineNextFramePhases);
            Release();
            return;
        }
        g_OperationHooks->setCompletionCallback(operation, &ResumeFromCompletion, owner, this, &ReleaseAfterCompletion);
        operationCallbackPending = true;
        // The record keeps the operation alive so that Stop and Release can still clear the
        // callback on it. It is retained before the previous operation is let go, in case both are
        // the same one.
        g_OperationHooks->addReference(operation);
        if (this->operation)
            g_OperationHooks->release(this->operation);
        this->operation = operation;
        return;
    }
    Schedule(0.0f, kCoroutineNextFramePhases);
}

int32_t Coroutine::Resume(SceneObject* component, void* userData)
{
    DrainFinalisedCoroutines();
    auto* coroutine = static_cast<Coroutine*>(userData);
    // A stopped coroutine has a null owner and ends up here as well, which is why the stopping
    // methods cancel queued resumes before they call Stop.
    if (static_cast<SceneObject*>(coroutine->owner) != component)
    {
        LogCoroutine("A coroutine was resumed for a component that no longer runs it.", kCoroutineWrongOwnerLine,
                     kCoroutineErrorMode, AsScriptComponent(component));
        return 1;
    }
    bool ignored = false;
    coroutine->Step(&ignored);
    return 1;
}

// Dropping the last reference ends the coroutine: it cuts the links to its waiter and to what it
// waits for, leaves the component's list, and frees the operation and the enumerator. The record
// itself survives while a script wrapper still points at it.
void Coroutine::Release()
{
    if (--refCount > 0)
        return;
    // A wrapper may outlive the coroutine, and a later yield on it must find it finished.
    finished = true;
    if (Coroutine* waiting = waiter)
    {
        waiter = nullptr;
        waiting->waitingFor = nullptr;
        // The waiter is let go without being stepped: this end was reached by a stop or an
        // exception, since a normal end has already cleared the field in Step.
        waiting->Release();
    }
    if (waitingFor)
    {
        waitingFor->waiter = nullptr;
        waitingFor = nullptr;
    }
    link.Unlink();
    if (operation)
    {
        if (g_OperationHooks)
        {
            // Only a callback that is still ours: a finished operation may
            // carry another waiter's by now.
            if (operationCallbackPending)
                g_OperationHooks->clearCompletionCallback(operation);
            g_OperationHooks->release(operation);
        }
        operation = nullptr;
        operationCallbackPending = false;
    }
    if (enumeratorHandle != kNullScriptHandle)
    {
        FreeScriptHandle(enumeratorHandle);
        enumeratorHandle = kNullScriptHandle;
    }
    // With the flag set, ReleaseWrapper deletes the record later, once the wrapper has been
    // finalised.
    if (!wrapperFlag)
        delete this;
}

// The record is deleted by whichever goes last, the wrapper or the references. While references
// remain, clearing the flag leaves the deletion to Release.
void Coroutine::ReleaseWrapper()
{
    if (refCount > 0)
    {
        wrapperFlag = 0;
        return;
    }
    if (link.IsInList())
    {
        LogCoroutine("A coroutine record is freed while it is still in its component's list.",
                     kCoroutineStillLinkedLine, kCoroutineErrorMode, owner);
        // Unlinked first, so that the list never points at a freed record.
        link.Unlink();
    }
    delete this;
}

// Takes the coroutine off its component and returns the reference of a wait on another coroutine
// or an operation. That may free the record, so callers that use it afterwards hold a reference.
// Queued resumes are the caller's to cancel, and a web request keeps its callback and reference
// until it ends.
void Coroutine::Stop()
{
    link.Unlink();
    owner = nullptr;
    if (Coroutine* other = waitingFor)
    {
        other->waiter = nullptr;
        waitingFor = nullptr;
        Release();
    }
    else if (operation && operationCallbackPending)
    {
        // The callback's reference goes with the callback, so its clean-up
        // cannot release a second time.
        if (g_OperationHooks)
            g_OperationHooks->clearCompletionCallback(operation);
        operationCallbackPending = false;
        Release();
    }
}

void ReleaseWrapperFromFinaliser(Coroutine* coroutine)
{
    if (!coroutine)
        return;
    auto* node = new FinalisedRecord{coroutine, g_Finalised.load(std::memory_order_relaxed)};
    // A failed exchange writes the current head into node->next, so the empty loop simply tries
    // again. The release order pairs with the acquire in the drain, which makes the node's fields
    // visible there.
    while (!g_Finalised.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void DrainFinalisedCoroutines()
{
    // A cheap test for the usual empty case. A node pushed at this very moment may be missed and
    // waits for the next drain.
    if (!g_Finalised.load(std::memory_order_relaxed))
        return;
    FinalisedRecord* node = g_Finalised.exchange(nullptr, std::memory_order_acquire);
    while (node)
    {
        // Read before the node is deleted.
        FinalisedRecord* next = node->next;
        node->record->ReleaseWrapper();
        delete node;
        node = next;
    }
}

// Null means only that script code gets no object to hold; the coroutine runs on without it.
ScriptObject* WrapCoroutine(Coroutine* coroutine)
{
    const CoreScriptClassTable* table = PeekCoreScriptClasses();
    ScriptObject* wrapper = table && table->CoroutineClass ? NewScriptObject(table->CoroutineClass) : nullptr;
    if (!wrapper)
        return nullptr;
    coroutine->wrapperFlag = 1;
    SetScriptWrapperTarget(wrapper, coroutine);
    return wrapper;
}

// ---- the component's side --------------------------------------------------------------------------

ScriptObject* ScriptComponent::StartCoroutine(ScriptObject* enumerator)
{
    if (!EntityActive())
    {
        char text[512];
        std::snprintf(text, sizeof text, "A coroutine cannot start on \"%s\": its entity is not active.", GetName());
        LogCoroutine(text, kCoroutineInactiveLine, kCoroutineErrorMode, this);
        return nullptr;
    }
    Coroutine* coroutine = nullptr;
    Coroutine::Start(this, enumerator, ScriptMethodRef{}, &coroutine);
    // Null is also the result for a coroutine that ran to its end within its first step.
    return coroutine ? WrapCoroutine(coroutine) : nullptr;
}

ScriptObject* ScriptComponent::StartCoroutineByName(const char* name, ScriptObject* argument)
{
    Coroutine* coroutine = InvokeMethodByName(name, argument);
    return coroutine ? WrapCoroutine(coroutine) : nullptr;
}

Coroutine* ScriptComponent::StartCoroutineFromResult(ScriptMethodRef method, ScriptObject* result)
{
    ScriptClass* enumeratorClass = EnumeratorClass();
    ScriptType* returned = method.method ? GetScriptMethodReturnType(method.method) : nullptr;
    // The declared return type must be the enumerator interface itself. A method declared to
    // return a class that implements it starts no coroutine, whatever object it returned.
    if (!result || !enumeratorClass || !returned || GetScriptTypeClass(returned) != enumeratorClass)
        return nullptr;
    Coroutine* coroutine = nullptr;
    Coroutine::Start(this, result, method, &coroutine);
    return coroutine;
}

void ScriptComponent::StopCoroutineByName(const char* name)
{
    if (!name)
        return;
    // Cancelling comes before the walk because it can drop a record's last reference, which
    // unlinks and frees the record. The walk then finds coroutines that wait for something other
    // than the queue.
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(GetInstanceId(), &Coroutine::Resume, &SameSourceName, const_cast<char*>(name));
    for (ListNode* node = m_Coroutines.next; node != &m_Coroutines; node = node->next)
    {
        Coroutine* coroutine = Coroutine::FromLink(node);
        if (coroutine->source.method && std::strcmp(MethodName(coroutine->source), name) == 0)
        {
            coroutine->Stop();
            // Stop may have freed the record that holds this node, so the walk cannot go on from
            // it. At most one listed coroutine is stopped here.
            return;
        }
    }
}

void ScriptComponent::StopCoroutineByEnumerator(ScriptObject* enumerator)
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(GetInstanceId(), &Coroutine::Resume, &SameEnumerator, enumerator);
    for (ListNode* node = m_Coroutines.next; node != &m_Coroutines; node = node->next)
    {
        Coroutine* coroutine = Coroutine::FromLink(node);
        if (coroutine->enumerator == enumerator)
        {
            coroutine->Stop();
            return;
        }
    }
}

void ScriptComponent::StopCoroutine(Coroutine* coroutine)
{
    if (!coroutine)
        return;
    // A pending resume holds a reference, so the record outlives the cancel
    // only when something else holds one too; test membership first.
    bool member = false;
    for (ListNode* node = m_Coroutines.next; node != &m_Coroutines; node = node->next)
        member = member || node == &coroutine->link;
    // A coroutine that has ended or was stopped is no longer linked, so stopping it again does
    // nothing.
    if (!member)
        return;
    // Keeps the record alive through the cancel and Stop, both of which can return references.
    coroutine->AddReference();
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(GetInstanceId(), &Coroutine::Resume, &SameCoroutine, coroutine);
    if (coroutine->link.IsInList())
        coroutine->Stop();
    coroutine->Release();
}

void ScriptComponent::StopEveryCoroutine()
{
    if (m_Coroutines.IsEmptyList())
        return;
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(GetInstanceId(), &Coroutine::Resume, nullptr, nullptr);
    // The head is read afresh each time, because releasing one coroutine can also release its
    // waiter and unlink that from the same list; a saved next node could be gone by then.
    while (!m_Coroutines.IsEmptyList())
    {
        Coroutine* coroutine = Coroutine::FromLink(m_Coroutines.next);
        coroutine->AddReference();
        coroutine->Stop();
        coroutine->Release();
    }
}
