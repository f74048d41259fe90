#include "bindings/RegisterAllScriptBindings.h"

#include "app/ModuleCallbacks.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    modules->registerBindings.Unregister(registrar);

    // The core tables come first, pair by pair in family order.
    uint32_t families = 0;
    const CoreScriptBindingFamily* core = GetCoreScriptBindingFamilies(families);
    int32_t index = 0;
    for (uint32_t i = 0; i < families; ++i)
    {
        const ScriptBindingTable& table = *core[i].table;
        for (uint32_t pair = 0; table.names[pair]; ++pair, ++index)
        {
            ASSERT_LT(index, runtime.Control().NativeMethodCount());
            ASSERT_STREQ(runtime.Control().NativeMethodName(index), table.names[pair]);
            ASSERT_EQ(runtime.Control().NativeMethodFunction(index), table.functions[pair]);
        }
    }
    // The rest is what the modules' registrars hand over. Which modules the
    // process registered depends on who asked for them first, so their share
    // is measured by running their registrars once more.
    const int32_t total = runtime.Control().NativeMethodCount();
    modules->registerBindings.Invoke();
    EXPECT_EQ(runtime.Control().NativeMethodCount() - total, total - index);
}

} // namespace

namespace
{

std::vector<std::string> g_Calls;

TEST(RegisterAllScriptBindings, SeventyFourCoreFamiliesThenTheModulesInRegistrationOrderWithTheirUserData)
{
    uint32_t families = 0;
    GetCoreScriptBindingFamilies(families);
    EXPECT_EQ(families, 74u);

    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    static int s_Tag = 7;
    ModuleCallbacks* modules = GetModuleCallbacks();
    auto plain = +[] { g_Calls.push_back("plain"); };
    auto withData = +[](void* data) {
        g_Calls.push_back("data=" + std::to_string(data == &s_Tag ? *static_cast<int*>(data) : -1));
    };
    g_Calls.clear();
    modules->registerBindings.Register(nullptr, withData, &s_Tag);
    modules->registerBindings.Register(plain, nullptr);
    RegisterAllScriptBindings();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"data=7", "plain"}));
    modules->registerBindings.Unregister(withData, &s_Tag);
    modules->registerBindings.Unregister(plain);
}

} // namespace
