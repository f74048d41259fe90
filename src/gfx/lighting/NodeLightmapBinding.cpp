/*
 * Points a draw's shader state at the lightmaps a node uses: textures go into the parameter sheet
 * and feature bits into the first keyword word. BindNodeLightmaps splits the node's word, settles
 * the directional bits, then hands each lightmap that is present to its Bind function, which sets
 * that lightmap's own bit. Bits of absent lightmaps are cleared, because the word may still hold
 * those of an earlier call.
 */
#include "gfx/lighting/NodeLightmapBinding.h"

#include "gfx/shaders/ParameterSheet.h"

namespace
{
const LightmapTexturePair kEmptyPair{};
const RealtimeLightmapTriple kEmptyTriple{};

uint32_t& KeywordWord(ShaderGlobalState& state)
{
    return state.keywords.words[0];
}

void Assign(ShaderGlobalState& state, int32_t property, int32_t texture)
{
    state.sheet.SetTexture(ShaderPropertyName(property), texture, kLightmapTextureDimension, 0);
}
} // namespace

void BindBakedLightmap(const LightmapBindingData& data, ShaderGlobalState& state, uint16_t index)
{
    const LightmapTexturePair& pair = index < data.bakedCount && data.bakedPairs ? data.bakedPairs[index] : kEmptyPair;
    // The bit is set even when the index is out of range, so the keyword stays on with texture 0
    // bound.
    KeywordWord(state) |= kBakedLightmapKeywordBit;
    Assign(state, kBakedLightmapColorProperty, pair.colorTexture);
    Assign(state, kBakedLightmapDirectionalProperty, pair.secondTexture);
}

void BindRealtimeLightmap(const LightmapBindingData& data, ShaderGlobalState& state, uint16_t index)
{
    const RealtimeLightmapTriple& triple =
        index < data.realtimeCount && data.realtimeTriples ? data.realtimeTriples[index] : kEmptyTriple;
    KeywordWord(state) |= kRealtimeLightmapKeywordBit;
    Assign(state, kRealtimeLightmapColorProperty, triple.color);
    // In mode 0 the directional property is not written at all; the third texture is written in
    // mode 2 alone.
    if (data.directionalMode != 0)
        Assign(state, kRealtimeLightmapDirectionalProperty, triple.directional);
    if (data.directionalMode == 2)
        Assign(state, kRealtimeLightmapThirdProperty, triple.third);
}

void BindNodeLightmaps(const LightmapBindingData& data, uint32_t lightmapWord, ShaderGlobalState& state)
{
    // For example, 0x00020005 means baked lightmap 5 and realtime lightmap 2.
    const uint16_t baked = uint16_t(lightmapWord & 0xFFFF);
    const uint16_t realtime = uint16_t(lightmapWord >> 16);
    // This refers to the same word the Bind functions change, so the later edits here keep the
    // bits they set.
    uint32_t& word = KeywordWord(state);
    const uint32_t directionalBits = kDirectionalLightmapKeywordBit | kDirectionalThirdLightmapKeywordBit;
    if (IsNoBakedLightmap(baked) && realtime == kNoLightmapIndex)
        word &= ~(directionalBits | kBakedLightmapKeywordBit);
    else
    {
        // Both bits go first, so that a change from mode 1 to mode 2 cannot leave the two set
        // together.
        word &= ~directionalBits;
        if (data.lightmapMode != kLightmapModeNoDirectional)
        {
            if (data.directionalMode == 1)
                word |= kDirectionalLightmapKeywordBit;
            else if (data.directionalMode == 2)
                word |= kDirectionalThirdLightmapKeywordBit;
        }
        if (IsNoBakedLightmap(baked))
            word &= ~kBakedLightmapKeywordBit;
        else
            BindBakedLightmap(data, state, baked);
    }
    if (realtime == kNoLightmapIndex)
        word &= ~kRealtimeLightmapKeywordBit;
    else
        BindRealtimeLightmap(data, state, realtime);
}

void SetLightmapScaleOffsets(const Vector4& baked, const Vector4& realtime, ShaderGlobalState& state)
{
    state.sheet.SetVector(ShaderPropertyName(kBakedLightmapScaleOffsetProperty), baked);
    state.sheet.SetVector(ShaderPropertyName(kRealtimeLightmapScaleOffsetProperty), realtime);
}
