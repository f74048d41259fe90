/*
 * Runs one forward pass, opaque or transparent, from quality settings to draw calls. RenderForward
 * prepares the pass data, sorts its entries, renders the shadow maps, and then draws through
 * DrawForwardSerially between the camera's before and after events. The serial walk remembers the
 * last state it sent, so that neighbouring entries with equal state share one light setup and one
 * applied pass; additive entries instead apply their pass once per light. The pass data lives for
 * one call and is released at its end, after the shadows that belong to it.
 */
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/quality/QualityLevels.h"
#include "gfx/renderers/renderloop/ForwardPass.h"
#include "gfx/renderers/renderloop/ForwardShadows.h"
#include "gfx/renderers/renderloop/RenderLoop.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/renderers/lighting/LightSettings.h"
#include "gfx/renderers/renderloop/RenderLoopUtilities.h"
#include "gfx/view/DrawNode.h"
#include "scene/lights/LightCulling.h"
#include "scene/lights/LightShaderSetup.h"

namespace
{

ForwardPreparationSettings CurrentPreparationSettings()
{
    ForwardPreparationSettings settings;
    const QualityLevels* levels = GetQualityLevels();
    // Without quality levels the defaults of ForwardPreparationSettings stand.
    if (levels && !levels->GetLevels().empty())
    {
        const QualityLevel& level = levels->GetCurrentLevel();
        settings.pixelLightLimit = level.lightLimit;
        settings.shadowDistance = level.shadowDistance;
        settings.shadowsEnabled = level.shadowMode != 0 && level.shadowDistance > 0.0f;
        settings.additionalLightShadows = settings.shadowsEnabled;
        settings.qualityShadowSetting = level.shadowProjectionMode;
        settings.qualityFeatureOn = level.lightingFlag != 0;
    }
    return settings;
}

// What the previous draw left on the device; the pass and its lights are sent
// again only when it changes.
struct RememberedDrawState
{
    bool valid = false;
    MaterialState* state = nullptr;
    Shader* shader = nullptr;
    ShaderPass* pass = nullptr;
    uint32_t lightmapWord = 0;
    bool additive = false;
    // Borrowed from the pass data, so this record must not outlive the DrawForwardSerially call
    // that fills it.
    const ObjectLightList* lights = nullptr;
    const uint32_t* binding = nullptr;
};

const uint32_t* ApplyEntryPass(ShaderGlobalState& global, MaterialState& state, const RenderItem& item,
                               const ForwardPassEntry& entry)
{
    // The scope has to be a named local so that it lives through the apply call; an unnamed
    // temporary would end at its own semicolon.
    KeywordMaskScope keywords(global, state.keywords);
    const int32_t passIndex = int32_t(entry.passFlags & kForwardPassIndexMask);
    return state.ApplyPassCached(global, item.shader, *entry.pass, passIndex, true, nullptr, nullptr);
}

// Draws the sorted entries one after another on the calling thread's device.
void DrawForwardSerially(ForwardPassData& data)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!device || !global)
        return;
    const DrawNode* nodes = data.loop->nodes;
    RememberedDrawState last;
    for (const ForwardPassEntry& entry : data.entries)
    {
        const RenderItem& item = data.items[entry.itemIndex];
        const DrawNode& node = nodes[item.nodeIndex];
        if (item.materialSlot >= uint32_t(node.materialCount))
            continue;
        MaterialState* state = node.materials[item.materialSlot].properties;
        if (!state || !entry.pass)
            continue;
        const int32_t mode = int32_t((entry.passFlags & kForwardPassModeMask) >> kForwardPassModeShift);
        const ObjectLightList& lights = data.LightListOf(entry.itemIndex);
        // Set for each entry, even when the pass below is reused, because entries that share a
        // pass can belong to different nodes.
        SetDeviceWorldMatrix(*device, node);

        if (mode == kForwardLightModeAdd)
        {
            // One draw per per-pixel light, each clipped to the light's screen rectangle.
            const ActiveLight* const* pixelLights = lights.GetLights();
            for (int32_t k = 0; k < lights.perPixelLightCount; ++k)
            {
                const ActiveLight* light = pixelLights[k];
                if (!light)
                    continue;
                // Only the last per-pixel light takes pixelFade: with three lights the fades are
                // 1, 1 and pixelFade.
                const float fade = k == lights.perPixelLightCount - 1 ? lights.pixelFade : 1.0f;
                SetupAdditionalLight(*light, fade, *global, nullptr, nullptr, nullptr);
                const bool clipped = light->type != kLightDirectional && light->hasScissor;
                if (clipped)
                    SetScissorFromViewportRect(light->scissor, light->stereo != 0, data.loop->viewportPixels, false,
                                               *device);
                // The pass is applied anew for each light, after that light's values have gone
                // into the global state it is given.
                const uint32_t* binding = ApplyEntryPass(*global, *state, item, entry);
                if (binding && node.drawCallback)
                    node.drawCallback(nodes, item.nodeIndex, binding, item.subMeshIndex);
                // Left on, the rectangle would also clip a following directional light or the next
                // entry.
                if (clipped)
                    device->DisableScissor();
            }
            // The additive lights and pass have replaced what the record describes, so the next
            // entry of another mode must send its own again.
            last.valid = false;
            continue;
        }

        // Light lists are compared with LightListsEqual and not by address, so items with separate
        // but equal lists can share one setup. The null test has to come before the dereference.
        const bool changed = !last.valid || last.additive || last.state != state || last.shader != item.shader ||
                             last.pass != entry.pass || last.lightmapWord != node.lightmapWord || !last.lights ||
                             !LightListsEqual(*last.lights, lights);
        if (changed)
        {
            if (mode == kForwardLightModeAlways)
                SetupVertexLitLights(0, nullptr, *global);
            else if (mode == kForwardLightModeBase)
                SetupForwardBaseLights(lights, *global, nullptr, nullptr);
            else
                SetupVertexLitFromList(lights, *global);
            last.valid = true;
            last.state = state;
            last.shader = item.shader;
            last.pass = entry.pass;
            last.lightmapWord = node.lightmapWord;
            last.additive = false;
            last.lights = &lights;
            // A null result is remembered too, so following entries with the same state draw
            // nothing instead of trying again.
            last.binding = ApplyEntryPass(*global, *state, item, entry);
        }
        if (last.binding && node.drawCallback)
            node.drawCallback(nodes, item.nodeIndex, last.binding, item.subMeshIndex);
    }
}

} // namespace

void RenderForward(RenderLoop& loop, DynamicArray<RenderItem>& items, const RenderLoopCullResults& cullResults,
                   bool opaque, bool afterDeferred, bool drawShadows, uint32_t flags)
{
    (void)afterDeferred;
    (void)flags;
    ForwardPreparationSettings settings = CurrentPreparationSettings();
    if (!drawShadows)
        settings.shadowsEnabled = false;
    ForwardPassData* data = PrepareForwardPass(loop, items, cullResults, opaque, settings);
    // Without data the camera hooks and command-buffer events are skipped as well.
    if (!data)
        return;
    const ForwardSortContext context{data->items.data(), loop.nodes, data->coarseFrontToBack};
    // Sorting has to come before the draws, because DrawForwardSerially saves state changes only
    // between neighbouring entries.
    SortForwardEntries(data->entries.data(), data->entries.size(), context, opaque);

    // The shadow maps first, then the camera's target and its command buffers around the draws.
    const RenderLoopCameraHooks& hooks = GetRenderLoopCameraHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    if (ShaderGlobalState* global = GetShaderGlobalState())
        RenderForwardShadowMaps(*data, data->mainShadowLight, drawShadows, 0, *global);
    // Shadow maps are rendered from other views, so the camera's matrix is set again before the
    // hooks and draws.
    device.SetViewMatrix(loop.worldToView);
    if (drawShadows && hooks.clear)
        hooks.clear(*loop.camera, false);
    else if (!drawShadows && hooks.applyTargetState)
        hooks.applyTargetState();
    if (hooks.applySceneOptions)
        hooks.applySceneOptions();
    if (hooks.runCommandBuffers)
        hooks.runCommandBuffers(*loop.camera, opaque ? kCameraEventBeforeForwardOpaque : kCameraEventBeforeForwardAlpha);
    DrawForwardSerially(*data);
    // Draw callbacks receive no promise to keep the view, so it is set once more before the
    // after-event command buffers run.
    device.SetViewMatrix(loop.worldToView);
    if (hooks.runCommandBuffers)
        hooks.runCommandBuffers(*loop.camera, opaque ? kCameraEventAfterForwardOpaque : kCameraEventAfterForwardAlpha);
    // Works on the pass data, so it has to run before that data is released.
    ReleaseForwardShadows(*data);
    data->Release(kRenderLoopCategory);
}
