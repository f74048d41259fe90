/*
 * Checks the numeric helpers of the runtime: frame and matrix maths, nine-coefficient channels,
 * byte swapping, float to half conversion, word hashing and output element coding. Expected values
 * are worked out by hand, recomputed by a formula or reference function kept beside the test, or
 * obtained by a round trip. Tolerances appear where an inverse may round; many other results are
 * compared exactly. The frame tests use the fixture because they count recorded warnings, while
 * the others stand alone.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingFrame.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/SHChannel9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using LightingRuntime::FloatBitsToHalf;
using LightingRuntime::FloatToHalf;

class LightingFrameTest : public LightingRuntimeTest
{
};

// Matrices are indexed by column and then by lane. A tolerance of 0 demands exact values.
void ExpectIdentity(const LightingFloat4* m, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(m[c].v[r], c == r ? 1.0f : 0.0f, tolerance) << c << "," << r;
}

TEST_F(LightingFrameTest, ANewFrameIsTheIdentity)
{
    // No Update call is made: a frame must be usable as soon as it is constructed.
    LightingFrame frame;
    ExpectIdentity(frame.matrix, 0.0f);
    ExpectIdentity(frame.inverse, 0.0f);
    EXPECT_EQ(frame.position.v[3], 1.0f);
    EXPECT_EQ(frame.scale.v[0], 1.0f);
}

TEST_F(LightingFrameTest, UpdateBuildsColumnsAndTheirInverse)
{
    LightingFrame frame;
    // The 9s and 5s in the fourth lanes are noise. Update must ignore them and write 0 for the
    // axes and 1 for the position.
    frame.position = {{1, 2, 3, 9}};
    frame.scale = {{2, 3, 4, 9}};
    frame.axisX = {{0, 1, 0, 5}};
    frame.axisY = {{-1, 0, 0, 5}};
    ASSERT_TRUE(frame.Update());
    EXPECT_EQ(RecordedReports::Count(8), 0);
    // Listed by column, each an axis times its scale: (0, 1, 0) x 2 gives (0, 2, 0) and (-1, 0, 0)
    // x 3 gives (-3, 0, 0). The untouched third axis gives (0, 0, 4), and the position forms the
    // last column.
    const float expected[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(frame.matrix[c].v[r], expected[c][r]) << c << "," << r;
    // InverseTransformPoint takes w as 1 whatever the point holds.
    const LightingFloat4 p{{0.5f, -1.5f, 2.0f, 1.0f}};
    // The point goes to (4.5 + 1, 1 + 2, 8 + 3) = (5.5, 3, 11). The way back passes w as 7, which
    // must have no effect.
    const LightingFloat4 world = frame.TransformVector(p);
    const LightingFloat4 back = frame.InverseTransformPoint(LightingFloat4{{world.v[0], world.v[1], world.v[2], 7}});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back.v[i], p.v[i], 1e-5f);
    // TransformVector uses w: a direction (w 0) does not move with the position.
    const LightingFloat4 direction = frame.TransformVector(LightingFloat4{{1, 0, 0, 0}});
    // The direction picks out the first column, (0, 2, 0), without the position (1, 2, 3).
    EXPECT_EQ(direction.v[0], 0.0f);
    EXPECT_EQ(direction.v[1], 2.0f);
    EXPECT_EQ(direction.v[3], 0.0f);
}

TEST_F(LightingFrameTest, ZeroScaleFailsAndSkewedAxesWarnOnce)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        LightingFrame frame;
        // A zero scale empties one column, which leaves no inverse, so Update must answer false
        // for each axis in turn.
        frame.scale.v[axis] = 0.0f;
        EXPECT_FALSE(frame.Update()) << axis;
    }
    LightingFrame skewed;
    // The dot product with the default first axis is 0.5, so the two are not perpendicular. Update
    // warns but succeeds and keeps the axis as given. The count of 1 also shows that the zero
    // scales above raised no warning of this severity.
    skewed.axisY = {{0.5f, 1, 0, 0}};
    EXPECT_TRUE(skewed.Update());
    EXPECT_EQ(RecordedReports::Count(8), 1);
    EXPECT_EQ(skewed.matrix[1].v[0], 0.5f);
}

TEST(LightingMatrixTest, InverseTransformAndProduct)
{
    LightingFloat4 m[4] = {{{2, 0, 0, 0}}, {{0, 4, 0, 0}}, {{0, 0, 8, 0}}, {{1, 2, 3, 1}}};
    // InvertMatrix4x4 overwrites its argument, so it works on a copy and m stays available for the
    // forward transform.
    LightingFloat4 inverse[4] = {m[0], m[1], m[2], m[3]};
    InvertMatrix4x4(inverse);
    // With all lanes 1 each result is the scale plus the translation: 2 + 1, 4 + 2, 8 + 3, and w
    // stays 1.
    const LightingFloat4 p = LightingTransformVector4(LightingFloat4{{1, 1, 1, 1}}, m);
    EXPECT_EQ(p.v[0], 3.0f);
    EXPECT_EQ(p.v[1], 6.0f);
    EXPECT_EQ(p.v[2], 11.0f);
    EXPECT_EQ(p.v[3], 1.0f);
    const LightingFloat4 q = LightingTransformVector4(p, inverse);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q.v[i], 1.0f, 1e-6f);

    // A random general matrix times its inverse is the identity.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    LightingFloat4 general[4];
    for (auto& column : general)
        for (float& v : column.v)
            v = value(random);
    LightingFloat4 generalInverse[4] = {general[0], general[1], general[2], general[3]};
    InvertMatrix4x4(generalInverse);
    LightingFloat4 columns[4];
    // Sending each column of the inverse through the general matrix gives the matching column of
    // their product.
    for (int c = 0; c < 4; ++c)
        columns[c] = LightingTransformVector4(generalInverse[c], general);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(columns[c].v[r], c == r ? 1.0f : 0.0f, 1e-4f);

    // The second column is twice the first, so the determinant is 0. The inversion has to leave at
    // least one lane that is not finite, which is how a caller can detect the case.
    LightingFloat4 singular[4] = {{{1, 2, 3, 4}}, {{2, 4, 6, 8}}, {{0, 0, 1, 0}}, {{0, 0, 0, 1}}};
    InvertMatrix4x4(singular);
    EXPECT_FALSE(IsFiniteVector4(singular[0]) && IsFiniteVector4(singular[1]) && IsFiniteVector4(singular[2]) &&
                 IsFiniteVector4(singular[3]));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 3e38 lies just below the greatest float, so a large value must not be mistaken for infinity.
    EXPECT_TRUE(IsFiniteVector4(LightingFloat4{{1, -2, 0, 3e38f}}));
    EXPECT_FALSE(IsFiniteVector4(LightingFloat4{{1, nan, 0, 0}}));
    EXPECT_FALSE(IsFiniteVector4(LightingFloat4{{1, 0, 0, -inf}}));

    // out[i] = a[i].x b0 + a[i].y b1 + a[i].z b2 + a[i].w b3, in place on a as well.
    LightingFloat4 a[4] = {{{1, 0, 0, 0}}, {{0, 2, 0, 1}}, {{1, 1, 1, 0}}, {{0, 0, 0, 3}}};
    const LightingFloat4 b[4] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 10, 11, 12}}, {{1, 1, 1, 1}}};
    // The result is written over the first operand, so each element must be read in full before it
    // is replaced. The second one is 2 x (5, 6, 7, 8) + (1, 1, 1, 1) = (11, 13, 15, 17). The
    // returned pointer is the destination.
    EXPECT_EQ(MatrixProduct4(a, b, a), a);
    const float expected[4][4] = {{1, 2, 3, 4}, {11, 13, 15, 17}, {15, 18, 21, 24}, {3, 3, 3, 3}};
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(a[i].v[lane], expected[i][lane]);
}

TEST(SHChannel9Test, IndicesAboveEightFailAndAddScaledStopsAtNine)
{
    SHChannel9 channel;
    // Index 8 is the last valid one. It ends at 2 + 1 = 3, and the refused calls on index 9 return
    // false.
    EXPECT_TRUE(channel.Set(8, 2.0f));
    EXPECT_TRUE(channel.Add(8, 1.0f));
    EXPECT_FALSE(channel.Set(9, 5.0f));
    EXPECT_FALSE(channel.Add(9, 5.0f));
    EXPECT_EQ(channel.coefficients[8], 3.0f);
    // Three more values than a channel holds, so AddScaled has to stop before the source does.
    float source[12];
    for (int i = 0; i < 12; ++i)
        source[i] = float(i);
    struct
    {
        SHChannel9 channel;
        // These floats directly follow the nine coefficients, so a write past the end would change
        // a -1.
        float guard[3] = {-1, -1, -1};
    } guarded;
    // The return value is the count passed in, 12, although only nine coefficients change. A null
    // source gives 0 instead.
    EXPECT_EQ(guarded.channel.AddScaled(source, 12, 2.0f), 12);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(guarded.channel.coefficients[i], 2.0f * float(i));
    for (float g : guarded.guard)
        EXPECT_EQ(g, -1.0f);
    EXPECT_EQ(guarded.channel.AddScaled(nullptr, 12, 2.0f), 0);
    // Adding accumulates: coefficient 2 already holds 2 x 2 = 4 and gains 1 x 2, giving 6.
    EXPECT_EQ(guarded.channel.AddScaled(source, 3, 1.0f), 3);
    EXPECT_EQ(guarded.channel.coefficients[2], 6.0f);
    guarded.channel.Clear();
    for (float c : guarded.channel.coefficients)
        EXPECT_EQ(c, 0.0f);
}

TEST(LightingByteOrderTest, EveryElementIsReversedInPlace)
{
    uint16_t halves[2] = {0x0102, 0xA0B0};
    // The swap functions return the number of elements they were given.
    EXPECT_EQ(SwapBytes16(halves, 2), 2);
    EXPECT_EQ(halves[0], 0x0201);
    EXPECT_EQ(halves[1], 0xB0A0);
    uint32_t words[2] = {0x01020304u, 0x3F800000u};
    EXPECT_EQ(SwapBytes32(words, 2), 2);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0x0000803Fu);
    // The 64-bit case compares bytes in memory instead of integer values, so it holds whatever the
    // byte order of the machine.
    const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t wide;
    std::memcpy(&wide, in, 8);
    EXPECT_EQ(SwapBytes64(&wide, 1), 1);
    unsigned char out[8];
    std::memcpy(out, &wide, 8);
    const unsigned char expected[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
    EXPECT_EQ(SwapBytes64(&wide, 0), 0);
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(LightingFloatToHalfTest, KnownPatterns)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        uint16_t half;
    };
    // A half has 10 mantissa bits, so its step at 1.0 is 2^-10 and 2^-11 is the tie. Rounding ties
    // to even would give 0x3C00 there, not 0x3C01. At the top the step is 32: 65520 is midway
    // between 65504 and 65536, while 65519 still rounds down.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -25), 0x0001},   // half of the smallest subnormal rounds away from zero
        {std::ldexp(1.0f, -15), 0x0200},   // subnormal
        {std::ldexp(1.0f, -14), 0x0400},   // smallest normal
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},   // exactly half a step: away from zero
        {1.0f + std::ldexp(1.0f, -12), 0x3C00},
        {2.0f - std::ldexp(1.0f, -12), 0x4000},   // the carry raises the exponent
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        // Saturation: infinity from 65520 up and for infinities, a quiet NaN for NaN.
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {-1e10f, 0xFC00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
        {-std::numeric_limits<float>::quiet_NaN(), 0xFE00},
    };
    // The float and the bit-pattern entry points must agree on every case.
    for (const Case& c : cases)
    {
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(FloatBitsToHalf(FloatBits(c.value)), c.half) << c.value;
    }
}

TEST(LightingFloatToHalfTest, SubnormalsFollowTheShiftFormula)
{
    // Every float between 2^-25 and 2^-14 in steps of the float's own spacing
    // at a few exponents, checked against ((m | 2^23) + 2^(13 - e)) >> (14 - e).
    for (int32_t e = -10; e <= 0; ++e)
    {
        // The mantissas cover both ends of the range, a low bit pattern and the two sides of the
        // middle.
        for (uint32_t m : {0u, 1u, 0x1000u, 0x3FFFFFu, 0x400000u, 0x7FFFFFu})
        {
            // 112 is the difference between the exponent biases, 127 - 15, so e is the exponent
            // field the half would have. At 0 or below the half is subnormal: e = 0 means 2^-15
            // and e = -10 means 2^-25.
            const uint32_t bits = (uint32_t(e + 112) << 23) | m;
            // The added term is half of the last bit kept. For e = 0, m = 0 this is (0x800000 +
            // 0x2000) >> 14 = 0x200. For e = 0, m = 0x7FFFFF the carry gives 0x400, the smallest
            // normal half.
            const uint32_t expected = ((m | 0x800000u) + (1u << (13 - e))) >> (14 - e);
            EXPECT_EQ(FloatBitsToHalf(bits), expected) << e << " " << m;
            // The sign only moves to bit 15; it must not change the rounding.
            EXPECT_EQ(FloatBitsToHalf(bits | 0x80000000u), expected | 0x8000u);
        }
    }
}

// lookup3's hashword as published, as an independent reference.
#define REF_ROT(x, k) (((x) << (k)) | ((x) >> (32 - (k))))
// The arguments are expanded repeatedly and assigned to, so they must be plain variables. Every
// rotation here and in REF_FINAL lies between 4 and 25, which keeps both shifts in REF_ROT below
// 32.
#define REF_MIX(a, b, c)                                                                                             \
    {                                                                                                                \
        a -= c; a ^= REF_ROT(c, 4); c += b;                                                                          \
        b -= a; b ^= REF_ROT(a, 6); a += c;                                                                          \
        c -= b; c ^= REF_ROT(b, 8); b += a;                                                                          \
        a -= c; a ^= REF_ROT(c, 16); c += b;                                                                         \
        b -= a; b ^= REF_ROT(a, 19); a += c;                                                                         \
        c -= b; c ^= REF_ROT(b, 4); b += a;                                                                          \
    }
// Applied once, after the last one to three words have been added.
#define REF_FINAL(a, b, c)                                                                                           \
    {                                                                                                                \
        c ^= b; c -= REF_ROT(b, 14);                                                                                 \
        a ^= c; a -= REF_ROT(c, 11);                                                                                 \
        b ^= a; b -= REF_ROT(a, 25);                                                                                 \
        c ^= b; c -= REF_ROT(b, 16);                                                                                 \
        a ^= c; a -= REF_ROT(c, 4);                                                                                  \
        b ^= a; b -= REF_ROT(a, 14);                                                                                 \
        c ^= b; c -= REF_ROT(b, 24);                                                                                 \
    }
uint32_t ReferenceHashword(const uint32_t* k, size_t length, uint32_t initval)
{
    uint32_t a, b, c;
    // The length enters the state in bytes, so inputs that differ only in trailing zero words
    // start from different states.
    a = b = c = 0xdeadbeef + (((uint32_t)length) << 2) + initval;
    // The test is > 3, not >= 3, so the last full group is left for REF_FINAL. Six words take one
    // REF_MIX round and then the final step on three.
    while (length > 3)
    {
        a += k[0];
        b += k[1];
        c += k[2];
        REF_MIX(a, b, c);
        length -= 3;
        k += 3;
    }
    // The cases fall through, so a remainder of 3 adds k[2], k[1] and k[0] in turn. Length 0
    // occurs only for an empty input and skips REF_FINAL, which returns the initial state.
    switch (length)
    {
    case 3: c += k[2]; [[fallthrough]];
    case 2: b += k[1]; [[fallthrough]];
    case 1: a += k[0]; REF_FINAL(a, b, c); [[fallthrough]];
    case 0: break;
    }
    return c;
}

TEST(LightingHashWordsTest, MatchesLookup3Hashword)
{
    // With no words the hash is the initial state itself.
    EXPECT_EQ(HashWords(nullptr, 0, 0), 0xDEADBEEFu);
    EXPECT_EQ(HashWords(nullptr, 0, 1), 0xDEADBEF0u);
    // Counts up to 7 cover every remainder with none, one and two mixing rounds: 7 goes to 4 and
    // then to 1.
    const uint32_t words[7] = {0x01234567u, 0x89ABCDEFu, 0xDEADBEEFu, 0, 1, 0xFFFFFFFFu, 0x5A5A5A5Au};
    for (uint32_t initial : {0u, 1u})
        for (uint32_t count = 0; count <= 7; ++count)
            EXPECT_EQ(HashWords(words, count, initial), ReferenceHashword(words, count, initial))
                << count << " " << initial;
    uint32_t changed[7];
    std::memcpy(changed, words, sizeof(words));
    // A single bit flipped in the last word shows that the remainder takes part in the hash.
    changed[6] ^= 1;
    EXPECT_NE(HashWords(words, 7, 0), HashWords(changed, 7, 0));
}

TEST(LightingOutputElementsTest, ElementSizesPerFormat)
{
    EXPECT_EQ(OutputElementSize(0), 16);
    EXPECT_EQ(OutputElementSize(1), 8);
    // Formats other than 0 and 1 have no element size, and 0 reports that.
    for (int32_t format : {-1, 2, 3, 1000})
        EXPECT_EQ(OutputElementSize(format), 0);
}

TEST(LightingOutputElementsTest, ColourElementsSquareTheColourAndRoundTripEveryByte)
{
    for (int value = 0; value < 256; ++value)
    {
        // The second channel runs the opposite way, so exchanging it with a neighbour would show
        // up in the round trip.
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(255 - value), uint8_t(value), uint8_t(value)};
        const LightingColourFloats colour = DecodeColourElement(bytes);
        const float unit = float(value) / 255.0f;
        // Colour is squared while A is only scaled: byte 51 gives unit 0.2, so r is 0.04 and a is
        // 0.2.
        EXPECT_FLOAT_EQ(colour.r, unit * unit);
        EXPECT_FLOAT_EQ(colour.a, unit);
        uint8_t back[4];
        // Encoding takes the root, scales by 255 and rounds, which has to undo the square exactly
        // for each of the 256 values.
        EncodeColourElement(colour, back);
        EXPECT_EQ(std::memcmp(back, bytes, 4), 0) << value;
    }
    uint8_t bytes[4];
    // Clamped at 0 and at the byte limit; A stays linear.
    EncodeColourElement({-1.0f, 4.0f, 0.25f, 0.5f}, bytes);
    // -1 clamps to 0, and 4 has the root 2, which clamps to the byte limit.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 128);   // sqrt(0.25) x 255 + 0.5 = 128.0
    EXPECT_EQ(bytes[3], 128);
    // Infinity must end at the byte limit too, and an A above 1 is clamped in the same way.
    EncodeColourElement({std::numeric_limits<float>::infinity(), 0, 0, 2.0f}, bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3], 255);
}

} // namespace
