#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

// Smallest element: a free element holds the link to the next one.
constexpr int32_t kFixedSizePoolMinimumElementSize = int32_t(sizeof(void*));
constexpr int32_t kFixedSizePoolBlockGranularity = 4096;
// Pools made on the heap, and the registry that lists them, live here.
constexpr MemoryCategory kFixedSizePoolRegistryCategory = MemoryCategory(72);

// Equal-size elements from large blocks through an intrusive free list:
// allocating and freeing cost a few instructions, and the memory manager is
// called only to add a block. Not locked; one thread at a time.
class FixedSizePool
{
public:
    // The element size is raised to the minimum; the block size is rounded up
    // to a multiple of 4096 that holds at least one element.
    FixedSizePool(int32_t elementSize, int32_t blockSize, MemoryCategory category, uint32_t alignment);
    ~FixedSizePool();
    FixedSizePool(const FixedSizePool&) = delete;
    FixedSizePool& operator=(const FixedSizePool&) = delete;

    // Null, after an error line, when size exceeds the element size; null when
    // no block could be added.
    void* Allocate(uint32_t size);
    void* Allocate() { return Allocate(uint32_t(m_ElementSize)); }
    // Null is ignored.
    void Free(void* element);
    // Frees every block; every element handed out is gone.
    void Clear();

    int32_t GetElementSize() const { return m_ElementSize; }
    int32_t GetBlockSize() const { return m_BlockSize; }
    int32_t GetElementsPerBlock() const { return m_ElementsPerBlock; }
    uint32_t GetBlockCount() const { return m_Blocks.size(); }
    MemoryCategory GetCategory() const { return m_Category; }
    bool IsGrowable() const { return m_Growable != 0; }
    void SetGrowable(bool growable) { m_Growable = growable ? 1 : 0; }

private:
    bool AddBlock();

    int32_t m_ElementSize;
    int32_t m_BlockSize;
    int32_t m_ElementsPerBlock;
    DynamicArray<void*> m_Blocks;
    void* m_FreeHead;
    uint8_t m_Growable;
    uint32_t m_Alignment;
    MemoryCategory m_Category;
};

// Lists a heap-made pool (allocated in category 72) so that
// DestroyFixedSizePoolRegistry frees it.
void RegisterFixedSizePool(FixedSizePool* pool);
// A pool allocated in category 72 and registered; null when it could not be had.
FixedSizePool* NewFixedSizePool(int32_t elementSize, int32_t blockSize, MemoryCategory category,
                                uint32_t alignment);
// Clears and frees every registered pool, then the registry itself.
void DestroyFixedSizePoolRegistry();
// Pools registered so far.
uint32_t GetFixedSizePoolRegistryCount();
