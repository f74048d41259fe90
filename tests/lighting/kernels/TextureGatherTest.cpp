#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace lighting_data_builder;

constexpr uint8_t kTextureGuard = 0x5A;

// A 4 x 3 lightmap of Half4 texels with a guard row after it.
struct LightmapRig
{
    LightmapRig(const Block& block, int32_t inputCount, int32_t recordCount)
        : data(block), change(size_t(recordCount) + 1, 0.0f), texels(4 * 4 * 8, kTextureGuard),
          work(64, Quad{})
    {
        object.gatherData = data.data();
        task.object = &object;
        task.encoding = 0;
        task.channelOrder = 1;
        task.outputScale = 1.0f;
        task.rowStride = 4;
        task.changeThreshold = 0.0f;
        task.outputTexels = texels.data();
        task.recordChange = change.data();
        table = reinterpret_cast<LightingBuffer**>(work.data());
        for (int32_t i = 0; i < inputCount; ++i)
            table[i] = nullptr;
    }
    LightingBuffer** Inputs() { return table; }
    void* Scratch() { return reinterpret_cast<uint8_t*>(work.data()) + texture_gather::InputTableBytes(2); }
    int32_t Solve()
    {
        int32_t written = -1;
        EXPECT_TRUE(SolveTextureGather(&task, data.data(), table, Scratch(), &written));
        return written;
    }
    // Texel (x, y) decoded from Half4.
    std::vector<float> Texel(int x, int y) const
    {
        uint32_t words[2];
        std::memcpy(words, texels.data() + size_t(y * 4 + x) * 8, 8);
        std::vector<float> out(4);
        DecodeTexel(0, 1, words[0], words[1], out.data());
        return out;
    }
    bool Untouched(int x, int y) const
    {
        for (int i = 0; i < 8; ++i)
            if (texels[size_t(y * 4 + x) * 8 + size_t(i)] != kTextureGuard)
                return false;
        return true;
    }
    Block data;
    TextureGatherObject object{};
    TextureGatherTask task{};
    std::vector<float> change;
    std::vector<uint8_t> texels;
    std::vector<Quad> work;
    LightingBuffer** table;
};

// Record: texels (x, y) for each sample x, each taking its own sample.
GatherRecordPlan Diagonal(const std::vector<uint16_t>& counts, uint16_t y)
{
    GatherRecordPlan r;
    uint16_t n = 0;
    for (uint16_t c : counts)
        n = uint16_t(n + c);
    for (uint16_t c : counts)
        for (uint16_t i = 0; i < c; ++i)
            r.texelIndex.push_back(i); // each input's texels from its first
    for (uint16_t i = 0; i < n; ++i)
    {
        r.sampleWeight.push_back(65535);
        r.columns.push_back(i);
        r.rows.push_back(y);
    }
    r.inputSampleCount = counts;
    r.weights.assign(size_t(n) * n, 0);
    for (uint16_t k = 0; k < n; ++k)
        r.weights[size_t(k) * n + k] = 1;
    return r;
}

LightingBuffer* AsBuffer(Buffer& b)
{
    return reinterpret_cast<LightingBuffer*>(b.data());
}

struct TextureGather : KernelReports
{
};

TEST_F(TextureGather, ThresholdAtOrBelowZeroRecomputesEverySolve)
{
    Buffer input = MakeFloatBuffer(Id(1), {{1, 2, 3, 0.5f}, {0.5f, 0, 0, 0}});
    LightmapRig rig(BuildTextureGatherData(4, 3, 1, {Diagonal({2}, 0), Diagonal({1}, 1)}), 1, 2);
    rig.Inputs()[0] = AsBuffer(input);
    for (float threshold : {0.0f, -1.0f})
    {
        rig.task.changeThreshold = threshold;
        for (int solve = 0; solve < 2; ++solve)
            EXPECT_EQ(rig.Solve(), 3);
    }
    EXPECT_EQ(rig.Texel(0, 0), (std::vector<float>{1, 2, 3, 0.5f}));
    EXPECT_EQ(rig.Texel(1, 0), (std::vector<float>{0.5f, 0, 0, 0}));
    EXPECT_EQ(rig.Texel(0, 1), (std::vector<float>{1, 2, 3, 0.5f}));
    EXPECT_TRUE(rig.Untouched(1, 1));
    EXPECT_EQ(rig.change[0], -1.0f);
}

TEST_F(TextureGather, ChangesAccumulateUntilTheyCrossTheThreshold)
{
    // Colour (1, 1, 1): luminance 1 (plus the bias term); lane 3 0.25 per solve.
    Buffer input = MakeFloatBuffer(Id(1), {{1, 1, 1, 0.25f}});
    LightmapRig rig(BuildTextureGatherData(4, 3, 1, {Diagonal({1}, 0)}), 1, 1);
    rig.Inputs()[0] = AsBuffer(input);
    rig.task.changeThreshold = 0.4f;
    // The first solve sees a new input set: every record once.
    EXPECT_EQ(rig.Solve(), 1);
    uint32_t stored;
    std::memcpy(&stored, &rig.change[1], 4);
    uint32_t expected = 0xFAFAFAFAu;
    uint32_t words[4];
    std::memcpy(words, Id(1).data(), 16);
    expected = HashWords(words, 4, expected);
    EXPECT_EQ(stored, expected);
    std::memset(rig.texels.data(), kTextureGuard, rig.texels.size());
    EXPECT_EQ(rig.Solve(), 0);
    EXPECT_NEAR(rig.change[0], 0.25f, 1e-4f);
    EXPECT_TRUE(rig.Untouched(0, 0));
    EXPECT_EQ(rig.Solve(), 1);
    EXPECT_EQ(rig.change[0], -1.0f);
    EXPECT_FALSE(rig.Untouched(0, 0));
    // Dropping the input changes the set: a full recompute, all zeros. (The
    // bias keeps the luminance of an unlit record above zero.)
    rig.Inputs()[0] = nullptr;
    rig.task.changeThreshold = 1e9f;
    rig.task.changeBias = 1.0f;
    EXPECT_EQ(rig.Solve(), 1);
    EXPECT_EQ(rig.Texel(0, 0), std::vector<float>(4, 0.0f));
    EXPECT_EQ(rig.Solve(), 0);
}

TEST_F(TextureGather, ExcludedChangeLaneAddsColourOnly)
{
    Buffer steady = MakeFloatBuffer(Id(1), {{1, 1, 1, 100.0f}});
    Buffer moving = MakeFloatBuffer(Id(2), {{0, 0, 0, 0.3f}});
    AsBuffer(steady)->excludeChangeLane = 1;
    LightmapRig rig(BuildTextureGatherData(4, 3, 2, {Diagonal({1, 1}, 0)}), 2, 1);
    rig.Inputs()[0] = AsBuffer(steady);
    rig.Inputs()[1] = AsBuffer(moving);
    rig.task.changeThreshold = 0.5f;
    EXPECT_EQ(rig.Solve(), 2);
    EXPECT_EQ(rig.Solve(), 0);
    EXPECT_NEAR(rig.change[0], 0.3f, 1e-4f);
    // The steady input's colour still counts: the record's texel 0 gets it.
    EXPECT_EQ(rig.Texel(0, 0)[0], 1.0f);
    EXPECT_EQ(rig.Texel(0, 0)[3], 100.0f);
}

TEST_F(TextureGather, CopiesFollowTheRecordsTexels)
{
    Buffer input = MakeFloatBuffer(Id(1), {{0.5f, 0.25f, 2, 1}});
    GatherRecordPlan r = Diagonal({1}, 2);
    r.columns = {3}; // texel (3, 2)
    r.copyDstX = {0, 1};
    r.copyDstY = {0, 0};
    r.copySrcX = {3, 0};
    r.copySrcY = {2, 0}; // the second copy reads the first one's result
    LightmapRig rig(BuildTextureGatherData(4, 3, 1, {r}), 1, 1);
    rig.Inputs()[0] = AsBuffer(input);
    EXPECT_EQ(rig.Solve(), 1);
    const std::vector<float> expected{0.5f, 0.25f, 2, 1};
    EXPECT_EQ(rig.Texel(3, 2), expected);
    EXPECT_EQ(rig.Texel(0, 0), expected);
    EXPECT_EQ(rig.Texel(1, 0), expected);
    EXPECT_TRUE(rig.Untouched(2, 0));
    EXPECT_TRUE(rig.Untouched(0, 3)); // the guard row
    for (uint32_t code : {1u, 3u})
    {
        std::memset(rig.texels.data(), kTextureGuard, rig.texels.size());
        rig.task.encoding = code;
        EXPECT_EQ(rig.Solve(), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_TRUE(rig.Untouched(x, y));
    }
}

TEST_F(TextureGather, MatchAndHashInputs)
{
    Buffer listed = MakeFloatBuffer(Id(1), {{0, 0, 0, 0}, {0, 0, 0, 0}});
    Buffer environment = MakeFloatBuffer(
        std::vector<uint8_t>(kEnvironmentSystemId, kEnvironmentSystemId + 16), {{0, 0, 0, 0}, {0, 0, 0, 0}});
    const std::vector<uint8_t> own(kEnvironmentSystemId, kEnvironmentSystemId + 16);
    const struct
    {
        std::vector<uint8_t> expectedId;
        LightingBuffer* candidate;
        int32_t entries;
        int32_t code;
        bool kept;
    } cases[] = {
        {Id(1), AsBuffer(listed), 1, 0, true},       {Id(1), nullptr, 1, 0, false},
        {Id(2), AsBuffer(listed), 1, 1, true},       {Id(1), AsBuffer(listed), 2, 0, false},
        {own, AsBuffer(listed), 1, 0, true /*env*/}, {own, nullptr, 2, 2, false},
    };
    for (const auto& c : cases)
    {
        LightingBuffer* slot = reinterpret_cast<LightingBuffer*>(1);
        EXPECT_EQ(MatchInputBuffer(c.expectedId.data(), AsBuffer(environment), c.candidate, c.entries, &slot),
                  c.code);
        const bool env = c.expectedId == own;
        LightingBuffer* chosen = env ? AsBuffer(environment) : c.candidate;
        EXPECT_EQ(slot, c.kept ? chosen : nullptr);
    }
    // All-null tables still hash; a second call with the same table reports no change.
    LightingBuffer* nulls[3] = {};
    uint32_t stored = 0;
    EXPECT_TRUE(UpdateInputHash(nulls, 3, &stored));
    const uint32_t first = stored;
    EXPECT_FALSE(UpdateInputHash(nulls, 3, &stored));
    nulls[1] = AsBuffer(listed);
    EXPECT_TRUE(UpdateInputHash(nulls, 3, &stored));
    EXPECT_NE(stored, first);
}

// The entry: dispatch, checks, floating-point scope and timing.
struct TextureGatherEntry : KernelReports
{
    TextureGatherEntry()
        : input(MakeFloatBuffer(Id(1), {{0x1p-130f, 1, 1, 0}})),
          rig(BuildTextureGatherData(4, 3, 1, {Diagonal({1}, 0)}), 1, 1)
    {
        rig.Inputs()[0] = AsBuffer(input);
        // A denormal input channel that the scale lifts into binary16 range.
        rig.task.outputScale = 0x1p110f;
    }
    void TearDown() override
    {
        SetPerformanceCounterSource(nullptr, nullptr);
        KernelReports::TearDown();
    }
    bool Run(int32_t* elapsed = nullptr)
    {
        int32_t written = 0;
        int32_t time = 0;
        const bool ok = RunTextureGather(&rig.task, rig.work.data(), &written, elapsed ? elapsed : &time);
        lastWritten = written;
        return ok;
    }
    Buffer input;
    LightmapRig rig;
    int32_t lastWritten = 0;
};

TEST_F(TextureGatherEntry, FlushesDenormalsAndRestoresTheCallersState)
{
    const uint16_t word = ReadX87ControlWord();
    // The control bits of MXCSR (the low six are sticky exception flags).
    const auto control = [] { return _mm_getcsr() & ~0x3Fu; };
    const unsigned mxcsr = control();
    ASSERT_TRUE(Run());
    EXPECT_EQ(lastWritten, 1);
    EXPECT_EQ(rig.Texel(0, 0)[0], 0.0f); // read as zero inside the scope
    EXPECT_EQ(ReadX87ControlWord(), word);
    EXPECT_EQ(control(), mxcsr);
    // The plain solver outside the scope keeps the denormal.
    rig.change.assign(rig.change.size(), 0.0f);
    EXPECT_EQ(rig.Solve(), 1);
    EXPECT_GT(rig.Texel(0, 0)[0], 0.0f);

    // Every refusal restores them too.
    rig.task.directionMaps[0] = rig.texels.data();
    EXPECT_FALSE(Run());
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_EQ(ReadX87ControlWord(), word);
    EXPECT_EQ(control(), mxcsr);
    rig.task.directionMaps[0] = nullptr;
    rig.task.rowStride = 3;
    EXPECT_FALSE(Run());
    EXPECT_EQ(ErrorCount(), 2);
    EXPECT_EQ(ReadX87ControlWord(), word);
    EXPECT_EQ(control(), mxcsr);
}

TEST_F(TextureGatherEntry, PicksOneOfFourSolvers)
{
    const int32_t fast = g_TextureGatherFastCalls.load();
    const int32_t directional = g_TextureGatherDirectionalCalls.load();
    const int32_t fastDirectional = g_TextureGatherFastDirectionalCalls.load();
    EXPECT_TRUE(Run());
    EXPECT_EQ(g_TextureGatherFastCalls.load(), fast);
    rig.object.fastSolveFlag = 1;
    EXPECT_TRUE(Run());
    EXPECT_EQ(g_TextureGatherFastCalls.load(), fast + 1);
    rig.object.directionalCapable = 1;
    std::vector<uint8_t> map(4 * 4 * 4, 0);
    rig.task.directionMaps[0] = map.data();
    rig.task.directionMapStride = 4;
    EXPECT_TRUE(Run());
    EXPECT_EQ(g_TextureGatherFastDirectionalCalls.load(), fastDirectional + 1);
    rig.object.fastSolveFlag = 0;
    EXPECT_TRUE(Run());
    EXPECT_EQ(g_TextureGatherDirectionalCalls.load(), directional + 1);
    EXPECT_EQ(g_TextureGatherFastCalls.load(), fast + 1);
    // A map stride below the texture width is refused like the row stride.
    rig.task.directionMapStride = 3;
    EXPECT_FALSE(Run());
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_EQ(g_TextureGatherDirectionalCalls.load(), directional + 1);
}

uint64_t g_GatherTicks[2];
int g_GatherTickRead = 0;

TEST_F(TextureGatherEntry, ElapsedTimeFromTheCounter)
{
    SetPerformanceCounterSource([] { return g_GatherTicks[g_GatherTickRead++ & 1]; },
                                [] { return uint64_t(1000); });
    const struct
    {
        uint64_t ticks;
        int32_t expected;
    } cases[] = {
        {0, int32_t(texture_gather::kTimeOffset)},
        {1500, int32_t(1.5 * texture_gather::kTimeScale + texture_gather::kTimeOffset)},
        {uint64_t(1000.0 * (texture_gather::kTimeLimit / texture_gather::kTimeScale) * 2.0), -1},
    };
    for (const auto& c : cases)
    {
        g_GatherTickRead = 0;
        g_GatherTicks[0] = 77;
        g_GatherTicks[1] = 77 + c.ticks;
        int32_t elapsed = 12345;
        ASSERT_TRUE(Run(&elapsed));
        EXPECT_EQ(elapsed, c.expected) << c.ticks;
    }
}
} // namespace
