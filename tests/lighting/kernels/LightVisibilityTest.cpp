/*
 * Checks cluster and node light visibility by building input blocks by hand, running the update
 * kernels and comparing the resulting bytes. VisibilityFixture joins an input core, cluster
 * vectors and an aligned visibility set; VisLight describes the light. An update writes group
 * bytes first, a group being four points, and derives cluster bytes from them. Creation can fail,
 * so tests compare the set with null before using it.
 */
#include "lighting/kernels/LightVisibility.h"

#include "InputCoreFixture.h"
#include "KernelReports.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Clusters of the given runs with their group ranges written, and the set.
struct VisibilityFixture
{
    InputCoreFixture core;
    std::vector<float> vectors;
    std::vector<uint8_t> memory;
    LightVisibilitySet* set = nullptr;

    explicit VisibilityFixture(const std::vector<uint8_t>& runs, int32_t lights = 1) : core(runs)
    {
        // Writes a running sum of groups with one extra entry at the end: runs {1, 2, 1} give 0,
        // 1, 3, 4, and cluster c owns the groups from entry c up to entry c + 1.
        uint32_t totals = 0;
        std::memcpy(&totals, core.Bytes() + 64, 4);
        uint32_t group = 0;
        for (size_t c = 0; c <= runs.size(); ++c)
        {
            core.Put(totals + 4 * uint32_t(c), group);
            if (c < runs.size())
                group += runs[c];
        }
        // Four leading floats come before the vectors, so cluster c's vector starts at float 4 *
        // (c + 1).
        vectors.assign(4 * (runs.size() + 1), 0.0f);
        core.input.thirdBlock.blockType = kClusterVectorsBlockType;
        core.input.thirdBlock.data = vectors.data();
        core.input.thirdBlock.byteSize = int32_t(vectors.size() * 4);
        const int32_t size = GetLightVisibilitySetSize(&core.input, lights);
        // The 16 spare bytes leave room to move the start up to an aligned address, and the 0xCD
        // fill makes bytes that creation fails to clear show up.
        memory.assign(size_t(size) + 16, 0xCD);
        set = CreateLightVisibilitySet(Aligned(), &core.input, lights);
    }
    ~VisibilityFixture() { core.input.thirdBlock.data = nullptr; }
    uint8_t* Aligned()
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(memory.data());
        // An address with remainder 8 moves up by 8; the outer remainder turns a step of 16 into 0
        // when the address is already aligned.
        return memory.data() + ((16 - a % 16) % 16);
    }
    std::vector<uint8_t> Groups() { return {set->GroupBytes(), set->GroupBytes() + Points() / 4}; }
    uint32_t Points()
    {
        uint32_t p;
        std::memcpy(&p, core.Bytes() + 36, 4);
        return p;
    }
    std::vector<uint8_t> Clusters()
    {
        ClusterByteBuffer* b = set->ClusterBuffer();
        return {b->Data(), b->Data() + b->count};
    }
    // Moves every point of group g to the same bytes, then point 0 of it to `first`.
    void Group(uint32_t g, uint8_t all, uint8_t first)
    {
        // Only the three position bytes are set; the fourth byte of each point belongs to the
        // run's normal and flags.
        for (uint32_t k = 0; k < 4; ++k)
            std::memset(core.Point(4 * g + k), k == 0 ? first : all, 3);
    }
};

VisibilityLight VisLight(float value, float x, float y, float z, float e0, float e1 = 0, float e2 = 0)
{
    // Starts from an identity transform, whose diagonal sits at indices 0, 5, 10 and 15, with the
    // position in 12 to 14. A sphere reads the first extent as its radius, while a box reads the
    // extents as full widths.
    VisibilityLight light{};
    for (int i = 0; i < 4; ++i)
        light.transform[5 * i] = 1.0f;
    light.transform[12] = x;
    light.transform[13] = y;
    light.transform[14] = z;
    light.value = value;
    light.extent[0] = e0;
    light.extent[1] = e1;
    light.extent[2] = e2;
    return light;
}
} // namespace

using LightVisibilityTest = KernelReports;

TEST_F(LightVisibilityTest, CreationLaysOutTheAreasAndClearsThem)
{
    VisibilityFixture f({1, 2, 1}, 2);
    ASSERT_NE(f.set, nullptr);
    // Four runs of four points make 16. The offsets come to 112 for test points, 160 for light
    // records, 232 for cluster bytes and 235 for group bytes; the nested buffer starts at 235 + 4
    // = 239 rounded up to 240.
    const uint32_t c = 3, l = 2, p = 16;
    EXPECT_EQ(f.set->clusterCount, 3);
    EXPECT_EQ(f.set->clusterCountAgain, 3);
    EXPECT_EQ(f.set->precision, 0);
    EXPECT_EQ(f.set->lightCount, 2);
    EXPECT_EQ(f.set->testPointOffset, c * 16 + 64);
    EXPECT_EQ(f.set->lightRecordOffset, f.set->testPointOffset + 16 * c);
    EXPECT_EQ(f.set->clusterByteOffset, f.set->lightRecordOffset + 12 * c * l);
    EXPECT_EQ(f.set->groupByteOffset, f.set->clusterByteOffset + c);
    EXPECT_EQ(f.set->clusterBufferOffset, (f.set->groupByteOffset + p / 4 + 15) & ~15u);
    EXPECT_EQ(f.set->lastTestOffset, 0.0f);
    EXPECT_TRUE(f.set->systemId == f.core.input.id);
    ClusterByteBuffer* nested = f.set->ClusterBuffer();
    EXPECT_EQ(nested->count, 3);
    EXPECT_TRUE(nested->systemId == f.core.input.id);
    // Everything up to the last cluster byte lies inside the queried size.
    EXPECT_LE(f.set->clusterBufferOffset + 32 + c, uint32_t(GetLightVisibilitySetSize(&f.core.input, 2)));
    EXPECT_EQ(f.Groups(), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(f.Clusters(), std::vector<uint8_t>(3, 0));
    // Cluster 1's test point is its box centre with w = 1.
    const float* t = f.set->TestPoints() + 4;
    EXPECT_FLOAT_EQ(t[0], 1.5f);
    EXPECT_FLOAT_EQ(t[1], 1.0f);
    EXPECT_FLOAT_EQ(t[2], 127.5f);
    EXPECT_FLOAT_EQ(t[3], 1.0f);

    // Null memory, memory off by 4 bytes and a null input are each refused with one error.
    EXPECT_EQ(CreateLightVisibilitySet(nullptr, &f.core.input, 1), nullptr);
    EXPECT_EQ(CreateLightVisibilitySet(f.Aligned() + 4, &f.core.input, 1), nullptr);
    EXPECT_EQ(CreateLightVisibilitySet(f.Aligned(), nullptr, 1), nullptr);
    EXPECT_EQ(ErrorCount(), 3);
}

TEST_F(LightVisibilityTest, ASphereWritesItsValueIntoTouchedGroupsAndClustersAverageThem)
{
    VisibilityFixture f({1, 2, 1});
    ASSERT_NE(f.set, nullptr);
    // Everything far off, then one point of group 0 at (0,0,0), one of group 1 at (1,0,0).
    for (uint32_t g = 0; g < 4; ++g)
        f.Group(g, 255, 255);
    f.Group(0, 255, 0);
    f.Group(1, 255, 0);
    // One point inside is enough to touch a group. The group byte is 0.5 * 255 = 127.5 cut to 127,
    // and cluster 1 averages 127 and 0 to 63.5, which rounds to 64.
    UpdateClusterVisibilitySphere(f.core.input, *f.set, VisLight(0.5f, 0, 0, 0, 1.5f));
    EXPECT_EQ(f.Groups(), (std::vector<uint8_t>{127, 127, 0, 0}));
    EXPECT_EQ(f.Clusters(), (std::vector<uint8_t>{127, 64, 0}));

    // A huge sphere covers all; the old bytes give way wholly (W = 1).
    UpdateClusterVisibilitySphere(f.core.input, *f.set, VisLight(0.5f, 0, 0, 0, 1.0e4f));
    EXPECT_EQ(f.Groups(), std::vector<uint8_t>(4, 127));
    EXPECT_EQ(f.Clusters(), std::vector<uint8_t>(3, 127));
    // A sphere elsewhere leaves every byte; value 0 clears what it covers.
    UpdateClusterVisibilitySphere(f.core.input, *f.set, VisLight(1.0f, -50, 0, 0, 1.0f));
    EXPECT_EQ(f.Groups(), std::vector<uint8_t>(4, 127));
    // Widths of 0.5 reach 0.25 to each side of (1, 0, 0), so only group 1's first point is inside.
    // Its byte drops to 0, and cluster 1 again averages 0 and 127 to 64.
    UpdateClusterVisibilityBox(f.core.input, *f.set, VisLight(0.0f, 1, 0, 0, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(f.Groups(), (std::vector<uint8_t>{127, 0, 127, 127}));
    EXPECT_EQ(f.Clusters(), (std::vector<uint8_t>{127, 64, 127}));
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(LightVisibilityTest, BoxBoundaryIsOutsideAndSphereIsStrict)
{
    const VisibilityLight light = VisLight(1.0f, 0, 0, 0, 2.0f, 2.0f, 2.0f);
    float identity[16] = {};
    for (int i = 0; i < 4; ++i)
        identity[5 * i] = 1.0f;
    float out[4];
    // The setr order puts the first argument in lane 0, so out[i] answers for the i-th point. A
    // width of 2 puts the faces at -1 and 1, and points exactly on a face count as outside.
    TestPointsInBox(light, out, _mm_setr_ps(1.0f, 0.999f, -1.0f, 0.0f), _mm_setzero_ps(),
                    _mm_setr_ps(0, 0, 0, -1.0f), identity);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 1, 0, 0}));
    // Here 2 is the radius: the points at distance 2 are outside, 1.99 and the centre are inside.
    TestPointsInSphere(light, out, _mm_setr_ps(2.0f, 1.99f, 0, 0), _mm_setr_ps(0, 0, -2.0f, 0),
                       _mm_setzero_ps(), identity);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 1, 0, 1}));
}

TEST_F(LightVisibilityTest, AClusterWithoutGroupsGetsZero)
{
    VisibilityFixture f({1, 0, 1});
    ASSERT_NE(f.set, nullptr);
    UpdateClusterVisibilitySphere(f.core.input, *f.set, VisLight(1.0f, 0, 0, 0, 1.0e4f));
    // The middle cluster's range is empty, so there is nothing to average and its byte is 0 even
    // though the light covers everything.
    EXPECT_EQ(f.Clusters(), (std::vector<uint8_t>{255, 0, 255}));
}

TEST_F(LightVisibilityTest, RangesPastTheGroupsStopAtTheBlock)
{
    VisibilityFixture f({1, 1});
    ASSERT_NE(f.set, nullptr);
    uint32_t totals = 0;
    std::memcpy(&totals, f.core.Bytes() + 64, 4);
    // Entry 2 is the end of cluster 1's range. The block has just two groups, so the range must be
    // cut there; the average then covers group 1 alone and stays 255.
    f.core.Put(totals + 8, 1000000);
    UpdateClusterVisibilitySphere(f.core.input, *f.set, VisLight(1.0f, 0, 0, 0, 1.0e4f));
    EXPECT_EQ(f.Groups(), (std::vector<uint8_t>{255, 255}));
    EXPECT_EQ(f.Clusters(), (std::vector<uint8_t>{255, 255}));
}

TEST_F(LightVisibilityTest, TestPointsMoveOnlyForANewOffsetOrForce)
{
    VisibilityFixture f({1, 1});
    ASSERT_NE(f.set, nullptr);
    // The vector is normalised before it is scaled: the centre y of 1 moves by 2 to 3, where the
    // raw length would give 7.
    f.vectors[4 + 1] = 3.0f; // cluster 0 points along +y
    ASSERT_TRUE(UpdateClusterTestPoints(&f.core.input, f.set, 2.0f, false));
    EXPECT_NEAR(f.set->TestPoints()[1], 1.0f + 2.0f, 1e-5f);
    EXPECT_EQ(f.set->lastTestOffset, 2.0f);
    // The offset still equals the stored one, so the changed vector has no effect until the update
    // is forced.
    f.vectors[4 + 1] = -3.0f;
    ASSERT_TRUE(UpdateClusterTestPoints(&f.core.input, f.set, 2.0f, false));
    EXPECT_NEAR(f.set->TestPoints()[1], 3.0f, 1e-5f);
    ASSERT_TRUE(UpdateClusterTestPoints(&f.core.input, f.set, 2.0f, true));
    // A forced update starts again from the box centre, 1 - 2 = -1, and not from the previous test
    // point at 3.
    EXPECT_NEAR(f.set->TestPoints()[1], -1.0f, 1e-5f);
    EXPECT_FALSE(UpdateClusterTestPoints(&f.core.input, nullptr, 2.0f, true));
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(LightVisibilityTest, FillWritesTruncatedGroupsAndRoundedClusters)
{
    VisibilityFixture f({1, 2});
    ASSERT_NE(f.set, nullptr);
    struct Case
    {
        float value;
        uint8_t group, cluster;
    };
    for (const Case& c :
         {Case{1.0f, 255, 255}, Case{7.0f, 255, 255}, Case{0.5f, 127, 128}, Case{-1.0f, 0, 0}})
    {
        // Values are limited to the range 0 to 1 first, so 7 acts as 1 and -1 as 0. Clusters are
        // filled from the value and not from the group bytes: 127.5 rounds to 128 there, while the
        // groups hold 127.
        ASSERT_TRUE(FillClusterVisibility(&f.core.input, f.set, c.value));
        EXPECT_EQ(f.Groups(), std::vector<uint8_t>(3, c.group)) << c.value;
        EXPECT_EQ(f.Clusters(), std::vector<uint8_t>(2, c.cluster)) << c.value;
    }
    EXPECT_FALSE(FillClusterVisibility(nullptr, f.set, 1.0f));
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(LightVisibilityTest, NodeKernelsMatchAScalarReferenceWithARemainder)
{
    const int32_t nodes = 7;
    // The block holds a box at byte 0, the node count at byte 48 and 16-byte node records from
    // byte 80, each beginning with three position bytes.
    std::vector<uint32_t> words((80 + 16 * nodes) / 4, 0);
    uint8_t* block = reinterpret_cast<uint8_t*>(words.data());
    const float box[8] = {-4, -4, -4, 0, 4, 4, 4, 0};
    std::memcpy(block, box, sizeof(box));
    const uint32_t count = nodes;
    std::memcpy(block + 48, &count, 4);
    const uint8_t positions[nodes][3] = {{128, 128, 128}, {0, 0, 0},      {150, 120, 130}, {255, 255, 255},
                                         {100, 140, 128}, {10, 250, 128}, {140, 128, 110}};
    for (int n = 0; n < nodes; ++n)
    {
        std::memcpy(block + 80 + 16 * n, positions[n], 3);
        block[80 + 16 * n + 4] = uint8_t(40 * n);
    }
    CubeMapCore cube;
    cube.indexBlock.data = block;
    cube.indexBlock.byteSize = int32_t(words.size() * 4);
    cube.indexBlock.blockType = 11;

    alignas(16) float decoded[28];
    DecodeNodePoints(decoded, block + 80, 3, box);
    EXPECT_FLOAT_EQ(decoded[0], 4.0f);
    // Byte 120 is the y of node 2, and 1 - 240 / 255 is about 0.059.
    EXPECT_NEAR(decoded[12], 1.0f - 2.0f * 120.0f / 255.0f, 1e-6f);
    int32_t index = 0;
    // The index is stored as integer bits in a float slot, so it is copied out and not converted.
    std::memcpy(&index, decoded + 24, 4);
    EXPECT_EQ(index, 3);

    for (bool sphere : {true, false})
    {
        const VisibilityLight light =
            sphere ? VisLight(1.5f, 0.25f, 0, 0, 1.0f) : VisLight(1.5f, 0.25f, 0, 0, 2.0f, 2.0f, 2.0f);
        // Distinct starting bytes reveal a write to the wrong node, since nodes outside the light
        // must keep theirs.
        std::vector<uint8_t> bytes{10, 20, 30, 40, 50, 60, 70};
        std::vector<uint8_t> expected = bytes;
        for (int n = 0; n < nodes; ++n)
        {
            double p[3];
            // Maps a byte onto the box, 8 units wide from -4, relative to the light. For node 2, x
            // is -4 + 150 / 255 * 8 - 0.25, about 0.456. Nodes 0, 2 and 6 end up inside both
            // shapes, so the nodes after the first four are covered too.
            for (int a = 0; a < 3; ++a)
                p[a] = box[a] + positions[n][a] / 255.0 * 8.0 - (a == 0 ? 0.25 : 0.0);
            const bool in = sphere ? p[0] * p[0] + p[1] * p[1] + p[2] * p[2] < 1.0
                                   : std::fabs(p[0]) < 1.0 && std::fabs(p[1]) < 1.0 && std::fabs(p[2]) < 1.0;
            if (in)
                expected[n] = 255;
        }
        if (sphere)
            UpdateNodeVisibilitySphere(cube, bytes.data(), light);
        else
            UpdateNodeVisibilityBox(cube, bytes.data(), light);
        EXPECT_EQ(bytes, expected) << sphere;
        // Guards against a comparison that passes because no node was inside the light.
        EXPECT_NE(bytes, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70}));
    }
}

TEST_F(LightVisibilityTest, MatrixRecordHoldsFourWordsThenTheMatrix)
{
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    // Four 4-byte words and sixteen floats take 16 + 64 = 80 bytes.
    uint8_t record[80];
    InitMatrixRecord(record, 1, 2, 3, 4, m);
    uint32_t head[4];
    std::memcpy(head, record, 16);
    EXPECT_EQ(head[3], 4u);
    EXPECT_EQ(0, std::memcmp(record + 16, m, sizeof(m)));
}
