/*
 * Tests the table-driven CRC-32. Crc32Update carries a running value that the caller complements
 * before the first piece and after the last.
 */
#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

namespace {

TEST(Crc32Test, Crc32StepsWithComplementsGiveTheStandardValue)
{
    const char* text = "123456789";
    uint32_t crc = Crc32Complement(0);
    // Splitting the text 4 + 5 must give the same value as one pass over all nine bytes.
    crc = Crc32Update(crc, text, 4);
    crc = Crc32Update(crc, text + 4, 5);
    EXPECT_EQ(Crc32Complement(crc), 0xCBF43926u);
    EXPECT_EQ(Crc32Complement(crc), CRC32OfString(text));
    EXPECT_EQ(Crc32Complement(Crc32Update(Crc32Complement(0), "", 0)), 0u);
}

// The eight-byte step must give the byte loop's value for every length and
// starting alignment, including the tail shorter than a step.
TEST(Crc32Test, EightByteStepsMatchTheByteLoop)
{
    unsigned char data[300];
    uint32_t seed = 12345;
    for (unsigned char& byte : data)
    {
        // A fixed linear congruential sequence gives the same bytes on every run; the high byte
        // varies better than the low bits.
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    const uint32_t* table = GetCrc32Table();
    for (size_t offset = 0; offset < 8; ++offset)
    {
        // The longest run, offset 7 plus 292, ends at 299 and stays within the 300 bytes.
        for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 292})
        {
            uint32_t expected = Crc32Complement(0);
            for (size_t i = 0; i < length; ++i)
                expected = (expected >> 8) ^ table[(expected ^ data[offset + i]) & 0xFF];
            EXPECT_EQ(Crc32Update(Crc32Complement(0), data + offset, length), expected)
                << "offset " << offset << ", length " << length;
        }
    }
}

} // namespace
