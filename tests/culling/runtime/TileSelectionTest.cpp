#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

// A tile with one cell and a one-leaf cell tree.
TileDescription OneCellTile(float x0, float x1)
{
    TileDescription t;
    t.boundsMin[0] = x0;
    t.boundsMin[1] = t.boundsMin[2] = -10;
    t.boundsMax[0] = x1;
    t.boundsMax[1] = t.boundsMax[2] = 10;
    t.cellTree = {3};
    t.leafWidth = 4;
    t.leafCodes = {0};
    return t;
}

// Looking along -z from the origin, 90 degrees wide.
ViewState SelectionView()
{
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    ViewState state;
    const float margin[3] = {0, 0, 0};
    state.Build(view, margin, 0, 1, 0);
    return state;
}

struct SelectionFixture
{
    explicit SelectionFixture(const VisibilityDataDescription& d, int32_t items = kTraversalItemCapacity)
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        buffer.reset(new Bytes());
        area = QueryWorkArea::Create(buffer->bytes, block);
        view = SelectionView();
        context = std::make_unique<QueryContext>(*area, 0);
        traversal = std::make_unique<PortalTraversal>();
        traversal->Create(*context, view, 0.1f, nullptr, 8, items);
        traversal->RebuildNodePool();
        traversal->startRegion.mode = 2;
    }
    ~SelectionFixture()
    {
        traversal->Release();
        context.reset();
        VisibilityData::Release(block, nullptr);
    }
    bool Select(float scale) { return traversal->selection.Select(view, traversal->startRegion, scale); }
    uint16_t Item(int32_t i) const { return traversal->selection.items[i]; }
    bool Selected(uint32_t node) const { return traversal->selection.IsSelected(node); }

    struct Bytes
    {
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    VisibilityData* block = nullptr;
    std::unique_ptr<Bytes> buffer;
    QueryWorkArea* area = nullptr;
    ViewState view;
    std::unique_ptr<QueryContext> context;
    std::unique_ptr<PortalTraversal> traversal;
};

// Root split on x at 1: node 1 (the eye's leaf) and node 2, an inner node
// split on y into leaves 3 and 4; node 2 has a coarse tile of distance 0.1.
VisibilityDataDescription FarSubtreeData(bool coarseTile)
{
    VisibilityDataDescription d;
    d.nodeTypes = {0, 3, 1, 3, 3};
    d.splits = {1.0f, 0, 0.0f};
    d.distances = {0, 0, 0.1f, 0, 0};
    d.tiles = {OneCellTile(-10, 1), OneCellTile(1, 10)};
    d.tileOf = {-1, 0, coarseTile ? 1 : -1, 1, 1};
    d.tileCount = 5;
    d.pathLength = 3;
    // From the lowest bit, keys 1, 2 and 4: zero, marker, 1 (low); zero, marker, 0 (high); marker, 0, 0.
    d.pathWords = {(0x6u << 3) | (0x2u << 6) | (0x1u << 12)};
    return d;
}

} // namespace

TEST(TileSelectionTest, AFarSubtreeWithACoarseTileIsSelectedWholeAndWithoutDistanceTestSplitToItsLeaves)
{
    {
        SelectionFixture f(FarSubtreeData(true));
        ASSERT_TRUE(f.Select(1.0f));
        EXPECT_EQ(f.context->status, QueryStatus::Ok);
        EXPECT_EQ(f.Item(1), 0x8002);
        EXPECT_NE(f.Item(2), 0) << "the eye's leaf holds its start node";
        EXPECT_EQ(f.Item(3), 0) << "the far node was not split";
        EXPECT_TRUE(f.Selected(1));
        EXPECT_TRUE(f.Selected(2));
        EXPECT_FALSE(f.Selected(3));
        EXPECT_EQ(f.traversal->selection.walk.top, 0) << "the walk is ready at the root";
        EXPECT_EQ(f.traversal->selection.FindTileItem(4), 0) << "a path below an item never split";
    }
    for (bool coarse : {true, false})
    {
        // Without a distance test, or without a tile of its own, the inner node is split.
        SelectionFixture f(FarSubtreeData(coarse));
        ASSERT_TRUE(f.Select(coarse ? 0.0f : 1.0f));
        EXPECT_EQ(f.Item(3), 0x8004);
        EXPECT_TRUE(f.Selected(3));
        EXPECT_TRUE(f.Selected(4));
        EXPECT_EQ(f.Selected(2), false);
        TileSelection& s = f.traversal->selection;
        EXPECT_EQ(s.FindTileItem(1), 2);
        EXPECT_EQ(s.FindTileItem(2), 3);
        EXPECT_EQ(s.FindTileItem(4), 5);
        s.items[1] = 0;
        EXPECT_EQ(s.FindTileItem(4), 5) << "the same key is answered from the cache";
    }
}

TEST(TileSelectionTest, TilesBehindTheEyeAreDroppedAndInnerNodesWithoutATileAreSplitAnyway)
{
    // Root split on z at 1: node 1 holds the eye, node 2 (behind) splits on x without a tile.
    VisibilityDataDescription d;
    d.nodeTypes = {2, 3, 0, 3, 3};
    d.splits = {1.0f, 0, 0};
    d.tiles = {OneCellTile(-10, 10)};
    d.tileOf = {-1, 0, -1, 0, 0};
    SelectionFixture f(d);
    ASSERT_TRUE(f.Select(1.0f));
    EXPECT_TRUE(f.Selected(1));
    EXPECT_EQ(f.Item(3), 0x8004) << "split whatever the frustum says";
    EXPECT_FALSE(f.Selected(3));
    EXPECT_FALSE(f.Selected(4));
}

TEST(TileSelectionTest, AFullItemArrayGivesFalse)
{
    SelectionFixture f(FarSubtreeData(false), 3);
    EXPECT_FALSE(f.Select(0.0f));
}

TEST(TileSelectionTest, NextTileHandsOutTilesNearestFirstAndPopsEmptiedOnes)
{
    SelectionFixture f(FarSubtreeData(false));
    ASSERT_TRUE(f.Select(0.0f));
    TileSelection& s = f.traversal->selection;
    // Give the far leaves nodes too, so that the order is decided by the eye.
    s.items[4] = 5;
    s.items[5] = 6;
    int32_t node = -1;
    ASSERT_EQ(s.NextTile(node), 2);
    EXPECT_EQ(node, 1) << "the split value 1 lies above the eye's x: low first";
    EXPECT_EQ(s.NextTile(node), 2) << "a tile with waiting nodes stays on the stack";
    s.items[2] = 0;
    ASSERT_EQ(s.NextTile(node), 5);
    EXPECT_FALSE(s.IsSelected(1)) << "the emptied tile was popped and deselected";
    EXPECT_EQ(node, 4) << "split on y at 0 with the eye on it: high first";
    s.items[5] = 0;
    EXPECT_EQ(s.NextTile(node), 4);
    s.items[4] = 0;
    EXPECT_EQ(s.NextTile(node), 0);
    EXPECT_FALSE(s.IsSelected(3));

    // Orthographic: by the direction's sign on the split axis.
    ASSERT_TRUE(f.Select(0.0f));
    s.perspective = 0;
    s.filterSigns[0] = 0;
    s.items[4] = 5;
    s.items[5] = 6;
    s.filterSigns[1] = 1;
    ASSERT_EQ(s.NextTile(node), 4);
    EXPECT_EQ(node, 3) << "towards -x the high side first, towards +y the low side";
}

TEST(TileSelectionTest, NodePoolRebuildAllocationReclaimAndFindOrAdd)
{
    SelectionFixture f(FarSubtreeData(false));
    PortalTraversal& t = *f.traversal;
    t.RebuildNodePool();
    for (int32_t n = 1; n < 7; ++n)
        EXPECT_EQ(t.nodes[n].next, n + 1);
    EXPECT_EQ(t.nodes[7].next, 0);
    EXPECT_EQ(t.freeHead, 1);
    ASSERT_TRUE(f.Select(0.0f));
    const int32_t startNode = f.Item(2);
    EXPECT_EQ(t.cellMap[0], startNode | 0x8000);

    int32_t pair[2], state = -1;
    EXPECT_EQ(t.FindOrAddNode(pair, 1, 0, state), startNode);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(pair[0], 2);
    EXPECT_EQ(pair[1], 1);
    const int32_t added = t.FindOrAddNode(pair, 1, 5, state);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(t.nodes[added].cell, 5);

    // Drain the free list, then nodes come from the retire list's head.
    while (t.freeHead)
        t.AllocNode(1);
    EXPECT_EQ(t.AllocNode(1), 0) << "neither list has a node";
    t.nodes[6].cell = 9;
    t.nodes[6].next = 7;
    t.retireHead = 6;
    t.nodeBudget = 4;
    EXPECT_EQ(t.AllocNode(2), 6);
    EXPECT_EQ(t.retireHead, 7);
    EXPECT_EQ(t.nodeBudget, 3);
    EXPECT_EQ(t.cellMap[9], 6) << "the reclaimed cell's entry is the bare index";
    EXPECT_EQ(t.nodes[6].coverage.words, nullptr);
}

TEST(TileSelectionTest, StartCells)
{
    // A tile without a cell tree: status 7.
    VisibilityDataDescription d = FarSubtreeData(false);
    d.tiles[0].cellTree.clear();
    {
        SelectionFixture f(d);
        f.Select(0.0f);
        EXPECT_EQ(f.context->status, QueryStatus::Unsupported);
    }
    // The eye box touches two leaves of one cell: one start node.
    d = FarSubtreeData(false);
    d.tiles[0].cellTree = {0, 3, 3};
    d.tiles[0].cellSplits = {-5.0f};
    d.tiles[0].leafCodes = {0, 0};
    {
        SelectionFixture f(d);
        f.traversal->startRegion.mode = 0;
        const float box[6] = {-6, -1, -1, -4, 1, 1};
        std::copy(box, box + 6, f.traversal->startRegion.box);
        ASSERT_TRUE(f.Select(0.0f));
        const int32_t node = f.Item(2);
        ASSERT_NE(node, 0);
        EXPECT_EQ(f.traversal->nodes[node].next, 0) << "one node for the cell";
        EXPECT_EQ(f.traversal->nodes[node].coverage.x1, 8);
        EXPECT_EQ(f.traversal->nodes[node].coverage.words, reinterpret_cast<uint32_t*>(f.traversal->fullCoverage));
    }
    // A cell index beyond the tile's cells is bad data: status 3.
    d.tiles[0].leafCodes = {3, 3};
    {
        SelectionFixture f(d);
        f.Select(0.0f);
        EXPECT_EQ(f.context->status, QueryStatus::InvalidInput);
    }
}

TEST(TileDataTest, LookUpLeafCodesAndPartitions)
{
    VisibilityDataDescription d;
    d.nodeTypes = {0, 3, 3};
    TileDescription t;
    t.cellCount = 4;
    t.cellTree = {3};
    // 7-bit codes straddle words: cell 5, none, partition entry 0, cell 3, partition entry 2 (a cycle).
    t.leafWidth = 7;
    t.leafCodes = {5, 0x7F, 0x40, 3, 0x42, 1, 2, 3, 4, 0x40};
    // Entry 0: plane 0 (x = 0.5); front is cell 2, back goes to entry 1.
    // Entry 1: plane 1 (y = 0.5); back is cell 1, front has no cell.
    // Entry 2 points at itself.
    t.partitions = {0x80000000u, 1u | (2u << 16), 0xC0000001u, 1u | (0xFFFFu << 16), 0u, 2u | (2u << 16)};
    t.planes = {1, 0, 0, -0.5f, 0, 1, 0, -0.5f};
    d.tiles = {t};
    d.tileOf = {-1, 0, -1};
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
    VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LookUpTile(block, 0).tileKey, -1);
    EXPECT_FALSE(LookUpTile(block, 0).HasTile());
    EXPECT_FALSE(LookUpTile(block, 3).valid);
    const TileView view = LookUpTile(block, 1);
    ASSERT_TRUE(view.HasTile());
    EXPECT_EQ(view.tileKey, 1);
    const TileData& data = view.data;
    EXPECT_EQ(data.LeafCode(0), 5);
    EXPECT_EQ(data.LeafCode(1), -1);
    EXPECT_EQ(data.LeafCode(2), int32_t(0x80000000u));
    EXPECT_EQ(data.LeafCode(4), int32_t(0x80000002u)) << "bits 28 .. 34 straddle the first two words";
    EXPECT_EQ(data.LeafCode(9), int32_t(0x80000000u));
    EXPECT_EQ(data.LeafCode(40), kTileDataInvalid);
    const float onPlane[3] = {0.5f, 0, 0}, back[3] = {0, 0, 0}, backFront[3] = {0, 0.7f, 0};
    EXPECT_EQ(data.CellAt(2, onPlane), 2) << "a point on a plane lies on its front side";
    EXPECT_EQ(data.CellAt(2, back), 1);
    EXPECT_EQ(data.CellAt(2, backFront), -1);
    EXPECT_EQ(data.CellAt(3, back), 3);
    EXPECT_EQ(data.CellAt(4, back), kTileDataInvalid) << "a partition cycle";
    VisibilityData::Release(block, nullptr);
}

TEST(TileDataTest, QuantisedBoxDecodesFromTheReferenceBox)
{
    // x low 0, y low 65535, z low 32768, x high 65535, y high 0, z high 65535.
    const QuantisedBox q{{(0u << 16) | 65535u, (32768u << 16) | 65535u, (0u << 16) | 65535u}};
    const float reference[6] = {-2, 0, 10, 2, 4, 20};
    float low[3], high[3];
    q.Decode(reference, low, high);
    EXPECT_FLOAT_EQ(low[0], -2);
    EXPECT_FLOAT_EQ(low[1], 4);
    EXPECT_NEAR(low[2], 15.0f, 1e-3f);
    EXPECT_FLOAT_EQ(high[0], 2);
    EXPECT_FLOAT_EQ(high[1], 0);
    EXPECT_FLOAT_EQ(high[2], 20);
}

TEST(TileSelectionTest, PlaneCornersAndTheNearQuadOfAKnownProjection)
{
    // Near plane at z = -1 (w = 1 there, clip z = 0), 90 degrees: corners at x, y = +-1.
    const ViewState view = SelectionView();
    float quad[4][3];
    view.NearQuad(quad);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(std::fabs(quad[i][0]), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(std::fabs(quad[i][1]), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(quad[i][2], -1.0f, 1e-5f) << i;
    }
    // Consecutive corners share one coordinate: the quad goes round, not across.
    for (int32_t i = 0; i < 4; ++i)
    {
        const float* a = quad[i];
        const float* b = quad[(i + 1) % 4];
        EXPECT_TRUE(std::fabs(a[0] - b[0]) < 1e-5f || std::fabs(a[1] - b[1]) < 1e-5f) << i;
    }
    float farCorner[3];
    view.PlaneCorner(4, farCorner);
    EXPECT_NEAR(farCorner[2], -11.0f, 1e-2f) << "depth w on the far plane: -1.1 z - 1.1 = w";
    EXPECT_NEAR(std::fabs(farCorner[0]), 11.0f, 1e-2f);
}

namespace
{

struct BoxRecorder : QueryDebugListener
{
    void DrawLine(const float*, const float*, const float*) override {}
    void DrawBox(const float minimum[3], const float maximum[3], const float*) override
    {
        boxes.push_back({minimum[0], minimum[1], minimum[2], maximum[0], maximum[1], maximum[2]});
    }
    void DrawQuad(const float (*)[3], const float*) override {}
    void ReportValue(const char*, int32_t) override {}
    std::vector<std::vector<float>> boxes;
};

} // namespace

TEST(TileSelectionTest, DrawingAStartCellDrawsTheLeavesThatHoldItAndTheTile)
{
    // Two leaves split on x at 0: the first holds cell 1 directly, the second through its partition.
    VisibilityDataDescription d = FarSubtreeData(false);
    TileDescription& t = d.tiles[0];
    t.cellCount = 3;
    t.cellTree = {0, 3, 3};
    t.cellSplits = {0.0f};
    t.leafCodes = {1, 0x8};
    t.partitions = {0xC0000000u, 1u | (2u << 16)};
    t.planes = {1, 0, 0, 0};
    SelectionFixture f(d);
    const TileView view = LookUpTile(f.block, 1);
    ASSERT_TRUE(view.HasTile());
    EXPECT_TRUE(view.data.PartitionHasCell(0, 2));
    EXPECT_FALSE(view.data.PartitionHasCell(0, 0));
    BoxRecorder recorder;
    DrawStartCell(view.data, 1, recorder);
    ASSERT_EQ(recorder.boxes.size(), 3u) << "both leaves, then the tile";
    EXPECT_EQ(recorder.boxes[0][3], 0.0f) << "the low leaf ends at the split";
    EXPECT_EQ(recorder.boxes[1][0], 0.0f);
    recorder.boxes.clear();
    DrawStartCell(view.data, 0, recorder);
    EXPECT_EQ(recorder.boxes.size(), 1u) << "no leaf holds cell 0";
}

TEST(TileSelectionTest, ATreeDeeperThanTheWalkEndsTheQueryAsBadData)
{
    // A chain of splits 45 deep down the low side; the eye lies on the high side of the root.
    VisibilityDataDescription d;
    for (int32_t level = 0; level < 45; ++level)
    {
        d.nodeTypes.push_back(0);
        if (level > 0)
            d.nodeTypes.push_back(3);
    }
    d.nodeTypes.push_back(3);
    d.nodeTypes.push_back(3);
    d.splits.assign(d.nodeTypes.size(), -9.0f);
    d.splits[0] = 0.0f;
    SelectionFixture f(d);
    const float eye[3] = {5, 0, -1};
    std::copy(eye, eye + 3, f.traversal->startRegion.point);
    f.Select(0.0f);
    EXPECT_EQ(f.context->status, QueryStatus::InvalidInput);
}
