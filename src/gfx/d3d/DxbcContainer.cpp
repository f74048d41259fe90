/*
 * Finds a chunk by tag inside a DXBC shader container, and packs loose chunks into a new container
 * with its checksum. The container's fields are little-endian words, which both directions read
 * and write byte by byte. The checksum runs MD5's block transform but lays out the last block its
 * own way, so a standard MD5 routine gives other digests. Its working state sits in one file-wide
 * scratch context that each run fills and then wipes, so two runs, container builds included, must
 * not overlap. Looking up a chunk does not verify the checksum.
 */
#include "gfx/d3d/DxbcContainer.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"

#include <cstring>

namespace
{

// Assembling the word from bytes works at any alignment, which matters because chunk offsets come
// from the data and need not be multiples of four.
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

// The count must lie in 1..31: zero would shift right by 32, which is undefined. The steps use 4
// to 23.
inline uint32_t Rotate(uint32_t value, int count)
{
    return value << count | value >> (32 - count);
}

// A bitwise choice: y where x has a one, z where it has a zero. G makes the same kind of choice
// with z selecting between x and y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    return z ^ (x & (y ^ z));
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (z & (x ^ y));
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

// One round step: the message word, the sine constant floor(|sin(i + 1)| *
// 2^32) and the rotation are constants of the step, so the 64 steps are
// written out.
#define DXBC_STEP(f, a, b, c, d, word, constant, shift)                                                      \
    a = b + Rotate(a + f(b, c, d) + words[word] + constant, shift)

// Mixes one 64-byte block into the state. Instead of moving values between registers, successive
// steps rotate the order of the a, b, c, d arguments, so the order of the lines matters.
void Transform(uint32_t state[4], const uint8_t* block)
{
    // Containers are little-endian, as is every machine the player runs on.
    uint32_t words[16];
    std::memcpy(words, block, sizeof words);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    DXBC_STEP(F, a, b, c, d, 0, 0xd76aa478, 7);
    DXBC_STEP(F, d, a, b, c, 1, 0xe8c7b756, 12);
    DXBC_STEP(F, c, d, a, b, 2, 0x242070db, 17);
    DXBC_STEP(F, b, c, d, a, 3, 0xc1bdceee, 22);
    DXBC_STEP(F, a, b, c, d, 4, 0xf57c0faf, 7);
    DXBC_STEP(F, d, a, b, c, 5, 0x4787c62a, 12);
    DXBC_STEP(F, c, d, a, b, 6, 0xa8304613, 17);
    DXBC_STEP(F, b, c, d, a, 7, 0xfd469501, 22);
    DXBC_STEP(F, a, b, c, d, 8, 0x698098d8, 7);
    DXBC_STEP(F, d, a, b, c, 9, 0x8b44f7af, 12);
    DXBC_STEP(F, c, d, a, b, 10, 0xffff5bb1, 17);
    DXBC_STEP(F, b, c, d, a, 11, 0x895cd7be, 22);
    DXBC_STEP(F, a, b, c, d, 12, 0x6b901122, 7);
    DXBC_STEP(F, d, a, b, c, 13, 0xfd987193, 12);
    DXBC_STEP(F, c, d, a, b, 14, 0xa679438e, 17);
    DXBC_STEP(F, b, c, d, a, 15, 0x49b40821, 22);
    // From here the word index advances by 5 modulo 16, starting at 1; the third round advances by
    // 3 from 5 and the fourth by 7 from 0. Each round thus uses every word once.
    DXBC_STEP(G, a, b, c, d, 1, 0xf61e2562, 5);
    DXBC_STEP(G, d, a, b, c, 6, 0xc040b340, 9);
    DXBC_STEP(G, c, d, a, b, 11, 0x265e5a51, 14);
    DXBC_STEP(G, b, c, d, a, 0, 0xe9b6c7aa, 20);
    DXBC_STEP(G, a, b, c, d, 5, 0xd62f105d, 5);
    DXBC_STEP(G, d, a, b, c, 10, 0x02441453, 9);
    DXBC_STEP(G, c, d, a, b, 15, 0xd8a1e681, 14);
    DXBC_STEP(G, b, c, d, a, 4, 0xe7d3fbc8, 20);
    DXBC_STEP(G, a, b, c, d, 9, 0x21e1cde6, 5);
    DXBC_STEP(G, d, a, b, c, 14, 0xc33707d6, 9);
    DXBC_STEP(G, c, d, a, b, 3, 0xf4d50d87, 14);
    DXBC_STEP(G, b, c, d, a, 8, 0x455a14ed, 20);
    DXBC_STEP(G, a, b, c, d, 13, 0xa9e3e905, 5);
    DXBC_STEP(G, d, a, b, c, 2, 0xfcefa3f8, 9);
    DXBC_STEP(G, c, d, a, b, 7, 0x676f02d9, 14);
    DXBC_STEP(G, b, c, d, a, 12, 0x8d2a4c8a, 20);
    DXBC_STEP(H, a, b, c, d, 5, 0xfffa3942, 4);
    DXBC_STEP(H, d, a, b, c, 8, 0x8771f681, 11);
    DXBC_STEP(H, c, d, a, b, 11, 0x6d9d6122, 16);
    DXBC_STEP(H, b, c, d, a, 14, 0xfde5380c, 23);
    DXBC_STEP(H, a, b, c, d, 1, 0xa4beea44, 4);
    DXBC_STEP(H, d, a, b, c, 4, 0x4bdecfa9, 11);
    DXBC_STEP(H, c, d, a, b, 7, 0xf6bb4b60, 16);
    DXBC_STEP(H, b, c, d, a, 10, 0xbebfbc70, 23);
    DXBC_STEP(H, a, b, c, d, 13, 0x289b7ec6, 4);
    DXBC_STEP(H, d, a, b, c, 0, 0xeaa127fa, 11);
    DXBC_STEP(H, c, d, a, b, 3, 0xd4ef3085, 16);
    DXBC_STEP(H, b, c, d, a, 6, 0x04881d05, 23);
    DXBC_STEP(H, a, b, c, d, 9, 0xd9d4d039, 4);
    DXBC_STEP(H, d, a, b, c, 12, 0xe6db99e5, 11);
    DXBC_STEP(H, c, d, a, b, 15, 0x1fa27cf8, 16);
    DXBC_STEP(H, b, c, d, a, 2, 0xc4ac5665, 23);
    DXBC_STEP(I, a, b, c, d, 0, 0xf4292244, 6);
    DXBC_STEP(I, d, a, b, c, 7, 0x432aff97, 10);
    DXBC_STEP(I, c, d, a, b, 14, 0xab9423a7, 15);
    DXBC_STEP(I, b, c, d, a, 5, 0xfc93a039, 21);
    DXBC_STEP(I, a, b, c, d, 12, 0x655b59c3, 6);
    DXBC_STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10);
    DXBC_STEP(I, c, d, a, b, 10, 0xffeff47d, 15);
    DXBC_STEP(I, b, c, d, a, 1, 0x85845dd1, 21);
    DXBC_STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6);
    DXBC_STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10);
    DXBC_STEP(I, c, d, a, b, 6, 0xa3014314, 15);
    DXBC_STEP(I, b, c, d, a, 13, 0x4e0811a1, 21);
    DXBC_STEP(I, a, b, c, d, 4, 0xf7537e82, 6);
    DXBC_STEP(I, d, a, b, c, 11, 0xbd3af235, 10);
    DXBC_STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15);
    DXBC_STEP(I, b, c, d, a, 9, 0xeb86d391, 21);
    // Adding to the old state, not replacing it, chains each block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef DXBC_STEP

DxbcChecksumContext s_Scratch;

} // namespace

// Outside a running computation the context reads as all zeros, since each run ends by wiping it.
const DxbcChecksumContext& GetDxbcChecksumScratch()
{
    return s_Scratch;
}

// Whole 64-byte blocks are hashed in place; the remainder goes through the context's block with
// the padding. For 100 bytes, 64 are hashed directly and 36 remain.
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

    // The bit count is kept to 32 bits, so it wraps from 512 MB on. For 100 bytes it is 800, and
    // the tail word is 800 / 4 with the lowest bit set, 201.
    const uint32_t bits = uint32_t(uint64_t(length) * 8);
    const uint32_t tail = (bits >> 2) | 1;
    const size_t rest = length - whole;
    uint8_t* block = context.block;
    // The final block needs four bytes for the bit count, one for the 0x80 marker and four for the
    // tail, which leaves room for at most 55 bytes of data.
    if (rest < 56)
    {
        WriteWord(block, bits);
        // An empty remainder skips the copy, so null data of length zero never reaches memcpy.
        if (rest)
            std::memcpy(block + 4, bytes + whole, rest);
        block[4 + rest] = 0x80;
        std::memset(block + 5 + rest, 0, 60 - (5 + rest));
        WriteWord(block + 60, tail);
        Transform(context.state, block);
    }
    else
    {
        // With 56 to 63 bytes left, data and marker fill a block of their own, without the leading
        // bit count; a second block then carries just the bit count, zeros and the tail.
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

// Returns the first chunk with the tag, pointing at its header inside the caller's container, or
// null. Data too short or without the magic gives null silently, while a bad chunk table is
// logged. Chunks after the match are not checked.
const uint8_t* FindDxbcChunk(const void* container, size_t length, uint32_t tag)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(container);
    if (!bytes || length < kDxbcHeaderSize || ReadWord(bytes) != kDxbcMagic)
        return nullptr;
    const uint32_t count = ReadWord(bytes + 28);
    // Dividing the space left avoids the overflow that multiplying the count could cause, and
    // keeps every read of the offset table inside the container.
    if (count > (length - kDxbcHeaderSize) / 4)
    {
        LogMessage(FormatString("A DXBC container of %zu bytes claims %u chunks.", length, count).c_str(), 0,
                   __FILE__, __LINE__, 1);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = ReadWord(bytes + kDxbcHeaderSize + 4 * size_t(i));
        // The order matters: each test ensures that the unsigned subtraction in the next one
        // cannot wrap.
        if (offset > length || length - offset < kDxbcChunkHeaderSize ||
            ReadWord(bytes + offset + 4) > length - offset - kDxbcChunkHeaderSize)
        {
            LogMessage(
                FormatString("Chunk %u of a DXBC container of %zu bytes lies outside it.", i, length).c_str(),
                0, __FILE__, __LINE__, 1);
            return nullptr;
        }
        if (ReadWord(bytes + offset) == tag)
            return bytes + offset;
    }
    return nullptr;
}

// Each input chunk starts with its own header, whose second word gives the payload size and is
// trusted as it stands. Chunks keep their order and get no padding between them. They must not
// point into the output, which is overwritten before they are copied.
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
    // This comes last because the checksum covers everything after its own field: version, total
    // size, count, offsets and chunks. Changing any of them later makes it stale.
    ComputeDxbcChecksum(bytes + 20, total - 20, bytes + 4);
}
