/*
 * Measures three stages of shadow map work on generated scenes: sorting the casters, drawing them,
 * and computing the cascade views. The sort benchmarks share one read-only scene, and the two peer
 * sorts start from the same unsorted entries as the engine's own. The drawing benchmark builds a
 * second scene with real materials and a device that counts draws, which needs the memory manager,
 * the devices and the type registry brought up in that order. The projection benchmark fills a job
 * by hand and borrows its groups from the sort scene.
 */
#include "gfx/camera/shadows/ShadowSettings.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "gfx/lighting/LightSettings.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "support/BenchScale.h"
#include "support/BenchDrawing.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <random>
#include <vector>

// Shadow maps: the caster sort keys of 10^5 caster records with their sort
// against boost's pdqsort and std::sort on the same 16-byte entries (per
// entry); one view's caster drawing of 10^4 casters with caster materials on
// the null device, every caster drawn (per caster); and the projection set-up
// of a directional light with 4 cascades.

namespace
{

// Parallel arrays in which index i means the same caster throughout. Records point into the
// materials array and groups into the bounds vector, so a copied scene would still point at the
// old one; it is built in place and handed out by const reference.
struct CasterScene
{
    explicit CasterScene(uint32_t count)
    {
        // The fixed seed gives the same sequence of numbers in each run, so figures from different
        // runs describe the same scene.
        std::mt19937 random(91);
        // The key's material part is the material's instance id: a scene's few
        // hundred materials, so that neither sort finds those bytes all equal.
        for (uint32_t m = 0; m < kMaterials; ++m)
            materials[m].owner = int32_t(2 * (m + 1));
        // The arrays get their final size before the loop below takes addresses of the boxes;
        // growing bounds later would leave the groups with dangling pointers.
        nodes.resize(count);
        bounds.resize(count);
        records.resize(count);
        groups.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            DrawNode& node = nodes[i];
            node = DrawNode{};
            node.sortingKey = random() % 4096;
            // The value above bit 6 is 2 for about one node in eight and 1 for the rest, so the
            // word is 128 or 64.
            node.typeWord = (random() % 8 == 0 ? 2u : 1u) << 6;
            node.submeshCount = uint16_t(random() % 8 == 0 ? 2 : 0);
            // Centres run from -100 to 99 in x and from 0 to 0.995 in z. The view-projection is
            // the identity, which leaves these depths unchanged.
            bounds[i] = AABB(Vector3(float(random() % 200) - 100.0f, 0.0f, float(random() % 200) * 0.005f),
                             Vector3(1, 1, 1));
            records[i] = ShadowCasterData{uint32_t(random() % 4), 0, nullptr, &materials[random() % kMaterials]};
            groups[i] = ShadowCasterGroup{&bounds[i], int32_t(i), 1u, int32_t(i), int32_t(i + 1)};
        }
        viewProjection.SetIdentity();
    }
    // Computes the keys one caster at a time, apart from the timed build, to give the sort
    // benchmarks their unsorted input.
    std::vector<ShadowCasterSortEntry> Entries() const
    {
        // The keys the build makes: the same material ids.
        std::vector<ShadowCasterSortEntry> entries(records.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            entries[i].key = MakeShadowCasterSortKey(nodes[i], records[i], viewProjection, bounds[i],
                                                     uint32_t(records[i].material->owner));
            // Both halves carry the caster's index: caster 3 gets 0x0000000300000003. The 64-bit
            // cast must come before the shift, or the upper half would be lost.
            entries[i].indices = (uint64_t(i) << 32) | i;
        }
        return entries;
    }

    // Owners are 2 * (m + 1), so the 300 materials have the even ids from 2 to 600.
    static constexpr uint32_t kMaterials = 300;
    MaterialState materials[kMaterials];
    std::vector<DrawNode> nodes;
    std::vector<AABB> bounds;
    std::vector<ShadowCasterData> records;
    std::vector<ShadowCasterGroup> groups;
    Matrix4x4 viewProjection;
};

// Built on the first call and kept until the program ends. The projection benchmark relies on that
// lifetime, since its job holds groups that point into this scene.
const CasterScene& SortScene()
{
    static CasterScene scene(BenchSize(100000u, 2000u));
    return scene;
}

// Looks at the key alone, so entries with equal keys may end in either order; the indices break no
// ties.
bool EntryLess(const ShadowCasterSortEntry& a, const ShadowCasterSortEntry& b)
{
    return a.key < b.key;
}

void BM_ShadowCasterKeysBuildAndSort(benchmark::State& state)
{
    const CasterScene& scene = SortScene();
    // One slot per record, allocated ahead of the timing and overwritten from the scene in each
    // round. The scene itself stays unsorted, so no copy has to be restored here.
    std::vector<ShadowCasterSortEntry> entries(scene.records.size());
    for (auto _ : state)
    {
        const int32_t count = BuildShadowCasterSortKeys(scene.viewProjection, 0, scene.groups.data(),
                                                        int32_t(scene.groups.size()), scene.records.data(),
                                                        scene.nodes.data(), entries.data());
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries.size()));
}
BENCHMARK(BM_ShadowCasterKeysBuildAndSort)->Unit(benchmark::kMicrosecond);

// Runs a sort that works in place. Each round must first restore the unsorted entries, otherwise
// every round after the first would time the sorting of already sorted data.
template <class Sort> void RunSort(benchmark::State& state, Sort sort)
{
    const std::vector<ShadowCasterSortEntry> built = SortScene().Entries();
    // Declared outside the loop so that the vector keeps its capacity: after the first round the
    // assignment copies into memory it already has. The copy is made while the clock is paused.
    std::vector<ShadowCasterSortEntry> entries;
    for (auto _ : state)
    {
        state.PauseTiming();
        entries = built;
        state.ResumeTiming();
        sort(entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(built.size()));
}

void BM_ShadowCasterSortOurs(benchmark::State& state)
{
    RunSort(state, [](std::vector<ShadowCasterSortEntry>& e) { SortShadowCasterEntries(e.data(), int32_t(e.size())); });
}
BENCHMARK(BM_ShadowCasterSortOurs)->Unit(benchmark::kMicrosecond);

void BM_ShadowCasterSortPeerPdqsort(benchmark::State& state)
{
    // Uses the same comparison function as the std::sort benchmark, so these two differ in the
    // algorithm and not in the ordering rule.
    RunSort(state, [](std::vector<ShadowCasterSortEntry>& e) { boost::sort::pdqsort(e.begin(), e.end(), &EntryLess); });
}
BENCHMARK(BM_ShadowCasterSortPeerPdqsort)->Unit(benchmark::kMicrosecond);

void BM_ShadowCasterSortPeerStdSort(benchmark::State& state)
{
    RunSort(state, [](std::vector<ShadowCasterSortEntry>& e) { std::sort(e.begin(), e.end(), &EntryLess); });
}
BENCHMARK(BM_ShadowCasterSortPeerStdSort)->Unit(benchmark::kMicrosecond);

// A mesh renderer's draw as the device sees it: one indexed quad per caster.
void DrawCasterQuad(const DrawNode*, uint32_t, const uint32_t*, uint32_t)
{
    // The braces zero the fields that are not set here. Six indices over four vertices describe
    // two triangles, and no buffers are passed.
    DeviceDrawRange range{};
    range.indexCount = 6;
    range.vertexCount = 4;
    GetGraphicsDevice()->DrawBuffers(nullptr, 0, nullptr, 1, &range, nullptr, 0);
}
// Sends one device draw per item, so batching does not lower the draw count: a batch of five items
// gives five draws, as five single callbacks would.
void DrawCasterQuads(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    for (int32_t i = 0; i < request.count; ++i)
        DrawCasterQuad(nodes, request.items[i].nodeIndex, binding, request.items[i].subset);
}

// A shader with a forward pass and a shadow-caster pass, both with programs the null device runs.
Shader* MakeCasterShader(ShaderPropertyIdSet& ids, const char* name)
{
    return MakeBenchShader(ids, name, {"ForwardBase", "ShadowCaster"});
}

// 10^4 caster nodes of a directional light's job over eight caster materials,
// one in eight two-sided, collected into records and groups as the job does.
struct MaterialCasterScene
{
    // The memory manager comes first: the scene's members allocate.
    static MaterialCasterScene* Make(uint32_t count)
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        // The members are constructed before the constructor body runs, so the set-up above cannot
        // move into it. The one caller keeps the result in a static pointer and does not delete
        // it, which keeps the registered device alive.
        return new MaterialCasterScene(count);
    }

    explicit MaterialCasterScene(uint32_t count)
    {
        // The member device is registered by address for this thread and as the main device, so
        // the scene must stay where it was allocated. The draw callbacks reach it through
        // GetGraphicsDevice.
        SetThreadGraphicsDevice(&device);
        SetMainGraphicsDevice(&device);
        EnsureShaderObjectSystem();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        ShaderGlobalState::Create();

        static const char* const kNames[8] = {"CasterA", "CasterB", "CasterC", "CasterD",
                                              "CasterE", "CasterF", "CasterG", "CasterH"};
        for (const char* name : kNames)
        {
            // The leading :: is needed: inside this struct a plain Make finds the static member
            // that builds the scene and hides the global template.
            Material* material = ::Make<Material>();
            material->Reset();
            material->SetShaderReference(MakeCasterShader(ids, name));
            // The vector must be complete before the node loop, because nodes store addresses of
            // its elements and a later push_back could move them.
            slots.push_back(DrawNodeMaterialSlot{material->GetState(), -1});
        }
        light.type = kLightDirectional;
        job = ShadowMapJob::Create(light);
        std::mt19937 random(91);
        for (uint32_t i = 0; i < count; ++i)
        {
            DrawNode& node = job->casterNodes.GetNode(job->casterNodes.AppendNode());
            const Vector3 centre(float(random() % 200) - 100.0f, 0.0f, float(random() % 200) * 0.005f);
            node.worldMatrix.SetTranslate(centre);
            node.worldBounds = AABB(centre, Vector3(1, 1, 1));
            node.sortingKey = random() % 4096;
            // Bit 0 is set on every node here, and the value from bit 6 up is 1 or 2, so the word
            // is 65 or 129.
            node.typeWord = 1u | ((random() % 8 == 0 ? 2u : 1u) << 6);
            node.signValue = 1.0f;
            // A node carries both callbacks, one for a single draw and one for a batch; both end
            // in the same quad draw.
            node.drawCallback = &DrawCasterQuad;
            node.batchCallback = &DrawCasterQuads;
            node.materials = &slots[random() % slots.size()];
            node.materialCount = 1;
        }
        // Runs after the last node is appended, since the records and groups that the benchmark
        // draws are gathered from the finished nodes.
        CollectShadowCasters(*job);
        viewProjection.SetIdentity();
    }

    DrawCountingDevice device;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    // Nodes hold pointers to these elements, so the vector must not grow once the scene is built.
    std::vector<DrawNodeMaterialSlot> slots;
    LightSettings light{MemoryCategory::Default};
    ShadowMapJob* job = nullptr;
    Matrix4x4 viewProjection;
};

void BM_DrawShadowCastersNullDevice(benchmark::State& state)
{
    static MaterialCasterScene* scene = MaterialCasterScene::Make(BenchSize(10000u, 500u));
    ShadowMapJob& job = *scene->job;
    // One state object serves all rounds, so whatever drawing leaves in it carries over into the
    // next round.
    ShaderGlobalState renderState;
    int64_t draws = 0;
    for (auto _ : state)
    {
        // The device's count keeps running across rounds. The difference gives the draws of one
        // round, and the counter reports the last round's figure rather than a sum.
        const int64_t before = scene->device.draws;
        DrawShadowCasters(0, scene->viewProjection, renderState, job.casterGroups.data(),
                          int32_t(job.casterGroups.size()), job.casterRecords.data(), job.casterNodes.nodes.data(),
                          true);
        draws = scene->device.draws - before;
    }
    state.counters["casters"] = double(job.casterGroups.size());
    state.counters["draws"] = double(draws);
    // The flags multiply the caster count by the iterations, divide by the time and invert the
    // result, which gives seconds per caster. With 10,000 casters and 1 ms a round that is 1e-7 s,
    // or 100 ns.
    state.counters["ns_per_caster"] =
        benchmark::Counter(double(job.casterGroups.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(job.casterGroups.size()));
}
BENCHMARK(BM_DrawShadowCastersNullDevice)->Unit(benchmark::kMicrosecond);

void BM_SetupShadowProjectionFourCascades(benchmark::State& state)
{
    LightSettings light(MemoryCategory::Default);
    light.type = kLightDirectional;
    // The light stands 20 units up and its third axis points straight down. The inverse is taken
    // from this pose, so it has to be computed afterwards, and both are set before the job is
    // created from the light.
    light.worldPose.SetAxesAndPosition(Vector3(0, 20, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0));
    light.worldPose.Invert(light.inverseWorldPose);
    ShadowMapJob* job = ShadowMapJob::Create(light);
    job->width = job->height = 2048;
    job->cascadeCount = 4;
    // Four cascades need five borders: the second cascade, for example, runs from 0.1 to 0.25.
    const float fractions[5] = {0.0f, 0.1f, 0.25f, 0.5f, 1.0f};
    std::copy(fractions, fractions + 5, job->camera.splitFractions);
    job->camera.projection.SetPerspective(60.0f, 1.0f, 0.3f, 500.0f);
    Matrix4x4 flip;
    // The negated z goes into the matrix that is inverted, while cameraToWorld stays the identity.
    // The result leads from clip space to a camera space whose z has the opposite sign to the
    // projection's own.
    flip.SetScale(Vector3(1, 1, -1));
    (job->camera.projection * flip).Invert(job->camera.clipToWorld);
    job->camera.cameraToWorld.SetIdentity();
    job->camera.nearDistance = 0.3f;
    job->camera.farDistance = 500.0f;
    job->camera.shadowDistance = 150.0f;
    // No collection step runs in this benchmark, so the box around the casters is given by hand.
    job->casterMin = Vector3(-100, 0, 0);
    job->casterMax = Vector3(100, 10, 150);
    const CasterScene& scene = SortScene();
    // Takes at most 1,000 groups, or fewer if the scene is smaller. They still point at the boxes
    // of the static scene, which outlives the job.
    const uint32_t groups = std::min<uint32_t>(1000u, uint32_t(scene.groups.size()));
    for (uint32_t i = 0; i < groups; ++i)
        job->casterGroups.PushBack(scene.groups[i]);
    for (auto _ : state)
    {
        ComputeShadowViews(*job);
        benchmark::DoNotOptimize(job->samplingMatrices);
    }
    job->ReleaseJob();
}
BENCHMARK(BM_SetupShadowProjectionFourCascades)->Unit(benchmark::kMicrosecond);

} // namespace
