#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"

#include <atomic>
#include <cstdint>

// Bits 26..31: level + 1; bits 0..25: the byte offset of the block.
using BuddyHandle = uint32_t;
constexpr BuddyHandle kBuddyNoAllocation = 0;
constexpr int kBuddyLevelShift = 26;
constexpr uint32_t kBuddyOffsetMask = (1u << kBuddyLevelShift) - 1;

// Power-of-two ranges of a fixed arena, kept as one bit set per block size
// (a set bit is a free block) and changed only by compare-and-swap, so that
// allocation and freeing take no lock on any thread.
class BuddyAllocator
{
public:
    BuddyAllocator(MemoryCategory category, uint32_t minimumBlock, uint32_t maximumBlock, uint32_t topBlockCount);
    ~BuddyAllocator();
    BuddyAllocator(const BuddyAllocator&) = delete;
    BuddyAllocator& operator=(const BuddyAllocator&) = delete;

    // kBuddyNoAllocation when no block is free.
    BuddyHandle Allocate(uint32_t size);
    // Ignores handles without level bits.
    void Free(BuddyHandle handle);
    uint32_t GetBlockSize(BuddyHandle handle) const;

    static uint32_t GetOffset(BuddyHandle handle) { return handle & kBuddyOffsetMask; }
    uint32_t GetMinimumBlockSize() const { return m_MinimumBlock; }
    uint32_t GetMaximumBlockSize() const { return m_MaximumBlock; }
    int GetTopLevel() const { return m_TopLevel; }
    int32_t GetFreeCount(int level) const;
    bool IsFree(int level, uint32_t index) const;

private:
    struct Level
    {
        std::atomic<uint32_t>* words;
        std::atomic<int32_t> freeCount;
        int32_t wordCount;
        std::atomic<int32_t> hint;
    };

    bool TakeBlock(int level, uint32_t& index);
    bool TakeFromWord(Level& level, int32_t word, uint32_t& index);
    void MarkFree(int level, uint32_t index);

    MemoryCategory m_Category;
    Level* m_Levels = nullptr;
    uint32_t m_MinimumBlock;
    uint32_t m_MaximumBlock;
    uint32_t m_TopBlockCount;
    uint8_t m_Log2Minimum;
    uint8_t m_Log2Maximum;
    uint8_t m_TopLevel;
};
