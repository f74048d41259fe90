#pragma once

#include <cstdint>
#include <cstring>

// Two-level segregated-fit heap over one caller-supplied memory area: constant-time
// allocate and free, no locks, no allocation of its own. The control block sits at
// the start of the area and the pool right behind it. Block links are 32-bit
// offsets from the area's start, so every size and limit below is that of the
// format as specified: 4-byte granularity, 12-byte smallest block, pools up to 2^30.
class TlsfHeap
{
public:
    static constexpr uint32_t kControlBlockSize = 3188;
    static constexpr uint32_t kMinimumAreaSize = 3208;
    static constexpr uint32_t kMaximumAreaSize = 1073745020;

    // Builds a heap over bytes of memory; null (with a diagnostic line on the
    // standard output) when the usable pool would be smaller than 12 bytes or
    // larger than 2^30.
    static TlsfHeap* Create(void* memory, uint32_t bytes);

    void* AllocateAligned(uint32_t alignment, uint32_t size);
    void Free(void* pointer);
    void* ReallocateAligned(void* pointer, uint32_t alignment, uint32_t size);
    // Usable size of a block (0 for null): its size word, just before the
    // pointer, without the two flag bits. Inline, as every heap block's
    // allocation and free asks it for the statistics.
    static uint32_t BlockSize(const void* pointer)
    {
        if (!pointer)
            return 0;
        uint32_t word;
        std::memcpy(&word, static_cast<const char*>(pointer) - sizeof word, sizeof word);
        return word & ~3u;
    }

    // 0 when consistent, else minus the number of failed tests.
    int Check() const;

    using Walker = void (*)(void* pointer, uint32_t size, bool used, void* userData);
    // Every block of the pool in address order up to the sentinel; a null walker prints each block.
    void WalkPool(Walker walker, void* userData) const;

    TlsfHeap() = delete;
};
