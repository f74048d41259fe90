#include "script/bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"

namespace
{

// The core binding families, in registration order; each walks its own
// (managed name, native function) table. None is built yet: the array holds
// one empty slot so that it is never of size zero.
constexpr CoreScriptBindingFamily kCoreFamilies[] = {{nullptr, nullptr}};
constexpr uint32_t kCoreFamilyCount = 0;

} // namespace

const CoreScriptBindingFamily* GetCoreScriptBindingFamilies(uint32_t& count)
{
    count = kCoreFamilyCount;
    return kCoreFamilies;
}

void RegisterAllScriptBindings()
{
    for (uint32_t i = 0; i < kCoreFamilyCount; ++i)
        kCoreFamilies[i].registrar();
    ModuleCallbacks* modules = GetModuleCallbacks();
    modules->InitOnce();
    modules->registerBindings.Invoke();
}
