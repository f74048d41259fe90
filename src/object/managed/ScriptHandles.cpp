/*
 * Wraps the runtime's handle functions and the link from a managed wrapper to its native object.
 * The function pointers are tested before use, so a call without a runtime yields a null result or
 * does nothing.
 */
#include "object/managed/ScriptHandles.h"

#include "object/managed/ScriptClasses.h"
#include "core/script/ScriptRuntimeApi.h"

#include <cstring>

// Native data may hold handles across the runtime's life (objects made before
// it starts, or freed after it is gone): without a runtime they name nothing.

ScriptHandle NewStrongScriptHandle(ScriptObject* object)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return object && api.NewStrongHandle ? api.NewStrongHandle(object, 1) : kNullScriptHandle;
}

ScriptHandle NewWeakScriptHandle(ScriptObject* object)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return object && api.NewWeakHandle ? api.NewWeakHandle(object, 1) : kNullScriptHandle;
}

void FreeScriptHandle(ScriptHandle handle)
{
    // The handle comes by value, so the caller's own copy keeps its old value after the free.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    if (handle != kNullScriptHandle && api.FreeHandle)
        api.FreeHandle(handle);
}

ScriptObject* GetScriptHandleTarget(ScriptHandle handle)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return handle != kNullScriptHandle && api.GetHandleTarget ? api.GetHandleTarget(handle) : nullptr;
}

ScriptObject* GetOrCreateScriptObject(SceneObject* object)
{
    const ScriptClassServices* table = GetScriptClassServices();
    return object && table && table->getOrCreateObject ? table->getOrCreateObject(object) : nullptr;
}

void SetScriptWrapperTarget(ScriptObject* wrapper, void* native)
{
    // Copies the pointer value itself into the wrapper, at the offset GetScriptWrapperTarget
    // reads. No ownership moves, and wrapper must not be null.
    std::memcpy(reinterpret_cast<char*>(wrapper) + kScriptWrapperNativeOffset, &native, sizeof native);
}

void ClearScriptWrapperTarget(ScriptObject* wrapper)
{
    SetScriptWrapperTarget(wrapper, nullptr);
}
