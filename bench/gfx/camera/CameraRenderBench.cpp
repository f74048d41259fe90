/*
 * Builds a lit grid of quads once and measures it in two ways: through the camera's cull and
 * render, and as bare device calls using stored world matrices. Both benchmarks first ask
 * SceneAvailable and then call GetScene, an order that matters because building the scene
 * registers the very class that SceneAvailable looks for. The scene's device counts draws, which
 * the camera benchmark reads before and after each render. Both report time per renderer from the
 * same RendererCount, so the figures can be set side by side.
 */
#include "support/BenchDisplay.h"
#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "resources/objects/ComponentCreation.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/Manager.h"
#include "object/MessageRegistry.h"
#include "gfx/lights/Light.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "support/ForwardBenchScene.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// One camera's whole render of 10^4 mesh renderers on the null device (cull,
// light culling, node preparation, the per-object light lists, the render
// loop's lists and forward draws), per renderer, lit by a directional light and
// four point lights that each reach a part of the renderers; beside it, as a
// lower bound rather than a peer, the same number of draws issued straight to
// the device, without culling or sorting.

namespace
{

// Builds a one by one quad in the xy plane from four positions and two triangles. The layout is
// set before the channel pointer is taken, because that pointer and its stride depend on it.
// Bounds are rebuilt once the positions are in, and the upload comes last so that it sees finished
// data.
Mesh* MakeQuadMesh()
{
    Mesh* mesh = Make<Mesh>();
    VertexData& data = mesh->GetVertexData();
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    data.ChangeLayout(4, 1u << kVertexChannelPosition, 0, streams, DefaultChannelFormats);
    const VertexData::StridedPointer p = data.GetChannelPointer(kVertexChannelPosition);
    const float positions[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    // Each vertex is three floats, 12 bytes, written at the layout's own stride. Vertex 2 reads
    // from positions + 6, which is (-0.5, 0.5, 0).
    for (int i = 0; i < 4; ++i)
        std::memcpy(p.pointer + i * p.stride, positions + 3 * i, 12);
    // The triangles share the edge between vertices 1 and 2 and wind the same way, so both face
    // the same side.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetSectionCount(1, false);
    mesh->WriteSectionIndices(0, 6, indices, kTopologyTriangles, kSectionIndicesSixteenBit);
    mesh->RebuildBounds();
    mesh->WakeAfterLoad(kMadeInCodeWakeMode);
    mesh->UploadToGpu();
    return mesh;
}

// A light on an entity of its own at the position (a directional light shines down +z).
Light* MakeLight(int32_t type, const Vector3& at, float range)
{
    Entity* entity = Make<Entity>();
    Transform* transform = Make<Transform>();
    entity->AddComponent(transform);
    transform->SetLocalPosition(at);
    entity->Activate();
    auto* light = static_cast<Light*>(CreateAndAttachComponent(nullptr, kLightClassId, entity, nullptr));
    light->SetType(type);
    // A directional light has no use for a range, so the value passed for one is ignored.
    if (type != kLightDirectional)
        light->SetRange(range);
    return light;
}

// Everything both benchmarks share. The device and display are registered elsewhere by address, so
// a Scene must stay in place for as long as the graphics code may use them; GetScene makes it with
// new and doesn't delete it.
struct Scene
{
    DrawCountingDevice device;
    BenchDisplay display;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    Camera* camera = nullptr;
    Mesh* mesh = nullptr;
    // One matrix per renderer in creation order, for the direct draws to replay without touching
    // entities.
    std::vector<Matrix4x4> worlds;
};

Scene& GetScene(int count)
{
    // The count matters on the first call alone; a later call with another count gets the scene
    // already built. Holding a pointer rather than an object means no destructor runs for it at
    // exit.
    static Scene* scene = [count]
    {
        // The thread id and memory manager are set up before the Scene is made, since its members
        // include one built with a memory category.
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        auto* made = new Scene();
        SetThreadGraphicsDevice(&made->device);
        SetMainGraphicsDevice(&made->device);
        SetDisplayManager(&made->display);
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterShaderAndMaterialClasses();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>({kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
        RegisterClass<Camera>(
            {kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, &Camera::CleanupClass});
        RegisterClass<Light>(
            {kLightClassId, "Light", "", false, false, &Light::InitType, nullptr, &Light::CleanupType});
        // Runs after the last registration above, so the tables cover these classes before
        // components are created by class id below.
        GetTypeRegistry()->BuildIdTables();
        StartCameraRenderWorld("camera render bench");

        // One material and one mesh serve all the renderers, so they differ in position alone.
        Material* material = Make<Material>();
        material->Reset();
        material->SetShaderReference(MakeForwardShader(made->ids));
        made->mesh = MakeQuadMesh();
        for (int i = 0; i < count; ++i)
        {
            Entity* entity = Make<Entity>();
            Transform* transform = Make<Transform>();
            entity->AddComponent(transform);
            // Fills rows of 100 along x, with z cycling through seven depths. For i = 250 this
            // gives (0, -48, 155). With 10000 renderers, x and y run from -50 to 49 and z from 150
            // to 156.
            const Vector3 at(float(i % 100) - 50.0f, float(i / 100) - 50.0f, 150.0f + float(i % 7));
            transform->SetLocalPosition(at);
            entity->Activate();
            auto* holder =
                static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
            holder->SetMesh(made->mesh);
            auto* renderer = static_cast<RigidMeshRenderer*>(
                CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
            // The slot count comes first so that slot 0 exists when the material is put in it.
            renderer->SetMaterialCount(1);
            renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
            Matrix4x4 world;
            // Identity plus a translation in column 3 is the whole world matrix here, as the
            // entity gets no parent, rotation or scale.
            world.SetIdentity();
            world.Get(0, 3) = at.x;
            world.Get(1, 3) = at.y;
            world.Get(2, 3) = at.z;
            made->worlds.push_back(world);
        }
        FlushActiveRenderers(true);
        // One light over all of them, and point lights each over a quarter of the grid.
        MakeLight(kLightDirectional, Vector3(0, 0, 0), 0.0f);
        // With a range of 30, the light at x = -25 spans x from -55 to 5 along its own row and
        // overlaps its neighbour, which starts at -5. The middle of the grid, about 35 away from
        // each centre, is out of reach of all four. A grid of 200 has just the rows at y = -50 and
        // -49, which the two lights at y = 25 don't reach.
        for (const Vector3& at : {Vector3(-25, -25, 150), Vector3(25, -25, 150), Vector3(-25, 25, 150),
                                  Vector3(25, 25, 150)})
            MakeLight(kLightPoint, at, 30.0f);
        Entity* entity = Make<Entity>();
        Transform* transform = Make<Transform>();
        entity->AddComponent(transform);
        entity->Activate();
        made->camera = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, entity, nullptr));
        // Reset goes ahead of the setters so that it can't undo them. The far clip of 1000 leaves
        // ample room beyond the grid at z 150 to 156.
        made->camera->Reset();
        made->camera->SetClearMode(2);
        made->camera->SetFarClip(1000.0f);
        return made;
    }();
    return *scene;
}

// Sizes the scene and divides the timings, so it has to return the same number on each call.
int RendererCount()
{
    return BenchSize(10000, 200);
}

// The scene needs an object system of its own: another benchmark of this
// program that made one first leaves these two to a run of their own.
bool SceneAvailable(benchmark::State& state)
{
    // Cached on the first call, before GetScene registers the camera class. Asked again
    // afterwards, the lookup would find this program's own registration and turn away the second
    // benchmark, or a repeated run of the first.
    static const bool own = FindTypeById(kCameraClassId) == nullptr;
    if (!own)
        state.SkipWithError("run alone: --benchmark_filter='CameraRender|DirectDraws'");
    return own;
}

void BM_Gannet_CameraRender(benchmark::State& state)
{
    // Returning here also keeps GetScene from registering the classes again in an object system
    // that already has them.
    if (!SceneAvailable(state))
        return;
    Scene& scene = GetScene(RendererCount());
    int64_t draws = 0;
    int64_t lights = 0;
    for (auto _ : state)
    {
        // The device's counter keeps running, so the draws of one render are a difference. Taking
        // it afresh on each pass also means the result doesn't depend on what EndFrame does to the
        // counter. The reported draws and lights are those of the last iteration.
        const int64_t before = scene.device.draws;
        CameraRenderScope scope;
        // One scope carries the whole pass: the cull fills it, the light count is read from it,
        // and Render draws from it before End closes it. The clean-up calls are timed too.
        CameraRenderScope::Begin(scope);
        scene.camera->CullWithDefaults(scope, 0);
        lights = int64_t(scope.visibleLights.entries.size());
        scene.camera->Render(scope, *GetShaderGlobalState(), nullptr, kRenderSetupTargets);
        scene.camera->ClearTransientRenderList(0);
        CameraRenderScope::End(scope);
        draws = scene.device.draws - before;
        scene.device.EndFrame();
    }
    state.counters["draws"] = double(draws);
    state.counters["lights"] = double(lights);
    // The flags turn the value into time divided by renderers times iterations, in seconds. An
    // iteration of 5 ms over 10000 renderers gives 5e-7, shown as 500n.
    state.counters["ns_per_renderer"] =
        benchmark::Counter(double(RendererCount()), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
// Real time includes work that other threads do while this one waits, which the CPU time of this
// thread alone would miss.
BENCHMARK(BM_Gannet_CameraRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lower bound, not a peer: a world matrix and a draw per renderer straight
// to the device, with no culling, sorting, lights or shadows, which the
// camera's render does and no fair peer leaves out.
void BM_Bound_DirectDraws(benchmark::State& state)
{
    if (!SceneAvailable(state))
        return;
    Scene& scene = GetScene(RendererCount());
    DrawCountingDevice& device = scene.device;
    // Starts from zeros and then takes the index and vertex counts of the quad from MakeQuadMesh,
    // so each draw has the same size as a renderer's mesh.
    DeviceDrawRange range{};
    range.indexCount = 6;
    range.vertexCount = 4;
    for (auto _ : state)
        for (const Matrix4x4& world : scene.worlds)
        {
            device.SetWorldMatrix(world);
            device.DrawBuffers(nullptr, 0, nullptr, 1, &range, nullptr, 0);
        }
    // Dividing by RendererCount is right because GetScene stores one matrix per renderer, making
    // one draw each per iteration.
    state.counters["ns_per_renderer"] =
        benchmark::Counter(double(RendererCount()), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.SetLabel("bound");
}
BENCHMARK(BM_Bound_DirectDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
