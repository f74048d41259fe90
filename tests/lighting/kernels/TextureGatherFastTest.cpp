#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/GatherDataChecks.h"
#include "lighting/kernels/TextureGather.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace lighting_data_builder;

// One record of n texels (texel k at (k % 8, k / 8)) over f samples of one
// float input, with 4-bit codes; rows of ceil(f / 2) bytes.
struct NibbleRecord
{
    GatherRecordPlan plan;
    std::vector<std::vector<uint8_t>> codes;
};
NibbleRecord MakeNibbleRecord(int32_t n, int32_t f, uint32_t seed, uint16_t weightStep = 225)
{
    std::mt19937 rng(seed);
    NibbleRecord r;
    r.plan.weightShift = 1;
    r.plan.inputSampleCount = {uint16_t(f)};
    for (int32_t s = 0; s < f; ++s)
    {
        r.plan.sampleWeight.push_back(uint16_t(weightStep * (1 + rng() % 200)));
        r.plan.texelIndex.push_back(uint32_t(rng() % 8));
    }
    const size_t rowBytes = (size_t(f) + 1) / 2;
    for (int32_t k = 0; k < n; ++k)
    {
        std::vector<uint8_t> row(static_cast<size_t>(f));
        for (auto& c : row)
            c = uint8_t(rng() % 16);
        r.codes.push_back(row);
        for (size_t j = 0; j < rowBytes; ++j)
        {
            const uint8_t low = row[2 * j];
            // The unused high half of an odd row's last byte holds a code too.
            const uint8_t high = 2 * j + 1 < size_t(f) ? row[2 * j + 1] : 0xF;
            r.plan.weights.push_back(uint8_t(low | (high << 4)));
        }
        r.plan.columns.push_back(uint16_t(k % 8));
        r.plan.rows.push_back(uint16_t(k / 8));
    }
    return r;
}

std::vector<std::vector<float>> InputTexels()
{
    std::vector<std::vector<float>> t;
    for (int i = 0; i < 8; ++i)
        t.push_back({0.5f + 0.25f * float(i), 1.0f - 0.125f * float(i), i % 2 ? -0.75f : 2.0f, 3.0f});
    return t;
}

struct FastTextureRig
{
    FastTextureRig(const std::vector<GatherRecordPlan>& records, uint32_t encoding = 0)
        : input(MakeFloatBuffer(Id(1), InputTexels())), texels(8 * 8 * 8, 0xEE), change(records.size() + 1, 0.0f),
          scratch(64, Quad{{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}})
    {
        data = BuildTextureGatherData(8, 8, 1, records);
        // The readers leave 16 zero bytes after every block.
        data.storage.push_back(Quad{});
        table[0] = reinterpret_cast<LightingBuffer*>(input.data());
        task.encoding = encoding;
        task.channelOrder = 1;
        task.outputScale = 0.5f;
        task.rowStride = 8;
        task.outputTexels = texels.data();
        task.recordChange = change.data();
    }
    int32_t SolveFast()
    {
        int32_t written = -1;
        EXPECT_TRUE(SolveTextureGatherFast(&task, data.data(), table, scratch.data(), &written));
        return written;
    }
    std::vector<float> Texel(int32_t index) const
    {
        uint32_t w[2];
        std::memcpy(w, texels.data() + 8 * size_t(index), 8);
        std::vector<float> out(4);
        DecodeTexel(0, 1, w[0], w[1], out.data());
        return out;
    }
    Buffer input;
    Block data;
    std::vector<uint8_t> texels;
    std::vector<float> change;
    std::vector<Quad> scratch;
    LightingBuffer* table[1];
    TextureGatherTask task{};
};

struct TextureGatherFast : KernelReports
{
};

TEST_F(TextureGatherFast, ResolvesNibbleRowsBlockByBlock)
{
    const auto texels = InputTexels();
    for (int32_t f : {0, 1, 5, 8, 15, 16, 17, 33})
        for (int32_t n : {1, 2, 4})
        {
            SCOPED_TRACE(::testing::Message() << "F " << f << " N " << n);
            NibbleRecord r = MakeNibbleRecord(n, f, uint32_t(31 * f + n));
            FastTextureRig rig({r.plan});
            const int32_t counts[1] = {8};
            // Odd sample counts whose rows run into texelX are refused by the check.
            if (!CheckTextureGatherData(rig.data.data(), rig.data.size, counts, "test", nullptr, true))
            {
                EXPECT_EQ(f % 2, 1);
                continue;
            }
            EXPECT_EQ(rig.SolveFast(), n);
            for (int32_t k = 0; k < n; ++k)
            {
                const std::vector<float> got = rig.Texel(k);
                for (int c = 0; c < 3; ++c)
                {
                    double sum = 0;
                    for (int32_t s = 0; s < f; ++s)
                    {
                        const float scale = float(r.plan.sampleWeight[size_t(s)]) * texture_gather_fast::kWeightScaleCn;
                        const double code = r.codes[size_t(k)][size_t(s)];
                        sum += code * code * double(texels[r.plan.texelIndex[size_t(s)]][size_t(c)] * scale);
                    }
                    const double want = std::max(sum, 0.0) * 0.5;
                    EXPECT_NEAR(got[size_t(c)], want, 2e-3 * std::max(1.0, std::fabs(want))) << k << " " << c;
                }
                // Lane 3 is +0.0.
                EXPECT_EQ(rig.texels[8 * size_t(k) + 6], 0);
                EXPECT_EQ(rig.texels[8 * size_t(k) + 7], 0);
            }
            EXPECT_EQ(rig.change[0], -1.0f);
        }
}

TEST_F(TextureGatherFast, AgreesWithThePlainSolverOnRecodedWeights)
{
    // Bytes = code^2 and sample weights scaled by Cn / Cw (225 m -> 255 m):
    // lanes 0 to 2 agree within float rounding; lane 3 differs by design
    // (the plain form keeps the weighted lane 3, this one stores 0).
    NibbleRecord r = MakeNibbleRecord(4, 20, 5);
    GatherRecordPlan plain = r.plan;
    plain.weightShift = 0;
    plain.weights.clear();
    for (const auto& row : r.codes)
        for (uint8_t c : row)
            plain.weights.push_back(uint8_t(c * c));
    for (auto& w : plain.sampleWeight)
        w = uint16_t(w / 225 * 255);
    FastTextureRig fast({r.plan}), reference({plain});
    fast.SolveFast();
    int32_t written = 0;
    ASSERT_TRUE(SolveTextureGather(&reference.task, reference.data.data(), reference.table, reference.scratch.data(),
                                   &written));
    for (int32_t k = 0; k < 4; ++k)
    {
        const auto a = fast.Texel(k), b = reference.Texel(k);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 2e-3f * std::max(1.0f, std::fabs(b[size_t(c)])));
        EXPECT_EQ(a[3], 0.0f);
        EXPECT_GT(b[3], 0.0f);
    }
}

TEST_F(TextureGatherFast, ChangeTestCopiesAndEncodings)
{
    // Copies: (0, 0) -> (5, 5), then (5, 5) -> (6, 6): the second sees the first.
    NibbleRecord r = MakeNibbleRecord(2, 6, 9);
    r.plan.copyDstX = {5, 6};
    r.plan.copyDstY = {5, 6};
    r.plan.copySrcX = {0, 5};
    r.plan.copySrcY = {0, 5};
    FastTextureRig rig({r.plan});
    EXPECT_EQ(rig.SolveFast(), 2);
    EXPECT_EQ(std::memcmp(rig.texels.data() + 8 * (6 * 8 + 6), rig.texels.data(), 8), 0);
    // Unchanged inputs and a high threshold: skipped, nothing written, not
    // even the copies; the change accumulates.
    std::fill(rig.texels.begin(), rig.texels.end(), uint8_t(0xEE));
    rig.task.changeThreshold = 1e30f;
    EXPECT_EQ(rig.SolveFast(), 0);
    EXPECT_TRUE(std::all_of(rig.texels.begin(), rig.texels.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_GT(rig.change[0], 0.0f);
    // A NaN threshold recomputes.
    rig.task.changeThreshold = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(rig.SolveFast(), 2);
    // A code that is no encoding: nothing written, still counted, true.
    for (uint32_t code : {1u, 3u, 7u})
    {
        std::fill(rig.texels.begin(), rig.texels.end(), uint8_t(0xEE));
        rig.task.encoding = code;
        rig.task.changeThreshold = 0.0f;
        EXPECT_EQ(rig.SolveFast(), 2);
        EXPECT_TRUE(std::all_of(rig.texels.begin(), rig.texels.end(), [](uint8_t b) { return b == 0xEE; }));
    }
    // With FMA4 switched off by the byte, the same plain path runs.
    g_DisableFusedKernels = 1;
    rig.task.encoding = 0;
    EXPECT_EQ(rig.SolveFast(), 2);
    g_DisableFusedKernels = 0;
}

TEST_F(TextureGatherFast, CopyArraysAndNibbleRowChecks)
{
    // F = 4, H = 2 (three inputs), N = 3, S = 0, C = 2: the copy arrays lie
    // at 52, 56, 60 and 64 from the record's 16-byte aligned data start.
    GatherRecordPlan p;
    p.weightShift = 1;
    p.sampleWeight = {1, 2, 3, 4};
    p.texelIndex = {0, 0, 0, 0};
    p.inputSampleCount = {2, 1, 1};
    p.weights = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    p.columns = {0, 1, 2};
    p.rows = {0, 0, 0};
    p.copyDstX = {1, 2};
    p.copyDstY = {3, 4};
    p.copySrcX = {5, 6};
    p.copySrcY = {7, 0};
    const Block data = BuildTextureGatherData(8, 8, 3, {p});
    const GatherRecord& record = GatherRecords(data.data())[0];
    const uint8_t* start = reinterpret_cast<const uint8_t*>(&record) + record.dataOffset;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetCopyDstX(record)) - start, 52);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetCopyDstY(record)) - start, 56);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetCopySrcX(record)) - start, 60);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetCopySrcY(record)) - start, 64);
    EXPECT_EQ(GetCopySrcX(record)[1], 6);

    // S = 0, F = 5: rows of 3 bytes end before texelX for N = 1, 2 and 4, not 3.
    const int32_t counts[1] = {8};
    for (int32_t n : {1, 2, 3, 4})
    {
        NibbleRecord r = MakeNibbleRecord(n, 5, 1);
        const Block block = BuildTextureGatherData(8, 8, 1, {r.plan});
        Kinds().clear();
        EXPECT_EQ(CheckTextureGatherData(block.data(), block.size, counts, "test", nullptr, true), n != 3) << n;
        // Nibble records are refused where byte records are expected.
        EXPECT_FALSE(CheckTextureGatherData(block.data(), block.size, counts, "test", nullptr, false));
    }
    GatherRecordPlan bytes = MakeNibbleRecord(2, 4, 1).plan;
    bytes.weightShift = 0;
    bytes.weights.resize(8, 1);
    const Block plain = BuildTextureGatherData(8, 8, 1, {bytes});
    EXPECT_TRUE(CheckTextureGatherData(plain.data(), plain.size, counts, "test", nullptr, false));
    EXPECT_FALSE(CheckTextureGatherData(plain.data(), plain.size, counts, "test", nullptr, true));
}
} // namespace
