#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/RandomBoxes.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/runtime/VisibilityResult.h"
#include "culling/runtime/WorkArena.h"
#include "culling/writer/VisibilityDataBuilder.h"
#include "math/AABB.h"
#include "math/Plane.h"

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <memory>
#include <memory_resource>
#include <vector>

// The view state's box test over 10^6 boxes with six frustum planes and two
// extra planes, against glm's plane test written plainly and math's grouped
// plane test; the merge of six parts' results of 10^4 objects each, half
// shared, against the same merge through a hash set; and work-arena carve and
// release pairs against a monotonic buffer resource over the same buffer.

namespace
{

constexpr size_t kBoxes = 1000000;

const RandomBoxes& Boxes()
{
    static const RandomBoxes boxes = MakeRandomBoxes(kBoxes, 5, 20.0f);
    return boxes;
}

const ViewState& BenchView()
{
    static const ViewState state = []
    {
        const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100.0f / 99.0f, -100.0f / 99.0f, 0, 0, 1, 0};
        QueryView view;
        const float eye[3] = {0, 0, 0};
        view.SetMatrix(rows, eye, 0, true);
        const float extra[2][4] = {{1, 0, 0, 20}, {0, 1, 0, 20}};
        view.SetExtraPlanes(extra, 2);
        ViewState s;
        const float margin[3] = {0, 0, 0};
        s.Build(view, margin, 0, 1, 0);
        return s;
    }();
    return state;
}

void BM_ViewStateBoxVisible(benchmark::State& state)
{
    const RandomBoxes& boxes = Boxes();
    const ViewState& view = BenchView();
    for (auto _ : state)
    {
        int64_t visible = 0;
        for (size_t i = 0; i < kBoxes; ++i)
            visible += view.BoxVisible(&boxes.minimum[3 * i], &boxes.maximum[3 * i]);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxes));
}
BENCHMARK(BM_ViewStateBoxVisible)->Unit(benchmark::kMillisecond);

void BM_ViewStateBoxVisiblePeerGlm(benchmark::State& state)
{
    const RandomBoxes& boxes = Boxes();
    const ViewState& view = BenchView();
    std::vector<glm::vec4> planes;
    for (int32_t p = 0; p < view.planeCount; ++p)
        planes.emplace_back(view.planes[p][0], view.planes[p][1], view.planes[p][2], view.planes[p][3]);
    for (auto _ : state)
    {
        int64_t visible = 0;
        for (size_t i = 0; i < kBoxes; ++i)
        {
            const glm::vec3 lo(boxes.minimum[3 * i], boxes.minimum[3 * i + 1], boxes.minimum[3 * i + 2]);
            const glm::vec3 hi(boxes.maximum[3 * i], boxes.maximum[3 * i + 1], boxes.maximum[3 * i + 2]);
            bool inside = true;
            for (const glm::vec4& plane : planes)
            {
                const glm::vec3 n(plane);
                const glm::vec3 corner(n.x > 0 ? hi.x : lo.x, n.y > 0 ? hi.y : lo.y, n.z > 0 ? hi.z : lo.z);
                if (glm::dot(n, corner) + plane.w < 0.0f)
                {
                    inside = false;
                    break;
                }
            }
            visible += inside;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxes));
}
BENCHMARK(BM_ViewStateBoxVisiblePeerGlm)->Unit(benchmark::kMillisecond);

void BM_ViewStateBoxVisiblePeerGroupedPlanes(benchmark::State& state)
{
    const RandomBoxes& boxes = Boxes();
    const ViewState& view = BenchView();
    std::vector<Plane> planes;
    for (int32_t p = 0; p < view.planeCount; ++p)
        planes.emplace_back(Vector3(view.planes[p][0], view.planes[p][1], view.planes[p][2]), view.planes[p][3]);
    PlaneBlock blocks[8];
    const int count = PlanesToSimdBlocks(planes.data(), int(planes.size()), blocks);
    std::vector<AABB> aabbs;
    aabbs.reserve(kBoxes);
    for (size_t i = 0; i < kBoxes; ++i)
    {
        const Vector3 lo(boxes.minimum[3 * i], boxes.minimum[3 * i + 1], boxes.minimum[3 * i + 2]);
        const Vector3 hi(boxes.maximum[3 * i], boxes.maximum[3 * i + 1], boxes.maximum[3 * i + 2]);
        aabbs.emplace_back((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    }
    for (auto _ : state)
    {
        int64_t visible = 0;
        for (const AABB& box : aabbs)
            visible += AABBInsidePlanesSimd(box, blocks, count);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxes));
}
BENCHMARK(BM_ViewStateBoxVisiblePeerGroupedPlanes)->Unit(benchmark::kMillisecond);

// Six parts of 10^4 objects each, half of every part shared with the others.
constexpr int32_t kMergeObjects = 40000;
constexpr int32_t kMergeParts = 6;
constexpr int32_t kPerPart = 10000;

struct MergeFixture
{
    MergeFixture()
    {
        VisibilityDataDescription d;
        d.objectCount = kMergeObjects;
        const std::vector<uint8_t> bytes = VisibilityDataBuilder::Build(d);
        data = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
        for (int32_t p = 0; p < kMergeParts; ++p)
        {
            parts[p] = CreateResult(data, nullptr, MemoryCategory::Temporary);
            std::vector<int32_t>& list = lists[p];
            for (int32_t i = 0; i < kPerPart / 2; ++i)
                list.push_back(i);
            for (int32_t i = 0; i < kPerPart / 2; ++i)
                list.push_back(kPerPart / 2 + p * (kPerPart / 2) + i);
        }
    }
    ~MergeFixture()
    {
        for (VisibilityResult* part : parts)
            FreeResult(part, true, MemoryCategory::Temporary);
        VisibilityData::Release(data, nullptr);
    }
    void Reset()
    {
        for (int32_t p = 0; p < kMergeParts; ++p)
        {
            std::copy(lists[p].begin(), lists[p].end(), parts[p]->objects->items);
            parts[p]->objects->count = int32_t(lists[p].size());
        }
    }
    VisibilityData* data = nullptr;
    VisibilityResult* parts[kMergeParts] = {};
    std::vector<int32_t> lists[kMergeParts];
};

void BM_MergeResultsSixParts(benchmark::State& state)
{
    MergeFixture fixture;
    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.Reset();
        state.ResumeTiming();
        CullingResultsHolder holder;
        holder.objects = fixture.parts[0]->objects->items;
        holder.objectCapacity = kMergeObjects;
        MergeResults(&holder, fixture.data, fixture.parts, kMergeParts);
        benchmark::DoNotOptimize(holder.objectCount);
    }
}
BENCHMARK(BM_MergeResultsSixParts);

void BM_MergeResultsSixPartsPeerHashSet(benchmark::State& state)
{
    MergeFixture fixture;
    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.Reset();
        state.ResumeTiming();
        int32_t* out = fixture.parts[0]->objects->items;
        int32_t total = fixture.parts[0]->objects->count;
        absl::flat_hash_set<int32_t> seen(out, out + total);
        for (int32_t p = 1; p < kMergeParts; ++p)
        {
            const VisibilityIndexList& list = *fixture.parts[p]->objects;
            for (int32_t i = 0; i < list.ValidCount(); ++i)
                if (seen.insert(list.items[i]).second)
                    out[total++] = list.items[i];
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_MergeResultsSixPartsPeerHashSet);

struct ArenaBuffer
{
    alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
};

void BM_WorkArenaCarveAndRelease(benchmark::State& state)
{
    auto buffer = std::make_unique<ArenaBuffer>();
    WorkArena arena;
    arena.Reset(buffer->bytes, buffer->bytes + sizeof(buffer->bytes));
    for (auto _ : state)
    {
        void* a = arena.Allocate(80);
        void* b = arena.Allocate(1040);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        arena.Release(b);
        arena.Release(a);
    }
}
BENCHMARK(BM_WorkArenaCarveAndRelease);

void BM_WorkArenaPeerMonotonicResource(benchmark::State& state)
{
    auto buffer = std::make_unique<ArenaBuffer>();
    for (auto _ : state)
    {
        // A monotonic resource gives nothing back: a pair costs a fresh resource.
        std::pmr::monotonic_buffer_resource resource(buffer->bytes, sizeof(buffer->bytes),
                                                     std::pmr::null_memory_resource());
        void* a = resource.allocate(80, 16);
        void* b = resource.allocate(1040, 16);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_WorkArenaPeerMonotonicResource);

} // namespace
