/*
 * Draws the opaque objects of a deferred camera: geometry buffers first, then reflections, then
 * lights, and hands back through leftovers the items that must be drawn forward. A per-frame data
 * block is sorted and then classified, by jobs when the job queue runs, and the geometry jobs
 * index its items and class bytes in parallel, so that order must hold. The main thread fills
 * other fields of the block meanwhile and waits before it reads the results. The shared shader
 * state is changed along the way; three of its fields are saved at the start and put back at the
 * end.
 */
#include "app/GlobalJobQueue.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/lighting/NodeLightmapBinding.h"
#include "gfx/camera/renderloop/DeferredDraw.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{

// Bits for the device's Clear, which can be combined: kClearAll (7) contains both the colour bit
// (1) and the stencil bit (4).
constexpr uint32_t kClearColorBit = 1;
constexpr uint32_t kClearAll = 7;
constexpr uint32_t kClearStencilBit = 4;
constexpr MemoryCategory kDeferredCategory = MemoryCategory(2);

// Latch for the one-time error in RenderDeferredShading, which would otherwise be logged again for
// each frame of each deferred camera.
bool s_MissingLightShaderLogged = false;

// Runs the camera's command buffers of one event. The hook is optional; without it the event
// passes silently.
void RunEvent(RenderLoop& loop, int32_t event)
{
    if (auto run = GetRenderLoopCameraHooks().runCommandBuffers)
        run(*loop.camera, event);
}

// The main light is taken from entry 0, and only when hasMainLight says so, hence the test for an
// empty list before the index. The answer decides whether lightmapped and probe-lit items leave
// the deferred path and whether leftovers go into depth.
bool MainLightShadowedDirectional(const ActiveLightTable* lights)
{
    if (!lights || !lights->hasMainLight || lights->entries.empty())
        return false;
    const ActiveLight& main = lights->entries[0];
    return main.type == kLightDirectional && main.settings && main.settings->shadows.shadowKind != 0;
}

// Adds no fields, but gives the job array its own element type. RunRangeJobItem finds its index by
// pointer subtraction, so the items have to stay in one contiguous array of exactly this type.
struct RangeJobItem : DeviceJobItem
{
};

// What the jobs of one RunRangeJobs call read in common. It owns nothing: each pointer refers to
// data of the caller, which must outlive the jobs.
struct RangeJobsShared
{
    RangeJobBody body;
    const void* data;
    const GBufferJobRange* ranges;
    const RangeJobItem* first;
    const ShaderGlobalState* passContext;
};

void RunRangeJobItem(DeviceJobItem* item, void* userData)
{
    const RangeJobsShared& shared = *static_cast<const RangeJobsShared*>(userData);
    // The item carries no index of its own; its distance from the first item is the index of its
    // range. The fourth item of the array thus draws ranges[3].
    const size_t index = size_t(static_cast<RangeJobItem*>(item) - shared.first);
    // An item without a device of its own draws on the main one, which is how the jobs run where
    // the device has no worker contexts.
    GraphicsDevice* device = item->device ? item->device : GetGraphicsDevice();
    ShaderGlobalState passContext;
    // Each job changes keywords and values while it draws, so it works on a private copy; the
    // shared context is only read here.
    passContext.CopyFrom(*shared.passContext);
    // The pass caches of the shared material states are the main thread's.
    passContext.jobs = 1;
    shared.body(shared.data, shared.ranges[index], *device, passContext);
}

// Adapts RunGBufferJob to the untyped RangeJobBody signature. The pointer must be the
// GBufferJobData that RenderGBufferJobs passed in.
void GBufferBody(const void* data, const GBufferJobRange& range, GraphicsDevice& device, ShaderGlobalState& passContext)
{
    RunGBufferJob(*static_cast<const GBufferJobData*>(data), range, device, passContext);
}

} // namespace

void ForgetDeferredLightShaderWarning()
{
    s_MissingLightShaderLogged = false;
}

// ---- classification and the geometry jobs ------------------------------------------------------------------

void ClassifyDeferredItems(RenderLoop& loop, const DynamicArray<RenderItem>& items, bool mainLightShadowed,
                           float shadowDistance, DynamicArray<uint8_t>& classes, DynamicArray<RenderItem>& leftovers,
                           BoxMinMax& receiverBounds, bool& hasReceivers)
{
    // The bytes start out uninitialised, which is fine because the loop writes one for every item.
    // Resizing may move the storage, so a pointer to the classes may be taken only after this has
    // run.
    classes.ResizeUninitialized(items.size());
    for (uint32_t i = 0; i < items.size(); ++i)
    {
        const RenderItem& item = items[i];
        const DrawNode& node = loop.nodes[item.nodeIndex];
        uint8_t bits = 0;
        const bool inRange = InShadowRange(item, node, loop.worldToView, shadowDistance);
        const bool receives = NodeReceivesShadows(node);
        // Bounds grow for each in-range item that receives shadows, deferred or not, since the
        // shadow casters are later searched for against these bounds.
        if (inRange)
        {
            bits |= kDeferredInShadowRange;
            if (receives)
                BoxMinMax::IncludeAABB(receiverBounds, node.worldBounds);
        }
        // A negative index means the shader has no deferred sub-shader. Such an item gets no
        // forward-only bit; the geometry job skips it by its own sub-shader test. The receiver
        // flag is only ever raised, never cleared, so a value passed in as true stays true.
        const int32_t subShader = ItemSubShader(item, kPassGroupDeferred);
        if (subShader < 0)
        {
            leftovers.PushBack(item);
            hasReceivers = hasReceivers || (receives && inRange);
        }
        else if ((NodeIsLightmapped(node) || NodeIsProbeLit(node)) && mainLightShadowed)
        {
            // The item does have a deferred sub-shader, so the bit is what keeps the geometry job
            // from drawing it a second time. A lightmapped item in range under a shadowed main
            // light ends with 1 | 2 = 3.
            leftovers.PushBack(item);
            bits |= kDeferredForwardOnly;
        }
        classes[i] = bits;
    }
}

void SplitGBufferJobs(uint32_t itemCount, uint32_t jobCount, DynamicArray<GBufferJobRange>& ranges)
{
    // The + 1 makes up for the rounded-down division, so there are never more ranges than jobs:
    // 1003 items in 4 jobs give 250 + 1 = 251 each, and the last range is 753 to 1003. The floor
    // of 128 keeps small frames in few jobs: 100 items in 4 jobs become the single range 0 to 100.
    // A job count of 0 is taken as 1.
    const uint32_t perJob = std::max(itemCount / std::max(jobCount, 1u) + 1, 128u);
    ranges.ResizeUninitialized(0);
    uint32_t first = 0;
    // The body runs before the test, so zero items still yield one empty range, 0 to 0, and the
    // job list is never empty.
    do
    {
        ranges.PushBack({first, std::min(first + perJob, itemCount)});
        first += perJob;
    } while (first < itemCount);
}

// Walks the range in sorted order and feeds the batcher, which may join neighbouring draws.
// Per-object values go through ObjectDrawState, which knows the batcher, before the item's passes
// are added. It may run on several threads at once, so it writes only to its own device and its
// own pass context.
void RunGBufferJob(const GBufferJobData& data, const GBufferJobRange& range, GraphicsDevice& device,
                   ShaderGlobalState& passContext)
{
    const DrawNode* nodes = data.loop->nodes;
    const DeviceStencilState* stencil = device.CreateStencilState(GeometryStencilState());
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    if (hooks.applyLightmapValues)
        hooks.applyLightmapValues(passContext);
    const LightmapBindingData* bindings = hooks.lightmapBindings ? hooks.lightmapBindings() : nullptr;
    // A shared empty snapshot stands in when the caller gives none, so the loop below needs no
    // null checks. Its initialisation as a function static is thread-safe, which matters when
    // several jobs arrive here together.
    static const LightingSnapshot kNoProbes;
    const LightingSnapshot& snapshot = data.snapshot ? *data.snapshot : kNoProbes;
    DrawBatcher batcher;
    batcher.Begin(nullptr, nodes, data.combinedDraws, true);
    ObjectDrawState values(passContext, device, &batcher);
    values.SendDefaults(snapshot.ambient, true);
    DrawKeyState last;
    for (uint32_t i = range.first; i < range.end; ++i)
    {
        const RenderItem& item = data.items[i];
        // The classification already put these items among the leftovers. The index i is valid for
        // both arrays because the classes were made from the same sorted order.
        if (data.classes && (data.classes[i] & kDeferredForwardOnly))
            continue;
        const int32_t subShader = ItemSubShader(item, kPassGroupDeferred);
        if (!DeferredSubShaderOf(item.shader, subShader))
            continue;
        const DrawNode& node = nodes[item.nodeIndex];
        // Without class bytes every item counts as in shadow range, so no object is marked as
        // outside the shadows by default.
        const bool inRange = !data.classes || (data.classes[i] & kDeferredInShadowRange);
        const int32_t reference = GeometryStencilReference(node, inRange, *data.channels, NodeLayer(node));
        values.Lightmap(node);
        values.Lod(node.lodFade);
        values.ProbeAmbient(node, NodeIsProbeLit(node), snapshot);
        values.ProbeVolume(node.probeVolumeIndices[0]);
        // With deferred reflections the probes are drawn on screen: the defaults stay.
        if (!data.deferredReflections)
            values.Reflections(node);
        // The first callback rebinds lightmaps for a node whose lightmap differs; the second sets
        // the stencil state with this item's reference. The eye's stereo bits are added at that
        // moment and are not part of the reference given to the batcher.
        AddModePasses(passContext, device, nodes, item, subShader, kPassModeDeferred, batcher, last, reference,
                      [&](const DrawNode& changed)
                      {
                          if (bindings)
                              BindNodeLightmaps(*bindings, changed.lightmapWord, passContext);
                      },
                      [&](const DrawNode&) { device.SetStencilState(stencil, reference | StereoStencilBits()); });
    }
    // The order matters: pending draws are sent while the instancing bit may still be set, then
    // the bit is cleared from the job's context, and only then is the batcher closed.
    batcher.Flush();
    passContext.value &= ~kForwardJobInstancingBit;
    batcher.End();
}

void RunRangeJobs(const DynamicArray<GBufferJobRange>& ranges, RangeJobBody body, const void* data,
                  const ShaderGlobalState& passContext, JobGroup dependency)
{
    // The item array and the shared struct below are locals, so the jobs may use them only until
    // this function returns.
    DynamicArray<RangeJobItem> jobs{kDeferredCategory};
    jobs.ResizeUninitialized(ranges.size());
    for (RangeJobItem& job : jobs)
        job = RangeJobItem();
    RangeJobsShared shared{body, data, ranges.data(), jobs.data(), &passContext};
    GetGraphicsDevice()->ExecuteDeviceJobs(int32_t(jobs.size()), &RunRangeJobItem, jobs.data(), &shared, dependency);
    // A device that drew nothing did not wait; what the jobs read must be ready before it goes.
    if (!dependency.IsEmpty())
        WaitForJobGroupKeep(dependency);
}

// Cuts the items into ranges and runs RunGBufferJob over them. The dependency must cover whatever
// still writes the items or class bytes.
void RenderGBufferJobs(const GBufferJobData& data, uint32_t jobCount, JobGroup dependency)
{
    DynamicArray<GBufferJobRange> ranges{kDeferredCategory};
    SplitGBufferJobs(data.itemCount, jobCount, ranges);
    RunRangeJobs(ranges, &GBufferBody, &data, *data.passContext, dependency);
}

// ---- the frame's shared data and its jobs ---------------------------------------------------------------------

DeferredShadingData::DeferredShadingData(RenderLoop& renderLoop) : loop(&renderLoop)
{
    // The block can outlive the frame's function while the device still holds it, so it keeps the
    // loop alive until its destructor gives the reference back.
    renderLoop.Retain();
}

DeferredShadingData::~DeferredShadingData()
{
    RenderLoop::ReleaseReference(loop);
}

void DeferredShadingData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes the other threads' earlier writes visible before the block is
    // destroyed. It must have been allocated with the same memory category.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kDeferredCategory);
}

void DeferredPrepData::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kDeferredCategory);
}

// Has to finish before the classification starts, because the class bytes are stored by position
// in the sorted array.
void SortDeferredShadingItems(DeferredShadingData& data)
{
    SortDeferredItems(data.items.data(), data.items.size(),
                      DeferredSortContext{data.loop->nodes, data.coarseFrontToBack, false});
}

void ClassifyDeferredShadingItems(DeferredShadingData& data, const DeferredPrepData& prep)
{
    // The classification takes a bool by reference while the shared block stores a byte, so the
    // value goes through a local and is written back.
    bool hasReceivers = data.hasReceivers != 0;
    ClassifyDeferredItems(*data.loop, data.items, prep.mainLightShadowed != 0, data.shadowDistance, data.classes,
                          *data.leftovers, data.receiverBounds, hasReceivers);
    data.hasReceivers = hasReceivers ? 1 : 0;
}

namespace
{

// The job records: freed by the jobs.
struct SortRecord
{
    DeferredShadingData* data;
};
struct ClassifyRecord
{
    DeferredShadingData* data;
    const DeferredPrepData* prep;
};

void RunSortJob(void* raw)
{
    auto* record = static_cast<SortRecord*>(raw);
    SortDeferredShadingItems(*record->data);
    DeleteTagged(record, kDeferredCategory);
}

void RunClassifyJob(void* raw)
{
    auto* record = static_cast<ClassifyRecord*>(raw);
    ClassifyDeferredShadingItems(*record->data, *record->prep);
    DeleteTagged(record, kDeferredCategory);
}

// Runs the job after dependency on the job queue, or here at once without it.
JobGroup ScheduleOrRun(JobFunction function, void* record, JobGroup dependency)
{
    JobGroup group;
    if (IsJobQueueRunning())
    {
        ScheduleJob(group, function, record, dependency, 0);
        return group;
    }
    function(record);
    return group;
}

// The device may still have work that reads the data, so it decides when the reference is dropped.
// With no device there is nothing to wait for and the callback, which knows the concrete type,
// releases at once.
void ReleaseThroughDevice(DeviceSharedData* data, void (*release)(DeviceSharedData*))
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ReleaseSharedDataWhenDone(data);
    else
        release(data);
}

} // namespace

// ---- reflections ------------------------------------------------------------------------------------------------

ProbeDrawPlan PlanProbeDraw(const DeferredReflectionProbe& probe, const Matrix4x4& worldToView, float nearDepth,
                            float farDistance)
{
    const float b = probe.blendDistance;
    const Vector3 h = probe.extents + Vector3(b, b, b);
    const float r = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
    const Vector3& c = probe.centre;
    // View space looks down negative z, so the sign is turned to make depths in front of the
    // camera positive and comparable with the clip distances.
    const float d = -(worldToView.Get(2, 0) * c.x + worldToView.Get(2, 1) * c.y + worldToView.Get(2, 2) * c.z +
                      worldToView.Get(2, 3));
    const bool nearHit = d - r <= nearDepth;
    const bool farHit = d + r >= farDistance;
    return {nearHit && farHit, !nearHit && !farHit, nearHit && !farHit};
}

StencilStateDescription ProbeStencil(bool markVolume, int32_t& reference)
{
    StencilStateDescription s{};
    s.enabled = 1;
    s.readMask = 0x80;
    s.writeMask = 0xFF;
    s.front = {3, 0, 0, 0};
    reference = 0x80;
    // Both bits are now tested: 0x90 is the drawn bit 0x80 plus the volume mark 0x10. A stencil of
    // 0xB0 passes, since 0xB0 & 0x90 = 0x90, while 0xA0 lacks the mark and fails. The write mask
    // of 0x10 leaves the geometry pass's bits untouched.
    if (markVolume)
    {
        s.readMask = 0x90;
        s.writeMask = 0x10;
        s.front = {3, 1, 1, 1};
        reference = 0x90;
    }
    s.back = s.front;
    return s;
}

namespace
{
Material* s_ReflectionMaterial = nullptr;
}

void ForgetReflectionMaterial()
{
    // Drops the pointer without destroying the material; the next GetReflectionMaterial makes a
    // new one.
    s_ReflectionMaterial = nullptr;
}

Material* GetReflectionMaterial()
{
    // Only a successful creation is cached. While the hook or the shader is missing the result is
    // null and the next call tries again.
    if (!s_ReflectionMaterial)
    {
        auto builtin = GetRenderLoopCameraHooks().builtinShader;
        if (Shader* shader = builtin ? builtin(1) : nullptr)
            s_ReflectionMaterial = CreateMaterialForShader(shader, kPooledTextureVisibility);
    }
    return s_ReflectionMaterial;
}

// Draws the default reflection over the whole view, then blends the probes over it in sorted
// order. It needs the depth and stencil left by the geometry pass in the target's depth surface.
// Each probe is drawn in the manner PlanProbeDraw picks, so that the near and far planes do not
// cut it open.
RenderTexture* RenderDeferredReflections(RenderLoop& loop, RenderTexture* target)
{
    const DeferredPathHooks& hooks = GetDeferredPathHooks();
    const DeferredCameraHooks& cameraHooks = GetDeferredCameraHooks();
    CameraView& camera = *loop.camera;
    const bool hdr = camera.highDynamicRange != 0;
    // An HDR camera takes format 2. Otherwise the format follows the same wide-buffer choice as
    // geometry buffers 2 and 3.
    const int32_t format = hdr ? 2 : (hooks.wideGBuffers && hooks.wideGBuffers() ? 8 : 0);
    RenderTexturePool* pool = GetRenderTexturePool();
    const Rect pixels = camera.GetPixelRect();
    // The pixel size is cut to whole numbers and held at 1 or more, so a tiny view still asks for
    // a valid texture.
    RenderTexture* texture =
        pool ? pool->Acquire(std::max(int32_t(pixels.width), 1), std::max(int32_t(pixels.height), 1), 0, format, 0, 0,
                             0, 1)
             : nullptr;
    if (!texture)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "The deferred reflections buffer (colour format %d) could not be made; reflections are skipped.",
                      format);
        LogMessage(message, 0, __FILE__, kReflectionsBufferMissingLine, 1);
        return nullptr;
    }
    texture->SetName("DeferredReflections");
    texture->SetFilterMode(0);
    texture->Create();
    CameraRenderContext::SetTexture(*loop.context, kCameraTextureReflections, texture);
    GraphicsDevice& device = *GetGraphicsDevice();
    ShaderGlobalState& passContext = *GetShaderGlobalState();
    device.SetRenderTargets(texture->GetColorSurface(), TargetDepthSurface(target));
    // Colour only: depth and stencil hold the geometry pass's result, which the probe draws test
    // against.
    device.Clear(kClearColorBit, Color(0, 0, 0, 0), 1.0f, 0);
    device.SetDeviceValueC(0);
    RunEvent(loop, 21);

    // The planes are pulled slightly inwards: near 0.3 becomes 0.3003 and far 1000 becomes 999. A
    // quad drawn at the near depth is then not clipped by the near plane, and a box that almost
    // touches a plane already counts as reaching it.
    const float nearDepth = camera.nearClip * kReflectionNearFactor;
    const float farDistance = camera.farClip * kReflectionFarFactor;
    const DeviceRasterState* frontCulling = device.CreateRasterState({1, 0, 0.0f});
    const DeviceDepthState* greater = device.CreateDepthState({0, 5, {0, 0}});
    const DeviceDepthState* always = device.CreateDepthState({0, 8, {0, 0}});
    const DeviceStencilState* stencilOff = device.CreateStencilState({0, 0xFF, 0xFF, 0, {8, 0, 0, 0}, {8, 0, 0, 0}});
    device.SetStencilState(stencilOff, 0);

    Material* material = GetReflectionMaterial();
    const int32_t sourceBlend = ShaderPropertyName(kLightSourceBlendProperty).index;
    const int32_t destinationBlend = ShaderPropertyName(kLightDestinationBlendProperty).index;
    ParameterSheet sheet(MemoryCategory(20));
    const float inf = std::numeric_limits<float>::infinity();
    SceneObject* defaultCube = nullptr;
    Vector4 defaultDecode(1, 1, 0, 0);
    // A missing hook counts as having a default, which is then drawn with a null cube and the
    // decode values above.
    const bool hasDefault = !hooks.defaultReflection || hooks.defaultReflection(defaultCube, defaultDecode);
    sheet.SetTextureFromObject(ShaderPropertyName(kProbeCubeProperty), defaultCube);
    sheet.SetVector(ShaderPropertyName(kProbeDecodeProperty), defaultDecode);
    // An infinite box puts every position inside it, and a zero in the position's w turns box
    // projection off, so the default applies to the whole scene.
    sheet.SetVector(ShaderPropertyName(kProbeBoxMinProperty), Vector4(-inf, -inf, -inf, 1));
    sheet.SetVector(ShaderPropertyName(kProbeBoxMaxProperty), Vector4(inf, inf, inf, 1));
    sheet.SetVector(ShaderPropertyName(kProbePositionProperty), Vector4(0, 0, 0, 0));
    sheet.SetVector(ShaderPropertyName(kProbeBlendProperty), Vector4(0, 0, 0, 1));
    passContext.sheet.SetFloat(ShaderPropertyName(kProbeAsQuadProperty), 1.0f);
    if (material)
    {
        // Factors 1 and 0 make the default replace the buffer's content. They are switched to the
        // probes' factors before the loop below.
        material->SetFloat(sourceBlend, 1.0f);
        material->SetFloat(destinationBlend, 0.0f);
    }
    if (hasDefault && material)
    {
        // The scope puts the matrices back at the end of the block, so the orthographic projection
        // does not reach the probe boxes.
        MatrixStateScope matrices(device);
        SetUnitOrthoProjection(camera.nearClip, camera.farClip, device);
        const uint32_t* pass = material->ApplyPass(0, passContext, 0, true);
        // Set after ApplyPass so that it overrides the depth state of the material's pass; the
        // quad has to reach every pixel.
        device.SetDepthState(always);
        SendSheetForDraw(device, sheet);
        DrawFullScreenQuad(device, camera, pass, Rect(0, 0, 1, 1), nearDepth);
    }

    const DeferredReflectionProbe* probes = nullptr;
    const int32_t probeCount = hooks.reflectionProbes ? hooks.reflectionProbes(probes) : 0;
    DynamicArray<const DeferredReflectionProbe*> sorted{MemoryCategory(1)};
    for (int32_t i = 0; i < probeCount && probes; ++i)
        sorted.PushBack(&probes[i]);
    // Pointers are sorted because the probe array is read-only. The sort is stable, so probes that
    // compare equal keep the hook's order; with blending, a changing order would show as flicker.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DeferredReflectionProbe* a, const DeferredReflectionProbe* b)
                     { return CompareBoxVolumes(&a->volume, &b->volume); });
    if (material)
    {
        material->SetFloat(sourceBlend, kProbeSourceBlend);
        material->SetFloat(destinationBlend, kProbeDestinationBlend);
    }
    LoadLightMeshes();
    SceneObject* box = GetLightMesh(3);
    for (const DeferredReflectionProbe* probe : sorted)
    {
        // The drawn box includes the blend margin, while the box bounds given to the shader below
        // do not. With extent 2 and blend 1 the half size is 3 and the scale 3 * 2.02 = 6.06, so
        // the mesh, which spans -0.5 to 0.5, reaches 3.03 from the centre.
        const float b = probe->blendDistance;
        const Vector3 h = probe->extents + Vector3(b, b, b);
        Matrix4x4 translate, scale;
        translate.SetTranslate(probe->centre);
        scale.SetScale(h * kProbeBoxScale);
        const Matrix4x4 boxMatrix = translate * scale;
        sheet.SetTextureFromObject(ShaderPropertyName(kProbeCubeProperty), probe->cube);
        sheet.SetVector(ShaderPropertyName(kProbeDecodeProperty), probe->decode);
        const Vector3 lo = probe->centre - probe->extents, hi = probe->centre + probe->extents;
        sheet.SetVector(ShaderPropertyName(kProbeBoxMinProperty), Vector4(lo.x, lo.y, lo.z, 1));
        sheet.SetVector(ShaderPropertyName(kProbeBoxMaxProperty), Vector4(hi.x, hi.y, hi.z, 1));
        sheet.SetVector(ShaderPropertyName(kProbePositionProperty),
                        Vector4(probe->position.x, probe->position.y, probe->position.z,
                                probe->boxProjection ? 1.0f : 0.0f));
        // The blend distance in w is kept above zero, even for a probe with a hard edge.
        sheet.SetVector(ShaderPropertyName(kProbeBlendProperty),
                        Vector4(0, 0, 0, b > kProbeBlendThreshold ? b : kProbeMinimumBlend));

        // One scope per probe, also closed by the continue below, so a quad's projection never
        // carries over to the next box.
        MatrixStateScope matrices(device);
        const ProbeDrawPlan plan = PlanProbeDraw(*probe, loop.worldToView, nearDepth, farDistance);
        if (plan.screenQuad)
            SetUnitOrthoProjection(camera.nearClip, camera.farClip, device);
        passContext.sheet.SetFloat(ShaderPropertyName(kProbeAsQuadProperty), plan.screenQuad ? 1.0f : 0.0f);
        if (plan.markVolume)
        {
            // The volume mark must be in the stencil before the lit draw tests it. This comes
            // ahead of the material's ApplyPass because the marking pass sets device state of its
            // own, blending included.
            const uint32_t* mark = SetupLightStencilPass(passContext, 0, 0x80);
            if (cameraHooks.drawMeshWithPass)
                cameraHooks.drawMeshWithPass(mark, box, boxMatrix, -1);
            ResetBlendState(device);
        }
        const uint32_t* pass = material ? material->ApplyPass(0, passContext, 0, true) : nullptr;
        SendSheetForDraw(device, sheet);
        if (plan.screenQuad)
        {
            DrawFullScreenQuad(device, camera, pass, Rect(0, 0, 1, 1), nearDepth);
            continue;
        }
        // With the camera close to or inside the box its front faces may be clipped away, so the
        // back faces are drawn instead, where they lie behind the scene's surface.
        if (plan.backFaces)
        {
            device.SetRasterState(frontCulling);
            device.SetDepthState(greater);
        }
        int32_t reference = 0;
        // Set for box draws after the mark, since the marking pass used a different stencil state.
        const StencilStateDescription stencil = ProbeStencil(plan.markVolume, reference);
        device.SetStencilState(device.CreateStencilState(stencil), reference);
        if (cameraHooks.drawMeshWithPass)
            cameraHooks.drawMeshWithPass(pass, box, boxMatrix, -1);
    }
    RunEvent(loop, 22);
    return texture;
}

// ---- the path ------------------------------------------------------------------------------------------------------

void RenderDeferredShading(RenderLoop& loop, DynamicArray<RenderItem>& items, DynamicArray<RenderItem>& leftovers,
                           const RenderLoopCullResults& cullResults, RenderTexture*& depthTexture,
                           RenderTexture*& depthNormalsTexture, bool& depthIsResolved)
{
    // The outputs are cleared first, so the early returns below leave the caller with null
    // textures and a false flag.
    depthTexture = nullptr;
    depthNormalsTexture = nullptr;
    depthIsResolved = false;
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!global || !loop.camera)
        return;
    Material* lightMaterial = GetLightMaterial(false);
    if (!lightMaterial)
    {
        // Drawing nothing would lose every opaque object: they go forward instead.
        if (!s_MissingLightShaderLogged)
        {
            s_MissingLightShaderLogged = true;
            LogMessage("The deferred light shader is missing; opaque objects of deferred cameras are drawn forward.", 0,
                       __FILE__, kDeferredLightShaderMissingLine, 1);
        }
        for (const RenderItem& item : items)
            leftovers.PushBack(item);
        return;
    }
    // Later steps may change these fields of the shared state; the last lines restore them for
    // whatever draws next.
    const int32_t savedValue = global->value;
    const uint8_t savedFullStencil = global->fullStencil;
    const uint8_t savedJobs = global->jobs;
    GraphicsDevice& device = *GetGraphicsDevice();
    const RenderLoopCameraHooks& cameraHooks = GetRenderLoopCameraHooks();
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    const DeferredPathHooks& paths = GetDeferredPathHooks();
    CameraView& camera = *loop.camera;
    const bool hdr = camera.highDynamicRange != 0;

    // The frame's shared data: the items sorted and classified by jobs that
    // the geometry jobs wait for.
    auto* data = NewTagged<DeferredShadingData>(kDeferredCategory, loop);
    const ForwardDrawHooks& drawHooks = GetForwardDrawHooks();
    // Combined draws are allowed only while jobs is zero, the same field that lets the geometry
    // pass use several jobs further down.
    if ((!drawHooks.combinedDrawsEnabled || drawHooks.combinedDrawsEnabled()) && !global->jobs)
        data->flags |= kDeferredCombinedDraws;
    // The sort works on a copy, so the caller's array keeps its order.
    data->items.ResizeUninitialized(items.size());
    std::copy(items.begin(), items.end(), data->items.begin());
    data->order.ResizeUninitialized(items.size());
    for (uint32_t i = 0; i < items.size(); ++i)
        data->order[i] = i;
    // The fields the two jobs read are set before they are scheduled. From then on the main thread
    // writes only parts of the block that the jobs do not use, such as the snapshot, channels and
    // flags.
    data->coarseFrontToBack = CoarseFrontToBack(camera);
    data->shadowDistance = loop.cullParameters.shadowDistance;
    data->leftovers = &leftovers;
    JobGroup sortJob = ScheduleOrRun(&RunSortJob, NewTagged<SortRecord>(kDeferredCategory, SortRecord{data}), JobGroup());

    FillLightingSnapshot(data->snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
    const bool mainShadowed = MainLightShadowedDirectional(cullResults.lights);
    auto* prep = NewTagged<DeferredPrepData>(kDeferredCategory);
    prep->passContext.CopyFrom(*global);
    prep->passContext.sheet.SetFloat(ShaderPropertyName(kLightPassFinishedProperty), 0.0f);
    prep->itemCount = items.size();
    prep->mainLightShadowed = mainShadowed ? 1 : 0;
    JobGroup classifyJob = ScheduleOrRun(
        &RunClassifyJob, NewTagged<ClassifyRecord>(kDeferredCategory, ClassifyRecord{data, prep}), sortJob);

    const Vector4 fade = ApplyDeferredFrameValues(loop);
    LightChannelMap& channels = data->channels;
    ComputeLightChannels(cullResults.lights, channels);
    if (GetReflectionMaterial())
        data->flags |= kDeferredReflectionsAvailable;
    global->sheet.SetFloat(ShaderPropertyName(kLightPassFinishedProperty), 0.0f);
    device.GetBuiltinValues().vectors[kDeviceVectorShadowFade] = Vector4(fade.x, fade.y, 1, 1);

    // The geometry buffers; an HDR camera lights straight into its target.
    device.SetDeviceValueC(0);
    RenderTexturePool* pool = GetRenderTexturePool();
    const Rect pixels = camera.GetPixelRect();
    const bool wide = paths.wideGBuffers && paths.wideGBuffers();
    RenderTexture* gbuffers[4] = {};
    // The buffers are drawn together with the target's depth surface, so their sample count has to
    // match it. A count of 0 or a missing target becomes 1.
    const int32_t antiAliasing = loop.target ? std::max(loop.target->GetAntiAliasing(), 1) : 1;
    for (int32_t i = 0; i < 4; ++i)
    {
        // This entry is borrowed from the loop, not taken from the pool, and is left out of the
        // clear loop below, since the target is cleared on its own.
        if (i == 3 && hdr)
        {
            gbuffers[i] = loop.target;
            continue;
        }
        const int32_t format = i < 2 ? 0 : (wide ? 8 : 0);
        RenderTexture* texture =
            pool ? pool->Acquire(std::max(int32_t(pixels.width), 1), std::max(int32_t(pixels.height), 1), 0, format, 0,
                                 i < 2 ? 0 : 1, 0, antiAliasing)
                 : nullptr;
        if (texture)
        {
            texture->SetName(kGBufferNames[i]);
            texture->SetFilterMode(0);
            texture->Create();
        }
        gbuffers[i] = texture;
        CameraRenderContext::SetTexture(*loop.context, kCameraTextureFirstGBuffer + i, texture);
    }
    RenderSurface* targetDepth = TargetDepthSurface(loop.target);
    if (hdr)
    {
        device.SetRenderTargets(TargetColorSurface(loop.target), targetDepth);
        if (hooks.clearCamera)
            hooks.clearCamera(camera, true);
    }
    // Clear mode 4 keeps the depth and stencil already in the target. Otherwise they are cleared
    // again with each buffer, which changes nothing as no drawing happens in between.
    const uint32_t clearFlags = hooks.clearMode && hooks.clearMode(camera) == 4 ? kClearColorBit : kClearAll;
    for (int32_t i = 0; i < (hdr ? 3 : 4); ++i)
    {
        device.SetRenderTargets(gbuffers[i] ? gbuffers[i]->GetColorSurface() : nullptr, targetDepth);
        device.Clear(clearFlags, Color(0, 0, 0, 0), 1.0f, 0);
    }
    // The geometry pass writes the four buffers at once.
    RenderTargetSetup all = {};
    all.colorCount = 4;
    for (int32_t i = 0; i < 4; ++i)
        all.colors[i] = gbuffers[i] ? gbuffers[i]->GetColorSurface() : nullptr;
    all.depth = targetDepth;
    all.cubeFace = -1;
    // The four buffers are bound together only if each of them has a surface.
    if (all.colors[0] && all.colors[1] && all.colors[2] && all.colors[3])
        device.SetRenderTargetsDesc(all);
    device.SetViewMatrix(loop.worldToView);
    HandViewportToHeadset(camera);
    RunEvent(loop, 4);
    // The classification sized the bytes the jobs read; the jobs wait for it.
    if (!classifyJob.IsEmpty())
        WaitForJobGroupKeep(classifyJob);
    // Raw pointers into the shared block: its arrays must not be resized until the geometry jobs
    // are done.
    GBufferJobData jobData{&loop, data->items.data(), data->items.size(), data->classes.data(), &channels, global};
    jobData.combinedDraws = (data->flags & kDeferredCombinedDraws) != 0;
    jobData.deferredReflections = (data->flags & kDeferredReflectionsAvailable) != 0;
    jobData.snapshot = &data->snapshot;
    const uint32_t jobCount =
        global->jobs && paths.workerCount ? uint32_t(std::max(paths.workerCount(), 1)) : 1u;
    RenderGBufferJobs(jobData, jobCount, classifyJob);
    RunEvent(loop, 5);
    if (!classifyJob.IsEmpty())
        WaitForJobGroup(classifyJob);
    if (!sortJob.IsEmpty())
        WaitForJobGroup(sortJob);
    BoxMinMax& receivers = data->receiverBounds;
    const bool hasReceivers = data->hasReceivers != 0;

    LightPassList lights;
    // The shadow casters depend on the receiver bounds, so this cannot move ahead of the
    // classification.
    if (cullResults.lights)
        PrepareLightShadowData(lights, *cullResults.lights, cullResults, loop.camera, WidenedReceiverBounds(receivers));
    const uint32_t depthMode = camera.GetDepthTextureMode();
    if (cameraHooks.supportsDepthTextures && cameraHooks.supportsDepthTextures() &&
        (mainShadowed || (depthMode & kDepthTextureModeDepth) != 0))
    {
        // Leftovers are drawn forward later, but the main light's shadows and the depth texture
        // need their depth now. A camera that asks for the depth texture gets all of them, not
        // just the shadow receivers.
        RenderLeftoverDepth(loop, leftovers, gbuffers[0] ? gbuffers[0]->GetColorSurface() : nullptr, targetDepth,
                            (depthMode & kDepthTextureModeDepth) != 0);
        if (hdr)
            device.SetRenderTargets(TargetColorSurface(loop.target), targetDepth);
    }
    RenderSurface* depthSurface = targetDepth;
    // Comes after the leftover depth, so the copy contains those objects too.
    MakeDepthTextureFromTarget(loop, 2, depthTexture, depthSurface, depthIsResolved);
    if (paths.sampleSurfaces && paths.sampleSurfaces())
    {
        BindSurfaceTexture(global->sheet, kDeferredSurfaceProperties[0], depthSurface);
        BindSurfaceTexture(global->sheet, kDeferredSurfaceProperties[1], TargetColorSurface(loop.target));
    }
    for (int32_t i = 0; i < 4; ++i)
        global->sheet.SetTextureFromObject(ShaderPropertyName(kGBufferProperties[i]), gbuffers[i]);

    RenderTexture* reflections = nullptr;
    if (data->flags & kDeferredReflectionsAvailable)
    {
        // Runs before the lights and moves the render targets, which are bound again below.
        reflections = RenderDeferredReflections(loop, loop.target);
        if (reflections)
            CompositeReflections(reflections, loop.target);
    }

    device.GetBuiltinValues().vectors[kDeviceVectorShadowFade] = fade;
    // The lights accumulate into the lighting buffer (buffer 3): the target
    // itself for an HDR camera, else the buffer the LDR resolve copies out.
    RenderTexture* lighting = gbuffers[3] ? gbuffers[3] : loop.target;
    device.SetRenderTargets(TargetColorSurface(lighting), targetDepth);
    LightPassInputs inputs;
    inputs.loop = &loop;
    inputs.target = lighting;
    inputs.depthSurface = targetDepth;
    inputs.fadeValues = fade;
    inputs.channels = &channels;
    inputs.hasReceivers = hasReceivers;
    inputs.passContext = global;
    RenderDeferredLights(inputs, lights, gbuffers, reflections);
    global->sheet.SetFloat(ShaderPropertyName(kLightPassFinishedProperty), 1.0f);

    if (hdr)
    {
        RunEvent(loop, 8);
        RunEvent(loop, 9);
    }
    else
        ResolveLdrLighting(loop.target, gbuffers[3]);
    if (depthMode & kDepthTextureModeDepthNormals)
        depthNormalsTexture = MakeDepthNormalsTexture(loop, gbuffers[2]);

    device.SetRenderTargets(TargetColorSurface(loop.target), targetDepth);
    if (hooks.clearsStencil && hooks.clearsStencil(camera))
        device.Clear(kClearStencilBit, Color(0, 0, 0, 0), 1.0f, 0);
    device.SetViewMatrix(loop.worldToView);
    device.SetDeviceValueC(0);
    SetNegativeScaleSign(device, false);
    // The light list, the preparation data and the shared block are given up together once drawing
    // is over. The channels and receivers references point into the block, so nothing may read
    // them after its release.
    ReleaseLightShadowData(lights);
    ReleaseThroughDevice(prep, [](DeviceSharedData* d) { static_cast<DeferredPrepData*>(d)->Release(); });
    ReleaseThroughDevice(data, [](DeviceSharedData* d) { static_cast<DeferredShadingData*>(d)->Release(); });
    global->value = savedValue;
    global->fullStencil = savedFullStencil;
    global->jobs = savedJobs;
}
