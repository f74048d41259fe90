#pragma once

#include "gfx/lighting/NodeLightmapBinding.h"
#include "math/Vector4.h"

class BakedLightingSettings;
struct ShaderGlobalState;

// What the draws read of the scene's lightmaps, made once a frame on the main
// thread from the baked-lighting settings: the binding data over one
// reference to the settings' texture table (stored baked lightmaps and the
// realtime atlases alike) and the scene's two lightmap values.
struct FrameLightmapBindings
{
    LightmapBindingData data;
    // The decode values of the baked lightmaps and of the realtime ones.
    Vector4 bakedValues;
    Vector4 realtimeValues;
};

// Fills out from the settings (none: nothing bound, default values). The
// pointers in out.data point into table, which the caller keeps referenced.
void FillLightmapBindings(const BakedLightingSettings* settings, const LightmapTextureTable* table,
                          FrameLightmapBindings& out);

// The scene's two lightmap values as the pass context's vectors.
void ApplyLightmapValues(const Vector4& baked, const Vector4& realtime, ShaderGlobalState& passContext);

// The forward-draw hooks that bind lightmaps in every path, filled by the
// lighting module's start; uninstalling drops the kept table references.
void InstallLightingDrawHooks();
void UninstallLightingDrawHooks();
// Takes this frame's bindings from the current settings: the frame step
// calls it before the cameras draw.
void RefreshLightmapBindings();

// The names the two lightmap values are set under.
inline constexpr const char* kBakedLightmapValuesName = "_LightmapInfo";
inline constexpr const char* kRealtimeLightmapValuesName = "_DynamicLightmapInfo";
