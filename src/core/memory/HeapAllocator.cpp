#include "core/memory/HeapAllocator.h"

#include "core/log/LogMessage.h"
#include "core/memory/SystemMemory.h"
#include "core/memory/TlsfHeap.h"
#include "core/sync/ThreadIdentity.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

// Takes the heap's lock for the whole of an operation when the heap is locked.
class HeapAllocator::HeldLock
{
public:
    HeldLock(HeapAllocator& heap, bool take) : m_Heap(take ? &heap : nullptr)
    {
        if (m_Heap)
            m_Heap->m_Lock.Enter();
    }
    ~HeldLock()
    {
        if (m_Heap)
            m_Heap->m_Lock.Leave();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    HeapAllocator* m_Heap;
};

constexpr size_t kRecordSpace = (std::max(sizeof(HeapPool), sizeof(HeapLargeBlock)) + 15) & ~size_t(15);
// A pool's first user pointer lies a fixed distance past its memory; starting the
// memory this far past a 16-byte boundary puts that pointer on one, so the pool's
// first aligned block needs no free gap block in front of it.
constexpr size_t kPoolLead = (16 - (TlsfHeap::kControlBlockSize + 4) % 16) % 16;

static uint64_t RoundUp(uint64_t value, uint64_t multiple)
{
    // Alignments and the rounding steps are powers of two; a division costs
    // more than the rest of a pool allocation.
    if ((multiple & (multiple - 1)) == 0)
        return (value + multiple - 1) & ~(multiple - 1);
    return (value + multiple - 1) / multiple * multiple;
}

static int FloorLog2(uint64_t value)
{
    return 63 - __builtin_clzll(value);
}

static void InitRing(HeapPool& sentinel)
{
    sentinel = HeapPool{&sentinel, &sentinel, nullptr, nullptr, 0, 0};
}

HeapAllocator::HeapAllocator(uint32_t poolSize, uint32_t splitThreshold, bool locked, const char* name)
    : BaseAllocator(name), m_SplitThreshold(splitThreshold), m_Locked(locked), m_PoolSize(poolSize)
{
    InitRing(m_SmallPools);
    InitRing(m_LargePools);
}

HeapAllocator::~HeapAllocator()
{
    // Teardown happens only at process end: the memory itself is left alone.
    ScopedLock lock(m_Lock);
    InitRing(m_SmallPools);
    InitRing(m_LargePools);
    m_LargeBlocks = nullptr;
}

bool HeapAllocator::UseLock() const
{
    return m_Locked || !IsMainThread();
}

// The pool lists and the large blocks change under the lock even in an unlocked
// heap, for other threads' queries; a locked heap's operation holds it already.
class HeapAllocator::ListLock
{
public:
    explicit ListLock(HeapAllocator& heap) : m_Held(heap, !heap.m_Locked) {}

private:
    HeldLock m_Held;
};

namespace
{
// The list changes themselves; the callers hold the list lock.
void SpliceAtEnd(HeapPool& list, HeapPool* pool)
{
    pool->prev = list.prev;
    pool->next = &list;
    list.prev->next = pool;
    list.prev = pool;
}

void SpliceOut(HeapPool* pool)
{
    pool->prev->next = pool->next;
    pool->next->prev = pool->prev;
}
} // namespace

void HeapAllocator::LinkAtEnd(HeapPool& list, HeapPool* pool)
{
    ListLock lock(*this);
    SpliceAtEnd(list, pool);
}

void HeapAllocator::Unlink(HeapPool* pool)
{
    ListLock lock(*this);
    SpliceOut(pool);
    pool->next = pool->prev = pool;
}

void HeapAllocator::MoveToEnd(HeapPool& list, HeapPool* pool)
{
    // One step under the lock: between an unlink and a link of their own,
    // another thread asking whether the heap holds a block of the pool would
    // be told no, and free the block elsewhere.
    ListLock lock(*this);
    SpliceOut(pool);
    SpliceAtEnd(list, pool);
}

static HeapPool* FindPoolInList(HeapPool& list, const unsigned char* p)
{
    for (HeapPool* pool = list.next; pool != &list; pool = pool->next)
    {
        if (p >= pool->memory && p < pool->memory + pool->size)
            return pool;
    }
    return nullptr;
}

HeapPool* HeapAllocator::FindPool(const void* pointer)
{
    const unsigned char* p = static_cast<const unsigned char*>(pointer);
    if (HeapPool* pool = FindPoolInList(m_SmallPools, p))
        return pool;
    return FindPoolInList(m_LargePools, p);
}

HeapLargeBlock* HeapAllocator::FindLargeBlock(const void* pointer)
{
    for (HeapLargeBlock* block = m_LargeBlocks; block; block = block->next)
    {
        if (block->user == pointer)
            return block;
    }
    return nullptr;
}

void* HeapAllocator::AllocateInPool(HeapPool* pool, uint32_t rounded, uint32_t alignment)
{
    void* pointer = pool->heap->AllocateAligned(alignment, rounded);
    if (!pointer)
        return nullptr;
    pool->liveCount += 1;
    RecordAllocation(TlsfHeap::BlockSize(pointer), 0);
    return pointer;
}

void* HeapAllocator::AllocateInNewPool(HeapPool& list, uint32_t size, uint32_t rounded, uint32_t alignment)
{
    for (uint64_t bytes = m_PoolSize; uint64_t(size) * 2 < bytes; bytes /= 2)
    {
        // The record heads the same system block as the pool's bytes, so that a
        // pool costs one system allocation and one free.
        unsigned char* system = static_cast<unsigned char*>(SystemAllocate(kRecordSpace + kPoolLead + bytes));
        if (!system)
            continue;
        unsigned char* memory = system + kRecordSpace + kPoolLead;
        TlsfHeap* heap = TlsfHeap::Create(memory, uint32_t(bytes));
        if (!heap)
        {
            SystemFree(system);
            return nullptr;
        }
        void* recordMemory = system;
        HeapPool* pool = new (recordMemory) HeapPool{nullptr, nullptr, heap, memory, uint32_t(bytes), 0};
        m_ReservedBytes += uint32_t(bytes);
        LinkAtEnd(list, pool);
        void* pointer = AllocateInPool(pool, rounded, alignment);
        if (!pointer && pool->liveCount == 0)
            FreePool(pool);
        return pointer;
    }
    return nullptr;
}

void* HeapAllocator::AllocateLargeBlock(uint32_t size, uint32_t alignment)
{
    const size_t rawSize = size_t(size) + alignment + sizeof(LargeBlockWord) - 1;
    // The record heads the same system block as the raw bytes: a lone small
    // block of its own would sit between the large one and the C heap's free
    // top, and make every later large request search the free lists.
    unsigned char* system = nullptr;
    for (int attempt = 1; attempt <= kLargeBlockAttempts; ++attempt)
    {
        system = static_cast<unsigned char*>(SystemAllocate(kRecordSpace + rawSize));
        if (system)
            break;
        LogFormat("%s: attempt %d to get a large block of %u bytes failed\n", m_Name, attempt, size);
        if (attempt < kLargeBlockAttempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt * kLargeBlockRetrySleepMilliseconds));
    }
    if (!system)
    {
        LogFormat("%s: giving up on a large block of %u bytes\n", m_Name, size);
        return nullptr;
    }
    void* recordMemory = system;
    unsigned char* raw = system + kRecordSpace;

    const uintptr_t rawStart = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t userStart = RoundUp(rawStart + sizeof(LargeBlockWord), alignment);
    unsigned char* user = reinterpret_cast<unsigned char*>(userStart);
    unsigned char* header = user - sizeof(LargeBlockWord);
    const size_t padding = size_t(header - raw);
    const LargeBlockWord word = (LargeBlockWord(size) << 1) | (padding ? 1 : 0);
    std::memcpy(header, &word, sizeof word);
    if (padding)
    {
        // Padding is at least one word: the user pointer is a multiple of an
        // alignment of 16 or more over a 16-byte aligned start.
        const LargeBlockWord length = padding;
        std::memcpy(header - sizeof(LargeBlockWord), &length, sizeof length);
        std::memset(raw, kLargeBlockPaddingByte, padding - sizeof(LargeBlockWord));
    }

    HeapLargeBlock* block = new (recordMemory) HeapLargeBlock{nullptr, raw, user, rawSize, size};
    {
        ListLock lock(*this);
        block->next = m_LargeBlocks;
        m_LargeBlocks = block;
    }
    m_ReservedBytes += size;
    RecordAllocation(size, uint32_t(rawSize - size));
    return user;
}

// The request as the pools are asked for it: size rounded up to the alignment
// and, above 32 bytes, to the segregated-fit search's step, so that any block of
// the list it picks is large enough. False when that passes 32 bits.
static bool RoundRequest(uint32_t size, uint32_t alignment, uint32_t& request)
{
    uint64_t rounded = RoundUp(size, alignment);
    if (rounded > 32)
    {
        const uint64_t step = uint64_t(1) << (FloorLog2(rounded) - 5);
        if (rounded + step - 1 > UINT32_MAX)
            return false;
        rounded = (rounded + step - 1) & ~(step - 1);
    }
    request = uint32_t(rounded);
    return true;
}

void* HeapAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    HeldLock held(*this, m_Locked);
    alignment = std::max<uint32_t>(alignment, 4);
    uint32_t request;
    if (!RoundRequest(size, alignment, request))
    {
        LogMessage("Heap allocation request is too large to round", 0, "", 160, 0x11);
        return nullptr;
    }
    HeapPool& list = request < m_SplitThreshold ? m_SmallPools : m_LargePools;
    HeapPool* last = list.prev;
    if (size < m_PoolSize && last != &list)
    {
        if (void* pointer = AllocateInPool(last, request, alignment))
            return pointer;
    }
    return AllocateBeyondLastPool(list, size, request, alignment);
}

void* HeapAllocator::AllocateBeyondLastPool(HeapPool& list, uint32_t size, uint32_t request, uint32_t alignment)
{
    void* pointer = nullptr;
    HeapPool* last = list.prev;
    if (size < m_PoolSize / 4)
    {
        for (HeapPool* pool = list.next; pool != &list && !pointer; pool = pool->next)
        {
            if (pool == last)
                continue;
            pointer = AllocateInPool(pool, request, alignment);
            if (pointer)
            {
                // The most recently used pool goes last, where the next request looks first.
                MoveToEnd(list, pool);
            }
        }
        if (!pointer)
            pointer = AllocateInNewPool(list, size, request, alignment);
    }
    if (!pointer)
        pointer = AllocateLargeBlock(size, alignment);
    return pointer;
}

void HeapAllocator::FreePool(HeapPool* pool)
{
    Unlink(pool);
    m_ReservedBytes -= pool->size;
    SystemFree(pool);
}

void HeapAllocator::FreeLargeBlock(HeapLargeBlock* block)
{
    RecordFree(block->size, uint32_t(block->rawSize - block->size));
    {
        ListLock lock(*this);
        HeapLargeBlock** link = &m_LargeBlocks;
        while (*link != block)
            link = &(*link)->next;
        *link = block->next;
    }
    m_ReservedBytes -= block->size;
    SystemFree(block);
}

bool HeapAllocator::Deallocate(void* pointer)
{
    if (!pointer)
        return true;
    HeldLock held(*this, m_Locked);
    HeapPool* pool = FindPool(pointer);
    if (!pool)
        return DeallocateLargeBlock(pointer);
    RecordFree(TlsfHeap::BlockSize(pointer), 0);
    pool->heap->Free(pointer);
    if (--pool->liveCount == 0)
        FreePool(pool);
    return true;
}

bool HeapAllocator::DeallocateLargeBlock(void* pointer)
{
    HeapLargeBlock* block = FindLargeBlock(pointer);
    if (!block)
        return false;
    FreeLargeBlock(block);
    return true;
}

void* HeapAllocator::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    if (!pointer)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(pointer);
        return nullptr;
    }
    HeldLock held(*this, m_Locked);
    alignment = std::max<uint32_t>(alignment, 4);
    uint32_t oldSize = 0;
    if (HeapPool* pool = FindPool(pointer))
    {
        oldSize = TlsfHeap::BlockSize(pointer);
        const uint64_t rounded = RoundUp(size, alignment);
        void* moved = rounded <= UINT32_MAX ? pool->heap->ReallocateAligned(pointer, alignment, uint32_t(rounded))
                                            : nullptr;
        if (moved)
        {
            RecordFree(oldSize, 0);
            RecordAllocation(TlsfHeap::BlockSize(moved), 0);
            return moved;
        }
    }
    else if (HeapLargeBlock* block = FindLargeBlock(pointer))
    {
        LargeBlockWord word;
        std::memcpy(&word, block->user - sizeof word, sizeof word);
        oldSize = uint32_t(word >> 1);
    }
    else
    {
        // Not a block of this heap: nothing is known about its size.
        return nullptr;
    }
    void* fresh = Allocate(size, alignment);
    if (fresh)
    {
        std::memcpy(fresh, pointer, std::min(oldSize, size));
        Deallocate(pointer);
    }
    return fresh;
}

bool HeapAllocator::Contains(const void* pointer)
{
    HeldLock held(*this, UseLock());
    return FindPool(pointer) || FindLargeBlock(pointer);
}

uint32_t HeapAllocator::GetPtrSize(const void* pointer)
{
    const bool foreign = !m_Locked && !IsMainThread();
    HeldLock held(*this, UseLock());
    if (HeapPool* pool = FindPool(pointer))
    {
        // The main thread changes block headers of an unlocked heap without the
        // lock, so another thread must not read them: it gets the room up to the
        // end of the pool, which bounds the block.
        if (foreign)
            return uint32_t(pool->memory + pool->size - static_cast<const unsigned char*>(pointer));
        return TlsfHeap::BlockSize(pointer);
    }
    LargeBlockWord word;
    std::memcpy(&word, static_cast<const unsigned char*>(pointer) - sizeof word, sizeof word);
    return uint32_t(word >> 1);
}

uint32_t HeapAllocator::GetHeldBlockSize(const void* pointer)
{
    HeldLock held(*this, UseLock());
    if (FindPool(pointer))
    {
        const auto* word = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(pointer) - 4);
        return __atomic_load_n(word, __ATOMIC_RELAXED) & ~3u;
    }
    LargeBlockWord word;
    std::memcpy(&word, static_cast<const unsigned char*>(pointer) - sizeof word, sizeof word);
    return uint32_t(word >> 1);
}

bool HeapAllocator::CheckIntegrity()
{
    ScopedLock lock(m_Lock);
    for (HeapPool* list : {&m_SmallPools, &m_LargePools})
    {
        for (HeapPool* pool = list->next; pool != list; pool = pool->next)
        {
            pool->heap->Check();
            pool->heap->WalkPool([](void*, uint32_t, bool, void*) {}, nullptr);
        }
    }
    return true;
}

int HeapAllocator::CountPools(bool smallRequests) const
{
    const HeapPool& list = smallRequests ? m_SmallPools : m_LargePools;
    int count = 0;
    for (const HeapPool* pool = list.next; pool != &list; pool = pool->next)
        ++count;
    return count;
}

int HeapAllocator::CountLargeBlocks() const
{
    int count = 0;
    for (const HeapLargeBlock* block = m_LargeBlocks; block; block = block->next)
        ++count;
    return count;
}
