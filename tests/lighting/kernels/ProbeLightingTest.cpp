/*
 * Lights three cluster points, and a small workspace of free points, from spherical-harmonic
 * probes and compares the results with sums worked out by hand. The fixture owns the memory that
 * the input blocks, probe sets, interpolation lists and output buffer point into; a test sets its
 * probe entries, calls Run and reads the buffer back through Entry. The entries are either written
 * by the test or recomputed, by a stub finder or from an octree. Refused calls are checked through
 * the collected reports, the untouched output bytes and the unchanged float control state.
 */
#include "lighting/kernels/ProbeLighting.h"

#include "InputCoreFixture.h"
#include "KernelReports.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/ProbeWeights.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct ProbeLightingFixture
{
    InputCoreFixture core{{1, 1, 1}};
    std::vector<float> clusterPoints;
    ProbeSetCore probeSet;
    uint32_t probeDataWord = 0;
    // Probe p, channel c: (L0, L1x, L1y, L1z).
    std::vector<float> sh = {1, 0,  0, 0.5f, 2, 0, 0, 0, 3, 0, 0, 0, //
                             4, -8, 0, 1,    1, 0, 0, 0, 1, 0, 0, 0};
    // Holds probe 0 alone (3 channels of 4 bytes), so an entry that names set 1 must use probe 0;
    // probe 1 would lie past the end.
    std::vector<uint8_t> packed = {255, 128, 128, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    ProbeSetInstance sets[3];
    std::vector<ProbeInterpolationEntry> entries;
    std::vector<uint8_t> counts;
    ProbeInterpolation interpolation{};
    std::vector<uint8_t> bufferBytes;

    explicit ProbeLightingFixture(uint32_t precision = 0)
    {
        // Cluster points: count 3, then (position, normal) records.
        clusterPoints.assign(4 + 3 * 8, 0.0f);
        const uint32_t three = 3;
        std::memcpy(clusterPoints.data(), &three, 4);
        // The length of 2 is deliberate: probe 0's red is 1 + 0.5 z, so the 1.5 expected for this
        // point holds only if the normal is normalised first. Taken as it stands it would give 2.
        Normal(0, 0, 0, 2);
        Normal(1, 0, 0, 0);
        Normal(2, 1, 0, 0);
        core.input.fourthBlock.blockType = kClusterPointsBlockType;
        core.input.fourthBlock.data = clusterPoints.data();
        core.input.fourthBlock.byteSize = int32_t(clusterPoints.size() * 4);
        probeSet.probeCount = 2;
        probeSet.probeData.data = &probeDataWord;
        for (ProbeSetInstance& s : sets)
        {
            s.probeSet = &probeSet;
            s.coefficientCount = 4;
        }
        // The three sets share one core and differ only in their store: floats in set 0, bytes in
        // set 1, neither in set 2.
        sets[0].shValues = sh.data();
        sets[1].packedValues = packed.data();
        sets[1].decodeRange = 2.0f;
        entries.assign(3 * 4, ProbeInterpolationEntry{});
        counts.assign(3, 0);
        interpolation = ProbeInterpolation{4, entries.data(), counts.data()};
        const uint32_t stride = precision == 0 ? 16 : 8;
        // Four floats or four halves per entry make 80 or 56 bytes. The 0xEE fill tells an entry
        // that was written as zero light from one that was not written.
        bufferBytes.assign(32 + 3 * stride, 0xEE);
        auto* b = Buffer();
        b->texelCount = 3;
        b->byteSize = int32_t(bufferBytes.size());
        b->excludeChangeLane = 0;
        b->texelFormat = precision;
    }
    // Members are destroyed in reverse order, so clusterPoints goes before core and probeDataWord
    // before probeSet. Both pointers are cleared here, while their targets still exist.
    ~ProbeLightingFixture()
    {
        core.input.fourthBlock.data = nullptr;
        probeSet.probeData.data = nullptr;
    }
    void Normal(int i, float x, float y, float z)
    {
        float* n = clusterPoints.data() + 4 + 8 * i + 4;
        n[0] = x;
        n[1] = y;
        n[2] = z;
    }
    // Each point has room for 4 entries; a longer list would run into the next point's entries, or
    // past the end for point 2.
    void Entries(int point, std::vector<ProbeInterpolationEntry> list)
    {
        counts[point] = uint8_t(list.size());
        for (size_t e = 0; e < list.size(); ++e)
            entries[4 * point + e] = list[e];
    }
    LightingBuffer* Buffer() { return reinterpret_cast<LightingBuffer*>(bufferBytes.data()); }
    std::vector<float> Entry(int i)
    {
        float v[4];
        ReadLightingEntry(*Buffer(), i, v);
        return {v[0], v[1], v[2], v[3]};
    }
    // A finder replaces the sets: when one is given, the sets pointer passed is null, so sets can
    // only come from GetProbeSet.
    bool Run(bool recompute = false, ProbeFinder* finder = nullptr)
    {
        return LightClustersFromProbes(&core.input, &interpolation, Buffer(), finder ? nullptr : sets, 3,
                                       finder, recompute);
    }
};

// Answers every point with probe 1 of set 7 at weight 2. The index 7 lies outside the fixture's
// three sets, so it can be resolved only by asking GetProbeSet.
struct PlFinder : ProbeFinder
{
    const ProbeSetInstance* set = nullptr;
    int finds = 0;
    void FindProbes(const float*, ProbeInterpolationEntry* e, int32_t maxEntries, uint8_t* outCount) override
    {
        ++finds;
        ASSERT_EQ(maxEntries, 4);
        e[0] = {7, 1, 2.0f};
        *outCount = 1;
    }
    const ProbeSetInstance* GetProbeSet(uint32_t index) override { return index == 7 ? set : nullptr; }
};
} // namespace

using ProbeLightingTest = KernelReports;

TEST_F(ProbeLightingTest, ClustersBlendTheirProbesAndEvaluateAtTheNormal)
{
    ProbeLightingFixture f;
    // Point 0 (normal +z): probe 0 alone. Point 1 (no normal): probes 0 and 1,
    // weights 1 and 3, only the constants count. Point 2 (+x): probe 1, whose
    // red goes negative there and clamps to 0.
    f.Entries(0, {{0, 0, 1.0f}});
    f.Entries(1, {{0, 0, 1.0f}, {0, 1, 3.0f}});
    f.Entries(2, {{0, 1, 0.5f}});
    ASSERT_TRUE(f.Run());
    const std::vector<float> want0 = {1.5f, 2.0f, 3.0f, 0.0f};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(f.Entry(0)[c], want0[c], 1e-5f) << c;
    const std::vector<float> p1 = f.Entry(1);
    EXPECT_NEAR(p1[0], (1 + 3 * 4) / 4.0f, 1e-3f);
    EXPECT_NEAR(p1[1], (2 + 3 * 1) / 4.0f, 1e-3f);
    // Red is 4 - 8 = -4 before the clamp, while green keeps its 1, so channels clamp separately.
    // The lone weight of 0.5 is divided out again, or green would be 0.5.
    EXPECT_EQ(f.Entry(2)[0], 0.0f);
    EXPECT_NEAR(f.Entry(2)[1], 1.0f, 1e-4f);
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(ProbeLightingTest, SetsWithoutCoefficientsAndZeroWeightsGiveNoLight)
{
    ProbeLightingFixture f(1);
    f.Entries(0, {{2, 0, 1.0f}});               // a set with neither store
    f.Entries(1, {{0, 0, 0.0f}, {0, 1, 0.0f}}); // total weight 0
    f.Entries(2, {{1, 0, 1.0f}});               // packed: L0 = 2, L1z = +2 x 127.5/255 x 2
    ASSERT_TRUE(f.Run());
    EXPECT_EQ(f.Entry(0), (std::vector<float>{0, 0, 0, 0}));
    // Dividing by a total weight of 0 would give NaN; the exact zeros show that this case is
    // handled apart.
    EXPECT_EQ(f.Entry(1), (std::vector<float>{0, 0, 0, 0}));
    // Point 2's normal is +x: red's packed x byte 128 gives a tiny positive slope.
    EXPECT_NEAR(f.Entry(2)[0], 2.0f + (128 - 127.5f) * (2.0f / 255.0f) * 2.0f, 2e-3f);
    // Green's bytes are all 0: the constant decodes to 0 and the x slope to (0 - 127.5) x 2/255 x
    // 2 = -2, which clamps to 0.
    EXPECT_EQ(f.Entry(2)[1], 0.0f);
}

TEST_F(ProbeLightingTest, AFinderRecomputesTheEntriesAndNamesTheSets)
{
    ProbeLightingFixture f;
    PlFinder finder;
    finder.set = &f.sets[0];
    ASSERT_TRUE(f.Run(true, &finder));
    EXPECT_EQ(finder.finds, 3);
    EXPECT_EQ(f.counts, (std::vector<uint8_t>{1, 1, 1}));
    // With 4 entries per point, index 4 is the first entry of point 1: the finder's answer is
    // stored in the caller's list.
    EXPECT_EQ(f.entries[4].probeSetIndex, 7u);
    // Probe 1's red along +z is 4 + 1 x 1; the finder's weight of 2 cancels out.
    EXPECT_NEAR(f.Entry(0)[0], 4.0f + 1.0f, 1e-4f);
}

TEST_F(ProbeLightingTest, RefusalsReportBeforeTheFloatStateChanges)
{
    ProbeLightingFixture f;
    // Masks off bits 0 to 5, which ordinary float arithmetic may set, and keeps the rounding,
    // exception mask and denormal bits.
    const uint32_t mxcsr = _mm_getcsr() & ~0x3Fu;
    const std::vector<uint8_t> before = f.bufferBytes;
    EXPECT_FALSE(LightClustersFromProbes(nullptr, &f.interpolation, f.Buffer(), f.sets, 3, nullptr, false));
    EXPECT_FALSE(LightClustersFromProbes(&f.core.input, nullptr, f.Buffer(), f.sets, 3, nullptr, false));
    EXPECT_FALSE(
        LightClustersFromProbes(&f.core.input, &f.interpolation, nullptr, f.sets, 3, nullptr, false));
    EXPECT_FALSE(
        LightClustersFromProbes(&f.core.input, &f.interpolation, f.Buffer(), nullptr, 3, nullptr, false));
    // The counts are all 0 here, so no entry names set 1; the call is refused all the same,
    // because the sets are checked whether used or not.
    f.sets[1].probeSet = nullptr;
    EXPECT_FALSE(f.Run());
    // Put back so that the next refusal can only come from the cluster points.
    f.sets[1].probeSet = &f.probeSet;
    f.core.input.fourthBlock.data = nullptr;
    EXPECT_FALSE(f.Run());
    // Four direct calls and two through Run, with one report each.
    EXPECT_EQ(ErrorCount(), 6);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsr);
    EXPECT_EQ(f.bufferBytes, before);
}

namespace
{
// Records each position it is asked about, so a test can see where the points were moved to, and
// gives probe 0 at weight 1 every time.
struct PlPointFinder : ProbeFinder
{
    const ProbeSetInstance* set = nullptr;
    std::vector<float> seen;
    void FindProbes(const float* p, ProbeInterpolationEntry* e, int32_t, uint8_t* outCount) override
    {
        seen.insert(seen.end(), p, p + 3);
        e[0] = {0, 0, 1.0f};
        *outCount = 1;
    }
    const ProbeSetInstance* GetProbeSet(uint32_t) override { return set; }
};
} // namespace

TEST_F(ProbeLightingTest, WorkspacePointsMoveAlongTheirClusterVectorsAndStaySilent)
{
    ProbeLightingFixture f;
    // Vectors of clusters 0 and 1 (element 0 unused): +z x 2 and -z.
    std::vector<float> vectors = {9, 9, 9, 0, 0, 0, 2, 0, 0, 0, -1, 0};
    f.core.input.thirdBlock.blockType = kClusterVectorsBlockType;
    // The fixture's destructor does not clear this block; the test does so itself before vectors
    // goes out of scope.
    f.core.input.thirdBlock.data = vectors.data();
    f.core.input.thirdBlock.byteSize = int32_t(vectors.size() * 4);
    alignas(16) uint8_t workspace[256] = {};
    const int32_t head[7] = {2, 1, 96, 2, 128, 4, 224};
    // The positions go to byte 96 and the first point's entry count is read back from byte 224,
    // both offsets named in head. The light comes out at byte 64, 8 bytes per point.
    std::memcpy(workspace, head, sizeof(head));
    const float positions[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::memcpy(workspace + 96, positions, sizeof(positions));
    PlPointFinder finder;
    finder.set = &f.sets[0];

    // The control bits, not the sticky exception flags.
    const uint32_t mxcsr = _mm_getcsr() & ~0x3Fu;
    EXPECT_FALSE(LightPointsFromProbes(nullptr, workspace, f.sets, 3, &finder, true));
    ASSERT_TRUE(LightPointsFromFinder(&f.core.input, workspace, &finder, true));
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsr);
    // The vectors are added at full length: z goes from 3 to 3 + 2 and from 6 to 6 - 1.
    EXPECT_EQ(finder.seen, (std::vector<float>{1, 2, 5, 4, 5, 5}));
    EXPECT_EQ(workspace[224], 1);
    // Half outputs: probe 0's red along +z is 1.5, along -z 0.5.
    uint16_t halves[8];
    std::memcpy(halves, workspace + 64, sizeof(halves));
    // 1 + 0.5 x 1: the vector of length 2 moves the point by 2 but counts as a unit direction for
    // the light.
    EXPECT_NEAR(HalfBitsToFloat(halves[0]), 1.5f, 1e-3f);
    EXPECT_NEAR(HalfBitsToFloat(halves[4]), 0.5f, 1e-3f);
    EXPECT_EQ(HalfBitsToFloat(halves[3]), 0.0f);
    // Without cluster vectors nothing happens, and nothing is reported.
    f.core.input.thirdBlock.data = nullptr;
    EXPECT_FALSE(LightPointsFromFinder(&f.core.input, workspace, &finder, true));
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(ProbeLightingTest, WithoutAFinderTheEntriesComeFromTheOctreeSet)
{
    ProbeLightingFixture f;
    // A root-only octree over the unit cube whose eight corners are probe 0 or 1
    // (0 where x is low); the cluster points lie at the origin.
    std::vector<uint8_t> octree(20 + 32, 0);
    for (uint32_t c = 0; c < 8; ++c)
    {
        // Bit 0 of the corner number is x, so corners 0, 2, 4 and 6 name probe 0.
        const uint32_t probe = c & 1;
        std::memcpy(octree.data() + 20 + 4 * c, &probe, 4);
    }
    ProbeSetCore core;
    core.probeCount = 2;
    core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 1.0f;
    core.compressedData.data = octree.data();
    core.compressedData.byteSize = int32_t(octree.size());
    core.compressedData.blockType = 17;
    ProbeSetInstance set = f.sets[0];
    set.probeSet = &core;
    UpdateProbeSetBounds(set);
    ASSERT_TRUE(LightClustersFromProbes(&f.core.input, &f.interpolation, f.Buffer(), &set, 1, nullptr, true));
    // At x = 0 only probe 0 has weight: L0 (1, 2, 3), L1z 0.5 for red along +z.
    for (int p = 0; p < 3; ++p)
    {
        // At the origin corner 0 carries the whole trilinear weight. The count of 1 shows that
        // corners of weight 0, such as those of probe 1, leave no entry.
        ASSERT_EQ(f.counts[p], 1) << p;
        EXPECT_EQ(f.entries[4 * p].probeIndex, 0u);
        EXPECT_FLOAT_EQ(f.entries[4 * p].weight, 1.0f);
    }
    // Point 0 gains 0.5 from its +z normal, while point 1 has no normal and gets the constant
    // alone. Green has no slope, so there the two agree.
    EXPECT_GT(f.Entry(0)[0], f.Entry(1)[0]);
    EXPECT_FLOAT_EQ(f.Entry(1)[1], f.Entry(0)[1]);
    EXPECT_EQ(ErrorCount(), 0);
    // core points into octree, which is destroyed after it but is not its own allocation, so the
    // pointer is cleared first.
    core.compressedData.data = nullptr;
}
