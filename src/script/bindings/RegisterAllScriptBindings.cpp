#include "script/bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"

#include <array>

namespace
{

using ScriptBindingRegistrar = void (*)();
// The core binding families, in registration order; each walks its own
// (managed name, native function) list. None is built yet.
constexpr std::array<ScriptBindingRegistrar, 0> kCoreBindingRegistrars{};

} // namespace

void RegisterAllScriptBindings()
{
    for (ScriptBindingRegistrar registrar : kCoreBindingRegistrars)
        registrar();
    ModuleCallbacks* modules = GetModuleCallbacks();
    modules->InitOnce();
    modules->registerBindings.Invoke();
}
