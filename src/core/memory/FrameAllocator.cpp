#include "core/memory/FrameAllocator.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/SystemMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Threads take stripes in turn as they first count an allocation.
std::atomic<uint32_t> s_NextStripe{0};
thread_local uint32_t t_Stripe = ~0u;
} // namespace

std::atomic<int32_t>& FrameAllocator::CountOf(uint32_t slot)
{
    if (!m_Stripes)
        return m_FallbackStripe.counts[slot];
    uint32_t stripe = t_Stripe;
    if (stripe == ~0u)
        t_Stripe = stripe = s_NextStripe.fetch_add(1, std::memory_order_relaxed);
    return m_Stripes[stripe % kCountStripes].counts[slot];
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
    : BaseAllocator(name), m_BlockSize(blockSize), m_MaxBlocks(std::max(maxBlocks, 0))
{
    if (void* memory = SystemAllocate(sizeof(CountStripe) * (kCountStripes + 1)))
    {
        m_StripeMemory = memory;
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + 63) & ~uintptr_t(63);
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
        m_MaxBlocks = 0;
        return;
    }
    m_Blocks = static_cast<FrameBlock*>(table);
    for (int32_t i = 0; i < m_MaxBlocks; ++i)
        new (&m_Blocks[i]) FrameBlock();
    ScopedLock held(m_Lock);
    AddBlock();
}

FrameAllocator::~FrameAllocator()
{
    // A block that still has users stays, so that late readers touch no freed
    // memory; the final frame end has already reported it.
    bool keepTable = false;
    for (int32_t i = 0; i < m_BlockCount.load(); ++i)
    {
        if (FrameBlock::Users(m_Blocks[i].state.load()) == 0)
            SystemFree(m_Blocks[i].memory);
        else
            keepTable = true;
    }
    if (!keepTable)
        SystemFree(m_Blocks);
    // Late frees may still count into the stripes.
    if (!keepTable)
        SystemFree(m_StripeMemory);
}

bool FrameAllocator::AddBlock()
{
    const int32_t count = m_BlockCount.load();
    if (count >= m_MaxBlocks)
        return false;
    char* memory = static_cast<char*>(SystemAllocate(m_BlockSize));
    if (!memory)
        return false;
    m_Blocks[count].memory = memory;
    m_Blocks[count].state.store(0);
    m_BlockCount.store(count + 1, std::memory_order_release);
    m_Current.store(count);
    return true;
}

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

// Under the lock: an idle block other than the current one, else a new block.
bool FrameAllocator::NextBlock()
{
    const int32_t current = m_Current.load();
    const int32_t count = m_BlockCount.load();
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
    const uint64_t region = uint64_t(size) + alignment + 11;
    char* start = nullptr;
    uint32_t location = 0;
    if (region < m_BlockSize)
    {
        for (;;)
        {
            const int32_t index = m_Current.load();
            if (index < 0)
                break;
            FrameBlock& block = m_Blocks[index];
            const uint64_t old = block.state.fetch_add(FrameBlock::kUser | region);
            if (FrameBlock::Used(old) + region <= m_BlockSize)
            {
                start = block.memory + FrameBlock::Used(old);
                location = uint32_t(index);
                break;
            }
            block.state.fetch_sub(FrameBlock::kUser);
            bool exhausted = false;
            m_Lock.Enter();
            if (m_Current.load() == index && !NextBlock())
            {
                int32_t expected = index;
                m_Current.compare_exchange_strong(expected, -1);
                exhausted = true;
            }
            m_Lock.Leave();
            if (exhausted)
                break;
        }
    }
    if (!start)
    {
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

    char* user = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHeaderSize + alignment - 1) &
                                         ~uintptr_t(alignment - 1));
    const uint32_t slot = uint32_t(m_FrameSlot.load(std::memory_order_relaxed));
    uint32_t* header = reinterpret_cast<uint32_t*>(user - kHeaderSize);
    header[0] = size;
    header[1] = (uint32_t(user - start) << kOffsetShift) | location;
    __atomic_store_n(&header[2], (slot << kTagSlotShift) | kLiveTag, __ATOMIC_RELEASE);
    CountOf(slot).fetch_add(1, std::memory_order_relaxed);
    return user;
}

bool FrameAllocator::Deallocate(void* pointer)
{
    if (!pointer)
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
        const uint32_t freed = (tag & ~kTagMask) | kFreedTag;
        if (__atomic_compare_exchange_n(tagWord, &tag, freed, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            break;
    }
    CountOf(tag >> kTagSlotShift).fetch_sub(1, std::memory_order_relaxed);

    const uint32_t location = LocationWord(pointer);
    if (location & kOverflowBit)
    {
        FreeTagged(static_cast<char*>(pointer) - (location >> kOffsetShift), MemoryCategory::TemporaryOverflow);
        m_OverflowCount.fetch_sub(1);
        return true;
    }
    const int32_t index = int32_t(location & 0xFF);
    const uint64_t old = m_Blocks[index].state.fetch_sub(FrameBlock::kUser);
    if (FrameBlock::Users(old) == 1 && m_Current.load() == -1)
    {
        ScopedLock held(m_Lock);
        if (m_Current.load() == -1 && TryReset(index))
            m_Current.store(index);
    }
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
    if (oldSize >= size && reinterpret_cast<uintptr_t>(pointer) % std::max<uint32_t>(alignment, 1) == 0)
        return pointer;
    void* moved = Allocate(size, alignment);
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
        const uint64_t state = m_Blocks[i].state.load();
        if (FrameBlock::Users(state) != 0)
            total += std::min(FrameBlock::Used(state), m_BlockSize);
    }
    return total;
}

uint32_t FrameAllocator::GetReservedMemorySize() const
{
    return uint32_t(m_BlockCount.load()) * m_BlockSize;
}

void FrameAllocator::FrameMaintenance(bool final)
{
    const int32_t slot = (m_FrameSlot.load() + 1) % kFrameSlots;
    // What is left of the slot's count is forgiven once logged: the slot counts afresh from here.
    const int32_t sum = SumOfSlot(slot);
    const int32_t stale = sum - m_FrameBaselines[slot];
    m_FrameBaselines[slot] = sum;
    if (stale > 0)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "FrameAllocator: %d allocations made four frames ago are still alive", stale);
        LogMessage(message, 0, __FILE__, __LINE__, 0x200);
    }
    m_FrameSlot.store(slot);

    if (!final)
        return;
    const int32_t count = m_BlockCount.load();
    for (int32_t i = 0; i < count; ++i)
    {
        if (FrameBlock::Users(m_Blocks[i].state.load()) != 0)
        {
            LogMessage("FrameAllocator: blocks are still in use at the final frame end", 0, __FILE__, __LINE__,
                       0x200);
            break;
        }
    }
}
