/*
 * Hands out blocks from the animation window and tallies those still live, once in the allocator
 * and once per category across all allocators.
 */
#include "animation/graph/NodeBlobAllocator.h"

#include <atomic>

namespace
{
constexpr uint32_t kCountedCategories = 128;
std::atomic<int64_t> g_LiveBlocks[kCountedCategories];

std::atomic<int64_t>* Books(MemoryCategory category)
{
    const uint32_t index = uint32_t(category);
    // Categories from 128 up have no slot: their changes are dropped and their count reads 0.
    return index < kCountedCategories ? &g_LiveBlocks[index] : nullptr;
}
} // namespace

void* NodeBlobAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    void* block = AllocateInAnimationWindow(size, alignment, m_Category, 0, __FILE__, __LINE__);
    if (block)
    {
        ++m_LiveBlocks;
        NoteArrayStorage(m_Category, 1);
    }
    return block;
}

void NodeBlobAllocator::Deallocate(void* block)
{
    if (!block)
        return;
    FreeInAnimationWindow(block, m_Category);
    // This allocator's own count drops whoever made the block, so a block must go back to the
    // allocator it came from.
    --m_LiveBlocks;
    NoteArrayStorage(m_Category, -1);
}

int64_t NodeBlobAllocator::GetLiveBlocksOfCategory(MemoryCategory category)
{
    std::atomic<int64_t>* books = Books(category);
    return books ? books->load(std::memory_order_relaxed) : 0;
}

void NodeBlobAllocator::NoteArrayStorage(MemoryCategory category, int64_t change)
{
    if (std::atomic<int64_t>* books = Books(category))
        books->fetch_add(change, std::memory_order_relaxed);
}
