#pragma once

#include <cstdint>

class AnimatedPropertyHook;
struct AnimatedPropertyBinding;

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

// The animated names of material properties ("material." then the property,
// optionally "." and one of r g b a x y z w) and of material slots (the slot
// prefix, the decimal slot index, "]").
constexpr const char* kMaterialPropertyPrefix = "material.";
constexpr const char* kMaterialSlotPrefix = "m_Materials.Array.data[";
// The colour the precomputed lighting takes from a renderer's materials.
constexpr const char* kLightingColourPropertyName = "_EmissionColor";

// A material property binding word: bits 0..27 the property (the name's
// 28-bit hash until bound to a renderer, then its property id), 28..29 the
// component, 30..31 the kind.
constexpr uint32_t kMaterialPropertyIdMask = 0x0FFFFFFFu;
constexpr uint32_t kMaterialVectorComponentKind = 0;
constexpr uint32_t kMaterialColourChannelKind = 1;
constexpr uint32_t kMaterialFloatKind = 2;
inline uint32_t MaterialPropertyWordKind(uint32_t word)
{
    return word >> 30;
}
inline int32_t MaterialPropertyWordComponent(uint32_t word)
{
    return int32_t((word >> 28) & 3u);
}

// The property binder's name rule: false for reference curves and for names
// without the prefix or with a bad component; the name is interned.
bool BindRendererMaterialProperty(const char* attribute, bool isReferenceCurve, uint32_t& outWord);
// The slot binder's: false for value curves and for names without an index.
bool BindRendererMaterialSlot(const char* attribute, bool isReferenceCurve, uint32_t& outSlot);
// The number after "[" in a name that starts with the prefix and holds "[" and
// "]"; -1 otherwise.
int32_t ParseBracketIndex(const char* name, const char* prefix);
// Through a binding whose key is a bound word and whose target is a renderer:
// its own property sheet first, then its materials in slot order, else 0.
float GetRendererMaterialProperty(const AnimatedPropertyBinding& binding);
// Into the renderer's own property sheet; a changed lighting colour is told
// to the precomputed lighting.
void SetRendererMaterialProperty(const AnimatedPropertyBinding& binding, float value);

// With an animation module: three handlers (memory category 25) registered for
// the renderer class. Nothing without one.
void RegisterRendererAnimationBindings();
void ReleaseRendererAnimationBindings();
// The registered handler of a kind; null when none is registered.
AnimatedPropertyHook* GetRendererAnimationBinding(int32_t kind);
