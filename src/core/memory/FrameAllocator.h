#pragma once

#include "core/memory/BaseAllocator.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIndexPool.h"

#include <atomic>
#include <cstdint>

// One bump block of the frame allocator.
struct FrameBlock
{
    char* memory = nullptr;
    // Users in the high 32 bits, bump offset in the low 32: a user is a live
    // allocation made straight in the block, or a run of it (see FrameRun). One word,
    // so that "no users" and the reset to empty are a single compare-exchange: a
    // thread that joins the block just before a reset makes the reset fail, one
    // that joins just after gets a region of the fresh block.
    std::atomic<uint64_t> state{0};

    static constexpr uint64_t kUser = uint64_t(1) << 32;
    static uint32_t Users(uint64_t state) { return uint32_t(state >> 32); }
    static uint32_t Used(uint64_t state) { return uint32_t(state); }
};

// A stretch of a large block that one thread bumps through on its own, so that
// small requests of different threads touch no shared word. The run is one user
// of its block until its owner has left it and every allocation in it is freed.
//
// The owner counts its allocations, less its own frees while the run is its
// current one, in ownerNet without read-modify-write. Everyone else frees by
// subtracting one from balance, which holds kOpen while the owner has the run;
// leaving adds ownerNet - kOpen, so balance is from then on the allocations
// still alive, and whoever brings it to 0 gives the run's user back.
// Two cache lines, so that the neighbouring record, another thread's, is not
// pulled in with it by the processor's adjacent-line prefetch.
struct alignas(128) FrameRun
{
    static constexpr int64_t kOpen = int64_t(1) << 48;
    std::atomic<int64_t> balance{0};
    std::atomic<uint32_t> ownerNet{0};
    // 1 from the run's taking until its block is reset.
    std::atomic<uint32_t> inUse{0};
};

// The calling thread's run in the frame allocator it used last (serial 0: none).
// Trivial and constant-initialised, so the fast paths cost no initialisation check.
struct FrameThreadRun
{
    uint64_t serial;
    FrameRun* run;
    char* bump;
    char* end;
    // The run's first byte: a pointer in [start, end) is one of the run's blocks.
    char* start;
    int32_t block;
};
inline constinit thread_local FrameThreadRun t_FrameThreadRun{0, nullptr, nullptr, nullptr, nullptr, -1};

// A thread takes a count stripe of its own as it first counts an allocation and
// gives it back as it ends; only the owner changes its stripe, so it needs no
// read-modify-write.
struct FrameCountStripes;
using FrameStripeIndices = ThreadIndexPool<FrameCountStripes>;

// Category 2: data that lives for at most a few frames, from all threads. Bump
// allocation in fixed blocks that are reused once every allocation in them has
// been freed; each frame's live allocations are counted so that blocks still
// alive four frame ends later are reported.
class FrameAllocator final : public BaseAllocator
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
    // Blocks of at least this size are cut into kRunsPerBlock runs; requests
    // whose region exceeds a run's kRunShare-th part go to the block itself.
    static constexpr uint32_t kMinRunBlockSize = 256 * 1024;
    static constexpr uint32_t kRunsPerBlock = 16;
    static constexpr uint32_t kRunShare = 8;

    FrameAllocator(uint32_t blockSize, int32_t maxBlocks, const char* name);
    ~FrameAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    // Allocate(size, 16), with the common case inline: the request fits the
    // calling thread's run, which it bumps through alone.
    void* AllocateAligned16(uint32_t size)
    {
        if (void* pointer = AllocateInOwnRun(size))
            return pointer;
        return Allocate(size, 16);
    }
    // That common case alone: null, with nothing done, when the request needs more.
    void* AllocateInOwnRun(uint32_t size)
    {
        FrameThreadRun& mine = t_FrameThreadRun;
        const uint32_t stripe = FrameStripeIndices::Peek();
        if (__builtin_expect(mine.serial == m_Serial && stripe < kCountStripes && size + 27 <= m_RunLimit, 1))
        {
            char* user = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mine.bump) + kHeaderSize + 15) &
                                                 ~uintptr_t(15));
            char* end = user + ((size + 3) & ~3u);
            if (__builtin_expect(end <= mine.end, 1))
            {
                char* start = mine.bump;
                mine.bump = end;
                FrameRun& run = *mine.run;
                run.ownerNet.store(run.ownerNet.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                WriteHeader(user, size, (uint32_t(user - start) << kOffsetShift) | uint32_t(mine.block),
                            m_Stripes[stripe]);
                return user;
            }
        }
        return nullptr;
    }
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override;
    // Frees a block of the calling thread's current run, which only this thread
    // bumps through, without read-modify-write; false, with nothing done, for
    // any other pointer and for a block that is not live (Deallocate then
    // reports it). The block is marked freed by a load and a store, not a
    // compare-exchange: every later free of it, on any thread, sees the mark
    // and is reported. Other threads' frees still mark with a compare-exchange,
    // so two of them never both pass; only a second free on another thread
    // that races this very one, unordered with it, could pass unseen, and such
    // a caller already races on the block's contents.
    bool DeallocateInOwnRun(void* pointer)
    {
        FrameThreadRun& mine = t_FrameThreadRun;
        const uint32_t stripe = FrameStripeIndices::Peek();
        if (uintptr_t(pointer) - uintptr_t(mine.start) >= uintptr_t(mine.end - mine.start) ||
            mine.serial != m_Serial || stripe >= kCountStripes)
            return false;
        uint32_t* tagWord = reinterpret_cast<uint32_t*>(static_cast<char*>(pointer) - 4);
        const uint32_t tag = __atomic_load_n(tagWord, __ATOMIC_ACQUIRE);
        if ((tag & kTagMask) != kLiveTag)
            return false;
        __atomic_store_n(tagWord, (tag & ~kTagMask) | kFreedTag, __ATOMIC_RELEASE);
        std::atomic<int32_t>& count = m_Stripes[stripe].counts[tag >> kTagSlotShift];
        count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        FrameRun& run = *mine.run;
        const uint32_t net = run.ownerNet.load(std::memory_order_relaxed) - 1;
        run.ownerNet.store(net, std::memory_order_relaxed);
        // Nothing in the run is alive any more: bump from its start again,
        // through memory still in this core's cache.
        if (int64_t(net) == FrameRun::kOpen - run.balance.load(std::memory_order_acquire))
            RestartRun(mine);
        return true;
    }
    bool TryDeallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;
    uint32_t GetAllocatedMemorySize() const override;
    uint32_t GetReservedMemorySize() const override;
    void FrameMaintenance(bool final) override;
    // Leaves the calling thread's run, as the thread leaves the manager.
    void ThreadCleanup() override;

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
    // Live allocations in the block (exact while no thread is changing it).
    uint32_t GetBlockUsers(int32_t index) const { return LiveAllocations(index); }
    uint32_t GetBlockUsed(int32_t index) const { return FrameBlock::Used(m_Blocks[index].state.load()); }
    // Bytes of one run; 0 when blocks are too small to be cut into runs.
    uint32_t GetRunSize() const { return m_RunSize; }

    // Leaves the calling thread's run, if it has one of a live frame allocator;
    // runs as the thread ends.
    static void ReleaseLeavingThread();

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
    static constexpr int kCountStripes = 64; // one bit each in the process's mask of taken stripes
    // Two cache lines each, for the same reason as FrameRun's.
    struct CountStripe
    {
        std::atomic<int32_t> counts[kFrameSlots];
        char padding[128 - kFrameSlots * sizeof(std::atomic<int32_t>)];
    };
    static_assert(sizeof(CountStripe) == 128);
    void Count(uint32_t slot, int32_t change);
    // The three header words, and the allocation counted in the current frame
    // slot of the calling thread's stripe.
    void WriteHeader(char* user, uint32_t size, uint32_t location, CountStripe& stripe)
    {
        const uint32_t slot = uint32_t(m_FrameSlot.load(std::memory_order_relaxed));
        uint32_t* header = reinterpret_cast<uint32_t*>(user - kHeaderSize);
        header[0] = size;
        header[1] = location;
        __atomic_store_n(&header[2], (slot << kTagSlotShift) | kLiveTag, __ATOMIC_RELEASE);
        std::atomic<int32_t>& count = stripe.counts[slot];
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    int32_t SumOfSlot(int slot) const;

    bool NextBlock();
    bool MoveOnFrom(int32_t index);
    bool TryReset(int32_t index);
    bool AddBlock();
    // A fresh run for the calling thread; false when no block has room.
    bool TakeRun();
    void LeaveRun(FrameRun& run, int32_t block);
    // The owner's run holds nothing alive, so no other thread can be freeing
    // into it: the counts start afresh with the bump offset, and never run out.
    void RestartRun(FrameThreadRun& mine)
    {
        mine.run->ownerNet.store(0, std::memory_order_relaxed);
        mine.run->balance.store(FrameRun::kOpen, std::memory_order_relaxed);
        mine.bump = mine.start;
    }
    // One user of the block is gone; an idle allocator makes the block current again.
    void DropBlockUser(int32_t block);
    FrameRun* RunOf(int32_t block, const char* start) const;
    uint32_t LiveAllocations(int32_t block) const;

    FrameBlock* m_Blocks = nullptr;
    // kRunsPerBlock records per block, when blocks are cut into runs.
    FrameRun* m_Runs = nullptr;
    void* m_RunMemory = nullptr;
    uint32_t m_RunSize = 0;
    uint32_t m_RunShift = 0;
    uint32_t m_RunsPerBlock = 0;
    // The largest region served from a run; 0 without runs.
    uint32_t m_RunLimit = 0;
    // Unique for the life of the process, so that a thread's run of an
    // allocator that is gone never matches a new one at the same address.
    uint64_t m_Serial;
    FrameAllocator* m_NextLive = nullptr;
    std::atomic<int32_t> m_Current{-1};
    std::atomic<int32_t> m_BlockCount{0};
    std::atomic<int32_t> m_OverflowCount{0};
    uint32_t m_BlockSize;
    int32_t m_MaxBlocks;
    CriticalSection m_Lock; // serialises block changes
    std::atomic<int32_t> m_FrameSlot{0};
    // kCountStripes stripes on 128-byte boundaries inside m_StripeMemory, or
    // the one fallback stripe when that memory could not be had.
    CountStripe* m_Stripes = nullptr;
    void* m_StripeMemory = nullptr;
    CountStripe m_FallbackStripe = {};
    // Main thread only: the part of each slot's sum already forgiven (logged) at a frame end.
    int32_t m_FrameBaselines[kFrameSlots] = {};
};
