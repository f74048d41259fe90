#include "script/bridge/ScriptHandles.h"

// No script runtime is loaded yet: no handle can be made and no wrapper exists.

uint32_t NewStrongScriptHandle(ScriptObject*)
{
    return kNullScriptHandle;
}

void FreeScriptHandle(uint32_t)
{
}

ScriptObject* GetScriptHandleTarget(uint32_t)
{
    return nullptr;
}

ScriptObject* GetOrCreateScriptObject(SceneObject*)
{
    return nullptr;
}

void ClearScriptWrapperTarget(ScriptObject*)
{
}
