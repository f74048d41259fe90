#include "platform/common/Identifiers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

Hash128 BytesWith(int index, uint8_t value)
{
    Hash128 hash;
    hash.Clear();
    hash.m_Bytes[index] = value;
    return hash;
}

TEST(IdentifiersTest, GuidTextIsEachWordMostSignificantDigitFirst)
{
    Guid guid;
    guid.words[0] = 0x01234567u;
    guid.words[1] = 0x89ABCDEFu;
    guid.words[2] = 0x0000000Fu;
    guid.words[3] = 0xF0000000u;
    EXPECT_STREQ(GuidToString(guid).c_str(), "0123456789abcdef0000000ff0000000");
    // The analytics form: each word least significant digit first.
    EXPECT_STREQ(GuidToText(guid).c_str(), "76543210fedcba98f00000000000000f");

    const Guid a = NewGuid();
    const Guid b = NewGuid();
    EXPECT_EQ(GuidToString(a).size(), 32u);
    EXPECT_NE(std::memcmp(a.words, b.words, sizeof(a.words)), 0);
    // The generator marks version 4 in the high nibble of byte 6 (bits 20..23 of the second word).
    EXPECT_EQ((a.words[1] >> 20) & 0xF, 4u);
}

TEST(IdentifiersTest, Hash128HexTextBothWays)
{
    Hash128 zero;
    zero.Clear();
    EXPECT_STREQ(Hash128ToHexString(zero).c_str(), "00000000000000000000000000000000");

    Hash128 value;
    for (int i = 0; i < 16; ++i)
        value.m_Bytes[i] = uint8_t(i * 17);
    const String text = Hash128ToHexString(value);
    EXPECT_STREQ(text.c_str(), "00112233445566778899aabbccddeeff");
    EXPECT_TRUE(Hash128FromHexString(text) == value);
    EXPECT_TRUE(Hash128FromHex("00112233445566778899AABBCCDDEEFF", 32) == value);

    // An invalid digit counts as 0; only whole pairs and the first 32 characters are read.
    EXPECT_TRUE(Hash128FromHex("0G", 2) == zero);
    EXPECT_TRUE(Hash128FromHex("1G", 2) == BytesWith(0, 0x10));
    const std::string forty = std::string(text.c_str()) + "12345678";
    EXPECT_TRUE(Hash128FromHex(forty.c_str(), forty.size()) == value);
    const Hash128 seven = Hash128FromHex("abcdef1", 7);
    EXPECT_EQ(seven.m_Bytes[0], 0xAB);
    EXPECT_EQ(seven.m_Bytes[2], 0xEF);
    EXPECT_EQ(seven.m_Bytes[3], 0);
}

TEST(IdentifiersTest, Hash128OrderReadsTwoLittleEndianLanes)
{
    const Hash128 byte7 = BytesWith(7, 0x01);
    const Hash128 byte0 = BytesWith(0, 0xFF);
    EXPECT_TRUE(Hash128Less(byte0, byte7));
    EXPECT_FALSE(Hash128Less(byte7, byte0));
    EXPECT_FALSE(Hash128Less(byte7, byte7));
    // The second lane decides only between equal first lanes.
    EXPECT_TRUE(Hash128Less(BytesWith(8, 0xFF), BytesWith(15, 0x01)));
    EXPECT_FALSE(Hash128Less(BytesWith(0, 0x01), BytesWith(15, 0xFF)));
}

TEST(IdentifiersTest, MixedFnvHashSignExtendsHighBytes)
{
    EXPECT_EQ(HashStringFnv1aMixed(""), 0x5902879Eu);
    EXPECT_EQ(HashStringFnv1aMixed("abc"), 0x02062503u);

    // The byte 0xE9 enters as 0xFFFFFFE9: the same hash as the plain FNV-1a
    // step over that word, not over the unsigned byte.
    auto mixedOfStep = [](uint32_t word) {
        uint32_t h = (0x811C9DC5u ^ word) * 16777619u;
        h += h << 13;
        h ^= h >> 7;
        h += h << 3;
        h ^= h >> 17;
        h += h << 5;
        return h;
    };
    EXPECT_EQ(HashStringFnv1aMixed("\xE9"), mixedOfStep(0xFFFFFFE9u));
    EXPECT_NE(HashStringFnv1aMixed("\xE9"), mixedOfStep(0xE9u));
}

} // namespace
