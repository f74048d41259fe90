#pragma once

#include <cstdint>

class LightSettings;
struct LightInfo;

// Below these a light gives nothing to draw.
constexpr float kMinUsableLightRange = 0.0001f;
constexpr float kMinUsableSpotAngle = 0.0001f;

// The values the shaders take from a light record. For now the derived block
// is left zero; the light shader values fill it in place.
void FillLightInfo(const LightSettings& settings, LightInfo& out);

// A spot light needs range and spot angle above their minimums, a point light
// a range above its minimum; other types are usable as they are.
bool IsLightUsable(const LightSettings& settings);
