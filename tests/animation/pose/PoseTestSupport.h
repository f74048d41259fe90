/*
 * Forwards blob requests to the heap allocator, while a map of live blocks and a few counters let
 * a test check how many requests were made and the size and alignment of the last one. Blocks
 * still in the map are released by the destructor, so records placed in them must not outlive the
 * allocator.
 */
#pragma once

#include "animation/pose/AnimatorBlobAllocators.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>
#include <map>
#include <utility>

// The heap blob allocator, with the books of every block: what was asked for
// and what was given back.
class CountingBlobAllocator final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override
    {
        // A refused request returns before the books are touched, so neither the counters nor the
        // last size and alignment change.
        if (refuse)
            return nullptr;
        void* block = GetHeapBlobAllocator().Allocate(size, alignment);
        live[block] = {size, alignment};
        ++allocations;
        lastSize = size;
        lastAlignment = alignment;
        return block;
    }
    void Deallocate(void* block) override
    {
        ++deallocations;
        if (!block)
        {
            ++nullDeallocations;
            return;
        }
        if (live.erase(block) == 0)
            ++unknownDeallocations;
        GetHeapBlobAllocator().Deallocate(block);
    }
    ~CountingBlobAllocator()
    {
        for (auto& [block, info] : live)
            GetHeapBlobAllocator().Deallocate(block);
    }

    std::map<void*, std::pair<uint32_t, uint32_t>> live;
    int allocations = 0;
    int deallocations = 0;
    int nullDeallocations = 0;
    int unknownDeallocations = 0;
    uint32_t lastSize = 0;
    uint32_t lastAlignment = 0;
    bool refuse = false;
};
