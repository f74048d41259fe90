/*
 * Exposes the anchored transform and two probe limits to scripts as plain functions, listed by
 * managed name in one null-ended table. Each transform function turns the script object into its
 * native transform through Receiver, then forwards a single call. Rectangles and vectors travel
 * through pointers, results being written into the caller's storage, while object references and
 * integers are passed directly. Some members keep no state and return fixed values, but still look
 * the receiver up.
 */
#include "bindings/AnchoredTransformBindings.h"

#include "gfx/probes/EnvironmentProbeManager.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "scene/transform/Transform.h"

namespace
{

// The callers use the result without a null test, so they depend on GetNativeReceiver giving them
// a live transform whenever it returns.
AnchoredTransform* Receiver(ScriptObject* self)
{
    return GetNativeReceiver<AnchoredTransform>(self);
}

} // namespace

void AnchoredTransform_GetRect(ScriptObject* self, Rect* out)
{
    *out = Receiver(self)->GetRect();
}

// The setters leave a nearly equal value alone; any other value is laid out at
// once, moving the transform and its anchored children and telling the entity.
void AnchoredTransform_GetAnchorMin(ScriptObject* self, Vector2* out)
{
    *out = Receiver(self)->GetAnchorMin();
}

// The value is passed on as it came: nothing here clamps it or orders it against the maximum
// anchor, so scripts may send the two in either order.
void AnchoredTransform_SetAnchorMin(ScriptObject* self, const Vector2* value)
{
    Receiver(self)->SetAnchorMin(*value);
}

void AnchoredTransform_GetAnchorMax(ScriptObject* self, Vector2* out)
{
    *out = Receiver(self)->GetAnchorMax();
}

void AnchoredTransform_SetAnchorMax(ScriptObject* self, const Vector2* value)
{
    Receiver(self)->SetAnchorMax(*value);
}

void AnchoredTransform_GetAnchoredPosition(ScriptObject* self, Vector2* out)
{
    *out = Receiver(self)->GetAnchoredPosition();
}

void AnchoredTransform_SetAnchoredPosition(ScriptObject* self, const Vector2* value)
{
    Receiver(self)->SetAnchoredPosition(*value);
}

// The table binds only a setter for this property; there is no matching getter among its rows.
void AnchoredTransform_SetSizeDelta(ScriptObject* self, const Vector2* value)
{
    Receiver(self)->SetSizeDelta(*value);
}

void AnchoredTransform_GetPivot(ScriptObject* self, Vector2* out)
{
    *out = Receiver(self)->GetPivot();
}

void AnchoredTransform_SetPivot(ScriptObject* self, const Vector2* value)
{
    Receiver(self)->SetPivot(*value);
}

// Nothing drives a layout from outside in this player: scripts may still name
// a driver and its properties, which are kept nowhere.
ScriptObject* AnchoredTransform_GetDrivenBy(ScriptObject* self)
{
    // The result is dropped on purpose: the lookup is kept so that an unusable self is treated
    // just as it is by the members that do real work.
    Receiver(self);
    return nullptr;
}

void AnchoredTransform_SetDrivenBy(ScriptObject* self, ScriptObject*)
{
    // The driver argument is unnamed and unused, so the getter still answers null after this call.
    Receiver(self);
}

int32_t AnchoredTransform_GetDrivenProperties(ScriptObject* self)
{
    Receiver(self);
    // No property is marked as driven, which agrees with the null driver reported above.
    return 0;
}

void AnchoredTransform_SetDrivenProperties(ScriptObject* self, int32_t)
{
    Receiver(self);
}

int32_t EnvironmentProbe_GetMinBakedResolution()
{
    // The answer is a constant and does not depend on the manager; the call only makes sure that
    // one has been asked for. It runs on every query, so Create has to tolerate repeated calls.
    EnvironmentProbeManager::Create();
    return kProbeMinBakedResolution;
}

int32_t EnvironmentProbe_GetMaxBakedResolution()
{
    EnvironmentProbeManager::Create();
    return kProbeMaxBakedResolution;
}

namespace
{

// Names ending in _ByRef belong to the functions that take a Rect or Vector2 by pointer. The
// strings are the managed names and may differ from the native ones: ReflectionProbe here is
// served by the EnvironmentProbe functions. A row keeps name and function together, so rows can be
// added or moved without the arrays falling out of step.
#define ANCHORED_TRANSFORM(X)                                                                                    \
    X("GannetCore.AnchoredTransform::get_rect_ByRef", AnchoredTransform_GetRect)                            \
    X("GannetCore.AnchoredTransform::get_anchorMin_ByRef", AnchoredTransform_GetAnchorMin)                  \
    X("GannetCore.AnchoredTransform::set_anchorMin_ByRef", AnchoredTransform_SetAnchorMin)                  \
    X("GannetCore.AnchoredTransform::get_anchorMax_ByRef", AnchoredTransform_GetAnchorMax)                  \
    X("GannetCore.AnchoredTransform::set_anchorMax_ByRef", AnchoredTransform_SetAnchorMax)                  \
    X("GannetCore.AnchoredTransform::get_anchoredPosition_ByRef", AnchoredTransform_GetAnchoredPosition)    \
    X("GannetCore.AnchoredTransform::set_anchoredPosition_ByRef", AnchoredTransform_SetAnchoredPosition)    \
    X("GannetCore.AnchoredTransform::set_sizeDelta_ByRef", AnchoredTransform_SetSizeDelta)                  \
    X("GannetCore.AnchoredTransform::get_pivot_ByRef", AnchoredTransform_GetPivot)                          \
    X("GannetCore.AnchoredTransform::set_pivot_ByRef", AnchoredTransform_SetPivot)                          \
    X("GannetCore.AnchoredTransform::get_drivenByObject", AnchoredTransform_GetDrivenBy)                       \
    X("GannetCore.AnchoredTransform::set_drivenByObject", AnchoredTransform_SetDrivenBy)                       \
    X("GannetCore.AnchoredTransform::get_drivenProperties", AnchoredTransform_GetDrivenProperties)             \
    X("GannetCore.AnchoredTransform::set_drivenProperties", AnchoredTransform_SetDrivenProperties)             \
    X("GannetCore.ReflectionProbe::get_minBakedCubemapResolution", EnvironmentProbe_GetMinBakedResolution)     \
    X("GannetCore.ReflectionProbe::get_maxBakedCubemapResolution", EnvironmentProbe_GetMaxBakedResolution)

// Each of these takes one half of a row and adds the comma that separates it from the next
// element.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// Sixteen rows give seventeen elements, the last being the null that marks the end, since the
// table carries no count.
const char* const kAnchoredTransformNames[] = {ANCHORED_TRANSFORM(BINDING_NAME) nullptr};
const void* const kAnchoredTransformFunctions[] = {ANCHORED_TRANSFORM(BINDING_FUNCTION) nullptr};

} // namespace

// The arrays are private to this file; other code reaches them only through this table, which the
// header declares extern.
const ScriptBindingTable kAnchoredTransformBindings = {kAnchoredTransformNames, kAnchoredTransformFunctions};

void RegisterAnchoredTransformBindings()
{
    // Nothing above is registered until this call is made; defining the table alone has no effect
    // on scripts.
    RegisterScriptBindingTable(kAnchoredTransformBindings);
}
