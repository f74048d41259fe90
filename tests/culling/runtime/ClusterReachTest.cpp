#include "culling/runtime/ClusterReach.h"
#include "culling/runtime/GateStates.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/SphereQuery.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"
#include "culling/writer/VisibilityRooms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// A cluster portal through the rectangle lo..hi at plane on axis, quantised in the data's box.
std::array<uint32_t, 4> ClusterOpening(const VisibilityRooms& rooms, uint32_t target, int32_t axis, float plane,
                                       const float lo[3], const float hi[3], bool outside = false)
{
    const auto q = [&](int32_t a, float v) { return QuantiseInTile(v, rooms.dataLo[a], rooms.dataHi[a]); };
    const int32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    std::array<uint32_t, 4> p{};
    p[0] = target | uint32_t(2 * axis) << 29 | (outside ? 1u << 28 : 0u);
    p[1] = q(axis, plane);
    p[2] = q(a1, hi[a1]) | q(a1, lo[a1]) << 16;
    p[3] = q(a2, hi[a2]) | q(a2, lo[a2]) << 16;
    return p;
}

// A gate cluster portal listing one gate, with its opening's shape record:
// a square of half-width 1 around (x, 0, 0) facing x, corners only when asked.
std::array<uint32_t, 4> ClusterGate(VisibilityDataDescription& d, uint32_t target, int32_t gate, float x,
                                    bool corners)
{
    const uint32_t first = uint32_t(d.boxTable.size() / 3);
    const float r = std::sqrt(2.0f);
    std::vector<float> shape = {x, 0, 0, 1, 0, 0, -x, 1.0f, r};
    if (corners)
        shape.insert(shape.end(), {x, -1, -1, x, 1, -1, x, 1, 1, x, -1, 1});
    d.boxTable.insert(d.boxTable.end(), shape.begin(), shape.end());
    const uint32_t gateEntry = uint32_t(d.gateIndices.size());
    d.gateIndices.push_back(gate);
    std::array<uint32_t, 4> p{};
    p[0] = target | 1u << 27;
    p[2] = 1u | gateEntry << 12;
    p[3] = uint32_t(shape.size() / 3) | first << 12;
    return p;
}

// Five rooms along x, 4 wide each; rooms 0 .. 3 are clusters 0 .. 3, room 4
// has none. Clusters: 0 - 1 through an opening at x = -6 (y, z in -1 .. 1),
// 0 out of the data, 1 - 2 through gate 0 at x = -2, 2 - 3 through gate 1 at
// x = 2; cluster 3's record points past the portal table.
VisibilityRooms ClusterRooms()
{
    VisibilityRooms rooms;
    for (int32_t r = 0; r < 5; ++r)
    {
        VisibilityRoom room;
        room.lo[0] = -10.0f + 4.0f * float(r);
        room.hi[0] = room.lo[0] + 4.0f;
        room.lo[1] = room.lo[2] = -10.0f;
        room.hi[1] = room.hi[2] = 10.0f;
        room.cluster = r < 4 ? r : -1;
        rooms.rooms.push_back(room);
    }
    rooms.clusterCount = 4;
    rooms.gateCount = 2;
    return rooms;
}

VisibilityDataDescription ClusterData(const VisibilityRooms& rooms, bool corners = true)
{
    VisibilityDataDescription d = rooms.Describe();
    const float lo[3] = {0, -1, -1}, hi[3] = {0, 1, 1};
    d.clusterPortals = {
        ClusterOpening(rooms, 1, 0, -6, lo, hi),      ClusterOpening(rooms, 3, 0, -10, lo, hi, true),
        ClusterOpening(rooms, 0, 0, -6, lo, hi),      ClusterGate(d, 2, 0, -2, corners),
        ClusterGate(d, 1, 0, -2, corners),            ClusterGate(d, 3, 1, 2, corners),
    };
    d.clusterRecords = {{0, 2}, {2, 2}, {4, 2}, {1000, 1}};
    return d;
}

struct ClusterFixture
{
    explicit ClusterFixture(const VisibilityDataDescription& d)
    {
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        buffer.reset(new Bytes());
        area = QueryWorkArea::Create(buffer->bytes, block);
        gates = AllocateGateStates(block);
        area->gates = gates;
    }
    ~ClusterFixture()
    {
        FreeGateStates(gates);
        VisibilityData::Release(block, nullptr);
    }
    struct Bytes
    {
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    VisibilityData* block = nullptr;
    std::unique_ptr<Bytes> buffer;
    QueryWorkArea* area = nullptr;
    GateStates* gates = nullptr;
};

VisibilityIndexList ListOf(std::vector<int32_t>& items)
{
    VisibilityIndexList list;
    list.items = items.data();
    list.capacity = list.count = int32_t(items.size());
    return list;
}

} // namespace

TEST(ClusterReachTest, TriangleDistanceInEveryRegionAndDegenerateTriangles)
{
    const float b[3] = {0, 0, 0}, e0[3] = {1, 0, 0}, e1[3] = {0, 1, 0};
    struct Case
    {
        float p[3];
        float expected;
    } cases[] = {
        {{0.25f, 0.25f, 1}, 1},  // inside, above the plane
        {{-1, 0.5f, 0}, 1},      // beyond the edge along e1
        {{0.5f, -1, 0}, 1},      // beyond the edge along e0
        {{1, 1, 0}, 0.5f},       // beyond the far edge
        {{-1, -1, 0}, 2},        // beyond the base corner
        {{2, -1, 0}, 2},         // beyond the corner b + e0
        {{-1, 2, 0}, 2},         // beyond the corner b + e1
        {{-0.5f, -2, 0}, 4.25f}, // base corner region, nearer along e0's side
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TriangleDistanceSquared(c.p, b, e0, e1), c.expected, 1e-5f)
            << c.p[0] << ", " << c.p[1] << ", " << c.p[2];
    const float along[3] = {2, 0, 0}, none[3] = {0, 0, 0}, p[3] = {0, 0, 0};
    EXPECT_EQ(TriangleDistanceSquared(p, b, e0, along), FLT_MAX);
    EXPECT_EQ(TriangleDistanceSquared(p, b, none, e1), FLT_MAX);
}

TEST(ClusterReachTest, TheWalkFollowsOpenPortalsTheSphereTouchesUpToAReachedCluster)
{
    const VisibilityRooms rooms = ClusterRooms();
    struct Case
    {
        const char* what;
        int32_t start;
        std::vector<int32_t> reached;
        float centre[3];
        float radius;
        bool gate0, gate1, corners;
        bool expected;
        QueryStatus status;
    } cases[] = {
        {"a reached start reads no portal", 3, {3}, {0, 0, 0}, 0, true, true, true, true, QueryStatus::Ok},
        {"radius 0 follows every open portal", 0, {2}, {-8, 8, 8}, 0, true, true, true, true, QueryStatus::Ok},
        {"a sphere away from the opening", 0, {2}, {-8, 8, 8}, 0.5f, true, true, true, false, QueryStatus::Ok},
        {"through the opening, not the door", 0, {2}, {-6.2f, 0, 0}, 0.5f, true, true, true, false,
         QueryStatus::Ok},
        {"a closed gate is never followed", 0, {2}, {-8, 8, 8}, 0, false, true, true, false, QueryStatus::Ok},
        {"out of the data is never followed", 0, {3}, {-8, 8, 8}, 0, true, false, true, false, QueryStatus::Ok},
        {"outer disc but no triangle", 1, {2}, {-1.7f, 0, 1.3f}, 0.35f, true, true, true, false, QueryStatus::Ok},
        {"a triangle outside the inner disc", 1, {2}, {-1.7f, 0.9f, 0.9f}, 0.35f, true, true, true, true,
         QueryStatus::Ok},
        {"inside the inner disc, no polygon", 1, {2}, {-1.7f, 0, 0.5f}, 0.35f, true, true, false, true,
         QueryStatus::Ok},
        {"a record past the portal table", 0, {}, {0, 0, 0}, 0, true, true, true, true, QueryStatus::InvalidInput},
        {"a start outside the clusters", 7, {}, {0, 0, 0}, 0, true, true, true, true, QueryStatus::InvalidInput},
    };
    for (Case& c : cases)
    {
        ClusterFixture f(ClusterData(rooms, c.corners));
        ASSERT_NE(f.block, nullptr);
        SetGateState(f.block, f.gates, 0, c.gate0);
        SetGateState(f.block, f.gates, 1, c.gate1);
        QueryContext context(*f.area, 0);
        const VisibilityIndexList reachedList = ListOf(c.reached);
        const uint32_t* reached = BitSetFromList(context, 4, &reachedList);
        auto walker = std::make_unique<ClusterWalker>();
        walker->Init(context, 0);
        ASSERT_NE(walker->visited, nullptr);
        EXPECT_EQ(walker->ReachesVisible(reached, c.start, c.centre, c.radius), c.expected) << c.what;
        EXPECT_EQ(context.status, c.status) << c.what;
        walker->Release();
    }
}

TEST(ClusterReachTest, AGraphWiderThanTheStackEndsOutOfSpaceAndAnswersVisible)
{
    VisibilityRooms rooms = ClusterRooms();
    rooms.clusterCount = kClusterWalkerStack + 3;
    VisibilityDataDescription d = rooms.Describe();
    const float lo[3] = {0, -1, -1}, hi[3] = {0, 1, 1};
    d.clusterRecords.assign(size_t(rooms.clusterCount), {0, 0});
    d.clusterRecords[0] = {0, uint32_t(kClusterWalkerStack + 1)};
    for (int32_t t = 1; t <= kClusterWalkerStack + 1; ++t)
        d.clusterPortals.push_back(ClusterOpening(rooms, uint32_t(t), 0, -6, lo, hi));
    for (const int32_t extra : {0, 1})
    {
        // One pending entry fewer fits; one more does not.
        VisibilityDataDescription e = d;
        e.clusterRecords[0].second = uint32_t(kClusterWalkerStack + extra);
        ClusterFixture f(e);
        QueryContext context(*f.area, 0);
        std::vector<int32_t> none;
        const VisibilityIndexList empty = ListOf(none);
        const uint32_t* reached = BitSetFromList(context, rooms.clusterCount, &empty);
        auto walker = std::make_unique<ClusterWalker>();
        walker->Init(context, 0);
        const float centre[3] = {0, 0, 0};
        EXPECT_EQ(walker->ReachesVisible(reached, 0, centre, 0), extra == 1) << extra;
        EXPECT_EQ(context.status, extra == 1 ? QueryStatus::OutOfSpace : QueryStatus::Ok) << extra;
        walker->Release();
    }
}

TEST(ClusterReachTest, PointsAreLocatedInsideOnSplitPlanesAndOnTheBoundsButNotOutside)
{
    const VisibilityRooms rooms = ClusterRooms();
    ClusterFixture f(ClusterData(rooms));
    struct Case
    {
        float p[3];
        int32_t tile, cell;
    } cases[] = {
        {{-9, 0, 0}, 0, 0},   {{-6, 0, 0}, 0, 1},    {{-5.9f, 3, -3}, 0, 1}, {{10, 10, 10}, 0, 4},
        {{-10, -10, -10}, 0, 0}, {{10.01f, 0, 0}, -1, -1}, {{0, -11, 0}, -1, -1},
        {{std::nanf(""), 0, 0}, -1, -1},
    };
    for (const Case& c : cases)
    {
        int32_t tile = 7, cell = 7;
        LocateVisibilityPoint(f.block, c.p, tile, cell);
        EXPECT_EQ(tile, c.tile) << c.p[0] << ", " << c.p[1] << ", " << c.p[2];
        EXPECT_EQ(cell, c.cell) << c.p[0] << ", " << c.p[1] << ", " << c.p[2];
    }
}

TEST(SphereClusterQueryTest, ObjectsAreKeptUnlessTheirClusterCannotReachAReachedOne)
{
    const VisibilityRooms rooms = ClusterRooms();
    ClusterFixture f(ClusterData(rooms));
    SetGateState(f.block, f.gates, 0, false);
    // Reached: cluster 0 only. Spheres: in cluster 0; in cluster 1 touching
    // the opening; in cluster 1 away from it; behind the closed door in 2;
    // in the room without a cluster; outside the data.
    const float spheres[6 * 4] = {-8,   0, 0, 1, -5, 0, 0, 1.5f, -3, 8, 8, 0.5f,
                                  0.5f, 0, 0, 1, 7,  0, 0, 1,    30, 0, 0, 1};
    std::vector<int32_t> reachedItems = {0};
    const VisibilityIndexList reached = ListOf(reachedItems);
    std::vector<int32_t> outItems(6, -1);
    VisibilityIndexList out;
    out.items = outItems.data();
    out.capacity = 6;
    EXPECT_EQ(RunSphereClusterQuery(*f.area, out, spheres, 6, &reached, nullptr), QueryStatus::Ok);
    ASSERT_EQ(out.count, 4);
    EXPECT_EQ(std::vector<int32_t>(outItems.begin(), outItems.begin() + 4), (std::vector<int32_t>{0, 1, 4, 5}));

    // An index beyond the spheres ends the stage: what came before stays,
    // and nothing after it is dropped unread.
    std::vector<int32_t> inItems = {2, 0, 9, 3, 1};
    const VisibilityIndexList in = ListOf(inItems);
    std::fill(outItems.begin(), outItems.end(), -1);
    out.count = 0;
    EXPECT_EQ(RunSphereClusterQuery(*f.area, out, spheres, 6, &reached, &in), QueryStatus::InvalidInput);
    ASSERT_EQ(out.count, 4);
    EXPECT_EQ(std::vector<int32_t>(outItems.begin(), outItems.begin() + 4), (std::vector<int32_t>{0, 9, 3, 1}));

    // Too little work memory for the reached bits or the walker: nothing passes.
    f.area->arena.current = f.area->arena.end - 4096;
    out.count = 0;
    EXPECT_EQ(RunSphereClusterQuery(*f.area, out, spheres, 6, &reached, nullptr), QueryStatus::OutOfSpace);
    EXPECT_EQ(out.count, 0);

    QueryWorkArea* unbound = QueryWorkArea::Create(f.buffer->bytes, nullptr);
    out.count = 5;
    EXPECT_EQ(RunSphereClusterQuery(*unbound, out, spheres, 6, &reached, nullptr), QueryStatus::NoData);
    EXPECT_EQ(out.count, 5);

}

namespace
{

// Two tiles along z split at z = -10, one cell and one cluster each: the near
// tile (z -10 .. 8) cluster 0, the far tile (z -30 .. -10) cluster 1. The
// clusters open into each other through the square x, y in -1 .. 1 at
// z = -10: near to far plainly, far to near through gate 0.
constexpr float kTwoTilesLo[3] = {-8, -8, -30}, kTwoTilesHi[3] = {8, 8, 8};

std::array<uint32_t, 4> OpeningAtMinusTen(uint32_t target)
{
    const auto q = [](int32_t a, float v) { return QuantiseInTile(v, kTwoTilesLo[a], kTwoTilesHi[a]); };
    std::array<uint32_t, 4> p{};
    p[0] = target | 4u << 29;
    p[1] = q(2, -10);
    p[2] = q(0, 1) | q(0, -1) << 16;
    p[3] = q(1, 1) | q(1, -1) << 16;
    return p;
}

// The far-to-near door: gate entry 0, its shape the square facing z.
std::array<uint32_t, 4> DoorAtMinusTen(uint32_t target)
{
    std::array<uint32_t, 4> p{};
    p[0] = target | 1u << 27;
    p[2] = 1u;
    p[3] = 7u;
    return p;
}

VisibilityDataDescription ClusterTwoTiles()
{
    VisibilityDataDescription d;
    std::copy(kTwoTilesLo, kTwoTilesLo + 3, d.boundsMin);
    std::copy(kTwoTilesHi, kTwoTilesHi + 3, d.boundsMax);
    d.nodeTypes = {2, 3, 3};
    d.splits = {-10, 0, 0};
    d.tileOf = {-1, 0, 1};
    d.tileCount = 3;
    d.pathLength = 2;
    d.pathWords = {0x2u | (0x3u << 2) | (0x1u << 4)};
    d.clusterCount = 2;
    d.gateUserIds = {1000};
    d.gateIndices = {0};
    d.boxTable = {0, 0, -10, 0, 0, 1, 10, 1, std::sqrt(2.0f), -1, -1, -10, 1, -1, -10, 1, 1, -10, -1, 1, -10};
    const auto tile = [](float zLow, float zHigh, int32_t cluster)
    {
        TileDescription t;
        t.boundsMin[0] = t.boundsMin[1] = -8;
        t.boundsMax[0] = t.boundsMax[1] = 8;
        t.boundsMin[2] = zLow;
        t.boundsMax[2] = zHigh;
        t.cellCount = 1;
        t.cellsNameClusters = true;
        t.cellTree = {3};
        t.leafWidth = 2;
        t.leafCodes = {0};
        CellRecordDescription c;
        c.cluster = cluster;
        t.QuantiseBox(t.boundsMin, t.boundsMax, c.box);
        t.cellRecords = {c};
        return t;
    };
    d.tiles = {tile(-30, -10, 1), tile(-10, 8, 0)};
    d.clusterRecords = {{0, 1}, {1, 1}};
    d.clusterPortals = {OpeningAtMinusTen(1), DoorAtMinusTen(0)};
    return d;
}

// The same tiles as data joining two blocks: the near block holds the near
// tile and cluster 0, the far block the far tile and cluster 1 (its local
// cluster 0, base 1) with the door as its gate 0; each cluster's portal into
// the other block is an extra portal.
CombinedDataDescription ClusterTwoBlocks()
{
    const VisibilityDataDescription whole = ClusterTwoTiles();
    CombinedDataDescription c;
    c.shared = whole;

    CombinedBlockDescription nearBlock;
    VisibilityDataDescription& n = nearBlock.block;
    n = whole;
    n.tiles = {whole.tiles[1]};
    n.tileOf = {-1, 0, -1};
    n.gateUserIds.clear();
    n.gateIndices.clear();
    n.boxTable.clear();
    n.clusterCount = 1;
    n.clusterRecords = {{0, 0}};
    n.clusterPortals.clear();
    std::array<uint32_t, 4> toFar = OpeningAtMinusTen(0);
    toFar[1] |= 1u << 16;
    nearBlock.extraPortals = {toFar};
    nearBlock.clusterExtras = {{0, 1}};

    CombinedBlockDescription farBlock;
    VisibilityDataDescription& f = farBlock.block;
    f = whole;
    f.nodeTypes = {3};
    f.splits = {0};
    f.tileOf = {0};
    f.tileCount = 1;
    f.pathLength = 1;
    f.pathWords = {};
    f.tiles = {whole.tiles[0]};
    f.tiles[0].cellRecords[0].cluster = 0;
    f.clusterCount = 1;
    f.clusterRecords = {{0, 0}};
    f.clusterPortals.clear();
    // A filler entry first, so that the extra records' first portal counts.
    farBlock.extraPortals = {OpeningAtMinusTen(0), DoorAtMinusTen(0)};
    farBlock.clusterExtras = {{1, 1}};
    farBlock.gateRemap = {0};
    farBlock.clusterBase = 1;

    c.blocks = {nearBlock, farBlock};
    c.nodes.resize(3);
    c.nodes[2] = {0, 1, {}};
    c.nodes[1] = {1, 0, {}};
    return c;
}

// The spheres the sphere query keeps of: in the near cluster; in the far one
// touching the opening; in the far one away from it; the same with radius 0;
// outside the data.
std::vector<int32_t> KeptSpheres(const VisibilityData* data, bool doorOpen, QueryStatus& status)
{
    ClusterFixture::Bytes* buffer = new ClusterFixture::Bytes();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, data);
    GateStates* gates = AllocateGateStates(data);
    area->gates = gates;
    SetGateState(data, gates, 0, doorOpen);
    const float spheres[5 * 4] = {0, 0, 0, 1, 0, 0, -10.5f, 1, 5, 5, -25, 1, 5, 5, -25, 0, 0, 0, 20, 1};
    std::vector<int32_t> reachedItems = {0};
    const VisibilityIndexList reached = ListOf(reachedItems);
    std::vector<int32_t> outItems(5, -1);
    VisibilityIndexList out;
    out.items = outItems.data();
    out.capacity = 5;
    status = RunSphereClusterQuery(*area, out, spheres, 5, &reached, nullptr);
    outItems.resize(size_t(std::min(out.count, 5)));
    FreeGateStates(gates);
    delete buffer;
    return outItems;
}

} // namespace

TEST(SphereClusterQueryTest, DataJoiningTwoBlocksKeepsTheSpheresTheSameTilesInOneBlockKeep)
{
    ClusterFixture single(ClusterTwoTiles());
    ASSERT_NE(single.block, nullptr);
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::BuildCombined(ClusterTwoBlocks());
    VisibilityData* joined = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(joined, nullptr);
    for (const bool open : {true, false})
    {
        QueryStatus singleStatus, joinedStatus;
        const std::vector<int32_t> one = KeptSpheres(single.block, open, singleStatus);
        EXPECT_EQ(singleStatus, QueryStatus::Ok) << open;
        EXPECT_EQ(one, open ? (std::vector<int32_t>{0, 1, 3, 4}) : (std::vector<int32_t>{0, 4})) << open;
        EXPECT_EQ(KeptSpheres(joined, open, joinedStatus), one) << open;
        EXPECT_EQ(joinedStatus, QueryStatus::Ok) << open;
    }
    VisibilityData::Release(joined, nullptr);
}

TEST(SphereClusterQueryTest, DamagedExtraClusterRecordsEndTheStageAsInvalidAndKeepTheirObjects)
{
    struct Case
    {
        const char* what;
        void (*damage)(CombinedDataDescription&);
    } cases[] = {
        {"extra portals past their table",
         [](CombinedDataDescription& c) { c.blocks[1].clusterExtras = {{1, 2}}; }},
        {"a target record beyond the records",
         [](CombinedDataDescription& c) { c.blocks[1].extraPortals[1][1] = 7u << 16; }},
        {"a target cluster beyond its block",
         [](CombinedDataDescription& c) { c.blocks[1].extraPortals[1][0] |= 5u; }},
        {"a gate beyond the block's remap",
         [](CombinedDataDescription& c) { c.blocks[1].block.gateIndices = {3}; }},
    };
    for (const Case& test : cases)
    {
        CombinedDataDescription c = ClusterTwoBlocks();
        test.damage(c);
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::BuildCombined(c);
        VisibilityData* joined = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(joined, nullptr) << test.what;
        QueryStatus status;
        // The far sphere away from the opening would be dropped by sound data.
        const std::vector<int32_t> kept = KeptSpheres(joined, true, status);
        EXPECT_EQ(status, QueryStatus::InvalidInput) << test.what;
        EXPECT_NE(std::find(kept.begin(), kept.end(), 2), kept.end()) << test.what;
        VisibilityData::Release(joined, nullptr);
    }
}

namespace
{

// Looking along +z from (-8, 0, -20), near 0.1; the left half of the
// raster walled at the near plane.
void HalfWalled(OcclusionBuffer& buffer)
{
    const float n = 0.1f, far = 100.0f, k = far / (far - n);
    const float rows[16] = {1, 0, 0, 8, 0, 1, 0, 0, 0, 0, k, 20.0f * k - n * k, 0, 0, 1, 20};
    QueryView view;
    const float eye[3] = {-8, 0, -20}, margin[3] = {0, 0, 0};
    view.SetMatrix(rows, eye, 0, true);
    buffer.view.Build(view, margin, 0, 1, 0);
    buffer.valid = 1;
    buffer.depth = buffer.samples;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            buffer.samples[OcclusionSampleIndex(x, y)] = x < 32 ? 0.0f : 1.0f;
}

} // namespace

TEST(SphereCullTest, TheRangeKeepsFlaggedSurvivorsOfBothTestsThenTheUnflaggedOnes)
{
    const VisibilityRooms rooms = ClusterRooms();
    ClusterFixture f(ClusterData(rooms));
    VisibilityResult* result = CreateResult(f.block, nullptr, MemoryCategory::Default);
    ASSERT_NE(result, nullptr);
    HalfWalled(*GetOcclusionBuffer(result));
    ASSERT_NE(result->clusters, nullptr);
    result->clusters->Append(0);
    CullingResultsHolder holder;
    holder.result = result;
    holder.useVisibility = 1;

    // Objects 1 and 3 on the walled left; 0 unflagged; 2 and 4 flagged in
    // cluster 0, which was reached; 5 flagged behind the closed door, 6
    // flagged and beyond the spheres.
    // (5 lies in cluster 2, far from both of its doors.)
    const float spheres[6 * 4] = {-7,   0, -2, 0.5f, -9.5f, -3, 0, 0.5f, -7, 1, 0, 0.5f,
                                  -9.5f, 3, 2,  0.5f, -7,    0,  4, 0.5f, 0,  1, 5, 0.5f};
    const int32_t flags[6] = {0, 1, 1, 1, 1, 1};
    SetGateState(f.block, f.gates, 1, false);
    std::vector<int32_t> indices = {77, 0, 1, 2, 3, 4, 5, 6, 77};
    SphereCullRequest request;
    request.holder = &holder;
    request.data = f.block;
    request.gates = f.gates;
    request.spheres = spheres;
    request.sphereCount = 6;
    request.flags = flags;
    request.indices = indices.data();

    SphereCullRange range{1, 5};
    holder.useVisibility = 0;
    EXPECT_EQ(CullSpheres(request, range), 5);
    EXPECT_EQ(indices, (std::vector<int32_t>{77, 0, 1, 2, 3, 4, 5, 6, 77})) << "the runtime is not in use";
    holder.useVisibility = 1;
    EXPECT_EQ(CullSpheres(request, range), 3);
    EXPECT_EQ(range.count, 3);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + 4), (std::vector<int32_t>{77, 2, 4, 0}));

    std::vector<int32_t> more = {5, 6, 2};
    request.indices = more.data();
    SphereCullRange all{0, 3};
    EXPECT_EQ(CullSpheres(request, all), 2);
    EXPECT_EQ(more[0], 2) << "5 touches no opening out of its cluster";
    EXPECT_EQ(more[1], 6) << "an index beyond the spheres is kept unread";
    FreeResult(result, true, MemoryCategory::Default);
}
