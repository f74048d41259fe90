#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/curves/KeyframeCurve.h"

// The managed curve owns one native KeyframeCurve in its native field: its
// constructor makes it from the given keys, its finaliser frees it, and the
// members edit and evaluate it. Curves handed out by engine objects are made
// elsewhere as copies with the same memory category, so that this finaliser
// frees every one of them.
extern const ScriptBindingTable kKeyframeCurveBindings;
void RegisterKeyframeCurveBindings();

constexpr MemoryCategory kScriptKeyframeCurveCategory = MemoryCategory::Default;
inline constexpr const char* kCurveMissingText = "The curve has no native curve: it was finalised or never made.";

void KeyframeCurveConstruct(ScriptObject* self, ScriptObject* keys);
void KeyframeCurveFinalise(ScriptObject* self);
float KeyframeCurveEvaluate(ScriptObject* self, float time);
int32_t KeyframeCurveAddKeySmoothed(ScriptObject* self, float time, float value);
int32_t KeyframeCurveAddKey(ScriptObject* self, const Keyframe* key);
int32_t KeyframeCurveMoveKey(ScriptObject* self, int32_t index, const Keyframe* key);
void KeyframeCurveRemoveKey(ScriptObject* self, int32_t index);
void KeyframeCurveGetKey(ScriptObject* self, int32_t index, Keyframe* out);
ScriptObject* KeyframeCurveGetKeys(ScriptObject* self);
void KeyframeCurveSetKeys(ScriptObject* self, ScriptObject* keys);
void KeyframeCurveSmoothTangents(ScriptObject* self, int32_t index, float weight);
int32_t KeyframeCurveGetPreWrapMode(ScriptObject* self);
void KeyframeCurveSetPreWrapMode(ScriptObject* self, int32_t mode);
int32_t KeyframeCurveGetPostWrapMode(ScriptObject* self);
void KeyframeCurveSetPostWrapMode(ScriptObject* self, int32_t mode);
