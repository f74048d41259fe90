#include "support/BenchDisplay.h"
#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "app/objects/ComponentCreation.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/MeshHolder.h"
#include "gfx/mesh/RigidMeshRenderer.h"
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
#include "scene/renderer/Renderer.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "support/ForwardBenchScene.h"
#include "types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The sample's grid of cubes at two sizes, rendered on the null device by its
// one camera for a fixed number of frames: the main thread's cost per visible
// renderer per frame, so that the growth from 10^3 to 10^4 cubes shows. The
// peer is the same number of draws issued straight to the device.

namespace
{

constexpr int kFramesPerIteration = 10;

// A unit cube, four vertices per face so each face has its own normal as the sample's has.
Mesh* MakeCubeMesh()
{
    Mesh* mesh = Make<Mesh>();
    VertexData& data = mesh->GetVertexData();
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    data.ChangeLayout(24, 1u << kVertexChannelPosition, 0, streams, DefaultChannelFormats);
    const VertexData::StridedPointer p = data.GetChannelPointer(kVertexChannelPosition);
    std::vector<uint16_t> indices;
    int v = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
        {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            for (int corner = 0; corner < 4; ++corner)
            {
                float at[3];
                at[axis] = side;
                at[u] = (corner & 1) ? 0.5f : -0.5f;
                at[w] = (corner & 2) ? 0.5f : -0.5f;
                std::memcpy(p.pointer + (v + corner) * p.stride, at, 12);
            }
            for (int i : {0, 1, 2, 2, 1, 3})
                indices.push_back(uint16_t(v + i));
            v += 4;
        }
    mesh->SetSectionCount(1, false);
    mesh->WriteSectionIndices(0, uint32_t(indices.size()), indices.data(), kTopologyTriangles,
                              kSectionIndicesSixteenBit);
    mesh->RebuildBounds();
    mesh->WakeAfterLoad(kMadeInCodeWakeMode);
    mesh->UploadToGpu();
    return mesh;
}
struct Scene
{
    CountingDevice device;
    BenchDisplay display;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    Camera* camera = nullptr;
    Mesh* mesh = nullptr;
    Material* material = nullptr;
    std::vector<Matrix4x4> worlds;
};

Scene& GetScene()
{
    static Scene* scene = []
    {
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
        RegisterAssetClass();
        RegisterClass<Shader>({kShaderClassId, "Shader"});
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        GraphicsOptions::Register();
        Material::Register();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>({kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
        RegisterClass<Camera>(
            {kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, &Camera::CleanupClass});
        GetTypeRegistry()->BuildIdTables();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateCameraManager();
        ShaderGlobalState::Create();
        StartBackgroundJobQueue("sample cubes bench", "cull", 4);
        InstallCameraCullPassHook();

        made->material = Make<Material>();
        made->material->Reset();
        made->material->SetShaderReference(MakeForwardShader(made->ids));
        made->mesh = MakeCubeMesh();
        Entity* entity = Make<Entity>();
        Transform* transform = Make<Transform>();
        entity->AddComponent(transform);
        entity->Activate();
        made->camera = static_cast<Camera*>(CreateAndAttachComponent(nullptr, kCameraClassId, entity, nullptr));
        made->camera->Reset();
        made->camera->SetClearMode(2);
        made->camera->SetFarClip(1000.0f);
        return made;
    }();
    return *scene;
}

// Grows the grid to count cubes (the sizes run smallest first); every cube
// stays inside the camera's view, 100 to a row.
bool GrowTo(Scene& scene, int count, benchmark::State& state)
{
    if (int(scene.worlds.size()) > count)
    {
        state.SkipWithError("the grid only grows: run the sizes smallest first");
        return false;
    }
    for (int i = int(scene.worlds.size()); i < count; ++i)
    {
        Entity* entity = Make<Entity>();
        Transform* transform = Make<Transform>();
        entity->AddComponent(transform);
        const Vector3 at(float(i % 100) - 50.0f, float(i / 100) - 50.0f, 150.0f + float(i % 7));
        transform->SetLocalPosition(at);
        entity->Activate();
        auto* holder = static_cast<MeshHolder*>(CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
        holder->SetMesh(scene.mesh);
        auto* renderer = static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(scene.material->GetInstanceId(), 0);
        Matrix4x4 world;
        world.SetIdentity();
        world.Get(0, 3) = at.x;
        world.Get(1, 3) = at.y;
        world.Get(2, 3) = at.z;
        scene.worlds.push_back(world);
    }
    FlushActiveRenderers(true);
    return true;
}

int CubeCount(benchmark::State& state)
{
    return BenchSize(int(state.range(0)), int(state.range(0)) / 50);
}

void SetPerRendererFrame(benchmark::State& state, int count)
{
    state.counters["ns_per_renderer_frame"] =
        benchmark::Counter(double(count) * kFramesPerIteration,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Gannet_SampleCubesFrames(benchmark::State& state)
{
    Scene& scene = GetScene();
    const int count = CubeCount(state);
    if (!GrowTo(scene, count, state))
        return;
    int64_t draws = 0;
    for (auto _ : state)
    {
        const int64_t before = scene.device.draws;
        for (int frame = 0; frame < kFramesPerIteration; ++frame)
        {
            CameraRenderScope scope;
            CameraRenderScope::Begin(scope);
            scene.camera->CullWithDefaults(scope, 0);
            scene.camera->Render(scope, *GetShaderGlobalState(), nullptr, kRenderSetupTargets);
            scene.camera->ClearTransientRenderList(0);
            CameraRenderScope::End(scope);
            scene.device.EndFrame();
        }
        draws = (scene.device.draws - before) / kFramesPerIteration;
    }
    // Every cube is in view: a frame draws each once.
    state.counters["draws_per_frame"] = double(draws);
    SetPerRendererFrame(state, count);
}
BENCHMARK(BM_Gannet_SampleCubesFrames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: a world matrix and a draw per cube per frame, straight to the device.
void BM_Peer_SampleCubesDirectDraws(benchmark::State& state)
{
    Scene& scene = GetScene();
    const int count = CubeCount(state);
    if (int(scene.worlds.size()) < count && !GrowTo(scene, count, state))
        return;
    CountingDevice& device = scene.device;
    DeviceDrawRange range{};
    range.indexCount = 36;
    range.vertexCount = 24;
    for (auto _ : state)
        for (int frame = 0; frame < kFramesPerIteration; ++frame)
        {
            for (int i = 0; i < count; ++i)
            {
                device.SetWorldMatrix(scene.worlds[size_t(i)]);
                device.DrawBuffers(nullptr, 0, nullptr, 1, &range, nullptr, 0);
            }
            device.EndFrame();
        }
    SetPerRendererFrame(state, count);
}
BENCHMARK(BM_Peer_SampleCubesDirectDraws)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
