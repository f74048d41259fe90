/*
 * Drives the drawing of one camera's visible nodes. Create ties a RenderLoop to a camera, node
 * queue and context, and Execute then refreshes the node pointers, sets the camera values and
 * sorts material slots into an opaque and a transparent list. Opaque items go through a deferred
 * or forward path, followed by sky, motion vectors and opaque image effects, then the transparent
 * items. Two tables of function pointers let other code supply or replace steps, and textures made
 * on the way are kept in the context until ReleaseForCamera.
 */
#include "gfx/camera/renderloop/RenderLoop.h"

#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"

#include <algorithm>
#include <cmath>

// The table is created on first use and returned by reference, so callers can fill in entries.
// Entries may be null, and the code below tests them before calling.
RenderLoopCameraHooks& GetRenderLoopCameraHooks()
{
    static RenderLoopCameraHooks hooks;
    return hooks;
}

// A null entry here selects the built-in path, such as RenderForward or RenderMotionVectors.
RenderLoopPathHooks& GetRenderLoopPathHooks()
{
    static RenderLoopPathHooks hooks;
    return hooks;
}


namespace
{

void CallForward(RenderLoop& loop, DynamicArray<RenderItem>& items, const RenderLoopCullResults& cullResults,
                 bool opaque, bool afterDeferred, bool drawShadows, uint32_t flags)
{
    auto forward = GetRenderLoopPathHooks().forward;
    (forward ? forward : &RenderForward)(loop, items, cullResults, opaque, afterDeferred, drawShadows, flags);
}

// An unset hook counts as false.
bool HookTrue(bool (*hook)(const CameraView&), const CameraView& camera)
{
    return hook && hook(camera);
}

// Goes through the hook for both sorting and drawing, so the lists are ordered with the same view
// matrix that the device gets.
Matrix4x4 CameraViewMatrix(const CameraView& camera)
{
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    return hooks.viewMatrix ? hooks.viewMatrix(camera) : camera.worldToCameraMatrix;
}

// Row 2 of the matrix applied to the point, translation included.
float ViewDepthOf(const Matrix4x4& m, const Vector3& p)
{
    return m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
}

// A sub-shader's own queue wins when it is not negative; otherwise the whole shader's queue
// applies. An index of -1 also falls through to the shader's queue, and a missing runtime shader
// gives 0.
int32_t QueueOfSubShader(const Shader* shader, int32_t subShaderIndex)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime)
        return 0;
    if (subShaderIndex >= 0 && subShaderIndex < runtime->GetSubShaderCount())
    {
        const int32_t queue = runtime->GetSubShaders()[size_t(subShaderIndex)]->renderQueue;
        if (queue >= 0)
            return queue;
    }
    return runtime->GetRenderQueue();
}

void ApplyCameraState(CameraView& camera, ShaderGlobalState* state, uint32_t flags)
{
    if (auto apply = GetRenderLoopCameraHooks().applyRenderState)
        apply(camera, state, flags);
}

} // namespace

// ---- camera render context ----------------------------------------------------------------------------

void CameraRenderContext::SetTexture(CameraRenderContext& context, int32_t slot, RenderTexture* texture)
{
    // Slots out of range are ignored, and the texture previously in the slot is overwritten
    // without being released.
    if (slot >= 0 && slot < kCameraTextureSlotCount)
        context.textures[slot] = texture;
}

RenderTexture* CameraRenderContext::GetTexture(const CameraRenderContext& context, int32_t slot)
{
    // This slot is answered from the bound color target instead of the array, so it has to be
    // tested before the range check.
    if (slot == kCameraTextureCurrentTarget)
    {
        auto bound = GetRenderLoopCameraHooks().boundColorTarget;
        return bound ? bound() : nullptr;
    }
    return slot >= 0 && slot < kCameraTextureSlotCount ? context.textures[slot] : nullptr;
}

void CameraRenderContext::ReleaseTextures(CameraRenderContext& context)
{
    RenderTexturePool* pool = GetRenderTexturePool();
    // Iterates by reference so that the slot itself is cleared. That keeps a second call from
    // releasing the same texture twice; without a pool the slots are just emptied.
    for (RenderTexture*& texture : context.textures)
    {
        if (texture && pool)
            pool->Release(texture);
        texture = nullptr;
    }
}

// ---- lifetime -----------------------------------------------------------------------------------------

RenderLoop* RenderLoop::Create(CameraView& camera, DrawNodeQueue& queue, RefCounted* queueOwner,
                               CameraRenderContext& context)
{
    // A failed allocation returns null and leaves context.loop as it was.
    RenderLoop* loop = NewTagged<RenderLoop>(kRenderLoopCategory);
    if (!loop)
        return nullptr;
    loop->camera = &camera;
    loop->context = &context;
    loop->queue = &queue;
    // The owner is retained to keep the queue's storage alive for as long as the loop exists; the
    // destructor gives this reference back. The camera and context are plain pointers and must
    // outlive the loop.
    loop->queueOwner = queueOwner;
    if (queueOwner)
        queueOwner->Retain();
    loop->nodes = queue.nodes.data();
    loop->nodeCount = queue.GetNodeCount();
    // Clamped so that nodeCount - extraNodeCount in BuildRenderLists cannot wrap below zero: 5
    // extra nodes out of 3 count as 3.
    loop->extraNodeCount = std::min(queue.extraCount, loop->nodeCount);
    context.loop = loop;
    return loop;
}

RenderLoop::~RenderLoop()
{
    if (queueOwner)
        queueOwner->Release(kRenderLoopCategory);
}

// Accepts null, so ReleaseForCamera can call it for a context that has no loop.
void RenderLoop::ReleaseReference(RenderLoop* loop)
{
    if (loop)
        loop->Release(kRenderLoopCategory);
}

void RenderLoop::ReleaseForCamera(CameraRenderContext& context)
{
    CameraRenderContext::ReleaseTextures(context);
    if (auto release = GetRenderLoopCameraHooks().releaseGrabTextures)
        release();
    // The context forgets the loop before the reference is dropped, so it is not left pointing at
    // a destroyed object.
    RenderLoop* loop = context.loop;
    context.loop = nullptr;
    ReleaseReference(loop);
}

// ---- the render -----------------------------------------------------------------------------------------

void RenderLoop::BeginCamera(bool suppressCallbacks, bool hasReplacement)
{
    // Must run before BuildRenderLists, which reads worldToView, cameraPosition and
    // sortByViewDepth.
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    worldToView = CameraViewMatrix(*camera);
    cameraPosition = camera->worldPosition;
    viewportPixels = camera->GetPixelRect();
    // Mode 1 sorts by distance and mode 2 by view depth. Other modes, including a missing hook,
    // choose view depth for orthographic cameras and distance for the rest.
    const int32_t mode = hooks.transparencySortMode ? hooks.transparencySortMode(*camera) : 0;
    if (mode == 1)
        sortByViewDepth = 0;
    else if (mode == 2)
        sortByViewDepth = 1;
    else
        sortByViewDepth = HookTrue(hooks.isOrthographic, *camera) ? 1 : 0;
    suppressNodeCallbacks = suppressCallbacks ? 1 : 0;
    hasReplacementShader = hasReplacement ? 1 : 0;
    // The slots are just set to null here. ReleaseTextures is what hands textures back to the
    // pool, so it has to come before a new render.
    for (RenderTexture*& texture : context->textures)
        texture = nullptr;
}

// Picks the replacement sub-shader whose tag value matches the material's. A result of -1 makes
// BuildRenderLists leave the slot out; a negative tag means no matching is wanted, so sub-shader 0
// is used for each material.
int32_t FindReplacementSubShader(const ReplacementShaderRecord& replacement, const MaterialState* state)
{
    if (!replacement.shader)
        return -1;
    if (replacement.tag < 0)
        return 0;
    int32_t value = -1;
    if (state)
    {
        // The material's own override is asked first, and its shader's tag is read when there is
        // no override or its value is negative.
        if (const TagOverride* entry = state->FindTagOverride(replacement.tag))
            value = entry->valueId;
        if (value < 0)
        {
            const RuntimeShader* runtime = state->shader ? state->shader->GetRuntimeShader() : nullptr;
            value = runtime ? runtime->FindTagValue(replacement.tag, true) : -1;
        }
    }
    // Without a value there is nothing to match, which is also the result for a null state.
    if (value < 0)
        return -1;
    return replacement.shader->FindSubShaderWithTag(replacement.tag, value);
}

// Makes one item per material slot of the listed nodes. The lists are emptied first, so it can run
// again on the same loop, and the items hold indices into the current nodes array.
void RenderLoop::BuildRenderLists(const ReplacementShaderRecord& replacement)
{
    opaqueItems.ResizeUninitialized(0);
    transparentItems.ResizeUninitialized(0);
    // The extra nodes sit at the end of the array and get no items.
    const uint32_t listed = nodeCount - extraNodeCount;
    for (uint32_t i = 0; i < listed; ++i)
    {
        const DrawNode& node = nodes[i];
        // A node is skipped when the full set of hidden bits is present; having some of them is
        // not enough.
        if ((node.drawFlags & kDrawNodeHiddenBits) == kDrawNodeHiddenBits)
            continue;
        // Sorting uses the center of the world bounds, so the slots of one node share their
        // distance and depth keys.
        const Vector3 p = (node.worldBounds.GetMin() + node.worldBounds.GetMax()) * 0.5f;
        const float viewDepth = ViewDepthOf(worldToView, p);
        float d;
        if (sortByViewDepth)
            d = viewDepth;
        else
        {
            const Vector3 offset = p - cameraPosition;
            // Negated so that larger means nearer, and left squared because the order is the same
            // without a square root. A camera at the origin and a center at (3, 0, 4) give -25.
            d = -(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        }
        // A positive bias pushes the node back in the order: -25 with a bias of 10 becomes -35, as
        // if it were farther away. depthKey is not biased.
        const float distanceKey = d - node.sortBias;
        const float depthKey = -viewDepth;
        for (int32_t j = 0; j < node.materialCount; ++j)
        {
            const DrawNodeMaterialSlot& entry = node.materials[j];
            const MaterialState* state = entry.properties;
            Shader* materialShader = state ? state->shader : nullptr;
            int32_t subShader = -1;
            if (replacement.shader)
            {
                subShader = FindReplacementSubShader(replacement, state);
                if (subShader < 0)
                    continue;
            }
            // A queue set on the slot wins. A negative one means unset, and then the shader that
            // will really draw decides, which is the replacement when there is one.
            int32_t queueIndex = entry.renderQueue;
            if (queueIndex < 0)
            {
                const RuntimeShader* runtime = materialShader ? materialShader->GetRuntimeShader() : nullptr;
                queueIndex = replacement.shader ? QueueOfSubShader(replacement.shader, subShader)
                                                : (runtime ? runtime->GetRenderQueue() : 0);
            }
            // Queue 2500 still goes to the opaque list, 2501 to the transparent one.
            DynamicArray<RenderItem>& list = queueIndex <= kLastOpaqueQueue ? opaqueItems : transparentItems;
            uint32_t k = uint32_t(j);
            // Surplus materials draw the last sub-mesh again. With two sub-meshes and three
            // materials, slots 0, 1 and 2 use sub-meshes 0, 1 and 1, before firstSubmesh is added.
            if (node.submeshCount != 0)
                k = std::min(k, uint32_t(node.submeshCount) - 1);
            const uint16_t subMesh = uint16_t(node.firstSubmesh + k);
            RenderItem item;
            item.shader = replacement.shader ? replacement.shader : materialShader;
            item.materialKey = state ? state->taggedPassHash : 0u;
            item.nodeIndex = i;
            item.queueIndex = int16_t(queueIndex);
            item.subMeshIndex = subMesh;
            // Stays -1 without a replacement shader, which marks the sub-shader as not chosen yet.
            item.subShaderIndex = int16_t(subShader);
            item.materialSlot = uint16_t(j);
            item.distanceKey = distanceKey;
            item.depthKey = depthKey;
            // Mesh key 5 with sub-mesh 1 gives 0x50001, so equal keys mean the same mesh key and
            // sub-mesh.
            item.batchKey = (uint32_t(node.meshDrawKey) << 16) | subMesh;
            list.PushBack(item);
        }
    }
}

// Draws the opaque items that a deferred path handed back, using the forward path, then adds them
// to the depth-normals texture. Depth itself is skipped by the first true argument of
// RenderDepthTextures.
void RenderLoop::RenderDeferredLeftovers(DynamicArray<RenderItem>& leftovers, int32_t renderPath,
                                         const RenderLoopCullResults& cullResults, bool depthIsResolved,
                                         RenderTexture* depthTexture, RenderTexture* depthNormalsTexture)
{
    if (leftovers.empty())
        return;
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    const bool switchFog = renderPath == kRenderPathDeferredShading;
    // The fog setting is read before it is turned off, because it has to be put back right after
    // the forward call. The light pre-pass path leaves fog alone.
    const bool fog = switchFog && hooks.getFogEnabled ? hooks.getFogEnabled() : false;
    if (switchFog && hooks.setFogEnabled)
        hooks.setFogEnabled(false);
    CallForward(*this, leftovers, cullResults, true, true, false, 0x80);
    if (switchFog && hooks.setFogEnabled)
        hooks.setFogEnabled(fog);
    RenderDepthTextures(depthTexture, depthNormalsTexture, leftovers, depthIsResolved, true, true,
                        hooks.frameRenderState ? hooks.frameRenderState() : nullptr);
}

void RenderLoop::RenderDepthTextures(RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                                     const DynamicArray<RenderItem>& items, bool depthIsResolved, bool skipDepth,
                                     bool keepClear, ShaderGlobalState* state)
{
    // Without a depth texture nothing is drawn, not even depth-normals.
    if (!depthTexture || items.empty())
        return;
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    // Selects which flag the camera state is applied with after each pass below.
    const uint32_t cameraFlags = keepClear ? kCameraStateKeepClear : kCameraStateDepthTexture;
    const uint32_t mode = camera->GetDepthTextureMode();
    if (!skipDepth && hooks.supportsDepthTextures && hooks.supportsDepthTextures() &&
        (mode & kDepthTextureModeDepth) != 0)
    {
        if (hooks.bindDepthTarget)
            hooks.bindDepthTarget(*camera, *depthTexture, depthIsResolved);
        if (hooks.drawDepthPass)
            hooks.drawDepthPass(*this, items, noReplacement, state);
        // The pass bound a different target, so the camera's state is applied again before
        // anything else draws.
        ApplyCameraState(*camera, state, cameraFlags);
    }
    if (depthNormalsTexture && (mode & kDepthTextureModeDepthNormals) != 0)
    {
        // A missing built-in shader ends the function before the depth-normals target is bound.
        Shader* shader = hooks.builtinShader ? hooks.builtinShader(kBuiltinShaderDepthNormals) : nullptr;
        if (!shader)
            return;
        if (hooks.bindDepthTarget)
            hooks.bindDepthTarget(*camera, *depthNormalsTexture, false);
        if (hooks.drawWithReplacementShader)
            hooks.drawWithReplacementShader(*this, items, shader, kDepthNormalsReplacementTag, state);
        ApplyCameraState(*camera, state, cameraFlags);
    }
}

void RenderLoop::SetCameraMatrices(CameraView& camera, bool useMainProjection)
{
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    // The alternate projection is used when its hook is set and the caller did not ask for the
    // main one.
    const Matrix4x4 projection = useMainProjection || !hooks.alternateProjection ? camera.projectionMatrix
                                                                                  : hooks.alternateProjection(camera);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(CameraViewMatrix(camera));
}

// Does nothing without a loop or camera in the context. The steps depend on their order: lists
// before paths, opaque before sky and effects, transparent after them.
void RenderLoop::Execute(CameraRenderContext& context, const RenderLoopCullResults& cullResults,
                         RenderTexture* target, bool suppressNodeCallbacks)
{
    RenderLoop* loop = context.loop;
    if (!loop || !loop->camera)
        return;
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    const RenderLoopPathHooks& paths = GetRenderLoopPathHooks();
    CameraView& camera = *loop->camera;
    GraphicsDevice& device = *GetGraphicsDevice();

    // Copied by value, so the loop keeps its own parameters; a null pointer gives default ones.
    loop->cullParameters = cullResults.cullInputs ? *cullResults.cullInputs : CameraCullInputs();
    loop->shadowCascadeData = cullResults.cascades ? *cullResults.cascades : ShadowCascadeData();
    loop->target = target;
    // Read before any drawing and put back on the last line, so changes made by the paths do not
    // outlast this call.
    const bool overrideMode = device.GetDeviceFlagD();

    // The queue may have grown since Create: read its storage again.
    loop->nodes = loop->queue->nodes.data();
    loop->nodeCount = loop->queue->GetNodeCount();
    loop->extraNodeCount = std::min(loop->queue->extraCount, loop->nodeCount);
    // Sets the matrices and the sort mode that the list building on the next line needs.
    loop->BeginCamera(suppressNodeCallbacks, cullResults.replacement.shader != nullptr);
    loop->BuildRenderLists(cullResults.replacement);

    device.SetSRGBWrite(GetColorSpace() == 1);

    // The deferred paths fill these by reference. In the forward case the texture pointers stay
    // null, so the later RenderDepthTextures call returns at once.
    RenderTexture* depthTexture = nullptr;
    RenderTexture* depthNormalsTexture = nullptr;
    bool depthIsResolved = false;
    if (cullResults.renderPath == kRenderPathLightPrePass || cullResults.renderPath == kRenderPathDeferredShading)
    {
        const bool prePass = cullResults.renderPath == kRenderPathLightPrePass;
        // Collects the opaque items that the chosen path does not draw itself.
        DynamicArray<RenderItem> leftovers{prePass ? kRenderLoopTemporaryCategory : kRenderLoopCategory};
        auto path = prePass ? (paths.lightPrePass ? paths.lightPrePass : &RenderLightPrePass)
                            : (paths.deferredShading ? paths.deferredShading : &RenderDeferredShading);
        path(*loop, loop->opaqueItems, leftovers, cullResults, depthTexture, depthNormalsTexture, depthIsResolved);
        loop->RenderDeferredLeftovers(leftovers, cullResults.renderPath, cullResults, depthIsResolved, depthTexture,
                                      depthNormalsTexture);
    }
    else
    {
        CallForward(*loop, loop->opaqueItems, cullResults, true, false, true, 0);
    }

    if (hooks.drawSky)
        hooks.drawSky(camera);
    (paths.motionVectors ? paths.motionVectors : &RenderMotionVectors)(*loop);
    // The opaque effects see opaque geometry and sky but no transparent items. The target is asked
    // for again because the hook may name a different one than the argument.
    RunImageEffects(context, hooks.currentTarget ? hooks.currentTarget(camera) : target, true);
    // The steps before this can change the device matrices, as the motion quad does, so they are
    // set again before the transparent items are drawn.
    SetCameraMatrices(camera, HookTrue(hooks.keepsMainProjection, camera));
    CallForward(*loop, loop->transparentItems, cullResults, false, false, false, 0);
    // Transparent items may also write depth here, as skipDepth is false.
    loop->RenderDepthTextures(depthTexture, depthNormalsTexture, loop->transparentItems, depthIsResolved, false,
                              false, hooks.frameRenderState ? hooks.frameRenderState() : nullptr);

    // Ends on the camera's main projection, even if the transparent items used the alternate one.
    device.SetProjectionMatrix(camera.projectionMatrix);
    device.SetViewMatrix(CameraViewMatrix(camera));
    device.SetDeviceFlagD(overrideMode);
}

// Runs one of two effect phases, chosen by opaqueOnly, between a before and an after
// command-buffer event. Both events run even when the camera has no effects.
void RenderLoop::RunImageEffects(CameraRenderContext& context, RenderTexture* target, bool opaqueOnly)
{
    RenderLoop* loop = context.loop;
    if (!loop || !loop->camera)
        return;
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    CameraView& camera = *loop->camera;
    GraphicsDevice& device = *GetGraphicsDevice();

    // The pool's eye mode is changed for the effects in stereo and restored at the end. The same
    // condition guards both places, so a saved mode is put back exactly when one was replaced.
    const int32_t stereoMode = device.GetStereoMode();
    int32_t savedEyeMode = 0;
    if (stereoMode != 0 && hooks.setPoolEyeMode)
    {
        savedEyeMode = hooks.getPoolEyeMode ? hooks.getPoolEyeMode() : 0;
        hooks.setPoolEyeMode(stereoMode == 1 ? kPoolEyeModeSideBySide : kPoolEyeModeNone);
    }
    if (hooks.runCommandBuffers)
        hooks.runCommandBuffers(camera, opaqueOnly ? kCameraEventBeforeOpaqueEffects : kCameraEventBeforeFinalEffects);

    const bool usesEffects = hooks.usesImageEffects && hooks.usesImageEffects(camera);
    // True when either phase has effects, not just the current one. It is also false when the
    // function pointer is unset, which makes the direct call under intermediate below valid.
    const bool anyEffects = context.imageEffectsEmpty && !(context.imageEffectsEmpty(context, true) &&
                                                           context.imageEffectsEmpty(context, false));
    const bool intermediate =
        anyEffects && hooks.needsIntermediateTarget && hooks.needsIntermediateTarget(camera, usesEffects);

    // The source of the chain: a copy of what the camera drew so far.
    if (intermediate && !context.imageEffectsEmpty(context, opaqueOnly))
    {
        RenderTexture* source = hooks.imageEffectSource ? hooks.imageEffectSource(context, opaqueOnly, usesEffects)
                                                        : nullptr;
        if (source)
        {
            if (hooks.applyTargetState)
                hooks.applyTargetState();
            RectInt region;
            RoundRectToPixels(camera.GetViewportPixels(), region);
            // Keeps the copy inside the source texture: a viewport 1920 wide with a source 1280
            // wide copies 1280 columns.
            region.width = std::min(region.width, source->GetWidth());
            region.height = std::min(region.height, source->GetHeight());
            if (hooks.copyFromTarget)
                hooks.copyFromTarget(*source, region);
            if (hooks.setFlipped)
                hooks.setFlipped(*source, false);
        }
    }

    // Called even without effects or an intermediate target; the flags tell the hook which case it
    // has.
    if (hooks.runImageEffects)
        hooks.runImageEffects(context, target, usesEffects, opaqueOnly, intermediate, camera.highDynamicRange != 0);
    // Applies to the final phase without an intermediate target: the effect source becomes the
    // camera's current target.
    if (!opaqueOnly && !intermediate && hooks.setCurrentTarget && hooks.imageEffectSource)
        hooks.setCurrentTarget(camera, hooks.imageEffectSource(context, false, usesEffects));

    if (hooks.runCommandBuffers)
        hooks.runCommandBuffers(camera, opaqueOnly ? kCameraEventAfterOpaqueEffects : kCameraEventAfterFinalEffects);
    if (stereoMode != 0 && hooks.setPoolEyeMode)
        hooks.setPoolEyeMode(savedEyeMode);
}
