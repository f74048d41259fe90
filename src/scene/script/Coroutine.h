#pragma once

#include "core/containers/ListNode.h"
#include "object/managed/ScriptClasses.h"

#include <cstddef>
#include <cstdint>

class SceneObject;
class ScriptComponent;

// Log modes and source lines of the coroutine messages.
constexpr uint32_t kCoroutineErrorMode = 1;
constexpr uint32_t kCoroutineMessageMode = 4;
constexpr int kCoroutineNoEnumeratorLine = 0x2b;
constexpr int kCoroutineNanWaitLine = 0x6e;
constexpr int kCoroutineWaitedForLine = 0x8c;
constexpr int kCoroutineOperationCallbackLine = 0xa4;
constexpr int kCoroutineWrongOwnerLine = 0xc2;
constexpr int kCoroutineStillLinkedLine = 0xd9;
constexpr int kCoroutineInactiveLine = 0xf0;

// The delay of an end-of-frame wait; it runs in the after-render phase.
constexpr float kCoroutineEndOfFrameDelay = 0.0f;
// Phases of a resume on the next frame and of a timed wait.
constexpr uint32_t kCoroutineNextFramePhases = 2 | 8;
constexpr uint32_t kCoroutineFixedStepPhases = 1;
constexpr uint32_t kCoroutineEndOfFramePhases = 32;

// What a coroutine needs of the engine's asynchronous operations and web
// requests, which live above the script component; filled with the script
// manager. Without it an operation is treated as one without a native object.
struct CoroutineOperationHooks
{
    bool (*isDone)(void* operation);
    bool (*hasCompletionCallback)(void* operation);
    void (*setCompletionCallback)(void* operation, void (*callback)(SceneObject* owner, void* userData),
                                  SceneObject* owner, void* userData, void (*cleanup)(void* userData));
    void (*clearCompletionCallback)(void* operation);
    void (*addReference)(void* operation);
    void (*release)(void* operation);
    // Registers the resume as a web request's completion callback; null while
    // the runtime has no web requests (the coroutine then never resumes).
    void (*setWebRequestCallback)(void* request, void (*callback)(SceneObject* owner, void* userData),
                                  SceneObject* owner, void* userData, void (*cleanup)(void* userData));
};
void SetCoroutineOperationHooks(const CoroutineOperationHooks* hooks);

// A managed enumerator stepped by the engine on behalf of one script
// component; the yielded value says when the next step comes. Main thread
// only, apart from the finaliser's hand-over (ReleaseWrapperFromFinaliser).
struct Coroutine
{
    ListNode link;
    ScriptObject* enumerator = nullptr;
    ScriptHandle enumeratorHandle = kNullScriptHandle;
    ScriptMethodRef source;
    ScriptMethodRef moveNext;
    ScriptMethodRef current;
    ScriptComponent* owner = nullptr;
    int32_t refCount = 0;
    int32_t wrapperFlag = 0;
    bool finished = false;
    Coroutine* waiter = nullptr;
    Coroutine* waitingFor = nullptr;
    void* operation = nullptr;
    // The operation's completion callback is ours and still to run.
    bool operationCallbackPending = false;

    static Coroutine* FromLink(ListNode* node) { return reinterpret_cast<Coroutine*>(node); }

    static bool Start(ScriptComponent* owner, ScriptObject* enumerator, ScriptMethodRef source, Coroutine** out);
    bool Step(bool* raised);
    bool MoveNext(ScriptObject** exception);
    void HandleCurrent();
    void HandleYield(ScriptObject* yielded);
    // The delayed call's callback; the user data is the coroutine.
    static int32_t Resume(SceneObject* component, void* coroutine);
    void AddReference() { ++refCount; }
    void Release();
    // The managed coroutine object went (main thread).
    void ReleaseWrapper();
    // Stops a member of its owner's list: unlinked, ownerless, and the
    // reference of what it waits for dropped.
    void Stop();

    void Schedule(float delay, uint32_t flags);
};
static_assert(offsetof(Coroutine, link) == 0, "the list node starts the record");

// The clean-up of every resume that holds a reference.
void ReleaseCoroutineReference(void* coroutine);

// The finaliser thread hands a record over here; the main thread frees it in
// DrainFinalisedCoroutines. Lock-free, any thread.
void ReleaseWrapperFromFinaliser(Coroutine* coroutine);
// Main thread: every record handed over so far gets its ReleaseWrapper.
void DrainFinalisedCoroutines();

// A new managed coroutine object whose native pointer is the record (the
// wrapper flag set); null when the object cannot be made.
ScriptObject* WrapCoroutine(Coroutine* coroutine);
