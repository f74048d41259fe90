#pragma once

#include "core/memory/BaseAllocator.h"
#include "core/sync/CriticalSection.h"

#include <cstddef>

class TlsfHeap;

// One pool of system memory managed by a segregated-fit heap; kept in a ring.
// The record heads the same system block, just before the pool's bytes.
struct HeapPool
{
    HeapPool* next;
    HeapPool* prev;
    TlsfHeap* heap;
    unsigned char* memory;
    uint32_t size;
    int32_t liveCount;
};

// A block too large for the pools, taken from the system on its own; the record
// heads the same system block, just before the raw bytes.
struct HeapLargeBlock
{
    HeapLargeBlock* next;
    unsigned char* raw;
    unsigned char* user;
    size_t rawSize;
    uint32_t size;
};

// General-purpose heap: pools of system memory managed by segregated-fit heaps,
// and large blocks taken from the system one by one. Requests below the split
// threshold use the small-request pools, the others the large-request pools.
// A locked heap serves any thread; an unlocked one is changed only by the main
// thread, but other threads may ask it Contains and GetPtrSize, so every change
// of its pool lists and large blocks is made under the lock even when unlocked.
class HeapAllocator final : public BaseAllocator
{
public:
    // A large block's header word sits just before the user pointer and holds
    // (size << 1) | padded; with padding, the word before it holds the padding
    // length and the padding bytes are filled with this value.
    using LargeBlockWord = uint64_t;
    static constexpr unsigned char kLargeBlockPaddingByte = 0xAA;
    static constexpr int kLargeBlockAttempts = 5;
    static constexpr int kLargeBlockRetrySleepMilliseconds = 10;

    HeapAllocator(uint32_t poolSize, uint32_t splitThreshold, bool locked, const char* name);
    ~HeapAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;
    // The usable size of a block its caller holds, on any thread: the block's own
    // size word, whose size bits change only with the block itself (a neighbour's
    // change may flip its previous-free bit, which is masked off). Another thread
    // reads no other header of an unlocked heap, so a copy out of the block stops
    // at its end rather than reading into blocks the main thread may be changing.
    uint32_t GetHeldBlockSize(const void* pointer);
    bool CheckIntegrity() override;

    // The pool whose memory holds the pointer: small-request pools first.
    HeapPool* FindPool(const void* pointer);

    bool IsLocked() const { return m_Locked; }
    uint32_t GetPoolSize() const { return m_PoolSize; }
    uint32_t GetSplitThreshold() const { return m_SplitThreshold; }
    int CountPools(bool smallRequests) const;
    int CountLargeBlocks() const;

private:
    class HeldLock;
    class ListLock;

    void* AllocateInPool(HeapPool* pool, uint32_t rounded, uint32_t alignment);
    // Everything after the last pool of the list declined the request: the other
    // pools, a new pool, a large block.
    [[gnu::noinline]] void* AllocateBeyondLastPool(HeapPool& list, uint32_t size, uint32_t request,
                                                   uint32_t alignment);
    [[gnu::noinline]] bool DeallocateLargeBlock(void* pointer);
    void* AllocateInNewPool(HeapPool& list, uint32_t size, uint32_t rounded, uint32_t alignment);
    void* AllocateLargeBlock(uint32_t size, uint32_t alignment);
    HeapLargeBlock* FindLargeBlock(const void* pointer);
    void FreePool(HeapPool* pool);
    void FreeLargeBlock(HeapLargeBlock* block);
    void LinkAtEnd(HeapPool& list, HeapPool* pool);
    void Unlink(HeapPool* pool);
    void MoveToEnd(HeapPool& list, HeapPool* pool);
    bool UseLock() const;

    uint32_t m_SplitThreshold;
    HeapPool m_SmallPools;
    HeapPool m_LargePools;
    CriticalSection m_Lock;
    bool m_Locked;
    uint32_t m_PoolSize;
    HeapLargeBlock* m_LargeBlocks = nullptr;
};
