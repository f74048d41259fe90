#include "culling/runtime/RayCast.h"
#include "culling/runtime/GateStates.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"
#include "culling/writer/VisibilityRooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace
{

constexpr float kRayDepthScale = 100.0f / 99.0f;

// Looking along +z from the eye, 90 degrees wide, near 1, far 100; by rows.
std::vector<float> RayRows(const float eye[3])
{
    const float a = kRayDepthScale;
    return {1, 0, 0, -eye[0], 0, 1, 0, -eye[1], 0, 0, a, -a * eye[2] - a, 0, 0, 1, -eye[2]};
}

float RayDepthAt(float distance)
{
    return kRayDepthScale * (1.0f - 1.0f / distance);
}

VisibilityRoom RayRoom(float z0, float z1, int32_t cluster)
{
    VisibilityRoom room;
    room.lo[0] = room.lo[1] = -10.0f;
    room.hi[0] = room.hi[1] = 10.0f;
    room.lo[2] = z0;
    room.hi[2] = z1;
    room.cluster = cluster;
    return room;
}

VisibilityRoomOpening RayOpening(int32_t from, int32_t to, float z, float half, int32_t gate = -1)
{
    VisibilityRoomOpening o;
    o.from = from;
    o.to = to;
    o.axis = 2;
    o.plane = z;
    o.lo[0] = o.lo[1] = -half;
    o.hi[0] = o.hi[1] = half;
    o.gate = gate;
    return o;
}

VisibilityRoomObject RayObject(float x0, float y0, float z0, float x1, float y1, float z1, int32_t room)
{
    return VisibilityRoomObject{{x0, y0, z0}, {x1, y1, z1}, room};
}

// Three rooms along z: 0 (the eye's) to 1 through an opening at z = -2, 1 to
// 2 through door 0 at z = 4, 2 out of the data through door 1 at z = 10; a box in rooms 1
// and 2 on the axis, and a thin one in room 1 between two pixels' rays.
VisibilityRooms RayRooms()
{
    VisibilityRooms rooms;
    rooms.rooms = {RayRoom(-10, -2, 0), RayRoom(-2, 4, 1), RayRoom(4, 10, 2)};
    rooms.clusterCount = 3;
    rooms.gateCount = 2;
    rooms.openings = {RayOpening(0, 1, -2, 2), RayOpening(1, 0, -2, 2), RayOpening(1, 2, 4, 2, 0),
                      RayOpening(2, 1, 4, 2, 0), RayOpening(2, -1, 10, 1, 1)};
    // At z = 0 the rays of pixel columns 32 and 33 pass x = 1 and 3 (w = 8 from the eye at -8).
    rooms.objects = {RayObject(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 1),
                     RayObject(-0.5f, -0.5f, 6.5f, 0.5f, 0.5f, 7.5f, 2),
                     RayObject(0.249f, 1.5f, -0.1f, 0.251f, 1.6f, 0.1f, 1)};
    return rooms;
}

struct RayFixture
{
    explicit RayFixture(const VisibilityDataDescription& d) : RayFixture(VisibilityDataBuilder::Build(d)) {}
    explicit RayFixture(const std::vector<uint8_t>& bytes)
    {
        block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        buffer.reset(new Bytes());
        area = QueryWorkArea::Create(buffer->bytes, block);
        gates = AllocateGateStates(block);
        area->gates = gates;
        result = CreateResult(block, nullptr, MemoryCategory::Default);
    }
    ~RayFixture()
    {
        FreeResult(result, true, MemoryCategory::Default);
        FreeGateStates(gates);
        VisibilityData::Release(block, nullptr);
    }
    QueryStatus Cast(const float eye[3], const std::vector<float>* rows = nullptr,
                     const ReferenceView* reference = nullptr)
    {
        QueryView view;
        const std::vector<float> own = RayRows(eye);
        view.SetMatrix(rows ? rows->data() : own.data(), eye, 0, true);
        return RunVisibilityQuery(*area, kQueryRayCast, result, view, 0.0f, kQueryDistanceParameter, reference,
                                  0, 1, 0);
    }
    std::set<int32_t> Objects() const
    {
        return std::set<int32_t>(result->objects->items,
                                 result->objects->items + result->objects->ValidCount());
    }
    float Sample(int32_t x, int32_t y) const
    {
        return result->occlusion->samples[OcclusionSampleIndex(x, y)];
    }
    struct Bytes
    {
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    VisibilityData* block = nullptr;
    std::unique_ptr<Bytes> buffer;
    QueryWorkArea* area = nullptr;
    GateStates* gates = nullptr;
    VisibilityResult* result = nullptr;
};

} // namespace

TEST(RayCastTest, RaysReportWhatTheyMeetOnceAndEndWhereTheyAreStopped)
{
    const VisibilityRooms rooms = RayRooms();
    const std::vector<int32_t> index = rooms.ObjectIndices();
    RayFixture f(rooms.Describe());
    ASSERT_NE(f.block, nullptr);
    const float eye[3] = {0, 0, -8};
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    EXPECT_EQ(f.result->objects->count, 3) << "each object once, the thin one met by the widened rays";
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{index[0], index[1], index[2]}));
    EXPECT_EQ(std::set<int32_t>(f.result->clusters->items,
                                f.result->clusters->items + f.result->clusters->ValidCount()),
              (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(f.Sample(32, 32), 1.0f) << "out through the open face";
    // The corner ray stays in the start room: it leaves its box at z = -2.
    EXPECT_NEAR(f.Sample(0, 0), RayDepthAt(6.0f), 1e-4f);
    EXPECT_NEAR(f.Sample(63, 0), RayDepthAt(6.0f), 1e-4f);

    // The door out of the data closed: the rays end at the far wall.
    SetGateState(f.block, f.gates, 1, false);
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    EXPECT_NEAR(f.Sample(32, 32), RayDepthAt(18.0f), 1e-4f);
    SetGateState(f.block, f.gates, 1, true);

    // The door closed: no ray gets past z = 4, the box behind it is not met.
    SetGateState(f.block, f.gates, 0, false);
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{index[0], index[2]}));
    EXPECT_NEAR(f.Sample(32, 32), RayDepthAt(12.0f), 1e-4f);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_LE(f.Sample(x, y), RayDepthAt(12.0f) + 1e-4f) << x << ", " << y;
}

TEST(RayCastTest, DataJoiningBlocksIsReadInTheDataNumbering)
{
    // The rooms as the one block of joined data that numbers its objects
    // backwards and its two doors the other way round.
    const VisibilityRooms rooms = RayRooms();
    const std::vector<int32_t> index = rooms.ObjectIndices();
    CombinedDataDescription c;
    c.shared = rooms.Describe();
    CombinedBlockDescription b;
    b.block = c.shared;
    b.objectRemap = {2, 1, 0};
    b.gateRemap = {1, 0};
    c.blocks = {b};
    c.nodes = {{0, 0, {}}};
    RayFixture f(VisibilityDataBuilder::BuildCombined(c));
    ASSERT_NE(f.block, nullptr);
    const float eye[3] = {0, 0, -8};
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(f.Sample(32, 32), 1.0f);
    // The data's gate 1 is the block's door at z = 4.
    SetGateState(f.block, f.gates, 1, false);
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{2 - index[0], 2 - index[2]}));
    EXPECT_NEAR(f.Sample(32, 32), RayDepthAt(12.0f), 1e-4f);
    SetGateState(f.block, f.gates, 1, true);

    // A record whose faces lead nowhere keeps the rays inside at the far wall.
    c.blocks[0].faceMask = 0;
    RayFixture closed(VisibilityDataBuilder::BuildCombined(c));
    ASSERT_NE(closed.block, nullptr);
    ASSERT_EQ(closed.Cast(eye), QueryStatus::Ok);
    EXPECT_NEAR(closed.Sample(32, 32), RayDepthAt(18.0f), 1e-4f);
}

TEST(RayCastTest, AReferenceViewDropsSmallObjectsAndScalesTheDistanceRanges)
{
    const VisibilityRooms rooms = RayRooms();
    const std::vector<int32_t> index = rooms.ObjectIndices();
    VisibilityDataDescription d = rooms.Describe();
    // The boxes may be seen up to a squared distance of 100, the thin object
    // up to 1000; the eye is 7.5 from the first box (56.25), 14.5 from the
    // second (210.25) and about 8.04 from the thin one (64.7).
    d.objectDistanceRecords.assign(size_t(d.objectCount), {0, 0, 0, 0, 0, 0, 0, 100});
    for (size_t i = 0; i < d.objectDistanceRecords.size() && i < d.objectBoxes.size(); ++i)
        for (int32_t k = 0; k < 6; ++k)
            d.objectDistanceRecords[i][k < 3 ? k : k + 1] = d.objectBoxes[i][k];
    d.objectDistanceRecords[size_t(index[2])][7] = 1000;
    RayFixture f(d);
    ASSERT_NE(f.block, nullptr);
    const float eye[3] = {0, 0, -8};
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{index[0], index[2]})) << "the second box lies beyond its range";

    // The thin object covers far less than a ten-thousandth of the raster.
    ReferenceView small;
    small.sizeThreshold = 1.0e-4f;
    ASSERT_EQ(f.Cast(eye, nullptr, &small), QueryStatus::Ok);
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{index[0]}));

    // At twice the scale the first box's 56.25 counts as 225, beyond 100; the
    // thin object's 258.8 stays within its 1000.
    ReferenceView scaled;
    scaled.scale = 2.0f;
    ASSERT_EQ(f.Cast(eye, nullptr, &scaled), QueryStatus::Ok);
    EXPECT_EQ(f.Objects(), (std::set<int32_t>{index[2]}));
}

TEST(RayCastTest, ViewsAndStartsTheRaysCannotUse)
{
    const VisibilityRooms rooms = RayRooms();
    RayFixture f(rooms.Describe());
    const float inside[3] = {0, 0, -8};
    const std::vector<float> orthographic = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.01f, 0.08f, 0, 0, 0, 1};
    EXPECT_EQ(f.Cast(inside, &orthographic), QueryStatus::Unsupported);
    const float outside[3] = {0, 0, -20};
    EXPECT_EQ(f.Cast(outside), QueryStatus::OutsideData);

    VisibilityDataDescription noCells = rooms.Describe();
    noCells.tiles[0].withCells = false;
    RayFixture g(noCells);
    EXPECT_EQ(g.Cast(inside), QueryStatus::InvalidInput);
}

TEST(RayCastTest, AFullStackDropsTheRayFurtherCellsAndTheQueryGoesOn)
{
    // One room with 300 more cells behind doors without gates, each with an
    // object: the first 256 doors are followed, the rest are dropped.
    VisibilityRooms rooms;
    rooms.rooms = {RayRoom(-10, 10, -1)};
    VisibilityDataDescription d = rooms.Describe();
    TileDescription& t = d.tiles[0];
    const int32_t extra = 300;
    t.cellCount = 1 + extra;
    t.cellRecords[0].firstPortal = 0;
    t.cellRecords[0].portalCount = extra;
    for (int32_t k = 0; k < extra; ++k)
    {
        t.portals.push_back(TileDescription::GatePortal(4, uint32_t(1 + k), 0, 0, 0, 0));
        CellRecordDescription c;
        c.firstPortal = extra;
        c.firstObjectRun = uint32_t(d.objectRuns.size());
        c.objectCount = 1;
        d.objectRuns.push_back({uint32_t(k), 1});
        const float lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
        t.QuantiseBox(lo, hi, c.box);
        t.cellRecords.push_back(c);
        d.objectBoxes.push_back({-1, -1, 1, 1, 1, 2});
    }
    d.objectCount = extra;
    RayFixture f(d);
    ASSERT_NE(f.block, nullptr);
    const float eye[3] = {0, 0, -8};
    ASSERT_EQ(f.Cast(eye), QueryStatus::Ok);
    const std::set<int32_t> seen = f.Objects();
    EXPECT_EQ(seen.size(), size_t(kRayCastStack));
    EXPECT_TRUE(seen.count(0) && seen.count(kRayCastStack - 1));
    EXPECT_FALSE(seen.count(kRayCastStack));
}
