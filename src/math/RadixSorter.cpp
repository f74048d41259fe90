/*
 * Sorts indices rather than keys, byte by byte from the lowest to the highest. One scan of the
 * keys fills the histograms for all four bytes and detects input already in order; each pass then
 * scatters the ranks into the second buffer and swaps the two. The ranks outlive the call and seed
 * the next sort of the same count.
 */
#include "math/RadixSorter.h"

#include "core/memory/Allocation.h"
#include "math/StripAllocation.h"

#include <cstring>
#include <utility>

RadixSorter::~RadixSorter()
{
    OperatorDelete(m_Ranks);
    OperatorDelete(m_Ranks2);
}

void RadixSorter::ResetRanks(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        m_Ranks[i] = i;
    m_Count = count;
}

bool RadixSorter::Sort(const uint32_t* keys, uint32_t count, bool isSigned)
{
    if (count > m_Capacity)
    {
        // Old ranks need no copying: a larger count could not use them as a permutation.
        OperatorDelete(m_Ranks);
        OperatorDelete(m_Ranks2);
        m_Ranks = AllocateStripArray<uint32_t>(count);
        m_Ranks2 = AllocateStripArray<uint32_t>(count);
        if (!m_Ranks || !m_Ranks2)
        {
            OperatorDelete(m_Ranks);
            OperatorDelete(m_Ranks2);
            // Null pointers keep the destructor from freeing twice, and zero capacity makes the
            // next non-empty Sort allocate again.
            m_Ranks = m_Ranks2 = nullptr;
            m_Capacity = m_Count = 0;
            return false;
        }
        m_Capacity = count;
        ResetRanks(count);
    }
    else if (count != m_Count)
    {
        // Ranks of a different number of keys are no permutation of these.
        ResetRanks(count);
    }
    // Must precede the scans, which read ranks[0]; m_Ranks may still be null here.
    if (count == 0)
        return true;

    // Byte counts do not depend on key order, so they stay valid while the passes reorder the
    // ranks.
    std::memset(m_Histogram, 0, sizeof(m_Histogram));
    bool sorted = true;
    const uint32_t* ranks = m_Ranks;
    if (isSigned)
    {
        int32_t previous = int32_t(keys[ranks[0]]);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t key = keys[ranks[i]];
            sorted &= int32_t(key) >= previous;
            previous = int32_t(key);
            ++m_Histogram[0][key & 0xFF];
            ++m_Histogram[1][(key >> 8) & 0xFF];
            ++m_Histogram[2][(key >> 16) & 0xFF];
            ++m_Histogram[3][key >> 24];
        }
    }
    else
    {
        uint32_t previous = keys[ranks[0]];
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t key = keys[ranks[i]];
            sorted &= key >= previous;
            previous = key;
            ++m_Histogram[0][key & 0xFF];
            ++m_Histogram[1][(key >> 8) & 0xFF];
            ++m_Histogram[2][(key >> 16) & 0xFF];
            ++m_Histogram[3][key >> 24];
        }
    }
    if (sorted)
        return true;

    for (int pass = 0; pass < 4; ++pass)
    {
        const uint32_t* counts = m_Histogram[pass];
        const unsigned shift = unsigned(pass) * 8;
        // Every key has the same byte here: the pass would change nothing.
        if (counts[(keys[0] >> shift) & 0xFF] == count)
            continue;

        if (isSigned && pass == 3)
        {
            // Negative keys (top byte 128..255) come first.
            uint32_t negatives = 0;
            for (int i = 128; i < 256; ++i)
                negatives += counts[i];
            // For keys -1 and 5 the top bytes are 255 and 0: negatives is 1, so -1 gets slot 0 and
            // 5 slot 1.
            m_Offsets[128] = 0;
            for (int i = 129; i < 256; ++i)
                m_Offsets[i] = m_Offsets[i - 1] + counts[i - 1];
            m_Offsets[0] = negatives;
            for (int i = 1; i < 128; ++i)
                m_Offsets[i] = m_Offsets[i - 1] + counts[i - 1];
        }
        else
        {
            m_Offsets[0] = 0;
            for (int i = 1; i < 256; ++i)
                m_Offsets[i] = m_Offsets[i - 1] + counts[i - 1];
        }

        for (uint32_t i = 0; i < count; ++i)
        {
            // Walking in current rank order keeps keys with equal bytes in sequence; otherwise
            // this pass would undo the earlier ones.
            const uint32_t id = m_Ranks[i];
            m_Ranks2[m_Offsets[(keys[id] >> shift) & 0xFF]++] = id;
        }
        std::swap(m_Ranks, m_Ranks2);
    }
    return true;
}
