#include "core/memory/BucketAllocator.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/MemoryPoisoning.h"
#include "core/memory/SystemMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

static constexpr MemoryCategory kBookkeeping = MemoryCategory(5);
static constexpr int32_t kBlockIndexMask = 255;

static uint32_t FloorLog2(uint32_t value)
{
    return value ? 31 - static_cast<uint32_t>(__builtin_clz(value)) : 0;
}

BucketAllocator::BucketAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t blockSize,
                                 int32_t maxBlocks)
    : BaseAllocator(name), m_Granularity(granularity), m_Shift(FloorLog2(granularity)),
      m_MaxSize(granularity * classCount), m_BlockSize(blockSize),
      // The cursor keeps the block index in 8 bits.
      m_MaxBlocks(std::clamp(maxBlocks, 0, kBlockIndexMask + 1))
{
    bool complete = m_Classes.Reserve(classCount);
    for (uint32_t i = 0; complete && i < classCount; ++i)
    {
        void* memory = AllocateTaggedWithFlags(sizeof(BucketClass), 16, kBookkeeping, kAllocateNullOnFailure,
                                               __FILE__, __LINE__);
        if (!memory)
        {
            complete = false;
            break;
        }
        BucketClass* bucket = new (memory) BucketClass();
        bucket->blockSize = granularity * (i + 1);
        bucket->stride = (bucket->blockSize + 15) & ~15u;
        m_Classes.PushBack(bucket);
    }
    if (m_MaxBlocks > 0)
        m_Blocks = static_cast<BucketBlock*>(AllocateTaggedWithFlags(
            sizeof(BucketBlock) * uint32_t(m_MaxBlocks), 16, kBookkeeping, kAllocateNullOnFailure, __FILE__,
            __LINE__));
    if (!complete || !m_Blocks)
    {
        // Without all its records the allocator serves nothing; its callers fall back to their heaps.
        LogMessage("BucketAllocator: no memory for its size classes; small blocks go to the heaps", 0, __FILE__,
                   __LINE__, 0x11);
        m_MaxSize = 0;
        m_MaxBlocks = 0;
    }
    if (!AddLargeBlock())
    {
        for (BucketClass* bucket : m_Classes)
            bucket->canGrow.store(0);
    }
}

BucketAllocator::~BucketAllocator()
{
    for (BucketClass* bucket : m_Classes)
    {
        bucket->~BucketClass();
        FreeTagged(bucket, kBookkeeping);
    }
    m_Classes.Free();
    const int32_t blocks = m_BlockCount.load();
    for (int32_t i = 0; i < blocks; ++i)
        SystemFree(m_Blocks[i].begin);
    FreeTagged(m_Blocks, kBookkeeping);
}

uint32_t BucketAllocator::PageWord(const void* pointer)
{
    const uintptr_t page = reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t(kPageMask);
    return *reinterpret_cast<const uint32_t*>(page);
}

bool BucketAllocator::AddLargeBlock()
{
    if (m_BlockCount.load() >= m_MaxBlocks || m_BlockSize < kPageSize)
        return false;
    char* memory = static_cast<char*>(SystemAllocate(m_BlockSize));
    if (!memory)
        return false;
    const int32_t index = m_BlockCount.load();
    BucketBlock& block = m_Blocks[index];
    block.begin = memory;
    block.end = memory + m_BlockSize;
    block.firstPage = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(memory) + kPageMask) & ~uintptr_t(kPageMask));
    // Counted before the cursor points into it, so that a block handed out from the
    // new pages is already inside the ownership range when someone frees it.
    m_BlockCount.store(index + 1, std::memory_order_release);
    m_PageCursor.exchange(index);
    return true;
}

bool BucketAllocator::AddPage(BucketClass& bucket)
{
    const int32_t old = m_PageCursor.fetch_add(int32_t(kPageSize));
    const int32_t next = old + int32_t(kPageSize);
    if (uint32_t(next) < m_BlockSize)
    {
        char* page = m_Blocks[old & kBlockIndexMask].firstPage + (old & ~kBlockIndexMask);
        bucket.pagesAdded.fetch_add(1);
        *reinterpret_cast<uint32_t*>(page) = bucket.blockSize;
        // Nobody owns the page past its header but the link words of its free blocks.
        PoisonMemoryRegion(page + kPageHeader, kPageSize - kPageHeader);
        // Link the page's blocks into one chain and push it in one step.
        char* first = page + kPageHeader;
        for (char* block = first; block + bucket.blockSize <= page + kPageSize; block += bucket.stride)
            UnpoisonMemoryRegion(block, sizeof(void*));
        char* last = first;
        for (char* block = first + bucket.stride; block + bucket.blockSize <= page + kPageSize;
             block += bucket.stride)
        {
            TaggedPointer::StoreLink(last, block);
            last = block;
        }
        bucket.freeList.PushChain(first, last);
        return true;
    }

    ScopedLock held(m_Lock);
    if ((m_PageCursor.load() & kBlockIndexMask) == (old & kBlockIndexMask) && !AddLargeBlock())
    {
        int32_t growing = 1;
        bucket.canGrow.compare_exchange_strong(growing, 0);
        return false;
    }
    return true;
}

void* BucketAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    if (size > m_MaxSize || alignment > kMaximumAlignment)
        return nullptr;
    BucketClass& bucket = *m_Classes[size ? (size - 1) >> m_Shift : 0];
    void* block;
    while (!(block = bucket.freeList.Pop()))
    {
        if (bucket.canGrow.load() == 0)
            return nullptr;
        const int32_t seen = bucket.pagesAdded.load();
        ScopedLock held(bucket.lock);
        if (bucket.pagesAdded.load() == seen && !AddPage(bucket))
            return nullptr;
    }
    UnpoisonMemoryRegion(block, bucket.blockSize);
    const int32_t used = bucket.usedCount.fetch_add(1) + 1;
    int32_t peak = bucket.peakUsed.load();
    while (peak < used && !bucket.peakUsed.compare_exchange_weak(peak, used))
    {
    }
    return block;
}

bool BucketAllocator::Deallocate(void* pointer)
{
    BucketClass& bucket = *m_Classes[(PageWord(pointer) - 1) >> m_Shift];
    // Before the push: once the block is on the list another thread may take it.
    if (bucket.blockSize > sizeof(void*))
        PoisonMemoryRegion(static_cast<char*>(pointer) + sizeof(void*), bucket.blockSize - sizeof(void*));
    bucket.freeList.Push(pointer);
    bucket.usedCount.fetch_sub(1);
    return true;
}

bool BucketAllocator::TryDeallocate(void* pointer)
{
    if (!Contains(pointer))
        return false;
    return Deallocate(pointer);
}

bool BucketAllocator::Contains(const void* pointer)
{
    const char* address = static_cast<const char*>(pointer);
    const int32_t blocks = m_BlockCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < blocks; ++i)
    {
        if (address >= m_Blocks[i].begin && address < m_Blocks[i].end)
            return true;
    }
    return false;
}

uint32_t BucketAllocator::GetPtrSize(const void* pointer)
{
    return Contains(pointer) ? PageWord(pointer) : 0;
}

void* BucketAllocator::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    if (!pointer)
        return Allocate(size, alignment);
    if (size == 0)
    {
        Deallocate(pointer);
        return nullptr;
    }
    const uint32_t oldSize = PageWord(pointer);
    if (oldSize >= size)
        return pointer;
    void* moved = Allocate(size, alignment);
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, oldSize);
    Deallocate(pointer);
    return moved;
}

uint32_t BucketAllocator::GetAllocatedMemorySize() const
{
    uint32_t total = 0;
    for (const BucketClass* bucket : m_Classes)
        total += uint32_t(bucket->usedCount.load()) * bucket->blockSize;
    return total;
}

uint32_t BucketAllocator::GetPeakAllocatedMemorySize() const
{
    uint32_t total = 0;
    for (const BucketClass* bucket : m_Classes)
        total += uint32_t(bucket->peakUsed.load()) * bucket->blockSize;
    return total;
}

uint32_t BucketAllocator::GetReservedMemorySize() const
{
    return uint32_t(m_BlockCount.load()) * m_BlockSize;
}
