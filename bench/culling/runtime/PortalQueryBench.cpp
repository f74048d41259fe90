/*
 * Builds a grid of rooms with random objects and openings, serialises and loads it, and times
 * visibility queries from a fixed eye near one edge of the grid. The scene is created once on
 * first use and shared read-only by the grid benchmarks, while each benchmark thread creates its
 * own result, queries into it repeatedly and frees it after reading its counters. The ray march
 * works on the room description itself instead of the loaded block, so it gives an independent
 * object count. The last benchmark builds a small scene of its own for each run and releases it at
 * the end.
 */
#include "../../../tests/support/VisibilityRooms.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

// One full visibility query over a grid of 45 by 45 rooms (2025 cells, about
// 10^4 objects) joined by random openings: one part on one thread, and six
// parts on six threads; against the reference of the tests, a ray march of
// the same 64 by 64 primary rays through the rooms' walls and openings that
// then tests the boxes of the objects in every room a ray passes, which is
// also the peer of the query's ray-cast form. And the
// cell flush: one room holding 32 to 512 objects, per object tested.

namespace
{

constexpr MemoryCategory kPortalBenchCategory = MemoryCategory(31);

struct PortalBenchScene
{
    VisibilityRooms rooms;
    VisibilityData* block = nullptr;
    float eye[3] = {};
    SceneCullInputs inputs;
};

void PortalBenchView(SceneCullInputs& inputs, const float eye[3])
{
    // For a point at distance d in front of the eye the rows give z = a * (d - 1) and w = d, so z
    // / w runs from 0 at distance 1 to 1 at distance 1000. The view looks down negative z.
    const float a = 1000.0f / 999.0f;
    const float rows[16] = {1, 0, 0, -eye[0], 0, 1, 0, -eye[1], 0, 0, -a, -a + a * eye[2], 0, 0, -1, eye[2]};
    // The rows are transposed on the way in, as the input is stored by columns: the x translation
    // in rows[3] lands in element 12.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            inputs.viewProjection[4 * c + r] = rows[4 * r + c];
    std::copy(eye, eye + 3, inputs.position);
    inputs.planeCount = 6;
}

VisibilityData* LoadPortalBenchRooms(const VisibilityRooms& rooms)
{
    const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(rooms.Describe());
    return LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
}

const PortalBenchScene& GridScene()
{
    // Initialising a function-local static is synchronised by the language, so six threads that
    // arrive together still get one scene. It is never freed and lasts until the process ends.
    static const PortalBenchScene* scene = []
    {
        auto* s = new PortalBenchScene;
        constexpr int32_t kSide = 45;
        constexpr float kRoom = 4.0f;
        VisibilityRooms& r = s->rooms;
        // The grid spans 180 units in x and z, with z running from 0 down to -180, away from the
        // eye.
        const float lo[3] = {0, -2, -kSide * kRoom}, hi[3] = {kSide * kRoom, 2, 0};
        std::copy(lo, lo + 3, r.tileLo);
        std::copy(hi, hi + 3, r.tileHi);
        std::copy(lo, lo + 3, r.dataLo);
        std::copy(hi, hi + 3, r.dataHi);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Must match the order in which the loops below push the rooms, because join uses the
        // result as an index into them.
        const auto roomOf = [](int32_t x, int32_t z) { return z * kSide + x; };
        for (int32_t z = 0; z < kSide; ++z)
            for (int32_t x = 0; x < kSide; ++x)
            {
                VisibilityRoom room;
                room.lo[0] = x * kRoom, room.hi[0] = (x + 1) * kRoom;
                room.lo[1] = -2, room.hi[1] = 2;
                room.hi[2] = -z * kRoom, room.lo[2] = -(z + 1) * kRoom;
                // Blocks of 5 by 5 rooms share a cluster, 9 blocks to a row: the room at x = 12, z
                // = 7 gets 1 * 9 + 2 = 11.
                room.cluster = (z / 5) * 9 + x / 5;
                r.rooms.push_back(room);
                for (int32_t k = 0; k < 5; ++k)
                {
                    VisibilityRoomObject o;
                    for (int32_t i = 0; i < 3; ++i)
                    {
                        // The lower corner lies between 0.1 and 0.7 of the room's extent, and the
                        // size adds at most 0.2 of it plus 0.05. With 4 units that ends at 3.65 at
                        // most, so an object stays within its own room.
                        const float extent = room.hi[i] - room.lo[i];
                        const float a = room.lo[i] + extent * (0.1f + 0.6f * unit(random));
                        o.lo[i] = a;
                        o.hi[i] = a + extent * 0.2f * unit(random) + 0.05f;
                    }
                    o.room = roomOf(x, z);
                    r.objects.push_back(o);
                }
            }
        r.clusterCount = 81;
        // Openings in most walls, both ways.
        const auto join = [&](int32_t a, int32_t b, int32_t axis, float plane)
        {
            // About 15 of 100 walls stay closed. Every draw comes from one generator, so adding or
            // reordering draws changes the rest of the scene.
            if (unit(random) > 0.85f)
                return;
            VisibilityRoomOpening p;
            p.axis = axis;
            p.plane = plane;
            const VisibilityRoom& room = r.rooms[size_t(a)];
            for (int32_t i = 0; i < 3; ++i)
            {
                // The opening is flat on its own axis, where plane gives the position; only the
                // other two axes get a range.
                if (i == axis)
                    continue;
                const float extent = room.hi[i] - room.lo[i];
                // The opening takes 0.4 to 0.9 of the wall, and its start is drawn from what is
                // left over, so it never extends past the wall.
                const float w = 0.4f + 0.5f * unit(random);
                const float start = room.lo[i] + extent * (1.0f - w) * unit(random);
                p.lo[i] = start;
                p.hi[i] = start + extent * w;
            }
            // An opening leads one way, so the same rectangle is stored twice with its ends
            // swapped.
            p.from = a, p.to = b;
            r.openings.push_back(p);
            p.from = b, p.to = a;
            r.openings.push_back(p);
        };
        for (int32_t z = 0; z < kSide; ++z)
            for (int32_t x = 0; x < kSide; ++x)
            {
                // Each room joins only its neighbours at x + 1 and z + 1, so no wall is visited
                // twice.
                if (x + 1 < kSide)
                    join(roomOf(x, z), roomOf(x + 1, z), 0, (x + 1) * kRoom);
                if (z + 1 < kSide)
                    join(roomOf(x, z), roomOf(x, z + 1), 2, -(z + 1) * kRoom);
            }
        s->block = LoadPortalBenchRooms(r);
        // The eye is at x = 90.3 and z = -0.5, inside room 22 of the first row, and looks along
        // the full depth of the grid.
        s->eye[0] = kSide * kRoom * 0.5f + 0.3f;
        s->eye[1] = 0.1f;
        s->eye[2] = -0.5f;
        PortalBenchView(s->inputs, s->eye);
        s->inputs.data = s->block;
        return s;
    }();
    return *scene;
}

void BM_PortalQueryOnePart(benchmark::State& state)
{
    const PortalBenchScene& scene = GridScene();
    // One result serves all iterations, so the counters below describe the last query.
    VisibilityResult* result = CreateResult(scene.block, nullptr, kPortalBenchCategory);
    bool unavailable = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(unavailable = VisibilityQuery(result, scene.inputs, 0, 0, 1));
    state.counters["objects"] = float(result->objects->ValidCount());
    state.counters["unavailable"] = unavailable;
    FreeResult(result, true, kPortalBenchCategory);
}
BENCHMARK(BM_PortalQueryOnePart)->Unit(benchmark::kMicrosecond);

// Each of six threads runs its part of the same query.
void BM_PortalQuerySixPartsSixThreads(benchmark::State& state)
{
    const PortalBenchScene& scene = GridScene();
    // Each thread fills a separate result and the parts are not merged. Counters are summed over
    // threads, so an object found by two parts counts twice in "objects", and "unavailable" can
    // reach 6.
    VisibilityResult* result = CreateResult(scene.block, nullptr, kPortalBenchCategory);
    const int32_t part = int32_t(state.thread_index());
    bool unavailable = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(unavailable = VisibilityQuery(result, scene.inputs, 0, part, 6));
    state.counters["unavailable"] = unavailable;
    state.counters["objects"] = float(result->objects->ValidCount());
    FreeResult(result, true, kPortalBenchCategory);
}
BENCHMARK(BM_PortalQuerySixPartsSixThreads)->Threads(6)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PortalQueryPeerRayMarch(benchmark::State& state)
{
    const PortalBenchScene& scene = GridScene();
    std::vector<bool> seen(scene.rooms.objects.size());
    const double eye[3] = {scene.eye[0], scene.eye[1], scene.eye[2]};
    const VisibilityRoomsRayMarch march(scene.rooms);
    for (auto _ : state)
    {
        // Cleared for each pass, as the march only adds to it; without this, later passes would
        // start with the objects of earlier ones.
        std::fill(seen.begin(), seen.end(), false);
        for (int32_t py = 0; py < 64; ++py)
            for (int32_t px = 0; px < 64; ++px)
            {
                // Rays go through pixel centres of a plane at distance 1: px = 0 gives -0.984375
                // and px = 63 gives 0.984375, which matches the extent of the query's projection.
                const double dir[3] = {(px + 0.5) / 32.0 - 1.0, (py + 0.5) / 32.0 - 1.0, -1.0};
                march.MarchRay(eye, dir, {}, seen);
            }
        benchmark::DoNotOptimize(seen);
    }
    state.counters["objects"] = float(std::count(seen.begin(), seen.end(), true));
}
BENCHMARK(BM_PortalQueryPeerRayMarch)->Unit(benchmark::kMicrosecond);

// The ray-cast form of the query over the same rooms and the same 4096 rays,
// against the ray march above.
void BM_RayCastQueryOnePart(benchmark::State& state)
{
    const PortalBenchScene& scene = GridScene();
    VisibilityResult* result = CreateResult(scene.block, nullptr, kPortalBenchCategory);
    bool unavailable = false;
    // Only the flag differs from the one-part portal query; scene, eye and part are the same.
    for (auto _ : state)
        benchmark::DoNotOptimize(unavailable = VisibilityQuery(result, scene.inputs, kQueryRayCast, 0, 1));
    state.counters["objects"] = float(result->objects->ValidCount());
    state.counters["unavailable"] = unavailable;
    FreeResult(result, true, kPortalBenchCategory);
}
BENCHMARK(BM_RayCastQueryOnePart)->Unit(benchmark::kMicrosecond);

// One room with n objects in front of the eye: the query is its cell's flush.
void BM_FlushCellPerObject(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    VisibilityRooms rooms;
    rooms.rooms = {{{-10, -10, -10}, {10, 10, 10}, 0, {}}};
    rooms.clusterCount = 1;
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t k = 0; k < n; ++k)
    {
        VisibilityRoomObject o;
        for (int32_t i = 0; i < 3; ++i)
        {
            // The highest possible z is 7 + 1.1 = 8.1, which leaves at least 1.4 units to the eye
            // at 9.5, beyond the near distance of 1.
            o.lo[i] = -9.0f + 16.0f * unit(random);
            o.hi[i] = o.lo[i] + 0.1f + unit(random);
        }
        o.room = 0;
        rooms.objects.push_back(o);
    }
    VisibilityData* block = LoadPortalBenchRooms(rooms);
    SceneCullInputs inputs;
    const float eye[3] = {0, 0, 9.5f};
    PortalBenchView(inputs, eye);
    inputs.data = block;
    VisibilityResult* result = CreateResult(block, nullptr, kPortalBenchCategory);
    bool unavailable = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(unavailable = VisibilityQuery(result, inputs, 0, 0, 1));
    // Counts n objects per query, so the rate is per object, with the query's fixed cost spread
    // over them.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["visible"] = float(result->objects->ValidCount());
    state.counters["unavailable"] = unavailable;
    // The result was created from the block, so it goes first and the block after it.
    FreeResult(result, true, kPortalBenchCategory);
    VisibilityData::Release(block, nullptr);
}
BENCHMARK(BM_FlushCellPerObject)->Arg(32)->Arg(128)->Arg(512);

} // namespace
