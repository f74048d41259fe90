#pragma once

#include <cstdint>

class Material;
struct ShaderGlobalState;

// The z of the quad that clears by drawing.
constexpr float kClearQuadDepth = 0.1f;
// The clear material's active sub-shader has one pass per 3-bit clear-flags value.
constexpr int32_t kClearMaterialPassCount = 8;
inline constexpr const char* kClearMaterialName = "Internal-Clear.mat";

// The built-in clear material: found once among the built-in resources, or
// the one the graphics start-up gave; null when there is none.
Material* GetClearMaterial();
void SetClearMaterial(Material* material);

// Clears the current target (flags: 1 colour, 2 depth, 4 stencil; colour four
// floats) through the device when the viewport covers the whole target at its
// bound mip level, or the device clears honouring the viewport; otherwise, or
// when the device draws every clear, by drawing a quad.
void ClearCurrentTarget(uint32_t flags, const float* color, float depth, int32_t stencil, ShaderGlobalState& state);
// The drawing form: pass (flags AND 7) of the clear material over the unit
// square. Skipped silently without a usable clear material.
void ClearTargetByDrawing(uint32_t flags, const float* color, float depth, int32_t stencil,
                          ShaderGlobalState& state);
