#include "script/bridge/ScriptClasses.h"

// Until a script runtime installs its table no class has methods and the core table is empty.

#include <atomic>

namespace
{
std::atomic<const ScriptRuntimeTable*> g_RuntimeTable{nullptr};
}

void SetScriptRuntimeTable(const ScriptRuntimeTable* table)
{
    g_RuntimeTable.store(table, std::memory_order_release);
}

const ScriptRuntimeTable* GetScriptRuntimeTable()
{
    return g_RuntimeTable.load(std::memory_order_acquire);
}

ScriptMethodHandle ScriptClass::FindMethod(const char*, ScriptClass*, ScriptClass*)
{
    return ScriptMethodHandle{};
}

ScriptClass* GetScriptObjectClass(ScriptObject* managedObject)
{
    const ScriptRuntimeTable* table = GetScriptRuntimeTable();
    return managedObject && table && table->objectClass ? table->objectClass(managedObject) : nullptr;
}

bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* parent)
{
    if (!klass || !parent)
        return false;
    if (klass == parent)
        return true;
    const ScriptRuntimeTable* table = GetScriptRuntimeTable();
    return table && table->isSubclassOf && table->isSubclassOf(klass, parent);
}

ScriptClass* ScriptClassOfType(const TypeInfo* type)
{
    const ScriptRuntimeTable* table = GetScriptRuntimeTable();
    return type && table && table->classOfType ? table->classOfType(type) : nullptr;
}

const CoreScriptClassTable& CoreScriptClasses()
{
    static const CoreScriptClassTable table;
    return table;
}
