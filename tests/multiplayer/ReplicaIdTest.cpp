/*
 * Checks the bit-exact wire forms of replica ids and the arithmetic of the pool that hands out
 * their numbers. An id is a prefix, a number and a flag that is 1 for scene ids and 0 for
 * allocated ones; each kind has a 16-bit short form and a 32-bit long form. The pool tests need no
 * network: blocks are added by hand, ids come from the front of the free ranges, and the owner of
 * an allocated id follows from number / blockSize.
 */
#include "multiplayer/ReplicaId.h"

#include "network/peer/BitStream.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Bits fill a byte from its top end: bit 0 is shifted down by 7, and bit 9 is taken from byte 1
// with a shift of 6.
std::string BitsOf(const BitStream& stream)
{
    std::string bits;
    for (uint32_t i = 0; i < stream.GetBitsUsed(); ++i)
        bits += (stream.GetData()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return bits;
}

// The short scene form holds a prefix up to 15 and a number up to 1023, the long one up to 32767
// and 16383. Allocated numbers take 14 bits, or 29 in the long form. An id with a larger or
// negative field has no form, and bits is null.
struct WireCase
{
    ReplicaId id;
    const char* bits; // null: no wire form
};

// Fields in the stream's partial form: the low byte first, then the rest of
// the field from the low end of the next byte.
const WireCase kWireCases[] = {
    // short scene: 0 0, prefix 15 (4 bits), number 1023 (10 bits: low byte 0xFF, then 2 bits "11")
    {{15, 1023, 1}, "00" "1111" "11111111" "11"},
    // long scene: 1 0 0, prefix 16 (15 bits: 0x10, then 7 bits of 0), number 1023 (14 bits: 0xFF, then "000011")
    {{16, 1023, 1}, "100" "00010000" "0000000" "11111111" "000011"},
    {{0, 1024, 1}, "100" "00000000" "0000000" "00000000" "000100"},
    {{3, 5, 1}, "00" "0011" "00000101" "00"},
    // short allocated: 0 1, number 16383 (14 bits)
    {{0, 16383, 0}, "01" "11111111" "111111"},
    // long allocated: 1 0 1, number 16384 (29 bits: bytes 0x00 0x40 0x00, then 5 bits of 0)
    {{0, 16384, 0}, "101" "00000000" "01000000" "00000000" "00000"},
    {{0, 536870911, 0}, "101" "11111111" "11111111" "11111111" "11111"},
    {{0, 16384, 1}, nullptr},
    {{32768, 5, 1}, nullptr},
    {{0, 536870912, 0}, nullptr},
    {{0, -1, 0}, nullptr},
};

TEST(ReplicaIdTest, WireFormsAreBitExactAndReadBack)
{
    for (const WireCase& c : kWireCases)
    {
        SCOPED_TRACE(c.id.ToText().c_str());
        BitStream stream;
        const bool written = c.id.Write(stream);
        if (!c.bits)
        {
            EXPECT_FALSE(written);
            EXPECT_EQ(stream.GetBitsUsed(), 0u) << "an id without a wire form writes nothing";
            continue;
        }
        ASSERT_TRUE(written);
        EXPECT_EQ(BitsOf(stream), c.bits);
        // The start values occur in no row, so a field that Read leaves alone shows up in the
        // comparison.
        ReplicaId back{9, 9, 9};
        ASSERT_TRUE(back.Read(stream));
        EXPECT_EQ(back, c.id);
        EXPECT_EQ(stream.GetUnreadBits(), 0u);
    }
}

TEST(ReplicaIdTest, ShortStreamsFailAndTheReservedFormReadsNoFields)
{
    struct ReadCase
    {
        const char* bits;
        bool ok;
        ReplicaId expected;
        uint32_t consumed;
    };
    // After the leading 11 the third bit still gives the kind, 0 for scene and 1 for allocated,
    // but the prefix and number stay 0. The consumed count is compared after successful reads.
    const ReadCase cases[] = {
        {"011111111111111", false, {}, 0},                  // 15 bits
        {"1011111111111111", false, {}, 2},                 // long form, 14 bits after the two
        {"101111111111111111111111111111", false, {}, 2},   // long form, 28 bits after the two
        {"1111111111111111", false, {}, 2},                 // reserved form, 14 bits after the two
        {"111" "1111111111111111111111111111111111111111111111111111111111111", true, {0, 0, 0}, 3},
        {"110" "1111111111111111111111111111111111111111111111111111111111111", true, {0, 0, 1}, 3},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.bits);
        BitStream stream;
        for (const char* bit = c.bits; *bit; ++bit)
            stream.Write(*bit == '1');
        ReplicaId id{7, 7, 7};
        EXPECT_EQ(id.Read(stream), c.ok);
        EXPECT_EQ(id, c.expected) << "the result starts as the unset id";
        if (c.ok)
        {
            EXPECT_EQ(stream.GetReadOffset(), c.consumed);
        }
    }
}

TEST(ReplicaIdTest, EqualityAndText)
{
    // Each unequal pair below differs in one field: the prefix, then the flag, then the number.
    EXPECT_EQ((ReplicaId{1, 2, 1}), (ReplicaId{1, 2, 1}));
    EXPECT_NE((ReplicaId{1, 2, 1}), (ReplicaId{0, 2, 1}));
    EXPECT_NE((ReplicaId{0, 2, 1}), (ReplicaId{0, 2, 0}));
    EXPECT_NE((ReplicaId{0, 2, 0}), (ReplicaId{0, 3, 0}));
    const String scene = ReplicaId{12, 345, 1}.ToText();
    const String allocated = ReplicaId{0, 345, 0}.ToText();
    EXPECT_NE(scene.find("345"), String::npos);
    EXPECT_NE(scene.find("12"), String::npos);
    EXPECT_NE(allocated.find("345"), String::npos);
    EXPECT_NE(scene, allocated);
    // The lowest int32 is written as a difference because 2147483648 does not fit an int literal.
    // Its minus sign and ten digits give the fields their longest text.
    const ReplicaId widest{-2147483647 - 1, -2147483647 - 1, 1};
    EXPECT_LE(widest.ToText().size(), 127u);
}

TEST(ReplicaIdPoolTest, ServerBlocksStartAtOneAndRangesEmptyInOrder)
{
    ReplicaIdPool pool;
    EXPECT_EQ(pool.blockSize, 50);
    EXPECT_EQ(pool.minimumFree, 100);
    EXPECT_EQ(pool.serverPlayerId, 0);
    EXPECT_EQ(pool.ownPlayerId, -1);
    EXPECT_EQ(pool.TakeId(), ReplicaId{}) << "an empty pool gives the unset id";

    // AppendBlock records the owner and returns the new block's index, and AddServerBlock turns
    // that index into a free range. For block 0 the range starts at 1, which leaves 49 ids.
    pool.AddServerBlock(pool.AppendBlock(0));
    ASSERT_EQ(pool.freeRanges.size(), 1u);
    EXPECT_EQ(pool.freeRanges[0].count, 49);
    EXPECT_EQ(pool.TakeId(), ReplicaId::Allocated(1)) << "id 0 is never handed out";
    // The recorded owner, 4, makes no difference to AddServerBlock: the ids of block 1 join this
    // pool's ranges behind those of block 0.
    pool.AddServerBlock(pool.AppendBlock(4));
    for (int32_t number = 2; number < 50; ++number)
        ASSERT_EQ(pool.TakeId().number, number);
    EXPECT_EQ(pool.freeRanges.size(), 1u) << "the spent range is removed";
    EXPECT_EQ(pool.TakeId(), ReplicaId::Allocated(50)) << "block 1 covers 50 to 99";

    // A range of count 1 goes after one take.
    pool.freeRanges = {{7, 1}, {20, 2}};
    EXPECT_EQ(pool.TakeId().number, 7);
    ASSERT_EQ(pool.freeRanges.size(), 1u);
    EXPECT_EQ(pool.freeRanges[0].first, 20);
}

TEST(ReplicaIdPoolTest, ClientBlocksCoverTheirWholeRange)
{
    ReplicaIdPool pool;
    // The arguments are the block size, the minimum reserve, the server's player id and the pool's
    // own player id. A later Reset also drops the blocks, ranges and pending count.
    pool.Reset(50, 100, 0, 3);
    pool.AddOwnBlock(2);
    EXPECT_EQ(pool.TakeId(), ReplicaId::Allocated(100));
    EXPECT_EQ(pool.freeRanges[0].count, 49);
    pool.Reset(10, 5, 0, 3);
    EXPECT_TRUE(pool.ownBlocks.empty());
    EXPECT_TRUE(pool.freeRanges.empty());
    EXPECT_EQ(pool.pendingBlocks, 0);
}

// Pending blocks count as if their ids were free. With 40 free and one block pending, 100 - 90 =
// 10 ids are lacking and (10 - 1) / 50 + 1 = 1 block is wanted; 49 free ids lack 51 and want 2.
// The minus 1 keeps a lack of exactly 100 at 2 blocks.
TEST(ReplicaIdPoolTest, BlocksWantedCountsFreeAndPendingIds)
{
    struct Case
    {
        int32_t freeIds;
        int32_t pending;
        int32_t wanted;
    };
    const Case cases[] = {{60, 0, 1}, {49, 0, 2}, {100, 0, 0}, {150, 0, 0}, {0, 0, 2}, {40, 1, 1}, {0, 2, 0}, {99, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.freeIds);
        ReplicaIdPool pool;
        // Split over two ranges: the sum counts.
        pool.freeRanges = {{1000, c.freeIds / 2}, {2000, c.freeIds - c.freeIds / 2}};
        pool.pendingBlocks = c.pending;
        EXPECT_EQ(pool.BlocksWanted(), c.wanted);
    }
}

TEST(ReplicaIdPoolTest, OwnerOfOnServerAndClient)
{
    ReplicaIdPool server;
    server.Reset(50, 100, 0, -1);
    server.AppendBlock(0);
    server.AppendBlock(4);
    server.AppendBlock(7);
    // Scene ids belong to the server on both sides; the block table is for allocated ids.
    EXPECT_EQ(server.OwnerOf(ReplicaId::Scene(5)), 0);
    EXPECT_EQ(server.OwnerOf(ReplicaId::Allocated(49)), 0);
    EXPECT_EQ(server.OwnerOf(ReplicaId::Allocated(50)), 4);
    EXPECT_EQ(server.OwnerOf(ReplicaId::Allocated(149)), 7);
    EXPECT_EQ(server.OwnerOf(ReplicaId::Allocated(150)), -1) << "beyond the table";

    ReplicaIdPool client;
    client.Reset(50, 100, 0, 4);
    client.AddOwnBlock(1);
    EXPECT_EQ(client.OwnerOf(ReplicaId::Scene(5)), 0);
    EXPECT_EQ(client.OwnerOf(ReplicaId::Allocated(60)), 4);
    EXPECT_EQ(client.OwnerOf(ReplicaId::Allocated(10)), 0);
    EXPECT_EQ(client.OwnerOf(ReplicaId::Allocated(5000)), 0);
}

} // namespace
