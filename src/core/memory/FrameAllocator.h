#pragma once

#include "core/memory/BaseAllocator.h"
#include "core/sync/CriticalSection.h"

#include <atomic>
#include <cstdint>

// One bump block of the frame allocator.
struct FrameBlock
{
    char* memory = nullptr;
    // Live allocations in the high 32 bits, bump offset in the low 32. One word,
    // so that "no users" and the reset to empty are a single compare-exchange: a
    // thread that joins the block just before a reset makes the reset fail, one
    // that joins just after gets a region of the fresh block.
    std::atomic<uint64_t> state{0};

    static constexpr uint64_t kUser = uint64_t(1) << 32;
    static uint32_t Users(uint64_t state) { return uint32_t(state >> 32); }
    static uint32_t Used(uint64_t state) { return uint32_t(state); }
};

// Category 2: data that lives for at most a few frames, from all threads. Bump
// allocation in fixed blocks that are reused once every allocation in them has
// been freed; each frame's live allocations are counted so that blocks still
// alive four frame ends later are reported.
class FrameAllocator : public BaseAllocator
{
public:
    // Requested size, location word, tag word.
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kLiveTag = 0xD06F00D;
    static constexpr uint32_t kFreedTag = 0xDCDCDCD;
    static constexpr uint32_t kTagMask = 0x0FFFFFFF;
    static constexpr uint32_t kTagSlotShift = 28;
    static constexpr uint32_t kOverflowBit = 1u << 8;
    static constexpr uint32_t kOffsetShift = 9;
    static constexpr int kFrameSlots = 4;

    FrameAllocator(uint32_t blockSize, int32_t maxBlocks, const char* name);
    ~FrameAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override;
    bool TryDeallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;
    uint32_t GetAllocatedMemorySize() const override;
    uint32_t GetReservedMemorySize() const override;
    void FrameMaintenance(bool final) override;

    // The header words in front of a block of ours.
    static uint32_t SizeWord(const void* pointer) { return Word(pointer, 0); }
    static uint32_t LocationWord(const void* pointer) { return Word(pointer, 1); }
    static uint32_t TagWord(const void* pointer) { return Word(pointer, 2); }

    int32_t GetCurrentBlock() const { return m_Current.load(); }
    int32_t GetBlockCount() const { return m_BlockCount.load(); }
    int32_t GetOverflowCount() const { return m_OverflowCount.load(); }
    int32_t GetFrameSlot() const { return m_FrameSlot.load(); }
    // Live allocations made in the slot, less those forgiven at its last frame end.
    int32_t GetFrameCount(int slot) const { return SumOfSlot(slot) - m_FrameBaselines[slot]; }
    uint32_t GetBlockUsers(int32_t index) const { return FrameBlock::Users(m_Blocks[index].state.load()); }
    uint32_t GetBlockUsed(int32_t index) const { return FrameBlock::Used(m_Blocks[index].state.load()); }

private:
    static uint32_t Word(const void* pointer, int index)
    {
        return __atomic_load_n(reinterpret_cast<const uint32_t*>(static_cast<const char*>(pointer) - kHeaderSize) +
                                   index,
                               __ATOMIC_ACQUIRE);
    }
    // Each slot's count is kept in stripes, one cache line each, so that threads
    // allocating and freeing at once do not all change one shared word: a thread
    // adds its allocations and subtracts its frees in its own stripe, and the
    // count of a slot is the sum over the stripes.
    static constexpr int kCountStripes = 64;
    struct CountStripe
    {
        std::atomic<int32_t> counts[kFrameSlots];
        char padding[64 - kFrameSlots * sizeof(std::atomic<int32_t>)];
    };
    static_assert(sizeof(CountStripe) == 64);
    std::atomic<int32_t>& CountOf(uint32_t slot);
    int32_t SumOfSlot(int slot) const;

    bool NextBlock();
    bool TryReset(int32_t index);
    bool AddBlock();

    FrameBlock* m_Blocks = nullptr;
    std::atomic<int32_t> m_Current{-1};
    std::atomic<int32_t> m_BlockCount{0};
    std::atomic<int32_t> m_OverflowCount{0};
    uint32_t m_BlockSize;
    int32_t m_MaxBlocks;
    CriticalSection m_Lock; // serialises block changes
    std::atomic<int32_t> m_FrameSlot{0};
    // kCountStripes stripes on cache-line boundaries inside m_StripeMemory, or
    // the one fallback stripe when that memory could not be had.
    CountStripe* m_Stripes = nullptr;
    void* m_StripeMemory = nullptr;
    CountStripe m_FallbackStripe = {};
    // Main thread only: the part of each slot's sum already forgiven (logged) at a frame end.
    int32_t m_FrameBaselines[kFrameSlots] = {};
};
