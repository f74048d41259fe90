#pragma once

#include <cstdint>

class LightSettings;
struct ActiveLight;
struct LightInfo;
struct ObjectLightList;
struct ShaderGlobalState;
struct TextureSlotBinding;

// The fractions of the spot angle at which the vertex-lit cone ends and where
// it is still at full strength.
constexpr float kVertexLitConeOuterFraction = 0.5f;
constexpr float kVertexLitConeInnerFraction = 0.25f;

// The lights of an object's forward base pass into the device's light values:
// the four per-vertex lanes and the main light with its texture.
void SetupForwardBaseLights(const ObjectLightList& list, ShaderGlobalState& passContext,
                            const TextureSlotBinding* defaultSpotCookie, const TextureSlotBinding* attenuationTexture);
// One per-pixel light of an additional pass; returns the light texture bound, or null.
const TextureSlotBinding* SetupAdditionalLight(const ActiveLight& light, float fade, ShaderGlobalState& passContext,
                                           const TextureSlotBinding* cookieTexture,
                                           const TextureSlotBinding* defaultSpotCookie,
                                           const TextureSlotBinding* attenuationTexture);
// The main light colour and the light texture of a light; returns the texture bound, or null.
const TextureSlotBinding* SetupLightColourAndTexture(const ActiveLight& light, float fade, ShaderGlobalState& passContext,
                                                 const TextureSlotBinding* cookieTexture,
                                                 const TextureSlotBinding* defaultSpotCookie,
                                                 const TextureSlotBinding* attenuationTexture);
// Up to eight lights in view space, the vertex-lit path's way.
void SetupVertexLitLights(int32_t count, const LightInfo* infos, ShaderGlobalState& passContext);
void SetupVertexLitFromList(const ObjectLightList& list, ShaderGlobalState& passContext);
// Up to eight non-null lights as they are, with the scene's ambient colour.
void SetupVertexLitFromLights(const LightSettings* const* lights, int32_t count, ShaderGlobalState& passContext);
