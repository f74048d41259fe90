/*
 * Fills a texture with motion vectors for one camera: a full-screen quad writes the target first,
 * then opaque items that need their own motion are drawn over it. RenderMotionVectors checks the
 * camera's mode and the device support, takes a texture from the pool and draws the quad.
 * CollectMotionRecords then picks and sorts the items, and MotionJobBody draws ranges of those
 * records with values shared through one MotionJobData on the caller's stack. The loop's nodes and
 * opaque list must be built before this runs, and the default material state must stay referenced
 * until the ranges are drawn.
 */
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

Material* s_MotionMaterial = nullptr;

// The top byte of the float holds the sign and the upper seven exponent bits, so keys fall into
// bands a factor of four wide. -4.0f is 0xC0800000 and gives 0xC0, -100.0f is 0xC2C80000 and gives
// 0xC2. NaN gets 0x100, above the largest byte 0xFF, so it sorts last.
uint32_t CoarseBits(float key)
{
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof(bits));
    return std::isnan(key) ? 0x100u : bits >> 24;
}

// The item's own motion-vector pass in its material's active sub-shader.
ShaderPass* OwnMotionPass(const RenderItem& item, int32_t& passIndex)
{
    // passIndex is written on a hit alone, so callers start it at -1. A missing shader, runtime
    // shader or sub-shader counts as having no pass.
    const RuntimeShader* runtime = item.shader ? item.shader->GetRuntimeShader() : nullptr;
    const SubShader* sub = runtime ? runtime->GetActiveSubShader() : nullptr;
    if (!sub)
        return nullptr;
    // Null entries are skipped but still counted: a match in the third entry gives index 2 even
    // when the second is null.
    for (size_t p = 0; p < sub->passes.size(); ++p)
        if (sub->passes[p] && sub->passes[p]->GetModeIndex() == kPassModeMotionVectors)
        {
            passIndex = int32_t(p);
            return sub->passes[p];
        }
    return nullptr;
}

} // namespace

bool MatricesEqualWithin(const Matrix4x4& a, const Matrix4x4& b, float epsilon)
{
    // The negated test makes a NaN element count as a difference, because NaN <= epsilon is false.
    for (int32_t i = 0; i < 16; ++i)
        if (!(std::fabs(a[i] - b[i]) <= epsilon))
            return false;
    return true;
}

// The cheap flag tests come before the matrix comparison. A node in a non-zero mode that did not
// move, is not forced and has neither an own pass nor own previous positions gets no record, so
// its pixels keep what the quad wrote.
bool NeedsMotionRecord(const DrawNode& node, bool hasOwnMotionPass)
{
    const uint32_t mode = node.typeWord & kMotionModeMask;
    if (mode == 0)
        return false;
    if (node.drawFlags & kNodeOwnPreviousPositions)
        return true;
    return hasOwnMotionPass || mode == kMotionModeForced ||
           !MatricesEqualWithin(node.worldMatrix, node.previousWorldMatrix, kMotionMatrixEpsilon);
}

// Keys are tried from the node's sorting key down to the item index. That last key settles ties,
// so the unstable pdqsort still gives a repeatable order.
bool CompareMotionRecords(const DeferredSortContext& context, const RenderItem* items, const MotionVectorRecord& a,
                          const MotionVectorRecord& b)
{
    const RenderItem& ia = items[a.itemIndex];
    const RenderItem& ib = items[b.itemIndex];
    const DrawNode& na = context.nodes[ia.nodeIndex];
    const DrawNode& nb = context.nodes[ib.nodeIndex];
    if (na.sortingKey != nb.sortingKey)
        return na.sortingKey < nb.sortingKey;
    if (ia.queueIndex != ib.queueIndex)
        return ia.queueIndex < ib.queueIndex;
    // The coarse band is compared before the batch key and the exact distance after it, so equal
    // batch keys gather within a band. Keys -4 and -5 share band 0xC0, so the larger batch key
    // goes first; -4 against -100 is decided here, nearer first.
    const uint32_t ca = CoarseBits(ia.distanceKey), cb = CoarseBits(ib.distanceKey);
    if (ca != cb)
        return ca < cb;
    if (ia.batchKey != ib.batchKey)
        return ia.batchKey > ib.batchKey;
    // Two NaN keys share a band yet compare unequal. Without the NaN tests this step would return
    // false both ways and the later keys would not be reached.
    if (ia.distanceKey != ib.distanceKey && !std::isnan(ia.distanceKey) && !std::isnan(ib.distanceKey))
        return ia.distanceKey > ib.distanceKey;
    if (na.secondaryOrder != nb.secondaryOrder)
        return uint16_t(na.secondaryOrder) > uint16_t(nb.secondaryOrder);
    return a.itemIndex < b.itemIndex;
}

// Works per item, not per node, so a node with three opaque material slots can give three records.
// A record stores the index into opaqueItems, which must therefore not be reordered before the
// records are drawn.
void CollectMotionRecords(RenderLoop& loop, DynamicArray<MotionVectorRecord>& records)
{
    // A first guess; the array grows past it.
    records.Reserve(loop.opaqueItems.size());
    for (uint32_t n = 0; n < loop.opaqueItems.size(); ++n)
    {
        const RenderItem& item = loop.opaqueItems[n];
        const DrawNode& node = loop.nodes[item.nodeIndex];
        int32_t ownIndex = -1;
        const bool own = OwnMotionPass(item, ownIndex) != nullptr;
        if (NeedsMotionRecord(node, own))
            records.PushBack({n, own});
    }
    const DeferredSortContext context{loop.nodes, true, true};
    const RenderItem* items = loop.opaqueItems.data();
    if (records.size() > 1)
        boost::sort::pdqsort(records.begin(), records.end(), [&](const MotionVectorRecord& a, const MotionVectorRecord& b)
                             { return CompareMotionRecords(context, items, a, b); });
}

// Passing null makes the next MotionMaterial call build a material from the built-in shader again.
void SetMotionVectorMaterial(Material* material)
{
    s_MotionMaterial = material;
}

bool IsMotionVectorSupported()
{
    auto builtin = GetRenderLoopCameraHooks().builtinShader;
    const Shader* shader = builtin ? builtin(kBuiltinShaderMotionVectors) : nullptr;
    return shader && shader->IsSupported() && GetGraphicsCaps().renderTextureFormatSupported[kMotionTextureFormat];
}

namespace
{

// The motion material once its shader has more than two passes.
Material* MotionMaterial()
{
    // Built on first use and then kept. If the shader is missing, the pointer stays null and the
    // next call tries again.
    if (!s_MotionMaterial)
    {
        auto builtin = GetRenderLoopCameraHooks().builtinShader;
        Shader* shader = builtin ? builtin(kBuiltinShaderMotionVectors) : nullptr;
        if (shader)
            s_MotionMaterial = CreateMaterialForShader(shader, kPooledTextureVisibility);
    }
    // The full-screen quad applies pass index 1 or 2, so a material with fewer than three passes
    // is refused.
    return s_MotionMaterial && s_MotionMaterial->GetPassCount() > 2 ? s_MotionMaterial : nullptr;
}

// Input shared by the ranges, handed over as an untyped pointer and read as const. The loop and
// the records belong to the caller and must outlive the run.
struct MotionJobData
{
    RenderLoop* loop;
    const MotionVectorRecord* records;
    // The default motion pass: the material, its state (one reference held), shader, pass and index.
    Material* material;
    MaterialState* state;
    Shader* shader;
    ShaderPass* pass;
    int32_t passIndex;
    Matrix4x4 previousVP;
    Matrix4x4 currentVP;
};

// The first motion-vector pass of the material's active sub-shader.
ShaderPass* FindMotionVectorPass(Shader* shader, int32_t& index)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    const SubShader* sub = runtime ? runtime->GetActiveSubShader() : nullptr;
    if (!sub)
        return nullptr;
    for (size_t p = 0; p < sub->passes.size(); ++p)
        if (sub->passes[p] && sub->passes[p]->GetModeIndex() == kPassModeMotionVectors)
        {
            index = int32_t(p);
            return sub->passes[p];
        }
    return nullptr;
}

// One range of the records on the job's device, with its own pass context.
void MotionJobBody(const void* opaque, const GBufferJobRange& range, GraphicsDevice& device,
                   ShaderGlobalState& passContext)
{
    const MotionJobData& data = *static_cast<const MotionJobData*>(opaque);
    const RenderLoop& loop = *data.loop;
    const RenderItem* items = loop.opaqueItems.data();
    DrawBatcher batcher;
    batcher.Begin(nullptr, loop.nodes, false, false);
    batcher.Flush();
    ObjectDrawState values(passContext, device, &batcher);
    for (uint32_t r = range.first; r < range.end; ++r)
    {
        // Pending draws go out before the sheet changes below, otherwise they could pick up this
        // record's matrices. WriteLod does not flush by itself, so this call cannot be dropped.
        batcher.Flush();
        const MotionVectorRecord& record = data.records[r];
        const RenderItem& item = items[record.itemIndex];
        const DrawNode& node = loop.nodes[item.nodeIndex];
        // Written every time: one draw per record.
        values.WriteLod(node.lodFade);
        // Applied without comparing against the previous record's key, so the keyword and the
        // transform sign match this node whatever was drawn before.
        ApplyStateKey(passContext, device, ObjectStateKey(item.subShaderIndex, node));
        ParameterSheet& sheet = passContext.sheet;
        const bool ownPositions = (node.drawFlags & kNodeOwnPreviousPositions) != 0;
        sheet.SetFloat(ShaderPropertyName(kMotionOwnPositionsProperty), ownPositions ? 1.0f : 0.0f);
        sheet.SetFloat(ShaderPropertyName(kMotionForcedProperty),
                       (node.typeWord & kMotionModeMask) == kMotionModeForced ? 1.0f : 0.0f);
        sheet.SetFloat(ShaderPropertyName(kMotionDepthBiasProperty), kMotionDepthBiasValue);
        sheet.SetMatrix(ShaderPropertyName(kMotionPreviousWorldProperty), node.previousWorldMatrix);
        sheet.SetMatrix(ShaderPropertyName(kMotionPreviousVPProperty), data.previousVP);
        sheet.SetMatrix(ShaderPropertyName(kMotionCurrentVPProperty), data.currentVP);
        // A slot outside the node's material array gives a null state, which leads to the default
        // pass below.
        MaterialState* state =
            item.materialSlot < uint32_t(node.materialCount) ? node.materials[item.materialSlot].properties : nullptr;
        Material* itemMaterial = MaterialOfState(state);
        int32_t ownIndex = -1;
        // The record carries just a flag, so the pass and its index are looked up again. If the
        // item's material is no longer found, the default pass draws it instead.
        ShaderPass* own = record.ownPass && itemMaterial ? OwnMotionPass(item, ownIndex) : nullptr;
        if (own)
            batcher.DrawSingle(passContext, state, *itemMaterial, own, ownIndex, item.nodeIndex, item.subMeshIndex,
                               ownPositions);
        else
            batcher.DrawSingle(passContext, data.state, *data.material, data.pass, data.passIndex, item.nodeIndex,
                               item.subMeshIndex, ownPositions);
    }
    batcher.Flush();
    batcher.End();
}

} // namespace

void RenderMotionVectors(RenderLoop& loop)
{
    CameraView& camera = *loop.camera;
    const uint32_t mode = camera.GetDepthTextureMode();
    // Both bits must be set; motion vectors without the depth mode draw nothing.
    if ((mode & (kDepthTextureModeMotionVectors | kDepthTextureModeDepth)) !=
        (kDepthTextureModeMotionVectors | kDepthTextureModeDepth))
        return;
    if (!IsMotionVectorSupported())
        return;
    Material* material = MotionMaterial();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!material || !global)
        return;
    GraphicsDevice& device = *GetGraphicsDevice();
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    // Holds a reference from here on, so the early exits below have to release it too.
    MaterialState* defaultState = material->AcquireProperties();
    Shader* motionShader = material->GetShader();
    int32_t defaultIndex = -1;
    ShaderPass* defaultPass = FindMotionVectorPass(motionShader, defaultIndex);
    if (!defaultState || !defaultPass)
    {
        if (defaultState)
            defaultState->Release();
        return;
    }

    // The camera keeps last frame's; without it the device's previous view-projection.
    const DeferredCameraHooks& cameraHooks = GetDeferredCameraHooks();
    const Matrix4x4 previousVP = cameraHooks.previousViewProjection ? cameraHooks.previousViewProjection(camera)
                                                                    : device.GetBuiltinValues().matrices[11];
    const Matrix4x4 projection = hooks.alternateProjection ? hooks.alternateProjection(camera) : camera.projectionMatrix;
    Matrix4x4 deviceProjection = projection;
    device.ConvertProjectionForDevice(deviceProjection, GetGraphicsCaps().usesOpenGLConventions, false);
    // Read right to left: a world position goes to view space first, then through the projection
    // already converted for the device.
    const Matrix4x4 currentVP = deviceProjection * loop.worldToView;

    RenderTexture* target = loop.target;
    // Without a target, or with two or more samples, the texture brings its own depth and takes
    // the camera's pixel size. Otherwise it is bound together with the target's depth surface, so
    // it takes the target's size.
    const bool ownDepth = !target || target->GetAntiAliasing() >= 2;
    const Rect pixels = camera.GetPixelRect();
    const int32_t width = ownDepth ? int32_t(pixels.width) : target->GetWidth();
    const int32_t height = ownDepth ? int32_t(pixels.height) : target->GetHeight();
    RenderTexturePool* pool = GetRenderTexturePool();
    // Sizes are raised to 1 because a viewport width such as 0.4 is cut to 0 by the conversion
    // above.
    RenderTexture* texture = pool ? pool->Acquire(std::max(width, 1), std::max(height, 1), ownDepth ? 2 : 0,
                                                  kMotionTextureFormat, 0, 0, 0, 1)
                                  : nullptr;
    if (!texture)
    {
        defaultState->Release();
        return;
    }
    texture->SetName("MotionVectors");
    texture->Create();
    // The context slot keeps the texture after this function, and ReleaseTextures later hands it
    // back to the pool.
    CameraRenderContext::SetTexture(*loop.context, kCameraTextureMotionVectors, texture);
    device.SetRenderTargets(texture->GetColorSurface(),
                            ownDepth ? texture->GetDepthSurface() : TargetDepthSurface(target));

    {
        MatrixStateScope matrices(device);
        SetUnitOrthoProjection(camera.nearClip, camera.farClip, device);
        material->SetMatrix(ShaderPropertyName(kMotionPreviousVPProperty).index, previousVP);
        material->SetMatrix(ShaderPropertyName(kMotionCurrentVPProperty).index, currentVP);
        // Pass 2 goes with the texture's own depth, pass 1 with the target's depth.
        const uint32_t* pass = material->ApplyPass(ownDepth ? 2 : 1, *global, 0, true);
        DrawFullScreenQuad(device, camera, pass, Rect(0, 0, 1, 1), camera.nearClip);
    }

    DynamicArray<MotionVectorRecord> records{MemoryCategory(2)};
    CollectMotionRecords(loop, records);
    const MotionJobData data{&loop,       records.data(), material,   defaultState, motionShader,
                             defaultPass, defaultIndex,   previousVP, currentVP};
    const DeferredPathHooks& paths = GetDeferredPathHooks();
    // A worker count of zero or less still gives one job.
    const uint32_t jobCount = uint32_t(std::max(paths.workerCount ? paths.workerCount() : 1, 1));
    DynamicArray<GBufferJobRange> ranges{MemoryCategory(2)};
    SplitGBufferJobs(records.size(), jobCount, ranges);
    RunRangeJobs(ranges, &MotionJobBody, &data, *global);
    // The ranges draw with this state, so the release has to come after the run.
    defaultState->Release();

    // The motion texture is unbound as a target before it is published for sampling on the next
    // line.
    device.SetRenderTargets(TargetColorSurface(target), TargetDepthSurface(target));
    texture->SetAsGlobalTexture(ShaderPropertyName(kMotionTextureProperty), *global);
}
