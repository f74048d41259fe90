// End to end on the recording device: a scene file with a camera, a shadowed
// directional light, a point light and three mesh renderers (one transparent)
// is written with the object-file writer, loaded, culled by the camera and
// drawn by the render loop's forward path; and a generated first scene in a
// data folder, loaded by the scene manager as the player loads it, drawn
// frame by frame by its cameras.
#include "app/GlobalJobQueue.h"
#include "app/ShellServices.h"
#include "resources/objects/ObjectUnloading.h"
#include "app/settings/ApplicationSettings.h"
#include "app/SharedOperations.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/compression/CompressionCodecs.h"
#include "core/memory/NewTagged.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/PackageArchiveWriter.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshTestSupport.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "app/quality/QualityLevels.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "core/containers/EventCallbackLists.h"
#include "scene/effects/ShaderSettings.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "resources/packages/StreamedPackageLoadOperation.h"
#include "gfx/lights/Light.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "shell/ShellFrameSteps.h"
#include "support/FixedDisplay.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// On the threaded device the markers wait until the render thread has run
// everything recorded before them, so that the log keeps the order.
ThreadedGraphicsDevice* g_Threaded = nullptr;
void Mark(const std::string& text)
{
    if (g_Threaded)
        g_Threaded->FinishAndWait();
    Log().push_back(text);
}

// Writes what the render loop leaves on the device into one log with the
// hooks' markers: clears, draws (by the x of the object's world position),
// scissors and the device's matrices.
class StreamDevice : public RecordingGraphicsDevice
{
public:
    explicit StreamDevice(bool ownsCaps = true) : RecordingGraphicsDevice(ownsCaps) {}
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override
    {
        RecordingGraphicsDevice::Clear(flags, color, depth, stencil);
        Log().push_back("clear");
        clearColors.push_back(color);
        clearFlags.push_back(flags);
    }
    void SetWorldMatrix(const Matrix4x4& matrix) override
    {
        RecordingGraphicsDevice::SetWorldMatrix(matrix);
        worldX = matrix.Get(0, 3);
    }
    void SetWorldMatrixWithKind(const Matrix4x4& matrix, int32_t kind) override
    {
        RecordingGraphicsDevice::SetWorldMatrixWithKind(matrix, kind);
        worldX = matrix.Get(0, 3);
    }
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
        Log().push_back("draw " + std::to_string(int(worldX)) + (scissor ? " scissor" : ""));
        if (scissor)
            drawScissor = scissorRect;
    }
    void SetScissorRect(const RectInt& rect) override
    {
        RecordingGraphicsDevice::SetScissorRect(rect);
        scissor = true;
        scissorRect = rect;
    }
    void DisableScissor() override
    {
        RecordingGraphicsDevice::DisableScissor();
        scissor = false;
    }
    void SetDeviceFlagD(bool value) override
    {
        RecordingGraphicsDevice::SetDeviceFlagD(value);
        overrideMode = value;
    }
    bool GetDeviceFlagD() override { return overrideMode; }
    void SetProjectionMatrix(const Matrix4x4& m) override
    {
        RecordingGraphicsDevice::SetProjectionMatrix(m);
        projection = m;
    }
    void SetViewMatrix(const Matrix4x4& m) override
    {
        RecordingGraphicsDevice::SetViewMatrix(m);
        view = m;
    }

    float worldX = 0.0f;
    std::vector<Color> clearColors;
    std::vector<uint32_t> clearFlags;
    bool scissor = false;
    RectInt scissorRect{};
    RectInt drawScissor{};
    bool overrideMode = false;
    Matrix4x4 projection;
    Matrix4x4 view;
};

RenderTexture* g_ShadowMap = nullptr;
int g_CasterData = 0;
StreamDevice* g_Backend = nullptr;
GraphicsDevice* CreateStreamBackend(int32_t, uint32_t)
{
    g_Backend = NewTagged<StreamDevice>(kGraphicsDeviceCategory, false);
    return g_Backend;
}

} // namespace

class RenderLoopAcceptanceTest : public MaterialTest, public ::testing::WithParamInterface<bool>
{
public:
    static void RegisterSceneClasses()
    {
        RegisterMaterialClasses();
        RegisterTextureClass();
        RegisterRenderTextureClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterRendererClass();
        if (!GetFormerFieldNameRegistry())
            CreateFormerFieldNameRegistry();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>(
            {kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
        RegisterClass<Camera>(
            {kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, &Camera::CleanupClass});
        RegisterClass<Light>(
            {kLightClassId, "Light", "", false, false, &Light::InitType, nullptr, &Light::CleanupType});
        RegisterClass<QualityLevels>({kQualityLevelsClassId, "QualityLevels"});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterSceneRenderOptionsClass();
    }

protected:
    // Whether the test draws through the threaded device to the backend.
    virtual bool Threaded() const
    {
        return GetParam();
    }

    void SetUp() override
    {
        Log().clear();
        SetThreadGraphicsDevice(&device);
        if (Threaded())
        {
            // Everything the test draws goes through the render thread to the backend.
            GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = &CreateStreamBackend;
            InstallThreadedGraphicsDevice();
            g_Threaded = static_cast<ThreadedGraphicsDevice*>(
                CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread));
            ASSERT_NE(g_Threaded, nullptr);
            SetThreadGraphicsDevice(g_Threaded);
        }
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        LightList::Destroy();
        SetUpMaterialsWith(&RegisterSceneClasses);
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        InitManagerSlotTypes();
        FlushActiveRenderers(true);
        StartBackgroundJobQueue("render loop acceptance", "cull", 2);
        savedPrepared = GetPreparedRenderDataHooks();
        InstallCameraCullPassHook();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();

        // Shadows on: a quality level with a shadow mode and distance.
        quality = static_cast<QualityLevels*>(
            CreateObjectOfType(QualityLevels::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(quality, nullptr);
        if (quality->GetLevels().empty())
            quality->GetLevels().push_back(QualityLevel());
        for (QualityLevel& level : quality->GetLevels())
        {
            level.shadowMode = 2;
            level.shadowDistance = 100.0f;
            level.lightLimit = 4;
        }
        SetManager(kQualityLevelsSlot, quality);

        // The shadow-caster preparation and drawing are the camera code's
        // (not built yet): these stand in and mark their place in the stream.
        ForwardShadowHooks& shadows = GetForwardShadowHooks();
        shadows.prepareShadowCasters = [](const RenderLoopCullResults&, const ActiveLight&,
                                          const AABB&) -> void* { return &g_CasterData; };
        ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
        // The stand-ins' data is no shadow job: nothing of the real path may touch it.
        maps.releaseShadowCasters = nullptr;
        maps.renderScreenSpaceShadows = nullptr;
        maps.setCascadeParameters = nullptr;
        maps.renderShadowCasters = [](void* data, ShaderGlobalState&,
                                      ShadowMapResult& result) -> RenderTexture*
        {
            Mark(data == &g_CasterData ? "shadow casters" : "shadow casters?");
            // A shadow pass switches the device's override mode off.
            GetGraphicsDevice()->SetDeviceFlagD(false);
            result.worldToShadow[0].SetIdentity();
            return g_ShadowMap;
        };
        // The camera's own steps, marked on their way.
        RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
        cameraHooks = hooks;
        hooks.drawSky = [](CameraView& camera)
        {
            Mark("sky");
            s_Real.drawSky(camera);
        };
        hooks.runCommandBuffers = [](CameraView& camera, int32_t event)
        {
            Mark("event " + std::to_string(event));
            s_Real.runCommandBuffers(camera, event);
        };
        s_Real = cameraHooks;

        g_ShadowMap = NewTagged<RenderTexture>(MemoryCategory(50), MemoryCategory(50));
        g_ShadowMap->SetWidth(1024);
        g_ShadowMap->SetHeight(1024);

        BuildShaders();
        BuildMesh();
    }
    void TearDown() override
    {
        if (context.loop)
            RenderLoop::ReleaseForCamera(context);
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        if (loadedScenes)
        {
            for (Scene* scene : GetSceneManager()->GetScenes())
            {
                scene->DestroyRoots();
                scene->DestroySceneManagers();
            }
            DestroySceneManager();
            SetManager(kSceneRenderOptionsSlot, nullptr);
            GetSceneServices().destroySceneObjectsForLoad = nullptr;
        }
        SetManager(kApplicationSettingsSlot, nullptr);
        DestroySceneObject(mesh);
        FlushActiveRenderers(true);
        SetManager(kQualityLevelsSlot, nullptr);
        DestroySceneObject(quality);
        DeleteTagged(g_ShadowMap, MemoryCategory(50));
        ShaderGlobalState::Destroy();
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        ShutdownDefaultJobQueue();
        GetPreparedRenderDataHooks() = savedPrepared;
        ForgetShaderInMaterialsNow(nullptr);
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        LightList::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        MaterialTest::TearDown();
        if (g_Threaded)
        {
            g_Threaded->FinishAndWait();
            DeleteTagged(g_Threaded, kGraphicsDeviceCategory);
            DestroyAdditionalDevices();
            g_Threaded = nullptr;
            g_Backend = nullptr;
        }
    }
    // The device the draws reach: the fixture's, or the render thread's backend.
    StreamDevice& Stream()
    {
        if (g_Threaded)
            g_Threaded->FinishAndWait();
        return g_Threaded ? *g_Backend : device;
    }

    // Forward base and forward add passes with programs every device runs.
    Shader* LitShader(const char* name, bool castsShadows = false)
    {
        const StoredPass base = PassWithPrograms("ForwardBase");
        const StoredPass add = PassWithPrograms("ForwardAdd");
        Shader* shader = castsShadows
                             ? Build(StoredForm(name, {StoredSub({base, add, PassWithPrograms("ShadowCaster")})}))
                             : Build(StoredForm(name, {StoredSub({base, add})}));
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        EXPECT_NE(runtime, nullptr);
        if (!runtime)
            return shader;
        for (ShaderPass* pass : runtime->GetSubShaders()[0]->passes)
            AttachPrograms(*pass, shader);
        return shader;
    }
    void AttachPrograms(ShaderPass& pass, Shader* shader)
    {
        pass.SetRenderState(StoredRenderState{}, pass.GetPropertyIds());
        AttachTestPrograms(pass, shader, "Lit");
    }
    void BuildShaders()
    {
        opaque = MakeMaterial(LitShader("Lit"));
        transparent = MakeMaterial(LitShader("LitTransparent"));
        transparent->SetRenderQueue(3000);
    }
    void BuildMesh()
    {
        mesh =
            static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {Vector3(-0.5f, -0.5f, 0), Vector3(0.5f, -0.5f, 0), Vector3(-0.5f, 0.5f, 0),
                             Vector3(0.5f, 0.5f, 0)});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2, 2, 1, 3}}});
        mesh->UpdateSectionVertexRange(0);
        mesh->ComputeSectionBounds(0);
        mesh->RebuildBoundsNoNotify();
        mesh->WakeAfterLoad(kMadeInCodeWakeMode);
        mesh->MarkModified(1u << kVertexChannelPosition, true);
    }

    Entity* NewEntity(const Vector3& position)
    {
        Entity* entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* transform = static_cast<Transform*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        entity->Activate();
        entities.push_back(entity);
        return entity;
    }
    template <class T> T* Attach(Entity* entity, int32_t classId)
    {
        return static_cast<T*>(CreateAndAttachComponent(nullptr, classId, entity, nullptr));
    }

    // The scene: the camera at z = -10 looking down +z; opaque quads at x = -2
    // (lit by the point light) and x = 2, the transparent one at x = 0, z = 2.
    void BuildScene()
    {
        Entity* cameraEntity = NewEntity(Vector3(0, 0, -10));
        Camera* camera = Attach<Camera>(cameraEntity, kCameraClassId);
        camera->Reset();
        camera->SetClearMode(2);
        // A second camera of the frame, drawn after the first into the same target.
        Camera* second = Attach<Camera>(NewEntity(Vector3(0, 0, -12)), kCameraClassId);
        second->Reset();
        second->SetClearMode(2);
        second->SetDepth(1.0f);

        Light* sun = Attach<Light>(NewEntity(Vector3(0, 10, 0)), kLightClassId);
        sun->SetType(kLightDirectional);
        sun->SetShadowKind(1);
        Light* point = Attach<Light>(NewEntity(Vector3(-2, 0, -1)), kLightClassId);
        point->SetType(kLightPoint);
        point->SetRange(1.5f);

        for (const Vector3& at : {Vector3(-2, 0, 0), Vector3(2, 0, 1), Vector3(0, 0, 2)})
        {
            Entity* entity = NewEntity(at);
            Attach<MeshHolder>(entity, kMeshHolderClassId);
            Attach<RigidMeshRenderer>(entity, kRigidMeshRendererClassId)->SetMaterialCount(1);
        }
    }

    // Writes every entity and its components into one object file, destroys
    // them and loads the file back.
    void SaveAndLoad(const std::string& path)
    {
        std::vector<SceneObject*> objects;
        for (Entity* entity : entities)
        {
            objects.push_back(entity);
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
                objects.push_back(entity->GetComponentAtIndex(i));
        }
        {
            ObjectFileBuilder file;
            for (size_t i = 0; i < objects.size(); ++i)
                file.Name(*objects[i], int64_t(i + 1));
            for (size_t i = 0; i < objects.size(); ++i)
                ASSERT_TRUE(file.Add(int64_t(i + 1), *objects[i])) << i;
            ASSERT_TRUE(file.Save(path.c_str()));
        }
        const size_t count = objects.size();
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        FlushActiveRenderers(true);

        // As a scene load reads its file: ids reserved, so the objects belong to the scene, not the file.
        ObjectStore* store = GetObjectStore();
        DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
        ASSERT_EQ(store->LoadFileObjects(path.c_str(), nullptr, -1, true, nullptr, &ids), 0);
        store->AwakeLoadedObjects();
        ASSERT_EQ(ids.size(), count);
        for (InstanceId id : ids)
        {
            SceneObject* object = FindLiveObject(id);
            ASSERT_NE(object, nullptr) << id;
            if (auto* entity = dynamic_cast<Entity*>(object))
                entities.push_back(entity);
            else
                Keep(object);
        }
        PickFirstCamera();
        // What a scene load's activation pass does for its roots.
        for (Entity* entity : entities)
            entity->Activate();
    }

    // The player's way in: every entity, its components and the scene's own
    // objects go into the first scene's file of a data folder beside an empty
    // data archive; the folder becomes the file system's data folder and
    // current directory with the archive mounted, and the scene manager loads
    // the first scene, which activates the entities and binds the scene's
    // managers. The made objects are gone before the load.
    void WriteDataFolderAndLoadFirstScene(const std::vector<SceneObject*>& sceneObjects)
    {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(dir.Path()) / (std::string("Frames") + kDataFolderSuffix);
        fs::create_directories(folder);
        std::vector<SceneObject*> objects;
        for (Entity* entity : entities)
        {
            objects.push_back(entity);
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
                objects.push_back(entity->GetComponentAtIndex(i));
        }
        objects.insert(objects.end(), sceneObjects.begin(), sceneObjects.end());
        {
            ObjectFileBuilder file;
            for (size_t i = 0; i < objects.size(); ++i)
                file.Name(*objects[i], int64_t(i + 1));
            for (size_t i = 0; i < objects.size(); ++i)
                ASSERT_TRUE(file.Add(int64_t(i + 1), *objects[i])) << i;
            ASSERT_TRUE(file.Save((folder / kFirstSceneFile).string().c_str()));
        }
        {
            PackageArchiveWriter archive;
            uint32_t crc = 0;
            ASSERT_TRUE(archive.Open((folder / kDataSubfolderName).string().c_str(), false) &&
                        archive.SetChunkedCompression(kCompressionLz4, 1, kPackageOutputBlockSize) &&
                        archive.Finish(crc));
        }
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        for (SceneObject* object : sceneObjects)
            DestroySceneObject(object);
        FlushActiveRenderers(true);

        FileSystem* files = GetFileSystem();
        files->SetDataFolder(folder.string().c_str());
        files->SetCurrentDirectory(folder.string().c_str());
        files->Mount(folder.string().c_str(), (folder / kDataSubfolderName).string().c_str());
        GetSceneServices().destroySceneObjectsForLoad = &DestroySceneEntities;
        DestroySceneManager();
        CreateSceneManager();
        loadedScenes = true;
        ASSERT_EQ(LoadFirstScene(false), nullptr);
        Scene* scene = GetSceneManager()->GetActiveScene();
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->GetBuildIndex(), 0);
        SceneRootList& roots = scene->GetRoots();
        for (ListNode* node = roots.head.next; node != &roots.head; node = node->next)
        {
            Entity* entity = static_cast<SceneRootLink*>(node)->owner->GetEntity();
            ASSERT_NE(entity, nullptr);
            EXPECT_TRUE(entity->IsEffectivelyActive()) << "the load activates the stored-active roots";
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
                Keep(entity->GetComponentAtIndex(i));
        }
        PickFirstCamera();
    }

    // A loaded camera, light, mesh holder or renderer goes to its list.
    void Keep(SceneObject* object)
    {
        if (auto* found = dynamic_cast<Camera*>(object))
            cameras.push_back(found);
        else if (auto* light = dynamic_cast<Light*>(object))
            lights.push_back(light);
        else if (auto* holder = dynamic_cast<MeshHolder*>(object))
            holders.push_back(holder);
        else if (auto* renderer = dynamic_cast<RigidMeshRenderer*>(object))
            renderers.push_back(renderer);
    }
    // The camera with the lowest depth renders first.
    void PickFirstCamera()
    {
        std::sort(cameras.begin(), cameras.end(),
                  [](const Camera* a, const Camera* b) { return a->GetDepth() < b->GetDepth(); });
        camera = cameras.empty() ? nullptr : cameras[0];
    }

    // The mesh and the materials are made in code: the loaded holders and
    // renderers take them.
    void WireAssets()
    {
        for (MeshHolder* holder : holders)
            holder->SetMesh(mesh);
        for (size_t i = 0; i < renderers.size(); ++i)
            renderers[i]->SetMaterialNoNotify((i == 2 ? transparent : opaque)->GetInstanceId(), 0);
        FlushActiveRenderers(true);
    }

    // Culls the camera and draws it through its render loop; check runs while
    // the cull's data (its light table) still lives.
    void CullAndRender(Camera& which, CameraRenderContext& renderContext,
                       const std::function<void(const PreparedRenderData&)>& check)
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        which.CullWithDefaults(scope, 0);
        ASSERT_EQ(scope.culled, 1);
        PreparedRenderData* prepared = CameraRenderScope::GetPreparedRenderData(scope);
        ASSERT_NE(prepared, nullptr);
        CameraCullInputs inputs;
        BuildCameraCullInputs(scope.culling, scope, inputs);
        // The prepared data scheduled the nodes' light lists.
        WaitForJobGroup(prepared->lightLists.jobGroup);
        ASSERT_TRUE(prepared->lightLists.Covers(prepared->nodes.GetNodeCount()));
        RenderLoopCullResults results;
        results.renderPath = kRenderPathForward;
        results.cullInputs = &inputs;
        results.lights = &prepared->lights;
        results.lightCandidates = NodeLightCandidates::Of(prepared->lightLists, prepared->nodes.GetNodeCount());
        BindCameraRenderContext(which, renderContext);
        ASSERT_NE(RenderLoop::Create(which, prepared->nodes, prepared, renderContext), nullptr);
        Stream().ClearCalls();
        Log().clear();
        RenderLoop::Execute(renderContext, results, nullptr, false);
        check(*prepared);
        RenderLoop::ReleaseForCamera(renderContext);
        CameraRenderScope::End(scope);
    }

    StreamDevice device;
    FixedDisplay screen{800, 600};
    QualityLevels* quality = nullptr;
    Material* opaque = nullptr;
    Material* transparent = nullptr;
    Mesh* mesh = nullptr;
    Camera* camera = nullptr;
    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<MeshHolder*> holders;
    std::vector<RigidMeshRenderer*> renderers;
    std::vector<Entity*> entities;
    TempDir dir;
    bool loadedScenes = false;
    CameraRenderContext context;
    RenderLoopCameraHooks cameraHooks;
    PreparedRenderDataHooks savedPrepared;
    static inline RenderLoopCameraHooks s_Real;
};

TEST_P(RenderLoopAcceptanceTest, ALoadedSceneIsCulledAndDrawnInTheForwardOrder)
{
    BuildScene();
    SaveAndLoad(dir / "Acceptance.scene");
    ASSERT_EQ(cameras.size(), 2u);
    ASSERT_EQ(lights.size(), 2u);
    ASSERT_EQ(renderers.size(), 3u);
    ASSERT_EQ(holders.size(), 3u);
    WireAssets();

    GraphicsDevice& current = *GetGraphicsDevice();
    current.SetDeviceFlagD(true);
    CullAndRender(
        *camera, context,
        [&](const PreparedRenderData& prepared)
        {
            ASSERT_EQ(prepared.nodes.GetNodeCount(), 3u);
            ASSERT_EQ(prepared.lights.entries.size(), 2u);
            const ActiveLight* pointLight = nullptr;
            for (const ActiveLight& light : prepared.lights.entries)
                if (light.type == kLightPoint)
                    pointLight = &light;
            ASSERT_NE(pointLight, nullptr);
            ASSERT_TRUE(pointLight->hasScissor);
            StreamDevice& device = Stream();

            // Shadows, the clear, the opaque base passes nearest first, the point
            // light's add pass on the object it reaches, the sky, the opaque image
            // effects point, then the transparent object.
            const std::vector<std::string> expected = {
                "shadow casters",  "clear",    "event 10", "draw -2",  "draw 2",
                "draw -2 scissor", "event 11", "sky",      "event 12", "event 13",
                "event 16",        "draw 0",   "event 17"};
            EXPECT_EQ(Log(), expected);

            // The add pass was clipped to the light's rectangle on the camera's pixel rect.
            StreamDevice probe;
            SetScissorFromViewportRect(pointLight->scissor, pointLight->stereo != 0, camera->GetPixelRect(),
                                       false, probe);
            EXPECT_GT(probe.scissorRect.width, 0);
            EXPECT_LT(probe.scissorRect.width, 800) << "a light's rectangle, not the whole view";
            EXPECT_EQ(device.drawScissor.x, probe.scissorRect.x);
            EXPECT_EQ(device.drawScissor.y, probe.scissorRect.y);
            EXPECT_EQ(device.drawScissor.width, probe.scissorRect.width);
            EXPECT_EQ(device.drawScissor.height, probe.scissorRect.height);
            EXPECT_FALSE(device.scissor) << "and the scissor is off again after it";

            // The camera's own matrices at the end, and the override mode as it was.
            EXPECT_EQ(std::memcmp(&device.projection, &camera->GetProjectionMatrix(), sizeof(Matrix4x4)), 0);
            EXPECT_EQ(std::memcmp(&device.view, &camera->GetWorldToViewMatrix(), sizeof(Matrix4x4)), 0);
            // The render thread's own waits are not the loop's.
            std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
            calls.erase(std::remove_if(calls.begin(), calls.end(),
                                       [](const RecordingGraphicsDevice::Call& call)
                                       { return call.name == "FinishAndWait"; }),
                        calls.end());
            size_t lastDraw = 0, lastProjection = 0, lastView = 0;
            for (size_t i = 0; i < calls.size(); ++i)
            {
                if (calls[i].name == "DrawBuffers")
                    lastDraw = i;
                else if (calls[i].name == "SetProjectionMatrix")
                    lastProjection = i;
                else if (calls[i].name == "SetViewMatrix")
                    lastView = i;
            }
            EXPECT_LT(lastDraw, lastProjection) << "the end matrices come after the last draw";
            EXPECT_LT(lastProjection, lastView);
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().name, "SetDeviceFlagD");
            EXPECT_TRUE(device.overrideMode) << "the shadow pass switched it off; the loop puts it back";
            EXPECT_TRUE(current.GetDeviceFlagD());

            // The end point without effects: its command buffers run and the camera keeps its target.
            camera->SetCurrentTarget(g_ShadowMap);
            Log().clear();
            RenderLoop::RunImageEffects(context, nullptr, false);
            EXPECT_EQ(Log(), (std::vector<std::string>{"event 18", "event 19"}));
            EXPECT_EQ(camera->GetCurrentTarget(), g_ShadowMap);
            camera->SetCurrentTarget(nullptr);
        });

    // The second camera of the frame draws into the same target: shadow maps
    // are kept per camera (its cascades fit its own view), so it draws the
    // main light's casters once itself.
    CameraRenderContext secondContext;
    CullAndRender(*cameras[1], secondContext,
                  [&](const PreparedRenderData&)
                  {
                      ASSERT_FALSE(Log().empty());
                      EXPECT_EQ(Log().front(), "shadow casters");
                      EXPECT_EQ(std::count(Log().begin(), Log().end(), "shadow casters"), 1);
                      EXPECT_EQ(std::count(Log().begin(), Log().end(), "draw -2 scissor"), 1);
                  });
}

// A generated first scene, loaded from its data folder by the scene manager,
// drawn frame by frame by its cameras through the shell's render step: two
// screen cameras in ascending depth after a render-texture camera, each frame
// one device frame; the second frame in linear colour space.
TEST_P(RenderLoopAcceptanceTest, ALoadedSceneIsDrawnByItsCamerasThroughTheFrameRenderStep)
{
    Entity* first = NewEntity(Vector3(0, 0, -10));
    Camera* screenCamera = Attach<Camera>(first, kCameraClassId);
    screenCamera->Reset();
    screenCamera->SetClearMode(2);
    screenCamera->SetClearColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
    // Layer 3 is not in the first camera's mask.
    screenCamera->SetVisibleLayers(~(1u << 3));
    Camera* overlay = Attach<Camera>(NewEntity(Vector3(0, 0, -10)), kCameraClassId);
    overlay->Reset();
    overlay->SetClearMode(3);
    overlay->SetDepth(1.0f);
    overlay->SetVisibleLayers(0);
    Camera* textureCamera = Attach<Camera>(NewEntity(Vector3(0, 0, -10)), kCameraClassId);
    textureCamera->Reset();
    textureCamera->SetDepth(-1.0f);
    textureCamera->SetVisibleLayers(0);
    Light* sun = Attach<Light>(NewEntity(Vector3(0, 10, 0)), kLightClassId);
    sun->SetType(kLightDirectional);

    // 100 quads at x = -50..49 on layers 0..3, every tenth behind the camera.
    for (int32_t i = 0; i < 100; ++i)
    {
        Entity* entity = NewEntity(Vector3(float(i - 50), 0.0f, i % 10 == 9 ? -30.0f : 100.0f + float(i)));
        entity->SetLayer(uint32_t(i % 4));
        Attach<MeshHolder>(entity, kMeshHolderClassId);
        Attach<RigidMeshRenderer>(entity, kRigidMeshRendererClassId)->SetMaterialCount(1);
    }
    // The scene's render options: linear fog, which every frame hands the device.
    auto* options = static_cast<SceneRenderOptions*>(
        CreateObjectOfType(SceneRenderOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_NE(options, nullptr);
    options->Reset();
    options->SetFogEnabled(true);
    options->SetFogMode(kFogLinear);
    options->SetFogStart(5.0f);
    options->SetFogEnd(50.0f);
    WriteDataFolderAndLoadFirstScene({options});
    ASSERT_EQ(cameras.size(), 3u);
    ASSERT_EQ(lights.size(), 1u);
    ASSERT_EQ(renderers.size(), 100u);
    ASSERT_EQ(holders.size(), 100u);
    SceneRenderOptions* loadedOptions = GetSceneRenderOptions();
    ASSERT_NE(loadedOptions, nullptr) << "the scene's options are bound to their slot";
    EXPECT_TRUE(loadedOptions->GetFogEnabled());
    EXPECT_EQ(loadedOptions->GetFogEnd(), 50.0f);
    ApplicationSettings settings;
    SetManager(kApplicationSettingsSlot, &settings);
    for (MeshHolder* holder : holders)
        holder->SetMesh(mesh);
    // The renderer at x = 4 has a material of queue 3000.
    std::vector<int32_t> expectedOpaque;
    int32_t transparentX = 4;
    for (RigidMeshRenderer* renderer : renderers)
    {
        auto* transform = static_cast<Transform*>(renderer->GetEntity()->GetComponent(Transform::GetClassTypeInfo()));
        const Vector3 at = transform->GetLocalPosition();
        const int32_t x = int32_t(at.x);
        renderer->SetMaterialNoNotify((x == transparentX ? transparent : opaque)->GetInstanceId(), 0);
        const bool visible = at.z > 0.0f && renderer->GetEntity()->GetLayer() != 3;
        if (visible && x != transparentX)
            expectedOpaque.push_back(x);
    }
    FlushActiveRenderers(true);
    // Nearest first: the opaque quads' depth grows with x.
    std::sort(expectedOpaque.begin(), expectedOpaque.end());

    Camera* target = cameras[0];
    ASSERT_EQ(target->GetDepth(), -1.0f);
    const bool formatSupported = GetGraphicsCaps().renderTextureFormatSupported[0];
    GetGraphicsCaps().renderTextureFormatSupported[0] = true;
    RenderTexture* texture = static_cast<RenderTexture*>(
        CreateObjectOfType(RenderTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    texture->SetWidth(64);
    texture->SetHeight(64);
    target->SetTargetTexture(texture);
    target->DetachFromUpdater();
    target->AttachToUpdater();
    Camera* main = cameras[1];

    // The order is what this frame shows: one draw per renderer, not the
    // combined runs that their shared mesh and material would make.
    struct NoCombinedDraws
    {
        bool (*kept)() = GetForwardDrawHooks().combinedDrawsEnabled;
        NoCombinedDraws() { GetForwardDrawHooks().combinedDrawsEnabled = [] { return false; }; }
        ~NoCombinedDraws() { GetForwardDrawHooks().combinedDrawsEnabled = kept; }
    } noCombinedDraws;
    InstallShellFrameSteps();
    for (int frame = 0; frame < 2; ++frame)
    {
        settings.colorSpace = frame;
        Stream().ClearCalls();
        Stream().clearColors.clear();
        Stream().clearFlags.clear();
        Log().clear();
        ASSERT_TRUE(RenderFrame(true));
        std::vector<RecordingGraphicsDevice::Call> calls = Stream().Calls();
        // The render thread's own waits are not the frame's.
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const RecordingGraphicsDevice::Call& call)
                                   { return call.name == "FinishAndWait"; }),
                    calls.end());
        auto count = [&](const char* name)
        { return std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.name == name; }); };
        EXPECT_EQ(count("BeginFrame"), 1) << frame;
        EXPECT_EQ(count("EndFrame"), 1) << frame;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, "EndFrame");
        // The screen cameras leave the window bound: the back end's own
        // back-buffer surfaces, whichever device recorded the binding.
        RenderSurface* boundColor = nullptr;
        RenderSurface* boundDepth = nullptr;
        RenderSurface* windowColor = nullptr;
        RenderSurface* windowDepth = nullptr;
        Stream().GetActiveColorSurface(boundColor, 0);
        Stream().GetActiveDepthSurface(boundDepth);
        Stream().GetBackBufferColorSurface(windowColor);
        Stream().GetBackBufferDepthSurface(windowDepth);
        EXPECT_EQ(boundColor, windowColor) << frame;
        EXPECT_EQ(boundDepth, windowDepth) << frame;

        // One draw per visible renderer, in the loop's order, the transparent one last.
        std::vector<std::string> draws;
        for (const std::string& line : Log())
            if (line.rfind("draw ", 0) == 0)
                draws.push_back(line);
        std::vector<std::string> expected;
        for (int32_t x : expectedOpaque)
            expected.push_back("draw " + std::to_string(x));
        expected.push_back("draw " + std::to_string(transparentX));
        EXPECT_EQ(draws, expected) << frame;

        // The first screen camera's set-up: its pixel viewport, its clear colour, its matrices.
        RectInt pixels;
        RoundRectToPixels(main->GetViewportPixels(), pixels);
        bool viewportSeen = false;
        for (const auto& call : calls)
            if (call.name == "SetViewport" && call.arguments == test_support::ArgumentText(pixels))
                viewportSeen = true;
        EXPECT_TRUE(viewportSeen) << frame;
        EXPECT_EQ(std::memcmp(&Stream().projection, &main->GetProjectionMatrix(), sizeof(Matrix4x4)), 0);
        EXPECT_EQ(std::memcmp(&Stream().view, &main->GetWorldToViewMatrix(), sizeof(Matrix4x4)), 0);
        // Begin frame comes first; the texture camera's target binding precedes the screen's clear.
        size_t begin = 0, firstClear = calls.size(), firstDraw = calls.size(), end = 0;
        for (size_t i = 0; i < calls.size(); ++i)
        {
            if (calls[i].name == "BeginFrame")
                begin = i;
            else if (calls[i].name == "Clear" && firstClear == calls.size())
                firstClear = i;
            else if (calls[i].name == "DrawBuffers" && firstDraw == calls.size())
                firstDraw = i;
            else if (calls[i].name == "EndFrame")
                end = i;
        }
        EXPECT_LT(begin, firstClear);
        EXPECT_LT(firstClear, firstDraw);
        EXPECT_LT(firstDraw, end);
        // The texture camera clears its 64 x 64 target first, then the screen
        // cameras in ascending depth: the colour clear of depth 0, the depth-only clear of depth 1.
        size_t textureViewport = calls.size(), screenViewport = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].name == "SetViewport")
            {
                if (calls[i].arguments == test_support::ArgumentText(RectInt{0, 0, 64, 64}) &&
                    textureViewport == calls.size())
                    textureViewport = i;
                if (calls[i].arguments == test_support::ArgumentText(pixels) && screenViewport == calls.size())
                    screenViewport = i;
            }
        EXPECT_LT(textureViewport, screenViewport) << frame;
        // The screen camera in order: the window's target bound, its viewport,
        // its clear, then its draws.
        bool boundBetween = false;
        for (size_t i = textureViewport; i < screenViewport && i < calls.size(); ++i)
            boundBetween = boundBetween || calls[i].name.rfind("SetRenderTargets", 0) == 0;
        EXPECT_TRUE(boundBetween) << frame;
        size_t screenClear = calls.size(), screenDraw = calls.size();
        for (size_t i = screenViewport; i < calls.size(); ++i)
        {
            if (calls[i].name == "Clear" && screenClear == calls.size())
                screenClear = i;
            if (calls[i].name == "DrawBuffers" && screenDraw == calls.size())
                screenDraw = i;
        }
        EXPECT_LT(screenClear, screenDraw) << frame;
        EXPECT_LT(screenDraw, end) << frame;
        const std::vector<uint32_t>& flags = Stream().clearFlags;
        ASSERT_GE(flags.size(), 3u);
        EXPECT_EQ(flags.end()[-2] & kClearColor, kClearColor);
        EXPECT_EQ(flags.back() & kClearColor, 0u);
        const std::vector<Color>& colours = Stream().clearColors;
        const Color background = frame == 0 ? main->GetClearColor() : ColorSrgbToLinear(main->GetClearColor());
        EXPECT_EQ(colours.end()[-2], background) << frame;
        // The scene's options reached the device.
        EXPECT_EQ(GetGraphicsDevice()->GetSceneConstants().fogStart.x, 5.0f) << frame;
        EXPECT_EQ(GetGraphicsDevice()->GetSceneConstants().fogEnd.x, 50.0f) << frame;
    }
    target->SetTargetTexture(nullptr);
    DestroySceneObject(texture);
    GetGraphicsCaps().renderTextureFormatSupported[0] = formatSupported;
}

// The real shadow path: a directional light with shadows over two quads whose
// shader has a shadow-caster pass. The camera's own preparation and drawing
// replace the stand-ins; the map is cleared and its casters drawn before the
// opaque pass.
TEST_P(RenderLoopAcceptanceTest, ADirectionalLightsShadowMapIsDrawnBeforeTheOpaquePass)
{
    InstallShadowMapHooks();
    const bool ownPool = GetRenderTexturePool() == nullptr;
    if (ownPool)
        CreateRenderTexturePool();
    Shader* casting = LitShader("LitCasting", true);
    Material* castingMaterial = MakeMaterial(casting);
    Entity* cameraEntity = NewEntity(Vector3(0, 0, -10));
    Camera* view = Attach<Camera>(cameraEntity, kCameraClassId);
    view->Reset();
    view->SetClearMode(2);
    Light* sun = Attach<Light>(NewEntity(Vector3(0, 10, 0)), kLightClassId);
    sun->SetType(kLightDirectional);
    sun->SetShadowKind(1);
    for (const Vector3& at : {Vector3(-2, 0, 0), Vector3(2, 0, 1)})
    {
        Entity* entity = NewEntity(at);
        Attach<MeshHolder>(entity, kMeshHolderClassId)->SetMesh(mesh);
        RigidMeshRenderer* renderer = Attach<RigidMeshRenderer>(entity, kRigidMeshRendererClassId);
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(castingMaterial->GetInstanceId(), 0);
    }
    FlushActiveRenderers(true);
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool nativeShadows = caps.renderTextureFormatSupported[kShadowFormatNative];
    caps.renderTextureFormatSupported[kShadowFormatNative] = true;

    InstallShellFrameSteps();
    Stream().ClearCalls();
    Log().clear();
    ASSERT_TRUE(RenderFrame(true));
    Stream();

    const std::vector<std::string>& log = Log();
    const auto opaque = std::find(log.begin(), log.end(), "event 10");
    ASSERT_NE(opaque, log.end());
    const auto mapClear = std::find(log.begin(), opaque, "clear");
    ASSERT_NE(mapClear, opaque) << "the shadow map is cleared before the opaque pass";
    const long casterDraws =
        std::count_if(mapClear, opaque, [](const std::string& line) { return line.rfind("draw ", 0) == 0; });
    // The two small quads share the caster pass: one dynamic batch draws both.
    EXPECT_EQ(casterDraws, 1) << "both quads are drawn into the map as one batch";
    EXPECT_EQ(std::count_if(opaque, log.end(), [](const std::string& line) { return line.rfind("draw ", 0) == 0; }),
              1)
        << "and then lit as one batch too";

    // One cascade: the casters draw inside a scissor one pixel in from the map's edges.
    std::vector<RecordingGraphicsDevice::Call> calls = Stream().Calls();
    auto at = [&](const char* name)
    {
        return std::find_if(calls.begin(), calls.end(), [&](const auto& call) { return call.name == name; });
    };
    const auto passOn = at("SetShadowPassValues");
    ASSERT_NE(passOn, calls.end());
    EXPECT_EQ(passOn->arguments, test_support::ArgumentText(1, 1));
    const auto scissor = at("SetScissorRect");
    ASSERT_NE(scissor, calls.end());
    EXPECT_LT(scissor, passOn);
    // The camera's target is bound again before the opaque draws.
    const auto passOff = std::find_if(passOn + 1, calls.end(),
                                      [](const auto& call) { return call.name == "SetShadowPassValues"; });
    ASSERT_NE(passOff, calls.end());
    const auto rebind = std::find_if(passOff, calls.end(), [](const auto& call)
                                     { return call.name.rfind("SetRenderTargets", 0) == 0; });
    const auto nextDraw =
        std::find_if(passOff, calls.end(), [](const auto& call) { return call.name == "DrawBuffers"; });
    EXPECT_LT(rebind, nextDraw);
    caps.renderTextureFormatSupported[kShadowFormatNative] = nativeShadows;
    if (ownPool)
    {
        GetRenderTexturePool()->DestroyAll();
        DeleteRenderTexturePool();
    }
}

namespace
{
std::vector<std::string> g_ShadowEvents;
const void* g_CastersSeen = nullptr;
const void* g_LightMatrixSeen = nullptr;
void OnShadowCasters(IndexArray* casters, RendererListDescriptor*)
{
    g_ShadowEvents.push_back("casters");
    g_CastersSeen = casters;
}
// The kind lists' listeners take the camera component (a streak renderer reads
// its matrices), whichever list runs them.
Camera* g_CasterCameraSeen = nullptr;
void OnCasterKind(RenderableBase**, int32_t count, Camera* camera, const Matrix4x4* worldToLight)
{
    g_ShadowEvents.push_back("kind " + std::to_string(count) + (camera ? " camera" : ""));
    g_CasterCameraSeen = camera;
    g_LightMatrixSeen = worldToLight;
}
} // namespace

// The preparation of a culled scene's shadow lights: nothing for empty bounds
// or a point light without cube targets, the map formats by device, the map
// halved for two cascades, and the caster events with the record's arrays.
// The preparation records nothing on the device: it runs on the serial one only.
class SerialRenderLoopAcceptanceTest : public RenderLoopAcceptanceTest
{
protected:
    bool Threaded() const override
    {
        return false;
    }
};

TEST_F(SerialRenderLoopAcceptanceTest, ShadowPreparationChoosesFormatsAndCallsTheCasterEvents)
{
    Material* castingMaterial = MakeMaterial(LitShader("LitCasting", true));
    Camera* view = Attach<Camera>(NewEntity(Vector3(0, 0, -10)), kCameraClassId);
    view->Reset();
    Light* sun = Attach<Light>(NewEntity(Vector3(0, 10, 0)), kLightClassId);
    sun->SetType(kLightDirectional);
    sun->SetShadowKind(1);
    Light* lamp = Attach<Light>(NewEntity(Vector3(0, 0, -1)), kLightClassId);
    lamp->SetType(kLightPoint);
    lamp->SetRange(20.0f);
    lamp->SetShadowKind(1);
    for (const Vector3& at : {Vector3(-2, 0, 0), Vector3(2, 0, 1)})
    {
        Entity* entity = NewEntity(at);
        Attach<MeshHolder>(entity, kMeshHolderClassId)->SetMesh(mesh);
        RigidMeshRenderer* renderer = Attach<RigidMeshRenderer>(entity, kRigidMeshRendererClassId);
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(castingMaterial->GetInstanceId(), 0);
        renderers.push_back(renderer);
    }
    FlushActiveRenderers(true);
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool savedNative = caps.nativeShadowMapRenderTexture, savedCube = caps.supportsCubeRenderTextures,
               savedDepth = caps.nativeDepthRenderTexture;
    bool savedFormats[kRenderTextureFormatCount];
    std::copy(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported),
              savedFormats);
    ShaderSettings shaderSettings{MemoryCategory::Default, 0};
    for (int32_t tier = 0; tier < kGraphicsTierCount; ++tier)
        shaderSettings.GetTierDefaults(tier).cascadedShadows = true;

    CameraRenderScope scope;
    CameraRenderScope::Begin(scope);
    view->CullWithDefaults(scope, 0);
    ASSERT_EQ(scope.culled, 1);
    const VisibleLightRecord* sunRecord = nullptr;
    const VisibleLightRecord* lampRecord = nullptr;
    for (const VisibleLightRecord& record : scope.visibleLights.entries)
        (record.type == kLightDirectional ? sunRecord : lampRecord) = &record;
    ASSERT_NE(sunRecord, nullptr);
    ASSERT_NE(lampRecord, nullptr);
    ASSERT_GE(sunRecord->shadowSlot, 0);
    ASSERT_GE(lampRecord->shadowSlot, 0);
    const AABB bounds(Vector3(0, 0, 0), Vector3(5, 5, 5));
    const int32_t sunReferences = sunRecord->settings->GetRefCount();

    const int32_t kind = GetVisibleRendererTypeCode(renderers[0]);
    ASSERT_GE(kind, 0);
    GetEventCallbackLists().lists[kShadowCastersEvent].Register(&OnShadowCasters, nullptr);
    GetEventCallbackLists().lists[kShadowCasterKindEventBase + kind].Register(&OnCasterKind, nullptr);
    g_ShadowEvents.clear();

    // Empty bounds: nothing casts, nothing is kept, no event runs.
    EXPECT_EQ(PrepareShadowMap(scope, *sunRecord, AABB(Vector3::Infinity, -Vector3::Infinity), view), nullptr);
    EXPECT_EQ(sunRecord->settings->GetRefCount(), sunReferences);
    EXPECT_TRUE(g_ShadowEvents.empty());

    caps.nativeShadowMapRenderTexture = true;
    ShadowMapJob* job = PrepareShadowMap(scope, *sunRecord, bounds, view);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(g_ShadowEvents, (std::vector<std::string>{"casters", "kind 2 camera"}));
    EXPECT_EQ(g_CastersSeen, scope.shadowRecords[uint32_t(sunRecord->shadowSlot)].casters);
    EXPECT_EQ(g_LightMatrixSeen, &sunRecord->settings->inverseWorldPose);
    EXPECT_EQ(g_CasterCameraSeen, view);
    EXPECT_EQ(job->format, kShadowFormatNative);
    EXPECT_EQ(job->shadowInColour, 0);
    EXPECT_EQ(job->width, job->height);
    EXPECT_EQ(sunRecord->settings->GetRefCount(), sunReferences + 1);
    WaitForJobGroup(job->setupJob);
    EXPECT_EQ(job->casterGroups.size(), 2u);
    job->ReleaseJob();
    EXPECT_EQ(sunRecord->settings->GetRefCount(), sunReferences);

    caps.nativeShadowMapRenderTexture = false;
    quality->GetLevels()[size_t(quality->GetCurrentLevelIndex())].shadowCascadeCount = 2;
    SetManager(kShaderSettingsSlot, &shaderSettings);
    job = PrepareShadowMap(scope, *sunRecord, bounds, view);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->format, kShadowFormatDepth);
    EXPECT_EQ(job->cascadeCount, 2);
    EXPECT_EQ(job->width, job->height * 2) << "two cascades side by side";
    // Both quads stand in the first cascade's slice: each is drawn there.
    WaitForJobGroup(job->setupJob);
    ASSERT_EQ(job->casterGroups.size(), 2u);
    ASSERT_TRUE(job->cascades[0].used);
    for (const ShadowCasterGroup& group : job->casterGroups)
        EXPECT_EQ(group.viewMask & 1u, 1u) << group.viewMask;
    job->ReleaseJob();
    SetManager(kShaderSettingsSlot, nullptr);

    // Point lights: cube targets, then the depth or colour formats the device has.
    const int32_t lampReferences = lampRecord->settings->GetRefCount();
    caps.supportsCubeRenderTextures = false;
    EXPECT_EQ(PrepareShadowMap(scope, *lampRecord, bounds, view), nullptr);
    EXPECT_EQ(lampRecord->settings->GetRefCount(), lampReferences);
    caps.supportsCubeRenderTextures = true;
    struct FormatCase
    {
        bool nativeDepth;
        std::vector<int32_t> supported;
        int32_t format;
    };
    const FormatCase cases[] = {{true, {0}, 0},        {true, {14}, -1},   {false, {12, 15}, 12},
                                {false, {15}, 15},     {false, {14, 12}, 14}, {false, {0, 3}, -1}};
    for (const FormatCase& c : cases)
    {
        caps.nativeDepthRenderTexture = c.nativeDepth;
        std::fill(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported), false);
        for (int32_t format : c.supported)
            caps.renderTextureFormatSupported[format] = true;
        job = PrepareShadowMap(scope, *lampRecord, bounds, view);
        if (c.format < 0)
        {
            EXPECT_EQ(job, nullptr) << c.nativeDepth << " " << c.supported.size();
            EXPECT_EQ(lampRecord->settings->GetRefCount(), lampReferences);
            continue;
        }
        ASSERT_NE(job, nullptr) << c.format;
        EXPECT_EQ(job->format, c.format);
        EXPECT_EQ(job->shadowInColour, 1);
        job->ReleaseJob();
    }

    GetEventCallbackLists().lists[kShadowCastersEvent].Unregister(&OnShadowCasters);
    GetEventCallbackLists().lists[kShadowCasterKindEventBase + kind].Unregister(&OnCasterKind);
    CameraRenderScope::End(scope);
    caps.nativeShadowMapRenderTexture = savedNative;
    caps.supportsCubeRenderTextures = savedCube;
    caps.nativeDepthRenderTexture = savedDepth;
    std::copy(savedFormats, savedFormats + kRenderTextureFormatCount, caps.renderTextureFormatSupported);
}

INSTANTIATE_TEST_SUITE_P(SerialAndThreaded, RenderLoopAcceptanceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Threaded" : "Serial"; });
