#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/curves/KeyframeCurve.h"

// The audio components' curves as script curve objects, which keep their
// native curve in the wrapper pointer and free it in their finaliser.

// The native curve of a script curve object, null for a missing object, one
// without a native curve, or a curve without keys.
const KeyframeCurve* KeyedScriptCurve(ScriptObject* curve);
// A new script curve object, made without running the managed constructor,
// holding its own copy of the keys; null when no object can be made.
ScriptObject* NewScriptCurveCopy(const KeyframeCurve& curve);
