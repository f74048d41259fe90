#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/BucketAllocator.h"
#include "core/memory/FrameAllocator.h"
#include "core/memory/StackAllocator.h"
#include "core/memory/ThreadAllocatorTable.h"
#include "core/sync/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class BaseAllocator;
class HeapAllocator;
class ThreadSplitAllocator;

// Routes every allocation of the process by memory category. Built lazily by the
// first request (everything then comes from a locked initial heap), fully active
// once the main thread registers itself, torn down when the main thread leaves.
// The manager takes no lock on the allocation paths: its tables are written only
// on the main thread, before other threads start and after they have ended.
class MemoryManager
{
public:
    static constexpr int kMaxGroups = 16;
    static constexpr int kCategoryCount = 128;
    static constexpr int kCustomSlotCount = 512;
    static constexpr int32_t kFirstCustomCategory = 128;
    static constexpr uint32_t kMainThreadStackSize = 1024 * 1024;
    static constexpr uint32_t kMinimumTempAllocatorSize = 1024 * 1024;
    // Flag bit of Allocate and Reallocate: null on failure, without the report.
    static constexpr uint32_t kNullOnFailure = kAllocateNullOnFailure;

    MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Small blocks of a thread-split category come straight from the bucket
    // allocator, as the category's allocator would serve them, inline in the
    // entry points; everything else, and a bucket class that is full, out of line.
    void* Allocate(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                   const char* sourceFile, int sourceLine)
    {
        const uint32_t index = uint32_t(CategoryIndex(category));
        // Category 2 once active: the frame allocator, without the table look-up
        // and the virtual call; a request as large as a block goes out of line.
        // Its allocator takes no small blocks from the buckets.
        if (index == 2 && m_Frame && size - 1 < kInlineFrameLimit && alignment <= 16)
        {
            if (void* pointer = m_Frame->AllocateAligned16(size))
                return pointer;
            if (!(flags & kNullOnFailure))
                ReportOutOfMemory(size, 16, 2, sourceLine, sourceFile);
            return nullptr;
        }
        if (size <= kSmallBlockSize && alignment <= kSmallBlockAlignment && index < uint32_t(kCategoryCount) &&
            m_SmallFromBuckets[index])
        {
            if (void* pointer = m_Buckets->AllocateInline(size ? size : 1, kSmallBlockAlignment))
                return pointer;
        }
        // Category 1 once active: the calling thread's stack, when the request
        // fits its block (sizes far from the overflow guard, alignments that
        // the 16-byte raise leaves at 16).
        if (index == 1 && m_ThreadAllocators && size - 1 < kInlineStackLimit && alignment <= 16)
        {
            if (StackAllocator* stack = ThreadAllocatorTable::GetCurrent())
            {
                if (void* pointer = stack->AllocateInBlock(size, 16))
                    return pointer;
            }
        }
        return AllocateOutOfLine(size, alignment, category, flags, sourceFile, sourceLine);
    }
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                     const char* sourceFile, int sourceLine);
    // Small blocks of every category but the stack's come from the one bucket
    // allocator, whatever allocator the category names: they are freed there.
    void Free(void* pointer, MemoryCategory category)
    {
        // A block of the calling thread's own frame run is no bucket block.
        if (CategoryIndex(category) == 2 && m_Frame && m_Frame->DeallocateInOwnRun(pointer))
            return;
        if (CategoryIndex(category) == 1)
        {
            // The top of the calling thread's stack pops inline.
            if (m_ThreadAllocators)
            {
                if (StackAllocator* stack = ThreadAllocatorTable::GetCurrent(); stack && stack->DeallocateTop(pointer))
                    return;
            }
        }
        else if (pointer && m_Active && m_Buckets && m_Buckets->TryDeallocateInline(pointer))
            return;
        // Its free answers for any pointer, as it would out of line.
        if (CategoryIndex(category) == 2 && m_Frame && pointer)
        {
            m_Frame->Deallocate(pointer);
            return;
        }
        FreeOutOfLine(pointer, category);
    }

    // The common cases alone, for entry points that keep their own path free
    // of calls: a request the calling thread's stack, frame run or bucket
    // magazine serves at once (else null), a block that goes straight back
    // into one of them (else false); nothing is done otherwise, and the full
    // path follows.
    void* AllocateWithoutCall(uint32_t size, uint32_t alignment, MemoryCategory category)
    {
        const uint32_t index = uint32_t(CategoryIndex(category));
        if (index == 1)
        {
            StackAllocator* stack = GetStackOfThisThread();
            return stack && size - 1 < kInlineStackLimit && alignment <= 16 ? stack->AllocateInBlock(size, 16)
                                                                            : nullptr;
        }
        if (index == 2)
            return m_Frame && size - 1 < kInlineFrameLimit && alignment <= 16 ? m_Frame->AllocateInOwnRun(size)
                                                                              : nullptr;
        return TakesFromBuckets(size, alignment, category) ? AllocateFromBucketsWithoutCall(size) : nullptr;
    }
    // The bucket case of AllocateWithoutCall alone, for entry points that test the
    // categories of the other cases apart.
    bool TakesFromBuckets(uint32_t size, uint32_t alignment, MemoryCategory category) const
    {
        const uint32_t index = uint32_t(CategoryIndex(category));
        return size <= kSmallBlockSize && alignment <= kSmallBlockAlignment && index < uint32_t(kCategoryCount) &&
               m_SmallFromBuckets[index];
    }
    void* AllocateFromBucketsWithoutCall(uint32_t size)
    {
        return m_Buckets->AllocateWithoutCall(size ? size : 1, kSmallBlockAlignment);
    }
    // The calling thread's stack allocator, or null when it has none (category 1
    // then lives in category 3) or the manager is not active.
    StackAllocator* GetStackOfThisThread() const
    {
        return m_ThreadAllocators ? ThreadAllocatorTable::GetCurrent() : nullptr;
    }
    // The bucket case of FreeWithoutCall alone, for any category but the two
    // temporary ones.
    bool FreeToBucketsWithoutCall(void* pointer) { return m_Active && m_Buckets && m_Buckets->FreeWithoutCall(pointer); }
    bool FreeWithoutCall(void* pointer, MemoryCategory category)
    {
        const int32_t index = CategoryIndex(category);
        if (index == 1)
        {
            StackAllocator* stack = GetStackOfThisThread();
            return stack && stack->DeallocateTop(pointer);
        }
        if (index == 2 && m_Frame && m_Frame->DeallocateInOwnRun(pointer))
            return true;
        return FreeToBucketsWithoutCall(pointer);
    }

    // Requests and blocks above the bucket classes (or aligned beyond them) of a
    // thread-split category, once active, which go straight to the heaps of the
    // category's allocator: the routing AllocateOutOfLine and FreeOutOfLine would
    // take, without the general path's tests and calls in front of it. The sizes
    // and alignments taken are far from the overflow guard.
    bool GoesToSplitHeap(uint32_t size, uint32_t alignment, MemoryCategory category) const
    {
        const uint32_t index = uint32_t(CategoryIndex(category));
        return (size > kSmallBlockSize || alignment > kSmallBlockAlignment) && size - 1 < kDirectHeapSizeLimit &&
               alignment <= kDirectHeapAlignmentLimit && index < uint32_t(kCategoryCount) &&
               m_SmallFromBuckets[index] && m_Active;
    }
    void* AllocateFromSplitHeap(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                                const char* sourceFile, int sourceLine);
    // For a block that FreeWithoutCall did not take: true when it is no bucket block.
    bool FreesToSplitHeap(const void* pointer, MemoryCategory category) const
    {
        const uint32_t index = uint32_t(CategoryIndex(category));
        return index < uint32_t(kCategoryCount) && m_SmallFromBuckets[index] && m_Active &&
               m_Buckets->IsForeign(pointer);
    }
    void FreeToSplitHeap(void* pointer, MemoryCategory category);

    // The allocator of a category, or null for a registered category whose slot is empty.
    BaseAllocator* GetAllocator(MemoryCategory category);
    BaseAllocator* FindOwner(const void* pointer);
    // The owner's free; a block no allocator holds goes back to the C run time once active.
    void FreeByOwner(void* pointer);

    // Called on every thread that uses the manager; the main thread's first call activates it.
    void RegisterThread(uint32_t stackSize);
    // Called by every thread as it ends, and by the main thread at shutdown.
    void ThreadExit();
    void FrameEnd(bool final);

    // Puts an allocator into a free slot of the registered-allocator table and
    // answers its category (128..639), or -1 when every slot is taken.
    int32_t RegisterAllocator(BaseAllocator* allocator);
    void UnregisterAllocator(int32_t category);

    uint32_t GetTotalAllocatedMemory();
    uint32_t GetTotalReservedMemory();
    uint32_t GetTotalUnusedReservedMemory();
    uint32_t GetTempAllocatorSize();
    bool SetTempAllocatorSize(uint32_t bytes);
    // The calling thread's temporary allocator is the optional extra one:
    // false without it or below kMinimumTempAllocatorSize.
    bool ResizeExtraAllocator(uint32_t bytes) { return SetTempAllocatorSize(bytes); }
    // Its used bytes, 0 without it.
    uint32_t GetExtraAllocatorUsed();
    // A header line, then one line per top-level allocator while it fits in size
    // characters (a terminator follows them). Answers the characters written.
    size_t FormatAllocatorStats(char* buffer, size_t size);

    bool IsActive() const { return m_Active; }
    int GetGroupCount() const { return m_GroupCount; }
    BaseAllocator* GetGroup(int index) const { return m_Groups[index]; }
    HeapAllocator* GetMainHeap(int group) const { return m_MainHeaps[group]; }
    HeapAllocator* GetSharedHeap(int group) const { return m_SharedHeaps[group]; }
    HeapAllocator* GetInitialHeap() const { return m_InitialHeap; }
    BaseAllocator* GetBuckets() const;
    static const char* GetCategoryName(int32_t category);

    // Every object the manager builds for itself is constructed inside one static
    // pool; running past its end stops the process at once.
    static void* PlaceInStaticPool(size_t size, size_t alignment);

    // The process's manager once built (GetMemoryManager); CreateInstance builds it.
    static std::atomic<MemoryManager*> s_Instance;
    static MemoryManager* CreateInstance();
    static size_t GetStaticPoolSize();

private:
    void InitThreadAllocators();
    void BuildAllocators();
    void TearDown();
    bool IsTooLarge(uint32_t size, uint32_t alignment, uint32_t flags, const char* sourceFile, int sourceLine);
    void ReportOutOfMemory(uint32_t size, uint32_t alignment, int32_t category, int sourceLine,
                           const char* sourceFile);
    // A block of another allocator than the category's, moved to a new block of the category.
    void* MoveFromOwner(void* pointer, uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                        const char* sourceFile, int sourceLine);
    void* ReallocateBelowFour(void* pointer, uint32_t size, uint32_t alignment, int32_t category, uint32_t flags,
                              const char* sourceFile, int sourceLine);
    // What the thread-split allocators take from the buckets (their kBucketMaximum*).
    static constexpr uint32_t kSmallBlockSize = 128;
    static constexpr uint32_t kSmallBlockAlignment = 16;
    static constexpr uint32_t kInlineStackLimit = 0x7FFFFFFF;
    static constexpr uint32_t kInlineFrameLimit = 512 * 1024;
    static constexpr uint32_t kDirectHeapSizeLimit = 0x7FFFFFFF;
    static constexpr uint32_t kDirectHeapAlignmentLimit = 65536;

    BaseAllocator* StackAllocatorOfThisThread();
    void* AllocateOutOfLine(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags,
                            const char* sourceFile, int sourceLine);
    void FreeOutOfLine(void* pointer, MemoryCategory category);
    void AddGroup(BaseAllocator* top, HeapAllocator* mainHeap, HeapAllocator* sharedHeap);
    ThreadSplitAllocator* BuildThreadSplitGroup(const char* name, const char* mainName, uint32_t mainPoolSize,
                                                const char* sharedName, uint32_t sharedPoolSize,
                                                uint32_t splitThreshold);

    int32_t m_GroupCount = 0;
    bool m_ThreadAllocatorsReady = false;
    bool m_Active = false;
    // The table that routes category 1 to the calling thread's stack allocator.
    BaseAllocator* m_ThreadAllocators = nullptr;
    // Category 2's allocator while the manager is active, else null.
    FrameAllocator* m_Frame = nullptr;
    // The small-block allocator that all thread-split allocators share.
    BucketAllocator* m_Buckets = nullptr;
    HeapAllocator* m_InitialHeap = nullptr;
    BaseAllocator* m_Groups[kMaxGroups] = {};
    HeapAllocator* m_MainHeaps[kMaxGroups] = {};
    HeapAllocator* m_SharedHeaps[kMaxGroups] = {};
    CriticalSection m_CustomLock;
    // An allocator pointer, or a free-list link: 512 or less marks a free slot.
    uintptr_t m_CustomSlots[kCustomSlotCount];
    int32_t m_CustomFreeHead = 0;
    BaseAllocator* m_CategoryTable[kCategoryCount] = {};
    // 1 where the category's allocator takes its small blocks from m_Buckets,
    // so that those are served without going through it.
    uint8_t m_SmallFromBuckets[kCategoryCount] = {};
};

inline MemoryManager* GetMemoryManager()
{
    MemoryManager* manager = MemoryManager::s_Instance.load(std::memory_order_acquire);
    return manager ? manager : MemoryManager::CreateInstance();
}

uint32_t GetTotalAllocatedMemory();
uint32_t GetTotalReservedMemory();
uint32_t GetTotalUnusedReservedMemory();
uint32_t GetTempAllocatorSize();
bool SetTempAllocatorSize(uint32_t bytes);
