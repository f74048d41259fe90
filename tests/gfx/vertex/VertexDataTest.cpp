/*
 * Checks how VertexData places channels in streams, how it carries their contents through a
 * resize, a new layout or a copy, and how single components convert between formats. Masks select
 * channels by bit, so 0x05 is position (channel 0) and colour (channel 2). Most tests first lay
 * out a buffer with ChangeLayout, then write known values through GetChannelPointer and read them
 * back after the operation. ComputeLayout is also tested alone, for its offsets and for sizes it
 * must refuse. The conversion tests compare bytes or float bits exactly, since rounding,
 * truncation and the sign of zero are part of the expected result.
 */
#include "gfx/vertex/VertexData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// One mask of allowed channels per stream: stream 0 takes all eight, the other three none, so
// everything is interleaved.
const uint32_t kAllInStream0[4] = {0xFF, 0, 0, 0};

// Copies the bytes rather than casting the pointer, so neither alignment nor the type of the
// underlying storage matters.
template <class T> T Read(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T> void Write(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

// Comparing bits tells -0 from +0 and lets a NaN equal itself, neither of which float comparison
// does.
uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// n vertices of position, and colour in stream 1.
void TwoStreams(VertexData& data, uint32_t n)
{
    // Channel 0 may go only to stream 0 and channel 2 only to stream 1, so the two are not
    // interleaved.
    const uint32_t streams[4] = {0x01, 0x04, 0, 0};
    data.ChangeLayout(n, 0x05, 0, streams, DefaultChannelFormats);
}

TEST(VertexDataLayout, StreamsStartAtMultiplesOfSixteenAndAbsentEntriesAreZero)
{
    VertexData data;
    const uint32_t streams[4] = {0x01, 0x04, 0, 0};
    // Stream 0 takes 3 * 12 = 36 bytes, so stream 1 starts at 48, the next multiple of 16. Its 3 *
    // 4 = 12 bytes end at 60, and that end is not rounded up.
    EXPECT_TRUE(data.ComputeLayout(3, 0x05, 0, streams, DefaultChannelFormats));
    EXPECT_EQ(data.GetStream(0).offset, 0u);
    EXPECT_EQ(data.GetStream(0).stride, 12);
    EXPECT_EQ(data.GetStream(1).offset, 48u);
    EXPECT_EQ(data.GetStream(1).stride, 4);
    EXPECT_EQ(data.GetDataSize(), 60u);
    EXPECT_EQ(data.GetTotalStride(), 16u);
    EXPECT_EQ(data.GetChannelMask(), 0x05u);
    for (int i : {1, 3, 4, 5, 6, 7})
    {
        const VertexData::Channel& entry = data.GetChannel(i);
        // The OR of the four fields is zero only when each of them is zero.
        EXPECT_EQ(entry.stream | entry.offset | entry.format | entry.dimension, 0) << i;
    }

    // Added channels take the table's format, kept ones keep theirs; a channel no
    // stream allows is dropped.
    uint16_t halves[kVertexChannelCount];
    // Every entry is set to half, also those of channels 0 and 2 already present, so a kept
    // channel that wrongly took the table's format would show.
    for (uint16_t& word : halves)
        word = MakeChannelFormat(kVertexFormatFloat16, 2);
    const uint32_t oneStream[4] = {0x0F, 0, 0, 0};
    // Asks for channels 3 and 7 on top of 0 and 2. Stream 0 allows only 0 to 3, so 7 falls away
    // and the mask is 0x0D. Channel 3 follows 12 bytes of position and 4 of colour, at offset 16.
    EXPECT_TRUE(data.ComputeLayout(3, 0x88, 0, oneStream, halves));
    EXPECT_EQ(data.GetChannel(0).format, kVertexFormatFloat32);
    EXPECT_EQ(data.GetChannel(3).format, kVertexFormatFloat16);
    EXPECT_EQ(data.GetChannel(3).offset, 16);
    EXPECT_EQ(data.GetChannelMask(), 0x0Du);
    EXPECT_EQ(data.GetChannel(7).dimension, 0);

    // A layout beyond 32-bit sizes is refused, not wrapped.
    EXPECT_FALSE(data.ComputeLayout(0xFFFFFFF0u, 0x81, 0, kAllInStream0, DefaultChannelFormats));
    EXPECT_EQ(data.GetChannelMask(), 0u);
    EXPECT_EQ(data.GetDataSize(), 0u);
    // Also when a later stream's start passes 4 GiB and its end would wrap back
    // under the limit (position and normal in stream 0, 24 bytes a vertex).
    const uint32_t split[4] = {0x03, 0x08, 0, 0};
    // Stream 0 needs 185273099 * 24 = 4446554376 bytes, already above 4294967296, so a 32-bit sum
    // would give stream 1 a small, plausible start.
    EXPECT_FALSE(data.ComputeLayout(185273099u, 0x0B, 0, split, DefaultChannelFormats));
    EXPECT_EQ(data.GetChannelMask(), 0u);
    EXPECT_EQ(data.GetDataSize(), 0u);
}

TEST(VertexDataLayout, ChangeLayoutFreesResizesInPlaceOrConverts)
{
    VertexData data;
    data.ChangeLayout(10, 0x01, 0, kAllInStream0, DefaultChannelFormats);
    ASSERT_NE(data.GetData(), nullptr);
    for (uint32_t v = 0; v < 10; ++v)
        Write(data.GetChannelPointer(0, v).pointer, float(v + 1));
    // Garbage in the spare bytes, which the resize must clear.
    std::memset(data.GetData() + 120, 0xAB, kVertexDataPadding);

    // No channel is added, so the 12-byte stride stays and the ten old vertices keep their places
    // in bytes 0 to 119. Bytes from 120 up are the two new vertices and the padding.
    data.ChangeLayout(12, 0, 0, kAllInStream0, DefaultChannelFormats);
    EXPECT_EQ(data.GetDataSize(), 144u);
    for (uint32_t v = 0; v < 10; ++v)
        EXPECT_EQ(Read<float>(data.GetChannelPointer(0, v).pointer), float(v + 1));
    for (uint32_t i = 120; i < 144 + kVertexDataPadding; ++i)
        EXPECT_EQ(data.GetData()[i], 0) << i;

    // A new channel converts into a new layout: position kept, colour zero.
    data.ChangeLayout(4, 0x04, 0, kAllInStream0, DefaultChannelFormats);
    // The stride grows from 12 to 16, so each position after the first has to move: vertex 3 goes
    // from byte 36 to 48.
    EXPECT_EQ(data.GetTotalStride(), 16u);
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(Read<float>(data.GetChannelPointer(0, v).pointer), float(v + 1));
        EXPECT_EQ(Read<uint32_t>(data.GetChannelPointer(2, v).pointer), 0u);
    }

    // A vertex count of zero releases the buffer, and a channel pointer is then null.
    data.ChangeLayout(0, 0, 0, kAllInStream0, DefaultChannelFormats);
    EXPECT_EQ(data.GetData(), nullptr);
    EXPECT_EQ(data.GetChannelPointer(0).pointer, nullptr);
    EXPECT_EQ(data.GetChannelPointer(0).stride, 1u);
}

TEST(VertexDataLayout, CopyConstructAndSwap)
{
    VertexData source;
    TwoStreams(source, 3);
    for (uint32_t v = 0; v < 3; ++v)
    {
        Write(source.GetChannelPointer(0, v).pointer, float(v));
        Write(source.GetChannelPointer(2, v).pointer, 0x11223344u + v);
    }
    VertexData same;
    same.CopyConstruct(source, source.GetChannelMask());
    ASSERT_EQ(same.GetDataSize(), source.GetDataSize());
    // The comparison also spans bytes 36 to 47, the alignment gap before stream 1, which the test
    // itself never writes.
    EXPECT_EQ(std::memcmp(same.GetData(), source.GetData(), source.GetDataSize()), 0);

    VertexData colorsOnly;
    colorsOnly.CopyConstruct(source, 0x04);
    EXPECT_EQ(colorsOnly.GetChannelMask(), 0x04u);
    // Only the colours are left, 3 * 4 bytes, with no room kept for the positions that preceded
    // them.
    EXPECT_EQ(colorsOnly.GetDataSize(), 12u);
    EXPECT_EQ(Read<uint32_t>(colorsOnly.GetChannelPointer(2, 2).pointer), 0x11223346u);

    same.Swap(colorsOnly);
    EXPECT_EQ(same.GetChannelMask(), 0x04u);
    EXPECT_EQ(colorsOnly.GetChannelMask(), 0x05u);
}

// One conversion: a source channel of three vertices converted into a
// destination of another format and dimension.
struct ConversionCase
{
    const char* name;
    // Formats are given as numbers: 0 is float, 1 half, 2 unsigned and 3 signed normalized bytes.
    uint8_t fromFormat, fromDimension;
    std::vector<uint8_t> from;
    uint8_t toFormat, toDimension;
    // Value for destination components the source does not have, such as the w of a
    // three-component position.
    float fill;
    std::vector<uint8_t> expected;
};

template <class T> std::vector<uint8_t> BytesOf(std::initializer_list<T> values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    size_t at = 0;
    for (T value : values)
    {
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        at += sizeof(T);
    }
    return bytes;
}

TEST(VertexConversion, ComponentsConvertPadAndCut)
{
    // Unsigned bytes round to nearest: 0.1 * 255 is about 25.5 and gives 26, 0.998 * 255 is about
    // 254.49 and gives 254, and NaN gives 0. Signed bytes take floor(x * 127 + 0.5): -0.5 gives
    // floor(-63.0) = -63, which is 0xC1. The expected floats multiply by a reciprocal because the
    // match must be exact to the bit.
    const ConversionCase cases[] = {
        {"position to half x 4 gets w = 1", 0, 3, BytesOf<float>({1.0f, -2.0f, 0.5f}), 1, 4, 1.0f,
         BytesOf<uint16_t>({0x3C00, 0xC000, 0x3800, 0x3C00})},
        {"colour to bytes x 4 gets alpha 0", 0, 3, BytesOf<float>({1.0f, 0.5f, -1.0f}), 2, 4, 0.0f,
         {255, 128, 0, 0}},
        {"float to unorm clamps and rounds", 0, 4, BytesOf<float>({2.0f, 0.1f, 0.998f, std::nanf("")}), 2, 4, 0.0f,
         {255, 26, 254, 0}},
        {"float to snorm clamps, scales, adds a half and floors", 0, 4, BytesOf<float>({-3.0f, 1.0f, -0.5f, 0.25f}), 3,
         4, 0.0f, {0x81, 0x7F, 0xC1, 0x20}},
        {"unorm to float", 2, 2, {255, 51}, 0, 2, 0.0f, BytesOf<float>({255.0f * (1.0f / 255.0f), 51.0f * (1.0f / 255.0f)})},
        {"snorm to float", 3, 2, {0x81, 0x40}, 0, 2, 0.0f, BytesOf<float>({-127.0f * (1.0f / 127.0f), 64.0f * (1.0f / 127.0f)})},
        {"half to float of fewer components", 1, 3, BytesOf<uint16_t>({0x3C00, 0x8001, 0x7C00}), 0, 2, 0.0f,
         BytesOf<float>({1.0f, -FromBits(0x33800000)})},
        {"half to unorm is not converted", 1, 2, BytesOf<uint16_t>({0x3C00, 0x3C00}), 2, 4, 0.0f, {9, 9, 9, 9}},
        {"unorm to half is not converted", 2, 4, {1, 2, 3, 4}, 1, 2, 0.0f, {9, 9, 9, 9}},
        {"unorm to snorm is not converted", 2, 2, {1, 2}, 3, 2, 0.0f, {9, 9}},
        {"snorm to unorm is not converted", 3, 2, {1, 2}, 2, 2, 0.0f, {9, 9}},
    };
    for (const ConversionCase& c : cases)
    {
        // The call converts a single vertex, so the size of each vector doubles as its stride.
        const uint32_t fromStride = uint32_t(c.from.size());
        const uint32_t toStride = uint32_t(c.expected.size());
        // The 9s show whether anything was written: a pair of formats that is not converted must
        // leave them in place.
        std::vector<uint8_t> to(toStride, 9);
        ConvertComponents(c.from.data(), c.fromFormat, c.fromDimension, fromStride, to.data(), c.toFormat,
                          c.toDimension, toStride, 1, c.fill);
        EXPECT_EQ(to, c.expected) << c.name;
    }
}

TEST(VertexConversion, SameFormatCopiesCutOrPadWithZero)
{
    VertexData source;
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof formats);
    formats[3] = MakeChannelFormat(kVertexFormatFloat32, 3);
    source.ChangeLayout(2, 0x09, 0, kAllInStream0, formats);
    for (uint32_t v = 0; v < 2; ++v)
    {
        float uv[3] = {1.0f + v, 2.0f + v, 3.0f + v};
        std::memcpy(source.GetChannelPointer(3, v).pointer, uv, 12);
    }
    // Two components cut the third of each vertex; four append a zero, which must overwrite the 9
    // put there beforehand.
    for (uint8_t dimension : {uint8_t(2), uint8_t(4)})
    {
        std::vector<float> out(size_t(dimension) * 2, 9.0f);
        VertexData view;
        // The view lays channel 3 over the memory of out, so the copy lands directly in the vector
        // checked below.
        view.InitSingleChannel(out.data(), 2, 3, MakeChannelFormat(kVertexFormatFloat32, dimension));
        VertexData::CopyChannelsFrom(2, 0x08, source, view);
        if (dimension == 2)
            EXPECT_EQ(out, (std::vector<float>{1, 2, 2, 3}));
        else
            EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 0, 2, 3, 4, 0}));
    }
}

TEST(VertexConversion, HalvesFromFloatsTruncateAndBackAreExact)
{
    const struct
    {
        uint32_t floatBits;
        uint16_t half;
    } cases[] = {
        {0x00000000, 0x0000}, {0x80000000, 0x8000}, {0x3F800000, 0x3C00},
        // Surplus mantissa bits are dropped, not rounded.
        {0x3F801FFF, 0x3C00}, {0x3F802000, 0x3C01}, {0xBF80FFFF, 0xBC07},
        // Subnormal halves, and floats too small for any.
        {0x387FC000, 0x03FF}, {0x33800000, 0x0001}, {0x33000000, 0x0000}, {0x00000001, 0x0000},
        // Too large, infinity, NaN.
        {0x47800000, 0x7C00}, {0x7F800000, 0x7C00}, {0xFF800000, 0xFC00}, {0x7FC00000, 0x7E00},
        {0x477FE000, 0x7BFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToHalfTruncated(FromBits(c.floatBits)), c.half) << std::hex << c.floatBits;

    // The counter is wider than 16 bits because a uint16_t could never reach 65536 and the loop
    // would not end.
    for (uint32_t h = 0; h < 65536; ++h)
    {
        const float f = HalfToFloatExact(uint16_t(h));
        const uint32_t exponent = (h >> 10) & 0x1F;
        const uint32_t mantissa = h & 0x3FF;
        if (exponent == 0x1F)
        {
            // A NaN equals nothing, so this exponent is checked for being NaN or not and for its
            // sign, then skips the numeric comparison and the trip back.
            ASSERT_EQ(std::isnan(f), mantissa != 0) << h;
            ASSERT_EQ(Bits(f) >> 31, h >> 15) << h;
            continue;
        }
        // Subnormals are mantissa * 2^-24, other halves (1024 + mantissa) * 2^(exponent - 25). For
        // 0x3C00 the exponent is 15, giving 1024 * 2^-10 = 1. A double holds each of these
        // exactly.
        const double magnitude =
            exponent == 0 ? std::ldexp(double(mantissa), -24) : std::ldexp(double(mantissa + 1024), int(exponent) - 25);
        ASSERT_EQ(double(f), (h & 0x8000) ? -magnitude : magnitude) << h;
        // The comparison above takes -0 and +0 as equal, so the sign bit is checked separately for
        // 0x8000.
        ASSERT_EQ(Bits(f) >> 31, h >> 15) << h;
        // Every half survives the trip back.
        ASSERT_EQ(FloatToHalfTruncated(f), h) << h;
    }
    // The bulk conversion gives the same bits for every half.
    std::vector<uint16_t> all(65536);
    for (uint32_t h = 0; h < 65536; ++h)
        all[h] = uint16_t(h);
    std::vector<float> bulk(65536);
    HalvesToFloats(all.data(), bulk.data(), 65536);
    for (uint32_t h = 0; h < 65536; ++h)
        ASSERT_EQ(Bits(bulk[h]), Bits(HalfToFloatExact(uint16_t(h)))) << h;
}

TEST(VertexDataChannels, ClearWritesOpaqueWhiteColoursAndZerosAndSwappingTwiceRestores)
{
    VertexData data;
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof formats);
    formats[3] = MakeChannelFormat(kVertexFormatFloat16, 2);
    const uint32_t streams[4] = {0x03, 0x0C, 0, 0};
    data.ChangeLayout(4, 0x0F, 0, streams, formats);
    std::memset(data.GetData(), 0x5A, data.GetDataSize());
    // Covers vertices 1 and 2 of position and colour. The normal shares stream 0 with the
    // position, so the clear must step over it.
    data.ClearChannels(1, 2, 0x05);
    for (uint32_t v = 0; v < 4; ++v)
    {
        const bool cleared = v == 1 || v == 2;
        EXPECT_EQ(Read<uint32_t>(data.GetChannelPointer(2, v).pointer), cleared ? 0xFFFFFFFFu : 0x5A5A5A5Au) << v;
        EXPECT_EQ(Read<uint32_t>(data.GetChannelPointer(0, v).pointer), cleared ? 0u : 0x5A5A5A5Au) << v;
        EXPECT_EQ(Read<uint32_t>(data.GetChannelPointer(1, v).pointer), 0x5A5A5A5Au) << v;
    }

    // Since 7 is odd, the 128 bytes of this layout all get different values, and any misplaced
    // byte shows.
    for (uint32_t i = 0; i < data.GetDataSize(); ++i)
        data.GetData()[i] = uint8_t(i * 7 + 1);
    const std::vector<uint8_t> before(data.GetData(), data.GetData() + data.GetDataSize());
    // Bytes are reversed within each component: four for a float, two for a half, none for the
    // one-byte colour components.
    data.SwapByteOrder();
    const uint8_t* position = data.GetChannelPointer(0, 1).pointer;
    // The same offset in the saved copy, so that each component is compared with its own earlier
    // bytes.
    const uint8_t* original = before.data() + (position - data.GetData());
    EXPECT_EQ(position[0], original[3]);
    EXPECT_EQ(position[3], original[0]);
    const uint8_t* uv = data.GetChannelPointer(3, 2).pointer;
    const uint8_t* uvOriginal = before.data() + (uv - data.GetData());
    EXPECT_EQ(uv[0], uvOriginal[1]);
    EXPECT_EQ(uv[1], uvOriginal[0]);
    const uint8_t* color = data.GetChannelPointer(2, 3).pointer;
    EXPECT_EQ(std::memcmp(color, before.data() + (color - data.GetData()), 4), 0);
    data.SwapByteOrder();
    EXPECT_EQ(std::vector<uint8_t>(data.GetData(), data.GetData() + data.GetDataSize()), before);
}

} // namespace
