// The 128-bit hash against published 32-bit results (the low word of the first
// half with both seeds 0) of messages whose byte i is i + 128, and the long
// form's sensitivity to every byte.
#include "core/hash/SpookyHash.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Both seeds start at 0, and the cast keeps the low 32 bits of the first half, which is the part
// the expected table lists.
uint32_t Hash32(const uint8_t* message, size_t length)
{
    // These two words carry the seeds into the call and the two halves of the result out of it, so
    // they must be set first.
    uint64_t a = 0, b = 0;
    SpookyHash128(message, length, &a, &b);
    return uint32_t(a);
}

} // namespace

TEST(SpookyHashTest, ShortMessagesGiveThePublishedResults)
{
    const uint32_t expected[8] = {0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf,
                                  0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233};
    uint8_t message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = uint8_t(i + 128);
    // Each message is a prefix of the same buffer, so the length also indexes its expected value.
    for (size_t length = 0; length < 8; ++length)
        EXPECT_EQ(Hash32(message, length), expected[length]) << length;
}

TEST(SpookyHashTest, EveryByteOfALongMessageAndItsLengthChangeTheHash)
{
    std::vector<uint8_t> message(300);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i * 7 + 1);
    uint64_t a = 1, b = 2;
    SpookyHash128(message.data(), message.size(), &a, &b);
    // The long form mixes blocks of 96 bytes, and 300 is 3 * 96 + 12. The offsets are the first
    // byte, both sides of the first block edge, the end of the second block and the last leftover
    // byte.
    for (size_t at : {size_t(0), size_t(95), size_t(96), size_t(191), size_t(299)})
    {
        std::vector<uint8_t> changed = message;
        changed[at] ^= 1;
        uint64_t c = 1, d = 2;
        SpookyHash128(changed.data(), changed.size(), &c, &d);
        EXPECT_TRUE(c != a || d != b) << at;
    }
    uint64_t c = 1, d = 2;
    SpookyHash128(message.data(), message.size() - 1, &c, &d);
    EXPECT_TRUE(c != a || d != b);
}

TEST(SpookyHashTest, AChainSeedsEachValueWithTheResultSoFar)
{
    SpookyHashChain chain;
    chain.AddValue(int32_t(7));
    chain.AddValue(uint8_t(1));
    uint64_t a = 0, b = 0;
    const int32_t first = 7;
    const uint8_t second = 1;
    SpookyHash128(&first, 4, &a, &b);
    // The result of the first call stays in a and b and so seeds the second.
    SpookyHash128(&second, 1, &a, &b);
    EXPECT_EQ(chain.hash[0], a);
    EXPECT_EQ(chain.hash[1], b);
}
