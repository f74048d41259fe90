#pragma once

#include "core/memory/AnimationWindow.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

// Temporary sets of one evaluation.
constexpr MemoryCategory kEvaluationTemporaryCategory = MemoryCategory(1);

// A blob allocator of one memory category that counts its live blocks, per
// allocator and per category, so an owner can tell its memory is all back.
// Every category takes its blocks from the animation window: the records
// made here (value sets, masks) link their blocks by 32-bit distances.
class NodeBlobAllocator final : public BlobAllocator
{
public:
    explicit NodeBlobAllocator(MemoryCategory category) : m_Category(category) {}
    NodeBlobAllocator(const NodeBlobAllocator&) = delete;
    NodeBlobAllocator& operator=(const NodeBlobAllocator&) = delete;
    ~NodeBlobAllocator() = default;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;

    MemoryCategory GetCategory() const { return m_Category; }
    int64_t GetLiveBlocks() const { return m_LiveBlocks; }
    // Blocks of the category that every NodeBlobAllocator together holds.
    static int64_t GetLiveBlocksOfCategory(MemoryCategory category);
    // Counts arrays of a category that nodes allocate outside the allocators
    // (their DynamicArray storage), for the same books.
    static void NoteArrayStorage(MemoryCategory category, int64_t change);

private:
    MemoryCategory m_Category;
    int64_t m_LiveBlocks = 0;
};
