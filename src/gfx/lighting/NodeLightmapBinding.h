#pragma once

#include "gfx/lighting/BakedLightingSettings.h"
#include "math/Vector4.h"

#include <cstdint>

struct ShaderGlobalState;

// Keyword bits of the render state's first keyword word that a node's lightmaps set.
constexpr uint32_t kBakedLightmapKeywordBit = 0x800;
constexpr uint32_t kDirectionalLightmapKeywordBit = 0x1000;
constexpr uint32_t kDirectionalThirdLightmapKeywordBit = 0x2000;
constexpr uint32_t kRealtimeLightmapKeywordBit = 0x4000;

// The device's built-in lightmap textures and scale-offsets.
constexpr int32_t kBakedLightmapColorProperty = int32_t(0xc000000au);
constexpr int32_t kBakedLightmapDirectionalProperty = int32_t(0xc000000bu);
constexpr int32_t kRealtimeLightmapColorProperty = int32_t(0xc000000cu);
constexpr int32_t kRealtimeLightmapDirectionalProperty = int32_t(0xc000000du);
constexpr int32_t kRealtimeLightmapThirdProperty = int32_t(0xc000000eu);
constexpr int32_t kBakedLightmapScaleOffsetProperty = int32_t(0x40000000u | 61);
constexpr int32_t kRealtimeLightmapScaleOffsetProperty = int32_t(0x40000000u | 62);
constexpr int32_t kLightmapTextureDimension = 2;

// Lightmap mode 2 draws no directional keyword.
constexpr int32_t kLightmapModeNoDirectional = 2;

struct RealtimeLightmapTriple
{
    int32_t color = 0;
    int32_t directional = 0;
    int32_t third = 0;
};

// What a frame's draws read of the lightmaps, filled once per frame from the
// baked lighting settings and the scene's render options.
struct LightmapBindingData
{
    int32_t lightmapMode = 0;
    // 0 none, 1 directional, 2 directional with a third texture.
    int32_t directionalMode = 0;
    const LightmapTexturePair* bakedPairs = nullptr;
    uint32_t bakedCount = 0;
    const RealtimeLightmapTriple* realtimeTriples = nullptr;
    uint32_t realtimeCount = 0;
};

// An index whose value ANDed with 0xFFFE is 0xFFFE names no baked lightmap.
inline bool IsNoBakedLightmap(uint16_t index)
{
    return (index & kNoLightmapIndexAlt) == kNoLightmapIndexAlt;
}

// The node's lightmap word holds the baked index low and the realtime index high.
void BindNodeLightmaps(const LightmapBindingData& data, uint32_t lightmapWord, ShaderGlobalState& state);
// An index beyond the count binds null textures.
void BindBakedLightmap(const LightmapBindingData& data, ShaderGlobalState& state, uint16_t index);
void BindRealtimeLightmap(const LightmapBindingData& data, ShaderGlobalState& state, uint16_t index);
void SetLightmapScaleOffsets(const Vector4& baked, const Vector4& realtime, ShaderGlobalState& state);
