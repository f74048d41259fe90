#include "app/web/WebTransferModule.h"

#include "app/DeferredCallQueue.h"
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/JobQueue.h"
#include "app/ModuleCallbacks.h"
#include "app/web/WebRequest.h"
#include "app/web/WebTransferScriptThread.h"
#include "core/containers/CallbackList.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/SafeListIteration.h"
#include "core/memory/Allocation.h"
#include "network/HttpDownload.h"
#include "network/ScriptDownloadHandler.h"
#include "network/ScriptResponseReceiver.h"
#include "network/WebRequest.h"
#include "network/WebTransferState.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/SceneObject.h"

#include <new>

namespace
{

NativeMethodFamily s_Tables[kWebTransferBindingTableCount];

// The data pointers the queue keeps: its label and its workers' thread name.
const char kWebTransferQueueLabel[] = "Web transfers";
const char kWebTransferThreadName[] = "WebTransferWorker";

struct ManagedCall
{
    void (*function)(void*);
    void* data;
};

// The call runs managed code on whichever thread takes the job (a worker, or
// the waiting thread itself), attached for the whole call: the handler's
// object is looked up before its method runs.
void RunManagedCall(void* data)
{
    const ManagedCall& call = *static_cast<const ManagedCall*>(data);
    ScopedWebTransferScriptThread attached;
    call.function(call.data);
}

// A script download handler's complete-content call runs on the main job
// queue while the transfer's worker waits.
void RunOnMainJobQueueAndWait(void (*function)(void*), void* data)
{
    ManagedCall call{function, data};
    if (!IsJobQueueRunning())
    {
        RunManagedCall(&call);
        return;
    }
    JobGroup fence;
    ScheduleJob(fence, &RunManagedCall, &call, kJobFlagNoDefaultDependency);
    WaitForJobGroup(fence);
}

void RegisterWebTransferBindingTable(int index)
{
    s_Tables[index].Register();
}

} // namespace

void SetWebTransferBindingTable(int index, const char* const* names, const void* const* functions)
{
    if (index < 0 || index >= kWebTransferBindingTableCount)
        return;
    s_Tables[index].Set(names, functions);
}

void RegisterWebTransferBindings()
{
    for (int i = 0; i < kWebTransferBindingTableCount; ++i)
        RegisterWebTransferBindingTable(i);
}

void StartWebTransferSystem()
{
    WebTransferState& state = GetWebTransferState();
    if (state.initialised)
        return;
    AddHttpLibraryReference();
    InitHttpLibraryOnce();
    ScriptReceiverCalls calls = GetScriptReceiverCalls();
    calls.runOnMainQueueAndWait = &RunOnMainJobQueueAndWait;
    SetScriptReceiverCalls(calls);
    EventCallbackLists& lists = GetEventCallbackLists();
    lists.lists[kWebScriptDomainReloadList].Register(&DoNothing, nullptr);
    lists.lists[kWebCoreInitialisedList].Register(&CreateWebTransferJobQueue, nullptr);
    state.initialised = 1;
}

void CreateWebTransferJobQueue()
{
    WebTransferState& state = GetWebTransferState();
    if (state.jobQueue)
        return;
    void* block = AllocateTaggedWithFlags(sizeof(JobQueue), 16, kWebTransferCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    if (!block)
        return;
    auto* queue =
        new (block) JobQueue(kWebTransferWorkerCount, kWebTransferWorkerTempSize, -1, kWebTransferQueueFlags,
                             kWebTransferQueueLabel, kWebTransferThreadName);
    queue->SetWorkerPriority(kWebTransferWorkerPriority);
    state.jobQueue = queue;
}

namespace webtransfermodule_detail
{

// Once a frame after the update, on the dynamic clock.
constexpr uint32_t kDownloadWaiterFlags = kDeferredDynamicClock | kDeferredNextFrame;
constexpr float kDownloadWaiterInterval = 0.001f;

void ScheduleDownloadWaiter(HttpDownloadPoll poll, SceneObject* object, void* userData, void (*cleanup)(void*))
{
    ScheduleDeferredCall(poll, InstanceIdOf(object), 0.0f, userData, kDownloadWaiterInterval, cleanup,
                         kDownloadWaiterFlags);
}

bool IsSameDownloadWaiter(void* userData, void* argument)
{
    return userData == argument;
}

void CancelDownloadWaiter(HttpDownloadPoll poll, SceneObject* object, void* userData)
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(InstanceIdOf(object), poll, &IsSameDownloadWaiter, userData);
}

} // namespace webtransfermodule_detail

void InstallHttpDownloadDeferredCalls()
{
    HttpDownloadDeferredCalls calls;
    calls.schedule = &webtransfermodule_detail::ScheduleDownloadWaiter;
    calls.cancel = &webtransfermodule_detail::CancelDownloadWaiter;
    SetHttpDownloadDeferredCalls(calls);
}

void CreateWebTransferModule()
{
    StartWebTransferSystem();
    // The older download (CreateWebRequest) runs over libcurl from here on.
    InstallHttpDownloadFactory();
    InstallHttpDownloadDeferredCalls();
    SetFrameHook(kWebTransferPumpHookSlot, &PumpScriptDownloadHandlers);
}

void PumpScriptDownloadHandlers()
{
    // Whoever waits on a request that ended (a coroutine) goes on this frame.
    WebRequestOperation::RunCompletionCallbacks();
    WebTransferState& state = GetWebTransferState();
    // A cursor moves ahead of the handler being polled, so a Poll that takes
    // its own (or another) node out of the list never leaves the walk on a
    // freed node.
    SafeListIteration walk(state.handlers);
    while (ListNode* at = walk.Next())
    {
        auto* node = static_cast<WebHandlerNode*>(at);
        ScriptDownloadHandler* handler = node->handler;
        if (!handler->Poll())
            continue;
        // A handler that detached itself during Poll took its node already.
        if (handler->GetListNode() != node)
            continue;
        node->Unlink();
        handler->ForgetListNode();
        FreeTagged(node, kWebTransferCategory);
        --state.handlerCount;
    }
}

void DestroyWebTransferModule()
{
    WebTransferState& state = GetWebTransferState();
    if (!state.initialised)
        return;
    {
        ScopedLock lock(state.activeRequestLock);
        for (HttpDownloadOperation* request : state.activeRequests)
            if (request->GetTransferState() == HttpDownloadOperation::kTransferUnderWay)
                request->RequestAbort();
    }
    // A sent request stays Created until its job starts: it is aborted too,
    // or it would run a whole transfer during shutdown.
    AbortSentWebRequests();
    WebRequestOperation::DropCompletionCallbacks();
    EventCallbackLists& lists = GetEventCallbackLists();
    lists.lists[kWebScriptDomainReloadList].Unregister(&DoNothing);
    lists.lists[kWebCoreInitialisedList].Unregister(&CreateWebTransferJobQueue);
    if (state.jobQueue)
    {
        state.jobQueue->Shutdown();
        state.jobQueue->~JobQueue();
        FreeTagged(state.jobQueue, kWebTransferCategory);
        state.jobQueue = nullptr;
    }
    ReleaseHttpLibraryReference();
    state.scriptDomain = nullptr;
    state.initialised = 0;
}

void RegisterModule_WebTransfers()
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterWebTransferBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateWebTransferModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyWebTransferModule, nullptr);
}
