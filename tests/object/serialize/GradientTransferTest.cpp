/*
 * Checks the stored bytes of gradients, point arrays and key arrays, and reads them back in both
 * byte orders. The swapped input is made by writing the native form and reversing each multi-byte
 * value in place, so the loops and offsets here spell out the width of every stored part. Damaged
 * key counts are put in by overwriting single bytes of a written gradient.
 */
#include "BinaryTestSupport.h"
#include "math/curves/KeyframeCurve.h"
#include "math/Vector3.h"
#include "object/serialize/GradientTransfer.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/PointArrayTransfer.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Colour and alpha keys share the keys array but have separate times and counts. Entry 0 is the
// only colour key, while entries 0 to 2 supply the alphas 255, 128 and 7, so the black in entries
// 1 and 2 is not a colour key.
Gradient OneColourThreeAlphas()
{
    Gradient g;
    g.keys[0] = PackedColor{10, 20, 30, 255};
    g.keys[1] = PackedColor{0, 0, 0, 128};
    g.keys[2] = PackedColor{0, 0, 0, 7};
    g.colorTimes[0] = 1000;
    g.alphaTimes[0] = 0;
    g.alphaTimes[1] = 30000;
    g.alphaTimes[2] = 65535;
    g.colorKeyCount = 1;
    g.alphaKeyCount = 3;
    g.mode = 1;
    return g;
}

} // namespace

// The form is 32 bytes of colours, 32 of 16-bit times, a 4-byte mode at 64 and two count bytes at
// 68 and 69. A single colour key is widened on reading to two equal ones at times 0 and 65535,
// which is why red 10 is expected in entry 1 where 0 was stored; the alpha keys keep their count.
TEST(GradientTransferTest, StoredFormIsSeventyBytesAndOneColourKeyReadsBackAsTwo)
{
    Gradient stored = OneColourThreeAlphas();
    const auto bytes = WriteWith([&](auto& w) { TransferGradient(w, stored, "m_Gradient"); });
    ASSERT_EQ(bytes.size(), 72u) << "70 bytes and 2 of alignment";
    EXPECT_EQ(bytes[70], 0);
    EXPECT_EQ(bytes[71], 0);

    Gradient native, swapped;
    ReadWith(bytes, [&](auto& r) { TransferGradient(r, native, "m_Gradient"); });
    // The other byte order: colour keys as raw bytes, the times swapped as
    // 16-bit values and the mode as a 32-bit one.
    auto mirrored = bytes;
    // Bytes 0 to 31 are left as they are, because colours are stored byte by byte and have no byte
    // order.
    for (size_t at = 32; at < 64; at += 2)
        std::swap(mirrored[at], mirrored[at + 1]);
    // Two exchanges reverse the four bytes of the mode; the count bytes after it need none.
    std::swap(mirrored[64], mirrored[67]);
    std::swap(mirrored[65], mirrored[66]);
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { TransferGradient(r, swapped, "m_Gradient"); },
                                  kTransferSwapBytes);
    for (const Gradient* g : {&native, &swapped})
    {
        EXPECT_EQ(g->colorKeyCount, 2);
        EXPECT_EQ(g->colorTimes[0], 0);
        EXPECT_EQ(g->colorTimes[1], 65535);
        EXPECT_EQ(g->keys[1].r, 10);
        EXPECT_EQ(g->alphaKeyCount, 3);
        EXPECT_EQ(g->alphaTimes[1], 30000);
        EXPECT_EQ(g->keys[2].a, 7);
        EXPECT_EQ(g->mode, 1);
    }
    EXPECT_EQ(std::memcmp(native.keys, swapped.keys, sizeof(native.keys)), 0) << "colour keys byte for byte";
}

// The counts index fixed arrays, so a stored value above the limit must not reach the gradient.
// 200 is far outside and 9 is the first value that is too large.
TEST(GradientTransferTest, StoredCountsAboveEightAreClamped)
{
    Gradient stored;
    auto bytes = WriteWith([&](auto& w) { TransferGradient(w, stored, "m_Gradient"); });
    bytes[68] = 200;
    bytes[69] = 9;
    Gradient read;
    ReadWith(bytes, [&](auto& r) { TransferGradient(r, read, "m_Gradient"); });
    EXPECT_EQ(read.colorKeyCount, Gradient::kMaxKeys);
    EXPECT_EQ(read.alphaKeyCount, Gradient::kMaxKeys);
}

// A point is three floats without padding, so two points take 4 + 24 = 28 bytes with the count.
TEST(PointAndKeyArrayTransferTest, PointsTakeTwelveBytesAndEmptyKeyArraysAZeroCount)
{
    std::vector<Vector3> points = {Vector3(1, 2, 3), Vector3(-4, 5.5f, 0)};
    const auto bytes = WriteWith([&](auto& w) { TransferPointArray(w, points, "m_Points"); });
    ASSERT_EQ(bytes.size(), 4u + 2 * 12u);
    std::vector<Vector3> read;
    ReadWith(bytes, [&](auto& r) { TransferPointArray(r, read, "m_Points"); });
    EXPECT_EQ(read, points);
    // The other byte order swaps each float of each point.
    auto swapped = bytes;
    // Starting at 0 reverses the count as well, which is a 4-byte value like the floats.
    for (size_t at = 0; at < swapped.size(); at += 4)
    {
        std::swap(swapped[at], swapped[at + 3]);
        std::swap(swapped[at + 1], swapped[at + 2]);
    }
    std::vector<Vector3> fromSwapped;
    ReadWith<SwappedBinaryReader>(swapped, [&](auto& r) { TransferPointArray(r, fromSwapped, "m_Points"); },
                                  kTransferSwapBytes);
    EXPECT_EQ(fromSwapped, points);

    DynamicArray<Keyframe> keys(MemoryCategory::Default);
    const auto empty = WriteWith([&](auto& w) { TransferKeyframeArray(w, keys, "m_Keys"); });
    // Without keys, only the four zero bytes of the count are written.
    EXPECT_EQ(empty, std::vector<uint8_t>(4, 0));
    KeyframeCurve curve;
    // A new curve starts from these stored values, so they are what remains when a read does not
    // supply the fields.
    EXPECT_EQ(curve.GetStoredPreWrapMode(), 2);
    EXPECT_EQ(curve.GetStoredPostWrapMode(), 2);
    EXPECT_EQ(curve.GetRotationOrder(), 4);
}
