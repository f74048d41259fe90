#include "culling/writer/VisibilityRooms.h"
#include "culling/runtime/GateStates.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/SphereQuery.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// The sphere query over 10^5 spheres, half of them flagged for the cluster
// test, in a grid of 20 by 20 rooms, each its own cluster, joined by
// openings; a quarter of the clusters reached and half of the raster walled.
// One job on one thread, and the same list cut into eight jobs on eight threads.

namespace
{

constexpr int32_t kSphereBenchCount = 100000;
constexpr int32_t kSphereBenchSide = 20;
constexpr float kSphereBenchRoom = 4.0f;

struct SphereBenchScene
{
    VisibilityData* block = nullptr;
    GateStates* gates = nullptr;
    VisibilityResult* result = nullptr;
    CullingResultsHolder holder;
    std::vector<float> spheres;
    std::vector<int32_t> flags;
};

const SphereBenchScene& SphereScene()
{
    static const SphereBenchScene* scene = []
    {
        auto* s = new SphereBenchScene;
        VisibilityRooms r;
        const float extent = kSphereBenchSide * kSphereBenchRoom;
        const float lo[3] = {0, -2, 0}, hi[3] = {extent, 2, extent};
        std::copy(lo, lo + 3, r.tileLo);
        std::copy(hi, hi + 3, r.tileHi);
        std::copy(lo, lo + 3, r.dataLo);
        std::copy(hi, hi + 3, r.dataHi);
        const auto roomOf = [](int32_t x, int32_t z) { return z * kSphereBenchSide + x; };
        for (int32_t z = 0; z < kSphereBenchSide; ++z)
            for (int32_t x = 0; x < kSphereBenchSide; ++x)
            {
                VisibilityRoom room;
                room.lo[0] = x * kSphereBenchRoom, room.hi[0] = (x + 1) * kSphereBenchRoom;
                room.lo[1] = -2, room.hi[1] = 2;
                room.lo[2] = z * kSphereBenchRoom, room.hi[2] = (z + 1) * kSphereBenchRoom;
                room.cluster = roomOf(x, z);
                r.rooms.push_back(room);
            }
        r.clusterCount = kSphereBenchSide * kSphereBenchSide;
        VisibilityDataDescription d = r.Describe();
        std::mt19937 random(9);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto q = [&](int32_t a, float v) { return QuantiseInTile(v, lo[a], hi[a]); };
        std::vector<std::vector<std::array<uint32_t, 4>>> portals(size_t(r.clusterCount));
        const auto join = [&](int32_t a, int32_t b, int32_t axis, float plane)
        {
            if (unit(random) > 0.7f)
                return;
            const int32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            const float* roomLo = r.rooms[size_t(a)].lo;
            const float* roomHi = r.rooms[size_t(a)].hi;
            std::array<uint32_t, 4> p{};
            p[1] = q(axis, plane);
            p[2] = q(a1, roomHi[a1] - 1.0f) | q(a1, roomLo[a1] + 1.0f) << 16;
            p[3] = q(a2, roomHi[a2] - 1.0f) | q(a2, roomLo[a2] + 1.0f) << 16;
            p[0] = uint32_t(b) | uint32_t(2 * axis) << 29;
            portals[size_t(a)].push_back(p);
            p[0] = uint32_t(a) | uint32_t(2 * axis) << 29;
            portals[size_t(b)].push_back(p);
        };
        for (int32_t z = 0; z < kSphereBenchSide; ++z)
            for (int32_t x = 0; x < kSphereBenchSide; ++x)
            {
                if (x + 1 < kSphereBenchSide)
                    join(roomOf(x, z), roomOf(x + 1, z), 0, (x + 1) * kSphereBenchRoom);
                if (z + 1 < kSphereBenchSide)
                    join(roomOf(x, z), roomOf(x, z + 1), 2, (z + 1) * kSphereBenchRoom);
            }
        for (const auto& list : portals)
        {
            d.clusterRecords.push_back({uint32_t(d.clusterPortals.size()), uint32_t(list.size())});
            d.clusterPortals.insert(d.clusterPortals.end(), list.begin(), list.end());
        }
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        s->block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        s->gates = AllocateGateStates(s->block);
        s->result = CreateResult(s->block, nullptr, MemoryCategory::Default);
        for (int32_t c = 0; c < r.clusterCount / 4; ++c)
            s->result->clusters->Append(c);
        // Looking along +z from the middle of the near edge; the left half walled.
        OcclusionBuffer& o = *GetOcclusionBuffer(s->result);
        const float a = 1000.0f / 999.0f, eye[3] = {extent * 0.5f, 0, -1};
        const float rows[16] = {1, 0, 0, -eye[0], 0, 1, 0, -eye[1], 0, 0, a, -a * eye[2] - a, 0, 0, 1, -eye[2]};
        QueryView view;
        const float margin[3] = {0, 0, 0};
        view.SetMatrix(rows, eye, 0, true);
        o.view.Build(view, margin, 0, 1, 0);
        o.valid = 1;
        o.depth = o.samples;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                o.samples[OcclusionSampleIndex(x, y)] = x < 32 ? 0.0f : 1.0f;
        s->holder.result = s->result;
        s->holder.useVisibility = 1;
        std::uniform_real_distribution<float> across(0.0f, extent), height(-1.5f, 1.5f), radius(0.1f, 1.0f);
        for (int32_t i = 0; i < kSphereBenchCount; ++i)
        {
            s->spheres.insert(s->spheres.end(), {across(random), height(random), across(random), radius(random)});
            s->flags.push_back(i % 2);
        }
        return s;
    }();
    return *scene;
}

void RunSphereJobs(benchmark::State& state, int32_t jobs)
{
    const SphereBenchScene& scene = SphereScene();
    const int32_t job = int32_t(state.thread_index());
    const int32_t first = int32_t(int64_t(kSphereBenchCount) * job / jobs);
    const int32_t end = int32_t(int64_t(kSphereBenchCount) * (job + 1) / jobs);
    std::vector<int32_t> indices(size_t(end - first));
    SphereCullRequest request;
    request.holder = &scene.holder;
    request.data = scene.block;
    request.gates = scene.gates;
    request.spheres = scene.spheres.data();
    request.sphereCount = kSphereBenchCount;
    request.flags = scene.flags.data();
    request.indices = indices.data();
    int32_t kept = 0;
    for (auto _ : state)
    {
        for (int32_t i = first; i < end; ++i)
            indices[size_t(i - first)] = i;
        SphereCullRange range{0, end - first};
        benchmark::DoNotOptimize(kept = CullSpheres(request, range));
    }
    state.counters["kept"] = double(kept);
    state.SetItemsProcessed(int64_t(state.iterations()) * (end - first));
}

void BM_CullSpheresOneJob(benchmark::State& state)
{
    RunSphereJobs(state, 1);
}
BENCHMARK(BM_CullSpheresOneJob)->Unit(benchmark::kMillisecond);

void BM_CullSpheresEightJobs(benchmark::State& state)
{
    RunSphereJobs(state, 8);
}
BENCHMARK(BM_CullSpheresEightJobs)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
