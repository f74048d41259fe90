#pragma once

#include <cstdint>

// The walk over one data block that both its structure check and its
// byte-order conversion share: every count, offset and index is bounded
// against the block's size before anything at it is read or swapped.
namespace LightingBlockWalk
{

// Sizes saturate at this value, which no block reaches, so an overflowing
// product or sum fails the bound instead of wrapping into it.
constexpr uint64_t kBeyond = UINT64_MAX;

inline uint64_t Mul(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kBeyond : r;
}

inline uint64_t Add(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? kBeyond : r;
}

// Rounds up to a multiple of a power of two.
inline uint64_t AlignUp(uint64_t x, uint64_t a)
{
    return x > kBeyond - (a - 1) ? kBeyond : (x + a - 1) & ~(a - 1);
}

struct Walk
{
    uint8_t* base = nullptr;
    uint64_t size = 0;
    // Counts are stored in the other byte order (a conversion to the machine's
    // order that has not swapped them yet): read them reversed.
    bool foreign = false;
    // Swap the fields walked over; otherwise only bound them (and check the
    // indices, which a swapping walk has already had checked).
    bool swapping = false;
    // A swapping walk converts headers before the body that reads them.
    bool headerFirst = false;
    // Output positions a solve table's probes may take (the probe set's count).
    uint64_t outputLimit = kBeyond;
    const char* fault = nullptr;

    bool Fail(const char* what)
    {
        if (!fault)
            fault = what;
        return false;
    }

    bool Need(uint64_t offset, uint64_t bytes, const char* what)
    {
        if (offset > size || bytes > size - offset)
            return Fail(what);
        return true;
    }

    uint8_t U8(uint64_t offset) const { return base[offset]; }
    uint16_t U16(uint64_t offset) const;
    uint32_t U32(uint64_t offset) const;

    // Bounds count elements of the width at offset and swaps them when swapping.
    bool Swap16(uint64_t offset, uint64_t count, const char* what);
    bool Swap32(uint64_t offset, uint64_t count, const char* what);
    bool Swap64(uint64_t offset, uint64_t count, const char* what);
};

// Reverses the bytes of count elements of T (2, 4 or 8 bytes) from p, which
// need not be aligned.
template <typename T>
void SwapRun(uint8_t* p, uint64_t count);

// One walker per converted block type; false with walk.fault set when the
// block's contents lead outside it. Types without a layout return true.
bool WalkBlock(uint16_t blockType, Walk& walk);
bool HasBlockLayout(uint16_t blockType);

// The cube map index block's two steps (header words, then the body that reads
// its counts from the header as they stand).
bool WalkIndexBlockHeader(Walk& walk);
bool WalkIndexBlockBody(Walk& walk);

} // namespace LightingBlockWalk
