#pragma once

#include "core/memory/BaseAllocator.h"
#include "core/memory/HeapAllocator.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIdentity.h"

#include <atomic>

class BucketAllocator;

// The calling thread's id, kept by the thread on its first heap request, so that
// choosing a thread-split heap asks only for the main thread's id (which the
// start-up may still set) rather than through the thread's own id again.
inline thread_local uint32_t t_SplitHeapThreadId = 0;

inline bool IsMainThreadForSplitHeap()
{
    uint32_t id = t_SplitHeapThreadId;
    if (id == 0) [[unlikely]]
        t_SplitHeapThreadId = id = CurrentThreadId();
    return id == MainThreadId();
}

// Frees of main-heap blocks made by other threads, which only the main thread may
// carry out: it drains the list before its next main-heap allocation and at every
// frame end.
struct DeferredFreeList
{
    static constexpr int kMinimumCapacity = 128;

    void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    std::atomic<bool> dirty{false};
    HeapAllocator* mainHeap;   // where the items are freed
    HeapAllocator* sharedHeap; // which holds the items array
    CriticalSection lock;

    DeferredFreeList(HeapAllocator* main, HeapAllocator* shared) : mainHeap(main), sharedHeap(shared) {}
    // False when the items array cannot grow (the pointer is then not kept).
    bool Append(void* pointer);
    void Release();
};

// Serves most categories: small blocks from the shared bucket allocator, the rest
// from an unlocked heap on the main thread and a locked heap on other threads.
class ThreadSplitAllocator : public BaseAllocator
{
public:
    ThreadSplitAllocator(const char* name, BucketAllocator* buckets, HeapAllocator* mainHeap,
                         HeapAllocator* sharedHeap);
    ~ThreadSplitAllocator() override;

    // Largest request and alignment that the bucket allocator serves.
    static constexpr uint32_t kBucketMaximumSize = 128;
    static constexpr uint32_t kBucketMaximumAlignment = 16;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override;
    // Deallocate already answers false for a block no heap of this allocator holds.
    bool TryDeallocate(void* pointer) override { return Deallocate(pointer); }
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;
    bool CheckIntegrity() override;

    // The two heaps' figures; the shared bucket allocator is counted by the manager.
    uint32_t GetAllocatedMemorySize() const override;
    uint32_t GetReservedMemorySize() const override;
    uint32_t GetPeakAllocatedMemorySize() const override;
    uint32_t GetOverheadMemorySize() const override;

    // A request the bucket allocator does not take, straight to the calling
    // thread's heap: what Allocate does once the buckets have declined it.
    void* AllocateFromHeap(uint32_t size, uint32_t alignment)
    {
        if (IsMainThreadForSplitHeap())
        {
            ReleaseDeferredIfDirty();
            return m_MainHeap->Allocate(size, alignment);
        }
        return m_SharedHeap->Allocate(size, alignment);
    }
    // A block the bucket allocator is known not to hold: what Deallocate does
    // after asking it.
    bool DeallocateFromHeaps(void* pointer)
    {
        if (IsMainThreadForSplitHeap())
            return m_MainHeap->Deallocate(pointer) || m_SharedHeap->Deallocate(pointer);
        return DeallocateFromOtherThread(pointer);
    }

    // Reallocate for a block the bucket allocator is known not to hold: held
    // tells whether either heap holds it (when not, nothing is done).
    void* ReallocateInHeaps(void* pointer, uint32_t size, uint32_t alignment, bool& held);

    void ThreadCleanup() override;
    void FrameMaintenance(bool final) override;

    HeapAllocator* GetMainHeap() const { return m_MainHeap; }
    HeapAllocator* GetSharedHeap() const { return m_SharedHeap; }
    // Frees waiting for the main thread (0 when the list does not exist yet).
    int32_t GetDeferredCount() const;
    int32_t GetDeferredCapacity() const;

private:
    HeapAllocator* OwnHeap() const;
    HeapAllocator* OtherHeap() const;
    void ReleaseDeferredIfDirty()
    {
        DeferredFreeList* list = m_DeferredFrees.load();
        if (list && list->dirty) [[unlikely]]
            list->Release();
    }
    bool DeallocateFromOtherThread(void* pointer);
    // A block of the other heap moved to heap, the calling thread's.
    void* MoveFromOtherHeap(void* pointer, uint32_t size, uint32_t alignment, HeapAllocator* heap,
                            HeapAllocator* other);
    bool Defer(void* pointer);

    BucketAllocator* m_Buckets; // the concrete type, so that its calls are direct
    HeapAllocator* m_MainHeap;
    HeapAllocator* m_SharedHeap;
    // Created by whichever thread first defers a free; read without a lock.
    std::atomic<DeferredFreeList*> m_DeferredFrees{nullptr};
};
