#include "KernelReports.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/ProbeWeights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// An octree block without coefficients: `nodes` nodes (every child without
// a subdivision or level; corners 100 n + 10 o + c), the root's corners 0..7
// when there are no nodes, and derived pairs behind the nodes.
struct WeightOctree
{
    std::vector<uint8_t> bytes;

    WeightOctree(uint16_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& pairs = {})
    {
        bytes.assign(20 + 288 * size_t(nodes) + 8 * pairs.size() + 32, 0);
        std::memcpy(bytes.data() + 8, &nodes, 2);
        const uint32_t k = uint32_t(pairs.size());
        std::memcpy(bytes.data() + 16, &k, 4);
        for (uint32_t c = 0; c < 8; ++c)
            Corner(20 + 4 * c, c);
        for (uint16_t n = 0; n < nodes; ++n)
            for (int o = 0; o < 8; ++o)
            {
                Child(n, o, 0xFFFF, 0xFFFF);
                for (uint32_t c = 0; c < 8; ++c)
                    Corner(20 + 288 * n + 36 * o + 4 * c, 100 * n + 10 * o + c);
            }
        for (size_t i = 0; i < pairs.size(); ++i)
        {
            Corner(20 + 288 * nodes + 8 * i, pairs[i].first);
            Corner(20 + 288 * nodes + 8 * i + 4, pairs[i].second);
        }
    }
    void Corner(size_t at, uint32_t probe) { std::memcpy(bytes.data() + at, &probe, 4); }
    void Child(uint16_t node, int octant, uint16_t next, uint16_t level)
    {
        std::memcpy(bytes.data() + 20 + 288 * node + 36 * octant + 32, &next, 2);
        std::memcpy(bytes.data() + 20 + 288 * node + 36 * octant + 34, &level, 2);
    }
};

// A unit-cube octree probe set at origin, placed with its bounds updated.
struct OctreeSet
{
    ProbeSetCore core;
    ProbeSetInstance instance;
    OctreeSet(WeightOctree& octree, float x, int32_t probes = 1000)
    {
        core.probeCount = probes;
        core.origin[0] = x;
        core.axes[0][0] = 1.0f;
        core.axes[1][1] = 1.0f;
        core.axes[2][2] = 1.0f;
        core.compressedData.data = octree.bytes.data();
        core.compressedData.byteSize = int32_t(octree.bytes.size());
        core.compressedData.blockType = 17;
        instance.probeSet = &core;
        UpdateProbeSetBounds(instance);
    }
    ~OctreeSet() { core.compressedData.data = nullptr; }
};

float WeightOf(const ProbeInterpolationEntry* list, int32_t count, uint32_t probe)
{
    for (int32_t i = 0; i < count; ++i)
        if (list[i].probeIndex == probe)
            return list[i].weight;
    return -1.0f;
}

using ProbeWeightsTest = KernelReports;
} // namespace

TEST_F(ProbeWeightsTest, BoundsComeFromTheProbeSetsAxes)
{
    WeightOctree octree(0);
    OctreeSet set(octree, 0.0f, 8);
    set.core.origin[0] = 1.0f;
    set.core.origin[1] = 2.0f;
    set.core.origin[2] = 3.0f;
    set.core.axes[0][0] = 4.0f;
    set.core.axes[1][1] = 2.0f;
    set.core.axes[2][2] = 8.0f;
    UpdateProbeSetBounds(set.instance);
    const ProbeSetInstance& b = set.instance;
    EXPECT_EQ(b.flags, kProbeSetInstanceUsable | kProbeSetInstanceOctree);
    EXPECT_FLOAT_EQ(b.centre[0], 3.0f);
    EXPECT_FLOAT_EQ(b.centre[1], 3.0f);
    EXPECT_FLOAT_EQ(b.centre[2], 7.0f);
    EXPECT_FLOAT_EQ(b.halfExtents[0], 2.0f);
    EXPECT_FLOAT_EQ(b.halfExtents[2], 4.0f);
    EXPECT_FLOAT_EQ(b.axisRows[1][1], 1.0f);
    EXPECT_FLOAT_EQ(b.axisRows[0][1], 0.0f);
    // 64 units of volume over 8 probes.
    EXPECT_NEAR(b.spacing, 2.0f, 1e-5f);
    const float inside[4] = {4.0f, 3.5f, 10.0f, 1.0f};
    const float outside[4] = {8.0f, 3.0f, 7.0f, 1.0f};
    float box[4];
    ToBoxSpace(inside, b, box);
    EXPECT_FLOAT_EQ(box[0], 0.5f);
    EXPECT_FLOAT_EQ(box[2], 0.75f);
    EXPECT_FLOAT_EQ(SquaredDistanceOutsideBox(inside, b), 0.0f);
    EXPECT_FLOAT_EQ(SquaredDistanceOutsideBox(outside, b), 9.0f);

    set.core.probeCount = 0;
    UpdateProbeSetBounds(set.instance);
    EXPECT_EQ(set.instance.flags & kProbeSetInstanceUsable, 0u);
}

TEST_F(ProbeWeightsTest, OctreeCornersWeighTrilinearlyInDescendingOrder)
{
    WeightOctree octree(1, {{43, 45}});
    // The point lies in root octant 4 at (0.25, 0.5, 0.75); its corner 6 has
    // no probe and corner 7 is derived probe 100 (= 43 and 45).
    octree.Corner(20 + 36 * 4 + 4 * 6, 0xFFFFFFFFu);
    octree.Corner(20 + 36 * 4 + 4 * 7, 100);
    OctreeSet set(octree, 0.0f, 100);
    const float point[4] = {0.125f, 0.25f, 0.875f, 1.0f};
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    float distance = -1.0f;
    ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
    EXPECT_EQ(distance, 0.0f);
    // Corner 6 (x low, y high, z high) weighs 0.75 x 0.5 x 0.75 and is missing.
    const float total = 1.0f - 0.75f * 0.5f * 0.75f;
    const float w7 = 0.25f * 0.5f * 0.75f;
    const float w3 = 0.25f * 0.5f * 0.25f;
    const float w5 = 0.25f * 0.5f * 0.75f;
    ASSERT_EQ(count, 6);
    EXPECT_NEAR(WeightOf(list, count, 43), (w3 + 0.5f * w7) / total, 1e-6f);
    EXPECT_NEAR(WeightOf(list, count, 45), (w5 + 0.5f * w7) / total, 1e-6f);
    EXPECT_EQ(WeightOf(list, count, 100), -1.0f);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        sum += list[i].weight;
        if (i > 0)
        {
            EXPECT_GE(list[i - 1].weight, list[i].weight);
        }
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    // A full list keeps the largest weights; what it drops still counts.
    ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 2, &count, &distance));
    ASSERT_EQ(count, 2);
    EXPECT_LT(list[0].weight + list[1].weight, 1.0f);
    EXPECT_NEAR(WeightOf(list, count, 45), (w5 + 0.5f * w7) / total, 1e-6f);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ProbeWeightsTest, ThePointIsServedByTheDeeperOctreeSet)
{
    WeightOctree shallow(1), deep(3);
    // deep: root octant 0 subdivides into node 1, whose octant 7 is a level-1
    // cell subdividing into node 2, whose octant 0 is a level-2 cell.
    deep.Child(0, 0, 1, 0);
    deep.Child(1, 7, 2, 1);
    deep.Child(2, 0, 0xFFFF, 2);
    OctreeSet a(shallow, 0.0f), b(deep, 0.0f);
    const ProbeSetInstance sets[2] = {a.instance, b.instance};
    const float point[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    EXPECT_FLOAT_EQ(ScoreProbeSet(point, sets[0]), -1.0f);
    EXPECT_FLOAT_EQ(ScoreProbeSet(point, sets[1]), -4.0f);
    ProbeInterpolationEntry selected[8];
    int32_t count = 0;
    ASSERT_TRUE(SelectProbeSets(point, sets, 2, selected, 8, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(selected[0].probeSetIndex, 1u);
    EXPECT_FLOAT_EQ(selected[0].weight, 1.0f);

    ProbeInterpolationEntry list[8];
    ASSERT_TRUE(ComputeProbeWeightsAcrossSets(point, sets, 2, list, 8, &count));
    ASSERT_GT(count, 0);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(list[i].probeSetIndex, 1u);
        // Node 2 octant 0 corners.
        EXPECT_GE(list[i].probeIndex, 200u);
        EXPECT_LT(list[i].probeIndex, 208u);
        if (i > 0)
        {
            EXPECT_LE(list[i - 1].weight, list[i].weight);
        }
        sum += list[i].weight;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ProbeWeightsTest, OutsideEveryOctreeSetTheNearestServes)
{
    WeightOctree near(0), far(0);
    OctreeSet a(far, 5.0f), b(near, 2.0f);
    ProbeSetInstance sets[3] = {a.instance, b.instance, {}};
    const float point[4] = {-1.0f, 0.5f, 0.5f, 1.0f};
    ProbeInterpolationEntry selected[8];
    int32_t count = 0;
    ASSERT_TRUE(SelectProbeSets(point, sets, 3, selected, 8, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(selected[0].probeSetIndex, 1u);
    // Unusable sets alone give an empty list.
    ASSERT_TRUE(SelectProbeSets(point, sets + 2, 1, selected, 8, &count));
    EXPECT_EQ(count, 0);
    ProbeInterpolationEntry list[4];
    ASSERT_TRUE(ComputeProbeWeightsAcrossSets(point, sets + 2, 1, list, 4, &count));
    EXPECT_EQ(count, 0);
}

TEST_F(ProbeWeightsTest, ValidatedFormRefusesBadArgumentsAndKeepsTheFloatState)
{
    WeightOctree octree(0);
    OctreeSet set(octree, 0.0f);
    ProbeSetInstance sets[2] = {set.instance, {}};
    const float point[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    const uint16_t before = ReadX87ControlWord();
    ASSERT_TRUE(ComputeProbeWeightsValidated(point, sets, 1, list, 8, &count));
    EXPECT_EQ(count, 8);
    EXPECT_EQ(ReadX87ControlWord(), before);
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, nullptr, 1, list, 8, &count));
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, sets, 1, nullptr, 8, &count));
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, sets, 1, list, 0, &count));
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, sets, 2, list, 8, &count));
    EXPECT_EQ(ErrorCount(), 4);

    // Probe sets of another kind are not interpolated here.
    ProbeSetCore grid;
    grid.probeCount = 8;
    grid.gridFlag = 1;
    ProbeSetInstance gridSet;
    gridSet.probeSet = &grid;
    gridSet.flags = kProbeSetInstanceUsable;
    float distance = 0.0f;
    Kinds().clear();
    EXPECT_FALSE(ComputeProbeWeights(point, gridSet, list, 8, &count, &distance));
    EXPECT_EQ(ErrorCount(), 1);
}
