/*
 * Turns a light's culled casters into a shadow map and, for the screen-space path, into a screen
 * texture of collected shadow. PrepareShadowMap builds a job and schedules its projection set-up;
 * RenderShadowMap waits for that, draws the casters through one or more contexts and returns a
 * pooled texture; CollectScreenSpaceShadows then samples the map with a quad that carries view
 * rays. Thin adapters at the end plug these steps into the forward and deferred paths. The job
 * must live until its release hook is called, because the contexts read its nodes, records and
 * matrices in place.
 */
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/camera/renderloop/DeferredLights.h"

#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/camera/DrawLists.h"
#include "gfx/camera/EventCommandListExecution.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/DrawNodePreparation.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "app/quality/QualityLevels.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/view/CameraManager.h"
#include "math/Frustum.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/view/RenderableBase.h"
#include "gfx/view/RendererRegistry.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr MemoryCategory kShadowTemporaryCategory = MemoryCategory(1);
constexpr size_t kContextStackBytes = 2000;
constexpr int32_t kMaxContexts = 64;
// The screen texture's clear colour: no shadow anywhere until the pass writes.
constexpr float kScreenShadowClear[4] = {1.0f, 0.0f, 1.0f, 0.0f};
constexpr float kShadowMapClear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t kClearAll = 7;
constexpr uint32_t kClearColorOnly = 1;
// Blended cascades sample two maps: each takes a smaller normal offset.
constexpr float kCascadeBlendNormalBiasFactor = 0.5f;

// Kept as an id and not a pointer, so a material destroyed in the meantime looks up as null and is
// made again; 0 means none.
InstanceId g_CollectorMaterial = 0;

bool IsEmptyBounds(const AABB& bounds)
{
    return !bounds.IsValid() || IsEmptyCasterBox(bounds.GetMin(), bounds.GetMax());
}

bool CameraRendersStereo(const Camera& camera)
{
    const CameraPassHooks& hooks = GetCameraPassHooks();
    return hooks.rendersStereo && hooks.rendersStereo(camera);
}

void ReleaseToPool(RenderTexture* texture)
{
    if (RenderTexturePool* pool = GetRenderTexturePool(); pool && texture)
        pool->Release(texture);
}


struct CastersOfKind
{
    DynamicArray<RenderableBase*> renderables{kShadowTemporaryCategory};
};

// The renderables of the record's casters, into out[code] for each kind
// code that wanted marks, in caster order: one pass over the casters however
// many kinds have listeners, as each caster's kind is a read of its renderable.
void CollectCastersByKind(const ShadowCasterRecord& record, const bool (&wanted)[kShadowCasterKindCount],
                          CastersOfKind (&out)[kShadowCasterKindCount])
{
    for (int32_t list = 0; list < kRendererListCount; ++list)
    {
        // The indices are positions in this list's entries: 7 means entries[7]. An index out of
        // range or an entry without a renderable is passed over, so the output can be shorter than
        // the caster list.
        const IndexArray& casters = record.casters[list];
        const RendererListDescriptor& descriptor = record.lists[list];
        if (!descriptor.entries)
            continue;
        for (int32_t i = 0; i < casters.count; ++i)
        {
            const int32_t index = casters.indices[i];
            if (index < 0 || index >= descriptor.count)
                continue;
            RenderableBase* renderable = descriptor.entries[index].renderable;
            if (!renderable)
                continue;
            const int32_t code = GetVisibleRendererTypeCode(renderable);
            if (code >= 0 && code < kShadowCasterKindCount && wanted[code])
                out[code].renderables.PushBack(renderable);
        }
    }
}

void DestroyJob(ShadowMapJob* job, NodePreparation* preparation)
{
    // The preparation fills the job's casterNodes, so it has to be finished before the job is
    // released.
    if (preparation)
        FinishDrawNodePreparation(preparation);
    job->ReleaseJob();
}

void SetupJobBody(void* data)
{
    SetupShadowProjection(*static_cast<ShadowMapJob*>(data));
}

// Contexts record on several threads at once: binding the map only reads its
// surfaces (the shared binding path would reset their load actions).
void BindShadowTarget(GraphicsDevice& device, RenderTexture* texture, int32_t face)
{
    if (!texture || !texture->IsCreated())
    {
        RenderTexture::BindAsTarget(texture, 0, face, 0, 0);
        return;
    }
    RenderTargetSetup setup = {};
    RenderSurface* color = texture->GetColorSurface();
    if (!color)
        device.GetBackBufferColorSurface(color);
    setup.colors[0] = color;
    setup.colorCount = 1;
    setup.depth = texture->GetDepthSurface();
    if (!setup.depth)
        device.GetBackBufferDepthSurface(setup.depth);
    setup.cubeFace = face;
    setup.flags = kSetupNoResolve;
    ApplyRenderTargetSetup(setup, texture, 0);
}

// Bits 5 to 9 of the render state for the collecting and lighting passes.
void SetScreenShadowBits(ShaderGlobalState& state, int32_t shadowType, int32_t modeValue, bool lighting)
{
    // Soft is set first and may be taken away again: with type 2 while lighting but a modeValue
    // other than 1, the second test clears both bits. Soft therefore never stands without
    // directional after this call.
    uint32_t word = uint32_t(state.value);
    if (lighting && shadowType == 2)
        word |= kPassFlagSoft;
    else
        word &= ~kPassFlagSoft;
    if (shadowType != 0 && modeValue == 1)
        word |= kPassFlagDirectional;
    else
        word &= ~(kPassFlagSoft | kPassFlagDirectional);
    word = (word & ~kPassKindMask) | (lighting ? kPassKindCollect : kPassKindForward);
    state.value = int32_t(word);
}

bool CameraIsOrthographic(const Camera& camera)
{
    if (camera.GetOrthographic())
        return true;
    // A custom projection can be orthographic without the flag: a last row of 0, 0, 0, 1 leaves w
    // at 1, so there is no perspective divide. The comparison is exact.
    const Matrix4x4& p = camera.GetProjectionMatrix();
    return p.Get(3, 0) == 0.0f && p.Get(3, 1) == 0.0f && p.Get(3, 2) == 0.0f && p.Get(3, 3) == 1.0f;
}

// Decides both the halved normal offset while drawing and the sub-shader while collecting, so the
// two stay in step. Without quality levels blending is off.
bool CascadeBlendingOn(int32_t shadowType)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const QualityLevels* levels = GetQualityLevels();
    if (!levels || levels->GetLevels().empty())
        return false;
    const QualityLevel& level = levels->GetCurrentLevel();
    return GetShadowFeatureSwitch(kSoftShadowFeatureSwitchA) && GetShadowFeatureSwitch(kSoftShadowFeatureSwitchB) &&
           !caps.featureLevel9Limits && level.shadowCascadeCount > 1 && level.shadowDistance > 0.0f &&
           shadowType == 2 && caps.shaderLevel >= 30;
}

// The context's pointer array: on the stack while it is small.
class ContextArray
{
public:
    // One block holds count + 1 pointers followed by count job items; with 8-byte pointers and 4
    // contexts the items start 40 bytes in. A block too big for the stack buffer comes from the
    // heap, and only then is m_Heap set, which is what the destructor tests.
    explicit ContextArray(int32_t count)
    {
        const size_t bytes = size_t(count + 1) * sizeof(void*) + size_t(count) * sizeof(DeviceJobItem);
        if (bytes + alignof(DeviceJobItem) - 1 < kContextStackBytes)
            m_Block = m_Stack;
        else
            m_Heap = m_Block = AllocateTagged(uint32_t(bytes), kShadowTemporaryCategory, 16, __FILE__, __LINE__);
        m_Contexts = static_cast<ShadowRenderContext**>(m_Block);
        m_Items = reinterpret_cast<DeviceJobItem*>(m_Contexts + count + 1);
        for (int32_t i = 0; i < count; ++i)
            new (&m_Items[i]) DeviceJobItem();
    }
    ~ContextArray()
    {
        if (m_Heap)
            FreeTagged(m_Heap, kShadowTemporaryCategory);
    }
    // A copy would point into the other object's stack buffer, or free its heap block a second
    // time.
    ContextArray(const ContextArray&) = delete;
    ContextArray& operator=(const ContextArray&) = delete;
    ShadowRenderContext** Contexts() { return m_Contexts; }
    DeviceJobItem* Items() { return m_Items; }

private:
    alignas(16) unsigned char m_Stack[kContextStackBytes];
    void* m_Block = nullptr;
    void* m_Heap = nullptr;
    ShadowRenderContext** m_Contexts = nullptr;
    DeviceJobItem* m_Items = nullptr;
};

} // namespace

// ---- preparation ------------------------------------------------------------------------------------------

void InvokeShadowCasterCallbacks(const ShadowCasterRecord& record, const LightSettings& light, CameraView* camera)
{
    EventCallbackLists& lists = GetEventCallbackLists();
    // The kind lists' listeners take the camera component, as the culling
    // completion hands it; a view that is no camera reaches them as none.
    Camera* current = dynamic_cast<Camera*>(camera);
    bool wanted[kShadowCasterKindCount] = {};
    bool any = false;
    for (int32_t code = 0; code < kShadowCasterKindCount; ++code)
    {
        wanted[code] = lists.lists[kShadowCasterKindEventBase + code].GetCount() != 0;
        any = any || wanted[code];
    }
    if (!any)
        return;
    CastersOfKind byKind[kShadowCasterKindCount];
    CollectCastersByKind(record, wanted, byKind);
    for (int32_t code = 0; code < kShadowCasterKindCount; ++code)
    {
        if (!wanted[code])
            continue;
        DynamicArray<RenderableBase*>& renderables = byKind[code].renderables;
        // A wanted kind is called even when it has no casters, with a count of 0. The array ends
        // with this function, so listeners must not keep the pointer.
        lists.lists[kShadowCasterKindEventBase + code].Invoke4(renderables.data(), int32_t(renderables.size()),
                                                               current, &light.inverseWorldPose);
    }
}

// Returns a job the caller has to release, or null when the light gets no shadow map: for example
// with an empty caster box, a slot out of range, a failed node preparation or no usable
// point-light format.
ShadowMapJob* PrepareShadowMap(CameraRenderScope& scope, const VisibleLightRecord& light, const AABB& casterBounds,
                               CameraView* camera)
{
    if (IsEmptyBounds(casterBounds) || !light.settings || !scope.lightCullData)
        return nullptr;
    if (light.shadowSlot < 0 || light.shadowSlot >= int32_t(scope.shadowRecords.size()))
        return nullptr;
    ShadowCasterRecord& record = scope.shadowRecords[uint32_t(light.shadowSlot)];
    // The record's casters are read from here on, so the work behind its fence has to be over
    // first.
    WaitForJobGroup(record.fence);
    // This event goes out before the casters are sorted by kind and hands over writable pointers,
    // so a listener's change would reach both the per-kind calls and the node preparation.
    GetEventCallbackLists().lists[kShadowCastersEvent].Invoke2(static_cast<IndexArray*>(record.casters),
                                                              static_cast<RendererListDescriptor*>(record.lists));
    InvokeShadowCasterCallbacks(record, *light.settings, camera);

    ShadowMapJob* job = ShadowMapJob::Create(*light.settings);
    if (!job)
        return nullptr;
    job->casterBounds = casterBounds;
    job->ConfigureFromSettings(*scope.lightCullData);

    // From here until FinishDrawNodePreparation the job has unfinished work attached, so an early
    // exit in between goes through DestroyJob with the preparation.
    NodePreparation* preparation =
        BeginDrawNodePreparation(job->casterNodes, record.lists, record.casters, scope.lodLevels.data(),
                                 int32_t(scope.lodLevels.size()), kPrepareShadowCastersOnly);
    if (!preparation)
    {
        DestroyJob(job, nullptr);
        return nullptr;
    }

    // The light's share of the screen; a stereo scope takes the larger of both eyes.
    float fx = light.hasScissor ? light.scissor[0].width : 1.0f;
    float fy = light.hasScissor ? light.scissor[0].height : 1.0f;
    // One map serves both eyes: shares of 0.4 by 0.5 and 0.5 by 0.3 are sized as 0.5 by 0.5.
    // Without a scissor the light counts as the full screen, 1 by 1.
    if (scope.stereo && light.hasScissor)
    {
        fx = std::max(fx, light.scissor[1].width);
        fy = std::max(fy, light.scissor[1].height);
    }
    const int32_t size =
        ComputeShadowMapSize(*scope.lightCullData, job->lightType, fx, fy, job->resolutionShift, job->explicitSize);
    job->width = size;
    job->height = size;

    const GraphicsCaps& caps = GetGraphicsCaps();
    if (job->lightType == kLightPoint)
    {
        if (!caps.supportsCubeRenderTextures)
        {
            DestroyJob(job, preparation);
            return nullptr;
        }
        // With native depth targets only kShadowFormatColor is accepted; otherwise the first
        // supported entry of kPointShadowColorFormats wins, so that table's order is the order of
        // preference. If the format is still kShadowFormatNone afterwards, the light gets no map.
        job->format = kShadowFormatNone;
        if (caps.nativeDepthRenderTexture)
            job->format = caps.renderTextureFormatSupported[kShadowFormatColor] ? kShadowFormatColor
                                                                               : kShadowFormatNone;
        else
            for (const int32_t format : kPointShadowColorFormats)
                if (caps.renderTextureFormatSupported[format])
                {
                    job->format = format;
                    break;
                }
        if (job->format == kShadowFormatNone)
        {
            DestroyJob(job, preparation);
            return nullptr;
        }
        job->shadowInColour = 1;
    }
    else
    {
        // Two cascades need half of a square: a size of 2048 gives 2048 by 1024.
        if (job->cascadeCount == 2)
            job->height /= 2;
        job->format = caps.nativeShadowMapRenderTexture ? kShadowFormatNative : kShadowFormatDepth;
        job->shadowInColour = 0;
    }

    // The preparation is over whether it succeeded or not, so on failure the job is released
    // directly; DestroyJob would finish it twice.
    if (!FinishDrawNodePreparation(preparation))
    {
        job->ReleaseJob();
        return nullptr;
    }
    // The last field is written before scheduling, since the set-up can start on another thread at
    // once. From then on setupJob must be waited for before its results are read.
    job->deviceConvention = caps.usesReversedDepth ? 1 : 0;
    ScheduleJob(job->setupJob, &SetupJobBody, job, 0);
    return job;
}

// ---- rendering ----------------------------------------------------------------------------------------------

ShadowRenderContext* ShadowRenderContext::Create()
{
    return NewTagged<ShadowRenderContext>(kShadowMapCategory);
}

// Without renderState.jobs one context draws everything. Otherwise the suggested count is held
// between 1 and 64, so 0 becomes 1 and 100 becomes 64.
int32_t ComputeShadowContextCount(const ShadowMapJob& job, const ShaderGlobalState& renderState, int32_t workers)
{
    if (!renderState.jobs)
        return 1;
    return std::clamp(ComputeShadowCasterJobCount(job.lightType, int32_t(job.casterGroups.size()), workers), 1,
                      kMaxContexts);
}

// Each context gets its own copy of the render state and of its caster groups, because drawing
// writes to both; the job and the texture are shared by pointer.
void SplitShadowCasterWork(ShadowRenderContext** contexts, int32_t count, const ShadowMapJob& job,
                           const ShaderGlobalState& renderState, RenderTexture* texture)
{
    // Batched draws need the feature switch, and recording on workers turns them off.
    const FeatureSettingsManager* features = GetFeatureSettingsManager();
    // The conditional covers the whole expression: with no feature manager batching is on,
    // otherwise it takes both the switch and a state without jobs.
    const uint8_t batching =
        !features || (features->GetSwitchByte(kDrawListBatchingSwitch) != 0 && !renderState.jobs) ? 1 : 0;
    const int32_t groups = int32_t(job.casterGroups.size());
    for (int32_t i = 0; i < count; ++i)
    {
        ShadowRenderContext& context = *contexts[i];
        context.texture = texture;
        context.renderState.CopyFrom(renderState);
        context.started = 0;
        context.job = &job;
        context.batching = batching;
        if (job.lightType == kLightPoint)
        {
            // Point lights are divided by cube face: 2 contexts draw faces 0 to 2 and 3 to 5. The
            // count has to divide 6 for the shares to cover the cube. Each context takes all
            // groups, because a caster can show in several faces.
            const int32_t share = 6 / count;
            context.firstFace = share * i;
            context.lastFace = share * (i + 1) - 1;
            context.casterGroups.Assign(job.casterGroups);
        }
        else
        {
            // Other lights are divided by caster group, and the last context takes the remainder:
            // 10 groups over 3 contexts give 0 to 2, 3 to 5 and 6 to 9.
            const int32_t run = groups / count;
            const int32_t first = run * i;
            const int32_t end = i == count - 1 ? groups : first + run;
            context.casterGroups.ResizeUninitialized(0);
            context.casterGroups.Reserve(uint32_t(end - first));
            for (int32_t g = first; g < end; ++g)
                context.casterGroups.PushBack(job.casterGroups[uint32_t(g)]);
        }
    }
}

// Draws one context's share, possibly beside others that target the same texture. Wireframe and
// stereo mode are put back at the end, but view, projection, viewport and bias vector stay
// changed, which is why RenderCasters saves them.
void RenderShadowMapContext(ShadowRenderContext& context, const ShadowMapJob& job)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    ShaderGlobalState& state = context.renderState;
    context.started = 1;
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    const int32_t stereoMode = device.GetStereoMode();
    // The casters are drawn from the light, not from the eyes, so stereo goes off in two places
    // that must agree: the device mode and the bit in the state.
    if (stereoMode != 0)
    {
        device.SetStereoRenderingMode(0);
        state.value = int32_t(uint32_t(state.value) & ~kRenderStateStereoBit);
    }
    const bool point = job.lightType == kLightPoint;
    device.SetCubeFaceMode(point);

    const DrawNode* nodes = job.casterNodes.nodes.data();
    const ShadowCasterData* records = job.casterRecords.data();
    ShadowCasterGroup* groups = context.casterGroups.data();
    const int32_t groupCount = int32_t(context.casterGroups.size());
    ImpostorCameraScope impostors(state.keywords, device.GetBuiltinValues());
    Matrix4x4 identity;
    identity.SetIdentity();

    if (point)
    {
        impostors.Apply(true, identity, job.lightPosition);
        for (int32_t f = context.firstFace; f <= context.lastFace; ++f)
        {
            const ShadowCubeFace& face = job.faces[f];
            BindShadowTarget(device, context.texture, f);
            // Each face is a surface of its own and is cleared by the context that draws it;
            // RenderShadowMap clears only the flat maps.
            ClearCurrentTarget(kClearAll, kShadowMapClear, 1.0f, 0, state);
            device.SetProjectionMatrix(face.projection);
            device.SetViewMatrix(face.view);
            UpdateDeviceFrustumPlanes(device);
            FrustumPlanes planes;
            ExtractFrustumPlanes(face.projection * face.view, planes);
            // Groups outside the face get a mask of 0. The value 15 has bits 0 to 3 set, so four
            // planes take part in the test. The mask is rewritten per face, so contexts working on
            // different faces cannot share groups.
            for (int32_t g = 0; g < groupCount; ++g)
                groups[g].viewMask = AABBInsidePlanesMasked(*groups[g].bounds, planes.planes, 15) ? 1u : 0u;
            DrawShadowCasters(0, face.viewProjection, state, groups, groupCount, records, nodes, context.batching);
        }
    }
    else if (job.lightType == kLightDirectional)
    {
        // There is no clear here: several contexts may draw into this one map, and a clear would
        // wipe the casters of the others.
        BindShadowTarget(device, context.texture, -1);
        float normalBias = job.normalBias;
        if (job.shadowType >= 2 && GetGraphicsCaps().shaderLevel >= 30 && CascadeBlendingOn(job.shadowType))
            normalBias *= kCascadeBlendNormalBiasFactor;
        for (int32_t row = 0; row < job.gridRows; ++row)
            for (int32_t column = 0; column < job.gridColumns; ++column)
            {
                // Cells are numbered row by row: with 2 columns, row 1 and column 0 give cascade
                // 2. Cells beyond the cascade count and unused cascades are skipped and get no
                // casters.
                const int32_t i = row * job.gridColumns + column;
                if (i >= job.cascadeCount || !job.cascades[i].used)
                    continue;
                const ShadowCascadeRecord& cascade = job.cascades[i];
                device.SetProjectionMatrix(cascade.projection);
                device.SetViewMatrix(cascade.view);
                UpdateDeviceFrustumPlanes(device);
                impostors.Apply(false, cascade.view, Vector3(0.0f, 0.0f, 0.0f));
                // The normal offset scales with the larger texel side, so coarser cascades get
                // more: a bias of 0.4 and texels of 0.05 by 0.04 give 0.02. It therefore has to be
                // set again for each cascade.
                device.GetBuiltinValues().vectors[kShadowBiasVector] =
                    Vector4(-job.bias * kShadowDepthBiasFactor, 1.0f,
                            normalBias * std::max(cascade.texelSizeX, cascade.texelSizeY), 0.0f);
                const RectInt viewport{column * job.cascadeWidth, row * job.cascadeHeight, job.cascadeWidth,
                                       job.cascadeHeight};
                device.SetViewport(viewport);
                // A lone cascade leaves a border one texel wide without casters, so lookups at the
                // very edge find no shadow: a 1024 tile is drawn from texel 1 to 1022.
                const bool scissor = job.cascadeCount == 1;
                if (scissor)
                    device.SetScissorRect(RectInt{viewport.x + 1, viewport.y + 1, viewport.width - 2,
                                                  viewport.height - 2});
                DrawShadowCasters(i, cascade.viewProjection, state, groups, groupCount, records, nodes,
                                  context.batching);
                if (scissor)
                    device.DisableScissor();
            }
    }
    else
    {
        const ShadowCascadeRecord& spot = job.cascades[0];
        BindShadowTarget(device, context.texture, -1);
        device.SetProjectionMatrix(spot.projection);
        device.SetViewMatrix(spot.view);
        UpdateDeviceFrustumPlanes(device);
        impostors.Apply(false, spot.view, Vector3(0.0f, 0.0f, 0.0f));
        // With reversed depth, farther means smaller, so the sign flips: 0.05 becomes -0.05.
        float bias = job.bias;
        if (job.deviceConvention)
            bias = -bias;
        device.GetBuiltinValues().vectors[kShadowBiasVector] = Vector4(bias, 0.0f, 0.0f, 0.0f);
        DrawShadowCasters(0, spot.viewProjection, state, groups, groupCount, records, nodes, context.batching);
    }

    impostors.End();
    device.SetCubeFaceMode(false);
    // Put back before the after-shadows lists run, so those lists see the stereo setting that was
    // in force on entry.
    if (stereoMode != 0)
    {
        device.SetStereoRenderingMode(stereoMode);
        state.value = int32_t(uint32_t(state.value) | kRenderStateStereoBit);
    }
    ExecuteLightEventCommandLists(*job.light, kLightEventAfterShadows, state,
                                  const_cast<DrawNodeQueue&>(job.casterNodes));
    device.SetWireframe(wireframe);
}

// Returns a pooled texture that has to go back to the pool, or null when no map could be made. The
// order is fixed: create the map, prepare the event lists, wait for the set-up, run the
// before-shadows lists, draw the casters, apply the lists' globals.
RenderTexture* RenderShadowMap(ShadowMapJob& job, ShaderGlobalState& renderState)
{
    RenderTexturePool* pool = GetRenderTexturePool();
    GraphicsDevice* device = GetGraphicsDevice();
    if (!pool || !device || job.width <= 0 || job.height <= 0)
        return nullptr;
    const bool point = job.lightType == kLightPoint;
    RenderTexture* texture = pool->Acquire(job.width, job.height, kDepthBuffer24Stencil, job.format,
                                           point ? kPoolCubeMap : 0u, kPoolReadWriteLinear, 0, 1);
    if (!texture)
        return nullptr;
    const GraphicsCaps& caps = GetGraphicsCaps();
    bool tierAsks = false;
    if (const ShaderSettings* settings = GetShaderSettings())
    {
        const int32_t tier = device->GetDeviceTier();
        if (tier >= 0 && tier < kGraphicsTierCount)
            tierAsks = settings->GetTierDefaults(tier).cascadedShadows;
    }
    const bool comparison = job.format == kShadowFormatNative &&
                            (caps.nativeDepthSampling || tierAsks || job.shadowType >= 2);
    if (comparison)
        texture->SetDepthSamplingMode(0);
    texture->SetName(kShadowMapTextureName);
    texture->ApplySettings();
    // A pooled texture may already be created. If creation fails, it goes back to the pool so that
    // it is not lost.
    if (!texture->IsCreated() && !texture->Create())
    {
        pool->Release(texture);
        return nullptr;
    }

    PrepareLightEventCommandLists(*job.light, kLightEventBeforeShadows, renderState, job.casterNodes);
    PrepareLightEventCommandLists(*job.light, kLightEventAfterShadows, renderState, job.casterNodes);
    // The upload and the casters below read what the set-up job writes, so neither may move above
    // this wait.
    WaitForJobGroup(job.setupJob);
    UploadShadowLightToDevice(job, *device);
    if (!point)
    {
        // Cleared once, before the before-shadows lists run, so what those lists draw is kept.
        RenderTexture::BindAsTarget(texture, 0, -1, 0, 0);
        ClearCurrentTarget(kClearAll, kShadowMapClear, 1.0f, 0, renderState);
    }
    ExecuteLightEventCommandLists(*job.light, kLightEventBeforeShadows, renderState, job.casterNodes);

    if (!job.casterGroups.empty())
    {
        const int32_t count = ComputeShadowContextCount(job, renderState, GetWorkerThreadCount());
        ContextArray array(count);
        ShadowRenderContext** contexts = array.Contexts();
        int32_t made = 0;
        for (; made < count; ++made)
            if (!(contexts[made] = ShadowRenderContext::Create()))
                break;
        // Drawing starts only when all contexts exist, because each holds a part of the work and a
        // missing one would leave gaps in the shadow. Those that were made are released either
        // way.
        if (made == count)
        {
            // The contexts' impostor scopes read the facing keyword: resolve it here.
            GetImpostorFacingKeyword();
            SplitShadowCasterWork(contexts, count, job, renderState, texture);
            // The job callback finds its context by the item's place in the array.
            struct Lookup
            {
                ShadowRenderContext** contexts;
                DeviceJobItem* items;
            } lookup{contexts, array.Items()};
            // The callbacks must be done when this call returns: lookup and the array live in this
            // stack frame, and the contexts are released right after.
            device->ExecuteDeviceJobs(
                count,
                [](DeviceJobItem* item, void* data)
                {
                    const Lookup& l = *static_cast<const Lookup*>(data);
                    ShadowRenderContext& context = *l.contexts[item - l.items];
                    RenderShadowMapContext(context, *context.job);
                },
                array.Items(), &lookup, JobGroup());
        }
        for (int32_t i = 0; i < made; ++i)
            contexts[i]->ReleaseContext();
    }
    // The contexts ran these lists against copies of the render state, so the globals they set
    // still have to be applied to the caller's state.
    ApplyLightEventCommandListGlobals(*job.light, kLightEventAfterShadows, renderState);
    return texture;
}

// ---- screen-space shadows -----------------------------------------------------------------------------------

void ComputeFrustumRays(const Camera& camera, int32_t eyes, int32_t eye, Vector3 rays[4])
{
    // The rays lead from the eye to the far plane's corners in view space, with z positive, in the
    // order bottom left, bottom right, top right, top left. DrawFrustumRayQuadWithBinding lists
    // its vertices in the same order, so the two must change together.
    const float far = camera.GetFarFromProjection();
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    if (eyes == 1)
    {
        Matrix4x4 flip;
        flip.SetScale(Vector3(1.0f, 1.0f, -1.0f));
        const Matrix4x4 toView = flip * camera.GetWorldToViewMatrix();
        for (int32_t i = 0; i < 4; ++i)
            rays[i] = toView.MultiplyPoint3(camera.ViewportToWorldPoint(Vector3(corners[i][0], corners[i][1], far)));
        return;
    }
    if (camera.IsAutomatic(Camera::kAutoProjection))
    {
        // Half the height at the far plane is tan(fov / 2) * far: 60 degrees and far 100 give
        // 57.7, and an aspect of 1.5 makes the half width 86.6. Both eyes get the same rays here.
        const float hh = std::tan(camera.GetFieldOfView() * 0.5f * 3.14159265358979f / 180.0f) * far;
        const float hw = camera.GetAspect() * hh;
        rays[0] = Vector3(-hw, -hh, far);
        rays[1] = Vector3(hw, -hh, far);
        rays[2] = Vector3(hw, hh, far);
        rays[3] = Vector3(-hw, hh, far);
        return;
    }
    // A projection that is not automatic is unprojected through the eye's own stereo matrix. One
    // that cannot be inverted falls back to identity, which still gives finite rays.
    Matrix4x4 inverse;
    if (!camera.GetStereoProjection(eye).Invert(inverse))
        inverse.SetIdentity();
    for (int32_t i = 0; i < 4; ++i)
    {
        Vector4 p = inverse.Multiply(Vector4(corners[i][0] * 2.0f - 1.0f, corners[i][1] * 2.0f - 1.0f, 1.0f, 1.0f));
        if (std::fabs(p.w) > kRayUnprojectEpsilon)
            p = Vector4(p.x / p.w, p.y / p.w, p.z / p.w, 1.0f);
        Vector3 ray(p.x, p.y, p.z);
        // Stretches the ray to the far plane: (2, 1, -4) with far 100 is scaled by 25 to (50, 25,
        // -100), and z is then set to 100. A z close to 0 is not divided by.
        const float scale = std::fabs(ray.z) > kRayUnprojectEpsilon ? far / std::fabs(ray.z) : 1.0f;
        ray = ray * scale;
        ray.z = far;
        rays[i] = ray;
    }
}

// Draws a quad whose normals carry the view rays, so interpolation gives each pixel its own ray.
// In mono the caller must already have set a projection that maps 0 to 1 onto the target; in
// stereo it is set here for each eye.
void DrawFrustumRayQuadWithBinding(GraphicsDevice& device, const Camera& camera, const uint32_t* binding)
{
    const int32_t eyes = device.GetStereoMode() != 0 ? 2 : 1;
    const bool sideBySide = eyes == 2 && device.GetStereoMode() == 1;
    Matrix4x4 identity;
    identity.SetIdentity();
    for (int32_t eye = 0; eye < eyes; ++eye)
    {
        float offset = 0.0f;
        float width = 1.0f;
        if (eyes == 2)
        {
            // In stereo mode 1 each eye reads its own strip of u; in the other modes both eyes
            // read the full width.
            if (sideBySide)
            {
                offset = float(eye) * kRayQuadEyeWidth;
                width = kRayQuadEyeWidth;
            }
            Matrix4x4 ortho;
            ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, kRayQuadOrthoFar);
            device.BeginStereoEyeSetup();
            device.SetStereoMatrix(eye, kStereoProjection, ortho);
            device.SetStereoMatrix(eye, kStereoView, identity);
            device.SetWorldMatrix(identity);
            device.EndStereoEyeSetup();
            // Mask 1 limits the draw to the first eye and 2 to the second. After the loop 3 turns
            // both on again, or later draws would reach the second eye only.
            device.SetStereoEyeMask(eye == 0 ? 1u : 2u);
        }
        Vector3 rays[4];
        ComputeFrustumRays(camera, eyes, eye, rays);
        const float u[4] = {offset, offset + width, offset + width, offset};
        const float v[4] = {0.0f, 0.0f, 1.0f + kRayQuadVBias, 1.0f + kRayQuadVBias};
        const float x[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        const float y[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        device.ImmediateBegin(kPrimitiveQuads, binding);
        for (int32_t i = 0; i < 4; ++i)
        {
            device.ImmediateTexCoord(u[i], v[i], 0.0f);
            device.ImmediateNormal(rays[i].x, rays[i].y, rays[i].z);
            device.ImmediateVertex(x[i], y[i], 0.1f);
        }
        device.ImmediateEnd();
    }
    if (eyes == 2)
        device.SetStereoEyeMask(3);
}

void DrawFrustumRayQuad(GraphicsDevice& device, const Camera& camera, ShaderGlobalState&)
{
    DrawFrustumRayQuadWithBinding(device, camera, nullptr);
}

// Returns -1 when nothing matches, and the collector then uses sub-shader 0. With blending, a
// perspective camera tries the perspective variant first and falls back to the orthographic one;
// without blending, an orthographic camera gets -1 outright.
int32_t SelectShadowCollectorSubShader(const Shader& shader, bool blending, bool orthographic)
{
    const int32_t tag = ShaderTagRegistry::Intern(kShadowCollectorTag);
    auto find = [&](const char* value) { return shader.FindSubShaderWithTag(tag, ShaderTagRegistry::Intern(value)); };
    if (blending)
    {
        const int32_t perspective = orthographic ? -1 : find(kShadowCollectorBlendedPerspective);
        return perspective >= 0 ? perspective : find(kShadowCollectorBlendedOrthographic);
    }
    return orthographic ? -1 : find(kShadowCollectorPlain);
}

// In mono this takes over the shadow map and gives it back to the pool on each way out; in stereo
// it is not released here. The result is a pooled screen texture, or null when the collector or
// the texture cannot be had.
RenderTexture* CollectScreenSpaceShadows(Camera& camera, LightSettings& light, RenderTexture* shadowMap,
                                         int32_t shadowType, int32_t modeValue, ShaderGlobalState& renderState)
{
    const bool stereo = CameraRendersStereo(camera);
    // The collector's material is made once per shader and kept by id.
    const ShaderSettings* settings = GetShaderSettings();
    Shader* shader = settings ? dynamic_cast<Shader*>(FindLiveObject(
                                    settings->GetBuiltinShader(kBuiltinShaderShadowCollector).shader))
                              : nullptr;
    Material* material = g_CollectorMaterial ? dynamic_cast<Material*>(FindLiveObject(g_CollectorMaterial)) : nullptr;
    // A new material is made when the old one is gone or belongs to another shader. Without a
    // shader the stored id is cleared too.
    if (shader && (!material || material->GetShader() != shader))
        material = CreateMaterialForShader(shader, kBuiltinMaterialVisibility);
    if (!shader)
        material = nullptr;
    g_CollectorMaterial = material ? material->GetInstanceId() : 0;
    GraphicsDevice* device = GetGraphicsDevice();
    RenderTexturePool* pool = GetRenderTexturePool();
    if (!material || !shader || !device || !pool)
    {
        LogMessageOnce(String(kShadowCollectorMissingMessage), 0x200, nullptr);
        if (!stereo)
            ReleaseToPool(shadowMap);
        return nullptr;
    }

    SetScreenShadowBits(renderState, shadowType, modeValue, false);
    RenderTexture* screen = pool->Acquire(-1, -1, kDepthBufferNone, kShadowFormatColor, 0, kPoolReadWriteLinear, 0, 1);
    if (screen)
    {
        screen->SetName(kScreenShadowTextureName);
        RenderTexture::BindAsTarget(screen, 0, -1, 0, 0);
        ClearCurrentTarget(kClearColorOnly, kScreenShadowClear, 1.0f, 0, renderState);
        SetUnitOrthoProjection(-1.0f, kRayQuadOrthoFar, *device);
        material->SetTexture(kShadowMapTextureProperty, shadowMap);

        // The lists run with the screen texture bound but before the pass is applied, so a state
        // change of theirs cannot undo the pass set-up.
        ExecuteLightEventCommandLists(light, kLightEventBeforeScreenShadows);

        const int32_t subShader =
            SelectShadowCollectorSubShader(*shader, CascadeBlendingOn(shadowType), CameraIsOrthographic(camera));
        const uint32_t* binding = material->ApplyPass(0, renderState, subShader < 0 ? 0 : subShader, false);
        DrawFrustumRayQuadWithBinding(*device, camera, binding);
    }
    // The quad has been drawn by now, so the map can go back, even when no screen texture was
    // available.
    if (!stereo)
        ReleaseToPool(shadowMap);

    // The bits switch before the after-lists run, so those lists and the caller's next pass see
    // the lighting values.
    SetScreenShadowBits(renderState, shadowType, modeValue, true);
    ExecuteLightEventCommandLists(light, kLightEventAfterScreenShadows);
    return screen;
}

// ---- the forward path's hooks -------------------------------------------------------------------------------

namespace
{

// The cast is unchecked: renderScope has to be a CameraRenderScope. The job leaves as an opaque
// pointer that renderShadowCasters reads and releaseShadowCasters gives up.
void* PrepareCasters(const RenderLoopCullResults& results, const ActiveLight& light, const AABB& bounds)
{
    CameraRenderScope* scope = static_cast<CameraRenderScope*>(results.renderScope);
    if (!scope)
        return nullptr;
    return PrepareShadowMap(*scope, light, bounds, GetCameraManager().GetCurrentCamera());
}

// Wraps RenderShadowMap for use in the middle of a camera pass: the device values that drawing
// casters disturbs are kept and put back, and the job's results are copied out. The job is not
// released here.
RenderTexture* RenderCasters(void* casterData, ShaderGlobalState& passContext, ShadowMapResult& result)
{
    ShadowMapJob* job = static_cast<ShadowMapJob*>(casterData);
    if (!job)
        return nullptr;
    GraphicsDevice* device = GetGraphicsDevice();
    // The forward pass keeps its own value in the slot the casters' bias uses.
    const Vector4 kept = device ? device->GetBuiltinValues().vectors[kShadowBiasVector] : Vector4();
    const Matrix4x4 view = device ? device->GetViewMatrix() : Matrix4x4();
    const Matrix4x4 projection = device ? device->GetProjectionMatrix() : Matrix4x4();
    RectInt viewport{};
    if (device)
        device->GetViewport(viewport);
    RenderTexture* texture = RenderShadowMap(*job, passContext);
    // The set-up job writes the matrices read below; the map's drawing waits
    // for it, but a map that could not be made returns before that wait.
    WaitForJobGroup(job->setupJob);
    if (device)
    {
        // The camera's passes go on into the camera's own target.
        Camera* camera = dynamic_cast<Camera*>(GetCameraManager().GetCurrentCamera());
        RenderTexture::BindAsTarget(camera ? camera->GetCurrentTarget() : nullptr, 0, -1, 0, 0);
        device->GetBuiltinValues().vectors[kShadowBiasVector] = kept;
        device->SetViewport(viewport);
        device->SetProjectionMatrix(projection);
        device->SetViewMatrix(view);
    }
    // The result is filled even when no texture was made, so callers must go by the returned
    // pointer.
    for (int32_t i = 0; i < kMaxShadowMapCascades; ++i)
        result.worldToShadow[i] = job->samplingMatrices[i];
    result.splitCount = job->lightType == kLightDirectional ? job->cascadeCount : 1;
    for (int32_t i = 0; i < 4; ++i)
    {
        // The shift by one makes splits[i] the far end of cascade i, which CascadeParameters
        // relies on.
        result.splits[i] = job->camera.splitDistances[i + 1];
        result.cascadeSpheres[i] = job->cascadeSpheres[i];
    }
    result.cascadeRadii = Vector4(job->cascadeSpheres[0].w, job->cascadeSpheres[1].w, job->cascadeSpheres[2].w,
                                  job->cascadeSpheres[3].w);
    result.lightMatrix = job->worldToLight;
    result.shadowMap = texture;
    return texture;
}

// A view that is no camera gets null, and the shadow map is then left untouched with the caller.
RenderTexture* ScreenShadows(CameraView& view, const ActiveLight& light, RenderTexture* shadowMap, int32_t kind,
                             int32_t quality, ShaderGlobalState& passContext)
{
    Camera* camera = dynamic_cast<Camera*>(&view);
    if (!camera || !light.settings)
        return nullptr;
    return CollectScreenSpaceShadows(*camera, *light.settings, shadowMap, kind, quality, passContext);
}

void CascadeParameters(const ShadowMapResult& result, const float*, float, float, ShaderGlobalState& passContext)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    Vector4 splitData[2];
    float near[4] = {0, 0, 0, 0};
    // Each cascade begins where the one before it ends: splits of 10, 25, 60 and 150 give near
    // values of 0, 10, 25 and 60.
    for (int32_t i = 1; i < 4; ++i)
        near[i] = result.splits[i - 1];
    splitData[0] = Vector4(near[0], near[1], near[2], near[3]);
    splitData[1] = Vector4(result.splits[0], result.splits[1], result.splits[2], result.splits[3]);
    UploadShadowCascadesToDevice(result.worldToShadow, result.splitCount, result.cascadeSpheres, splitData,
                                 passContext, *device);
}


// The deferred light passes hand the shadow map around in a smaller record;
// the full result of the light being drawn is kept here for the cascade values
// that follow it (one light at a time, on the render thread).
thread_local ShadowMapResult t_DeferredResult;

void ToLightResult(const ShadowMapResult& from, LightShadowResult& to)
{
    to.shadowMap = from.shadowMap;
    for (int32_t i = 0; i < 4; ++i)
        to.worldToShadow[i] = from.worldToShadow[i];
}

bool DeferredRenderCasters(void* shadowData, ShaderGlobalState& passContext, LightShadowResult& out)
{
    // Cleared first, so a failed draw cannot leave the previous light's values for
    // DeferredCascadeParameters to pick up.
    t_DeferredResult = ShadowMapResult();
    if (!RenderCasters(shadowData, passContext, t_DeferredResult))
        return false;
    ToLightResult(t_DeferredResult, out);
    return true;
}

bool DeferredReadCached(void* cached, LightShadowResult& out)
{
    if (!cached)
        return false;
    // The cast is unchecked, so cached must point to a ShadowMapResult. The copy keeps its splits
    // and spheres at hand for DeferredCascadeParameters.
    t_DeferredResult = *static_cast<ShadowMapResult*>(cached);
    ToLightResult(t_DeferredResult, out);
    return out.shadowMap != nullptr;
}

void DeferredCascadeParameters(const LightShadowResult& result, ShaderGlobalState& passContext)
{
    ShadowMapResult full;
    // The texture pointer tells whether the kept result belongs to this light. If not, only the
    // map and its matrices are known, and the other fields keep their defaults.
    if (t_DeferredResult.shadowMap == result.shadowMap)
        full = t_DeferredResult;
    else
        for (int32_t i = 0; i < 4; ++i)
            full.worldToShadow[i] = result.worldToShadow[i];
    full.shadowMap = result.shadowMap;
    CascadeParameters(full, nullptr, 0.0f, 0.0f, passContext);
}

RenderTexture* DeferredScreenShadows(CameraView& view, const LightSettings& light, RenderTexture* shadowMap, int32_t kind,
                                     int32_t quality, ShaderGlobalState& passContext)
{
    Camera* camera = dynamic_cast<Camera*>(&view);
    if (!camera)
        return nullptr;
    return CollectScreenSpaceShadows(*camera, const_cast<LightSettings&>(light), shadowMap, kind, quality, passContext);
}

} // namespace

// Each assignment replaces what the entry held. An entry added here needs its null in
// UninstallShadowMapHooks, or it would go on pointing at this code.
void InstallShadowMapHooks()
{
    GetForwardShadowHooks().prepareShadowCasters = &PrepareCasters;
    ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
    maps.renderShadowCasters = &RenderCasters;
    // Null is accepted because PrepareCasters returns it for lights without a map.
    maps.releaseShadowCasters = [](void* data)
    {
        if (data)
            static_cast<ShadowMapJob*>(data)->ReleaseJob();
    };
    maps.renderScreenSpaceShadows = &ScreenShadows;
    maps.setCascadeParameters = &CascadeParameters;
    maps.softShadowFeatures = []
    { return GetShadowFeatureSwitch(kSoftShadowFeatureSwitchA) && GetShadowFeatureSwitch(kSoftShadowFeatureSwitchB); };

    DeferredCameraHooks& deferred = GetDeferredCameraHooks();
    deferred.renderShadowCasters = &DeferredRenderCasters;
    deferred.readCachedShadow = &DeferredReadCached;
    deferred.setCascadeParameters = &DeferredCascadeParameters;
    deferred.renderScreenSpaceShadows = &DeferredScreenShadows;
    deferred.screenSpaceShadows = &TierScreenSpaceShadowsOn;
}

// Sets the entries to null and does not bring back earlier hooks. Jobs already prepared should be
// released before this call, since the release hook goes too.
void UninstallShadowMapHooks()
{
    GetForwardShadowHooks().prepareShadowCasters = nullptr;
    ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
    maps.renderShadowCasters = nullptr;
    maps.releaseShadowCasters = nullptr;
    maps.renderScreenSpaceShadows = nullptr;
    maps.setCascadeParameters = nullptr;
    maps.softShadowFeatures = nullptr;
    DeferredCameraHooks& deferred = GetDeferredCameraHooks();
    deferred.renderShadowCasters = nullptr;
    deferred.readCachedShadow = nullptr;
    deferred.setCascadeParameters = nullptr;
    deferred.renderScreenSpaceShadows = nullptr;
    deferred.screenSpaceShadows = nullptr;
}
