#include "script/bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"

#include <gtest/gtest.h>

namespace
{

int g_ModuleRegistrations = 0;

TEST(RegisterAllScriptBindings, TheModulesAreInitialisedOnceThenEachRegistersItsBindings)
{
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
    modules->registerBindings.Unregister(registrar);
}

} // namespace
