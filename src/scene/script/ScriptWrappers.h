#pragma once

#include "core/script/ScriptRuntimeTypes.h"

class SceneObject;

// Binds a new managed object to a native one under the object lock: the first
// binding wins. When the native object caches a wrapper already, that one is in
// effect and the new object stays unbound; otherwise the new object gets the
// native pointer and becomes the native object's cached wrapper. Returns the
// wrapper in effect.
ScriptObject* BindScriptObject(ScriptObject* wrapper, SceneObject* native);

// A new object of the class bound to the native object (no constructor runs);
// the wrapper in effect, null when the object cannot be made.
ScriptObject* NewScriptWrapper(ScriptClass* klass, SceneObject* native);
// The same, then the default constructor on the new object, whose managed
// exception comes back through exception; returns the new object.
ScriptObject* NewConstructedScriptWrapper(ScriptClass* klass, SceneObject* native, ScriptObject** exception);
