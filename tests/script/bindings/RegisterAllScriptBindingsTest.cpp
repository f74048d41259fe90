#include "script/bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

namespace
{

int g_ModuleRegistrations = 0;

TEST(RegisterAllScriptBindings, TheModulesAreInitialisedOnceThenEachRegistersItsBindings)
{
    // The core families hand their methods to a running runtime.
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    ModuleCallbacks* modules = GetModuleCallbacks();
    auto registrar = +[] {
        // The modules are all known by the time their bindings register.
        EXPECT_TRUE(GetModuleCallbacks()->done);
        ++g_ModuleRegistrations;
    };
    modules->registerBindings.Register(registrar, nullptr);
    RegisterAllScriptBindings();
    EXPECT_TRUE(modules->done);
    EXPECT_EQ(g_ModuleRegistrations, 1);
    uint32_t families = 0;
    const CoreScriptBindingFamily* core = GetCoreScriptBindingFamilies(families);
    uint32_t expected = 0;
    for (uint32_t i = 0; i < families; ++i)
        expected += CountScriptBindings(*core[i].table);
    EXPECT_EQ(uint32_t(runtime.Control().NativeMethodCount()), expected);
    modules->registerBindings.Unregister(registrar);
}

} // namespace
