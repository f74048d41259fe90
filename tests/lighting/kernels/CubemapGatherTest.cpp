/*
 * Checks SolveCubemapGather and the functions around it on small cases worked out by hand. A
 * GatherRecordPlan names samples, weights and output cells, BuildCubemapGatherData packs it, the
 * solver fetches samples through a table of input pointers, and CubeRig decodes what lands in its
 * guarded faces. The first group of tests passes the table in directly. The CubemapGatherEntries
 * tests let the run functions build it from ids and then look at the scratch layout, the solver
 * choice, the reports and the profiling hooks. Cells are given as a column and a stacked row,
 * which is face x faceSize + y.
 */
#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/TexelCodecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace lighting_data_builder;

constexpr uint8_t kFaceGuard = 0xA5;

// Six face buffers (level 0 and the whole mip chain, Half4 texels), each
// followed by guard bytes, and a scratch sized for the solve.
struct CubeRig
{
    // The faces are sized for 8-byte texels. For w = 4 a face holds 16 + 4 + 1 = 21 texels, or 168
    // bytes.
    explicit CubeRig(int32_t w) : faceSize(w)
    {
        int32_t texels = 0;
        for (int32_t s = w; s >= 1; s >>= 1)
            texels += s * s;
        faceBytes = size_t(texels) * 8;
        for (auto& f : faces)
            f.assign(faceBytes + 32, kFaceGuard);
        scratch.assign(4096, Quad{{-123.0f, -123.0f, -123.0f, -123.0f}});
    }
    // The task borrows the faces by pointer, so it is valid as long as the rig. With the default
    // scale of 1, expected values can be read straight from the inputs.
    CubemapGatherTask Task(uint32_t encoding = 0, float scale = 1.0f, bool mip = true)
    {
        CubemapGatherTask t{};
        t.encoding = encoding;
        t.channelOrder = 1;
        t.outputScale = scale;
        for (int i = 0; i < 6; ++i)
            t.faces[i] = faces[i].data();
        t.mipFlag = mip ? 1 : 0;
        return t;
    }
    // Level-0 texel (x, y) of a face, decoded from Half4.
    std::vector<float> Texel(int face, int32_t index) const
    {
        // The index counts texels from the start of the face and may run past level 0: with
        // faceSize 4, 16 to 19 are the 2 x 2 level and 20 is the 1 x 1 level.
        uint32_t words[2];
        std::memcpy(words, faces[size_t(face)].data() + size_t(index) * 8, 8);
        std::vector<float> out(4);
        DecodeTexel(0, 1, words[0], words[1], out.data());
        return out;
    }
    bool Untouched(int face, int32_t index) const
    {
        for (int i = 0; i < 8; ++i)
            if (faces[size_t(face)][size_t(index) * 8 + size_t(i)] != kFaceGuard)
                return false;
        return true;
    }
    bool GuardsKept() const
    {
        for (const auto& f : faces)
            for (size_t i = faceBytes; i < f.size(); ++i)
                if (f[i] != kFaceGuard)
                    return false;
        return true;
    }
    int32_t faceSize;
    size_t faceBytes;
    std::vector<uint8_t> faces[6];
    std::vector<Quad> scratch;
};

// A record whose output texel k takes sample k with byte weight 1.
GatherRecordPlan OneSamplePerTexel(const std::vector<uint16_t>& counts, uint16_t weight,
                                   const std::vector<uint16_t>& columns, const std::vector<uint16_t>& rows)
{
    // counts has to add up to the number of texels, as there is one sample per texel. Sample i
    // asks for texel i of whichever input it falls to, so the numbering does not restart at the
    // next input.
    GatherRecordPlan r;
    const size_t n = columns.size();
    r.sampleWeight.assign(n, weight);
    for (size_t i = 0; i < n; ++i)
        r.texelIndex.push_back(uint32_t(i));
    r.inputSampleCount = counts;
    r.weights.assign(n * n, 0);
    // The weights form an n x n identity, and a byte weight of 1 is a factor of 1, not 1 / 255.
    // With a sampleWeight of 65535, which stands for 1.0, the colour arrives unchanged.
    for (size_t k = 0; k < n; ++k)
        r.weights[k * n + k] = 1;
    r.columns = columns;
    r.rows = rows;
    return r;
}

struct CubemapGather : KernelReports
{
};

TEST_F(CubemapGather, NoRecordsFillsTheMipChainWithZeros)
{
    CubeRig rig(4);
    const Block data = BuildCubemapGatherData(4, {}, {}, {}, {});
    CubemapGatherTask task = rig.Task();
    int32_t texels = -1;
    ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), nullptr, &texels));
    EXPECT_EQ(texels, 0);
    for (int face = 0; face < 6; ++face)
    {
        // Level 0 keeps the guard value while the mips become zero, so the chain is computed from
        // gathered sums and not read back from the face bytes.
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_TRUE(rig.Untouched(face, i));
        for (int32_t i = 16; i < 21; ++i)
            EXPECT_EQ(rig.Texel(face, i), std::vector<float>(4, 0.0f)) << face << " " << i;
    }
    EXPECT_TRUE(rig.GuardsKept());
}

TEST_F(CubemapGather, SamplesComeFromTheirInputsInOrder)
{
    CubeRig rig(4);
    // Counts 3 and 0 from present inputs, 2 from an absent one; lane 3 of the
    // inputs is ignored.
    Buffer first =
        MakeFloatBuffer(Id(1), {{0.5f, 1.0f, 2.0f, 7.0f}, {0.25f, 0, 0, 9.0f}, {4.0f, 0, 1.0f, -3.0f}});
    Buffer second = MakeFloatBuffer(Id(2), {{1, 1, 1, 1}});
    // Samples 0 to 2 come from the first input, samples 3 and 4 from the absent third. The second
    // input has a count of 0; if a sample were taken from it by mistake, texel 3 would show its
    // ones.
    const GatherRecordPlan record = OneSamplePerTexel({3, 0, 2}, 65535, {0, 1, 2, 3, 0}, {0, 0, 0, 0, 1});
    const Block data = BuildCubemapGatherData(4, {record}, {Id(1), Id(2), Id(3)}, {2, 0, 0}, {3, 1, 1});
    LightingBuffer* inputs[3] = {reinterpret_cast<LightingBuffer*>(first.data()),
                                 reinterpret_cast<LightingBuffer*>(second.data()), nullptr};
    CubemapGatherTask task = rig.Task(0, 1.0f, false);
    int32_t texels = 0;
    ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), inputs, &texels));
    EXPECT_EQ(texels, 5);
    EXPECT_EQ(rig.Texel(0, 0), (std::vector<float>{0.5f, 1.0f, 2.0f, 1.0f}));
    EXPECT_EQ(rig.Texel(0, 1), (std::vector<float>{0.25f, 0, 0, 1.0f}));
    EXPECT_EQ(rig.Texel(0, 2), (std::vector<float>{4.0f, 0, 1.0f, 1.0f}));
    // A null input contributes neither colour nor weight, so lane 3 is 0 too.
    EXPECT_EQ(rig.Texel(0, 3), std::vector<float>(4, 0.0f));
    EXPECT_EQ(rig.Texel(0, 4), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(rig.Untouched(0, 5));
    EXPECT_TRUE(rig.GuardsKept());
}

TEST_F(CubemapGather, LaneThreeSumsTheWeightsAndNegativesClamp)
{
    CubeRig rig(2);
    // Two samples of a half input and one of an input without texels (T0).
    Buffer halves =
        MakeHalfBuffer(Id(1), {{0x3C00, 0xBC00, 0x4000, 0x7C00}, {0x3800, 0xC400, 0x3800, 0x0000}});
    Buffer empty = MakeFloatBuffer(Id(2), {{5, 5, 5, 5}}, 2);
    GatherRecordPlan r;
    // Lane 0 sums to 2 x 1 + 0.5 x 0.5 = 2.25 and lane 2 to 2 x 2 + 0.5 x 0.5 = 4.25. The third
    // sample adds no colour, yet its weight counts in lane 3, which comes to 2 + 0.5 + 1 = 3.5.
    // This is where a present input without texels differs from a null one.
    r.sampleWeight = {65535, 32768, 65535};
    r.texelIndex = {0, 1, 0};
    r.inputSampleCount = {2, 1};
    r.weights = {2, 1, 1};
    r.columns = {1};
    r.rows = {2 * 2 + 1}; // face 2, row 1
    const Block data = BuildCubemapGatherData(2, {r}, {Id(1), Id(2)}, {1, 0}, {2, 1});
    LightingBuffer* inputs[2] = {reinterpret_cast<LightingBuffer*>(halves.data()),
                                 reinterpret_cast<LightingBuffer*>(empty.data())};
    // The negative scale shows the order of the steps: the clamp to 0 comes first, so lanes 0 and
    // 2 end at about -4.5 and -8.5 and are not clamped again.
    for (float scale : {1.0f, -2.0f})
    {
        CubemapGatherTask task = rig.Task(0, scale, false);
        int32_t texels = 0;
        ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), inputs, &texels));
        const std::vector<float> v = rig.Texel(2, 1 * 2 + 1);
        const float half = 32768.0f / 65535.0f;
        // Channel 1: 2 x (-1) + half x (-4) < 0 clamps to 0 before scaling.
        EXPECT_NEAR(v[0], scale * (2.0f + half * 0.5f), 2e-3f);
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_NEAR(v[2], scale * (4.0f + half * 0.5f), 4e-3f);
        // Lane 3: the byte-weighted sampleWeights, never scaled.
        EXPECT_NEAR(v[3], 2.0f + half + 1.0f, 2e-3f);
    }
}

TEST_F(CubemapGather, MipChainOrderAndAverages)
{
    CubeRig rig(4);
    // Face 1 level 0: texel (x, y) holds value 1 + x + 4y in every colour lane,
    // except (3, 3), which no record names.
    std::vector<std::vector<float>> texels;
    std::vector<uint16_t> columns, rows;
    for (uint16_t y = 0; y < 4; ++y)
        for (uint16_t x = 0; x < 4; ++x)
            if (x != 3 || y != 3)
            {
                const float v = float(1 + x + 4 * y);
                texels.push_back({v, v, v, 0});
                columns.push_back(x);
                rows.push_back(uint16_t(1 * 4 + y));
            }
    Buffer input = MakeFloatBuffer(Id(1), texels);
    const GatherRecordPlan record = OneSamplePerTexel({uint16_t(texels.size())}, 65535, columns, rows);
    const Block data = BuildCubemapGatherData(4, {record}, {Id(1)}, {14}, {15});
    LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
    CubemapGatherTask task = rig.Task();
    int32_t count = 0;
    ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), inputs, &count));
    EXPECT_TRUE(rig.Untouched(1, 15));
    // Level 1 (2 x 2) at texel 16: top-left, top-right, bottom-left, bottom-right.
    const float level1[4] = {(1 + 2 + 5 + 6) / 4.0f, (3 + 4 + 7 + 8) / 4.0f, (9 + 10 + 13 + 14) / 4.0f,
                             (11 + 12 + 15 + 0) / 4.0f};
    // The expected averages are 3.5, 5.5, 11.5 and 9.5. The last one divides by 4 although no
    // record names one of its cells, so a missing cell weighs in as zero and is not left out.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(rig.Texel(1, 16 + i)[0], level1[i], 1e-2f) << i;
    EXPECT_NEAR(rig.Texel(1, 16)[3], 1.0f / 4.0f * 4.0f, 1e-3f);
    // The 1 x 1 level averages the four values above: 30 / 4 = 7.5.
    EXPECT_NEAR(rig.Texel(1, 20)[0], (level1[0] + level1[1] + level1[2] + level1[3]) / 4.0f, 1e-2f);
    // The other faces average to zero.
    EXPECT_EQ(rig.Texel(0, 20), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(rig.GuardsKept());
}

TEST_F(CubemapGather, TwoByTwoFacesAndSingleTexelFaces)
{
    {
        CubeRig rig(2);
        Buffer input = MakeFloatBuffer(Id(1), {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {10, 0, 0, 0}});
        // Stacked rows 6 and 7 with faceSize 2 are rows 0 and 1 of face 3. The mean of 1, 2, 3 and
        // 10 is 4, stored at index 4 right after level 0.
        const GatherRecordPlan r = OneSamplePerTexel({4}, 65535, {0, 1, 0, 1}, {6, 6, 7, 7}); // face 3
        const Block data = BuildCubemapGatherData(2, {r}, {Id(1)}, {3}, {4});
        LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
        CubemapGatherTask task = rig.Task();
        int32_t count = 0;
        ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), inputs, &count));
        EXPECT_EQ(rig.Texel(3, 4)[0], 4.0f);
        EXPECT_EQ(rig.Texel(3, 4)[3], 1.0f);
        EXPECT_TRUE(rig.GuardsKept());
    }
    {
        // W = 1 with mipFlag: no chain, the gather buffer at the scratch start.
        CubeRig rig(1);
        Buffer input = MakeFloatBuffer(Id(1), {{1, 2, 3, 0}});
        const GatherRecordPlan r = OneSamplePerTexel({1}, 65535, {0}, {5});
        const Block data = BuildCubemapGatherData(1, {r}, {Id(1)}, {0}, {1});
        LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
        CubemapGatherTask task = rig.Task();
        int32_t count = 0;
        ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), inputs, &count));
        EXPECT_EQ(rig.Texel(5, 0), (std::vector<float>{1, 2, 3, 1}));
        // The sample sits in scratch[0] and scratch[1] keeps its marker, so no room is set aside
        // for mips when there is no chain.
        EXPECT_NEAR(rig.scratch[0].f[2], 3.0f, 1e-5f);
        EXPECT_EQ(rig.scratch[1].f[0], -123.0f);
        EXPECT_TRUE(rig.GuardsKept());
    }
}

TEST_F(CubemapGather, EncodingThreeWritesNothingButCounts)
{
    CubeRig rig(2);
    Buffer input = MakeFloatBuffer(Id(1), {{1, 0, 0, 0}, {2, 0, 0, 0}});
    const GatherRecordPlan a = OneSamplePerTexel({1}, 65535, {0}, {0});
    const GatherRecordPlan b = OneSamplePerTexel({1}, 65535, {1}, {0});
    const Block data = BuildCubemapGatherData(2, {a, b}, {Id(1)}, {1}, {2});
    LightingBuffer* inputs[1] = {reinterpret_cast<LightingBuffer*>(input.data())};
    CubemapGatherTask task = rig.Task(3);
    int32_t count = 0;
    // The solve still succeeds and counts both texels; that nothing was stored shows up in the
    // error reports.
    ASSERT_TRUE(SolveCubemapGather(data.data(), &task, rig.scratch.data(), inputs, &count));
    EXPECT_EQ(count, 2);
    for (int face = 0; face < 6; ++face)
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_TRUE(rig.Untouched(face, i));
    // One report per texel asked for: two level-0 texels and six 1 x 1 mips.
    EXPECT_EQ(ErrorCount(), 8);
}

// The entries: input tables, the solver choice and the scratch size.
struct CubemapGatherEntries : KernelReports
{
    // object and task point at other members of this fixture. task.inputs and task.inputsByIndex
    // share byIndex, so changing an entry there affects both ways of building the table.
    // GoogleTest creates a fresh fixture for each test, so a test may alter these fields freely.
    CubemapGatherEntries()
        : rig(2), own(MakeFloatBuffer(Id(1), {{1, 0, 0, 0}, {2, 0, 0, 0}})),
          other(MakeFloatBuffer(Id(9), {{1, 0, 0, 0}, {2, 0, 0, 0}})),
          data(BuildCubemapGatherData(2, {OneSamplePerTexel({1, 0}, 65535, {0}, {0})},
                                      {Id(1), std::vector<uint8_t>(16)}, {1, 1}, {2, 2}))
    {
        object.kind = kCubemapDataObjectKind;
        object.faceSize = 2;
        object.maxGatherSamples = 1;
        object.gatherData = data.data();
        task = rig.Task();
        task.object = &object;
        byIndex[0] = Buf(own);
        byIndex[1] = nullptr;
        task.inputs = byIndex;
        task.inputsByIndex = byIndex;
        task.defaultInput = Buf(own);
    }
    static LightingBuffer* Buf(Buffer& b) { return reinterpret_cast<LightingBuffer*>(b.data()); }
    CubeRig rig;
    // own carries the id that the block lists first. other has the same contents under another id,
    // so a failure with it comes from the id alone.
    Buffer own, other;
    Block data;
    CubemapDataObject object{};
    LightingBuffer* byIndex[2];
    CubemapGatherTask task;
};

TEST_F(CubemapGatherEntries, FirstPathTable)
{
    LightingBuffer* table[2] = {};
    ASSERT_TRUE(BuildCubemapGatherInputs(data.data(), &task, table));
    EXPECT_EQ(table[0], Buf(own));
    EXPECT_EQ(table[1], nullptr); // the null id gives a null entry
    // A texel-count mismatch makes the entry null.
    reinterpret_cast<LightingBuffer*>(own.data())->texelCount = 3;
    // The block expects 2 texels. A wrong count drops the input quietly, with a true result and no
    // report, while a wrong id further down ends the call.
    ASSERT_TRUE(BuildCubemapGatherInputs(data.data(), &task, table));
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(ErrorCount(), 0);
    // An id mismatch reports and fails at once.
    byIndex[0] = Buf(other);
    EXPECT_FALSE(BuildCubemapGatherInputs(data.data(), &task, table));
    EXPECT_EQ(ErrorCount(), 1);
    int32_t count = 0;
    // The run builds its table in the same way, so it fails too and adds a second report.
    EXPECT_FALSE(RunCubemapGather(&task, rig.scratch.data(), &count));
    EXPECT_EQ(ErrorCount(), 2);
}

TEST_F(CubemapGatherEntries, SecondPathCodes)
{
    LightingBuffer* table[2] = {};
    EXPECT_EQ(ResolveCubemapGatherInputs(data.data(), &task, table), 0);
    EXPECT_EQ(table[1], Buf(own)); // the default input stands for the null id
    // The default input's size differs: code 2.
    Buffer small = MakeFloatBuffer(Id(1), {{1, 0, 0, 0}});
    task.defaultInput = Buf(small);
    EXPECT_EQ(ResolveCubemapGatherInputs(data.data(), &task, table), 2);
    EXPECT_EQ(table[1], nullptr);
    int32_t count = 0;
    EXPECT_FALSE(RunCubemapGatherWithDefaultInput(&task, rig.scratch.data(), &count));
    // Still 1 after two calls: ResolveCubemapGatherInputs just returns its code, and the run turns
    // that code into a report.
    EXPECT_EQ(ErrorCount(), 1);
    // A listed input of the wrong size only drops out.
    task.defaultInput = Buf(own);
    byIndex[0] = Buf(small);
    reinterpret_cast<LightingBuffer*>(small.data())->id[0] = Id(1)[0];
    // A wrong size fails the call when it is the default input that has it, but not for a listed
    // input, whose entry becomes null under code 0.
    EXPECT_EQ(ResolveCubemapGatherInputs(data.data(), &task, table), 0);
    EXPECT_EQ(table[0], nullptr);
    // An id mismatch: code 1, its own message.
    byIndex[0] = Buf(other);
    EXPECT_EQ(ResolveCubemapGatherInputs(data.data(), &task, table), 1);
    Kinds().clear();
    EXPECT_FALSE(RunCubemapGatherWithDefaultInput(&task, rig.scratch.data(), &count));
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(CubemapGatherEntries, RunPlacesTheTableAndPicksTheSolver)
{
    int32_t count = 0;
    // Other tests in the same process may have raised this counter, so the test compares
    // differences.
    const int32_t before = g_CubemapGatherFastCalls.load();
    ASSERT_TRUE(RunCubemapGather(&task, rig.scratch.data(), &count));
    EXPECT_EQ(count, 1);
    // Two 8-byte pointers fill exactly scratch[0]. The six mip vectors take scratch[1] to
    // scratch[6], which puts the gathered sample at scratch[7].
    LightingBuffer* const* table = reinterpret_cast<LightingBuffer* const*>(rig.scratch.data());
    EXPECT_EQ(table[0], Buf(own));
    EXPECT_EQ(table[1], nullptr);
    // The solver's scratch begins after the table (two entries: 16 bytes):
    // the mip scratch of W = 2 is six vectors, then the one gathered sample.
    EXPECT_NEAR(rig.scratch[1 + 6].f[0], 1.0f, 1e-6f);
    EXPECT_EQ(rig.Texel(0, 0)[0], 1.0f);
    EXPECT_EQ(g_CubemapGatherFastCalls.load(), before);
    object.fastSolveFlag = 1;
    ASSERT_TRUE(RunCubemapGatherWithDefaultInput(&task, rig.scratch.data(), &count));
    EXPECT_EQ(g_CubemapGatherFastCalls.load(), before + 1);
}

TEST_F(CubemapGatherEntries, ProfileHooksWrapTheRun)
{
    // The hooks are plain function pointers, so the lambdas cannot capture and have to count
    // through statics. Resetting them below keeps repeated runs in one process independent.
    static int begins = 0, ends = 0;
    static int marker = 0;
    begins = ends = 0;
    g_KernelProfileBegin = [](const char* description) -> void*
    {
        begins += description != nullptr;
        return &marker;
    };
    g_KernelProfileEnd = [](void* m) { ends += m == &marker; };
    int32_t count = 0;
    EXPECT_TRUE(RunCubemapGather(&task, rig.scratch.data(), &count));
    byIndex[0] = Buf(other);
    // This run fails on the id, and the end hook still has to receive the marker that the begin
    // hook returned.
    EXPECT_FALSE(RunCubemapGather(&task, rig.scratch.data(), &count));
    // Cleared before the checks, so that later runs do not call into this test's counters.
    g_KernelProfileBegin = nullptr;
    g_KernelProfileEnd = nullptr;
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}

TEST_F(CubemapGatherEntries, WorkSize)
{
    // All bits set is the answer for an object that is null or of another kind, so a caller must
    // test for it before using the size.
    EXPECT_EQ(GetCubeMapWorkSize(static_cast<const CubemapDataObject*>(nullptr)), ~uint64_t(0));
    CubemapDataObject wrong = object;
    wrong.kind = 0;
    EXPECT_EQ(GetCubeMapWorkSize(&wrong), ~uint64_t(0));
    // n = 2: max(1, 1) x 96, two inputs' table (16) and one sample (16).
    EXPECT_EQ(GetCubeMapWorkSize(&object), 96u + 16u + 16u);
    CubemapDataObject big = object;
    big.faceSize = 64;
    big.maxGatherSamples = 10;
    // 1024 blocks x 96 are 98304 bytes; the table adds 16 and ten samples add 160, which gives
    // 98480.
    EXPECT_EQ(GetCubeMapWorkSize(&big), 64u * 64u / 4u * 96u + 16u + 160u);
    big.gatherData = nullptr;
    big.faceSize = 1;
    // Without gather data neither the table nor the samples are added, even with maxGatherSamples
    // at 10. The block count for face size 1 would be 0, and the lower limit of 1 leaves 96 bytes.
    EXPECT_EQ(GetCubeMapWorkSize(&big), 96u);
}
} // namespace
