#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A page-aligned buffer for the benchmarks that read files. The kernel copies
// into a buffer 16 bytes past a cache-line boundary several times slower than
// into an aligned one, so every read of ours and of a peer goes into one of
// these: where the heap put a vector must not decide a ratio.
struct PageBuffer
{
    explicit PageBuffer(size_t bytes)
        : size(bytes), data(static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) & ~size_t(4095))))
    {
    }
    ~PageBuffer() { std::free(data); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    size_t size;
    uint8_t* data;
};
