/*
 * Carries animation curves across the script boundary: one function borrows the native curve
 * behind a script object, the other builds a script object around a fresh copy.
 */
#include "bindings/AudioScriptCurves.h"

#include "core/memory/NewTagged.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"

namespace
{
// What the script curve's finaliser frees its native curve from.
constexpr MemoryCategory kScriptCurveStorage = MemoryCategory::Default;
} // namespace

const KeyframeCurve* KeyedScriptCurve(ScriptObject* curve)
{
    const auto* native = curve != nullptr ? static_cast<const KeyframeCurve*>(GetScriptWrapperTarget(curve)) : nullptr;
    return native != nullptr && native->GetKeyCount() != 0 ? native : nullptr;
}

ScriptObject* NewScriptCurveCopy(const KeyframeCurve& curve)
{
    ScriptClass* klass = CoreScriptClasses().AnimationCurveClass;
    ScriptObject* object = klass != nullptr ? NewScriptObject(klass) : nullptr;
    if (object == nullptr)
        return nullptr;
    // The copy must come from the category the finaliser frees from; if none is made, the object
    // goes back without one.
    if (KeyframeCurve* copy = NewTagged<KeyframeCurve>(kScriptCurveStorage, curve))
        SetScriptWrapperTarget(object, copy);
    return object;
}
