/*
 * Routes each request first to an optional bucket allocator, then to the heap that belongs to the
 * calling thread's side. Another thread's free of a main-heap block is queued in a lazily created
 * list, since that heap may change only on the main thread. The main thread empties the list
 * before it allocates or reallocates there, and frame maintenance empties it too. Reallocation may
 * carry a block from one heap to the other, so a block's owner is found by asking the allocators,
 * not by the calling thread.
 */
#include "core/memory/ThreadSplitAllocator.h"

#include "core/memory/Allocation.h"
#include "core/memory/BucketAllocator.h"
#include "core/memory/HeapAllocator.h"
#include "core/sync/ThreadIdentity.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

// Keeps two threads from creating a deferred list twice.
static CriticalSection& DeferredListCreationLock()
{
    // Built on first use, which the language makes safe between threads, and shared by every
    // allocator of this class.
    static CriticalSection lock;
    return lock;
}

// Takes the lock because several threads may append while the main thread drains.
bool DeferredFreeList::Append(void* pointer)
{
    ScopedLock held(lock);
    if (capacity < count + 1)
    {
        // Doubling keeps regrowth rare: capacity goes 0, 128, 256, so the 129th waiting pointer
        // triggers the second growth.
        const int32_t grown = std::max(2 * capacity, kMinimumCapacity);
        // The array lives in the shared heap because the appending threads may not touch the main
        // heap.
        void* bigger = sharedHeap->Reallocate(items, uint32_t(grown) * sizeof(void*), 16);
        if (!bigger)
            return false;
        // Both fields change only after growth succeeded, so a failure leaves the pointers already
        // queued in place.
        items = static_cast<void**>(bigger);
        capacity = grown;
    }
    items[count++] = pointer;
    dirty = true;
    return true;
}

// Must run on the main thread, as it frees into the main heap. The array and its capacity stay for
// the next round of appends.
void DeferredFreeList::Release()
{
    ScopedLock held(lock);
    // Cleared under the lock that Append also holds, so a pointer queued afterwards sets the flag
    // again and is not missed.
    dirty = false;
    for (int32_t i = 0; i < count; ++i)
        mainHeap->Deallocate(items[i]);
    count = 0;
}

ThreadSplitAllocator::ThreadSplitAllocator(const char* name, BucketAllocator* buckets, HeapAllocator* mainHeap,
                                           HeapAllocator* sharedHeap)
    : BaseAllocator(name), m_Buckets(buckets), m_MainHeap(mainHeap), m_SharedHeap(sharedHeap)
{
}

ThreadSplitAllocator::~ThreadSplitAllocator() = default;

HeapAllocator* ThreadSplitAllocator::OwnHeap() const
{
    return IsMainThreadForSplitHeap() ? m_MainHeap : m_SharedHeap;
}

HeapAllocator* ThreadSplitAllocator::OtherHeap() const
{
    return IsMainThreadForSplitHeap() ? m_SharedHeap : m_MainHeap;
}

void* ThreadSplitAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    if (m_Buckets && size <= kBucketMaximumSize && alignment <= kBucketMaximumAlignment)
    {
        // A null from the buckets is not final: the request falls through to the heap.
        if (void* pointer = m_Buckets->Allocate(size, alignment))
            return pointer;
    }
    return AllocateFromHeap(size, alignment);
}

bool ThreadSplitAllocator::Defer(void* pointer)
{
    DeferredFreeList* list = m_DeferredFrees.load();
    if (!list)
    {
        ScopedLock held(DeferredListCreationLock());
        // Looked up again under the lock, since another thread may have created the list between
        // the first load and here.
        list = m_DeferredFrees.load();
        if (!list)
        {
            void* memory = AllocateTagged(sizeof(DeferredFreeList), MemoryCategory::ThreadAllocator, 16, "", 0);
            if (!memory)
                return false;
            list = new (memory) DeferredFreeList(m_MainHeap, m_SharedHeap);
            // Published only once constructed, because readers load this pointer without taking
            // the creation lock.
            m_DeferredFrees.store(list);
        }
    }
    return list->Append(pointer);
}

bool ThreadSplitAllocator::Deallocate(void* pointer)
{
    if (m_Buckets && m_Buckets->TryDeallocate(pointer))
        return true;
    return DeallocateFromHeaps(pointer);
}

bool ThreadSplitAllocator::DeallocateFromOtherThread(void* pointer)
{
    if (m_SharedHeap->Deallocate(pointer))
        return true;
    // Only the main thread may change the main heap; a block that is not in it
    // either belongs to no heap of ours and is not taken.
    if (!m_MainHeap->Contains(pointer))
        return false;
    // True here means the free was accepted; the memory returns to the main heap at the next
    // drain.
    return Defer(pointer);
}

void* ThreadSplitAllocator::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    if (m_Buckets && m_Buckets->Contains(pointer))
    {
        void* fresh = nullptr;
        if (size <= kBucketMaximumSize && alignment <= kBucketMaximumAlignment)
            fresh = m_Buckets->Reallocate(pointer, size, alignment);
        // The buckets cannot serve the new size, so the contents move. Growing 64 bytes to 200
        // skips the buckets, allocates from the heap and copies 64 bytes. If that allocation
        // fails, the old block stays valid and null is returned.
        if (!fresh)
        {
            const uint32_t oldSize = m_Buckets->GetPtrSize(pointer);
            fresh = Allocate(size, alignment);
            if (fresh)
            {
                std::memcpy(fresh, pointer, std::min(oldSize, size));
                m_Buckets->Deallocate(pointer);
            }
        }
        return fresh;
    }
    // The manager asks only for blocks this allocator contains, so one of the heaps holds it.
    bool held = false;
    return ReallocateInHeaps(pointer, size, alignment, held);
}

void* ThreadSplitAllocator::ReallocateInHeaps(void* pointer, uint32_t size, uint32_t alignment, bool& held)
{
    const bool main = IsMainThreadForSplitHeap();
    HeapAllocator* heap = main ? m_MainHeap : m_SharedHeap;
    HeapAllocator* other = main ? m_SharedHeap : m_MainHeap;
    held = true;
    if (heap->Contains(pointer))
    {
        // Drained first so that the waiting blocks can serve the growth, as before an ordinary
        // main-heap allocation.
        if (main)
            ReleaseDeferredIfDirty();
        return heap->Reallocate(pointer, size, alignment);
    }
    if (!other->Contains(pointer))
    {
        held = false;
        return nullptr;
    }
    return MoveFromOtherHeap(pointer, size, alignment, heap, other);
}

void* ThreadSplitAllocator::MoveFromOtherHeap(void* pointer, uint32_t size, uint32_t alignment, HeapAllocator* heap,
                                              HeapAllocator* other)
{
    const uint32_t oldSize = other->GetHeldBlockSize(pointer);
    void* fresh = heap->Allocate(size, alignment);
    if (fresh)
    {
        std::memcpy(fresh, pointer, std::min(oldSize, size));
        // Goes through the routing again: the main thread frees a shared block at once, while
        // another thread only queues a main-heap block.
        Deallocate(pointer);
    }
    return fresh;
}

bool ThreadSplitAllocator::Contains(const void* pointer)
{
    if (m_Buckets && m_Buckets->Contains(pointer))
        return true;
    return OwnHeap()->Contains(pointer) || OtherHeap()->Contains(pointer);
}

uint32_t ThreadSplitAllocator::GetPtrSize(const void* pointer)
{
    if (m_Buckets && m_Buckets->Contains(pointer))
        return m_Buckets->GetPtrSize(pointer);
    // The pointer must belong to this allocator: a block missing from the caller's own heap is
    // taken to be the other's without asking.
    HeapAllocator* heap = OwnHeap()->Contains(pointer) ? OwnHeap() : OtherHeap();
    return heap->GetPtrSize(pointer);
}

bool ThreadSplitAllocator::CheckIntegrity()
{
    m_SharedHeap->CheckIntegrity();
    // The main heap has no lock, so only its own thread may walk it.
    if (IsMainThread())
        m_MainHeap->CheckIntegrity();
    return true;
}

uint32_t ThreadSplitAllocator::GetAllocatedMemorySize() const
{
    return m_MainHeap->GetAllocatedMemorySize() + m_SharedHeap->GetAllocatedMemorySize();
}

uint32_t ThreadSplitAllocator::GetReservedMemorySize() const
{
    return m_MainHeap->GetReservedMemorySize() + m_SharedHeap->GetReservedMemorySize();
}

uint32_t ThreadSplitAllocator::GetPeakAllocatedMemorySize() const
{
    // The two peaks may fall at different moments, so the sum is an upper bound: peaks of 10 MB
    // and 6 MB give 16 MB even if they never coincided.
    return m_MainHeap->GetPeakAllocatedMemorySize() + m_SharedHeap->GetPeakAllocatedMemorySize();
}

uint32_t ThreadSplitAllocator::GetOverheadMemorySize() const
{
    return m_MainHeap->GetOverheadMemorySize() + m_SharedHeap->GetOverheadMemorySize();
}

void ThreadSplitAllocator::FrameMaintenance(bool final)
{
    DeferredFreeList* list = m_DeferredFrees.load();
    if (!list)
        return;
    list->Release();
    if (final)
    {
        {
            // The inner scope releases this lock before ThreadCleanup, which takes it again and
            // then destroys the list that contains it.
            ScopedLock held(list->lock);
            m_SharedHeap->Deallocate(list->items);
            // Reset so that ThreadCleanup does not free the same array twice, and so that an
            // append to a surviving list starts a new array.
            list->items = nullptr;
            list->capacity = 0;
        }
        ThreadCleanup();
    }
}

void ThreadSplitAllocator::ThreadCleanup()
{
    DeferredFreeList* list = m_DeferredFrees.load();
    if (!IsMainThread() || !list)
        return;
    list->Release();
    // The list has no destructor code for its array, so the array must go before the list does.
    m_SharedHeap->Deallocate(list->items);
    // With the pointer cleared, a later deferred free creates a new list.
    m_DeferredFrees.store(nullptr);
    // The list was built by placement new in tagged memory, so destruction and release are
    // separate steps.
    list->~DeferredFreeList();
    FreeTagged(list, MemoryCategory::ThreadAllocator);
}

int32_t ThreadSplitAllocator::GetDeferredCount() const
{
    DeferredFreeList* list = m_DeferredFrees.load();
    return list ? list->count : 0;
}

int32_t ThreadSplitAllocator::GetDeferredCapacity() const
{
    DeferredFreeList* list = m_DeferredFrees.load();
    return list ? list->capacity : 0;
}
