#include "script/bridge/ScriptClasses.h"

// No script runtime is loaded yet: no class has methods and the core table is empty.

ScriptMethodHandle ScriptClass::FindMethod(const char*, ScriptClass*, ScriptClass*)
{
    return ScriptMethodHandle{};
}

ScriptClass* GetScriptObjectClass(ScriptObject*)
{
    return nullptr;
}

const CoreScriptClassTable& CoreScriptClasses()
{
    static const CoreScriptClassTable table;
    return table;
}
