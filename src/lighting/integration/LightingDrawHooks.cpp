#include "lighting/integration/LightingDrawHooks.h"

#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/ManagerTable.h"

#include <atomic>
#include <cstdint>

namespace
{

// Draw jobs of one frame may still run (on device workers) while the next
// frame takes its bindings: three slots, each keeping its table referenced
// until it is filled again, so that what a late job reads stays alive.
constexpr int32_t kBindingSlotCount = 3;

struct BindingSlot
{
    FrameLightmapBindings bindings;
    LightmapTextureTable* table = nullptr;
};

BindingSlot s_Slots[kBindingSlotCount];
std::atomic<int32_t> s_Current{-1};

void ReleaseSlot(BindingSlot& slot)
{
    if (slot.table)
        slot.table->Release();
    slot.table = nullptr;
    slot.bindings = FrameLightmapBindings();
}

const FrameLightmapBindings* CurrentBindings()
{
    const int32_t current = s_Current.load(std::memory_order_acquire);
    return current >= 0 ? &s_Slots[current].bindings : nullptr;
}

const LightmapBindingData* FrameLightmapBindingData()
{
    const FrameLightmapBindings* bindings = CurrentBindings();
    return bindings ? &bindings->data : nullptr;
}

void ApplyFrameLightmapValues(ShaderGlobalState& passContext)
{
    if (const FrameLightmapBindings* bindings = CurrentBindings())
        ApplyLightmapValues(bindings->bakedValues, bindings->realtimeValues, passContext);
}

} // namespace

void FillLightmapBindings(const BakedLightingSettings* settings, const LightmapTextureTable* table,
                          FrameLightmapBindings& out)
{
    out = FrameLightmapBindings();
    out.bakedValues = settings ? settings->GetLightmapDecodeValues() : GetDefaultLightmapDecodeValues();
    // The realtime atlases are written in the lighting's own linear range.
    out.realtimeValues = GetDefaultLightmapDecodeValues();
    if (!table)
        return;
    // The settings' lightmaps mode says which directional textures come with
    // each lightmap: none, a directional one, or a directional and a third.
    // The scene's render options carry no mode that drops the directional
    // keyword, so the lightmap mode stays the one that keeps it.
    out.data.lightmapMode = 0;
    out.data.directionalMode =
        table->lightmapsMode >= 0 && table->lightmapsMode <= kMaxLightmapsMode ? table->lightmapsMode : 0;
    out.data.bakedPairs = table->pairs.data();
    out.data.bakedCount = table->pairs.size();
    // A realtime triple is the atlas's colour, directional and third texture.
    static_assert(sizeof(RealtimeLightmapTriple) == sizeof(AtlasTextureTriple), "one layout");
    out.data.realtimeTriples = reinterpret_cast<const RealtimeLightmapTriple*>(table->atlasTextures.data());
    out.data.realtimeCount = table->atlasTextures.size();
}

void ApplyLightmapValues(const Vector4& baked, const Vector4& realtime, ShaderGlobalState& passContext)
{
    static const ShaderPropertyName bakedName(kBakedLightmapValuesName);
    static const ShaderPropertyName realtimeName(kRealtimeLightmapValuesName);
    passContext.sheet.SetVector(bakedName, baked);
    passContext.sheet.SetVector(realtimeName, realtime);
}

void RefreshLightmapBindings()
{
    const int32_t next = (s_Current.load(std::memory_order_relaxed) + 1 + kBindingSlotCount) % kBindingSlotCount;
    BindingSlot& slot = s_Slots[next];
    ReleaseSlot(slot);
    BakedLightingSettings* settings = GetBakedLightingSettings();
    slot.table = settings ? settings->AcquireTextureTable() : nullptr;
    FillLightmapBindings(settings, slot.table, slot.bindings);
    s_Current.store(next, std::memory_order_release);
}

void InstallLightingDrawHooks()
{
    ForwardDrawHooks& hooks = GetForwardDrawHooks();
    hooks.applyLightmapValues = &ApplyFrameLightmapValues;
    hooks.lightmapBindings = &FrameLightmapBindingData;
}

void UninstallLightingDrawHooks()
{
    ForwardDrawHooks& hooks = GetForwardDrawHooks();
    if (hooks.applyLightmapValues == &ApplyFrameLightmapValues)
        hooks.applyLightmapValues = nullptr;
    if (hooks.lightmapBindings == &FrameLightmapBindingData)
        hooks.lightmapBindings = nullptr;
    s_Current.store(-1, std::memory_order_release);
    for (BindingSlot& slot : s_Slots)
        ReleaseSlot(slot);
}
