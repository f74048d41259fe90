#pragma once

#include <cstddef>
#include <cstdint>

// A bump allocator over a caller's buffer: carves round up to 16 bytes, a
// carve that would pass the end gives null, and releases go back to a
// position taken earlier, in the opposite order of the carves.
struct WorkArena
{
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    uint8_t* current = nullptr;
    size_t size = 0;

    void Reset(uint8_t* first, uint8_t* last)
    {
        begin = current = first;
        end = last;
        size = size_t(last - first);
    }
    void* Allocate(size_t bytes)
    {
        const size_t rounded = (bytes + 15) & ~size_t(15);
        if (rounded > size_t(end - current))
            return nullptr;
        void* at = current;
        current += rounded;
        return at;
    }
    void Release(void* position) { current = static_cast<uint8_t*>(position); }
    size_t Free() const { return size_t(end - current); }

    // An array of words behind a 16-byte header whose first word is its
    // length in words; the array, or null when it does not fit.
    uint32_t* AllocateWords(uint32_t words)
    {
        uint32_t* header = static_cast<uint32_t*>(Allocate(16 + size_t(words) * 4));
        if (!header)
            return nullptr;
        header[0] = words;
        return header + 4;
    }
    // Releases an array carved by AllocateWords.
    void ReleaseWords(uint32_t* words) { Release(words - 4); }
};
