#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// Reverses the bytes of a 2-, 4- or 8-byte value (an 8-byte value: each half
// swapped and the halves exchanged, which is the same).
template <class T> T SwapBytes(T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (sizeof(T) == 1)
        return value;
    else
    {
        using Word = std::conditional_t<sizeof(T) == 2, uint16_t,
                                        std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
        static_assert(sizeof(T) == sizeof(Word), "only 1, 2, 4 and 8 bytes are swapped");
        Word word;
        std::memcpy(&word, &value, sizeof(word));
        if constexpr (sizeof(T) == 2)
            word = __builtin_bswap16(word);
        else if constexpr (sizeof(T) == 4)
            word = __builtin_bswap32(word);
        else
            word = __builtin_bswap64(word);
        std::memcpy(&value, &word, sizeof(word));
        return value;
    }
}
