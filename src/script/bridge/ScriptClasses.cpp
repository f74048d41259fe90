/*
 * Passes questions about managed classes to a service table held in one atomic pointer; a query
 * loads the pointer, checks the entry it needs and otherwise falls back to null or false.
 */
#include "script/bridge/ScriptClasses.h"

#include <atomic>

// Until a script runtime installs its services no class has methods and the
// core table is empty; class queries go to the services.

namespace
{
std::atomic<const ScriptClassServices*> s_ClassServices{nullptr};
}

ScriptMethodHandle ScriptClass::FindMethod(const char*, ScriptClass*, ScriptClass*)
{
    return ScriptMethodHandle{};
}

void SetScriptClassServices(const ScriptClassServices* services)
{
    // Release pairs with the acquire in GetScriptClassServices: a thread that sees the new pointer
    // also sees the entries written before this call.
    s_ClassServices.store(services, std::memory_order_release);
}

const ScriptClassServices* GetScriptClassServices()
{
    return s_ClassServices.load(std::memory_order_acquire);
}

ScriptClass* GetScriptObjectClass(ScriptObject* managedObject)
{
    // Loaded once into a local, so the tests and the call use the same table even if another
    // thread replaces it meanwhile.
    const ScriptClassServices* services = GetScriptClassServices();
    return managedObject && services && services->objectClass ? services->objectClass(managedObject) : nullptr;
}

bool ScriptClassIsSubclassOf(ScriptClass* klass, ScriptClass* parent)
{
    if (!klass || !parent)
        return false;
    // Decided before the services are consulted, so a class counts as its own subclass even with
    // no runtime installed.
    if (klass == parent)
        return true;
    const ScriptClassServices* services = GetScriptClassServices();
    return services && services->isSubclassOf && services->isSubclassOf(klass, parent);
}

ScriptClass* ScriptClassOfType(const TypeInfo* type)
{
    const ScriptClassServices* services = GetScriptClassServices();
    return type && services && services->classOfType ? services->classOfType(type) : nullptr;
}

ScriptClass* GetCoreScriptClassOfClassIndex(int32_t classIndex)
{
    const ScriptClassServices* services = GetScriptClassServices();
    return services && services->coreClassOfClassIndex ? services->coreClassOfClassIndex(classIndex) : nullptr;
}

ScriptClass* GetGoverningScriptClass(ScriptClass* klass)
{
    const ScriptClassServices* services = GetScriptClassServices();
    return klass && services && services->governingClassOf ? services->governingClassOf(klass) : nullptr;
}

const CoreScriptClassTable& CoreScriptClasses()
{
    // Built on the first call; being const, it keeps its default null member.
    static const CoreScriptClassTable table;
    return table;
}
