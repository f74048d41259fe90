/*
 * Builds a grid of entities that share one triangle mesh, each with a transform, a mesh holder and
 * a rigid mesh renderer, and times RigidMeshRenderer::FillDrawNodes over them. The first GetScene
 * call starts the object system and makes the scene; later calls hand back the same scene, so this
 * work stays out of the timed loop. The scene keeps plain renderer pointers, which the fill
 * context reads as one array. A single queue takes the nodes of a pass and is emptied before the
 * next.
 */
#include "resources/objects/ComponentCreation.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Asset.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The rigid mesh renderer's draw-node filler over the visible renderers of a
// frame, with nothing to upload; no peer: the figure is the time per node.

namespace
{

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

struct Scene
{
    std::vector<RenderableBase*> renderers;
};

Mesh* MakeTriangleMesh()
{
    Mesh* mesh = Make<Mesh>();
    VertexData& data = mesh->GetVertexData();
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    data.ChangeLayout(3, 1u << kVertexChannelPosition, 0, streams, DefaultChannelFormats);
    const VertexData::StridedPointer p = data.GetChannelPointer(kVertexChannelPosition);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The stride belongs to the layout, so positions are copied vertex by vertex: vertex 2 lands
    // at pointer + 2 * stride and takes floats 6 to 8, 12 bytes being three floats.
    for (int i = 0; i < 3; ++i)
        std::memcpy(p.pointer + i * p.stride, positions + 3 * i, 12);
    const uint16_t indices[3] = {0, 1, 2};
    mesh->SetSectionCount(1, false);
    mesh->WriteSectionIndices(0, 3, indices, kTopologyTriangles, kSectionIndicesSixteenBit);
    mesh->RebuildBounds();
    mesh->WakeAfterLoad(kMadeInCodeWakeMode);
    mesh->UploadToGpu();
    return mesh;
}

// Only the first call's count has an effect, because the static scene is built once and then
// returned as it is.
Scene& GetScene(int count)
{
    // Declared ahead of the scene, so it exists before the set-up passes its address on and is
    // destroyed after the scene.
    static NullGraphicsDevice device;
    static Scene scene = [count]
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        SetThreadGraphicsDevice(&device);
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterAssetClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>(
            {kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
        // Comes after the last RegisterClass call, so that the tables cover the classes registered
        // above.
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        Mesh* mesh = MakeTriangleMesh();
        Scene made;
        for (int i = 0; i < count; ++i)
        {
            Entity* entity = Make<Entity>();
            Transform* transform = Make<Transform>();
            entity->AddComponent(transform);
            // Lays the entities out in rows of 100: number 250 goes to x 50, y 2, z 1.
            transform->SetLocalPosition(Vector3(float(i % 100), float(i / 100), 1.0f));
            entity->Activate();
            auto* holder = static_cast<MeshHolder*>(
                CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
            holder->SetMesh(mesh);
            auto* renderer = static_cast<RigidMeshRenderer*>(
                CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
            // Empty material slots draw with the default material, or none here.
            renderer->SetMaterialCount(1);
            // The returned box is dropped; asking here keeps the first request out of the timed
            // loop.
            renderer->GetWorldAABB();
            made.renderers.push_back(renderer);
        }
        return made;
    }();
    return scene;
}

int RendererCount()
{
    return BenchSize(10000, 200);
}

void BM_RigidMeshFillDrawNodes(benchmark::State& state)
{
    Scene& scene = GetScene(RendererCount());
    DrawNodeQueue queue;
    DrawNodeFillContext context;
    context.renderables = scene.renderers.data();
    context.count = uint32_t(scene.renderers.size());
    context.queue = &queue;
    for (auto _ : state)
    {
        // The context is reused by every iteration, so its position goes back to the start before
        // each fill.
        context.position = 0;
        RigidMeshRenderer::FillDrawNodes(context);
        benchmark::DoNotOptimize(queue.nodes.data());
        // Emptying the queue is needed to keep nodes from piling up, but it is not part of the
        // figure, so the clock stops for it.
        state.PauseTiming();
        queue.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.renderers.size()));
}
BENCHMARK(BM_RigidMeshFillDrawNodes)->Unit(benchmark::kMicrosecond);

} // namespace
