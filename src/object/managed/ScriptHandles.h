#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstring>

class SceneObject;

// Handles of the script runtime that keep a managed object alive (strong) or
// watch it (weak, the object may still be collected); kNullScriptHandle names
// none. Native data that keeps a managed object beyond one call holds it
// through a handle.

// kNullScriptHandle for null and while no runtime is loaded.
ScriptHandle NewStrongScriptHandle(ScriptObject* object);
ScriptHandle NewWeakScriptHandle(ScriptObject* object);
// kNullScriptHandle is ignored, and every handle while no runtime is loaded.
void FreeScriptHandle(ScriptHandle handle);
// Null for kNullScriptHandle, for a collected object and while no runtime is loaded.
ScriptObject* GetScriptHandleTarget(ScriptHandle handle);

// The managed wrapper of a native object, made and bound on first request; null
// when the class has no managed counterpart or no runtime is loaded.
ScriptObject* GetOrCreateScriptObject(SceneObject* object);
// Makes a wrapper forget its native object.
void ClearScriptWrapperTarget(ScriptObject* wrapper);
// The native object behind a wrapper; null when it has none. Inline: every
// binding with an object argument reads it.
inline void* GetScriptWrapperTarget(ScriptObject* wrapper)
{
    void* native;
    std::memcpy(&native, reinterpret_cast<const char*>(wrapper) + kScriptWrapperNativeOffset, sizeof native);
    return native;
}
void SetScriptWrapperTarget(ScriptObject* wrapper, void* native);
