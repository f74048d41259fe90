#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

namespace {

TEST(Crc32Test, Crc32StepsWithComplementsGiveTheStandardValue)
{
    const char* text = "123456789";
    uint32_t crc = Crc32Complement(0);
    crc = Crc32Update(crc, text, 4);
    crc = Crc32Update(crc, text + 4, 5);
    EXPECT_EQ(Crc32Complement(crc), 0xCBF43926u);
    EXPECT_EQ(Crc32Complement(crc), CRC32OfString(text));
    EXPECT_EQ(Crc32Complement(Crc32Update(Crc32Complement(0), "", 0)), 0u);
}

} // namespace
