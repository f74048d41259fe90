/*
 * Times the lighting kernels against simpler computations of comparable results, using Google
 * Benchmark. Scenes are built before the timed loops, so random data, light preparation and buffer
 * sizing stay out of the measurement. Random scenes use fixed seeds, so a kernel and its peer,
 * which construct separate copies, work on equal data. The system solve and its unculled peer take
 * raw light handles, while the point, rectangle and hash kernels read a PreparedList built from a
 * finished LightSet. Results go through DoNotOptimize so that the compiler can't drop the work.
 */
#include "../../../../tests/lighting/LightSceneFixtures.h"
#include "../../../../tests/lighting/SystemLayoutWriter.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/LightKernels.h"
#include "lighting/runtime/kernels/LightListPreparation.h"
#include "lighting/runtime/kernels/RectangleLightKernels.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The system solve beside the unculled evaluation with the same kernels; the
// merged point kernel and the rectangle kernel beside glm scalar loops of the
// same formulas; the light-list hash beside XXH32 over the same bytes.

namespace light_solve_bench
{

using namespace light_scene_fixtures;
using namespace system_layout_writer;

// 64 x 64 cells of 4 records on the plane z = 0, lit by 64 small point and
// spot lights and 2 directional lights.
struct SolveScene
{
    // data.layout points into this block, so the block must stay alive and in place while the
    // scene is used.
    LayoutBlock layout;
    FakeSystemData data;
    OutputStorage output{4096, 0};
    LightSet lights;
    std::vector<const void*> visibility;
    // Work memory counted in units of 16 bytes; callers multiply size() by 16 to get bytes.
    std::vector<Quad> work;

    SolveScene()
    {
        // The order of the draws below is part of the scene: an added or moved draw changes every
        // later value.
        std::mt19937 rng(4096);
        std::uniform_int_distribution<int> code(0, 255);
        std::uniform_real_distribution<float> where(0, 64), tilt(-0.2f, 0.2f);
        LayoutPlan plan;
        plan.rootMax[0] = plan.rootMax[1] = 64;
        plan.rootMax[2] = 0.1f;
        // Rows are the outer loop, so cell (x, y) is stored at index y * 64 + x; for example (3,
        // 2) is cell 131.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                CellPlan cell;
                cell.min[0] = float(x);
                cell.min[1] = float(y);
                cell.max[0] = float(x + 1);
                cell.max[1] = float(y + 1);
                cell.max[2] = 0.1f;
                // These byte bounds belong to the record normals below, which lean by at most 0.2
                // in x and y and point down z. A wider tilt needs wider bounds here.
                cell.normalMin[0] = cell.normalMin[1] = 100;
                cell.normalMax[0] = cell.normalMax[1] = 155;
                cell.normalMin[2] = 0;
                cell.normalMax[2] = 10;
                for (int r = 0; r < 4; ++r)
                {
                    RecordPlan record;
                    for (int k = 0; k < 4; ++k)
                    {
                        // Four sample positions per record, as byte codes in x and y only; z keeps
                        // the default of RecordPlan.
                        record.x[k] = uint8_t(code(rng));
                        record.y[k] = uint8_t(code(rng));
                    }
                    const float n[3] = {tilt(rng), tilt(rng), -1};
                    EncodeNormal(n, record.normal);
                    cell.records.push_back(record);
                }
                plan.cells.push_back(cell);
            }
        layout = WriteLayout(plan);
        InstallFakeSystemHooks();
        // Taken after the assignment to layout, since assigning can change where the block's
        // storage lies.
        data.layout = layout.data();
        for (int i = 0; i < 64; ++i)
        {
            const LightVector p = V(where(rng), where(rng), 1.0f);
            // Odd lights are points and even ones spots, 32 of each.
            if (i % 2)
                lights.Point(p, 2.0f);
            else
                lights.Spot(p, V(0, 0, -1), 2.0f, 1.2f);
        }
        lights.Directional(V(0.3f, 0, -0.95f));
        lights.Directional(V(-0.3f, 0.2f, -0.93f));
        // Sized only now that the list is complete: 64 + 2 = 66 entries, one per light, all null.
        visibility.assign(lights.count(), nullptr);
        // The size in bytes is turned into 16-byte units with one more added, so a remainder is
        // covered: 100 bytes give 100 / 16 + 1 = 7 units, or 112 bytes. An exact multiple gets one
        // spare unit.
        work.assign(DirectLightingWorkBufferSize(lights.handles.data(), lights.count()) / 16 + 1, Quad{});
    }
};

void BM_SolveSystemDirectLight(benchmark::State& state)
{
    SolveScene scene;
    // Holds pointers into the scene, so it can be built once and reused as long as no scene
    // container is resized.
    const DirectLightingInput input{AsSystem(scene.data), nullptr,      scene.lights.handles.data(),
                                    scene.lights.count(), scene.output.buffer(), nullptr,
                                    scene.visibility.data()};
    int32_t elapsed = 0;
    for (auto _ : state)
    {
        // A changed input every time: the solve must run.
        scene.output.buffer()->latestHash = 0;
        // The work size is passed in bytes, not in elements.
        benchmark::DoNotOptimize(
            SolveSystemDirectLight(input, scene.work.data(), uint32_t(scene.work.size() * 16), elapsed));
    }
}
BENCHMARK(BM_SolveSystemDirectLight)->Unit(benchmark::kMillisecond);

// Takes the same handles and visibility list as the solve, but needs no work buffer and has no
// stored hash to reset between passes.
void BM_SolveUnculledPeer(benchmark::State& state)
{
    SolveScene scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateUnculled(AsSystem(scene.data), scene.lights.handles.data(),
                                                  scene.lights.count(), scene.visibility.data()));
}
BENCHMARK(BM_SolveUnculledPeer)->Unit(benchmark::kMillisecond);

// 10^5 records of four points and one direction, in lane form.
struct RecordLanes
{
    std::vector<LightVector> lanes;  // px, py, pz, nx, ny, nz per record
    // Record r owns the six vectors from index 6 * r, and lane k across those six is one sample.
    // Readers must keep this stride and order.
    explicit RecordLanes(size_t count) : lanes(count * 6)
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> p(-3, 3), n(-0.3f, 0.3f);
        for (size_t r = 0; r < count; ++r)
        {
            for (int k = 0; k < 4; ++k)
            {
                lanes[6 * r].v[k] = p(rng);
                lanes[6 * r + 1].v[k] = p(rng);
                // Shifts z from [-3, 3) to [-7, -1). The benchmark lights lie on z = 0, so a
                // sample is never at a light's position and the peer's 1 / sqrt(d2) never divides
                // by zero.
                lanes[6 * r + 2].v[k] = p(rng) - 4;
                // The direction differs per lane and is not normalized: with z = -1 its length can
                // reach about 1.09. Kernel and peer read the same values.
                lanes[6 * r + 3].v[k] = n(rng);
                lanes[6 * r + 4].v[k] = n(rng);
                lanes[6 * r + 5].v[k] = -1;
            }
        }
    }
};

constexpr size_t kRecords = 100000;

void BM_MergedPointKernel(benchmark::State& state)
{
    RecordLanes records(kRecords);
    LightSet set;
    // Four lights in a row at x = -1.5, -0.5, 0.5 and 1.5. The peer below repeats this set, so
    // change both together.
    for (int i = 0; i < 4; ++i)
        set.Point(V(float(i) - 1.5f, 0, 0), 8).innerDistance = 0.5f;
    PreparedList prepared(set);
    // Zeroed words that the blocks of all records share through pointers.
    uint32_t index = 0, byte = 0;
    for (auto _ : state)
    {
        LightVector sum{};
        for (size_t r = 0; r < kRecords; ++r)
        {
            const LightVector* l = &records.lanes[6 * r];
            // The kernel adds to the block's colour, so a new block per record is needed to start
            // from zero.
            ProbeBlock block{{}, l, l + 1, l + 2, l + 3, l + 4, l + 5, &byte, &index};
            AccumulatePointLights(*prepared.list, block);
            // Summing one channel is enough to keep the kernel's result in use; the peer sums
            // colour.x likewise.
            sum.v[0] += block.colour.v[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    // An item is a whole record of four samples, in the peer too, so the two rates compare
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRecords));
}
BENCHMARK(BM_MergedPointKernel)->Unit(benchmark::kMillisecond);

void BM_MergedPointGlmPeer(benchmark::State& state)
{
    RecordLanes records(kRecords);
    LightSet set;
    for (int i = 0; i < 4; ++i)
        set.Point(V(float(i) - 1.5f, 0, 0), 8).innerDistance = 0.5f;
    PreparedList prepared(set);
    struct Light
    {
        glm::vec3 position;
        glm::vec4 colour;
        float inner, span;
        // Points into the prepared record, so the PreparedList must outlive these lights.
        const FalloffTable* table;
    };
    std::vector<Light> lights;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Reading the constants back from the prepared records gives the scalar loop the same
        // positions, colours and falloff tables as the kernel. The cast holds because the records
        // listed under kLightKindPoint are PointLight.
        const auto& p = *reinterpret_cast<const PointLight*>(prepared.list->kinds[kLightKindPoint].records[i]);
        lights.push_back({glm::vec3(p.position.v[0], p.position.v[1], p.position.v[2]),
                          glm::vec4(p.colour.v[0], p.colour.v[1], p.colour.v[2], p.colour.v[3]), p.innerDistance.v[0],
                          p.falloff.entries[17].v[0], &p.falloff});
    }
    for (auto _ : state)
    {
        float total = 0;
        for (size_t r = 0; r < kRecords; ++r)
        {
            const LightVector* l = &records.lanes[6 * r];
            glm::vec4 colour(0);
            for (const Light& light : lights)
            {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                {
                    // L runs from the light to the sample, and the stored directions also point
                    // down z, so a sample facing the light gets a positive dot product.
                    const glm::vec3 L = glm::vec3(l[0].v[k], l[1].v[k], l[2].v[k]) - light.position;
                    const float d2 = glm::dot(L, L);
                    const float inv = 1.0f / std::sqrt(d2);
                    const float c = std::max(0.0f, glm::dot(glm::vec3(l[3].v[k], l[4].v[k], l[5].v[k]), L) * inv);
                    // d2 * inv is the distance without a second root: d2 = 4 gives inv = 0.5 and
                    // distance 2. Within the inner distance the max holds x at 0, so the falloff
                    // is flat there.
                    const float x = std::max(0.0f, d2 * inv - light.inner) * light.span;
                    // The clamp keeps the table index below in range for near and far samples
                    // alike.
                    const float t = std::clamp(kFalloffS1 / (x * x + kFalloffS0), 0.0f, kFalloffTMax);
                    const int i = int(t);
                    // An entry holds both ends of its interval, so one lookup serves the
                    // interpolation: t = 2.25 reads entry 2 and returns a + (b - a) * 0.25.
                    const float a = light.table->entries[i].v[0], b = light.table->entries[i].v[1];
                    // The four samples merge into one weighted scalar first, so the light's colour
                    // is multiplied only once per record.
                    s += kMergedLaneWeights[k] * c * (a + (b - a) * (t - float(i)));
                }
                colour += s * light.colour;
            }
            total += colour.x;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRecords));
}
BENCHMARK(BM_MergedPointGlmPeer)->Unit(benchmark::kMillisecond);

// One wall crossed by the horizon of four tilted samples.
struct RectangleScene
{
    LightSet set;
    LightVector px{}, py{}, pz{}, dx{}, dy{}, dz{};
    uint32_t k = 0;
    RectangleScene()
    {
        // The last two arguments are full widths. The wall stands at x = 2 and spans y from -1 to
        // 1 and z from -1 to 1.5, so it lies partly below the samples at z = 0.
        set.Rectangle(V(2, 0, 0.25f), V(0, 1, 0), V(0, 0, 1), V(-1, 0, 0), 2.0f, 2.5f);
        for (int j = 0; j < 4; ++j)
        {
            px.v[j] = 0.1f * float(j);
            // Sample j leans by 0.1 * j, which gives the four lanes different horizons and so
            // different clipped shapes.
            dx.v[j] = -0.1f * float(j);
            dz.v[j] = -1;
        }
    }
};

void BM_RectangleKernel4(benchmark::State& state)
{
    RectangleScene scene;
    PreparedList prepared(scene.set);
    for (auto _ : state)
    {
        // Rebuilt in each pass because the kernel accumulates into it.
        SampleBlock4 block{{}, &scene.px, &scene.py, &scene.pz, &scene.dx, &scene.dy, &scene.dz, &scene.k};
        AccumulateRectangleLights4(*prepared.list, block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_RectangleKernel4);

// The clipped polygon's form factor in double precision, per sample.
double GlmClippedFormFactor(const glm::dvec3 corners[4], const glm::dvec3& p, const glm::dvec3& n)
{
    // Each of the four edges adds at most two points, so eight slots can't overflow.
    glm::dvec3 polygon[8];
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Corners are taken relative to p, which puts the sample at the origin and its horizon
        // plane through it.
        const glm::dvec3 a = corners[i] - p, b = corners[(i + 1) & 3] - p;
        const double da = glm::dot(a, n), db = glm::dot(b, n);
        if (da > 0)
            polygon[count++] = a;
        // The edge crosses the horizon, so the crossing point is added: da = 3 and db = -1 give a
        // factor of 3 / 4. The signs differ here, so da - db is never zero. A corner exactly on
        // the plane counts as below.
        if ((da > 0) != (db > 0))
            polygon[count++] = a + (b - a) * (da / (da - db));
    }
    double sum = 0;
    // With the wall wholly below the horizon count is 0, the loop and its modulo are skipped, and
    // the result is 0.
    for (int i = 0; i < count; ++i)
    {
        const glm::dvec3 u = glm::normalize(polygon[i]), v = glm::normalize(polygon[(i + 1) % count]);
        const glm::dvec3 w = glm::cross(u, v);
        const double length = glm::length(w);
        // Each edge adds its angle seen from p, times the part of its plane's normal along n.
        // Parallel neighbours, such as two equal points, have no such normal and would divide by
        // zero.
        if (length > 0)
            sum += std::atan2(length, glm::dot(u, v)) * glm::dot(w / length, n);
    }
    // The sum's sign follows the corner order, so corners listed the other way round would end up
    // as 0.
    return std::max(sum, 0.0) / kRectangleEdgeSumDivisor;
}

void BM_RectangleGlmPeer(benchmark::State& state)
{
    RectangleScene scene;
    // a and b are half axes, so 1.25 here matches the width of 2.5 in RectangleScene. Keep the two
    // in step.
    const glm::dvec3 centre(2, 0, 0.25), a(0, 1, 0), b(0, 0, 1.25);
    const glm::dvec3 corners[4] = {centre - a - b, centre + a - b, centre + a + b, centre - a + b};
    for (auto _ : state)
    {
        double out[4];
        // The stored directions point away from the lit side, so they are negated to get the
        // normal that the form factor expects.
        for (int j = 0; j < 4; ++j)
            out[j] = GlmClippedFormFactor(corners, glm::dvec3(scene.px.v[j], scene.py.v[j], scene.pz.v[j]),
                                          -glm::dvec3(scene.dx.v[j], scene.dy.v[j], scene.dz.v[j]));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RectangleGlmPeer);

struct HashScene
{
    LightSet set;
    std::unique_ptr<PreparedList> prepared;
    HashScene()
    {
        std::mt19937 rng(256);
        std::uniform_real_distribution<float> u(-10, 10);
        for (int i = 0; i < 256; ++i)
        {
            // Drawn for every light, even a directional one that ignores it, so the positions
            // don't depend on the kinds chosen below.
            const LightVector p = V(u(rng), u(rng), u(rng));
            // 256 = 6 * 42 + 4, so cases 0 to 3 make 43 lights each and the last two 42 each.
            switch (i % 6)
            {
            case 0: set.Spot(p, V(0, 0, -1), 3, 1); break;
            case 1: set.Point(p, 3); break;
            case 2: set.Directional(V(0, 0, -1)); break;
            case 3: set.Rectangle(p, V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), 1, 1); break;
            case 4: set.Frustum(p, V(0, 0, -1), V(1, 0, 0), V(0, -1, 0), 1, 1, 3); break;
            default: set.Pyramid(p, V(0, 0, -1), V(1, 0, 0), V(0, -1, 0), 1, 1, 3); break;
            }
        }
        // Made last, since it must see the complete set.
        prepared = std::make_unique<PreparedList>(set);
    }
};

void BM_HashLightList256(benchmark::State& state)
{
    HashScene scene;
    for (auto _ : state)
    {
        // A new state per pass keeps one hash from feeding the next. It starts from the same value
        // that the peer uses as its seed.
        LightListHashState hash{0xFFFFFFFFu, 4096, 8};
        HashLightList(*scene.prepared->list, hash);
        benchmark::DoNotOptimize(hash.hash);
    }
    // Throughput counts the range from copies to end, the same bytes that the peer hashes.
    state.SetBytesProcessed(int64_t(state.iterations()) * (scene.prepared->end - scene.prepared->copies));
}
BENCHMARK(BM_HashLightList256);

void BM_HashXxh32Peer(benchmark::State& state)
{
    HashScene scene;
    const size_t bytes = size_t(scene.prepared->end - scene.prepared->copies);
    for (auto _ : state)
        benchmark::DoNotOptimize(XXH32(scene.prepared->copies, bytes, 0xFFFFFFFFu));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_HashXxh32Peer);

} // namespace light_solve_bench
