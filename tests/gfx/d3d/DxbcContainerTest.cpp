/*
 * Lays out shader containers from hand-made chunks, then checks the checksum, the byte layout and
 * the look-up by tag. The tests share one layout: the magic word at byte 0, the 16-byte checksum
 * at 4, the word 1 at 20, the total size at 24, the chunk count at 28 and the offset table from
 * 32. The checksum covers everything from byte 20 on, so it has to be computed after the rest is
 * in place. Expected checksums come from a second implementation, while the damage test overwrites
 * single words of a valid container and also counts the log records.
 */
#include "gfx/d3d/DxbcContainer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstring>
#include <vector>

namespace
{

// Copying instead of casting lets the tests read a word at any byte address, since chunks of odd
// size leave later ones unaligned. The value is in the byte order of the machine.
uint32_t Word(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The size word counts the payload without the 8 header bytes, so Chunk(tag, 40, fill) is 48 bytes
// long. The whole vector is filled first and the header then written over its start.
std::vector<uint8_t> Chunk(uint32_t tag, uint32_t size, uint8_t fill)
{
    std::vector<uint8_t> chunk(8 + size, fill);
    std::memcpy(chunk.data(), &tag, 4);
    std::memcpy(chunk.data() + 4, &size, 4);
    return chunk;
}

// Since 131 is odd, the pattern runs through all 256 byte values before it repeats, so
// neighbouring 64-byte blocks differ and a skipped or swapped block changes the checksum.
std::vector<uint8_t> Bytes(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 131 + 7);
    return bytes;
}

// The checksum built independently over OpenSSL's MD5 block transform: its
// whole blocks through MD5_Update, then the two last-block forms by hand,
// reading the state words the context keeps.
std::vector<uint8_t> ReferenceChecksum(const std::vector<uint8_t>& data)
{
    MD5_CTX context;
    MD5_Init(&context);
    // Rounds down to a multiple of 64: 100 bytes give 64 here and a rest of 36.
    const size_t whole = data.size() & ~size_t(63);
    if (whole)
        MD5_Update(&context, data.data(), whole);
    const size_t rest = data.size() - whole;
    const uint32_t bits = uint32_t(data.size() * 8);
    // For 100 bytes, bits is 800 and the tail word is 200 | 1 = 201.
    const uint32_t tail = (bits >> 2) | 1;
    uint8_t block[64] = {};
    // The bit count takes 4 bytes, the marker 1 and the tail word 4, which leaves 55 bytes for
    // data. With rest = 55 the marker lands on byte 59, right before the tail word at 60.
    if (rest < 56)
    {
        std::memcpy(block, &bits, 4);
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (rest)
            std::memcpy(block + 4, data.data() + whole, rest);
        block[4 + rest] = 0x80;
        std::memcpy(block + 60, &tail, 4);
        // MD5_Update transforms full 64-byte blocks at once, so the state words are current after
        // this call. MD5_Final is not used because it would append MD5's own padding and length.
        MD5_Update(&context, block, 64);
    }
    else
    {
        // Here the rest starts at byte 0, without the bit count in front, and the marker follows
        // at 56 to 63. Count and tail word move to a second block that is otherwise zero.
        std::memcpy(block, data.data() + whole, rest);
        block[rest] = 0x80;
        MD5_Update(&context, block, 64);
        std::memset(block, 0, 64);
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 60, &tail, 4);
        MD5_Update(&context, block, 64);
    }
    const uint32_t state[4] = {context.A, context.B, context.C, context.D};
    std::vector<uint8_t> out(16);
    std::memcpy(out.data(), state, 16);
    return out;
}

// The last block's form decides where the 0x80 marker sits; r = L mod 64 of
// 55 and 0 fit it into one block beside the bit count, 56 and above need two.
TEST(DxbcChecksum, MatchesTheTransformOverEveryLastBlockForm)
{
    // 119 and 120 are 64 + 55 and 64 + 56, so they repeat the one-block and two-block endings
    // after a whole block.
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 4000, 4096})
    {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> data = Bytes(length);
        uint8_t out[16];
        ComputeDxbcChecksum(data.data(), data.size(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), ReferenceChecksum(data));
    }
}

TEST(DxbcChecksum, DiffersFromPlainMd5AndWipesItsContext)
{
    const std::vector<uint8_t> data = Bytes(100);
    uint8_t out[16];
    ComputeDxbcChecksum(data.data(), data.size(), out);
    uint8_t md5[16];
    MD5(data.data(), data.size(), md5);
    EXPECT_NE(0, std::memcmp(out, md5, 16));

    // The scratch context is shared state that the call above has used, so it must be read after
    // that call for the zero check to mean anything.
    const DxbcChecksumContext& scratch = GetDxbcChecksumScratch();
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&scratch);
    for (size_t i = 0; i < sizeof scratch; ++i)
        ASSERT_EQ(0, raw[i]) << "byte " << i;
}

TEST(DxbcContainer, EmptyContainerIsItsHeader)
{
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    BuildDxbcContainer(nullptr, 0, out);
    ASSERT_EQ(32u, out.size());
    EXPECT_EQ(kDxbcMagic, Word(out.data()));
    EXPECT_EQ(1u, Word(out.data() + 20));
    EXPECT_EQ(32u, Word(out.data() + 24));
    EXPECT_EQ(0u, Word(out.data() + 28));
    uint8_t checksum[16];
    // With no chunks, the summed range is just the version, size and count words: 32 - 20 = 12
    // bytes.
    ComputeDxbcChecksum(out.data() + 20, 12, checksum);
    EXPECT_EQ(0, std::memcmp(checksum, out.data() + 4, 16));
}

TEST(DxbcContainer, ChunksGoBackToBackInOrder)
{
    const std::vector<uint8_t> one = Chunk(MakeDxbcTag('I', 'S', 'G', 'N'), 40, 0xAA);
    {
        const uint8_t* chunks[] = {one.data()};
        DynamicArray<uint8_t> out(MemoryCategory::Temporary);
        BuildDxbcContainer(chunks, 1, out);
        // 32 header bytes, one 4-byte table entry and the 48-byte chunk make 84, with the chunk at
        // offset 36.
        ASSERT_EQ(84u, out.size());
        EXPECT_EQ(84u, Word(out.data() + 24));
        EXPECT_EQ(36u, Word(out.data() + 32));
        EXPECT_EQ(0, std::memcmp(out.data() + 36, one.data(), one.size()));
    }
    // A payload of 13 makes this chunk 21 bytes long, so the next one starts at 40 + 21 = 61. That
    // proves no alignment padding is inserted.
    const std::vector<uint8_t> two = Chunk(MakeDxbcTag('S', 'H', 'E', 'X'), 13, 0x55);
    const uint8_t* chunks[] = {two.data(), one.data()};
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    BuildDxbcContainer(chunks, 2, out);
    const size_t first = 32 + 8;
    ASSERT_EQ(first + two.size() + one.size(), out.size());
    EXPECT_EQ(first, Word(out.data() + 32));
    EXPECT_EQ(first + two.size(), Word(out.data() + 36));
    EXPECT_EQ(0, std::memcmp(out.data() + first, two.data(), two.size()));
    EXPECT_EQ(0, std::memcmp(out.data() + first + two.size(), one.data(), one.size()));
    uint8_t checksum[16];
    ComputeDxbcChecksum(out.data() + 20, out.size() - 20, checksum);
    EXPECT_EQ(0, std::memcmp(checksum, out.data() + 4, 16));

    // Re-built from its own chunks, a container comes out byte for byte.
    const uint8_t* again[] = {FindDxbcChunk(out.data(), out.size(), MakeDxbcTag('S', 'H', 'E', 'X')),
                              FindDxbcChunk(out.data(), out.size(), MakeDxbcTag('I', 'S', 'G', 'N'))};
    DynamicArray<uint8_t> rebuilt(MemoryCategory::Temporary);
    BuildDxbcContainer(again, 2, rebuilt);
    ASSERT_EQ(out.size(), rebuilt.size());
    EXPECT_EQ(0, std::memcmp(out.data(), rebuilt.data(), out.size()));
}

TEST(DxbcContainer, FindReturnsTheFirstChunkOfATag)
{
    const uint32_t tag = MakeDxbcTag('R', 'D', 'E', 'F');
    const std::vector<uint8_t> a = Chunk(tag, 4, 1);
    const std::vector<uint8_t> b = Chunk(tag, 4, 2);
    const uint8_t* chunks[] = {a.data(), b.data()};
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    BuildDxbcContainer(chunks, 2, out);
    const uint8_t* found = FindDxbcChunk(out.data(), out.size(), tag);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(out.data() + Word(out.data() + 32), found);
    // Byte 8 is the first payload byte after the chunk header. The fill value 1 identifies the
    // first of the two chunks with equal tags.
    EXPECT_EQ(1, found[8]);
    EXPECT_EQ(nullptr, FindDxbcChunk(out.data(), out.size(), MakeDxbcTag('S', 'T', 'A', 'T')));
    // The table and chunks are still intact, so the null result comes from the magic word alone.
    out[0] = 'X';
    EXPECT_EQ(nullptr, FindDxbcChunk(out.data(), out.size(), tag));
}

// Program data comes from asset files: a damaged header or table must not
// send the look-up outside the bytes it was given.
TEST(DxbcContainer, FindRefusesCountsOffsetsAndSizesOutsideTheContainer)
{
    const uint32_t tag = MakeDxbcTag('S', 'H', 'E', 'X');
    const std::vector<uint8_t> chunk = Chunk(tag, 16, 3);
    const uint8_t* chunks[] = {chunk.data()};
    DynamicArray<uint8_t> built(MemoryCategory::Temporary);
    BuildDxbcContainer(chunks, 1, built);
    const std::vector<uint8_t> good(built.begin(), built.end());

    struct Damage
    {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // The good container is 32 + 4 + 8 + 16 = 60 bytes, with its chunk at 36 and that chunk's size
    // word at 40. A size of 17 is one byte too many. The huge values catch 32-bit wrap-around:
    // 0x40000000 entries of 4 bytes wrap to 0, and 0xFFFFFFFC + 8 wraps to 4.
    const Damage damages[] = {
        {"count", 28, 0x40000000u},
        {"offset past the end", 32, uint32_t(good.size())},
        {"offset leaving no chunk header", 32, uint32_t(good.size() - 4)},
        {"offset near 4 GiB", 32, 0xFFFFFFF0u},
        {"size past the end", 36 + 4, 17},
        {"size near 4 GiB", 36 + 4, 0xFFFFFFFCu},
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + damage.at, &damage.value, 4);
        LogCapture log;
        EXPECT_EQ(nullptr, FindDxbcChunk(bad.data(), bad.size(), tag));
        EXPECT_EQ(1u, LogCapture::Records().size());
    }
    LogCapture log;
    // Data shorter than the 32-byte header is turned down without a log record, unlike the damaged
    // containers above, which log one each.
    EXPECT_EQ(nullptr, FindDxbcChunk(good.data(), 20, tag));
    EXPECT_NE(nullptr, FindDxbcChunk(good.data(), good.size(), tag));
    EXPECT_TRUE(LogCapture::Records().empty());
}

} // namespace
