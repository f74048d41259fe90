#pragma once

#include <cstdint>

// Binary search over a range of {32-bit key, value} pairs sorted by key (any
// pair type whose key is the member first): the first pair whose key is not
// less than the key, or last.
template <class Pair> Pair* LowerBoundInt32Pair(Pair* first, Pair* last, int32_t key)
{
    static_assert(sizeof(first->first) == sizeof(int32_t), "the key is a 32-bit integer");
    auto count = last - first;
    while (count > 0)
    {
        const auto half = count / 2;
        Pair* middle = first + half;
        if (middle->first < key)
        {
            first = middle + 1;
            count -= half + 1;
        }
        else
            count = half;
    }
    return first;
}
