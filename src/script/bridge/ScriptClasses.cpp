#include "script/bridge/ScriptClasses.h"

// No script runtime is loaded yet: no class has methods and the core table is
// empty; class queries go to the services a runtime installs.

ScriptMethodHandle ScriptClass::FindMethod(const char*, ScriptClass*, ScriptClass*)
{
    return ScriptMethodHandle{};
}

static const ScriptClassServices* s_ClassServices = nullptr;

void SetScriptClassServices(const ScriptClassServices* services)
{
    s_ClassServices = services;
}

ScriptClass* GetScriptObjectClass(ScriptObject* managedObject)
{
    if (!managedObject || !s_ClassServices || !s_ClassServices->objectClass)
        return nullptr;
    return s_ClassServices->objectClass(managedObject);
}

bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* base)
{
    if (!klass || !base || !s_ClassServices || !s_ClassServices->isSubclassOf)
        return false;
    return s_ClassServices->isSubclassOf(klass, base);
}

ScriptClass* GetCoreScriptClassOfClassIndex(int32_t classIndex)
{
    if (!s_ClassServices || !s_ClassServices->coreClassOfClassIndex)
        return nullptr;
    return s_ClassServices->coreClassOfClassIndex(classIndex);
}

ScriptClass* GetGoverningScriptClass(ScriptClass* klass)
{
    if (!klass || !s_ClassServices || !s_ClassServices->governingClassOf)
        return nullptr;
    return s_ClassServices->governingClassOf(klass);
}

const CoreScriptClassTable& CoreScriptClasses()
{
    static const CoreScriptClassTable table;
    return table;
}
