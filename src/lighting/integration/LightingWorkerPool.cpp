#include "lighting/integration/LightingWorkerPool.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"
#include "lighting/integration/IntegrationTexts.h"

#include <cstdio>
#include <new>
#include <type_traits>

namespace
{
constexpr MemoryCategory kWorkerPoolCategory = MemoryCategory(79);
constexpr MemoryCategory kWorkerArrayCategory = MemoryCategory(68);
constexpr uint32_t kWorkerPoolAlignment = 16;

LightingWorkerAllocationFilter s_WorkerAllocationFilter = nullptr;

template <class T>
T* AllocateWorkerObject(uint32_t worker)
{
    if (s_WorkerAllocationFilter && !s_WorkerAllocationFilter(worker, std::is_same_v<T, LightingWorkerState>))
        return nullptr;
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(T)), kWorkerPoolAlignment, kWorkerPoolCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    return block ? new (block) T : nullptr;
}

template <class T>
void FreeWorkerObject(T* object)
{
    if (!object)
        return;
    object->~T();
    FreeTagged(object, kWorkerPoolCategory);
}

// A fresh semaphore in place of the old one: releases left on the old are gone.
bool RenewSemaphore(Semaphore& semaphore)
{
    semaphore.Destroy();
    return semaphore.Create();
}

void* LightingWorkerThread(void* userData)
{
    LightingWorkerState* state = static_cast<LightingWorkerState*>(userData);
    Thread* thread = state->thread;
    thread->ChangePriority(Thread::kPriorityBelowNormal);
    LogFormat(integration_texts::kWorkerThreadStarted, CurrentThreadId());
    while (!thread->IsQuitRequested())
    {
        state->wakeSemaphore.Wait();
        if (thread->IsQuitRequested())
            break;
        if (state->workItem)
            RunWorkItemOnCaller(*state->workItem);
        state->workItem = nullptr;
        RenewSemaphore(state->wakeSemaphore);
        state->doneSemaphore.Signal();
    }
    return nullptr;
}
void ReportWorkerSlotFailed(uint32_t index)
{
    char line[160];
    std::snprintf(line, sizeof(line), integration_texts::kWorkerSlotFailed, int(index));
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}
} // namespace

void SetLightingWorkerAllocationFilterForTesting(LightingWorkerAllocationFilter filter)
{
    s_WorkerAllocationFilter = filter;
}

bool RunWorkItemOnCaller(const LightingPoolWorkItem& item)
{
    bool more;
    bool cancelled;
    do
    {
        more = RunLightingWorkStep(item.task, item.argument);
        cancelled = item.cancelToken && item.cancelToken->IsCancelled();
    } while (more && !cancelled);
    return !cancelled;
}

LightingWorkerPool* CreateLightingWorkerPool(int32_t threadCount)
{
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(LightingWorkerPool)), kWorkerPoolAlignment,
                                          kWorkerPoolCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
    return block ? new (block) LightingWorkerPool(threadCount) : nullptr;
}

LightingWorkerPool::LightingWorkerPool(int32_t count)
    : threadCount(count), threads(kWorkerArrayCategory), workers(kWorkerArrayCategory)
{
}

LightingWorkerPool::~LightingWorkerPool()
{
    Stop();
    threads.Free();
    workers.Free();
}

void LightingWorkerPool::Destroy()
{
    this->~LightingWorkerPool();
    FreeTagged(this, kWorkerPoolCategory);
}

void LightingWorkerPool::FreeSlot(uint32_t index)
{
    FreeWorkerObject(threads[index]);
    FreeWorkerObject(workers[index]);
    threads[index] = nullptr;
    workers[index] = nullptr;
}

void LightingWorkerPool::Start()
{
    Stop();
    const uint32_t count = threadCount > 0 ? uint32_t(threadCount) : 0;
    threads.ResizeInitialized(count);
    workers.ResizeInitialized(count);
    const uint32_t slots = threads.size() < workers.size() ? threads.size() : workers.size();
    for (uint32_t i = 0; i < slots; ++i)
    {
        threads[i] = AllocateWorkerObject<Thread>(i);
        LightingWorkerState* state = AllocateWorkerObject<LightingWorkerState>(i);
        workers[i] = state;
        // A worker is made whole or not at all: a half-made one could neither
        // run an item nor be woken to quit.
        if (!threads[i] || !state || !state->wakeSemaphore.Create() || !state->doneSemaphore.Create())
        {
            FreeSlot(i);
            ReportWorkerSlotFailed(i);
        }
    }
    LogFormat(integration_texts::kWorkerPoolStarting, int(threadCount));
    for (uint32_t i = 0; i < slots; ++i)
    {
        LightingWorkerState* state = workers[i];
        if (!state)
            continue;
        state->workItem = nullptr;
        state->thread = threads[i];
        RenewSemaphore(state->wakeSemaphore);
        state->thread->SetName(integration_texts::kWorkerThreadName);
        state->thread->Start(&LightingWorkerThread, state, 0, 0xFFFFFFFFu);
        if (!state->thread->IsRunning())
        {
            FreeSlot(i);
            ReportWorkerSlotFailed(i);
        }
    }
}

void LightingWorkerPool::RunOnAllWorkers(LightingPoolWorkItem* items)
{
    const uint32_t count = threadCount > 0 ? uint32_t(threadCount) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        LightingWorkerState* state = i < workers.size() ? workers[i] : nullptr;
        if (!state || !state->thread)
            continue;
        state->workItem = &items[i];
        RenewSemaphore(state->doneSemaphore);
        state->wakeSemaphore.Signal();
    }
    // Items of workers that could not be made run here while the others work.
    for (uint32_t i = 0; i < count; ++i)
    {
        LightingWorkerState* state = i < workers.size() ? workers[i] : nullptr;
        if (!state || !state->thread)
            RunWorkItemOnCaller(items[i]);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        LightingWorkerState* state = i < workers.size() ? workers[i] : nullptr;
        if (state && state->thread)
            state->doneSemaphore.Wait();
    }
}

void LightingWorkerPool::Stop()
{
    const uint32_t slots = threads.size() < workers.size() ? threads.size() : workers.size();
    for (uint32_t i = 0; i < slots; ++i)
    {
        Thread* thread = threads[i];
        if (!thread)
            continue;
        // The quit request is a sequentially consistent store: a worker woken
        // by the release below sees it.
        thread->RequestQuit();
        if (workers[i])
            workers[i]->wakeSemaphore.Signal();
        thread->WaitForExit(false);
    }
    for (uint32_t i = 0; i < slots; ++i)
        FreeSlot(i);
}
