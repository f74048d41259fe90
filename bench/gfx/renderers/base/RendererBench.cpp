/*
 * Times the upkeep of many renderers and the same bounds arithmetic in glm. GetScene builds one
 * set of entities with varied transforms, and every benchmark here draws on it. The first two go
 * through the renderers themselves, the third reads world matrices from the transforms inside its
 * loop, and the last two start from matrices copied out beforehand by Matrices. Comparing the
 * groups separates the cost of the arithmetic from the cost of reaching the data.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "SceneBenchSetup.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <vector>

// The renderer's scene upkeep: the flush of pending renderers (entry writes with
// their bounds transforms), and the transform-data refresh with the bounds
// transform against the same bounds transform written with glm.

namespace
{

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Parallel arrays: renderers[i] is a component of entities[i].
struct Scene
{
    std::vector<Entity*> entities;
    std::vector<BenchRenderer*> renderers;
};

Scene& GetScene(int count)
{
    // Only the first call's count has an effect; later calls get the same scene whatever they
    // pass. The callers here all pass RendererCount().
    static Scene scene = [count]
    {
        InitSceneBenchObjects();
        Scene made;
        for (int i = 0; i < count; ++i)
        {
            Entity* entity = Make<Entity>();
            Transform* transform = Make<Transform>();
            entity->AddComponent(transform);
            // Lays the entities out in rows of 100. Entity 250 stands at (50, 2, 1), turned by 50
            // and 40 degrees and scaled by 2 along x, so the matrices mix rotation with uneven
            // scale.
            transform->SetLocalPosition(Vector3(float(i % 100), float(i / 100), 1.0f));
            transform->SetLocalEulerAngles(Vector3(float(i % 7) * 10.0f, float(i % 11) * 5.0f, 0.0f), 0);
            transform->SetLocalScale(Vector3(1.0f + float(i % 3), 1.0f, 1.0f));
            entity->Activate();
            // The transform joined before activation; the renderer is added to an entity that is
            // already active.
            BenchRenderer* renderer = Make<BenchRenderer>();
            entity->AddComponent(renderer);
            made.entities.push_back(entity);
            made.renderers.push_back(renderer);
        }
        // Clears the backlog left by creating the renderers, so no benchmark pays for it.
        FlushActiveRenderers(true);
        return made;
    }();
    return scene;
}

int RendererCount()
{
    return BenchSize(10000, 200);
}

void BM_FlushActiveRenderers(benchmark::State& state)
{
    Scene& scene = GetScene(RendererCount());
    for (auto _ : state)
    {
        // A flush uses up the pending renderers, so each pass has to queue them again or it would
        // time an empty flush. The pause keeps that work out of the result.
        state.PauseTiming();
        for (BenchRenderer* renderer : scene.renderers)
        {
            renderer->OnTransformChanged();
            renderer->SetInActiveList(true);
        }
        state.ResumeTiming();
        FlushActiveRenderers(true);
    }
    benchmark::DoNotOptimize(GetRendererRegistry().GetEntryAABB(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.renderers.size()));
    // The flushes leave their entries marked dirty; the list is emptied once here, after the
    // timing.
    GetRendererRegistry().ClearDirtyList();
}
BENCHMARK(BM_FlushActiveRenderers)->Unit(benchmark::kMicrosecond);

void BM_RendererTransformAndBounds(benchmark::State& state)
{
    Scene& scene = GetScene(RendererCount());
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (BenchRenderer* renderer : scene.renderers)
        {
            // Marked on every pass so that the bounds read on the next line have to be worked out
            // afresh.
            renderer->MarkTransformChanged();
            // The sum gives each result a use, so the compiler cannot remove the work.
            sum += renderer->GetWorldAABB().m_Extent.x;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.renderers.size()));
}
BENCHMARK(BM_RendererTransformAndBounds)->Unit(benchmark::kMicrosecond);

// The peer: each renderer's world matrix read from its transform into a glm
// matrix, the centre taken through it and the extents through its absolute values.
void BM_GlmTransformAndBounds(benchmark::State& state)
{
    Scene& scene = GetScene(RendererCount());
    struct Box
    {
        glm::vec3 center, extent;
    };
    // The same box that BenchRenderer sets as its local bounds. The two must stay equal for the
    // comparison to hold.
    std::vector<Box> local(scene.renderers.size(),
                           {glm::vec3(0.5f, 1.0f, -0.25f), glm::vec3(1.0f, 2.0f, 0.5f)});
    std::vector<Box> world(scene.renderers.size());
    // Looked up ahead of the loop, so finding the transform is not timed but copying its matrix
    // is.
    std::vector<Transform*> transforms;
    for (Entity* entity : scene.entities)
        transforms.push_back(static_cast<Transform*>(entity->GetTransform()));
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < transforms.size(); ++i)
        {
            Matrix4x4 m;
            transforms[i]->CopyWorldMatrix(m);
            glm::mat4 g;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    g[c][r] = m.Get(r, c);
            // The fourth component of 1 lets the matrix's translation act on the centre.
            const glm::vec3 center = glm::vec3(g * glm::vec4(local[i].center, 1.0f));
            // Extents are half sizes and must not turn negative or cancel out, hence the absolute
            // values. A quarter turn about z takes (1, 2, 0.5) to (2, 1, 0.5); with the signs
            // kept, x would come out as -2. The translation column is left out, since moving a box
            // does not resize it.
            const glm::mat3 a =
                glm::mat3(glm::vec3(glm::abs(g[0])), glm::vec3(glm::abs(g[1])), glm::vec3(glm::abs(g[2])));
            world[i] = {center, a * local[i].extent};
            sum += world[i].extent.x;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(transforms.size()));
}
BENCHMARK(BM_GlmTransformAndBounds)->Unit(benchmark::kMicrosecond);

} // namespace

namespace
{

// The bounds transform alone, over matrices already at hand, to show what the
// refresh above spends beyond the world-matrix fetch both sides share.
std::vector<Matrix4x4>& Matrices()
{
    // A snapshot taken on first use; a transform changed later would not show up in it.
    static std::vector<Matrix4x4> matrices = []
    {
        std::vector<Matrix4x4> out;
        for (Entity* entity : GetScene(RendererCount()).entities)
        {
            Matrix4x4 m;
            static_cast<Transform*>(entity->GetTransform())->CopyWorldMatrix(m);
            out.push_back(m);
        }
        return out;
    }();
    return matrices;
}

void BM_TransformAABBOnly(benchmark::State& state)
{
    const std::vector<Matrix4x4>& matrices = Matrices();
    // Again the local box of BenchRenderer, so the result can be set beside the refresh benchmark.
    const AABB local(Vector3(0.5f, 1.0f, -0.25f), Vector3(1.0f, 2.0f, 0.5f));
    std::vector<AABB> world(matrices.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < matrices.size(); ++i)
            TransformAABB(local, matrices[i], world[i]);
        // The boxes are never read, so this keeps their computation alive.
        benchmark::DoNotOptimize(world.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(matrices.size()));
}
BENCHMARK(BM_TransformAABBOnly)->Unit(benchmark::kMicrosecond);

void BM_GlmAABBOnly(benchmark::State& state)
{
    // Converted before the loop, unlike in BM_GlmTransformAndBounds, where the conversion is part
    // of every timed step.
    std::vector<glm::mat4> matrices;
    for (const Matrix4x4& m : Matrices())
    {
        glm::mat4 g;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                g[c][r] = m.Get(r, c);
        matrices.push_back(g);
    }
    const glm::vec3 center(0.5f, 1.0f, -0.25f), extent(1.0f, 2.0f, 0.5f);
    // Centres and extents go to two separate arrays here, while the loop above writes one AABB per
    // matrix.
    std::vector<glm::vec3> centers(matrices.size()), extents(matrices.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < matrices.size(); ++i)
        {
            const glm::mat4& g = matrices[i];
            centers[i] = glm::vec3(g * glm::vec4(center, 1.0f));
            extents[i] =
                glm::mat3(glm::vec3(glm::abs(g[0])), glm::vec3(glm::abs(g[1])), glm::vec3(glm::abs(g[2]))) *
                extent;
        }
        benchmark::DoNotOptimize(centers.data());
        benchmark::DoNotOptimize(extents.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(matrices.size()));
}
BENCHMARK(BM_GlmAABBOnly)->Unit(benchmark::kMicrosecond);

} // namespace
