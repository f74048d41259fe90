/*
 * Checks the packed tile tree, the stack walk over it and the box, quad and segment tests. Node
 * types 0 to 2 name the split axis and 3 marks a leaf; TreeWords packs them together with a rank
 * directory, and TreeOver lays a TileTree over the result. Nodes are stored breadth first without
 * child links, so the walk depends on rank: the k-th inner node has its children at 2k - 1 and 2k.
 */
#include "culling/runtime/TileTree.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// A random breadth-first tree of n nodes: each inner node adds two children.
std::vector<uint8_t> RandomTileTreeTypes(uint32_t n, std::mt19937& random)
{
    // Nodes start as leaves, so those the loop does not reach need no further work. The variable
    // children counts the nodes that already have a place, the root included.
    std::vector<uint8_t> types(n, 3);
    uint32_t children = 1;
    for (uint32_t i = 0; i < n && children + 2 <= n; ++i)
    {
        // Node i has no parent yet, because all nodes before it ended as leaves or used up their
        // children; the rest of the array stays leaves.
        if (i >= children)
            break;
        // The root is forced to split, otherwise a third of the trees would end at once.
        if (random() % 3 != 0 || i == 0)
        {
            types[i] = uint8_t(random() % 3);
            children += 2;
        }
    }
    return types;
}

// The tree only points into words, which must outlive it. Types take two bits each, rounded up to
// whole words: 300 nodes need 600 bits, so the directory starts at word 19.
TileTree TreeOver(const std::vector<uint32_t>& words, uint32_t n)
{
    TileTree tree;
    tree.nodeCount = n;
    tree.types = words.data();
    tree.rankDirectory = words.data() + (2 * size_t(n) + 31) / 32;
    return tree;
}

} // namespace

TEST(TileTreeTest, RankCountsTheInnerNodesThroughAllThreeDirectoryLevels)
{
    // The fixed seed repeats the same trees on each run. The generator is shared by the sizes, so
    // changing the list also changes the trees of later sizes.
    std::mt19937 random(5);
    for (uint32_t n : {10u, 300u, 70000u, 140000u})
    {
        const std::vector<uint8_t> types = RandomTileTreeTypes(n, random);
        const std::vector<uint32_t> words = TreeWords(types);
        ASSERT_EQ(words.size(), (2 * size_t(n) + 31) / 32 + TileTree::RankDirectoryWords(n));
        const TileTree tree = TreeOver(words, n);
        uint32_t inner = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            // Counted before the comparison, because Rank includes the node itself: an inner root
            // has rank 1.
            inner += types[i] != 3;
            ASSERT_EQ(tree.Type(i), types[i]);
            ASSERT_EQ(tree.Rank(i), inner) << n << " node " << i;
        }
    }
}

TEST(TileTreeTest, SplitValuesComeFromTheTableBelowItsCountElseTheMiddle)
{
    const float splits[2] = {0.25f, 0.75f};
    TileTree tree;
    tree.splits = splits;
    tree.splitCount = 2;
    EXPECT_EQ(tree.Split(1, 0, 10), 0.75f);
    // Index 2 equals the count, so the split falls back to the middle of 0 .. 10.
    EXPECT_EQ(tree.Split(2, 0, 10), 5.0f);
}

TEST(TileTreeWalkTest, PushChildrenOrdersTheChildrenAndClearsTheFacesTheSplitMakes)
{
    // Root splits on y; its children 1 and 2; node 1 splits on x.
    const std::vector<uint8_t> types = {1, 0, 3, 3, 3};
    const std::vector<uint32_t> words = TreeWords(types);
    const TileTree tree = TreeOver(words, 5);
    const float lo[3] = {0, 0, 0}, hi[3] = {4, 4, 4};
    for (bool lowFirst : {true, false})
    {
        TileTreeWalk walk;
        walk.Clear();
        walk.Reset(tree, lo, hi);
        ASSERT_EQ(walk.top, 0);
        // Mask 3 asks for both children, bit 1 for the low and bit 2 for the high one. They take
        // the parent's place, so the stack grows by one entry, and the child to visit first goes
        // on top.
        ASSERT_TRUE(walk.PushChildren(3, 1.0f, lowFirst, 7, 8));
        ASSERT_EQ(walk.top, 1);
        const TileTreeEntry& top = walk.stack[1];
        const TileTreeEntry& below = walk.stack[0];
        const TileTreeEntry& low = lowFirst ? top : below;
        const TileTreeEntry& high = lowFirst ? below : top;
        EXPECT_EQ(low.node, 1);
        EXPECT_EQ(low.side, 1);
        EXPECT_EQ(low.item, 7);
        EXPECT_EQ(low.type, 0);
        EXPECT_EQ(low.maximum[1], 1.0f);
        // A face made by a split is no longer on the tree's outer boundary, so its bit is cleared:
        // 0x08 for high y here, 0x04 for low y in the other child.
        EXPECT_EQ(low.boundaryFaces, 0x3F & ~0x08) << "the low child loses its high y face";
        EXPECT_EQ(high.node, 2);
        EXPECT_EQ(high.side, 2);
        EXPECT_EQ(high.minimum[1], 1.0f);
        EXPECT_EQ(high.boundaryFaces, 0x3F & ~0x04);
        EXPECT_EQ(high.depth, 1);
    }
    // Only the high child replaces the top entry.
    TileTreeWalk walk;
    walk.Reset(tree, lo, hi);
    ASSERT_TRUE(walk.PushChildren(2, 1.0f, true, 7, 8));
    EXPECT_EQ(walk.top, 0);
    EXPECT_EQ(walk.stack[0].node, 2);
}

TEST(TileTreeWalkTest, AWalkDeeperThanItsStackOrBeyondTheTreeIsRefused)
{
    // A chain of splits 45 deep: each node's low child splits again.
    std::vector<uint8_t> types;
    // Each level after the root adds a splitting low child and a leaf as its high sibling, which
    // keeps the array breadth first. The chain must stay longer than the stack is deep, or the
    // walk would run into a leaf instead of the stack's limit.
    for (int32_t level = 0; level < 45; ++level)
    {
        types.push_back(0);
        if (level > 0)
            types.push_back(3);
    }
    types.push_back(3);
    types.push_back(3);
    const std::vector<uint32_t> words = TreeWords(types);
    const TileTree tree = TreeOver(words, uint32_t(types.size()));
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    TileTreeWalk walk;
    walk.Reset(tree, lo, hi);
    int32_t pushes = 0;
    // Keep the low child on top and walk down it.
    while (walk.PushChildren(3, 0.5f, true, 0, 0))
        ++pushes;
    // Each push adds one entry net to the single root entry, so the stack is full after one push
    // fewer than its depth; the refused push leaves top unchanged.
    EXPECT_EQ(pushes, kTileWalkDepth - 1);
    EXPECT_EQ(walk.top, kTileWalkDepth - 1);

    // A node whose children would lie past the node count.
    const std::vector<uint8_t> cut = {0};
    const std::vector<uint32_t> cutWords = TreeWords(cut);
    TileTreeWalk short_;
    short_.Reset(TreeOver(cutWords, 1), lo, hi);
    // The root claims a split, but its children would be nodes 1 and 2 in a tree of one node.
    EXPECT_FALSE(short_.PushChildren(3, 0.5f, true, 0, 0));
    EXPECT_EQ(short_.top, 0);
}

TEST(GeometryTest, BoxQuadAndSegmentTests)
{
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    struct QuadCase
    {
        const char* name;
        float corners[4][3];
        bool hit;
    };
    // The diagonal case has no corner or edge in the box; only the quad's inside passes through
    // it, so testing the edges alone would miss it.
    const QuadCase quads[] = {
        {"a corner inside", {{0.5f, 0.5f, 0.5f}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}}, true},
        {"all beyond x", {{2, -1, -1}, {2, 2, -1}, {2, 2, 2}, {2, -1, 2}}, false},
        {"an edge crosses", {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 5, 5}, {-1, 5, 5}}, true},
        {"the face cuts the diagonal", {{-5, -5, 0.5f}, {5, -5, 0.5f}, {5, 5, 0.5f}, {-5, 5, 0.5f}}, true},
        {"a plane beside the box", {{-5, -5, 1.5f}, {5, -5, 1.5f}, {5, 5, 1.5f}, {-5, 5, 1.5f}}, false},
    };
    for (const QuadCase& q : quads)
        EXPECT_EQ(BoxIntersectsQuad(lo, hi, q.corners), q.hit) << q.name;

    struct SegmentCase
    {
        float a[3], b[3];
        bool hit;
    };
    // The last segment lies wholly inside and crosses no face, yet counts as a hit.
    const SegmentCase segments[] = {
        {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},
        {{-1, 2, 0.5f}, {2, 2, 0.5f}, false},
        {{-1, -1, 0.5f}, {2, 2, 0.5f}, true},
        {{1.5f, -1, 0.5f}, {3, 0.6f, 0.5f}, false},
        {{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, true},
    };
    for (const SegmentCase& s : segments)
        EXPECT_EQ(SegmentIntersectsBox(lo, hi, s.a, s.b), s.hit) << s.a[0] << "," << s.a[1];

    const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The third segment would meet the square only if extended backwards, so it misses. The fourth
    // comes from the other side and crosses z = 0 halfway, at (0.35, 0.7), so both directions
    // count.
    const SegmentCase throughQuad[] = {
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, true},
        {{1.5f, 0.5f, -1}, {1.5f, 0.5f, 1}, false},
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1}, false},
        {{0.5f, 0.5f, 1}, {0.2f, 0.9f, -1}, true},
    };
    for (const SegmentCase& s : throughQuad)
        EXPECT_EQ(SegmentIntersectsQuad(s.a, s.b, square), s.hit) << s.a[0] << "," << s.a[2];
}
