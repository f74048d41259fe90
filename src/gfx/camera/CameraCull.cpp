/*
 * Runs a camera's visibility cull and leaves the result in a CameraRenderScope that later passes
 * read. The public entry points differ only in the CullRequest they build; Cull then fires the
 * pre-cull hooks, fills the culling parameters, gathers the renderer lists and LOD records,
 * settles the replacement shader and hands the scope to FinishCameraCull. The steps depend on
 * their order, since each reads what earlier ones stored in the scope. The scope largely holds
 * pointers into the renderer registry and its own arrays, so those must stay put while it is in
 * use.
 */
#include "gfx/camera/CameraCull.h"

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraLightCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "gfx/camera/culling/DrawNodePreparation.h"
#include "gfx/camera/culling/SphereTrackers.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "object/Entity.h"
#include "object/types/SceneObject.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/Renderer.h"

#include <algorithm>
#include <cstring>
#include <new>

// The startup object below registers this descriptor by address, so it needs static storage and
// must be defined above that object, which is constructed after it.
MessageDescriptor kCameraPreCullMessage = {"OnPreCull", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

namespace
{

// The light block is built with placement new in raw memory, so this must not drop below the
// alignment that CameraLightCullData requires.
constexpr uint32_t kLightCullDataAlignment = 16;
// The terrain interface names the entry array with this alignment.
static_assert(alignof(RegistryEntry) == 8);

// Exists for its constructor, which does the registrations during static initialization, before
// any camera can be culled.
struct CameraCullAtStartup
{
    CameraCullAtStartup()
    {
        AddMessageDescriptor(&kCameraPreCullMessage);
        SetTerrainLodManagerCollector(
            [](LodCameraKey camera, LodManager** managers, int32_t count)
            {
                // The module is looked up on each call rather than captured: a lambda without
                // captures can serve as a plain function pointer, and the module may be absent
                // when startup runs.
                TerrainModuleInterface* terrain = GetTerrainModule();
                if (terrain)
                    terrain->RegisterTreeLodSystems(dynamic_cast<Camera*>(FindLiveObject(camera)), managers, count);
            });
    }
} s_CameraCullAtStartup;

} // namespace

CameraCullHooks& GetCameraCullHooks()
{
    // Built on the first call, so code that fills hooks from its own static initializer does not
    // depend on the order in which source files are initialized.
    static CameraCullHooks hooks;
    return hooks;
}

int32_t GetShaderTagId(const String& tag)
{
    // An empty tag is not interned; it maps to -1, the same value that Cull stores when no
    // replacement shader is set.
    return tag.empty() ? -1 : ShaderTagRegistry::Intern(tag.c_str());
}

void InstallCameraCullPassHook()
{
    PreparedRenderDataHooks& prepared = GetPreparedRenderDataHooks();
    // Filled only while empty, so a draw-node filler installed earlier is kept. The cull hook
    // below is overwritten on every call instead.
    if (!prepared.fillDrawNodes)
        prepared.fillDrawNodes = [](CameraRenderScope& scope, PreparedRenderData& data)
        { PrepareDrawNodes(scope, kPrepareExtraSources | kPrepareLighting, data.nodes); };
    GetCameraPassHooks().cull = [](Camera& camera, CameraRenderScope& scope, int32_t flags)
    { camera.CullWithDefaults(scope, uint32_t(flags)); };
}

// ---- requests ------------------------------------------------------------------------------------------

void Camera::CullWithDefaults(CameraRenderScope& scope, uint32_t flags)
{
    CullRequest request;
    request.camera = this;
    // Occlusion is a per-camera switch. A caller passing 0 on a camera with it enabled ends up
    // with 0x4 | 0x2 = 0x6: light data plus occlusion.
    request.flags = flags | kCullBuildLightData | (occlusionCulling ? kCullUseOcclusion : 0u);
    Cull(request, scope);
}

void Camera::CullWithReplacement(Shader* shader, const String& tag, CameraRenderScope& scope)
{
    CullRequest request;
    request.camera = this;
    request.replacementShader = shader;
    request.replacementTag = GetShaderTagId(tag);
    // An explicit replacement cull goes ahead on a disabled camera too, whereas CullWithDefaults
    // stops there unless its caller passes that bit.
    request.flags = kCullEvenWhenDisabled | kCullBuildLightData | (occlusionCulling ? kCullUseOcclusion : 0u);
    Cull(request, scope);
}

// ---- the cull ------------------------------------------------------------------------------------------

void Camera::Cull(const CullRequest& request, CameraRenderScope& scope)
{
    // The camera that gets culled is the one in the request, not the object the method is called
    // on. It is dereferenced at once, so the request must name a camera.
    Camera& camera = *request.camera;
    if (camera.m_Culling)
    {
        LogMessage("A camera's cull started again while the camera was being culled", 0, __FILE__,
                   kCameraReentrantCullLine, 1, &camera, camera.GetInstanceId());
        return;
    }
    // Tested before the flag goes up, so this return has nothing to undo. The scope is left
    // untouched and its culled field is not set.
    if (!camera.IsValidForRendering())
        return;

    // The byte is up while the pre-cull hooks run too: a hook that culls the
    // same camera would otherwise start the hooks again without end.
    camera.m_Culling = 1;
    MessageData message;
    camera.SendMessageToEntity(kCameraPreCullMessage, message);
    if (auto script = GetCameraCullHooks().preCullScript)
        script(camera);

    Entity* entity = camera.GetEntity();
    // Evaluated after the message and the script hook, because either may disable the camera or
    // deactivate its entity.
    const bool active = entity && entity->IsEffectivelyActive() && camera.IsActiveAndEnabled();
    if (!active && !(request.flags & kCullEvenWhenDisabled))
    {
        // Any exit after the flag was raised has to lower it again; otherwise each later cull of
        // this camera would be reported as reentrant and dropped.
        camera.m_Culling = 0;
        return;
    }

    const int32_t path = camera.GetRenderPath();
    // Comes before the terrain, occlusion and sphere tracker steps because they all read
    // scope.culling, and scope.occlusion decides whether a query is scheduled.
    camera.PrepareCullingParameters(request, path, scope);
    CullingParameters& parameters = scope.culling;

    TerrainModuleInterface* terrain = GetTerrainModule();
    if (terrain && parameters.cullingMask != 0)
        terrain->CullAndRender(&camera, parameters);
    if (scope.occlusion)
        ScheduleOcclusionQuery(scope.cullFence, scope.occlusionQuery, parameters, &scope.occlusionQuerySucceeded);
    UpdateSphereTrackers(GetSphereTrackerSet(), parameters, camera.GetInstanceId(), scope.visible, scope);

    // Pending renderer changes and dirty bounds are settled before FillRendererLists takes raw
    // pointers to the registry's arrays. Doing it later could leave the lists with outdated bounds
    // or pointers.
    FlushActiveRenderers(false);
    GetRendererRegistry().UpdateDirtyBounds();
    FillRendererLists(request, scope);

    Shader* cameraShader = nullptr;
    // The request's shader wins over the camera's own, and the tag comes from the same source as
    // the shader. With neither, both fields are reset so that nothing from earlier use of the
    // scope remains.
    if (request.replacementShader)
    {
        scope.replacementShader = request.replacementShader;
        scope.replacementTag = request.replacementTag;
    }
    else if ((cameraShader = camera.GetReplacementShader()) != nullptr)
    {
        scope.replacementShader = cameraShader;
        scope.replacementTag = GetShaderTagId(camera.GetReplacementTag());
    }
    else
    {
        scope.replacementShader = nullptr;
        scope.replacementTag = -1;
    }

    if (request.flags & kCullBuildLightData)
    {
        void* memory = AllocateTagged(sizeof(CameraLightCullData), kCameraScopeCategory, kLightCullDataAlignment,
                                      __FILE__, __LINE__);
        // A failed allocation gives a null block. FillCameraLightCullData returns at once for
        // null, and the scope then carries a null pointer.
        CameraLightCullData* data = memory ? new (memory) CameraLightCullData() : nullptr;
        if (data)
        {
            data->callerWords[0] = 0;
            data->callerWords[1] = -1;
        }
        // The block keeps the address of scope.culling rather than a copy, so it must not be read
        // after the scope is gone.
        FillCameraLightCullData(camera, 0, -1, &parameters, data);
        scope.lightCullData = data;
    }

    FinishCameraCull(parameters, &camera, scope);
    scope.culled = 1;
    camera.m_Culling = 0;
}

void Camera::PrepareCullingParameters(const CullRequest& request, int32_t renderPath, CameraRenderScope& scope)
{
    RendererRegistry& registry = GetRendererRegistry();
    // The handle is null when occlusion was not requested or the registry has no static data.
    // Either way scope.occlusion becomes 0 below and Cull schedules no query.
    void* occlusionData = (request.flags & kCullUseOcclusion) ? registry.GetStaticDataHandle() : nullptr;
    PrepareOcclusionIndexArray(scope, occlusionData);
    FillCullingParameters(*this, scope.culling);
    scope.culling.customCull = request.customCull;
    scope.culling.customCullData = request.customCullData;
    scope.occlusionData = occlusionData;
    scope.cameraKind = cameraKind;
    scope.buildLightData = (request.flags & kCullBuildLightData) ? 1 : 0;
    scope.stereo = (request.flags & kCullBothEyes) ? 1 : 0;
    scope.lightCulling = 1;
    scope.renderPath = renderPath;
    scope.occlusion = occlusionData ? 1 : 0;
    scope.culling.occlusion = scope.occlusion;
}

void Camera::FillCullingParameters(const Camera& camera, CullingParameters& out)
{
    const Matrix4x4& m = camera.GetCullingMatrix();
    out.cullingMatrix = m;
    out.position = camera.GetWorldPosition();

    FrustumPlanes planes;
    float base = 0.0f;
    // With an automatic world-to-view the near and far planes lie on the
    // camera's own axis; a user-set one keeps the matrix's planes.
    camera.CalculateFrustumPlanes(planes, m, camera.GetFarClip(), base, false);

    CullingCameraData view;
    view.lod.orthographic = camera.GetOrthographic() ? 1 : 0;
    view.lod.position = out.position;
    view.lod.fieldOfView = camera.GetVerticalFov();
    view.lod.orthographicSize = camera.GetOrthographicSize();
    const Rect pixels = camera.GetViewportPixels();
    // A negative height is clamped to 0 before the cast, which drops the fraction: 719.6 becomes
    // 719 and -3 becomes 0.
    view.viewportPixelHeight = int32_t(std::max(pixels.height, 0.0f));
    view.axisBase = base;

    // The same base goes into the view data here and into the planar layer distances below, so
    // both measure from the same origin along the camera's axis.
    SetCullingPlanes(out, view, camera.GetCullingMask(), planes.planes, 6);
    out.cullPlaneNormal = planes.planes[5].m_Normal;
    if (camera.sphericalLayerCulling)
    {
        // Spherical distances are copied raw, so a layer left at 0 stays 0 here. Only the planar
        // branch replaces 0 with the far clip. The size comes from the destination, so the
        // camera's array must be at least as long.
        std::memcpy(out.layerCullDistances, camera.layerCullDistances, sizeof(out.layerCullDistances));
        out.layerCullMode = kLayerCullSpherical;
    }
    else
    {
        FillPlanarLayerDistances(camera, out.layerCullDistances, base);
        out.layerCullMode = kLayerCullPlanar;
    }
}

void Camera::FillPlanarLayerDistances(const Camera& camera, float* out, float base)
{
    for (int32_t i = 0; i < kLayerCount; ++i)
    {
        const float d = camera.layerCullDistances[i];
        // A distance of 0 means the layer has no limit of its own and reaches the far clip. With a
        // far clip of 1000 and a base of 2, a layer at 0 gets 1002 and one at 50 gets 52.
        out[i] = (d == 0.0f ? camera.GetFarClip() : d) + base;
    }
}

void Camera::FillRendererLists(const CullRequest& request, CameraRenderScope& scope)
{
    RendererRegistry& registry = GetRendererRegistry();
    RendererListDescriptor* lists = scope.lists;
    // The order is fixed: static renderers, dynamic ones, shared transients, the camera's own
    // transients, terrain trees. Each descriptor borrows its arrays, so adding or removing
    // renderers while the lists are read could invalidate them.
    lists[0] = RendererListDescriptor{registry.GetBounds(), registry.GetEntries(), registry.GetStaticCount()};
    lists[1] = RendererListDescriptor{registry.GetDynamicBounds(), registry.GetDynamicEntries(),
                                      registry.GetDynamicCount()};
    TransientRenderableList& transients = registry.GetTransientList();
    // Element 0 is addressed only when the list has one; an empty list gets a default descriptor
    // instead.
    if (transients.GetCount() != 0)
        lists[2] = RendererListDescriptor{&transients.GetAABB(0), &transients.GetEntry(0),
                                          int32_t(transients.GetCount())};
    else
        lists[2] = RendererListDescriptor{};
    lists[3] = RendererListDescriptor{};
    if (request.camera && GetCameraCullHooks().cameraTransientList)
    {
        TransientRenderableList* own = GetCameraCullHooks().cameraTransientList(request.camera);
        if (own && own->GetCount() != 0)
            lists[3] = RendererListDescriptor{&own->GetAABB(0), &own->GetEntry(0), int32_t(own->GetCount())};
    }
    // The arrays may hold entries from earlier use of the scope. Emptying them first means that a
    // scene without terrain yields a fifth list with count 0.
    scope.terrainEntries.ResizeUninitialized(0);
    scope.terrainBounds.ResizeUninitialized(0);
    TerrainModuleInterface* terrain = GetTerrainModule();
    if (terrain && request.camera)
        terrain->AppendTreeEntries(request.camera, scope.terrainEntries, scope.terrainBounds);
    // Entries and bounds are matched by index, so only the part covered by both is used: 10
    // entries with 8 bounds give 8.
    const int32_t terrainCount = int32_t(std::min(scope.terrainEntries.size(), scope.terrainBounds.size()));
    lists[4] = RendererListDescriptor{scope.terrainBounds.data(), scope.terrainEntries.data(), terrainCount};

    // Takes the filled lists, so it has to follow the last of them.
    AllocateVisibleIndexArrays(scope, lists);
    if (request.camera)
        CollectGroupRecords(scope, *request.camera);
}

void Camera::CollectGroupRecords(CameraRenderScope& scope, Camera& camera)
{
    DynamicArray<LodManager*> managers{MemoryCategory(1)};
    CollectLodManagers(camera.GetInstanceId(), managers, false);
    // One record per manager slot, null managers included, so that a slot number means the same
    // manager in the managers array and in lodLevels.
    const uint32_t slots = managers.size();
    scope.lodLevels.ResizeUninitialized(0);
    scope.lodLevels.ResizeInitialized(slots);

    // Gather every manager's levels first, then copy them into the scope's
    // own storage in one block: a group registered later in the frame may
    // move the managers' arrays while the jobs still read the records.
    const TimeManager* time = GetTimeManager();
    const float delta = time ? time->GetDeltaTime() : 0.0f;
    uint32_t total = 0;
    for (uint32_t i = 0; i < slots; ++i)
    {
        if (!managers[i])
            continue;
        CameraLodLevels levels;
        managers[i]->GetCameraLevels(levels, scope.culling.camera.lod, camera.GetInstanceId(), delta);
        scope.lodLevels[i] = levels;
        total += uint32_t(std::max(levels.count, 0));
    }
    scope.lodMasks.ResizeUninitialized(0);
    scope.lodFades.ResizeUninitialized(0);
    // Sized once to the full total before any pointer is taken, because growing the arrays in the
    // copy loop would move storage that earlier records already point to.
    scope.lodMasks.ResizeUninitialized(total);
    scope.lodFades.ResizeUninitialized(total);
    // Start of the next free run in the shared arrays. Counts of 3, 0 and 2 give a total of 5: the
    // first record starts at 0, the second is skipped, the third starts at 3 and leaves this at 5.
    uint32_t at = 0;
    for (uint32_t i = 0; i < slots; ++i)
    {
        CameraLodLevels& record = scope.lodLevels[i];
        if (!managers[i] || record.count <= 0 || at + uint32_t(record.count) > scope.lodMasks.size())
        {
            if (!managers[i])
                record = CameraLodLevels{};
            continue;
        }
        const uint32_t n = uint32_t(record.count);
        if (record.masks)
            std::memcpy(scope.lodMasks.data() + at, record.masks, n);
        if (record.fades)
            std::memcpy(scope.lodFades.data() + at, record.fades, n * sizeof(float));
        // From here the record points to the scope's copy instead of the manager's storage.
        record.masks = scope.lodMasks.data() + at;
        record.fades = scope.lodFades.data() + at;
        at += n;
    }
    // Runs after the copy loop, since dropping states earlier could pull away the arrays that the
    // records were still being copied from.
    for (uint32_t i = 0; i < slots; ++i)
    {
        if (managers[i])
            managers[i]->DropStaleCameraStates();
    }
    // Points into the scope's array, so lodLevels must not be resized after this while the culling
    // parameters are in use.
    scope.culling.lodLevels = scope.lodLevels.data();
    scope.culling.lodLevelCount = int32_t(slots);
}
