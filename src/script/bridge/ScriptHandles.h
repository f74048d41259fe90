#pragma once

#include <cstdint>

class ScriptObject;
class SceneObject;

// Handle value that names no managed object.
constexpr uint32_t kNullScriptHandle = 0xFFFFFFFFu;

// A strong garbage-collector handle that keeps the managed object alive;
// kNullScriptHandle for null and while no script runtime is loaded.
uint32_t NewStrongScriptHandle(ScriptObject* managedObject);
// Releases a handle; kNullScriptHandle is ignored.
void FreeScriptHandle(uint32_t handle);
// The managed object of a handle; null for kNullScriptHandle, a collected object,
// or while no runtime is loaded.
ScriptObject* GetScriptHandleTarget(uint32_t handle);
// The managed wrapper of a native object, made and bound on first request; null
// when the class has no managed counterpart or no runtime is loaded.
ScriptObject* GetOrCreateScriptObject(SceneObject* object);
// Makes a wrapper forget its native object.
void ClearScriptWrapperTarget(ScriptObject* wrapper);
