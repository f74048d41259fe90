#pragma once

#include "core/containers/DynamicArray.h"
#include "core/containers/String.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Semaphore.h"
#include "core/threads/Thread.h"
#include "object/SceneObject.h"

#include <atomic>
#include <cstdint>

// Blocks that loader operations chain for their own use.
constexpr MemoryCategory kLoadBlockCategory = MemoryCategory(37);

// One node of a block chain; owned blocks are freed with the chain.
struct LoadBlockNode
{
    void* block;
    uint8_t owned;
    MemoryCategory category;
    LoadBlockNode* next;
};

// An operation of the asynchronous loader: reference counted, performed on the loader
// thread, read back on the main thread once it is done.
class LoadOperation
{
public:
    LoadOperation();
    virtual ~LoadOperation();
    LoadOperation(const LoadOperation&) = delete;
    LoadOperation& operator=(const LoadOperation&) = delete;

    void AddReference() { m_RefCount.fetch_add(1, std::memory_order_acq_rel); }
    // The releaser that sees the count reach 0 destroys the operation.
    void Release();
    int32_t GetReferenceCount() const { return m_RefCount.load(std::memory_order_acquire); }

    virtual bool IsDone() const { return m_State.load(std::memory_order_acquire) == 2; }
    // The loader-thread step: loads every id of the id array, then releases the array.
    virtual void Perform();
    // Finished without loading anything: progress 1, then the state 1 and 2.
    void CompleteNow();

    float GetProgress() const { return m_Progress.load(std::memory_order_acquire); }
    String GetDescription() const { return m_Description; }
    DynamicArray<InstanceId>& GetIds() { return m_Ids; }
    // A block of the given size in the first (4096) or second (12288) chain.
    void* AddBlock(bool large, uint32_t size);

private:
    static void FreeChain(LoadBlockNode*& head);

    std::atomic<int32_t> m_RefCount{1};
    std::atomic<int32_t> m_State{0};
    std::atomic<float> m_Progress{0.0f};
    DynamicArray<InstanceId> m_Ids{MemoryCategory::LockFree};
    LoadBlockNode* m_SmallBlocks = nullptr;
    LoadBlockNode* m_LargeBlocks = nullptr;
    String m_Description;
};

// The one loader thread and its queue of operations.
class AsyncLoader
{
public:
    AsyncLoader();
    ~AsyncLoader();
    AsyncLoader(const AsyncLoader&) = delete;
    AsyncLoader& operator=(const AsyncLoader&) = delete;

    // Takes a reference, appends the operation and wakes the loader thread.
    void Queue(LoadOperation* operation);

private:
    static void* ThreadMain(void* self);
    LoadOperation* Pop();

    Thread m_Thread;
    Semaphore m_Wake;
    CriticalSection m_Lock;
    DynamicArray<LoadOperation*> m_Queue{MemoryCategory(37)};
    std::atomic<bool> m_Quit{false};
};

// Created and started on first use.
AsyncLoader* GetAsyncLoader();
// Stops the loader thread after the operations already queued.
void DestroyAsyncLoader();
