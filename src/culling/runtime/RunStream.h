#pragma once

#include <algorithm>
#include <cstdint>

// width bits (at most 31) of the stream from bit at; false past its words.
inline bool FlushReadBits(const uint32_t* stream, uint32_t words, uint64_t at, uint32_t width, uint32_t& value)
{
    value = 0;
    if (width == 0)
        return true;
    if (at + width > uint64_t(words) * 32)
        return false;
    const uint64_t word = at / 32, shift = at % 32;
    uint64_t pair = stream[word];
    if (shift + width > 32)
        pair |= uint64_t(stream[word + 1]) << 32;
    value = uint32_t((pair >> shift) & ((uint64_t(1) << width) - 1));
    return true;
}

// The indices of count objects (or clusters) from run entry first of a run
// stream, each handed to take; false when an entry lies outside the stream.
template <typename Take>
bool FlushReadRuns(const uint32_t* stream, uint32_t words, uint32_t indexWidth, uint32_t runWidth,
                   uint32_t first, uint32_t count, Take&& take)
{
    const uint32_t stride = indexWidth + runWidth;
    uint32_t entry = first, remaining = count;
    while (remaining > 0)
    {
        if (!stream || stride == 0)
            return false;
        // With a + b above 31 the two fields are read one after the other.
        uint32_t index, length;
        const uint64_t at = uint64_t(stride) * entry;
        if (!FlushReadBits(stream, words, at, indexWidth, index) ||
            !FlushReadBits(stream, words, at + indexWidth, runWidth, length))
            return false;
        ++entry;
        const uint32_t used = std::min(length, remaining);
        remaining -= used;
        for (uint32_t k = 0; k < used; ++k)
            if (!take(uint64_t(index) + k))
                return false;
    }
    return true;
}
