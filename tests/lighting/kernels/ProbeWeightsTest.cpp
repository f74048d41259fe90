/*
 * Checks how a point is turned into weighted probes, for single probe sets and across several.
 * Small octree, grid and position blocks are built in memory and attached to a probe set core; the
 * bounds are then updated from that core, and the weight functions are called with the resulting
 * instance. Instances point to their core and cores point to the block bytes, so the builders have
 * to outlive the calls, and a change to origin, axes or probe count needs a new bounds update.
 * Expected weights come from trilinear or distance formulas worked out beside each case, and the
 * fixture's error count shows which calls were refused.
 */
#include "KernelReports.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/ProbeWeights.h"
#include "ProbeBlockWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// An octree block without coefficients: `nodes` nodes (every child without
// a subdivision or level; corners 100 n + 10 o + c), the root's corners 0..7
// when there are no nodes, and derived pairs behind the nodes.
struct WeightOctree
{
    std::vector<uint8_t> bytes;

    // The block has a 20-byte head with the node count at 8 and the pair count at 16, then 288
    // bytes per node: eight octants of 36 bytes, each with eight corner indices, the child at 32
    // and the level at 34. Pairs need at least one node, since without nodes they would start
    // where the root's corners lie.
    WeightOctree(uint16_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& pairs = {})
    {
        bytes.assign(20 + 288 * size_t(nodes) + 8 * pairs.size() + 32, 0);
        std::memcpy(bytes.data() + 8, &nodes, 2);
        const uint32_t k = uint32_t(pairs.size());
        std::memcpy(bytes.data() + 16, &k, 4);
        // With nodes present these bytes are the corners of node 0's octant 0, and the loop below
        // writes the same values 0 to 7 there.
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
    // The cube spans x to x + 1 along the first axis. The probe count sets the spacing, 0.1 for
    // the default 1000, and is also the index at which derived probes begin.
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
        // Comes last because flags, centre, extents and spacing are all derived from the core
        // filled in above.
        UpdateProbeSetBounds(instance);
    }
    // The bytes belong to the WeightOctree, so the core lets go of its pointer before it is
    // destroyed.
    ~OctreeSet() { core.compressedData.data = nullptr; }
};

// Gives -1 for a probe that is not listed, which no real weight can be mistaken for, not even 0.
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
    // The constructor has already derived bounds from the unit cube, so they must be derived again
    // after the axes change. The centre becomes the origin plus half of each axis: 1 + 4/2 = 3, 2
    // + 2/2 = 3 and 3 + 8/2 = 7.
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
    // Box space runs from -1 to 1 between opposite faces: x is (4 - 3) / 2 = 0.5 and z is (10 - 7)
    // / 4 = 0.75.
    ToBoxSpace(inside, b, box);
    EXPECT_FLOAT_EQ(box[0], 0.5f);
    EXPECT_FLOAT_EQ(box[2], 0.75f);
    EXPECT_FLOAT_EQ(SquaredDistanceOutsideBox(inside, b), 0.0f);
    // The point is 5 from the centre along x and the half extent is 2, so it lies 3 outside, 9
    // when squared.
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
    // The set below has 100 probes, so index 100 is the first derived one and stands for the first
    // pair. Its weight is split in halves between probes 43 and 45.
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
    // Corners 6 and 7 add no entries of their own, and the halves of corner 7 merge into entries
    // that exist already, which leaves probes 40 to 45.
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
    // These are copies, but their probeSet pointers still lead to the cores inside a and b.
    const ProbeSetInstance sets[2] = {a.instance, b.instance};
    const float point[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    EXPECT_FLOAT_EQ(ScoreProbeSet(point, sets[0]), -1.0f);
    // The lower score wins, so the set with the deeper cell at the point is selected, even though
    // it comes second.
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
        // Across sets the entries are checked for ascending weight, whereas the list for a single
        // octree set runs in descending order.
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
    // The third instance is default-made and has no usable flag. From x = -1 the cubes starting at
    // 5 and 2 are 6 and 3 away, so index 1 has to be chosen although it is not first.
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
    // The validated form has to leave the x87 control word as it found it, so the word is read
    // before and after the call.
    const uint16_t before = ReadX87ControlWord();
    ASSERT_TRUE(ComputeProbeWeightsValidated(point, sets, 1, list, 8, &count));
    EXPECT_EQ(count, 8);
    EXPECT_EQ(ReadX87ControlWord(), before);
    EXPECT_EQ(ErrorCount(), 0);
    // Each refusal reports one error: no sets, no output list, a capacity of zero, and a range
    // that includes an unusable set.
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, nullptr, 1, list, 8, &count));
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, sets, 1, nullptr, 8, &count));
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, sets, 1, list, 0, &count));
    EXPECT_FALSE(ComputeProbeWeightsValidated(point, sets, 2, list, 8, &count));
    EXPECT_EQ(ErrorCount(), 4);

    // A set of nearest probes without their positions is refused.
    ProbeSetCore loose;
    loose.probeCount = 8;
    ProbeSetInstance looseSet;
    // Neither the octree flag nor a grid is set, so this counts as a set of nearest probes, and
    // such a set needs a position block.
    looseSet.probeSet = &loose;
    looseSet.flags = kProbeSetInstanceUsable;
    float distance = 0.0f;
    // Drops the four errors reported above, so the count below covers this call alone.
    Kinds().clear();
    EXPECT_FALSE(ComputeProbeWeights(point, looseSet, list, 8, &count, &distance));
    EXPECT_EQ(ErrorCount(), 1);
}

namespace
{
std::set<uint32_t> ProbesOf(const ProbeInterpolationEntry* list, int32_t count)
{
    std::set<uint32_t> probes;
    for (int32_t i = 0; i < count; ++i)
        probes.insert(list[i].probeIndex);
    return probes;
}

float SumOf(const ProbeInterpolationEntry* list, int32_t count)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += list[i].weight;
    return sum;
}
} // namespace

// The point sits at (0.25, 0.25, 0.25) of root octant 0, whose corners are
// probes 0..7: the corner reaches pick the reference, the pair bits the rest.
TEST_F(ProbeWeightsTest, OctreeCornersFollowTheReferenceCornersPairBits)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> reaches;
        // One bit for each of the 28 corner pairs, in the order 0-1, 0-2 up to 0-7, then 1-2 and
        // so on. Pair 2-3 is bit 13, pair 3-4 bit 18 and pair 6-7 bit 27.
        uint32_t mask;
        std::set<uint32_t> corners;
    };
    // A corner stays when its pair with the reference corner is set. In the corner 6 case bit 22
    // is the pair 4-5, which does not involve the reference, so it keeps neither 4 nor 5; 5 stays
    // because of bit 25.
    const std::vector<Case> cases = {
        {"every pair visible", {0, 0, 0, 0, 0, 0, 0, 0}, 0x0FFFFFFFu, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"the only covering corner is the reference", {0, 0, 0, 0, 0, 0, 0, 255}, 1u << 6, {0, 7}},
        {"the nearest covering corner wins", {255, 255, 255, 255, 255, 255, 255, 255}, 1u << 0, {0, 1}},
        {"without cover the least shortfall wins", {0, 0, 0, 0, 0, 0, 0, 0}, 1u << 7, {0}},
        {"pairs of corner 3", {0, 0, 0, 255, 0, 0, 0, 0}, (1u << 13) | (1u << 18), {2, 3, 4}},
        {"pairs of corner 6", {0, 0, 0, 0, 0, 0, 255, 0}, (1u << 22) | (1u << 25) | (1u << 27), {5, 6, 7}},
        {"pairs of corner 1", {0, 255, 0, 0, 0, 0, 0, 0}, (1u << 0) | (1u << 12) | (1u << 7), {0, 1, 2, 7}},
    };
    WeightOctree octree(1);
    OctreeSet set(octree, 0.0f);
    probe_block_writer::OctreeVisibilityBlock visibility(1);
    visibility.Attach(set.core.visibility);
    const float point[4] = {0.125f, 0.125f, 0.125f, 1.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One block serves all cases, so the mask and all eight reaches are written anew each
        // time.
        visibility.Mask(0, 0, c.mask);
        for (uint32_t j = 0; j < 8; ++j)
            visibility.Reach(0, 0, j, c.reaches[j]);
        ProbeInterpolationEntry list[8];
        int32_t count = 0;
        float distance = -1.0f;
        ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
        EXPECT_EQ(ProbesOf(list, count), c.corners);
        // The corners that remain are scaled up to a sum of 1, whatever was hidden.
        EXPECT_NEAR(SumOf(list, count), 1.0f, 1e-5f);
    }
    // Another octant's record is not read for this cell.
    visibility.Mask(0, 0, 0x0FFFFFFFu);
    visibility.Mask(0, 1, 0);
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    float distance = 0.0f;
    ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
    EXPECT_EQ(count, 8);
    EXPECT_EQ(ErrorCount(), 0);
}

namespace
{
// A grid over the unit cube, n cells a side, one probe per cell centre.
struct GridSet
{
    ProbeSetCore core;
    ProbeSetInstance instance;
    probe_block_writer::WrittenBlock grid;
    // The block holds one entry per probe, with the listed ones marked empty. It is a member, so
    // its bytes last as long as the set that reads them.
    GridSet(uint16_t n, const std::vector<uint32_t>& empty = {})
        : grid(probe_block_writer::GridBlock(uint32_t(n) * n * n, empty))
    {
        core.probeCount = int32_t(n) * n * n;
        core.gridFlag = 1;
        core.gridCells[0] = core.gridCells[1] = core.gridCells[2] = n;
        core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 1.0f;
        grid.Attach(core.compressedData);
        instance.probeSet = &core;
        UpdateProbeSetBounds(instance);
    }
    // x runs fastest, then y, then z: with four cells a side, (1, 1, 1) is 1 + 4 x (1 + 4 x 1) =
    // 21.
    uint32_t Probe(uint32_t x, uint32_t y, uint32_t z) const
    {
        return x + core.gridCells[0] * (y + core.gridCells[1] * z);
    }
};

float Trilinear(const float f[3], int dx, int dy, int dz)
{
    return (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
}
} // namespace

TEST_F(ProbeWeightsTest, GridPointsBlendTheirCellsCornerProbes)
{
    GridSet set(4);
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    float distance = -1.0f;
    // u = 4 t - 1/2: base cell (1, 1, 1) at (0.1, 0.5, 0.9).
    const float inside[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    const float f[3] = {0.1f, 0.5f, 0.9f};
    ASSERT_TRUE(ComputeProbeWeights(inside, set.instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 8);
    EXPECT_EQ(distance, 0.0f);
    for (int j = 0; j < 8; ++j)
    {
        const int dx = j & 1, dy = (j >> 1) & 1, dz = (j >> 2) & 1;
        EXPECT_NEAR(WeightOf(list, count, set.Probe(1 + dx, 1 + dy, 1 + dz)), Trilinear(f, dx, dy, dz), 1e-5f);
    }

    // At or before the first layer along x only that layer is used; beyond
    // the grid's end the last layer alone.
    const float before[4] = {0.1f, 0.5f, 0.6f, 1.0f};
    // x = 0.1 gives u = -0.1, before the first centre, so x takes no part in the weights. The
    // remainder of an index by 4 is its x cell, which must be 0 for all four entries.
    ASSERT_TRUE(ComputeProbeWeights(before, set.instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 4);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(list[i].probeIndex % 4, 0u);
    EXPECT_NEAR(WeightOf(list, count, set.Probe(0, 1, 2)), 0.5f * 0.9f, 1e-5f);
    const float after[4] = {2.0f, 0.5f, 0.6f, 1.0f};
    ASSERT_TRUE(ComputeProbeWeights(after, set.instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 4);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(list[i].probeIndex % 4, 3u);
    EXPECT_NEAR(SumOf(list, count), 1.0f, 1e-5f);

    // A list shorter than the eight corners is refused, as is a grid of more
    // cells than probes.
    EXPECT_FALSE(ComputeProbeWeights(inside, set.instance, list, 7, &count, &distance));
    // 4 x 4 x 60000 cells would need far more than the 64 probes the set has.
    set.core.gridCells[2] = 60000;
    EXPECT_FALSE(ComputeProbeWeights(inside, set.instance, list, 8, &count, &distance));
    EXPECT_EQ(ErrorCount(), 2);
}

TEST_F(ProbeWeightsTest, EmptyGridProbesAreSkippedAndTheNearestStandsInForAnEmptyCell)
{
    // An index is x + 4y + 16z, so these are probes 21 and 22. Their shares of 0.045 and 0.005 go
    // to the other six, which are scaled up from 0.95.
    GridSet set(4, {5 + 16 * 1, 6 + 16 * 1});
    // Base cell (1, 1, 1); probes (1, 1, 1) = 21 and (2, 1, 1) = 22 are empty.
    const float point[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    float distance = -1.0f;
    ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 6);
    EXPECT_EQ(WeightOf(list, count, 21), -1.0f);
    EXPECT_EQ(WeightOf(list, count, 22), -1.0f);
    EXPECT_NEAR(SumOf(list, count), 1.0f, 1e-5f);

    // Every probe empty but the far corner's: it alone, with weight 1, at its distance.
    std::vector<uint32_t> empty;
    // Marks probes 0 to 62 and leaves only 63, the cell (3, 3, 3), whose centre is at 3.5 / 4 =
    // 0.875 on each axis.
    for (uint32_t p = 0; p + 1 < 64; ++p)
        empty.push_back(p);
    GridSet sparse(4, empty);
    const float near[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    ASSERT_TRUE(ComputeProbeWeights(near, sparse.instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].probeIndex, 63u);
    EXPECT_FLOAT_EQ(list[0].weight, 1.0f);
    EXPECT_NEAR(distance, (0.875f - 0.3f) * std::sqrt(3.0f), 1e-5f);

    // With no probe at all the list stays empty.
    empty.push_back(63);
    GridSet none(4, empty);
    ASSERT_TRUE(ComputeProbeWeights(near, none.instance, list, 8, &count, &distance));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ProbeWeightsTest, GridVisibilityKeepsTheCornersTheReferenceCellSees)
{
    // 3 cells a side; the point (0.4, 0.4, 0.4) has base cell 0 at f = 0.7,
    // nearest to the probe of cell (1, 1, 1) = 13 at 0.1 sqrt 3.
    GridSet set(3);
    // The second argument is the length of one reach step: reach 50 covers 0.5.
    probe_block_writer::GridVisibilityBlock visibility(27, 0.01f);
    visibility.Attach(set.core.visibility);
    const float point[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    const float f[3] = {0.7f, 0.7f, 0.7f};
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    float distance = -1.0f;

    // A base cell seeing its whole forward cube takes the plain corners.
    visibility.Mask(0, probe_blocks::grid_visibility::kForwardCube);
    ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
    EXPECT_EQ(count, 8);

    // Otherwise cell 13 is the reference; it sees itself, (0, 1, 1) and (0, 0, 0).
    using probe_blocks::grid_visibility::NeighbourBit;
    // Clearing the base cell's mask takes away the shortcut to the plain corners, so the reference
    // cell decides.
    visibility.Mask(0, 0);
    visibility.Mask(13, 1u << NeighbourBit(0, 0, 0) | 1u << NeighbourBit(-1, 0, 0) | 1u << NeighbourBit(-1, -1, -1));
    // The three corners weigh 0.343, 0.147 and 0.027, together 0.517, so probe 13 ends up with
    // about 0.663.
    const float kept = Trilinear(f, 1, 1, 1) + Trilinear(f, 0, 1, 1) + Trilinear(f, 0, 0, 0);
    // Reach 50 covers the distance of 0.173 and reach 0 does not. Only the reported distance may
    // differ; probes and weights have to stay the same.
    for (uint8_t reach : {uint8_t(50), uint8_t(0)})
    {
        SCOPED_TRACE(int(reach));
        visibility.Reach(13, reach);
        ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
        EXPECT_EQ(ProbesOf(list, count), (std::set<uint32_t>{13, 12, 0}));
        EXPECT_NEAR(WeightOf(list, count, 13), Trilinear(f, 1, 1, 1) / kept, 1e-5f);
        EXPECT_NEAR(WeightOf(list, count, 0), Trilinear(f, 0, 0, 0) / kept, 1e-5f);
        // Covered, the point is inside; else its distance beyond the cover.
        EXPECT_NEAR(distance, reach ? 0.0f : 0.1f * std::sqrt(3.0f), 1e-5f);
    }

    // A reference seeing nothing leaves one probe: the search starts at the
    // base cell, whose probe is not empty.
    visibility.Mask(13, 0);
    ASSERT_TRUE(ComputeProbeWeights(point, set.instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].probeIndex, 0u);
    // Probe 0 is at 1/6 on each axis, about 0.404 away. It is taken although probe 13 is nearer,
    // because the search stops at the base cell.
    EXPECT_NEAR(distance, (0.4f - 1.0f / 6.0f) * std::sqrt(3.0f), 1e-5f);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ProbeWeightsTest, NearestProbesWeighByDistanceWithinTheRadius)
{
    // Five probes along x in a 10 x 1 x 1 volume; probe 1 is empty.
    ProbeSetCore core;
    core.probeCount = 5;
    core.axes[0][0] = 10.0f;
    core.axes[1][1] = 1.0f;
    core.axes[2][2] = 1.0f;
    probe_block_writer::WrittenBlock positions = probe_block_writer::PositionBlock(
        {{0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {4.0f, 0.5f, 0.5f}, {9.5f, 0.5f, 0.5f}});
    probe_block_writer::WrittenBlock data = probe_block_writer::ProbeDataBlock(5, {1});
    positions.Attach(core.fifthBlock);
    data.Attach(core.probeData);
    ProbeSetInstance instance;
    instance.probeSet = &core;
    UpdateProbeSetBounds(instance);
    // The spacing is (10 / 5)^(1/3); the nearest probe is 0.5 away, so the
    // radius is 2 x spacing.
    const float radius = instance.spacing * probe_weights::kNearestRadiusScale;
    ASSERT_GT(radius, 2.0f);
    ASSERT_LT(radius, 3.5f);
    // Outside the volume the point is first clamped onto it: (0, 0.5, 0.5).
    const float point[4] = {-3.0f, 0.5f, 0.5f, 1.0f};
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    float distance = -1.0f;
    ASSERT_TRUE(ComputeProbeWeights(point, instance, list, 8, &count, &distance));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].probeIndex, 0u);
    EXPECT_EQ(list[1].probeIndex, 2u);
    // A weight is exp(-k (d / radius)^2), divided by the sum over the probes that remain. Probe 1
    // at distance 1.0 would lie between the two but is empty, so it is missing from list and sum.
    const float g0 = std::exp(-probe_weights::kBellSharpness * (0.5f / radius) * (0.5f / radius));
    const float g2 = std::exp(-probe_weights::kBellSharpness * (1.5f / radius) * (1.5f / radius));
    EXPECT_NEAR(list[0].weight, g0 / (g0 + g2), 1e-5f);
    EXPECT_NEAR(list[1].weight, g2 / (g0 + g2), 1e-5f);

    // A full list keeps the nearest.
    ASSERT_TRUE(ComputeProbeWeights(point, instance, list, 1, &count, &distance));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].probeIndex, 0u);
    // Here the weight is taken relative to what the list keeps, so a single entry weighs 1, unlike
    // the shortened octree list.
    EXPECT_FLOAT_EQ(list[0].weight, 1.0f);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ProbeWeightsTest, EmptyProbesAreNamedByProbeDataOrTheGridByte)
{
    ProbeSetCore core;
    core.probeCount = 4;
    probe_block_writer::WrittenBlock grid = probe_block_writer::GridBlock(4, {2});
    grid.Attach(core.compressedData);
    EXPECT_TRUE(IsProbeEmpty(2, core));
    EXPECT_FALSE(IsProbeEmpty(1, core));
    // Probe data, when present, decides.
    probe_block_writer::WrittenBlock data = probe_block_writer::ProbeDataBlock(4, {1});
    // The data block marks probe 1 and the grid byte marks probe 2. Once both are attached the
    // answers for 1 and 2 swap, so the grid byte is not consulted as well.
    data.Attach(core.probeData);
    EXPECT_TRUE(IsProbeEmpty(1, core));
    EXPECT_FALSE(IsProbeEmpty(2, core));
    EXPECT_EQ(ErrorCount(), 0);
    // An index equal to the probe count is out of range. It gives false and an error, and so does
    // a set with neither block, so false alone does not prove that a probe exists.
    EXPECT_FALSE(IsProbeEmpty(4, core));
    core.probeData = {};
    core.compressedData = {};
    EXPECT_FALSE(IsProbeEmpty(0, core));
    EXPECT_EQ(ErrorCount(), 2);
}

TEST_F(ProbeWeightsTest, AGridSetBesideOctreeSetsLeavesTheDeeperOctreeSetChosen)
{
    GridSet grid(2);
    WeightOctree shallow(1), deep(2);
    deep.Child(0, 0, 1, 0);
    // Octant 7 of node 1 is a level-1 cell with no further child. The point 0.3 falls into it,
    // which makes this set deeper there than the shallow one.
    deep.Child(1, 7, 0xFFFF, 1);
    // Eight probes each: the three sets' spacings are equal.
    OctreeSet a(shallow, 0.0f, 8), b(deep, 0.0f, 8);
    const ProbeSetInstance sets[3] = {grid.instance, a.instance, b.instance};
    const float point[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    ProbeInterpolationEntry selected[8];
    int32_t count = 0;
    ASSERT_TRUE(SelectProbeSets(point, sets, 3, selected, 8, &count));
    std::set<uint32_t> chosen;
    for (int32_t i = 0; i < count; ++i)
        chosen.insert(selected[i].probeSetIndex);
    // The octree sets compete with each other and only the deeper one stays, while the grid set is
    // selected beside it, so the weights are shared between indices 0 and 2.
    EXPECT_EQ(chosen, (std::set<uint32_t>{0, 2}));
    EXPECT_NEAR(SumOf(selected, count), 1.0f, 1e-5f);
    // A lone usable set weighs 1.
    ASSERT_TRUE(SelectProbeSets(point, sets + 1, 1, selected, 8, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(selected[0].weight, 1.0f);
}

TEST_F(ProbeWeightsTest, AcrossSetsAContainingSetWinsAndOtherwiseTheNearestCover)
{
    // Three grids over the unit cube; at (0.4, 0.4, 0.4) plain sees the
    // point inside (distance 0), short falls 0.1 sqrt 3 short of its
    // reference's cover and nearer 0.1 less than that.
    GridSet plain(3), shortSet(3), nearerSet(3);
    probe_block_writer::GridVisibilityBlock shortVisibility(27, 0.01f), nearerVisibility(27, 0.01f);
    // The empty mask of base cell 0 sends both sets to reference cell 13, which sees only itself,
    // so each gives a single probe and a distance that depends on its reach.
    for (probe_block_writer::GridVisibilityBlock* v : {&shortVisibility, &nearerVisibility})
    {
        v->Mask(0, 0);
        v->Mask(13, 1u << probe_blocks::grid_visibility::NeighbourBit(0, 0, 0));
    }
    // Ten steps of 0.01 cover 0.1 of the 0.173 to the reference probe, leaving about 0.073.
    nearerVisibility.Reach(13, 10);
    shortVisibility.Attach(shortSet.core.visibility);
    nearerVisibility.Attach(nearerSet.core.visibility);
    const float point[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    float distance = 0.0f;
    ProbeInterpolationEntry list[8];
    int32_t count = 0;
    ASSERT_TRUE(ComputeProbeWeights(point, shortSet.instance, list, 8, &count, &distance));
    EXPECT_NEAR(distance, 0.1f * std::sqrt(3.0f), 1e-5f);
    ASSERT_TRUE(ComputeProbeWeights(point, nearerSet.instance, list, 8, &count, &distance));
    EXPECT_NEAR(distance, 0.1f * std::sqrt(3.0f) - 0.1f, 1e-5f);

    struct Case
    {
        const char* name;
        std::vector<const GridSet*> sets;
        uint32_t served;
    };
    // Each pair is tried in both orders, so a rule that simply took the first or the last set
    // would fail. The number is the position within the pair, not a fixed set.
    const std::vector<Case> cases = {
        {"outside first, then inside", {&shortSet, &plain}, 1},
        {"inside first, then outside", {&plain, &shortSet}, 0},
        {"farther first, then nearer", {&shortSet, &nearerSet}, 1},
        {"nearer first, then farther", {&nearerSet, &shortSet}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<ProbeSetInstance> sets;
        for (const GridSet* s : c.sets)
            sets.push_back(s->instance);
        ASSERT_TRUE(ComputeProbeWeightsAcrossSets(point, sets.data(), int32_t(sets.size()), list, 8, &count));
        ASSERT_GT(count, 0);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(list[i].probeSetIndex, c.served);
    }
    EXPECT_EQ(ErrorCount(), 0);
}
