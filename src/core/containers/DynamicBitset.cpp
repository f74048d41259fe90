/*
 * Resizes a bit array by filling a new block and freeing the old one only after the copy, so a
 * failed allocation leaves the set as it was.
 */
#include "core/containers/DynamicBitset.h"

#include <cstring>

DynamicBitset::~DynamicBitset()
{
    if (m_Words)
        FreeTagged(m_Words, m_Category);
}

bool DynamicBitset::Resize(uint32_t bitCount, bool fill)
{
    if (bitCount == m_BitCount)
        return true;
    if (bitCount == 0)
    {
        if (m_Words)
            FreeTagged(m_Words, m_Category);
        m_Words = nullptr;
        m_BitCount = 0;
        m_WordCount = 0;
        return true;
    }

    // Widened first, because adding 31 to a count near UINT32_MAX would wrap.
    uint32_t wordCount = uint32_t((uint64_t(bitCount) + 31) / 32);
    uint32_t* words = static_cast<uint32_t*>(
        AllocateTaggedWithFlags(wordCount * 4, 4, m_Category, 0, __FILE__, __LINE__));
    if (!words)
        return false;

    if (bitCount < m_BitCount)
    {
        std::memcpy(words, m_Words, size_t(wordCount) * 4);
    }
    else
    {
        if (m_WordCount)
            std::memcpy(words, m_Words, size_t(m_WordCount) * 4);
        // Growing 5 bits to 40 with fill sets word 1 here and bits 5 to 31 of word 0 below; the
        // final mask then keeps the low 8 bits of word 1.
        std::memset(words + m_WordCount, fill ? 0xFF : 0, size_t(wordCount - m_WordCount) * 4);
        // The old last word's spare bits are 0; they become new bits.
        uint32_t spare = m_BitCount % 32;
        if (fill && spare)
            words[m_WordCount - 1] |= ~0u << spare;
    }
    if (m_Words)
        FreeTagged(m_Words, m_Category);

    m_Words = words;
    m_BitCount = bitCount;
    m_WordCount = wordCount;
    if (bitCount % 32)
        m_Words[wordCount - 1] &= ~(~0u << (bitCount % 32));
    return true;
}
