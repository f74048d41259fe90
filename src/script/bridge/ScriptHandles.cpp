#include "script/bridge/ScriptHandles.h"

#include "script/bridge/ScriptClasses.h"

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

ScriptObject* GetOrCreateScriptObject(SceneObject* object)
{
    const ScriptClassServices* table = GetScriptClassServices();
    return object && table && table->getOrCreateObject ? table->getOrCreateObject(object) : nullptr;
}

void ClearScriptWrapperTarget(ScriptObject*)
{
}
