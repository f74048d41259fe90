#include "lighting/kernels/TextureSampling.h"

#include "KernelReports.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace
{
using TextureSamplingTest = KernelReports;

struct SampleLink
{
    uint16_t x, y;
    float weight;
};
struct SamplePoint
{
    uint16_t x, y;
    uint32_t target;
};

// A texel sampling block and the radiosity data that holds it (a 4 x 4
// output).
struct SamplingFixture
{
    std::vector<uint32_t> radiosityWords = std::vector<uint32_t>(8, 0);
    std::vector<uint8_t> bytes;
    RadiosityCore radiosity;

    SamplingFixture(const std::vector<std::vector<SampleLink>>& links, const std::vector<SamplePoint>& points,
                    const std::vector<uint32_t>& rangeStarts)
    {
        const uint32_t targets = uint32_t(links.size());
        uint32_t k = 0;
        for (const auto& l : links)
            k += uint32_t(l.size());
        const uint32_t linkTable = 32 + 2 * ((targets + 7) & ~7u);
        const uint32_t pointTable = linkTable + 8 * ((k + 1) & ~1u);
        const uint32_t starts = pointTable + 8 * ((targets + 1) & ~1u);
        bytes.assign(starts + 4 * rangeStarts.size() + 16, 0);
        const uint32_t header[5] = {kTexelSamplingMagic, 2, targets, uint32_t(rangeStarts.size()), k};
        std::memcpy(bytes.data(), header, sizeof(header));
        uint32_t at = linkTable;
        for (uint32_t t = 0; t < targets; ++t)
        {
            const uint16_t n = uint16_t(links[t].size());
            std::memcpy(&bytes[32 + 2 * t], &n, 2);
            for (const SampleLink& l : links[t])
            {
                std::memcpy(&bytes[at], &l.x, 2), std::memcpy(&bytes[at + 2], &l.y, 2);
                std::memcpy(&bytes[at + 4], &l.weight, 4);
                at += 8;
            }
        }
        for (size_t i = 0; i < points.size(); ++i)
        {
            std::memcpy(&bytes[pointTable + 8 * i], &points[i].x, 2);
            std::memcpy(&bytes[pointTable + 8 * i + 2], &points[i].y, 2);
            std::memcpy(&bytes[pointTable + 8 * i + 4], &points[i].target, 4);
        }
        std::memcpy(&bytes[starts], rangeStarts.data(), 4 * rangeStarts.size());

        radiosityWords[0] = kRadiosityBlockMagic;
        radiosityWords[1] = 37;
        radiosityWords[4] = 4 | 4u << 16;
        radiosity.width = radiosity.height = 4;
        radiosity.radiosityBlock.data = radiosityWords.data();
        radiosity.radiosityBlock.byteSize = 32;
        radiosity.radiosityBlock.blockType = 1;
        radiosity.samplingBlock.data = bytes.data();
        radiosity.samplingBlock.byteSize = int32_t(bytes.size() - 16);
        radiosity.samplingBlock.blockType = 27;
    }
    ~SamplingFixture()
    {
        radiosity.radiosityBlock.data = nullptr;
        radiosity.samplingBlock.data = nullptr;
    }
};

// A 4 x 4 texture of 4-byte texels (pitch 16), texel (x, y) = {x, y, 10, 200}.
struct Texture4
{
    uint8_t texels[64];
    InputTextureDesc desc{};
    explicit Texture4(uint32_t format = 5, float weightLimit = 0.0f)
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const uint8_t t[4] = {uint8_t(16 * x + 1), uint8_t(16 * y + 2), 10, 200};
                std::memcpy(texels + 16 * y + 4 * x, t, 4);
            }
        desc.data = texels;
        desc.pitch = 16;
        desc.byteOrderFlag = 1;
        desc.rangeDivisor = 1.0f;
        desc.formatCode = format;
        desc.weightLimit = weightLimit;
    }
    void Texel(int x, int y, float out[4]) const
    {
        texture_sampling::DecodeInputTexel(desc, desc.formatCode, 1.0f, x, y, out);
    }
};

struct Output
{
    alignas(16) uint8_t bytes[32 + 16 * 8];
    LightingBuffer* buffer;
    explicit Output(int32_t count, int32_t precision = 0)
    {
        std::memset(bytes, 0xAB, sizeof(bytes));
        buffer = InitValueBuffer(bytes, SystemId{3, 4}, count, precision);
        std::memset(buffer->Texels(), 0xAB, sizeof(bytes) - 32);
    }
    void Entry(int32_t i, float out[4]) const { ReadLightingEntry(*buffer, i, out); }
    bool Untouched(int32_t i) const
    {
        for (int b = 0; b < 16; ++b)
            if (bytes[32 + 16 * i + b] != 0xAB)
                return false;
        return true;
    }
};

void ExpectColour(const float* actual, const float* expected, float scale = 1.0f)
{
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(actual[lane], expected[lane] / scale, 1e-5f * (1.0f + std::fabs(expected[lane]))) << lane;
}
} // namespace

TEST_F(TextureSamplingTest, PointSamplingTakesEachPendingGroupOnce)
{
    // Group 0 owns elements 0 and 1, group 1 element 2, group 2 none.
    SamplingFixture fixture({{}, {}, {}}, {{1, 0, 2}, {3, 3, 0}, {2, 1, 1}}, {0, 2, 3, 3});
    Texture4 texture;
    Output output(3);
    float markers[3] = {0.0f, 1.0f, 0.0f};
    TextureSampleRequest request{output.buffer, &texture.desc, &fixture.radiosity, markers, 0.0f};
    ASSERT_TRUE(SampleTexture(&request, nullptr));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(output.Untouched(i)) << i;

    markers[0] = -1.0f;
    markers[2] = -1.0f;
    ASSERT_TRUE(SampleTexture(&request, nullptr));
    EXPECT_EQ(markers[0], 0.0f);
    EXPECT_EQ(markers[1], 1.0f);
    float expected[4], actual[4];
    texture.Texel(1, 0, expected);
    output.Entry(2, actual);
    ExpectColour(actual, expected);
    texture.Texel(3, 3, expected);
    output.Entry(0, actual);
    ExpectColour(actual, expected);
    EXPECT_TRUE(output.Untouched(1));

    // Claimed: a second run writes nothing more.
    std::memset(output.buffer->Texels(), 0xAB, 48);
    ASSERT_TRUE(SampleTexture(&request, nullptr));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(output.Untouched(i)) << i;
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(TextureSamplingTest, FilteredTargetsStopAtTheWeightLimitAndScale)
{
    SamplingFixture fixture({{{1, 1, 5.0f}, {2, 2, 1.0f}}, {}, {{0, 0, 0.25f}, {3, 1, 0.25f}}}, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}},
                            {0, 3});
    Texture4 texture(5, 1.0f);
    float a[4], b[4], c[4];
    texture.Texel(1, 1, a);
    texture.Texel(0, 0, b);
    texture.Texel(3, 1, c);
    const float average[4] = {(b[0] + c[0]) / 2, (b[1] + c[1]) / 2, (b[2] + c[2]) / 2, (b[3] + c[3]) / 2};
    const float zero[4] = {};
    for (float scale : {0.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        Output output(3, 1);
        TextureSampleRequest request{output.buffer, &texture.desc, &fixture.radiosity, nullptr, scale};
        ASSERT_TRUE(SampleTexture(&request, nullptr));
        const float s = scale == 0.0f ? 1.0f : scale;
        float actual[4];
        output.Entry(0, actual);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(actual[lane], a[lane] / s, 2e-3f * (1 + a[lane]));
        output.Entry(1, actual);
        ExpectColour(actual, zero);
        output.Entry(2, actual);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(actual[lane], average[lane] / s, 2e-3f * (1 + average[lane]));
    }
}

TEST_F(TextureSamplingTest, TheFiveDecodersInBothByteOrders)
{
    // Bytes {0x40, 0x80, 0x20, 0x10}: the half pair for format 0 follows.
    const uint8_t texel[8] = {0x40, 0x80, 0x20, 0x10, 0x00, 0x3C, 0x00, 0xC0};
    const uint32_t low = 0x10208040u;
    struct Case
    {
        uint32_t format;
        int32_t flag;
        float divisor;
        float expected[4];
    };
    const float hi0 = 0x40 / 255.0f, hi2 = 0x20 / 255.0f, lo = 0x10 / 255.0f * texture_sampling::kLumaLowByteFactor;
    const float red = 0x80 / 255.0f;
    const float l1 = 2.0f * (hi0 + lo), l0 = 2.0f * (hi2 + lo);
    const float m = 0x10 / 255.0f * 4.0f;
    std::vector<Case> cases = {
        {0, 1, 1.0f, {HalfBitsToFloat(0x8040), HalfBitsToFloat(0x1020), 1.0f, -2.0f}},
        {0, 0, 1.0f, {HalfBitsToFloat(0x8040), HalfBitsToFloat(0x1020), 1.0f, -2.0f}},
        {2, 1, 0.5f, {red * l1, (1 - red - hi2) * l1, hi2 * l1, 1}},
        {2, 0, 0.5f, {red * l0, (1 - red - hi0) * l0, hi0 * l0, 1}},
        {6, 1, 0.25f, {hi0 * m, red * m, hi2 * m, 1}},
        {6, 0, 0.25f, {hi2 * m, red * m, hi0 * m, 1}},
    };
    for (uint32_t format : {4u, 5u})
        for (int32_t flag : {0, 1})
        {
            Case c{format, flag, 1.0f, {}};
            ASSERT_TRUE(DecodeTexel(format, flag, low, 0, c.expected));
            cases.push_back(c);
        }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.flag);
        // One filtered target of one link over texel (0, 0).
        SamplingFixture fixture({{{0, 0, 1.0f}}}, {{0, 0, 0}}, {0, 1});
        InputTextureDesc desc{texel, {}, 16, c.flag, c.divisor, c.format, 0.5f};
        Output output(1);
        TextureSampleRequest request{output.buffer, &desc, &fixture.radiosity, nullptr, 0.0f};
        ASSERT_TRUE(SampleTexture(&request, nullptr));
        float actual[4];
        output.Entry(0, actual);
        ExpectColour(actual, c.expected);
    }
}

TEST_F(TextureSamplingTest, HalfTexelsGiveTheSameEntriesWithAndWithoutF16c)
{
    // Two targets of three links over a 2 x 2 half texture, one stopping early.
    const uint16_t halves[16] = {0x3C00, 0x4000, 0xC200, 0x0001, 0x7BFF, 0x3555, 0x0000, 0x8000,
                                 0x4900, 0x2E66, 0x3800, 0xFBFF, 0x1234, 0x4567, 0x3C01, 0x5000};
    SamplingFixture fixture({{{0, 0, 0.5f}, {1, 1, 0.25f}, {1, 0, 0.75f}}, {{0, 1, 2.0f}, {1, 1, 1.0f}, {0, 0, 1.0f}}},
                            {{0, 0, 0}, {0, 0, 1}}, {0, 2});
    InputTextureDesc desc{halves, {}, 16, 1, 1.0f, 0, 2.5f};
    const bool hadF16c = HalfEntriesUseF16c();
    std::vector<std::vector<uint8_t>> results;
    for (bool f16c : {false, hadF16c})
    {
        SetHalfEntriesUseF16c(f16c);
        Output output(2);
        TextureSampleRequest request{output.buffer, &desc, &fixture.radiosity, nullptr, 0.0f};
        ASSERT_TRUE(SampleTexture(&request, nullptr));
        results.emplace_back(output.bytes + 32, output.bytes + 64);
    }
    SetHalfEntriesUseF16c(hadF16c);
    EXPECT_EQ(results[0], results[1]);
    // Target 1 stops after its second link: (2 x texel (0, 1) + texel (1, 1)) / 3.
    float entry[4];
    std::memcpy(entry, results[0].data() + 16, 16);
    EXPECT_NEAR(entry[0], (2 * HalfBitsToFloat(0x4900) + HalfBitsToFloat(0x1234)) / 3, 1e-4f);
}

TEST_F(TextureSamplingTest, RefusedRequestsWriteNothing)
{
    SamplingFixture fixture({{{0, 0, 1.0f}}, {{1, 0, 1.0f}}}, {{0, 0, 1}, {1, 0, 0}}, {0, 2});
    Texture4 texture(5, 1.0f);
    Output output(2);
    TextureSampleRequest request{output.buffer, &texture.desc, &fixture.radiosity, nullptr, 0.0f};

    // An unknown format runs nothing, and says nothing.
    texture.desc.formatCode = 3;
    EXPECT_FALSE(SampleTexture(&request, nullptr));
    EXPECT_EQ(ErrorCount(), 0);
    texture.desc.formatCode = 5;

    TextureSampleRequest noOutput = request;
    noOutput.output = nullptr;
    TextureSampleRequest noTexture = request;
    noTexture.texture = nullptr;
    RadiosityCore bad = fixture.radiosity;
    bad.width = 5; // no longer the radiosity block's size
    TextureSampleRequest badRadiosity = request;
    badRadiosity.radiosity = &bad;
    RadiosityCore noSampling = fixture.radiosity;
    noSampling.samplingBlock.data = nullptr;
    TextureSampleRequest badSampling = request;
    badSampling.radiosity = &noSampling;
    int expectedErrors = 0;
    for (const TextureSampleRequest* r : {&noOutput, &noTexture, &badRadiosity, &badSampling})
    {
        EXPECT_FALSE(SampleTexture(r, nullptr));
        EXPECT_EQ(ErrorCount(), ++expectedErrors);
    }
    bad.radiosityBlock.data = nullptr;
    noSampling.radiosityBlock.data = nullptr;
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(output.Untouched(i));
}

TEST_F(TextureSamplingTest, TargetsBeyondTheOutputAreSkipped)
{
    // Three targets into an output of two entries, both modes.
    SamplingFixture fixture({{{0, 0, 1.0f}}, {{1, 0, 1.0f}}, {{2, 0, 1.0f}}}, {{0, 0, 2}, {1, 0, 1}, {2, 0, 0}},
                            {0, 3});
    for (float limit : {0.0f, 1.0f})
    {
        Texture4 texture(5, limit);
        alignas(16) uint8_t bytes[32 + 16 * 3];
        std::memset(bytes, 0xAB, sizeof(bytes));
        LightingBuffer* buffer = InitValueBuffer(bytes, SystemId{3, 4}, 2, 0);
        float markers[1] = {-1.0f};
        TextureSampleRequest request{buffer, &texture.desc, &fixture.radiosity, markers, 0.0f};
        ASSERT_TRUE(SampleTexture(&request, nullptr));
        for (int b = 32 + 32; b < int(sizeof(bytes)); ++b)
            ASSERT_EQ(bytes[b], 0xAB) << b;
    }
}

TEST_F(TextureSamplingTest, TheElapsedTimeLeavesTheFloatingPointStateAlone)
{
    SamplingFixture fixture({{{0, 0, 1.0f}}}, {{0, 0, 0}}, {0, 1});
    Texture4 texture(5, 1.0f);
    Output output(1);
    TextureSampleRequest request{output.buffer, &texture.desc, &fixture.radiosity, nullptr, 0.0f};
    // The control bits (rounding, masks, flush-to-zero); the six sticky
    // exception flags below them record the arithmetic done, whoever did it.
    constexpr unsigned kControlBits = ~0x3Fu;
    const unsigned before = _mm_getcsr() & kControlBits;
    int32_t time = -5;
    ASSERT_TRUE(SampleTexture(&request, &time));
    EXPECT_EQ(_mm_getcsr() & kControlBits, before);
    EXPECT_GE(time, 0);
}
