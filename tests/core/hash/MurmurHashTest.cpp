/*
 * Tests four Murmur hash functions and the CRC-32 of strings against known values.
 * VerificationValue condenses 256 keys of growing length into one number, so an error in a body
 * step, a tail length or the use of the seed is very likely to change it. The lambdas bring the
 * functions' differing signatures and result widths to one form. The remaining tests pin single
 * inputs, the empty and null cases, and the table behind the CRC.
 */
#include "core/hash/MurmurHash.h"
#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The reference suite's verification value: hash keys {}, {0}, {0,1}, ...
// {0..254} with seed 256 - length, hash the concatenated results (each stored
// little-endian) with seed 0 and take the first four bytes. Every tail length
// and every body length up to 255 takes part.
template <typename HashInto> uint32_t VerificationValue(int hashBytes, HashInto hash)
{
    unsigned char key[256] = {};
    std::vector<unsigned char> hashes(hashBytes * 256);
    for (int i = 0; i < 256; ++i)
    {
        // Written before the call but not yet hashed: with length i the key covers bytes 0 to i -
        // 1, so the first key is empty and the last is {0..254}.
        key[i] = static_cast<unsigned char>(i);
        hash(key, i, 256 - i, &hashes[i * hashBytes]);
    }
    std::vector<unsigned char> final(hashBytes);
    // The second pass hashes all 256 results as one key, 2048 bytes for the eight-byte hash and
    // 1024 for the others.
    hash(hashes.data(), hashBytes * 256, 0, final.data());
    // The bytes are joined lowest first, whatever the host's order. The last one is made unsigned
    // before its shift, since 0x80 or more would not fit in a signed int.
    return final[0] | (final[1] << 8) | (final[2] << 16) | (uint32_t(final[3]) << 24);
}

TEST(MurmurHash, MatchesPublishedVerificationValues)
{
    EXPECT_EQ(VerificationValue(8,
                                [](const void* data, int length, uint32_t seed, unsigned char* out)
                                {
                                    uint64_t h = MurmurHash64A(data, length, seed);
                                    // Copies the result in the host's own byte order, which
                                    // matches the stored form described above on a little-endian
                                    // host.
                                    std::memcpy(out, &h, 8);
                                }),
              0x1F0D3804u);
    EXPECT_EQ(VerificationValue(4,
                                [](const void* data, int length, uint32_t seed, unsigned char* out)
                                {
                                    uint32_t h = MurmurHash2(data, length, seed);
                                    std::memcpy(out, &h, 4);
                                }),
              0x27864C1Eu);
    EXPECT_EQ(VerificationValue(4,
                                [](const void* data, int length, uint32_t seed, unsigned char* out)
                                {
                                    uint32_t h = MurmurHash2A(data, length, seed);
                                    std::memcpy(out, &h, 4);
                                }),
              0x7FBD4396u);
    EXPECT_EQ(VerificationValue(4,
                                [](const void* data, int length, uint32_t seed, unsigned char* out)
                                {
                                    // This function hands its result back through a pointer
                                    // instead of returning it.
                                    uint32_t h;
                                    MurmurHash3_x86_32(data, length, seed, &h);
                                    std::memcpy(out, &h, 4);
                                }),
              0xB0F57EE3u);
}

TEST(MurmurHash, Murmur3KnownValues)
{
    struct Case
    {
        const char* text;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {"abc", 0, 0xB3DD93FAu},
        {"aaaa", 0x9747B28Cu, 0x5A97808Au},
        {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const Case& c : cases)
    {
        // Starts at 1 because the first case expects 0: a function that wrote nothing would fail
        // there.
        uint32_t h = 1;
        MurmurHash3_x86_32(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.seed, &h);
        EXPECT_EQ(h, c.expected) << '"' << c.text << "\" seed " << c.seed;
    }
}

TEST(MurmurHash, Murmur2AOfNothingMixesZeroTailAndZeroLength)
{
    // h = seed, then two mixing steps with k = 0 (k stays 0: h = h * m), then the final mix.
    const uint32_t m = 0x5BD1E995u;
    // The arithmetic is in 32 unsigned bits and wraps, as in the hash itself.
    uint32_t h = 0x9747B28Cu * m * m;
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    // With length 0 a null pointer is accepted, as no byte is read.
    EXPECT_EQ(MurmurHash2A(nullptr, 0, 0x9747B28Cu), h);
    // Seed 0 stays 0 through every multiplication and shift.
    EXPECT_EQ(MurmurHash2A("", 0, 0), 0u);
}

TEST(Crc32, OfStrings)
{
    BuildCrc32Table();
    EXPECT_EQ(CRC32OfString(""), 0u);
    // Null gives the same value as the empty string.
    EXPECT_EQ(CRC32OfString(nullptr), 0u);
    EXPECT_EQ(CRC32OfString("abc"), 0x352441C2u);
    EXPECT_EQ(CRC32OfString("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32OfString("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, TableIsBuiltBeforeMainAndRebuildsToTheSameValues)
{
    const uint32_t* table = GetCrc32Table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    // The pointer taken before the rebuild is read again afterwards, so the table must be refilled
    // in place with the same values.
    BuildCrc32Table();
    EXPECT_EQ(table[1], 0x77073096u);
}

} // namespace
