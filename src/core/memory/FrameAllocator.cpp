/*
 * Serves short-lived memory by bumping through large blocks, which are reused whole once nothing
 * in them is alive. A small request bumps through a run that the calling thread holds alone, a
 * larger one claims space in the current block with one atomic add, and what finds no room goes to
 * the overflow category. Header words in front of each allocation lead Deallocate back to the run
 * or block to credit. Changes of the current block happen under m_Lock, while the claims
 * themselves take no lock. FrameMaintenance steps through four frame slots and logs what is left
 * of the oldest.
 */
#include "core/memory/FrameAllocator.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/SystemMemory.h"
#include "core/sync/ThreadIndexPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
using StripeIndices = FrameStripeIndices;

// Armed when the thread takes its first run, so that the run is left as the thread ends.
struct FrameRunRelease
{
    bool armed = false;
    ~FrameRunRelease()
    {
        if (armed)
            FrameAllocator::ReleaseLeavingThread();
    }
};
thread_local FrameRunRelease t_RunRelease;

// Starts at 1, because serial 0 marks a thread without a run.
std::atomic<uint64_t> s_NextSerial{1};
FrameAllocator* s_LiveAllocators = nullptr; // guarded by RegistryLock

// Never destroyed: threads may still end after static destruction has begun.
CriticalSection& RegistryLock()
{
    alignas(CriticalSection) static char storage[sizeof(CriticalSection)];
    static CriticalSection* lock = new (storage) CriticalSection();
    return *lock;
}

// The value must not be 0, for which the builtin is undefined. 25600 has 17 leading zero bits,
// which gives 14.
uint32_t FloorLog2(uint32_t value)
{
    return 31 - uint32_t(__builtin_clz(value));
}

// The alignment must be a power of two for the mask to work: 0x1005 with 16 becomes 0x1014, then
// 0x1010.
char* AlignUp(char* pointer, uint32_t alignment)
{
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(pointer) + alignment - 1) &
                                   ~uintptr_t(alignment - 1));
}
} // namespace

// A stripe has a single writer, so a plain load and store lose nothing. Threads without a stripe
// share the fallback and need the atomic add. One stripe may go negative, when its thread frees
// what others allocated; only the sum over the stripes means anything.
inline void FrameAllocator::Count(uint32_t slot, int32_t change)
{
    const uint32_t stripe = StripeIndices::Current();
    if (m_Stripes && stripe < kCountStripes)
    {
        std::atomic<int32_t>& count = m_Stripes[stripe].counts[slot];
        count.store(count.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
    }
    else
        m_FallbackStripe.counts[slot].fetch_add(change, std::memory_order_relaxed);
}

int32_t FrameAllocator::SumOfSlot(int slot) const
{
    // Unsigned, so that stripes that only freed wrap rather than overflow.
    uint32_t sum = uint32_t(m_FallbackStripe.counts[slot].load(std::memory_order_relaxed));
    if (m_Stripes)
    {
        for (int i = 0; i < kCountStripes; ++i)
            sum += uint32_t(m_Stripes[i].counts[slot].load(std::memory_order_relaxed));
    }
    return int32_t(sum);
}

FrameAllocator::FrameAllocator(uint32_t blockSize, int32_t maxBlocks, const char* name)
    : BaseAllocator(name), m_Serial(s_NextSerial.fetch_add(1, std::memory_order_relaxed)), m_BlockSize(blockSize),
      m_MaxBlocks(std::max(maxBlocks, 0))
{
    if (void* memory = SystemAllocate(sizeof(CountStripe) * (kCountStripes + 1)))
    {
        m_StripeMemory = memory;
        // One stripe more than needed was requested, which leaves room to skip up to 127 bytes to
        // the boundary.
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + 127) & ~uintptr_t(127);
        m_Stripes = reinterpret_cast<CountStripe*>(aligned);
        for (int i = 0; i < kCountStripes; ++i)
            new (&m_Stripes[i]) CountStripe{};
    }
    // The location word keeps the block index in 8 bits.
    m_MaxBlocks = std::min(m_MaxBlocks, 256);
    void* table = SystemAllocate(sizeof(FrameBlock) * size_t(m_MaxBlocks));
    if (!table)
    {
        LogMessage("FrameAllocator: no memory for its block table; every request goes to the overflow category",
                   0, __FILE__, __LINE__, 0x11);
        // Without a table m_Current stays -1 and m_RunLimit 0, so Allocate falls through to
        // overflow. The early return also skips the live list, which is only needed for allocators
        // whose runs a thread can hold.
        m_MaxBlocks = 0;
        return;
    }
    m_Blocks = static_cast<FrameBlock*>(table);
    for (int32_t i = 0; i < m_MaxBlocks; ++i)
        new (&m_Blocks[i]) FrameBlock();
    // The runs' fast paths count into the thread's own stripe.
    if (m_BlockSize >= kMinRunBlockSize && m_Stripes)
    {
        // The run size is rounded down to a power of two, so a block may hold more than
        // kRunsPerBlock runs: 409600 / 16 = 25600 gives shift 14, runs of 16384 bytes, 25 of them,
        // and a limit of 2048 bytes per request.
        const uint32_t shift = FloorLog2(m_BlockSize / kRunsPerBlock);
        const uint32_t perBlock = m_BlockSize >> shift;
        // Without the records every request goes to the blocks themselves: slower, but complete.
        if (void* memory = SystemAllocate(sizeof(FrameRun) * (size_t(m_MaxBlocks) * perBlock + 1)))
        {
            m_RunMemory = memory;
            const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + 127) & ~uintptr_t(127);
            m_Runs = reinterpret_cast<FrameRun*>(aligned);
            for (size_t i = 0; i < size_t(m_MaxBlocks) * perBlock; ++i)
                new (&m_Runs[i]) FrameRun();
            m_RunShift = shift;
            m_RunSize = 1u << shift;
            m_RunsPerBlock = perBlock;
            m_RunLimit = m_RunSize / kRunShare;
        }
    }
    {
        ScopedLock held(m_Lock);
        AddBlock();
    }
    ScopedLock held(RegistryLock());
    m_NextLive = s_LiveAllocators;
    s_LiveAllocators = this;
}

FrameAllocator::~FrameAllocator()
{
    {
        // Once unlinked, no leaving thread touches this allocator's runs.
        ScopedLock held(RegistryLock());
        // Walking the links instead of the nodes lets the head be unlinked like any other entry.
        for (FrameAllocator** link = &s_LiveAllocators; *link; link = &(*link)->m_NextLive)
        {
            if (*link == this)
            {
                *link = m_NextLive;
                break;
            }
        }
    }
    // Only the calling thread's record can be cleared from here. Other threads may keep theirs,
    // but its serial matches no later allocator.
    if (t_FrameThreadRun.serial == m_Serial)
        t_FrameThreadRun = FrameThreadRun{0, nullptr, nullptr, nullptr, nullptr, -1};
    // A block that still has live allocations stays, so that late readers touch
    // no freed memory; the final frame end has already reported it. Runs that
    // threads still hold but hold nothing alive in do not keep their block.
    bool keepTable = false;
    for (int32_t i = 0; i < m_BlockCount.load(); ++i)
    {
        if (LiveAllocations(i) == 0)
            SystemFree(m_Blocks[i].memory);
        else
            keepTable = true;
    }
    if (!keepTable)
    {
        SystemFree(m_Blocks);
        // Late frees may still count into the stripes and the runs.
        SystemFree(m_StripeMemory);
        SystemFree(m_RunMemory);
    }
}

// Call with m_Lock held. False when the table is full or the system has no memory; nothing has
// changed then.
bool FrameAllocator::AddBlock()
{
    const int32_t count = m_BlockCount.load();
    if (count >= m_MaxBlocks)
        return false;
    char* memory = static_cast<char*>(SystemAllocate(m_BlockSize));
    if (!memory)
        return false;
    // The entry is filled before the count is released, so a reader that sees the new count also
    // sees the memory pointer. m_Current comes last, as it opens the block to allocating threads.
    m_Blocks[count].memory = memory;
    m_Blocks[count].state.store(0);
    m_BlockCount.store(count + 1, std::memory_order_release);
    m_Current.store(count);
    return true;
}

// Empties the block if it has no users. The exchange fails when a thread has joined since the
// load, and the loop then looks at the users again. No run can be in use at success, since each
// run counts as a user.
bool FrameAllocator::TryReset(int32_t index)
{
    std::atomic<uint64_t>& state = m_Blocks[index].state;
    uint64_t seen = state.load();
    while (FrameBlock::Users(seen) == 0)
    {
        if (state.compare_exchange_weak(seen, 0))
            return true;
    }
    return false;
}

// Finds the record by the slot in which the region starts: with runs of 65536 bytes, offset 151552
// lies in slot 2. Runs and direct regions claim space through the same offset, so a direct region
// never starts in a slot that a run holds, and null means a direct one. Pass the start of the
// region, not the user pointer, which may lie past a slot boundary.
FrameRun* FrameAllocator::RunOf(int32_t block, const char* start) const
{
    FrameRun& run =
        m_Runs[uint32_t(block) * m_RunsPerBlock + (uint32_t(start - m_Blocks[block].memory) >> m_RunShift)];
    return run.inUse.load(std::memory_order_acquire) ? &run : nullptr;
}

// Take 3 users, two direct and one open run with ownerNet 5 from which other threads freed 2: 3 -
// 1 + 5 - 2 = 5 alive. A balance above half of kOpen tells that the owner still has the run. The
// counters are read one after another, so the result is clamped at 0 in case they change
// meanwhile.
uint32_t FrameAllocator::LiveAllocations(int32_t block) const
{
    int64_t live = FrameBlock::Users(m_Blocks[block].state.load());
    for (uint32_t i = 0; m_Runs && i < m_RunsPerBlock; ++i)
    {
        const FrameRun& run = m_Runs[uint32_t(block) * m_RunsPerBlock + i];
        if (!run.inUse.load(std::memory_order_acquire))
            continue;
        // The run counts once as a user of the block; what is alive in it counts instead.
        const int64_t balance = run.balance.load(std::memory_order_acquire);
        live -= 1;
        if (balance > FrameRun::kOpen / 2)
            live += int64_t(run.ownerNet.load(std::memory_order_relaxed)) + balance - FrameRun::kOpen;
        else
            live += balance;
    }
    return uint32_t(std::max<int64_t>(live, 0));
}

void FrameAllocator::DropBlockUser(int32_t index)
{
    const uint64_t old = m_Blocks[index].state.fetch_sub(FrameBlock::kUser);
    // Matters only when allocation had run out of blocks; otherwise NextBlock finds the idle block
    // when it is needed. The test is repeated under the lock, because another thread may have
    // supplied a block first.
    if (FrameBlock::Users(old) == 1 && m_Current.load() == -1)
    {
        ScopedLock held(m_Lock);
        if (m_Current.load() == -1 && TryReset(index))
            m_Current.store(index);
    }
}

// Only the owner may call this, once per run, and it must clear its thread record afterwards. With
// ownerNet 5 and 2 freed elsewhere, the balance goes from kOpen - 2 to 3, the number still alive.
void FrameAllocator::LeaveRun(FrameRun& run, int32_t block)
{
    const int64_t delta = int64_t(run.ownerNet.load(std::memory_order_relaxed)) - FrameRun::kOpen;
    if (run.balance.fetch_add(delta, std::memory_order_acq_rel) + delta == 0)
    {
        // Nothing of it is alive: it no longer keeps its block.
        run.inUse.store(0, std::memory_order_release);
        // Must follow the clearing of inUse: once the user is gone, the block can be reset and
        // another thread can set up this same record.
        DropBlockUser(block);
    }
}

bool FrameAllocator::TakeRun()
{
    FrameThreadRun& mine = t_FrameThreadRun;
    if (mine.run && mine.serial == m_Serial &&
        int64_t(mine.run->ownerNet.load(std::memory_order_relaxed)) ==
            FrameRun::kOpen - mine.run->balance.load(std::memory_order_acquire))
    {
        // Everything in the full run has been freed meanwhile: start it again.
        RestartRun(mine);
        return true;
    }
    // A thread holds one run at a time, over all allocators. Another allocator's run is left
    // through the live list, because that allocator may be gone.
    if (mine.run)
    {
        if (mine.serial == m_Serial)
            LeaveRun(*mine.run, mine.block);
        else
            ReleaseLeavingThread();
        mine = FrameThreadRun{0, nullptr, nullptr, nullptr, nullptr, -1};
    }
    // The first use of this thread-local in a thread registers its destructor, so that cost stays
    // on the slow path.
    t_RunRelease.armed = true;
    for (;;)
    {
        const int32_t index = m_Current.load();
        if (index < 0)
            return false;
        FrameBlock& block = m_Blocks[index];
        uint64_t seen = block.state.load();
        for (;;)
        {
            // Runs sit on multiples of their size, so a pointer finds its run's record.
            const uint64_t used = FrameBlock::Used(seen);
            // With runs of 65536 bytes and 70000 used, the run starts at 131072. The gap in
            // between stays unused until the block is reset, and the offset moves on to 196608.
            const uint64_t start = (used + m_RunSize - 1) & ~uint64_t(m_RunSize - 1);
            if (start + m_RunSize > m_BlockSize)
                break;
            if (!block.state.compare_exchange_weak(seen, seen + FrameBlock::kUser + (start + m_RunSize - used)))
                continue;
            FrameRun& run = m_Runs[uint32_t(index) * m_RunsPerBlock + uint32_t(start >> m_RunShift)];
            // The user claimed above keeps the block from being reset while the record is set up.
            // The counts are written before inUse is released, so a thread that finds the run in
            // use through RunOf sees them.
            run.ownerNet.store(0, std::memory_order_relaxed);
            run.balance.store(FrameRun::kOpen, std::memory_order_relaxed);
            run.inUse.store(1, std::memory_order_release);
            mine = FrameThreadRun{m_Serial,     &run, block.memory + start, block.memory + start + m_RunSize,
                                  block.memory + start, index};
            return true;
        }
        // True means only that it is worth another look: the next turn reads m_Current again and
        // may find it at -1.
        if (!MoveOnFrom(index))
            return false;
    }
}

void FrameAllocator::ReleaseLeavingThread()
{
    FrameThreadRun& mine = t_FrameThreadRun;
    if (!mine.run)
        return;
    {
        // Held across LeaveRun, so that an allocator being destroyed cannot unlink itself and free
        // the run's record meanwhile. LeaveRun may take m_Lock inside, so the registry lock must
        // never be requested while m_Lock is held.
        ScopedLock held(RegistryLock());
        for (FrameAllocator* allocator = s_LiveAllocators; allocator; allocator = allocator->m_NextLive)
        {
            // Compared by serial, not by address. Without a match the allocator is gone, and the
            // record is simply cleared.
            if (allocator->m_Serial == mine.serial)
            {
                allocator->LeaveRun(*mine.run, mine.block);
                break;
            }
        }
    }
    mine = FrameThreadRun{0, nullptr, nullptr, nullptr, nullptr, -1};
}

void FrameAllocator::ThreadCleanup()
{
    FrameThreadRun& mine = t_FrameThreadRun;
    // A run of another allocator is left alone here.
    if (mine.run && mine.serial == m_Serial)
    {
        LeaveRun(*mine.run, mine.block);
        mine = FrameThreadRun{0, nullptr, nullptr, nullptr, nullptr, -1};
    }
}

// The block at index is full: unless another thread has moved on already, the
// next block becomes current; false when there is none (current is then -1).
bool FrameAllocator::MoveOnFrom(int32_t index)
{
    ScopedLock held(m_Lock);
    if (m_Current.load() != index || NextBlock())
        return true;
    int32_t expected = index;
    m_Current.compare_exchange_strong(expected, -1);
    return false;
}

// Under the lock: an idle block other than the current one, else a new block.
bool FrameAllocator::NextBlock()
{
    const int32_t current = m_Current.load();
    const int32_t count = m_BlockCount.load();
    // Idle blocks are tried from the lowest index up, so more memory is reserved only when none of
    // them can be reset.
    for (int32_t i = 0; i < count; ++i)
    {
        if (i != current && TryReset(i))
        {
            m_Current.store(i);
            return true;
        }
    }
    return AddBlock();
}

void* FrameAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    // The header words are read atomically, so keep them word-aligned.
    alignment = std::max<uint32_t>(alignment, 4);
    // The worst case: 12 header bytes, up to alignment - 1 bytes of padding, and the size. 100
    // bytes aligned to 16 need 127. The 64-bit sum keeps a huge size from wrapping to a small one.
    const uint64_t region = uint64_t(size) + alignment + 11;
    char* start = nullptr;
    char* user = nullptr;
    uint32_t location = 0;
    if (region <= m_RunLimit)
    {
        // Small requests bump through the thread's own run.
        for (;;)
        {
            FrameThreadRun& mine = t_FrameThreadRun;
            if (__builtin_expect(mine.serial == m_Serial, 1))
            {
                // From a bump of 0x1000, 20 bytes aligned to 16 land at 0x1010, with the header at
                // 0x1004, and the next bump is 0x1024. Rounding the end to 4 keeps later headers
                // word-aligned.
                char* candidate = AlignUp(mine.bump + kHeaderSize, alignment);
                char* end = AlignUp(candidate + size, 4);
                if (__builtin_expect(end <= mine.end, 1))
                {
                    start = mine.bump;
                    user = candidate;
                    mine.bump = end;
                    location = uint32_t(mine.block);
                    FrameRun& run = *mine.run;
                    run.ownerNet.store(run.ownerNet.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                    break;
                }
            }
            // The region is at most an eighth of a run, so it fits a fresh run on the next turn.
            if (!TakeRun())
                break;
        }
    }
    if (!start && region < m_BlockSize)
    {
        for (;;)
        {
            const int32_t index = m_Current.load();
            if (index < 0)
                break;
            FrameBlock& block = m_Blocks[index];
            // The region is below the block size and so stays within the low 32 bits: one add both
            // joins the block and claims the space. Joining first keeps the block from being reset
            // before the claim is checked.
            const uint64_t old = block.state.fetch_add(FrameBlock::kUser | region);
            if (FrameBlock::Used(old) + region <= m_BlockSize)
            {
                start = block.memory + FrameBlock::Used(old);
                location = uint32_t(index);
                break;
            }
            // Only the user is taken back; the offset stays too high. In a block of 65536 bytes
            // with 65000 used, a claim of 1000 leaves 66000, so later claims fail as well until
            // the reset.
            block.state.fetch_sub(FrameBlock::kUser);
            if (!MoveOnFrom(index))
                break;
        }
    }
    if (!start)
    {
        // Counted before the memory is obtained and, in Deallocate, uncounted after it is freed,
        // so that Contains never skips the overflow category while such an allocation is alive.
        m_OverflowCount.fetch_add(1);
        start = static_cast<char*>(AllocateTaggedWithFlags(uint32_t(region), 16, MemoryCategory::TemporaryOverflow,
                                                           0, __FILE__, __LINE__));
        if (!start)
        {
            m_OverflowCount.fetch_sub(1);
            return nullptr;
        }
        location = kOverflowBit;
    }

    // Direct and overflow regions are aligned here; the region size already allows for the
    // padding.
    if (!user)
        user = AlignUp(start + kHeaderSize, alignment);
    const uint32_t slot = uint32_t(m_FrameSlot.load(std::memory_order_relaxed));
    uint32_t* header = reinterpret_cast<uint32_t*>(user - kHeaderSize);
    header[0] = size;
    // Offset 16 in block 3 gives 16 * 512 + 3 = 8195. The offset has 23 bits, so alignment + 11
    // must stay below 2^23.
    header[1] = (uint32_t(user - start) << kOffsetShift) | location;
    // Stored last and with release, so that a thread which sees the live tag also sees the size
    // and location.
    __atomic_store_n(&header[2], (slot << kTagSlotShift) | kLiveTag, __ATOMIC_RELEASE);
    Count(slot, 1);
    return user;
}

// Returns true in every case, also for null and for a pointer whose tag is not live. The inline
// path for the thread's own run is tried first; what it declines is marked freed here and then
// credited to overflow, run or block.
bool FrameAllocator::Deallocate(void* pointer)
{
    if (!pointer || DeallocateInOwnRun(pointer))
        return true;
    uint32_t* tagWord = reinterpret_cast<uint32_t*>(static_cast<char*>(pointer) - 4);
    uint32_t tag = __atomic_load_n(tagWord, __ATOMIC_ACQUIRE);
    // One compare-exchange marks it freed, so two threads freeing the same block
    // cannot both pass.
    for (;;)
    {
        if ((tag & kTagMask) != kLiveTag)
        {
            LogMessage("FrameAllocator: freeing a block that was not allocated here or was already freed", 0,
                       __FILE__, __LINE__, 0x11);
            // Handled: the block must not be handed to another owner and freed again.
            return true;
        }
        // The slot bits are kept. A failed exchange reloads the tag, so the next turn judges its
        // new value.
        const uint32_t freed = (tag & ~kTagMask) | kFreedTag;
        if (__atomic_compare_exchange_n(tagWord, &tag, freed, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            break;
    }
    // Counts against the slot the allocation was made in, not the current one.
    Count(tag >> kTagSlotShift, -1);

    // Must be read before a user is given back, since the block may then be reset and its header
    // overwritten.
    const uint32_t location = LocationWord(pointer);
    if (location & kOverflowBit)
    {
        FreeTagged(static_cast<char*>(pointer) - (location >> kOffsetShift), MemoryCategory::TemporaryOverflow);
        m_OverflowCount.fetch_sub(1);
        return true;
    }
    const int32_t index = int32_t(location & 0xFF);
    if (m_Runs)
    {
        if (FrameRun* run = RunOf(index, static_cast<char*>(pointer) - (location >> kOffsetShift)))
        {
            FrameThreadRun& mine = t_FrameThreadRun;
            // Reached when the inline path declined, as it does for a thread whose stripe index is
            // out of range.
            if (mine.run == run && mine.serial == m_Serial)
            {
                // The thread's own current run: only this thread changes ownerNet.
                const uint32_t net = run->ownerNet.load(std::memory_order_relaxed) - 1;
                run->ownerNet.store(net, std::memory_order_relaxed);
                // Nothing in the run is alive any more: bump from its start again,
                // through memory still in this core's cache.
                if (int64_t(net) == FrameRun::kOpen - run->balance.load(std::memory_order_acquire))
                    RestartRun(mine);
                return true;
            }
            // The old value can be 1 only after the owner has left, because until then the balance
            // stays near kOpen.
            if (run->balance.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                run->inUse.store(0, std::memory_order_release);
                DropBlockUser(index);
            }
            return true;
        }
    }
    DropBlockUser(index);
    return true;
}

bool FrameAllocator::TryDeallocate(void* pointer)
{
    Deallocate(pointer);
    return true;
}

void* FrameAllocator::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    if (!pointer)
        return Allocate(size, alignment);
    const uint32_t oldSize = SizeWord(pointer);
    // Shrinking leaves the size word as it is, so growing back up to the old size also stays in
    // place. An allocation kept in place keeps its frame slot too, while a moved one is counted in
    // the current slot.
    if (oldSize >= size && reinterpret_cast<uintptr_t>(pointer) % std::max<uint32_t>(alignment, 1) == 0)
        return pointer;
    void* moved = Allocate(size, alignment);
    // On failure the old allocation stays valid and remains the caller's.
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, std::min(oldSize, size));
    Deallocate(pointer);
    return moved;
}

bool FrameAllocator::Contains(const void* pointer)
{
    const char* address = static_cast<const char*>(pointer);
    const int32_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
    {
        // Tests the whole reserved range, so freed or never used bytes of a block count as
        // contained.
        if (address >= m_Blocks[i].memory && address < m_Blocks[i].memory + m_BlockSize)
            return true;
    }
    if (m_OverflowCount.load() >= 1)
        return GetMemoryManager()->GetAllocator(MemoryCategory::TemporaryOverflow)->Contains(pointer);
    return false;
}

uint32_t FrameAllocator::GetPtrSize(const void* pointer)
{
    return SizeWord(pointer);
}

uint32_t FrameAllocator::GetAllocatedMemorySize() const
{
    uint32_t total = 0;
    const int32_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
    {
        // Failed claims can push the offset past the end, hence the minimum. Headers, padding and
        // gaps before runs are included, as is everything already freed in a block that is still
        // in use.
        if (LiveAllocations(i) != 0)
            total += std::min(FrameBlock::Used(m_Blocks[i].state.load()), m_BlockSize);
    }
    return total;
}

uint32_t FrameAllocator::GetReservedMemorySize() const
{
    return uint32_t(m_BlockCount.load()) * m_BlockSize;
}

void FrameAllocator::FrameMaintenance(bool final)
{
    // The next slot was last current four frame ends ago, so what it still counts has outlived its
    // time.
    const int32_t slot = (m_FrameSlot.load() + 1) % kFrameSlots;
    // What is left of the slot's count is forgiven once logged: the slot counts afresh from here.
    const int32_t sum = SumOfSlot(slot);
    // With a sum of 5 and a baseline of 2, 3 are logged and the baseline becomes 5. The difference
    // can be negative when allocations already forgiven are freed later.
    const int32_t stale = sum - m_FrameBaselines[slot];
    m_FrameBaselines[slot] = sum;
    if (stale > 0)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "FrameAllocator: %d allocations made four frames ago are still alive", stale);
        LogMessage(message, 0, __FILE__, __LINE__, 0x200);
    }
    // Moved only after the sum is taken, so that allocations of the new frame are not taken for
    // old ones.
    m_FrameSlot.store(slot);

    if (!final)
        return;
    // The final call only reports, and once however many blocks are in use; the destructor decides
    // what is freed.
    const int32_t count = m_BlockCount.load();
    for (int32_t i = 0; i < count; ++i)
    {
        if (LiveAllocations(i) != 0)
        {
            LogMessage("FrameAllocator: blocks are still in use at the final frame end", 0, __FILE__, __LINE__,
                       0x200);
            break;
        }
    }
}
