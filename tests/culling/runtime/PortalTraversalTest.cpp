/*
 * Checks how a portal traversal record is set up for a view: its direction signs, distance limit,
 * viewport, coverage mask and edge set-ups, and the arrays it carves from a query context's arena.
 * A fixture builds visibility data in memory, loads it and lays a work area over an aligned
 * buffer. Each test then makes a view, opens a context on that area and calls Create before
 * reading members. Release gives the arena space back, so it comes before the next Create that
 * expects that space. The last test shrinks the arena, directly and through a whole query, to see
 * how lack of room is reported.
 */
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

struct TraversalFixture
{
    explicit TraversalFixture(const VisibilityDataDescription& d)
    {
        // The bytes last only until the constructor returns, while block is used for the whole
        // test, so the fixture relies on the loaded block not pointing into them.
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        // The parentheses value-initialise the struct, so the work area starts out on zeroed
        // memory.
        buffer.reset(new Bytes());
        area = QueryWorkArea::Create(buffer->bytes, block);
    }
    // Only block needs an explicit release. The area is laid over buffer's bytes, which the
    // unique_ptr frees after this body has run.
    ~TraversalFixture() { VisibilityData::Release(block, nullptr); }
    struct Bytes
    {
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    VisibilityData* block = nullptr;
    std::unique_ptr<Bytes> buffer;
    QueryWorkArea* area = nullptr;
};

// Looking along -z (near normal (0, 0, -1)), by rows, clip depth 0 .. w.
ViewState LookingDownZ(bool mirrored = false, int32_t part = 0, int32_t parts = 1)
{
    // For a point at distance d down -z these rows give depth 1.1d - 1.1 and w = d: depth is 0 at
    // d = 1 and reaches w at d = 11. Mirroring negates the x row alone.
    const float rows[16] = {mirrored ? -1.0f : 1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
    QueryView view;
    const float eye[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    ViewState state;
    const float margin[3] = {0, 0, 0};
    state.Build(view, margin, part, parts, 0);
    return state;
}

} // namespace

TEST(PortalTraversalTest, CreateSetsSignsDistanceAndCarvesItsMembersAndReleaseGivesTheArenaBack)
{
    VisibilityDataDescription d;
    d.nodeCount = 40;
    d.distanceLowerBound = 0.5f;
    TraversalFixture fixture(d);
    ASSERT_NE(fixture.block, nullptr);
    const ViewState view = LookingDownZ();
    QueryContext context(*fixture.area, 0);
    // Taken after the context exists, so the later comparison covers only what the traversal
    // itself carves.
    uint8_t* before = context.arena.current;
    auto traversal = std::make_unique<PortalTraversal>();
    traversal->Create(context, view, 0.1f, nullptr, kTraversalNodeCapacity, kTraversalItemCapacity);
    // A component that is not negative gives 1 and a negative one 0, so the direction (0, 0, -1)
    // gives 1, 1, 0.
    EXPECT_EQ(traversal->directionSigns[0], 1);
    EXPECT_EQ(traversal->directionSigns[1], 1);
    EXPECT_EQ(traversal->directionSigns[2], 0);
    EXPECT_EQ(traversal->dominantAxis, 4);
    EXPECT_EQ(traversal->scale, 1.0f);
    EXPECT_EQ(traversal->distanceParameter, 0.5f) << "the data's lower bound is larger than the driver's";
    EXPECT_EQ(traversal->depthTargetFar, 1.0f);
    ASSERT_TRUE(traversal->Complete());
    // The capacity sits in front of the array: four 32-bit words, or 16 bytes, before the first
    // node.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(traversal->nodes)[-4], uint32_t(kTraversalNodeCapacity));
    EXPECT_EQ(traversal->selection.selectedTiles[-4], 2u) << "ceil(40 / 32) words";
    EXPECT_EQ(traversal->selection.tree.nodeCount, 40u);
    EXPECT_EQ(traversal->selection.items[0], 0);
    // The whole raster: 8 x 16 tiles, 32 vectors of ones.
    EXPECT_EQ(traversal->viewport[2], 8);
    EXPECT_EQ(traversal->viewport[3], 16);
    for (uint32_t i = 0; i < kFullCoverageBytes; ++i)
        ASSERT_EQ(traversal->fullCoverage[i], 0xFF) << i;
    traversal->Release();
    EXPECT_EQ(context.arena.current, before);

    // A part covering a quarter: its tiles only.
    const ViewState quarter = LookingDownZ(false, 0, 4);
    // The same record is used again, so this Create must also clear coverage left by the whole
    // raster, where byte 128 was 0xFF.
    traversal->Create(context, quarter, 0.1f, nullptr, kTraversalNodeCapacity, kTraversalItemCapacity);
    // The mask takes 4 bytes a tile: 4 x 8 tiles make 128 bytes, so byte 127 is the last one set.
    EXPECT_EQ(traversal->fullCoverage[8 * 16 - 1], 0xFF) << "4 x 8 tiles: 8 vectors";
    EXPECT_EQ(traversal->fullCoverage[8 * 16], 0);
    traversal->Release();
}

TEST(PortalTraversalTest, AReferencePositionAwayFromTheEyeWithDistanceRecordsTakesTheDriversDistance)
{
    VisibilityDataDescription d;
    d.objectCount = 2;
    d.distanceLowerBound = 0.5f;
    TraversalFixture withBounds(d);
    const ViewState view = LookingDownZ();
    ReferenceView reference;
    reference.scale = 2.0f;
    reference.usePosition = 1;
    reference.position[0] = 3;
    {
        QueryContext context(*withBounds.area, 0);
        auto traversal = std::make_unique<PortalTraversal>();
        traversal->Create(context, view, 0.1f, &reference, kTraversalNodeCapacity, kTraversalItemCapacity);
        EXPECT_EQ(traversal->scale, 2.0f);
        // The square of the scale: 2 * 2 = 4.
        EXPECT_EQ(traversal->distanceFactors[3], 4.0f);
        EXPECT_EQ(traversal->distanceParameter, 0.5f) << "no distance records: the bound divided by min(2, 1)";
        EXPECT_EQ(traversal->referencePosition[0], 3.0f);
        traversal->Release();
    }
}

TEST(PortalTraversalTest, AMirroredViewExchangesTheEdgeSetUpsOfEachPairOfSides)
{
    TraversalFixture fixture{VisibilityDataDescription()};
    const ViewState plain = LookingDownZ(false);
    ViewState mirrored = plain;
    // Only the flag changes and the planes stay those of the plain view, so any difference in the
    // edges comes from the flag. Building with LookingDownZ(true) would change the matrix as well.
    mirrored.mirrored = plain.mirrored ? 0 : 1;
    QueryContext context(*fixture.area, 0);
    auto a = std::make_unique<PortalTraversal>();
    auto b = std::make_unique<PortalTraversal>();
    a->Create(context, plain, 0.1f, nullptr, 4, 4);
    b->Create(context, mirrored, 0.1f, nullptr, 4, 4);
    // side ^ 1 pairs sides 0 with 1, 2 with 3 and 4 with 5.
    for (int32_t side = 0; side < 6; ++side)
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t lane = 0; lane < 4; ++lane)
                EXPECT_EQ(b->edges[side][k][lane], a->edges[side ^ 1][k][lane]) << side << " " << k << " " << lane;
    // Lanes (P, -Q, -P, Q) on the odd side.
    EXPECT_EQ(a->edges[1][0][0], -a->edges[1][0][2]);
    // The even side holds P in lane 1, the odd side in lane 0.
    EXPECT_EQ(a->edges[0][0][1], a->edges[1][0][0]);
    // Both records carve from one arena, so the later one is given back first.
    b->Release();
    a->Release();
}

TEST(PortalTraversalTest, CarvesThatDoNotFitLeaveMembersAbsentAndTheQueryEndsOutOfSpace)
{
    VisibilityDataDescription description;
    description.nodeTypes = {3};
    TraversalFixture fixture{description};
    const ViewState view = LookingDownZ();
    {
        QueryContext context(*fixture.area, 0);
        // Room for the selected bits and the items only.
        uint8_t* before = context.arena.current;
        context.arena.end = context.arena.current + 1024;
        auto traversal = std::make_unique<PortalTraversal>();
        // With 64 items the item array fits in the 1024 bytes, while the full node capacity does
        // not. The failed carve leaves just its own pointer null, and Complete() reports the
        // record as unusable.
        traversal->Create(context, view, 0.1f, nullptr, kTraversalNodeCapacity, 64);
        EXPECT_EQ(traversal->nodes, nullptr);
        EXPECT_NE(traversal->selection.items, nullptr);
        EXPECT_FALSE(traversal->Complete());
        traversal->Release();
        // Release has to restore the arena even after a Create that was only partly successful.
        EXPECT_EQ(context.arena.current, before);
    }

    QueryView queryView;
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0};
    const float eye[3] = {0, 0, 0};
    queryView.SetMatrix(rows, eye, 0, true);
    // This run with the full arena is the control: the same call below differs only in the arena's
    // end, so its OutOfSpace comes from the lack of room.
    EXPECT_EQ(RunVisibilityQuery(*fixture.area, 0, nullptr, queryView, 0, 0.1f, nullptr, 0, 1, 0),
              QueryStatus::Unsupported)
        << "with room the traversal runs, and its one start tile has no cells";
    // A work area with room for the counters and the traversal record but not its node array.
    uint8_t* end = fixture.area->arena.end;
    fixture.area->arena.end = fixture.area->arena.current + 4096;
    EXPECT_EQ(RunVisibilityQuery(*fixture.area, 0, nullptr, queryView, 0, 0.1f, nullptr, 0, 1, 0),
              QueryStatus::OutOfSpace);
    fixture.area->arena.end = end;
}
