#pragma once

#include <cstdint>

// Sorts 32-bit keys by rank: after Sort, GetRanks()[i] is the index of the
// i-th smallest key; the keys are not moved. The sort is stable, and a sort
// of the same number of keys starts from the previous ranks, so chained sorts
// order by the last key first and then by the earlier ones.
class RadixSorter
{
public:
    RadixSorter() = default;
    RadixSorter(const RadixSorter&) = delete;
    RadixSorter& operator=(const RadixSorter&) = delete;
    ~RadixSorter();

    // False only when the rank arrays could not be had (no ranks then).
    bool Sort(const uint32_t* keys, uint32_t count, bool isSigned);
    const uint32_t* GetRanks() const { return m_Ranks; }
    uint32_t GetCount() const { return m_Count; }

private:
    void ResetRanks(uint32_t count);

    uint32_t m_Histogram[4][256];
    uint32_t m_Offsets[256];
    uint32_t* m_Ranks = nullptr;
    uint32_t* m_Ranks2 = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
};
