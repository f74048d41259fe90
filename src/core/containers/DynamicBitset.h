#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

// A resizable array of bits in 32-bit words. Bit i is bit i % 32 of word i / 32;
// the bits of the last word above the bit count are always 0. Owners test, set
// and clear bits on m_Words directly or through BitReference.
class DynamicBitset
{
public:
    explicit DynamicBitset(MemoryCategory category) : m_Category(category) {}
    ~DynamicBitset();
    DynamicBitset(const DynamicBitset&) = delete;
    DynamicBitset& operator=(const DynamicBitset&) = delete;

    // New bits take fill. False when the words could not be had; the set is
    // then unchanged.
    bool Resize(uint32_t bitCount, bool fill);

    MemoryCategory m_Category;
    uint32_t* m_Words = nullptr;
    uint32_t m_BitCount = 0;
    uint32_t m_WordCount = 0;
};

// Assigns one bit of a set.
struct BitReference
{
    BitReference& operator=(bool value)
    {
        uint32_t& word = bitset->m_Words[bit / 32];
        uint32_t mask = 1u << (bit % 32);
        word = value ? word | mask : word & ~mask;
        return *this;
    }

    DynamicBitset* bitset;
    uint32_t bit;
};
