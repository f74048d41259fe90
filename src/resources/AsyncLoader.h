#pragma once

#include "core/containers/RefCounted.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/Semaphore.h"
#include "core/threads/Thread.h"
#include "core/threads/WorkItem.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>

// Lists of the loader, and the storage its operations chain for their own use.
constexpr MemoryCategory kLoaderListCategory = MemoryCategory(68);
constexpr MemoryCategory kLoadBlockCategory = MemoryCategory(37);

// Whole milliseconds since a high-resolution counter value, as budgets are compared.
int64_t ElapsedWholeMilliseconds(uint64_t startTicks);

// Operation states.
constexpr int32_t kOperationQueued = 0;
constexpr int32_t kOperationPerformed = 1;
constexpr int32_t kOperationComplete = 2;

// Flags of AsyncLoader::Update.
constexpr uint32_t kLoaderUpdateNoThreadStart = 1u;
constexpr uint32_t kLoaderUpdateForceCompletion = 3u;

// A piece of loading work: performed once on the loader thread, then integrated on the
// main thread in steps and completed there. Reference counted (any thread may retain
// and release it); the creator holds the first reference, and the last release runs
// the deleting destructor.
class AsyncOperation : public RefCounted
{
public:
    using CompletionCallback = void (*)(SceneObject* owner, void* userData);
    using CleanupCallback = void (*)(void* userData);

    static constexpr int32_t kDefaultPriority = 2;

    explicit AsyncOperation(uint8_t flag = 0);
    ~AsyncOperation() override;

    // The work item's done test when there is one, else the operation's own.
    bool IsDone() const { return m_WorkItem ? m_WorkItem->IsDone() : IsOperationDone(); }
    // The work item's flag when there is one, else the operation's own.
    uint8_t GetFlag() const { return m_WorkItem ? m_WorkItem->GetFlag() : m_Flag; }
    virtual float GetProgress() const { return m_Progress.load(std::memory_order_acquire); }
    // Larger values run first.
    virtual int32_t GetPriority() const { return m_Priority.load(std::memory_order_acquire); }
    // Stored, and passed on to the work item when there is one.
    virtual void SetPriority(int32_t priority);
    WorkItem* GetWorkItem() const { return m_WorkItem; }
    void SetWorkItem(WorkItem* item) { m_WorkItem = item; }
    // False holds a finished operation (and everything after it) back from completion.
    virtual bool IsCompletionAllowed() const { return true; }
    virtual void SetCompletionAllowed(bool allowed) { (void)allowed; }
    virtual void ReportTimings(float performMs, float completeMs, float integrateMs, float totalMs);
    // Loader thread.
    virtual void Perform() {}
    // Main thread; true when nothing is left to do in this step.
    virtual bool IntegrateStep(int32_t budgetMs);
    virtual void Complete() {}
    // True makes the next per-frame step finish all loader work at once.
    virtual bool MustCompleteNow() const { return false; }
    // False keeps the loader thread waiting after Perform until the main thread completed this.
    virtual bool ContinuesWithoutWaiting() const { return true; }
    virtual String GetDescription() const { return String(); }

    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    // Full fence, then the store.
    void SetState(int32_t state);
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_release); }
    // For work that needs no loader at all and is never queued: progress 1, state 1, then 2.
    void CompleteImmediately();
    void SetCallbacks(CompletionCallback completion, SceneObject* owner, void* userData, CleanupCallback cleanup);
    bool HasCompletionCallback() const { return m_CompletionCallback != nullptr; }
    // Once, after completion: the owner's callback when the owner still exists, then cleanup.
    void RunCompletionCallbacks();
    // For a queued operation dropped without running.
    void RunCleanupIfPending();

    // The loader's bookkeeping of the operation's time.
    uint64_t startTicks = 0;
    uint64_t integrateTicks = 0;
    uint64_t performTicks = 0;

protected:
    // The done test of an operation without a work item.
    virtual bool IsOperationDone() const { return GetState() == kOperationComplete; }
    // The progress a loader-thread step reports into.
    std::atomic<float>& ProgressTarget() { return m_Progress; }

private:
    WorkItem* m_WorkItem = nullptr;
    uint8_t m_Flag;
    CompletionCallback m_CompletionCallback = nullptr;
    CleanupCallback m_CleanupCallback = nullptr;
    void* m_UserData = nullptr;
    InstanceId m_OwnerId = 0;
    std::atomic<int32_t> m_State{kOperationQueued};
    std::atomic<int32_t> m_Priority{kDefaultPriority};
    std::atomic<float> m_Progress{0.0f};
};

// What the loader thread asks of the script runtime; unset entries mean no runtime.
struct LoaderScriptHooks
{
    void* (*currentDomain)() = nullptr;
    void (*attachThread)(void* domain) = nullptr;
    void (*detachThread)() = nullptr;
};
LoaderScriptHooks& GetLoaderScriptHooks();

// The one loader thread, the operations it has not taken yet and those it took, in
// the order it took them; only the first of those is integrated.
class AsyncLoader
{
public:
    static constexpr uint32_t kThreadStackSize = 0x20000;
    static constexpr uint32_t kThreadTempAllocatorSize = 0x40000;
    static constexpr int32_t kUnlimitedBudget = 0x7fffffff;

    AsyncLoader();
    ~AsyncLoader();
    AsyncLoader(const AsyncLoader&) = delete;
    AsyncLoader& operator=(const AsyncLoader&) = delete;

    // Takes a reference, appends the operation and wakes the thread.
    void Queue(AsyncOperation* operation);
    // One main-thread step; true when it completed an operation.
    bool Update(uint32_t flags, int32_t budgetMs);
    // The per-frame step: time-boxed by the priority level's budget.
    void IntegrateOnMainThread();
    // Returns when nothing is queued or integrating.
    void WaitForAll();
    // Ends the thread; queued operations are dropped.
    void Stop();
    bool HasWork();
    // Under the lock: operations are queued or one is being run or integrated.
    bool IsBusy() { return HasWork(); }
    // 0 lowest, 1 below normal, 2 normal, 4 highest.
    void SetPriority(int32_t level);
    int32_t GetPriority() const { return m_PriorityLevel.load(std::memory_order_acquire); }
    static int32_t BudgetForPriority(int32_t level);
    const Thread& GetThread() const { return m_Thread; }

private:
    static void* ThreadMain(void* self);
    AsyncOperation* PopNext();
    bool ListsEmpty();

    Thread m_Thread;
    Semaphore m_Semaphore;
    Semaphore m_IntegratedEvent;
    CriticalSection m_Lock;
    DynamicArray<AsyncOperation*> m_Queued{kLoaderListCategory};
    DynamicArray<AsyncOperation*> m_Integrating{kLoaderListCategory};
    void* m_ThreadDomain = nullptr;
    std::atomic<int32_t> m_PriorityLevel{1};
};

// Created on first use; its thread starts with the first main-thread step that finds work.
AsyncLoader* GetAsyncLoader();
// The loader when it exists, without making one.
AsyncLoader* FindAsyncLoader();
// Stops the loader when it exists (quit sequence).
void StopAsyncLoader();
// Stops and frees it.
void DestroyAsyncLoader();
