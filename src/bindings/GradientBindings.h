#pragma once

#include "math/Color.h"
#include "math/Gradient.h"
#include "bindings/ScriptBindingSupport.h"

// A managed gradient owns one native Gradient in its native field: made and
// freed here, its keys converted to and from managed arrays, and evaluated.
extern const ScriptBindingTable kGradientBindings;
void RegisterGradientBindings();

// The managed key records, as they lie in managed arrays.
struct ScriptGradientColorKey
{
    Color color;
    float time;
};
static_assert(sizeof(ScriptGradientColorKey) == 20);
struct ScriptGradientAlphaKey
{
    float alpha;
    float time;
};
static_assert(sizeof(ScriptGradientAlphaKey) == 8);

// The native gradients come from the general allocation.
constexpr MemoryCategory kScriptGradientCategory = MemoryCategory::Default;
// The class names of the key records in the engine assembly.
inline constexpr const char* kGradientColorKeyClassName = "GradientColorKey";
inline constexpr const char* kGradientAlphaKeyClassName = "GradientAlphaKey";
constexpr int kGradientKeysMissingLine = 1;
constexpr int kGradientTooManyKeysLine = 2;

// A new managed gradient, made without its constructor, owning a copy of the
// gradient; null when no object can be made.
ScriptObject* NewScriptGradientCopy(const Gradient& gradient);
void GradientConstruct(ScriptObject* self);
void GradientDestroy(ScriptObject* self);
ScriptObject* GradientGetColorKeys(ScriptObject* self);
int32_t GradientSetColorKeys(ScriptObject* self, ScriptObject* keys);
ScriptObject* GradientGetAlphaKeys(ScriptObject* self);
int32_t GradientSetAlphaKeys(ScriptObject* self, ScriptObject* keys);
void GradientSetKeys(ScriptObject* self, ScriptObject* colorKeys, ScriptObject* alphaKeys);
int32_t GradientGetMode(ScriptObject* self);
void GradientSetMode(ScriptObject* self, int32_t mode);
void GradientEvaluate(ScriptObject* self, float time, Color* out);

// Shared with the families that give a gradient one colour: fewer than two
// colour (or alpha) keys become two, the second at time 1; then the colour
// goes into the first colour key and its alpha into the first alpha key.
void SetGradientToColor(Gradient& gradient, PackedColor color);
