#pragma once

#include "gfx/device/LightFalloff.h"

#include <cstdint>

class LightSettings;
struct LightInfo;
struct Matrix4x4;
struct ShaderGlobalState;

// Below these a light gives nothing to draw.
constexpr float kMinUsableLightRange = 0.0001f;
constexpr float kMinUsableSpotAngle = 0.0001f;

// The spot cookie's projection: the cone edge reaches half the texture from its centre.
constexpr float kSpotCookieProjectionScale = 2.0f;
// A directional cookie is centred on the light's axis.
constexpr float kDirectionalCookieCentre = 0.5f;
// Source line of the error about a light type the shaders do not take.
constexpr int kUnsupportedLightInfoLine = 87;

// The light-variant keyword bits of the pass context's flag word.
constexpr int32_t kLightKeywordSpot = 1;
constexpr int32_t kLightKeywordDirectional = 2;
constexpr int32_t kLightKeywordDirectionalCookie = 4;
constexpr int32_t kLightKeywordPoint = 8;
constexpr int32_t kLightKeywordPointCookie = 16;
constexpr int32_t kLightKeywordMask = 31;
// Per-vertex lights are present.
constexpr int32_t kLightKeywordVertexLights = 1 << 19;

// The values the shaders take from a light record. An area light logs an
// error and gets its colour and range only.
void FillLightInfo(const LightSettings& settings, LightInfo& out);

// A spot light needs range and spot angle above their minimums, a point light
// a range above its minimum; other types are usable as they are.
bool IsLightUsable(const LightSettings& settings);

// The matrix that takes world positions into the light's cookie or
// attenuation texture. Left untouched for a directional light without cookie,
// an area light, and where the divisor (range, cookie extent) is not above zero.
void ComputeLightTextureMatrix(const LightSettings& settings, Matrix4x4& out);

// Clears the light-variant bits and sets the light's.
void SetLightTypeKeywords(const LightSettings& settings, ShaderGlobalState& passContext);
