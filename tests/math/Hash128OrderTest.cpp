#include "math/Hash128.h"

#include <gtest/gtest.h>

namespace
{
Hash128 HashWithByte(int index, uint8_t value)
{
    Hash128 h;
    h.Clear();
    h.m_Bytes[index] = value;
    return h;
}
} // namespace

TEST(Hash128Order, ComparesLowHalfThenHighHalfAsUnsignedLittleEndian)
{
    struct Case
    {
        Hash128 a, b;
        bool less;
    };
    const Case cases[] = {
        // Byte 7 outweighs byte 0: not byte order, not text order.
        {HashWithByte(0, 2), HashWithByte(7, 1), true},
        {HashWithByte(7, 1), HashWithByte(0, 2), false},
        // Equal low halves: decided by bytes 8..15.
        {HashWithByte(8, 1), HashWithByte(9, 1), true},
        {HashWithByte(15, 1), HashWithByte(8, 0xFF), false},
        // Any low-half difference beats the high half.
        {HashWithByte(15, 0xFF), HashWithByte(0, 1), true},
        // Unsigned: the top bit of byte 7 makes the largest low half.
        {HashWithByte(6, 0xFF), HashWithByte(7, 0x80), true},
        {HashWithByte(7, 0x80), HashWithByte(7, 0x7F), false},
        // Irreflexive.
        {HashWithByte(3, 9), HashWithByte(3, 9), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hash128::Less(c.a, c.b), c.less) << c.a.ToText() << " < " << c.b.ToText();
}

TEST(Hash128Order, NotEqualSeesEveryWordAndCopyMovesAllBytes)
{
    const Hash128 zero = HashWithByte(0, 0);
    EXPECT_FALSE(Hash128::NotEqual(zero, zero));
    for (int byte = 0; byte < 16; ++byte)
    {
        EXPECT_TRUE(Hash128::NotEqual(zero, HashWithByte(byte, 1))) << byte;
        Hash128 copy = zero;
        Hash128::Copy(copy, HashWithByte(byte, 0xA5));
        EXPECT_EQ(copy, HashWithByte(byte, 0xA5));
    }
    EXPECT_TRUE(Hash128Order{}(HashWithByte(0, 1), HashWithByte(8, 1)) == false);
}
