/*
 * Hands out equal-size elements from large blocks whose free elements are chained through their
 * own first bytes. AddBlock obtains a block and threads its elements onto the list headed by
 * m_FreeHead; Allocate pops from that head and Free pushes to it, so the element freed last is
 * handed out first. A free element stays poisoned past its link, which the pool itself must still
 * read. A process-wide registry lists heap-made pools so that they can be destroyed together.
 */
#include "core/memory/FixedSizePool.h"

#include "core/log/LogMessage.h"
#include "core/memory/MemoryPoisoning.h"

#include <cstdio>
#include <cstring>
#include <new>

// Elements need not be pointer-aligned, so links are copied in and out.
static inline void* ReadLink(const void* element)
{
    void* next;
    std::memcpy(&next, element, sizeof(next));
    return next;
}

static inline void WriteLink(void* element, void* next)
{
    std::memcpy(element, &next, sizeof(next));
}

static int32_t RoundedBlockSize(int32_t blockSize, int32_t elementSize)
{
    // A block must hold one element at least, or the first element handed out
    // would run past its block.
    int64_t size = blockSize > elementSize ? blockSize : elementSize;
    // The sum is 64-bit, so adding the granularity cannot overflow. A block size of 5000 gives
    // 9095 / 4096 = 2 granules, 8192 bytes; 24-byte elements then fit 341 times, with 8 bytes of
    // slack.
    size = (size + kFixedSizePoolBlockGranularity - 1) / kFixedSizePoolBlockGranularity *
           kFixedSizePoolBlockGranularity;
    return int32_t(size);
}

// Initialisation follows the order of declaration: the block size and the element count are
// derived from the already raised m_ElementSize, so those three fields must keep their order. No
// block is obtained here; the first Allocate does that.
FixedSizePool::FixedSizePool(int32_t elementSize, int32_t blockSize, MemoryCategory category,
                             uint32_t alignment)
    : m_ElementSize(elementSize > kFixedSizePoolMinimumElementSize ? elementSize
                                                                   : kFixedSizePoolMinimumElementSize),
      m_BlockSize(RoundedBlockSize(blockSize, m_ElementSize)),
      m_ElementsPerBlock(m_BlockSize / m_ElementSize), m_Blocks(category), m_FreeHead(nullptr), m_Growable(1),
      m_Alignment(alignment), m_Category(category)
{
}

FixedSizePool::~FixedSizePool()
{
    Clear();
    m_Blocks.Free();
}

void* FixedSizePool::Allocate(uint32_t size)
{
    if (size > uint32_t(m_ElementSize))
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "FixedSizePool: a request of %u bytes exceeds the pool's element size of %d bytes",
                      size, m_ElementSize);
        LogMessage(message, 0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    // A pool that may not grow returns null once its list is empty, even if it never had a block.
    if (!m_FreeHead && m_Growable)
        AddBlock();
    void* element = m_FreeHead;
    if (element)
    {
        // The link lies in the bytes left unpoisoned, so it can be read before the whole element
        // is opened to the caller.
        m_FreeHead = ReadLink(element);
        UnpoisonMemoryRegion(element, size_t(m_ElementSize));
    }
    return element;
}

bool FixedSizePool::AddBlock()
{
    char* block = static_cast<char*>(
        AllocateTaggedWithFlags(uint32_t(m_BlockSize), m_Alignment, m_Category, 0, __FILE__, __LINE__));
    if (!block)
        return false;
    // An unchanged size after PushBack is how a failure to grow the array shows.
    uint32_t count = m_Blocks.size();
    m_Blocks.PushBack(block);
    if (m_Blocks.size() == count)
    {
        // Untracked, the block could never be freed.
        FreeTagged(block, m_Category);
        return false;
    }
    char* last = block + size_t(m_ElementsPerBlock - 1) * m_ElementSize;
    // A fresh block belongs to nobody but the links of its free elements; the slack after the last
    // element stays poisoned until the block is freed.
    PoisonMemoryRegion(block, size_t(m_BlockSize));
    for (char* element = block; element != last + m_ElementSize; element += m_ElementSize)
        UnpoisonMemoryRegion(element, sizeof(void*));
    for (char* element = block; element != last; element += m_ElementSize)
        WriteLink(element, element + m_ElementSize);
    // Linking to the old head keeps elements that are already free; when Allocate calls, that head
    // is null and ends the list.
    WriteLink(last, m_FreeHead);
    m_FreeHead = block;
    return true;
}

void FixedSizePool::Free(void* element)
{
    if (!element)
        return;
    // The element must come from this pool and not be free already; nothing here checks it. The
    // element size is at least that of a pointer, so the length may be 0 but never negative.
    PoisonMemoryRegion(static_cast<char*>(element) + sizeof(void*), size_t(m_ElementSize) - sizeof(void*));
    WriteLink(element, m_FreeHead);
    m_FreeHead = element;
}

void FixedSizePool::Clear()
{
    for (void* block : m_Blocks)
    {
        // The heap that takes the block back writes into its last word.
        UnpoisonMemoryRegion(block, size_t(m_BlockSize));
        FreeTagged(block, m_Category);
    }
    // List and head must be emptied together, or the head would point into a returned block. The
    // pool stays usable: the next Allocate adds a block if it may grow.
    m_Blocks.ResizeUninitialized(0);
    m_FreeHead = nullptr;
}

static DynamicArray<FixedSizePool*>* s_Registry = nullptr;

void RegisterFixedSizePool(FixedSizePool* pool)
{
    if (!s_Registry)
    {
        void* storage = AllocateTaggedWithFlags(sizeof(DynamicArray<FixedSizePool*>),
                                                alignof(DynamicArray<FixedSizePool*>),
                                                kFixedSizePoolRegistryCategory, 0, __FILE__, __LINE__);
        if (!storage)
            return;
        s_Registry = new (storage) DynamicArray<FixedSizePool*>(kFixedSizePoolRegistryCategory);
    }
    s_Registry->PushBack(pool);
}

FixedSizePool* NewFixedSizePool(int32_t elementSize, int32_t blockSize, MemoryCategory category,
                                uint32_t alignment)
{
    void* storage = AllocateTaggedWithFlags(sizeof(FixedSizePool), alignof(FixedSizePool),
                                            kFixedSizePoolRegistryCategory, 0, __FILE__, __LINE__);
    if (!storage)
        return nullptr;
    FixedSizePool* pool = new (storage) FixedSizePool(elementSize, blockSize, category, alignment);
    RegisterFixedSizePool(pool);
    return pool;
}

void DestroyFixedSizePoolRegistry()
{
    if (!s_Registry)
        return;
    for (FixedSizePool* pool : *s_Registry)
    {
        // Pools are built by placement new in tagged memory, so the destructor is called by hand
        // before the storage goes back.
        pool->~FixedSizePool();
        FreeTagged(pool, kFixedSizePoolRegistryCategory);
    }
    s_Registry->~DynamicArray<FixedSizePool*>();
    FreeTagged(s_Registry, kFixedSizePoolRegistryCategory);
    // Lets a later registration start a new registry, and makes a second call return at once.
    s_Registry = nullptr;
}

uint32_t GetFixedSizePoolRegistryCount()
{
    return s_Registry ? s_Registry->size() : 0;
}
