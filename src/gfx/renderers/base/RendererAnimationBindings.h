#pragma once

#include <cstdint>

class AnimationBindingHandler;

// The renderer's animation binding kinds: material references by slot,
// material properties, and the renderer's own float fields.
constexpr int32_t kMaterialReferenceBindingKind = 21;
constexpr int32_t kMaterialPropertyBindingKind = 22;
constexpr int32_t kRendererFloatBindingKind = 26;
// Value types the bindings yield.
constexpr int32_t kMaterialReferenceValueType = 21;
constexpr int32_t kRendererFloatValueType = 100001;
constexpr int32_t kMaterialPropertyValueType = 100002;
// The float view of receiving shadows sets the bit outside this band around zero.
constexpr float kReceiveShadowsThreshold = 0.001f;
constexpr const char* kReceiveShadowsBindingPath = "m_ReceiveShadows";

// With an animation module: three handlers (memory category 25) registered for
// the renderer class. Nothing without one.
void RegisterRendererAnimationBindings();
void ReleaseRendererAnimationBindings();
// The registered handler of a kind; null when none is registered.
AnimationBindingHandler* GetRendererAnimationBinding(int32_t kind);
