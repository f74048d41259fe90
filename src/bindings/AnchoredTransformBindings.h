#pragma once

#include "bindings/ScriptBindingSupport.h"

struct Rect;
struct Vector2;

// The anchored transform's rectangle and its five layout settings for scripts,
// with the inert members its managed class keeps and the probe manager's
// baked-resolution limits.
extern const ScriptBindingTable kAnchoredTransformBindings;
void RegisterAnchoredTransformBindings();

// The smallest and largest side of a baked environment probe cube.
inline constexpr int32_t kProbeMinBakedResolution = 16;
inline constexpr int32_t kProbeMaxBakedResolution = 2048;

void AnchoredTransform_GetRect(ScriptObject* self, Rect* out);
void AnchoredTransform_GetAnchorMin(ScriptObject* self, Vector2* out);
void AnchoredTransform_SetAnchorMin(ScriptObject* self, const Vector2* value);
void AnchoredTransform_GetAnchorMax(ScriptObject* self, Vector2* out);
void AnchoredTransform_SetAnchorMax(ScriptObject* self, const Vector2* value);
void AnchoredTransform_GetAnchoredPosition(ScriptObject* self, Vector2* out);
void AnchoredTransform_SetAnchoredPosition(ScriptObject* self, const Vector2* value);
void AnchoredTransform_SetSizeDelta(ScriptObject* self, const Vector2* value);
void AnchoredTransform_GetPivot(ScriptObject* self, Vector2* out);
void AnchoredTransform_SetPivot(ScriptObject* self, const Vector2* value);
// The members that have no effect in this player.
ScriptObject* AnchoredTransform_GetDrivenBy(ScriptObject* self);
void AnchoredTransform_SetDrivenBy(ScriptObject* self, ScriptObject* object);
int32_t AnchoredTransform_GetDrivenProperties(ScriptObject* self);
void AnchoredTransform_SetDrivenProperties(ScriptObject* self, int32_t flags);
int32_t EnvironmentProbe_GetMinBakedResolution();
int32_t EnvironmentProbe_GetMaxBakedResolution();
