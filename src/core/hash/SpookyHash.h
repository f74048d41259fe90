#pragma once

#include <cstddef>
#include <cstdint>

// The 128-bit SpookyHash (version 2). Both seeds are read on entry and
// receive the two halves of the hash, so a result can seed the next value.
void SpookyHash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);

// A 128-bit hash chained over several values, each hashed with the result so
// far as its seeds.
struct SpookyHashChain
{
    uint64_t hash[2] = {0, 0};

    void Add(const void* data, size_t length) { SpookyHash128(data, length, &hash[0], &hash[1]); }
    template <class T> void AddValue(const T& value) { Add(&value, sizeof(value)); }
};
