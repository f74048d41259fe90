#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/quality/QualityLevels.h"
#include "gfx/renderers/renderloop/ForwardPass.h"
#include "gfx/renderers/renderloop/RenderLoop.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/view/DrawNode.h"

namespace
{

ForwardPreparationSettings CurrentPreparationSettings()
{
    ForwardPreparationSettings settings;
    const QualityLevels* levels = GetQualityLevels();
    if (levels)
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

// Draws the sorted entries one after another on the calling thread's device.
void DrawForwardSerially(ForwardPassData& data)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!device || !global)
        return;
    const DrawNode* nodes = data.loop->nodes;
    for (const ForwardPassEntry& entry : data.entries)
    {
        const RenderItem& item = data.items[entry.itemIndex];
        const DrawNode& node = nodes[item.nodeIndex];
        if (item.materialSlot >= uint32_t(node.materialCount))
            continue;
        MaterialState* state = node.materials[item.materialSlot].properties;
        if (!state || !entry.pass)
            continue;
        SetDeviceWorldMatrix(*device, node);
        KeywordMaskScope keywords(*global, state->keywords);
        const int32_t passIndex = int32_t(entry.passFlags & kForwardPassIndexMask);
        const uint32_t* binding =
            state->ApplyPassCached(*global, item.shader, *entry.pass, passIndex, true, nullptr, nullptr);
        if (binding && node.drawCallback)
            node.drawCallback(nodes, item.nodeIndex, binding, item.subMeshIndex);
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
    if (!data)
        return;
    const ForwardSortContext context{data->items.data(), loop.nodes, data->coarseFrontToBack};
    SortForwardEntries(data->entries.data(), data->entries.size(), context, opaque);
    DrawForwardSerially(*data);
    data->Release(kRenderLoopCategory);
}
