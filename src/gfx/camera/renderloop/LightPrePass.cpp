/*
 * Draws a camera's items in three stages: a base pass that fills a normals buffer plus the
 * target's depth and stencil, a light pass that reads them, and a final pass that shades the items
 * with the resulting light buffer. RenderLightPrePass drives the stages in that order, and the
 * other functions are its steps or helpers. Items without a base pass go to a leftover list, and
 * their shadow receivers still count towards the bounds used to prepare shadow casters. The stages
 * communicate through the graphics device, the global shader sheet and the camera's texture slots,
 * so moving a call changes what later stages see. Engine services are reached through hook tables,
 * whose entries are tested before they are called.
 */
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/materials/BatchPassSetup.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/NodeLightmapBinding.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/DeferredDraw.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/camera/renderloop/ForwardPass.h"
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
#include "gfx/view/RenderableBase.h"
#include "math/Color.h"
#include "gfx/lights/LightCulling.h"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Gives access to one table shared by the whole process, built on the first call. The reference is
// mutable, so an assignment through it affects later frames too.
DeferredPathHooks& GetDeferredPathHooks()
{
    static DeferredPathHooks hooks;
    return hooks;
}

namespace
{

// Keeps the sign and the top seven exponent bits, so each bucket spans a factor of four: 0.5 up to
// just under 2 gives 0x3F, and 2 up to just under 8 gives 0x40. Negative keys rise with magnitude,
// -1 giving 0xBF and -8 giving 0xC1. NaN gets 0x100, above anything eight bits can hold, so it
// sorts last.
uint32_t CoarseBits(float key)
{
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof(bits));
    return std::isnan(key) ? 0x100u : bits >> 24;
}

constexpr uint32_t kClearColorBit = 1;
constexpr uint32_t kClearAll = 7;
constexpr uint32_t kClearStencilBit = 4;

// Returns null when there is no pool or the pool has nothing to give, so callers must test the
// result. Each caller hands the texture to CameraRenderContext::SetTexture under its own slot.
RenderTexture* AcquireCameraTexture(RenderLoop& loop, int32_t depth, int32_t format, const char* name,
                                    int32_t antiAliasing = 1)
{
    RenderTexturePool* pool = GetRenderTexturePool();
    const Rect pixels = loop.camera->GetPixelRect();
    // Sizes are truncated to whole pixels and raised to at least 1, so a viewport 0.4 pixels wide
    // still asks for a texture of width 1 and not 0.
    RenderTexture* texture = pool ? pool->Acquire(std::max(int32_t(pixels.width), 1), std::max(int32_t(pixels.height), 1),
                                                  depth, format, 0, 0, 0, std::max(antiAliasing, 1))
                                  : nullptr;
    if (!texture)
        return nullptr;
    texture->SetName(name);
    texture->SetFilterMode(0);
    texture->Create();
    return texture;
}

void RunEvent(RenderLoop& loop, int32_t event)
{
    if (auto run = GetRenderLoopCameraHooks().runCommandBuffers)
        run(*loop.camera, event);
}

// Accepts the -1 that ItemSubShader returns for "none": a negative or too large index yields null,
// as does a missing shader.
const SubShader* SubShaderOf(const Shader* shader, int32_t index)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || index < 0 || index >= runtime->GetSubShaderCount())
        return nullptr;
    return runtime->GetSubShaders()[size_t(index)];
}

// The slot is compared as unsigned against the node's material count, so an item that names a slot
// past the end gets null and no out-of-range read.
MaterialState* SlotState(const DrawNode& node, const RenderItem& item)
{
    return item.materialSlot < uint32_t(node.materialCount) ? node.materials[item.materialSlot].properties : nullptr;
}

// Prepares each pass of the sub-shader with the mode and calls the node's own
// draw callback (no batcher).
void DrawModePassesDirect(ShaderGlobalState& global, const DrawNode* nodes, const RenderItem& item, int32_t subShader,
                          int32_t mode)
{
    const DrawNode& node = nodes[item.nodeIndex];
    const SubShader* sub = SubShaderOf(item.shader, subShader);
    MaterialState* state = SlotState(node, item);
    Material* material = MaterialOfState(state);
    if (!sub || !state || !material)
        return;
    for (size_t p = 0; p < sub->passes.size(); ++p)
    {
        ShaderPass* pass = sub->passes[p];
        if (!pass || pass->GetModeIndex() != mode)
            continue;
        BatchPassSetup setup;
        // The binding can come back null, in which case this pass is skipped while the remaining
        // passes are still tried.
        const uint32_t* binding =
            ApplyMaterialPassForBatch(state, global, *material, pass, int32_t(p), subShader, false, setup);
        if (binding && node.drawCallback)
            node.drawCallback(nodes, item.nodeIndex, binding, item.subMeshIndex);
    }
}

bool HasModePass(const RenderItem& item, int32_t subShader, int32_t mode)
{
    const SubShader* sub = SubShaderOf(item.shader, subShader);
    if (!sub)
        return false;
    for (const ShaderPass* pass : sub->passes)
        if (pass && pass->GetModeIndex() == mode)
            return true;
    return false;
}

void Grow(BoxMinMax& bounds, const AABB& box)
{
    BoxMinMax::IncludeAABB(bounds, box);
}

// The main light, when there is one, sits in entry 0. PrepareLightShadowData relies on the same
// layout.
bool MainLightShadowedDirectional(const ActiveLightTable* lights)
{
    if (!lights || !lights->hasMainLight || lights->entries.empty())
        return false;
    const ActiveLight& main = lights->entries[0];
    return main.type == kLightDirectional && main.settings && main.settings->shadows.shadowKind != 0;
}

} // namespace

// Turns the accumulated min/max box into centre and half-size form. With min (0,0,0) and max
// (4,2,0) the centre is (2,1,0) and the half size (2,1,0) plus the epsilon on each axis, so a flat
// receiver still has some thickness.
AABB WidenedReceiverBounds(const BoxMinMax& bounds)
{
    // A box that nothing was added to has its minimum above its maximum. Averaging those limits
    // would give a meaningless box, so a default one is returned instead.
    if (bounds.m_Min.x > bounds.m_Max.x)
        return AABB();
    const Vector3 e(kDeferredReceiverEpsilon, kDeferredReceiverEpsilon, kDeferredReceiverEpsilon);
    return AABB((bounds.m_Min + bounds.m_Max) * 0.5f, (bounds.m_Max - bounds.m_Min) * 0.5f + e);
}

// ---- shared steps ------------------------------------------------------------------------------------------

bool CompareDeferredItems(const DeferredSortContext& context, const RenderItem& a, const RenderItem& b)
{
    const DrawNode& na = context.nodes[a.nodeIndex];
    const DrawNode& nb = context.nodes[b.nodeIndex];
    if (na.sortingKey != nb.sortingKey)
        return na.sortingKey < nb.sortingKey;
    if (a.queueIndex != b.queueIndex)
        return a.queueIndex < b.queueIndex;
    bool decided = false, result = false;
    // The combined mesh order is asked in both directions. If a goes first the answer is true, if
    // b goes first it is false, and if neither does the later keys decide. One call alone could
    // not tell "b first" from "equal".
    CompareCombinedMeshOrder(na, nb, a.materialKey, b.materialKey, decided, result);
    if (decided)
    {
        if (result)
            return true;
        bool reverse = false;
        CompareCombinedMeshOrder(nb, na, b.materialKey, a.materialKey, decided, reverse);
        if (reverse)
            return false;
    }
    // Coarse buckets come ahead of the lightmap and material keys, so depth order wins only
    // between clearly different distances. Items within one bucket can still be grouped by
    // material.
    if (context.coarseFrontToBack)
    {
        const uint32_t ca = CoarseBits(a.distanceKey), cb = CoarseBits(b.distanceKey);
        if (ca != cb)
            return ca < cb;
    }
    if (na.lightmapWord != nb.lightmapWord)
        return na.lightmapWord < nb.lightmapWord;
    // Compared as signed numbers: a key with its top bit set counts as negative and goes ahead of
    // zero.
    if (a.materialKey != b.materialKey)
        return int32_t(a.materialKey) < int32_t(b.materialKey);
    if (a.batchKey != b.batchKey)
        return a.batchKey > b.batchKey;
    // A NaN compares false with everything, which would break the ordering. Items with a real
    // distance are therefore placed before NaN ones, and two NaN items count as tied on this key.
    const bool nanA = std::isnan(a.distanceKey), nanB = std::isnan(b.distanceKey);
    if (nanA != nanB)
        return nanB;
    // Larger keys come first here. For negative keys this agrees with the coarse buckets above: -1
    // precedes -8 in both tests.
    if (!nanA && a.distanceKey != b.distanceKey)
        return a.distanceKey > b.distanceKey;
    // Only the low sixteen bits count and they are read as unsigned, so 0xFFFF goes ahead of 0.
    if (context.tieBreak)
        return uint16_t(na.secondaryOrder) > uint16_t(nb.secondaryOrder);
    return false;
}

// The sort is not stable: items the comparison treats as equal may come out in either order.
void SortDeferredItems(RenderItem* items, uint32_t count, const DeferredSortContext& context)
{
    if (count > 1)
        boost::sort::pdqsort(items, items + count,
                             [&](const RenderItem& a, const RenderItem& b) { return CompareDeferredItems(context, a, b); });
}

// Tells whether any part of the node's box may lie within the shadow distance. The comparisons are
// negated so that a NaN depth counts as in range.
bool InShadowRange(const RenderItem& item, const DrawNode& node, const Matrix4x4& worldToView, float shadowDistance)
{
    if (!(item.depthKey > shadowDistance))
        return true;
    // Reach is the box's half size measured along the view's depth axis. With that axis aligned to
    // world z, a distance of 50 and a depth of 53, a z extent of 4 gives 49 and is in range, while
    // an extent of 2 gives 51 and is not.
    const Vector3 e = node.worldBounds.m_Extent;
    const float reach = std::fabs(worldToView.Get(2, 0)) * e.x + std::fabs(worldToView.Get(2, 1)) * e.y +
                        std::fabs(worldToView.Get(2, 2)) * e.z;
    return !(item.depthKey - reach > shadowDistance);
}

// The low sixteen bits hold the index, and both 0xFFFE and 0xFFFF mean "no lightmap". Masking off
// bit 0 folds the two into one test; an index of 3 becomes 2 and still counts as lightmapped.
bool NodeIsLightmapped(const DrawNode& node)
{
    return (uint16_t(node.lightmapWord) & 0xFFFEu) != 0xFFFEu;
}

// The usage is a two-bit field, and any non-zero value counts as lit by probes.
bool NodeIsProbeLit(const DrawNode& node)
{
    return ((node.typeWord >> kProbeUsageShift) & 3u) != 0;
}

bool NodeReceivesShadows(const DrawNode& node)
{
    return (node.typeWord & kShadowReceivingBit) != 0;
}

// A node without a renderable is treated as being on layer 0, so it takes that layer's light
// channel.
int32_t NodeLayer(const DrawNode& node)
{
    return node.renderable ? node.renderable->GetLayer() : 0;
}

// Builds the per-object stencil value that the base pass writes for the light pass. The first flag
// needs both conditions: a node lit by probes goes without it even if it has no lightmap.
int32_t GeometryStencilReference(const DrawNode& node, bool inShadowRange, const LightChannelMap& channels,
                                 int32_t layer)
{
    int32_t reference = kStencilDrawn;
    if (!NodeIsLightmapped(node) && !NodeIsProbeLit(node))
        reference |= kStencilNotLightmapped;
    if (!inShadowRange)
        reference |= kStencilOutsideShadows;
    // The range test guards the array index. A negative channel means the layer has no bit of its
    // own; channel 5, for example, would add 1 << 5, which is 32.
    if (layer >= 0 && layer < 32 && channels.channels[layer] >= 0)
        reference |= 1 << channels.channels[layer];
    return reference;
}

// The reference value is not part of this state. It is supplied with each SetStencilState call, so
// one state object serves every item in the base pass.
StencilStateDescription GeometryStencilState()
{
    return {1, 0xFF, kGeometryStencilWriteMask, 0, {8, 2, 0, 0}, {8, 2, 0, 0}};
}

// Finds the layers that at least one light leaves out, since only those need a stencil channel.
// Masks 0xFFFFFFFF and 0xFFFFFFFE combine to 0xFFFFFFFE, whose inverse is 1, so only layer 0 is
// passed on. With no light table the inverse is 0 and no layer is.
void ComputeLightChannels(const ActiveLightTable* lights, LightChannelMap& channels)
{
    uint32_t all = 0xFFFFFFFFu;
    if (lights)
        for (const ActiveLight& light : lights->entries)
            if (light.cullingMask != 0)
                all &= light.cullingMask;
    LightMaskToChannels(channels, ~all);
}

// An index stored on the item wins over the shader's own choice for the pass group. The result is
// -1 when there is no usable shader, so callers test for a negative value before drawing.
int32_t ItemSubShader(const RenderItem& item, int32_t group)
{
    if (item.subShaderIndex >= 0)
        return item.subShaderIndex;
    const RuntimeShader* runtime = item.shader ? item.shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->GetGroupChoice(group) : -1;
}

int32_t StereoStencilBits()
{
    return 0;
}

void HandViewportToHeadset(const CameraView& camera)
{
    if (VrModuleInterface* headset = GetVrModule())
        headset->SetCameraViewport(camera.normalizedViewport);
}

// A null target stands for the back buffer, here and in TargetColorSurface, so callers can pass
// the loop's target without checking it.
RenderSurface* TargetDepthSurface(RenderTexture* target)
{
    if (target)
        return target->GetDepthSurface();
    RenderSurface* surface = nullptr;
    GetGraphicsDevice()->GetBackBufferDepthSurface(surface);
    return surface;
}

RenderSurface* TargetColorSurface(RenderTexture* target)
{
    if (target)
        return target->GetColorSurface();
    RenderSurface* surface = nullptr;
    GetGraphicsDevice()->GetBackBufferColorSurface(surface);
    return surface;
}

// Gathers the lights for the light pass together with their shadow data. The records point into
// the light table, so the table must outlive the list.
void PrepareLightShadowData(LightPassList& list, const ActiveLightTable& lights, const RenderLoopCullResults& cullResults,
                            const CameraView* target, const AABB& bounds)
{
    const ForwardShadowHooks& shadows = GetForwardShadowHooks();
    const DeferredCameraHooks& camera = GetDeferredCameraHooks();
    const bool qualityShadows = camera.qualityShadows && camera.qualityShadows() != 0;
    const int32_t directional = lights.localStart;
    const int32_t firstPass = lights.counts[ActiveLightTable::kFirstSpot] + lights.counts[ActiveLightTable::kFirstPoint];
    // Limits the walk to the leading entries. A start of 2 with 3 first-pass spot and 1 first-pass
    // point light visits at most 6, fewer if the table is shorter.
    const int32_t visited = std::min<int32_t>(directional + firstPass, int32_t(lights.entries.size()));
    // A first guess only: the array grows when the main light is not among the visited entries.
    list.entries.Reserve(uint32_t(std::max(visited - (lights.hasMainLight ? 1 : 0), 0)));
    auto fill = [&](LightPassEntry& record, const ActiveLight& light)
    {
        record.light = &light;
        record.cachedShadowData = shadows.findCachedShadowData ? shadows.findCachedShadowData(target, light) : nullptr;
        record.createdShadowData = nullptr;
        // Caster data is made only when nothing is cached, the light has a shadow slot and shadows
        // are enabled. Only this created data is owned by the list and must be given back through
        // ReleaseLightShadowData.
        if (!record.cachedShadowData && light.shadowSlot != -1 && qualityShadows && shadows.prepareShadowCasters)
            record.createdShadowData = shadows.prepareShadowCasters(cullResults, light, bounds);
    };
    const ActiveLight* main = lights.hasMainLight && !lights.entries.empty() ? &lights.entries[0] : nullptr;
    for (int32_t i = 0; i < visited; ++i)
    {
        const ActiveLight& light = lights.entries[uint32_t(i)];
        // The main light is kept out of the array because it has its own record below, which is
        // filled without regard to its scissor flag.
        if (&light == main || !light.hasScissor)
            continue;
        LightPassEntry record;
        fill(record, light);
        list.entries.PushBack(record);
    }
    list.hasMain = main != nullptr;
    if (main)
        fill(list.main, *main);
}

// Must run after the light pass has finished with the records.
void ReleaseLightShadowData(LightPassList& list)
{
    // The caster data made for this frame goes back to the shadow code, as
    // the forward path gives back its own; the cached data stays there.
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    auto release = [&](LightPassEntry& entry)
    {
        if (entry.createdShadowData && hooks.releaseShadowCasters)
            hooks.releaseShadowCasters(entry.createdShadowData);
        // Clearing the pointer keeps a second release from handing the same data back twice.
        entry.createdShadowData = nullptr;
    };
    for (LightPassEntry& entry : list.entries)
        release(entry);
    if (list.hasMain)
        release(list.main);
    list.entries.Free();
    list.main = LightPassEntry();
    list.hasMain = false;
}

// Leaves the three output arguments untouched when the device needs no copy or no texture could be
// had, so the caller's earlier choices remain in force.
void MakeDepthTextureFromTarget(RenderLoop& loop, int32_t depthFormat, RenderTexture*& depthTexture,
                                RenderSurface*& depthSurface, bool& depthIsResolved)
{
    const DeferredPathHooks& hooks = GetDeferredPathHooks();
    const int32_t type = hooks.deviceType ? hooks.deviceType() : GetGraphicsDevice()->GetDeviceType();
    // Vulkan copies as Direct3D 12 does: its light passes sample the copy, as
    // every other device's do, while the bound depth holds the volumes' depth
    // test and stencil (sampling that attachment meanwhile would be a feedback loop).
    const bool copies = type == 2 || type == 11 || type == 14 || type == 17 || type == 18 || type == 21 ||
                        (type == 1 && hooks.tierCopiesDepth && hooks.tierCopiesDepth());
    if (!copies)
        return;
    RenderTexture* texture = AcquireCameraTexture(loop, depthFormat, 1, kDepthTextureName);
    if (!texture)
        return;
    CameraRenderContext::SetTexture(*loop.context, kCameraTextureDepth, texture);
    GetGraphicsDevice()->CopyDepthToTexture(texture->GetColorSurface(), texture->GetDepthSurface());
    // The light passes find their lit points from it (the bound depth itself
    // holds the light volumes' depth test and stencil).
    if (ShaderGlobalState* global = GetShaderGlobalState())
        global->sheet.SetTextureFromObject(ShaderPropertyName(kDepthTextureGlobal), texture);
    depthTexture = texture;
    depthSurface = texture->GetDepthSurface();
    depthIsResolved = true;
}

// Draws leftover items into the depth buffer, since the base pass skipped them. Unless all items
// are wanted, it keeps only those that receive shadows and whose active sub-shader has a shadow
// caster pass.
void RenderLeftoverDepth(RenderLoop& loop, DynamicArray<RenderItem>& leftovers, RenderSurface* colourSurface,
                         RenderSurface* depthSurface, bool allItems)
{
    if (leftovers.empty())
        return;
    const DeferredPathHooks& hooks = GetDeferredPathHooks();
    // Declared outside the branch because the list pointer may refer to it until the draw call at
    // the end.
    DynamicArray<RenderItem> kept{MemoryCategory(1)};
    const DynamicArray<RenderItem>* list = &leftovers;
    if (!allItems)
    {
        kept.Reserve(leftovers.size() / 4);
        for (const RenderItem& item : leftovers)
        {
            const DrawNode& node = loop.nodes[item.nodeIndex];
            const RuntimeShader* runtime = item.shader ? item.shader->GetRuntimeShader() : nullptr;
            bool caster = false;
            if (const SubShader* sub = runtime ? runtime->GetActiveSubShader() : nullptr)
                for (const ShaderPass* pass : sub->passes)
                    caster = caster || (pass && pass->GetModeIndex() == kPassModeShadowCaster);
            if (NodeReceivesShadows(node) && caster)
                kept.PushBack(item);
        }
        // Returning here leaves the device's render targets and depth bias as they were.
        if (kept.empty())
            return;
        list = &kept;
    }
    GraphicsDevice& device = *GetGraphicsDevice();
    device.SetRenderTargets(colourSurface, depthSurface);
    const bool bias = hooks.leftoverDepthBias && hooks.leftoverDepthBias();
    if (bias)
        device.SetDepthBias(1.0f, 0.0f);
    if (hooks.drawDepthPass)
        hooks.drawDepthPass(loop, *list, 1, *GetShaderGlobalState());
    // The bias is device state, so it is put back to zero; otherwise later draws would be shifted
    // as well.
    if (bias)
        device.SetDepthBias(0.0f, 0.0f);
}

namespace
{
// Built on first use and then shared by all cameras.
Material* s_DepthNormalsMaterial = nullptr;
}

// Drops the pointer without destroying the material. The next MakeDepthNormalsTexture call then
// builds a new one.
void ForgetDepthNormalsMaterial()
{
    s_DepthNormalsMaterial = nullptr;
}

// Converts the normals buffer into a depth-normals texture and publishes it under several shader
// property names. It leaves that texture bound as the render target, so the caller must bind its
// own target again.
RenderTexture* MakeDepthNormalsTexture(RenderLoop& loop, RenderTexture* normalsBuffer)
{
    Material*& s_Material = s_DepthNormalsMaterial;
    const DeferredPathHooks& hooks = GetDeferredPathHooks();
    // If the shader cannot be found the material stays null, and the lookup is tried again on the
    // next call.
    if (!s_Material)
    {
        Shader* shader = hooks.findShader ? hooks.findShader(kDepthNormalsShaderName) : nullptr;
        if (shader)
            s_Material = CreateMaterialForShader(shader, kPooledTextureVisibility);
    }
    if (!s_Material)
        return nullptr;
    RenderTexture* texture = AcquireCameraTexture(loop, 0, 7, kDepthNormalsTextureName);
    if (!texture)
        return nullptr;
    GraphicsDevice& device = *GetGraphicsDevice();
    device.SetRenderTargets(texture->GetColorSurface(), nullptr);
    device.Clear(kClearColorBit, Color(kDepthNormalsClearValue, kDepthNormalsClearValue, 1, 1), 1.0f, 0);
    if (hooks.blitWithMaterial)
        hooks.blitWithMaterial(normalsBuffer, texture, *s_Material);
    CameraRenderContext::SetTexture(*loop.context, kCameraTextureDepthNormals, texture);
    ShaderGlobalState& global = *GetShaderGlobalState();
    for (const char* name : kDepthNormalsProperties)
        global.sheet.SetTextureFromObject(ShaderPropertyName(name), texture);
    return texture;
}

// ---- the light pre-pass --------------------------------------------------------------------------------------

RenderTexture* RenderPrePassBase(RenderLoop& loop, DynamicArray<RenderItem>& items, DynamicArray<RenderItem>& leftovers,
                                 const LightChannelMap& channels, float shadowDistance, BoxMinMax& receiverBounds,
                                 bool& hasReceivers)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    ShaderGlobalState& global = *GetShaderGlobalState();
    CameraView& camera = *loop.camera;
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    device.SetDeviceValueC(0);
    const DeviceStencilState* stencil = device.CreateStencilState(GeometryStencilState());

    // The buffer is bound together with the target's depth surface, and surfaces bound together
    // need matching sample counts, so it takes the target's anti-aliasing, or 1 for the back
    // buffer.
    RenderTexture* buffer = AcquireCameraTexture(loop, 0, 7, kNormalsBufferName,
                                                 loop.target ? loop.target->GetAntiAliasing() : 1);
    // In clear mode 4 only the colour is cleared, which here is the normals buffer, so depth and
    // stencil already in the target survive.
    const uint32_t clearFlags = hooks.clearMode && hooks.clearMode(camera) == 4 ? kClearColorBit : kClearAll;
    device.SetRenderTargets(buffer ? buffer->GetColorSurface() : nullptr, TargetDepthSurface(loop.target));
    CameraRenderContext::SetTexture(*loop.context, kCameraTextureNormalsSpecular, buffer);
    device.Clear(clearFlags, Color(0, 0, 0, 0), 1.0f, 0);
    device.SetViewMatrix(loop.worldToView);
    HandViewportToHeadset(camera);
    RunEvent(loop, 4);

    leftovers.Reserve(items.size() / 16);
    DrawBatcher batcher;
    batcher.Begin(nullptr, loop.nodes, false, true);
    ObjectDrawState values(global, device, &batcher);
    values.WriteLod(0.0f);
    values.DefaultReflections();
    // Lives outside the loop so that its state carries over from one item to the next.
    DrawKeyState last;
    for (const RenderItem& item : items)
    {
        const DrawNode& node = loop.nodes[item.nodeIndex];
        const bool inRange = InShadowRange(item, node, loop.worldToView, shadowDistance);
        const bool receives = inRange && NodeReceivesShadows(node);
        const int32_t subShader = ItemSubShader(item, kPassGroupPrePass);
        if (subShader < 0 || !HasModePass(item, subShader, kPassModePrePassBase))
        {
            // Leftovers still widen the bounds, because shadow casters are prepared from them and
            // must cover these receivers too.
            if (receives)
            {
                Grow(receiverBounds, node.worldBounds);
                hasReceivers = true;
            }
            leftovers.PushBack(item);
            continue;
        }
        values.Lod(node.lodFade);
        values.Reflections(node);
        const int32_t reference = GeometryStencilReference(node, inRange, channels, NodeLayer(node));
        // The stencil state is set from a callback run by AddModePasses, which also receives the
        // reference. That way the device state changes under its control and not once per item
        // regardless.
        AddModePasses(global, device, loop.nodes, item, subShader, kPassModePrePassBase, batcher, last, reference,
                      [](const DrawNode&) {},
                      [&](const DrawNode&) { device.SetStencilState(stencil, reference | StereoStencilBits()); });
        if (receives)
            Grow(receiverBounds, node.worldBounds);
    }
    // Pending batches are flushed before event 5 runs, so command buffers attached to it come
    // after the geometry of this pass.
    batcher.Flush();
    // The bit belongs to the batched draws; clearing it after the flush keeps later draws from
    // inheriting it.
    global.value &= ~kForwardJobInstancingBit;
    RunEvent(loop, 5);
    batcher.End();
    return buffer;
}

// Draws the items a second time, now into the camera's colour target, with the light buffer bound
// as a shader texture.
void RenderPrePassFinal(RenderLoop& loop, DynamicArray<RenderItem>& items, RenderTexture* lightBuffer, bool isHDR)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    ShaderGlobalState& global = *GetShaderGlobalState();
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    const ForwardDrawHooks& draw = GetForwardDrawHooks();
    device.SetDeviceValueC(0);
    device.SetRenderTargets(TargetColorSurface(loop.target), TargetDepthSurface(loop.target));
    if (hooks.clearCamera)
        hooks.clearCamera(*loop.camera, true);
    // Without a buffer the built-in default serves (HDR and LDR defaults differ).
    SceneObject* texture = lightBuffer;
    if (!texture && hooks.defaultLightBuffer)
        texture = hooks.defaultLightBuffer(isHDR);
    global.sheet.SetTextureFromObject(ShaderPropertyName(kLightBufferProperty), texture);
    RunEvent(loop, 8);
    if (draw.applyLightmapValues)
        draw.applyLightmapValues(global);

    // Probe and ambient settings are captured once, so every item in the pass is shaded from the
    // same values.
    LightingSnapshot snapshot;
    FillLightingSnapshot(snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
    DrawBatcher batcher;
    batcher.Begin(nullptr, loop.nodes, false, true);
    ObjectDrawState values(global, device, &batcher);
    values.SendDefaults(snapshot.ambient, true);
    const LightmapBindingData* bindings = draw.lightmapBindings ? draw.lightmapBindings() : nullptr;
    DrawKeyState last;
    for (const RenderItem& item : items)
    {
        const int32_t subShader = ItemSubShader(item, kPassGroupPrePass);
        if (subShader < 0 || !HasModePass(item, subShader, kPassModePrePassFinal))
            continue;
        const DrawNode& node = loop.nodes[item.nodeIndex];
        values.Lightmap(node);
        values.Lod(node.lodFade);
        values.ProbeAmbient(node, NodeIsProbeLit(node), snapshot);
        values.ProbeVolume(node.probeVolumeIndices[0]);
        // Lightmap textures are bound from the first callback, and only if binding data exists.
        // The reference is 0 and the second callback is empty, so this pass sets no stencil state
        // of its own.
        AddModePasses(global, device, loop.nodes, item, subShader, kPassModePrePassFinal, batcher, last, 0,
                      [&](const DrawNode& changed)
                      {
                          if (bindings)
                              BindNodeLightmaps(*bindings, changed.lightmapWord, global);
                      },
                      [](const DrawNode&) {});
    }
    batcher.Flush();
    global.value &= ~kForwardJobInstancingBit;
    RunEvent(loop, 9);
    batcher.End();
}

// Produces the depth texture by drawing the base passes again into a separate texture with its own
// depth, instead of copying the target's depth.
RenderTexture* RenderResolvedDepth(RenderLoop& loop, DynamicArray<RenderItem>& items)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    ShaderGlobalState& global = *GetShaderGlobalState();
    RenderTexture* texture = AcquireCameraTexture(loop, 2, 1, kResolvedDepthName);
    if (!texture)
        return nullptr;
    device.SetRenderTargets(texture->GetColorSurface(), texture->GetDepthSurface());
    CameraRenderContext::SetTexture(*loop.context, kCameraTextureResolvedDepth, texture);
    device.Clear(kClearAll, Color(0, 0, 0, 0), 1.0f, 0);
    device.SetViewMatrix(loop.worldToView);
    ObjectDrawState values(global, device, nullptr);
    values.WriteLod(0.0f);
    for (const RenderItem& item : items)
    {
        const int32_t subShader = ItemSubShader(item, kPassGroupPrePass);
        if (subShader < 0)
            continue;
        const DrawNode& node = loop.nodes[item.nodeIndex];
        values.Lod(node.lodFade);
        // No batcher takes part here, so the sign is set by hand before each draw. A mirrored
        // object has its triangle winding reversed, and culling would otherwise drop the wrong
        // faces.
        SetNegativeScaleSign(device, (node.scaleClass & 4u) != 0);
        DrawModePassesDirect(global, loop.nodes, item, subShader, kPassModePrePassBase);
    }
    return texture;
}

namespace
{

// Writes the shadow fade, shadow projection and ambient vectors into the device's built-in values.
// Missing hooks give zeros. The fade is also returned, so the light pass receives exactly the
// values the device holds.
Vector4 ApplyPathFrameValues(RenderLoop& loop)
{
    const DeferredCameraHooks& camera = GetDeferredCameraHooks();
    const DeferredPathHooks& hooks = GetDeferredPathHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    const Vector4 fade = camera.shadowFadeParameters ? camera.shadowFadeParameters(*loop.camera, 1.0f)
                                                     : Vector4(0, 0, 0, 0);
    device.GetBuiltinValues().vectors[kDeviceVectorShadowFade] = fade;
    device.GetBuiltinValues().vectors[kDeviceVectorShadowProjection] =
        camera.shadowProjection ? camera.shadowProjection(*loop.camera) : Vector4(0, 0, 0, 0);
    Color ambient = hooks.ambientColor ? hooks.ambientColor() : Color(0, 0, 0, 0);
    // The colour is converted only when the colour space is 1: a channel of 0.5 becomes about
    // 0.214, while alpha is passed through unchanged.
    if (GetColorSpace() == 1)
        ambient = Color(SrgbToLinear(ambient.r), SrgbToLinear(ambient.g), SrgbToLinear(ambient.b), ambient.a);
    device.GetBuiltinValues().vectors[kDeviceVectorAmbient] = Vector4(ambient.r, ambient.g, ambient.b, ambient.a);
    return fade;
}

float CurrentShadowDistance(const RenderLoop& loop)
{
    return loop.cullParameters.shadowDistance;
}

} // namespace

Vector4 ApplyDeferredFrameValues(RenderLoop& loop)
{
    return ApplyPathFrameValues(loop);
}

// Expects the items to be the caller's own list, since it reorders them in place and appends the
// ones it cannot draw to the leftovers.
void RenderLightPrePass(RenderLoop& loop, DynamicArray<RenderItem>& items, DynamicArray<RenderItem>& leftovers,
                        const RenderLoopCullResults& cullResults, RenderTexture*& depthTexture,
                        RenderTexture*& depthNormalsTexture, bool& depthIsResolved)
{
    // The outputs are reset before the first exit, so a caller sees null textures when there is no
    // camera or global shader state.
    depthTexture = nullptr;
    depthNormalsTexture = nullptr;
    depthIsResolved = false;
    GraphicsDevice& device = *GetGraphicsDevice();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!global || !loop.camera)
        return;
    const RenderLoopCameraHooks& cameraHooks = GetRenderLoopCameraHooks();
    const DeferredCameraHooks& hooks = GetDeferredCameraHooks();
    const DeferredPathHooks& paths = GetDeferredPathHooks();
    CameraView& camera = *loop.camera;

    const DeferredSortContext sort{loop.nodes, CoarseFrontToBack(camera), true};
    // Sorting has to precede both geometry passes, as they walk the list in its stored order.
    SortDeferredItems(items.data(), items.size(), sort);
    const Vector4 fade = ApplyPathFrameValues(loop);
    LightChannelMap channels{};
    ComputeLightChannels(cullResults.lights, channels);
    // This property reads 0 while the base and light passes run and 1 from the final pass on, so
    // shaders can tell the two phases apart.
    global->sheet.SetFloat(ShaderPropertyName(kLightPassFinishedProperty), 0.0f);

    BoxMinMax receivers = BoxMinMax::Empty();
    bool hasReceivers = false;
    const float shadowDistance = CurrentShadowDistance(loop);
    RenderTexture* base = RenderPrePassBase(loop, items, leftovers, channels, shadowDistance, receivers, hasReceivers);
    // The normals buffer is the default depth texture. It is replaced below if the device draws a
    // separate depth texture or copies the bound depth.
    depthTexture = base;
    RenderSurface* depthSurface = TargetDepthSurface(loop.target);
    LightPassList lights;
    // Shadow data has to wait for the base pass, which is what fills in the receiver bounds.
    if (cullResults.lights)
        PrepareLightShadowData(lights, *cullResults.lights, cullResults, loop.camera,
                               WidenedReceiverBounds(receivers));

    const int32_t type = paths.deviceType ? paths.deviceType() : device.GetDeviceType();
    if (type == kDeviceTypeResolvedDepth)
    {
        depthTexture = RenderResolvedDepth(loop, items);
        depthSurface = depthTexture ? depthTexture->GetDepthSurface() : depthSurface;
        depthIsResolved = true;
    }
    const uint32_t depthMode = camera.GetDepthTextureMode();
    // Leftover depth is needed for a shadowed directional main light or when the camera asks for a
    // depth texture. In the second case all leftovers are drawn; in the first, only the receivers
    // that also cast.
    if (cameraHooks.supportsDepthTextures && cameraHooks.supportsDepthTextures() &&
        (MainLightShadowedDirectional(cullResults.lights) || (depthMode & kDepthTextureModeDepth) != 0))
        RenderLeftoverDepth(loop, leftovers, base ? base->GetColorSurface() : nullptr, TargetDepthSurface(loop.target),
                            (depthMode & kDepthTextureModeDepth) != 0);
    // Copying comes after the leftover draw so that the copy contains their depth as well.
    if (type != kDeviceTypeResolvedDepth)
        MakeDepthTextureFromTarget(loop, 2, depthTexture, depthSurface, depthIsResolved);

    LightPassInputs inputs;
    inputs.loop = &loop;
    inputs.target = loop.target;
    inputs.depthSurface = TargetDepthSurface(loop.target);
    inputs.fadeValues = fade;
    inputs.channels = &channels;
    inputs.hasReceivers = hasReceivers;
    inputs.passContext = global;
    RenderTexture* lightBuffer = RenderLights(inputs, lights, base);
    global->sheet.SetFloat(ShaderPropertyName(kLightPassFinishedProperty), 1.0f);

    // The stencil still holds the base pass's object flags, so it can be wiped only after the
    // lights have used them and before the final pass draws.
    if (hooks.clearsStencil && hooks.clearsStencil(camera))
        device.Clear(kClearStencilBit, Color(0, 0, 0, 0), 1.0f, 0);
    RenderPrePassFinal(loop, items, lightBuffer, camera.highDynamicRange != 0);
    if (lightBuffer)
    {
        // The final pass was the last reader of the light buffer, so its contents can be given up
        // here.
        device.ReleaseSurfaceContents(lightBuffer->GetColorSurface(), 0, -4);
        device.ReleaseSurfaceContents(lightBuffer->GetDepthSurface(), 0, -4);
    }
    if (depthMode & kDepthTextureModeDepthNormals)
    {
        depthNormalsTexture = MakeDepthNormalsTexture(loop, base);
        // MakeDepthNormalsTexture may have bound its own texture, so the camera's target is bound
        // again for whatever draws next.
        device.SetRenderTargets(TargetColorSurface(loop.target), TargetDepthSurface(loop.target));
    }
    device.SetViewMatrix(loop.worldToView);
    device.SetDeviceValueC(0);
    // The light records still hold caster data made for this frame, and no exit lies between their
    // preparation and this call, so the data is always handed back.
    ReleaseLightShadowData(lights);
}
