/*
 * Splits loading work between a loader thread, which performs queued operations by priority, and
 * the main thread, which integrates and completes them in the order they were taken. Queue adds to
 * m_Queued and signals; ThreadMain moves one operation to m_Integrating through PopNext, performs
 * it and marks it performed. Update then steps the front operation, completes it, runs its
 * callbacks and drops the reference Queue took. m_Lock guards both lists, while the atomic state
 * hands an operation's results from one thread to the other. The thread is started only from
 * Update, so queued work waits until the main thread steps the loader.
 */
#include "resources/AsyncLoader.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/NewTagged.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/upload/TextureUploadQueue.h"
#include "core/system/SystemClock.h"
#include "object/serialize/ObjectStore.h"

#include <atomic>

namespace
{
// The loader thread runs the wake callbacks of this list on every wake.
constexpr int kLoaderWakeEventList = 4;
constexpr double kWaitSleepSeconds = 0.001;

} // namespace

// Rounds down: 2,999,999 ns counts as 2 ms, so a budget is used up only once its last millisecond
// has fully passed.
int64_t ElapsedWholeMilliseconds(uint64_t startTicks)
{
    return int64_t(CounterTicksToNanoseconds(ReadHighResolutionCounter() - startTicks) / 1000000u);
}

AsyncOperation::AsyncOperation(uint8_t flag) : m_Flag(flag) {}
AsyncOperation::~AsyncOperation() = default;

// PopNext reads priorities afresh at each pop, so a change still matters while the operation is
// queued; once taken, its place in the integration order is fixed.
void AsyncOperation::SetPriority(int32_t priority)
{
    m_Priority.store(priority, std::memory_order_release);
    if (m_WorkItem)
        m_WorkItem->SetPriority(priority);
}

void AsyncOperation::ReportTimings(float performMs, float completeMs, float integrateMs, float totalMs)
{
    (void)performMs;
    (void)completeMs;
    (void)integrateMs;
    (void)totalMs;
}

bool AsyncOperation::IntegrateStep(int32_t budgetMs)
{
    (void)budgetMs;
    return true;
}

void AsyncOperation::SetState(int32_t state)
{
    // A sequentially consistent store is the full barrier the state change
    // needs; a separate fence adds nothing (and the thread sanitizer cannot
    // follow one).
    m_State.store(state, std::memory_order_seq_cst);
}

void AsyncOperation::CompleteImmediately()
{
    // Progress goes first, so a thread that reads the complete state also sees progress 1. The
    // callbacks are not run on this path.
    m_Progress.store(1.0f, std::memory_order_release);
    SetState(kOperationPerformed);
    SetState(kOperationComplete);
}

void AsyncOperation::SetCallbacks(CompletionCallback completion, SceneObject* owner, void* userData,
                                  CleanupCallback cleanup)
{
    m_CompletionCallback = completion;
    m_CleanupCallback = cleanup;
    m_UserData = userData;
    // Keeps the id, not the pointer, because the owner may be destroyed before the operation
    // completes. Id 0 means no owner, and then only the cleanup runs.
    m_OwnerId = owner ? owner->GetInstanceId() : 0;
}

void AsyncOperation::RunCompletionCallbacks()
{
    if (!m_CompletionCallback)
        return;
    SceneObject* owner = m_OwnerId != 0 ? FindLiveObject(m_OwnerId) : nullptr;
    // An owner that is not live gets a second chance through the object store; if that yields
    // nothing too, the completion callback is skipped but the user data is still cleaned up.
    if (!owner && m_OwnerId != 0)
        owner = LoadStoredObject(m_OwnerId);
    if (owner)
        m_CompletionCallback(owner, m_UserData);
    if (m_CleanupCallback)
        m_CleanupCallback(m_UserData);
    // The completion pointer doubles as the pending mark. Clearing it makes a later call here or
    // to RunCleanupIfPending return early, so the cleanup cannot run twice on the same user data.
    m_CompletionCallback = nullptr;
}

void AsyncOperation::RunCleanupIfPending()
{
    if (!m_CompletionCallback)
        return;
    if (m_CleanupCallback)
        m_CleanupCallback(m_UserData);
    m_CompletionCallback = nullptr;
}

LoaderScriptHooks& GetLoaderScriptHooks()
{
    static LoaderScriptHooks hooks;
    return hooks;
}

AsyncLoader::AsyncLoader()
{
    m_Semaphore.Create();
    m_IntegratedEvent.Create();
    m_Thread.SetName("Loading Thread");
    m_Thread.ChangePriority(1);
}

// Stop must come first: the thread uses both lists and both semaphores until it has exited.
AsyncLoader::~AsyncLoader()
{
    Stop();
    m_Queued.Free();
    m_Integrating.Free();
    m_IntegratedEvent.Destroy();
    m_Semaphore.Destroy();
}

void AsyncLoader::Queue(AsyncOperation* operation)
{
    if (!operation)
        return;
    m_Lock.Enter();
    operation->Retain();
    m_Queued.PushBack(operation);
    m_Lock.Leave();
    // Signalled after the append, since a wake-up pops at most one operation: a thread woken
    // earlier could find the list empty and use up the signal.
    m_Semaphore.Signal();
}

// Moves the operation between the lists under one lock, so ListsEmpty never sees it in neither.
// The reference taken by Queue moves along with it.
AsyncOperation* AsyncLoader::PopNext()
{
    ScopedLock lock(m_Lock);
    if (m_Queued.empty())
        return nullptr;
    uint32_t best = 0;
    int32_t bestPriority = m_Queued[0]->GetPriority();
    for (uint32_t i = 1; i < m_Queued.size(); ++i)
    {
        const int32_t priority = m_Queued[i]->GetPriority();
        // Strictly greater keeps equal priorities in queue order: with 2, 5, 5 the operation at
        // index 1 is taken.
        if (priority > bestPriority)
        {
            best = i;
            bestPriority = priority;
        }
    }
    AsyncOperation* operation = m_Queued[best];
    m_Queued.Erase(m_Queued.begin() + best, m_Queued.begin() + best + 1);
    m_Integrating.PushBack(operation);
    return operation;
}

bool AsyncLoader::ListsEmpty()
{
    ScopedLock lock(m_Lock);
    return m_Queued.empty() && m_Integrating.empty();
}

bool AsyncLoader::HasWork()
{
    return !ListsEmpty();
}

void* AsyncLoader::ThreadMain(void* self)
{
    AsyncLoader* loader = static_cast<AsyncLoader*>(self);
    LoaderScriptHooks& hooks = GetLoaderScriptHooks();
    if (hooks.attachThread)
        hooks.attachThread(loader->m_ThreadDomain);
    loader->m_ThreadDomain = nullptr;
    for (;;)
    {
        loader->m_Semaphore.Wait();
        GetEventCallbackLists().lists[kLoaderWakeEventList].Invoke();
        // Tested before PopNext, so a quit request leaves queued operations in the list for Stop
        // to drop.
        if (loader->m_Thread.IsQuitRequested())
            break;
        if (AsyncOperation* operation = loader->PopNext())
        {
            operation->startTicks = ReadHighResolutionCounter();
            operation->Perform();
            operation->performTicks = ReadHighResolutionCounter() - operation->startTicks;
            // Read before the state is published: once it is performed, the main thread may
            // complete and release the operation, so it must not be touched after SetState.
            const bool continues = operation->ContinuesWithoutWaiting();
            operation->SetState(kOperationPerformed);
            // Held until Update has run Complete, so the next operation's Perform cannot overlap
            // with it.
            if (!continues)
                loader->m_IntegratedEvent.Wait();
        }
        // This thread has no frame end: its temporary allocator is tidied here,
        // between operations, when nothing of it is held.
        MemoryManager* memory = GetMemoryManager();
        if (BaseAllocator* temporary = memory->IsActive() ? memory->GetAllocator(MemoryCategory::Temporary) : nullptr)
            temporary->FrameMaintenance(false);
    }
    if (hooks.detachThread)
        hooks.detachThread();
    return nullptr;
}

bool AsyncLoader::Update(uint32_t flags, int32_t budgetMs)
{
    if (!m_Thread.IsRunning() && (flags & kLoaderUpdateNoThreadStart) == 0)
    {
        bool queued;
        {
            ScopedLock lock(m_Lock);
            queued = !m_Queued.empty();
        }
        if (queued)
        {
            LoaderScriptHooks& hooks = GetLoaderScriptHooks();
            // Fetched on the calling thread and stored before Start, because ThreadMain reads it
            // as it begins.
            m_ThreadDomain = hooks.currentDomain ? hooks.currentDomain() : nullptr;
            m_Thread.SetTempAllocatorSize(kThreadTempAllocatorSize);
            m_Thread.Start(&AsyncLoader::ThreadMain, this, kThreadStackSize, 0);
        }
    }
    // Placed ahead of the early returns, so texture settings and generated materials advance even
    // when no operation is integrating.
    GetTextureUploadQueue()->ApplyQualitySettings();
    if (GeneratedMaterialManager* materials = GetGeneratedMaterialManager())
    {
        if (materials->IsBusy())
            materials->Step(1u);
    }

    AsyncOperation* operation;
    {
        ScopedLock lock(m_Lock);
        if (m_Integrating.empty())
            return false;
        operation = m_Integrating[0];
    }
    // Sampled before the step. If Perform finishes during IntegrateStep, completion waits for the
    // next call, so at least one step always runs on the fully performed operation.
    const bool performed = operation->GetState() == kOperationPerformed;
    const uint64_t integrateStart = ReadHighResolutionCounter();
    const bool stepDone = operation->IntegrateStep(budgetMs);
    operation->integrateTicks += ReadHighResolutionCounter() - integrateStart;
    if (!stepDone)
        return false;
    // The mask is 3, so either low bit forces completion: WaitForAll passes 2, which still lets
    // the thread start, and Stop passes 1, which does not.
    const bool allowed = (flags & kLoaderUpdateForceCompletion) != 0 || operation->IsCompletionAllowed();
    if (!performed || !allowed)
        return false;

    const uint64_t completeStart = ReadHighResolutionCounter();
    {
        // Removed before Complete and with the lock released again, so code run from Complete or
        // the callbacks can queue more work and does not meet this operation in the lists.
        ScopedLock lock(m_Lock);
        m_Integrating.Erase(m_Integrating.begin(), m_Integrating.begin() + 1);
    }
    operation->Complete();
    if (!operation->ContinuesWithoutWaiting())
        m_IntegratedEvent.Signal();
    const uint64_t now = ReadHighResolutionCounter();
    // The total runs from the start of Perform, so time spent queued is not in it. Integration
    // time is summed over all steps and may overlap with Perform.
    operation->ReportTimings(CounterTicksToMilliseconds(operation->performTicks),
                             CounterTicksToMilliseconds(now - completeStart),
                             CounterTicksToMilliseconds(operation->integrateTicks),
                             CounterTicksToMilliseconds(now - operation->startTicks));
    operation->SetState(kOperationComplete);
    operation->RunCompletionCallbacks();
    operation->Release();
    return true;
}

int32_t AsyncLoader::BudgetForPriority(int32_t level)
{
    switch (level)
    {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 10;
    case 4:
        return 50;
    // Level 3 lands here and gets the same 4 ms as level 1.
    default:
        return 4;
    }
}

void AsyncLoader::IntegrateOnMainThread()
{
    bool mustComplete = false;
    {
        ScopedLock lock(m_Lock);
        for (AsyncOperation* operation : m_Queued)
            mustComplete = mustComplete || operation->MustCompleteNow();
        for (AsyncOperation* operation : m_Integrating)
            mustComplete = mustComplete || operation->MustCompleteNow();
    }
    if (mustComplete)
    {
        WaitForAll();
        return;
    }
    const int32_t budget = BudgetForPriority(GetPriority());
    const uint64_t start = ReadHighResolutionCounter();
    int32_t remaining = budget;
    while (Update(0, remaining))
    {
        // Each further operation gets only what is left: at level 2, after 7 ms of the 10 the next
        // step is offered 3. The first step always runs, and a single long step can overrun the
        // budget.
        remaining = budget - int32_t(ElapsedWholeMilliseconds(start));
        if (remaining <= 0)
            break;
    }
}

void AsyncLoader::WaitForAll()
{
    const int32_t previous = GetPriority();
    SetPriority(4);
    // Operations queued during the wait are waited for as well, since both lists are checked again
    // on each pass.
    while (!ListsEmpty())
    {
        Update(2, kUnlimitedBudget);
        SleepSeconds(kWaitSleepSeconds);
    }
    SetPriority(previous);
}

void AsyncLoader::Stop()
{
    m_Thread.RequestQuit();
    m_Semaphore.Signal();
    for (;;)
    {
        bool busy = m_Thread.IsRunning();
        if (!busy)
        {
            ScopedLock lock(m_Lock);
            busy = !m_Integrating.empty();
        }
        if (!busy)
            break;
        // Stepping goes on while the thread winds down, because it may be blocked on
        // m_IntegratedEvent until its current operation is completed here. Operations already
        // taken are therefore finished, not dropped.
        Update(kLoaderUpdateNoThreadStart, kUnlimitedBudget);
        SleepSeconds(kWaitSleepSeconds);
    }
    m_Thread.WaitForExit(false);
    // Recreated to discard signals left by Queue and by the quit request; the thread has exited,
    // so nothing is waiting on it.
    m_Semaphore.Destroy();
    m_Semaphore.Create();
    ScopedLock lock(m_Lock);
    for (AsyncOperation* operation : m_Queued)
    {
        // Dropped operations get their cleanup but no completion callback, then lose the reference
        // Queue took.
        operation->RunCleanupIfPending();
        operation->Release();
    }
    m_Queued.Free();
    m_Integrating.Free();
    m_ThreadDomain = nullptr;
}

void AsyncLoader::SetPriority(int32_t level)
{
    m_PriorityLevel.store(level, std::memory_order_release);
    // Other levels keep the thread's last system priority; they only change the budget.
    if (level == 0 || level == 1 || level == 2 || level == 4)
        m_Thread.ChangePriority(level);
}

namespace
{
std::atomic<AsyncLoader*> g_Loader{nullptr};
// A function-local static is built on first use, so the lock is ready even for a call made during
// static initialisation.
CriticalSection& LoaderCreationLock()
{
    static CriticalSection lock;
    return lock;
}
} // namespace

AsyncLoader* GetAsyncLoader()
{
    if (AsyncLoader* loader = g_Loader.load(std::memory_order_acquire))
        return loader;
    ScopedLock lock(LoaderCreationLock());
    // Checked again under the lock, as another thread may have created the loader since the first
    // load. The release store below pairs with the acquire loads, so a reader sees a fully built
    // loader.
    AsyncLoader* loader = g_Loader.load(std::memory_order_acquire);
    if (!loader)
    {
        loader = NewTagged<AsyncLoader>(kLoadBlockCategory);
        g_Loader.store(loader, std::memory_order_release);
        // The loader reads through the object store and goes down with it.
        SetObjectStoreShutdownHook(&DestroyAsyncLoader);
    }
    return loader;
}

AsyncLoader* FindAsyncLoader()
{
    return g_Loader.load(std::memory_order_acquire);
}

void StopAsyncLoader()
{
    if (AsyncLoader* loader = g_Loader.load(std::memory_order_acquire))
        loader->Stop();
}

void DestroyAsyncLoader()
{
    ScopedLock lock(LoaderCreationLock());
    // The pointer is cleared before the destructor runs, so FindAsyncLoader already returns null
    // while the loader drains. The category must match the one used at creation.
    DeleteTagged(g_Loader.exchange(nullptr), kLoadBlockCategory);
}
