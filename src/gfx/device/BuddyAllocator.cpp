/*
 * Hands out power-of-two blocks of an arena as handles, without touching the arena's memory
 * itself. An allocation picks the smallest fitting level and takes a free bit there, or splits a
 * block from the level above. Freeing walks the other way, joining a block with its free buddy
 * until the buddy is in use or the top level is reached. Threads share the levels through atomics:
 * the bits decide who owns a block, while the free counts and hints steer the search.
 */
#include "gfx/device/BuddyAllocator.h"

#include <bit>
#include <new>

namespace {

uint32_t RoundUpToPowerOfTwo(uint32_t value)
{
    return std::bit_ceil(value < 1 ? 1u : value);
}

uint8_t Log2(uint32_t powerOfTwo)
{
    return static_cast<uint8_t>(std::countr_zero(powerOfTwo));
}

} // namespace

BuddyAllocator::BuddyAllocator(MemoryCategory category, uint32_t minimumBlock, uint32_t maximumBlock,
                               uint32_t topBlockCount)
    : m_Category(category)
{
    // The maximum is compared with the rounded minimum, so the level difference below cannot go
    // negative. Minimum 100 and maximum 50 both become 128, which gives a single level.
    m_MinimumBlock = RoundUpToPowerOfTwo(minimumBlock);
    m_MaximumBlock = RoundUpToPowerOfTwo(maximumBlock < m_MinimumBlock ? m_MinimumBlock : maximumBlock);
    m_TopBlockCount = topBlockCount < 1 ? 1 : topBlockCount;
    m_Log2Minimum = Log2(m_MinimumBlock);
    m_Log2Maximum = Log2(m_MaximumBlock);
    m_TopLevel = static_cast<uint8_t>(m_Log2Maximum - m_Log2Minimum);

    // Widened to 64 bits before multiplying. Minimum 16, maximum 64 and 3 top blocks give 192,
    // rounded up to 256: 16, 8 and 4 bits on the three levels, one word each. The fourth top bit
    // stays clear, since it lies past the blocks asked for.
    const uint64_t arena = std::bit_ceil(static_cast<uint64_t>(m_MaximumBlock) * m_TopBlockCount);
    const uint64_t minimumBlocks = arena >> m_Log2Minimum;
    const int levelCount = m_TopLevel + 1;
    m_Levels = static_cast<Level*>(
        AllocateTagged(sizeof(Level) * levelCount, m_Category, alignof(Level), __FILE__, __LINE__));
    for (int i = 0; i < levelCount; ++i)
    {
        Level* level = new (&m_Levels[i]) Level();
        level->wordCount = static_cast<int32_t>(((minimumBlocks >> i) + 31) / 32);
        level->words = static_cast<std::atomic<uint32_t>*>(AllocateTagged(
            sizeof(std::atomic<uint32_t>) * level->wordCount, m_Category, alignof(uint32_t), __FILE__, __LINE__));
        for (int32_t w = 0; w < level->wordCount; ++w)
            new (&level->words[w]) std::atomic<uint32_t>(0);
        level->freeCount.store(0);
        level->hint.store(0);
    }
    Level& top = m_Levels[m_TopLevel];
    for (uint32_t block = 0; block < m_TopBlockCount; ++block)
        top.words[block / 32].fetch_or(1u << (block % 32));
    top.freeCount.store(static_cast<int32_t>(m_TopBlockCount));
    top.hint.store(static_cast<int32_t>((m_TopBlockCount - 1) / 32));
}

BuddyAllocator::~BuddyAllocator()
{
    for (int i = 0; i <= m_TopLevel; ++i)
    {
        FreeTagged(m_Levels[i].words, m_Category);
        m_Levels[i].~Level();
    }
    FreeTagged(m_Levels, m_Category);
}

bool BuddyAllocator::TakeFromWord(Level& level, int32_t word, uint32_t& index)
{
    std::atomic<uint32_t>& bits = level.words[word];
    uint32_t value = bits.load(std::memory_order_relaxed);
    // A failed exchange reloads value, so a thread that loses a race tries again with the word's
    // current bits until it wins one or none is left.
    while (value != 0)
    {
        const uint32_t bit = static_cast<uint32_t>(std::countr_zero(value));
        if (bits.compare_exchange_weak(value, value & ~(1u << bit), std::memory_order_acq_rel,
                                       std::memory_order_relaxed))
        {
            index = static_cast<uint32_t>(word) * 32 + bit;
            level.freeCount.fetch_sub(1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool BuddyAllocator::TakeBlock(int levelIndex, uint32_t& index)
{
    if (levelIndex > m_TopLevel)
        return false;
    Level& level = m_Levels[levelIndex];
    // The count can lag behind the bits, so a positive count may still end in an empty scan; the
    // code then goes on to split a larger block.
    if (level.freeCount.load(std::memory_order_relaxed) > 0)
    {
        const int32_t hint = level.hint.load(std::memory_order_relaxed);
        if (hint >= 0 && hint < level.wordCount && TakeFromWord(level, hint, index))
            return true;
        for (int32_t word = 0; word < level.wordCount; ++word)
            if (TakeFromWord(level, word, index))
                return true;
    }
    // Split a larger block: keep its first half, free its second.
    uint32_t parent;
    // With minimum 16 and one free block of 64, a request at level 0 recurses to level 2 for index
    // 0, frees index 1 at level 1, then index 1 at level 0, and returns index 0. The freed half
    // needs no merge check, because its buddy is the half being handed out.
    if (!TakeBlock(levelIndex + 1, parent))
        return false;
    MarkFree(levelIndex, parent * 2 + 1);
    index = parent * 2;
    return true;
}

void BuddyAllocator::MarkFree(int levelIndex, uint32_t index)
{
    Level& level = m_Levels[levelIndex];
    level.words[index / 32].fetch_or(1u << (index % 32), std::memory_order_acq_rel);
    level.freeCount.fetch_add(1, std::memory_order_relaxed);
    level.hint.store(static_cast<int32_t>(index / 32), std::memory_order_relaxed);
}

BuddyHandle BuddyAllocator::Allocate(uint32_t size)
{
    int level = 0;
    // With minimum 16, a size of 100 rounds up to 128 and gives level 7 - 4 = 3; sizes up to 16,
    // zero included, stay at level 0.
    if (size > m_MinimumBlock)
        level = Log2(RoundUpToPowerOfTwo(size)) - m_Log2Minimum;
    uint32_t index;
    if (level > m_TopLevel || !TakeBlock(level, index))
        return kBuddyNoAllocation;
    // Storing level + 1 keeps a block at offset 0 apart from kBuddyNoAllocation. The offset has 26
    // bits, so the arena has to stay within 64 MiB.
    return (index << (level + m_Log2Minimum)) | (static_cast<uint32_t>(level + 1) << kBuddyLevelShift);
}

void BuddyAllocator::Free(BuddyHandle handle)
{
    const uint32_t levelBits = handle >> kBuddyLevelShift;
    if (levelBits == 0 || static_cast<int>(levelBits - 1) > m_TopLevel)
        return;
    int levelIndex = static_cast<int>(levelBits - 1);
    uint32_t index = (handle & kBuddyOffsetMask) >> (levelIndex + m_Log2Minimum);
    while (levelIndex < m_TopLevel)
    {
        Level& level = m_Levels[levelIndex];
        std::atomic<uint32_t>& bits = level.words[index / 32];
        const uint32_t own = 1u << (index % 32);
        const uint32_t buddy = 1u << ((index ^ 1) % 32);
        uint32_t value = bits.load(std::memory_order_relaxed);
        bool merged;
        // Buddies differ in the lowest index bit and so share a word, which lets one exchange
        // settle the outcome: either the buddy's bit is cleared and the pair moves up as one
        // block, or the block's own bit is set. Two buddies freed at the same time therefore
        // cannot both miss the merge.
        for (;;)
        {
            merged = (value & buddy) != 0;
            const uint32_t next = merged ? value & ~buddy : value | own;
            if (bits.compare_exchange_weak(value, next, std::memory_order_acq_rel, std::memory_order_relaxed))
                break;
        }
        if (!merged)
        {
            level.freeCount.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        level.freeCount.fetch_sub(1, std::memory_order_relaxed);
        level.hint.store(static_cast<int32_t>(index / 32), std::memory_order_relaxed);
        index >>= 1;
        ++levelIndex;
    }
    MarkFree(levelIndex, index);
}

uint32_t BuddyAllocator::GetBlockSize(BuddyHandle handle) const
{
    const uint32_t levelBits = handle >> kBuddyLevelShift;
    return levelBits == 0 ? 0 : 1u << (levelBits - 1 + m_Log2Minimum);
}

int32_t BuddyAllocator::GetFreeCount(int level) const
{
    return level < 0 || level > m_TopLevel ? 0 : m_Levels[level].freeCount.load();
}

// Reads the bit of this level alone: a block inside a larger free block gives false, because its
// space is recorded at the larger size.
bool BuddyAllocator::IsFree(int level, uint32_t index) const
{
    if (level < 0 || level > m_TopLevel || index / 32 >= static_cast<uint32_t>(m_Levels[level].wordCount))
        return false;
    return (m_Levels[level].words[index / 32].load() >> (index % 32)) & 1;
}
