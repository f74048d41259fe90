#pragma once

// The light falloff curve, shared by the light code and by the attenuation
// lookup texture that the built-in textures bake from it at start-up.

// The quadratic attenuation constant of all falloff code: attenuation =
// 1 / (distance² × K / range² + 1).
constexpr float kAttenuationScale = 25.0f;

// The falloff curve: plain attenuation below the threshold, then a ramp that
// reaches 0 at x = 1.
constexpr float kLightFalloffFadeThreshold = 0.8f;
constexpr float kLightFalloffFadeStart = 0.8f;
constexpr float kLightFalloffFadeLength = 0.2f;

// x is squared distance over squared range.
inline float LightFalloff(float x)
{
    const float f = 1.0f / (x * kAttenuationScale + 1.0f);
    if (x < kLightFalloffFadeThreshold)
        return f;
    if (x > 1.0f)
        return 0.0f;
    return f * (1.0f - (x - kLightFalloffFadeStart) / kLightFalloffFadeLength);
}
