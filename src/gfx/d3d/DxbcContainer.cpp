#include "gfx/d3d/DxbcContainer.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"

#include <cstring>

namespace
{

uint32_t ReadWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void WriteWord(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

constexpr uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t Rotate(uint32_t value, uint32_t count)
{
    return value << count | value >> (32 - count);
}

// The 64 rounds over one block, written out per group so that the compiler
// keeps the four words and the message in registers.
#define DXBC_STEP(F, a, b, c, d, i, g)                                         \
    a = b + Rotate(a + (F) + kSines[i] + words[g], kShifts[i])

void Transform(uint32_t state[4], const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = ReadWord(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 16; i += 4)
    {
        DXBC_STEP((b & c) | (~b & d), a, b, c, d, i, i);
        DXBC_STEP((a & b) | (~a & c), d, a, b, c, i + 1, i + 1);
        DXBC_STEP((d & a) | (~d & b), c, d, a, b, i + 2, i + 2);
        DXBC_STEP((c & d) | (~c & a), b, c, d, a, i + 3, i + 3);
    }
    for (int i = 16; i < 32; i += 4)
    {
        DXBC_STEP((b & d) | (c & ~d), a, b, c, d, i, (5 * i + 1) & 15);
        DXBC_STEP((a & c) | (b & ~c), d, a, b, c, i + 1, (5 * (i + 1) + 1) & 15);
        DXBC_STEP((d & b) | (a & ~b), c, d, a, b, i + 2, (5 * (i + 2) + 1) & 15);
        DXBC_STEP((c & a) | (d & ~a), b, c, d, a, i + 3, (5 * (i + 3) + 1) & 15);
    }
    for (int i = 32; i < 48; i += 4)
    {
        DXBC_STEP(b ^ c ^ d, a, b, c, d, i, (3 * i + 5) & 15);
        DXBC_STEP(a ^ b ^ c, d, a, b, c, i + 1, (3 * (i + 1) + 5) & 15);
        DXBC_STEP(d ^ a ^ b, c, d, a, b, i + 2, (3 * (i + 2) + 5) & 15);
        DXBC_STEP(c ^ d ^ a, b, c, d, a, i + 3, (3 * (i + 3) + 5) & 15);
    }
    for (int i = 48; i < 64; i += 4)
    {
        DXBC_STEP(c ^ (b | ~d), a, b, c, d, i, (7 * i) & 15);
        DXBC_STEP(b ^ (a | ~c), d, a, b, c, i + 1, (7 * (i + 1)) & 15);
        DXBC_STEP(a ^ (d | ~b), c, d, a, b, i + 2, (7 * (i + 2)) & 15);
        DXBC_STEP(d ^ (c | ~a), b, c, d, a, i + 3, (7 * (i + 3)) & 15);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef DXBC_STEP

DxbcChecksumContext s_Scratch;

} // namespace

const DxbcChecksumContext& GetDxbcChecksumScratch()
{
    return s_Scratch;
}

void ComputeDxbcChecksum(const void* data, size_t length, uint8_t out[16])
{
    DxbcChecksumContext& context = s_Scratch;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t whole = length & ~size_t(63);
    for (size_t offset = 0; offset < whole; offset += 64)
        Transform(context.state, bytes + offset);

    const uint32_t bits = uint32_t(uint64_t(length) * 8);
    const uint32_t tail = (bits >> 2) | 1;
    const size_t rest = length - whole;
    uint8_t* block = context.block;
    if (rest < 56)
    {
        WriteWord(block, bits);
        if (rest)
            std::memcpy(block + 4, bytes + whole, rest);
        block[4 + rest] = 0x80;
        std::memset(block + 5 + rest, 0, 60 - (5 + rest));
        WriteWord(block + 60, tail);
        Transform(context.state, block);
    }
    else
    {
        std::memcpy(block, bytes + whole, rest);
        block[rest] = 0x80;
        std::memset(block + rest + 1, 0, 64 - (rest + 1));
        Transform(context.state, block);
        WriteWord(block, bits);
        std::memset(block + 4, 0, 56);
        WriteWord(block + 60, tail);
        Transform(context.state, block);
    }
    for (int i = 0; i < 4; ++i)
        WriteWord(out + 4 * i, context.state[i]);

    // The block held program bytes and the state is derived from them; a
    // volatile wipe keeps the compiler from dropping it as a dead store.
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&context);
    for (size_t i = 0; i < sizeof context; ++i)
        wipe[i] = 0;
}

const uint8_t* FindDxbcChunk(const void* container, size_t length, uint32_t tag)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(container);
    if (!bytes || length < kDxbcHeaderSize || ReadWord(bytes) != kDxbcMagic)
        return nullptr;
    const uint32_t count = ReadWord(bytes + 28);
    if (count > (length - kDxbcHeaderSize) / 4)
    {
        LogMessage(FormatString("A DXBC container of %zu bytes claims %u chunks.", length, count).c_str(), 0, __FILE__,
                   __LINE__, 1);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = ReadWord(bytes + kDxbcHeaderSize + 4 * size_t(i));
        if (offset > length || length - offset < kDxbcChunkHeaderSize ||
            ReadWord(bytes + offset + 4) > length - offset - kDxbcChunkHeaderSize)
        {
            LogMessage(FormatString("Chunk %u of a DXBC container of %zu bytes lies outside it.", i, length).c_str(), 0,
                       __FILE__, __LINE__, 1);
            return nullptr;
        }
        if (ReadWord(bytes + offset) == tag)
            return bytes + offset;
    }
    return nullptr;
}

void BuildDxbcContainer(const uint8_t* const* chunks, size_t count, DynamicArray<uint8_t>& out)
{
    size_t total = kDxbcHeaderSize;
    for (size_t i = 0; i < count; ++i)
        total += ReadWord(chunks[i] + 4) + kDxbcChunkHeaderSize + 4;
    out.ResizeUninitialized(total);
    uint8_t* bytes = out.data();
    WriteWord(bytes, kDxbcMagic);
    std::memset(bytes + 4, 0, 16);
    WriteWord(bytes + 20, 1);
    WriteWord(bytes + 24, uint32_t(total));
    WriteWord(bytes + 28, uint32_t(count));
    size_t offset = kDxbcHeaderSize + 4 * count;
    for (size_t i = 0; i < count; ++i)
    {
        const size_t size = ReadWord(chunks[i] + 4) + kDxbcChunkHeaderSize;
        WriteWord(bytes + kDxbcHeaderSize + 4 * i, uint32_t(offset));
        std::memcpy(bytes + offset, chunks[i], size);
        offset += size;
    }
    ComputeDxbcChecksum(bytes + 20, total - 20, bytes + 4);
}
