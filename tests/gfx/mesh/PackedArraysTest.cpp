/*
 * Checks the packed float, integer and quaternion arrays at the level of single bits, then their
 * stored form. Floats are kept as a start, a range and fixed-width codes, integers as their
 * significant bits, and a quaternion as one 32-bit word with its largest component left out. The
 * first tests pack known values, compare codes and bytes, and unpack them again. The stored tests
 * pass the same arrays through Transfer with a writer and several readers, which must agree on one
 * field order. Stored data that cannot be unpacked has to come back as an empty array and a log
 * record.
 */
#include "RecordTransferSupport.h"
#include "support/LogCapture.h"

#include "gfx/mesh/PackedArrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

namespace
{

std::vector<uint8_t> Bytes(const DynamicArray<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<float> UnpackAll(const PackedFloatArray& a)
{
    // Filled with -99 so an item that Unpack leaves unwritten shows up in the comparison.
    std::vector<float> out(a.itemCount, -99.0f);
    a.Unpack(out.data(), 1, 4);
    return out;
}

TEST(PackedFloatArray, EqualValuesNeedNoBits)
{
    const float values[] = {2, 2, 2};
    PackedFloatArray a;
    // The arguments are the items per chunk, the stride in bytes, the number of chunks, the
    // requested bits and whether the range adjusts them.
    a.Pack(values, 1, 4, 3, 8, false);
    // With no range there is nothing to tell apart, so no bytes are stored and each item unpacks
    // to the start value.
    EXPECT_EQ(a.bitSize, 0);
    EXPECT_EQ(a.range, 0.0f);
    EXPECT_EQ(a.start, 2.0f);
    EXPECT_TRUE(a.bytes.empty());
    EXPECT_EQ(UnpackAll(a), (std::vector<float>{2, 2, 2}));
}

TEST(PackedFloatArray, EndsOfTheRangeAreTheFirstAndLastLevel)
{
    const float values[] = {0, 1};
    PackedFloatArray a;
    a.Pack(values, 1, 4, 2, 8, false);
    // Eight bits give levels 0 to 255 across the range, so 0 is stored as 0x00 and 1 as 0xFF.
    EXPECT_EQ(Bytes(a.bytes), (std::vector<uint8_t>{0x00, 0xFF}));
    EXPECT_EQ(UnpackAll(a), (std::vector<float>{0, 1}));
}

TEST(PackedFloatArray, RangeAdjustmentCapAndHalves)
{
    struct Case
    {
        float range;
        int32_t requested;
        int expectedBits;
    };
    // ceil(log2(range)) more bits, at least one while the values differ, at most 32.
    for (const Case c : {Case{1.0f, 8, 8}, Case{5.0f, 8, 11}, Case{1024.0f, 8, 18}, Case{0.001f, 4, 1},
                         Case{1e20f, 8, 32}, Case{0.25f, 8, 6}})
    {
        // The bits depend on the difference between the values, not on their size. A range of 5
        // adds 3 to 8 and gives 11; 0.25 takes away 2 and gives 6. For 0.001 the sum is 4 - 9 =
        // -5, raised to 1, and for 1e20 it is 8 + 67 = 75, cut to 32.
        const float values[] = {10.0f, 10.0f + c.range};
        PackedFloatArray a;
        a.Pack(values, 1, 4, 2, c.requested, true);
        EXPECT_EQ(a.bitSize, c.expectedBits) << c.range;
    }
    // Halves go up: 0.5 of three levels is 1.5, stored as 2.
    const float values[] = {0.0f, 0.5f, 1.0f};
    PackedFloatArray a;
    a.Pack(values, 1, 4, 3, 2, false);
    // Codes fill a byte from its low end: 0 + 8 + 48 = 0x38.
    EXPECT_EQ(a.bytes[0], uint8_t(0 | (2 << 2) | (3 << 4)));
}

TEST(PackedFloatArray, ChunksWithStridesAndPartialUnpacks)
{
    // Three floats of every five-float row.
    std::vector<float> rows;
    // The 1000s are padding between chunks. If Pack read one, the range would not be 11.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            rows.push_back(j < 3 ? float(i * 3 + j) : 1000.0f);
    PackedFloatArray a;
    // Three items per chunk, 20 bytes from one row to the next, four rows: 12 items with the
    // values 0 to 11.
    a.Pack(rows.data(), 3, 20, 4, 16, false);
    EXPECT_EQ(a.itemCount, 12u);
    EXPECT_EQ(a.range, 11.0f);

    std::vector<float> out(8, -1.0f);
    // Two chunks of two from item 5 into rows of four floats.
    EXPECT_EQ(a.Unpack(out.data(), 2, 16, 5, 2), 2u);
    EXPECT_NEAR(out[0], 5, 1e-3);
    EXPECT_NEAR(out[1], 6, 1e-3);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_NEAR(out[4], 7, 1e-3);
    EXPECT_NEAR(out[5], 8, 1e-3);
    // Chunks past the items are not written.
    std::vector<float> tail(8, -1.0f);
    // From item 9 there are three items left: one whole chunk, 9 and 10. Item 11 alone does not
    // fill a chunk and is not written.
    EXPECT_EQ(a.Unpack(tail.data(), 2, 8, 9, 4), 1u);
    EXPECT_NEAR(tail[1], 10, 1e-3);
    EXPECT_EQ(tail[2], -1.0f);
    EXPECT_EQ(a.Unpack(tail.data(), 1, 4, 12, 1), 0u);
}

TEST(PackedIntArray, SixteenBitValuesTakeTheirSignificantBits)
{
    const uint16_t values[] = {5, 0, 3};
    PackedIntArray a;
    a.PackUInt16(values, 3);
    // The largest value, 5, needs 3 bits, and all items use that width.
    EXPECT_EQ(a.bitSize, 3);
    // The codes 5, 0 and 3 sit at bits 0, 3 and 6: 5 + 0 + 192 = 0xC5. The ninth bit is zero but
    // still needs a second byte.
    EXPECT_EQ(Bytes(a.bytes), (std::vector<uint8_t>{0xC5, 0x00}));
    uint16_t out[3] = {};
    a.UnpackUInt16(out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 3);

    const uint16_t zeros[] = {0, 0};
    // The array still holds the previous pack, so this also shows that old bytes are cleared.
    a.PackUInt16(zeros, 2);
    EXPECT_EQ(a.bitSize, 0);
    EXPECT_TRUE(a.bytes.empty());
}

// Every bit size from 1 to 32, values straddling bytes at every offset.
TEST(PackedIntArray, EveryBitSizeRoundTrips)
{
    // A fixed seed gives the same values on each run.
    std::mt19937 random(7);
    for (uint32_t bits = 1; bits <= 32; ++bits)
    {
        // 64-bit arithmetic, because shifting a 32-bit 1 by 32 is undefined.
        const uint64_t top = (uint64_t(1) << bits) - 1;
        std::vector<uint32_t> values(37);
        for (uint32_t& v : values)
            v = uint32_t(random() & top);
        // At least one value must use the top bit, or the packed size could come out smaller than
        // the size under test.
        values[3] = uint32_t(top);
        PackedIntArray a;
        a.PackUInt32(values.data(), uint32_t(values.size()));
        ASSERT_EQ(a.bitSize, bits);
        // The total is rounded up to whole bytes: 37 items of 3 bits are 111 bits, which take 14
        // bytes.
        ASSERT_EQ(a.bytes.size(), (values.size() * bits + 7) / 8);
        std::vector<uint32_t> out(values.size());
        a.UnpackUInt32(out.data());
        EXPECT_EQ(out, values) << bits;

        PackedFloatArray f;
        std::vector<float> floats(values.begin(), values.end());
        // With a 0 here and the top value at index 3, the float range runs from 0 to top, so one
        // step is about 1.
        floats[0] = 0.0f;
        f.Pack(floats.data(), 1, 4, uint32_t(floats.size()), int32_t(bits), false);
        ASSERT_EQ(f.bitSize, bits);
        const float step = f.range / float(top);
        const std::vector<float> back = UnpackAll(f);
        // Rounding to the nearest level costs half a step. The second term allows for float
        // precision, which matters for the large values at high bit sizes.
        for (size_t i = 0; i < floats.size(); ++i)
            EXPECT_NEAR(back[i], floats[i], step * 0.51f + std::fabs(floats[i]) * 1e-6f) << bits << " " << i;
    }
}

TEST(PackedQuatArray, IdentityAndTies)
{
    const float identity[] = {0, 0, 0, 1};
    PackedQuatArray a;
    a.Pack(identity, 1);
    ASSERT_EQ(a.bytes.size(), 4u);
    uint32_t word;
    std::memcpy(&word, a.bytes.data(), 4);
    // The low two bits name the dropped component, here 3 for w, and bit 2 holds its sign, here
    // clear for positive.
    EXPECT_EQ(word & 7, 3u);
    // x takes 9 bits (the component after the dropped one), y and z 10; 0 is
    // halfway between two codes and rounds up.
    EXPECT_EQ((word >> 3) & 511, 256u);
    EXPECT_EQ((word >> 12) & 1023, 512u);
    EXPECT_EQ(word >> 22, 512u);
    float out[4];
    a.Unpack(out);
    for (int i = 0; i < 3; ++i)
    {
        // Rounding up makes each stored zero decode to slightly more than 0.
        EXPECT_GT(out[i], 0.0f);
        EXPECT_LT(out[i], 0.003f);
    }
    // The dropped component is not stored; it is rebuilt from the unit length.
    EXPECT_FLOAT_EQ(out[3], std::sqrt(1 - out[0] * out[0] - out[1] * out[1] - out[2] * out[2]));

    // Equal largest magnitudes: the earlier one is dropped, with its sign.
    const float tie[] = {0, -0.70710678f, 0.70710678f, 0};
    a.Pack(tie, 1);
    std::memcpy(&word, a.bytes.data(), 4);
    // Component 1 is dropped and was negative, so the sign bit adds 4.
    EXPECT_EQ(word & 7, 1u + 4u);
    a.Unpack(out);
    EXPECT_NEAR(out[1], -0.70710678f, 3e-3);
    EXPECT_NEAR(out[2], 0.70710678f, 3e-3);
}

// Decoding and packing again gives the codes back: every code of every
// component, for every dropped component and sign, with the other two at
// their middle codes. Codes that make the decoded component at least as large
// as the rebuilt one cannot come from a packed quaternion and are skipped.
TEST(PackedQuatArray, EveryCodePacksBackToItself)
{
    PackedQuatArray a;
    const float identity[] = {0, 0, 0, 1};
    // Packing once gives the array one item and four bytes; the loops below then overwrite those
    // bytes with words of their own.
    a.Pack(identity, 1);
    uint32_t checked = 0;
    // The eight headers are the four dropped components, each with both signs.
    for (uint32_t header = 0; header < 8; ++header)
    {
        const int dropped = int(header & 3);
        for (int component = 0; component < 4; ++component)
        {
            if (component == dropped)
                continue;
            for (uint32_t code = 0; code < 1024; ++code)
            {
                uint32_t word = header, shift = 3;
                bool inRange = true;
                for (int i = 0; i < 4; ++i)
                {
                    if (i == dropped)
                        continue;
                    // The component after the dropped one, counting round from 3 to 0, has the
                    // narrow field. With 2 dropped, component 3 gets 9 bits and components 0 and 1
                    // get 10. Fields follow the 3 header bits in component order: 3 + 9 + 10 + 10
                    // = 32.
                    const uint32_t bits = i == (dropped + 1) % 4 ? 9u : 10u;
                    const uint32_t middle = 1u << (bits - 1);
                    const uint32_t value = i == component ? code : middle;
                    inRange = inRange && value < (1u << bits);
                    word |= value << shift;
                    shift += bits;
                }
                // A 9-bit component ends at code 511. Larger codes are out of range too, so the
                // loop stops instead of skipping one.
                if (!inRange)
                    break;
                std::memcpy(a.bytes.data(), &word, 4);
                float q[4];
                a.Unpack(q);
                // Packing would drop this component instead of the intended one, so the word could
                // not come back.
                if (std::fabs(q[component]) >= std::fabs(q[dropped]))
                    continue;
                PackedQuatArray again;
                again.Pack(q, 1);
                uint32_t packed;
                std::memcpy(&packed, again.bytes.data(), 4);
                ASSERT_EQ(packed, word) << "header " << header << " component " << component << " code " << code;
                ++checked;
            }
        }
    }
    // Each header has 512 + 1024 + 1024 = 2560 codes to try. Requiring more than 1500 on average
    // keeps the skip above from quietly emptying the test.
    EXPECT_GT(checked, 8u * 1500u);
}

TEST(PackedQuatArray, RandomUnitQuaternionsStayWithinTheQuantisation)
{
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    std::vector<float> q(4 * 200);
    for (size_t i = 0; i < q.size(); i += 4)
    {
        float len = 0;
        for (int c = 0; c < 4; ++c)
        {
            q[i + c] = normal(random);
            // This is the squared length; the root is taken in the division below, after all four
            // components are summed.
            len += q[i + c] * q[i + c];
        }
        for (int c = 0; c < 4; ++c)
            q[i + c] /= std::sqrt(len);
    }
    PackedQuatArray a;
    a.Pack(q.data(), 200);
    std::vector<float> out(q.size());
    a.Unpack(out.data());
    for (size_t i = 0; i < q.size(); ++i)
    {
        ASSERT_FALSE(std::isnan(out[i]));
        // Two steps of the 9-bit field, and the square root's slope near the top.
        EXPECT_NEAR(out[i], q[i], 0.02f) << i;
    }
    // A sum of squares just above 1 gives 0, not NaN.
    uint32_t word = 3u | (511u << 3) | (1023u << 12) | (1023u << 22);
    // Replaces just the first of the 200 words, so out[3] is the rebuilt w of the first
    // quaternion.
    std::memcpy(a.bytes.data(), &word, 4);
    a.Unpack(out.data());
    EXPECT_EQ(out[3], 0.0f);
}

TEST(PackedArraysStored, FieldOrderInTheWritePass)
{
    const float values[] = {0, 1};
    PackedFloatArray f;
    f.Pack(values, 1, 4, 2, 8, false);
    const std::vector<uint8_t> floats = WriteWith([&](auto& w) { f.Transfer(w, "f"); });
    StoredBytes expected;
    // Item count, range, start, then the number of packed bytes.
    expected.Put(uint32_t(2)).Put(1.0f).Put(0.0f).Put(uint32_t(2));
    // The two data bytes are padded to four, and the one-byte bit size 8 is padded to four as
    // well.
    expected.data.insert(expected.data.end(), {0x00, 0xFF, 0, 0, 8, 0, 0, 0});
    EXPECT_EQ(floats, expected.data);

    const uint16_t ints[] = {5, 0, 3};
    PackedIntArray i;
    i.PackUInt16(ints, 3);
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { i.Transfer(w, "i"); });
    // Count 3, byte count 2, the bytes C5 00 with two of padding, then bit size 3 with three of
    // padding. Integers have no range or start.
    EXPECT_EQ(stored, (std::vector<uint8_t>{3, 0, 0, 0, 2, 0, 0, 0, 0xC5, 0, 0, 0, 3, 0, 0, 0}));
}

// Write, then read with every reading pass; the layout names the fields.
TEST(PackedArraysStored, EveryReadingPassRestoresTheArrays)
{
    const float values[] = {-3, 0.25f, 7};
    PackedFloatArray f;
    // Three items of 11 bits are 33 bits, so five bytes: an odd length that makes the readers
    // handle the padding before the next field.
    f.Pack(values, 1, 4, 3, 11, false);
    const uint32_t ints[] = {9, 1000, 3};
    PackedIntArray i;
    i.PackUInt32(ints, 3);
    const float quat[] = {0, 0.6f, 0, 0.8f};
    PackedQuatArray q;
    q.Pack(quat, 1);
    // One body serves the writers, the readers and the layout builder, so all of them see the
    // fields in the same order and under the same names.
    auto body = [&](auto& pass, PackedFloatArray& a, PackedIntArray& b, PackedQuatArray& c)
    {
        a.Transfer(pass, "f");
        b.Transfer(pass, "i");
        c.Transfer(pass, "q");
    };
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { body(w, f, i, q); });
    auto expectSame = [&](const PackedFloatArray& a, const PackedIntArray& b, const PackedQuatArray& c)
    {
        EXPECT_EQ(a.itemCount, 3u);
        // Compared exactly, not within a tolerance: the stored floats must come back unchanged.
        EXPECT_EQ(a.range, f.range);
        EXPECT_EQ(a.start, f.start);
        EXPECT_EQ(a.bitSize, 11);
        EXPECT_EQ(Bytes(a.bytes), Bytes(f.bytes));
        EXPECT_EQ(b.bitSize, i.bitSize);
        EXPECT_EQ(Bytes(b.bytes), Bytes(i.bytes));
        EXPECT_EQ(c.itemCount, 1u);
        EXPECT_EQ(Bytes(c.bytes), Bytes(q.bytes));
    };
    {
        PackedFloatArray a;
        PackedIntArray b;
        PackedQuatArray c;
        // The result is compared with the whole size, so no byte may be left over.
        EXPECT_EQ(ReadWith(stored, [&](auto& r) { body(r, a, b, c); }), stored.size());
        expectSame(a, b, c);
    }
    {
        // The data is written in the other byte order, and the swapping reader must turn it back
        // into the same arrays.
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { body(w, f, i, q); });
        PackedFloatArray a;
        PackedIntArray b;
        PackedQuatArray c;
        ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { body(r, a, b, c); }, kTransferSwapBytes);
        expectSame(a, b, c);
    }
    {
        // Empty arrays are enough here, since the layout is built from field names and types.
        PackedFloatArray a0;
        PackedIntArray b0;
        PackedQuatArray c0;
        const auto tree = BuildRecordLayout([&](auto& l) { body(l, a0, b0, c0); });
        const LayoutTreeIterator bits = LayoutTree::FindByPath(LayoutTreeIterator(tree.get(), 0), "f.m_BitSize");
        ASSERT_TRUE(bits);
        // The bit size is described as one byte, although padding makes it take four in the
        // stream.
        EXPECT_EQ(bits.GetNode().byteSize, 1);
        PackedFloatArray a;
        PackedIntArray b;
        PackedQuatArray c;
        // The false result does not mean a failed read: all three arrays must still be restored.
        EXPECT_FALSE(ReadByLayout(*tree, stored, [&](auto& r) { body(r, a, b, c); }));
        expectSame(a, b, c);
    }
}

// Stored arrays whose bit size or byte count cannot be unpacked are logged and
// read as empty, in every reading pass.
TEST(PackedArraysStored, ArraysThatCannotBeUnpackedReadAsEmpty)
{
    struct Case
    {
        const char* what;
        uint32_t count;
        uint32_t byteCount;
        uint8_t bits;
    };
    // The first case has enough bytes, since one 33-bit item fits in 8, so its bit size alone
    // rules it out. Nine 1-bit items need two bytes and have one. The last count times 8 does not
    // fit in 32 bits, so the size check must not wrap.
    for (const Case c : {Case{"bits above 32", 1, 8, 33}, Case{"short bytes", 9, 1, 1}, Case{"huge count", 0xFFFFFFFFu, 4, 8}})
    {
        StoredBytes floats;
        floats.Put(c.count).Put(1.0f).Put(0.0f).Put(c.byteCount);
        // The filler is rounded up to a multiple of four, as in a written array: a byte count of 1
        // is followed by 4 bytes.
        floats.data.resize(floats.data.size() + (c.byteCount + 3) / 4 * 4, 0xAB);
        floats.Put(uint32_t(c.bits));
        LogCapture log;
        PackedFloatArray f;
        ReadWith(floats.data, [&](auto& r) { f.Transfer(r, "f"); });
        EXPECT_EQ(f.itemCount, 0u) << c.what;
        EXPECT_TRUE(f.bytes.empty()) << c.what;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].line, kPackedFloatArrayBadLine);
        std::vector<float> out(4, 5.0f);
        // An emptied array is still usable: unpacking it reports zero chunks.
        EXPECT_EQ(f.Unpack(out.data(), 1, 4), 0u);

        StoredBytes ints;
        ints.Put(c.count).Put(c.byteCount);
        ints.data.resize(ints.data.size() + (c.byteCount + 3) / 4 * 4, 0xAB);
        ints.Put(uint32_t(c.bits));
        PackedIntArray i;
        // The integers go through the layout reader and the floats above through the plain one, so
        // both passes meet the bad data.
        const auto tree = BuildRecordLayout([&](auto& l) { i.Transfer(l, "i"); });
        ReadByLayout(*tree, ints.data, [&](auto& r) { i.Transfer(r, "i"); });
        EXPECT_EQ(i.itemCount, 0u) << c.what;
    }
    // A range or start that is not finite would decode every item to no number.
    for (const auto& [what, range, start] : {std::tuple{"NaN range", std::nanf(""), 0.0f},
                                             std::tuple{"infinite range", INFINITY, 0.0f},
                                             std::tuple{"infinite start", 1.0f, -INFINITY}})
    {
        StoredBytes floats;
        floats.Put(uint32_t(2)).Put(range).Put(start).Put(uint32_t(2));
        // Two 8-bit items in two bytes are valid, so the range or start is the one reason to
        // refuse the array.
        floats.data.insert(floats.data.end(), {0x00, 0xFF, 0, 0, 8, 0, 0, 0});
        // Pass 0 reads the bytes directly and pass 1 goes through the layout.
        for (int pass = 0; pass < 2; ++pass)
        {
            LogCapture log;
            PackedFloatArray f;
            if (pass == 0)
                ReadWith(floats.data, [&](auto& r) { f.Transfer(r, "f"); });
            else
            {
                const auto tree = BuildRecordLayout([&](auto& l) { f.Transfer(l, "f"); });
                ReadByLayout(*tree, floats.data, [&](auto& r) { f.Transfer(r, "f"); });
            }
            EXPECT_EQ(f.itemCount, 0u) << what;
            // The range is reset too, even in the third case, where the stored range of 1 was
            // finite.
            EXPECT_EQ(f.range, 0.0f) << what;
            ASSERT_EQ(LogCapture::Records().size(), 1u) << what;
            EXPECT_EQ(LogCapture::Records()[0].line, kPackedFloatArrayBadLine);
        }
    }
    // Quaternions need four bytes each.
    StoredBytes quats;
    // Three quaternions need 12 bytes and the stored byte count is 8, supplied by the eight zero
    // bytes.
    quats.Put(uint32_t(3)).Put(uint32_t(8)).Put(uint64_t(0));
    LogCapture log;
    PackedQuatArray q;
    ReadWith(quats.data, [&](auto& r) { q.Transfer(r, "q"); });
    EXPECT_EQ(q.itemCount, 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kPackedQuatArrayBadLine);
}

} // namespace
