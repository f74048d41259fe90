#include "lighting/kernels/ProbeOctree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// An octree block with no coefficients, `nodes` nodes and derived pairs.
struct OctreeBlock
{
    std::vector<uint8_t> bytes;

    OctreeBlock(uint16_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
    {
        bytes.assign(20 + 288 * size_t(nodes) + 8 * pairs.size(), 0);
        std::memcpy(bytes.data() + 8, &nodes, 2);
        const uint32_t k = uint32_t(pairs.size());
        std::memcpy(bytes.data() + 16, &k, 4);
        for (uint16_t n = 0; n < nodes; ++n)
            for (int o = 0; o < 8; ++o)
            {
                Child(n, o, 0xFFFF, 0xFFFF);
                for (int c = 0; c < 8; ++c)
                {
                    const uint32_t probe = 100 * n + 10 * o + c;
                    std::memcpy(bytes.data() + 20 + 288 * n + 36 * o + 4 * c, &probe, 4);
                }
            }
        for (size_t i = 0; i < pairs.size(); ++i)
        {
            std::memcpy(bytes.data() + 20 + 288 * size_t(nodes) + 8 * i, &pairs[i].first, 4);
            std::memcpy(bytes.data() + 20 + 288 * size_t(nodes) + 8 * i + 4, &pairs[i].second, 4);
        }
    }
    void Child(uint16_t node, int octant, uint16_t next, uint16_t level)
    {
        std::memcpy(bytes.data() + 20 + 288 * node + 36 * octant + 32, &next, 2);
        std::memcpy(bytes.data() + 20 + 288 * node + 36 * octant + 34, &level, 2);
    }
    int32_t Size() const { return int32_t(bytes.size()); }
};

uint32_t OctFirstCorner(const OctreeCell& cell)
{
    uint32_t v;
    std::memcpy(&v, cell.corners, 4);
    return v;
}
} // namespace

TEST(ProbeOctreeTest, LocateRecordsTheDeepestCellWithALevel)
{
    OctreeBlock block(3, {});
    // Root octant 7 (upper x, y, z) subdivides into node 1; node 1's octant 0
    // holds a level-1 cell and subdivides into node 2, whose octant 3 is a cell
    // without a level (not recorded).
    block.Child(0, 7, 1, 0);
    block.Child(1, 0, 2, 1);
    block.Child(2, 3, 0xFFFF, 0xFFFF);
    const float origin[4] = {0, 0, 0, 0};
    const float point[4] = {0.6f, 0.6f, 0.6f, 1};
    OctreeCell cell{};
    ASSERT_TRUE(LocateOctreeCell(&cell, origin, point, block.bytes.data(), block.Size(), 1.0f));
    EXPECT_EQ(cell.node, 1);
    EXPECT_EQ(cell.octant, 0);
    EXPECT_EQ(cell.level, 1);
    EXPECT_EQ(OctFirstCorner(cell), 100u);
    // 0.6 -> 0.2 (octant 7 of the root) -> 0.4 (octant 0 of node 1).
    EXPECT_NEAR(cell.position[0], 0.4f, 1e-6f);

    // A point in a root octant without a subdividing node stays at the root.
    const float low[4] = {0.25f, 0.75f, 0.25f, 1};
    ASSERT_TRUE(LocateOctreeCell(&cell, origin, low, block.bytes.data(), block.Size(), 1.0f));
    EXPECT_EQ(cell.node, 0);
    EXPECT_EQ(cell.octant, 2);
    EXPECT_EQ(cell.level, 0);
    EXPECT_NEAR(cell.position[1], 0.5f, 1e-6f);

    // No nodes: the root cell at the node area.
    OctreeBlock root(0, {});
    root.bytes.resize(20 + 32, 0);
    ASSERT_TRUE(LocateOctreeCell(&cell, origin, low, root.bytes.data(), root.Size(), 2.0f));
    EXPECT_EQ(cell.level, 0);
    EXPECT_EQ(cell.corners, root.bytes.data() + 20);
    EXPECT_NEAR(cell.position[0], 0.125f, 1e-6f);
}

TEST(ProbeOctreeTest, LocateStopsAtCyclesAndIndicesBeyondTheNodes)
{
    OctreeBlock block(2, {});
    const float origin[4] = {0, 0, 0, 0};
    const float point[4] = {0.1f, 0.1f, 0.1f, 1};
    OctreeCell cell{};
    // Node 0 octant 0 -> node 1, node 1 octant 0 -> node 0: a cycle.
    block.Child(0, 0, 1, 0);
    block.Child(1, 0, 0, 5);
    ASSERT_TRUE(LocateOctreeCell(&cell, origin, point, block.bytes.data(), block.Size(), 1.0f));
    EXPECT_EQ(cell.node, 1);
    EXPECT_EQ(cell.level, 5);
    // An index past the node count ends the walk at the last cell.
    block.Child(1, 0, 40000, 5);
    ASSERT_TRUE(LocateOctreeCell(&cell, origin, point, block.bytes.data(), block.Size(), 1.0f));
    EXPECT_EQ(cell.node, 1);
    // A block cut short of its nodes walks only those it holds.
    ASSERT_TRUE(LocateOctreeCell(&cell, origin, point, block.bytes.data(), 20 + 288, 1.0f));
    EXPECT_EQ(cell.node, 0);
    EXPECT_FALSE(LocateOctreeCell(&cell, origin, point, block.bytes.data(), 20 + 100, 1.0f));
    EXPECT_FALSE(LocateOctreeCell(&cell, origin, point, block.bytes.data(), 8, 1.0f));
}

TEST(ProbeOctreeTest, DerivedProbesHalveTheirWeightDownEveryStep)
{
    // 4 real probes; probe 4 = (0, 5), probe 5 = (1, 2): a chain.
    OctreeBlock block(0, {{0, 5}, {1, 2}});
    std::vector<ProbeInterpolationEntry> list(8);
    int32_t count = 0;
    EXPECT_FLOAT_EQ(
        AccumulateProbeWeight(block.bytes.data(), block.Size(), 4, 4, 1.0f, list.data(), 8, &count), 1.0f);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].probeIndex, 0u);
    EXPECT_FLOAT_EQ(list[0].weight, 0.5f);
    EXPECT_EQ(list[1].probeIndex, 1u);
    EXPECT_FLOAT_EQ(list[1].weight, 0.25f);
    EXPECT_EQ(list[2].probeIndex, 2u);
    EXPECT_FLOAT_EQ(list[2].weight, 0.25f);
    // A probe already listed gains weight; a full list stores nothing new.
    EXPECT_FLOAT_EQ(
        AccumulateProbeWeight(block.bytes.data(), block.Size(), 4, 0, 0.5f, list.data(), 3, &count), 0.5f);
    EXPECT_FLOAT_EQ(list[0].weight, 1.0f);
    EXPECT_EQ(AccumulateProbeWeight(block.bytes.data(), block.Size(), 4, 3, 0.5f, list.data(), 3, &count),
              0.0f);
    EXPECT_EQ(count, 3);
}

TEST(ProbeOctreeTest, DerivedCyclesAndPairsBeyondTheBlockStoreNothing)
{
    // Probe 2 = (3, 0), probe 3 = (2, 1): 2 and 3 name each other.
    OctreeBlock cycle(0, {{3, 0}, {2, 1}});
    std::vector<ProbeInterpolationEntry> list(8);
    int32_t count = 0;
    const float stored =
        AccumulateProbeWeight(cycle.bytes.data(), cycle.Size(), 2, 2, 1.0f, list.data(), 8, &count);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += list[i].weight;
    EXPECT_FLOAT_EQ(stored, sum);
    EXPECT_LT(stored, 1.0f);
    count = 0;
    EXPECT_EQ(AccumulateProbeWeight(cycle.bytes.data(), cycle.Size(), 2, 9, 1.0f, list.data(), 8, &count),
              0.0f);
    EXPECT_EQ(AccumulateProbeWeight(cycle.bytes.data(), 20, 2, 2, 1.0f, list.data(), 8, &count), 0.0f);
    EXPECT_EQ(count, 0);
}
