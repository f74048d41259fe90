#pragma once

#include "core/containers/DynamicArray.h"
#include "core/memory/BaseAllocator.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/LockFreeStack.h"

#include <atomic>
#include <cstdint>

// One large block of system memory that pages are carved from.
struct BucketBlock
{
    char* begin;
    char* end;
    char* firstPage; // begin rounded up to a page boundary
};

// The free blocks and counters of one size class. Aligned so that the stack head
// can take the 16-byte compare-exchange.
struct alignas(16) BucketClass
{
    LockFreeStack freeList; // a free block's first word is its link
    std::atomic<int32_t> usedCount{0};
    std::atomic<int32_t> pagesAdded{0}; // a change counter: another thread refilled the list
    std::atomic<int32_t> peakUsed{0};
    std::atomic<int32_t> canGrow{1};
    uint32_t blockSize;
    uint32_t stride;
    CriticalSection lock; // one page at a time per class
};

// Small requests of every thread-split allocator, lock-free on the fast path.
// Blocks of one class live in pages whose first word is the class's block size,
// so any thread can free any block: the class comes from the page, not the
// caller. A class that runs out of pages stops growing rather than taking
// memory from the others.
//
// Deallocate trusts the page word of whatever pointer it is given; callers that
// are not sure the block is ours test Contains first (or use TryDeallocate).
class BucketAllocator : public BaseAllocator
{
public:
    static constexpr uint32_t kPageSize = 16384;
    static constexpr uint32_t kPageMask = kPageSize - 1;
    // The page word, padded so that every block is 16-byte aligned.
    static constexpr uint32_t kPageHeader = 16;
    static constexpr uint32_t kMaximumAlignment = 16;

    BucketAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t blockSize,
                    int32_t maxBlocks);
    ~BucketAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override;
    bool TryDeallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;

    uint32_t GetAllocatedMemorySize() const override;
    uint32_t GetReservedMemorySize() const override;
    uint32_t GetPeakAllocatedMemorySize() const override;

    uint32_t GetMaxSize() const { return m_MaxSize; }
    uint32_t GetClassCount() const { return m_Classes.size(); }
    const BucketClass& GetClass(uint32_t index) const { return *m_Classes[index]; }
    int32_t GetBlockCount() const { return m_BlockCount.load(std::memory_order_acquire); }

private:
    static uint32_t PageWord(const void* pointer);
    bool AddPage(BucketClass& bucket);
    bool AddLargeBlock();

    uint32_t m_Granularity;
    uint32_t m_Shift;
    uint32_t m_MaxSize;
    uint32_t m_BlockSize;
    BucketBlock* m_Blocks = nullptr;
    std::atomic<int32_t> m_BlockCount{0};
    // Low 8 bits: index of the current block; bits 8 and up: offset of its next page.
    std::atomic<int32_t> m_PageCursor{0};
    int32_t m_MaxBlocks;
    DynamicArray<BucketClass*> m_Classes{MemoryCategory(68)};
    CriticalSection m_Lock; // serialises adding large blocks
};
