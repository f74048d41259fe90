#include "web/analytics/AnalyticsModule.h"

#include "support/ScriptTestRuntime.h"
#include "vr/VrDeviceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

void NativeA() {}
void NativeB() {}

const void* FunctionOf(void (*f)())
{
    return reinterpret_cast<const void*>(f);
}

class AnalyticsScriptTablesTest : public ScriptRuntimeTest
{
protected:
    void TearDown() override
    {
        for (int table = 0; table < kAnalyticsScriptTableCount; ++table)
            SetAnalyticsScriptTable(AnalyticsScriptTable(table), nullptr, nullptr);
    }
    std::vector<std::string> Recorded(int from)
    {
        std::vector<std::string> names;
        for (int i = from; i < runtime.Control().NativeMethodCount(); ++i)
            names.push_back(runtime.Control().NativeMethodName(i));
        return names;
    }
};

// Every table gets its own names; each registrar walks exactly its own tables, in order.
TEST_F(AnalyticsScriptTablesTest, EachRegistrarRegistersItsTablesInOrder)
{
    static const char* const kNames[kAnalyticsScriptTableCount][3] = {
        {"W.A::One", "W.A::Two", nullptr},
        {"W.B::One", nullptr, nullptr},
        {"S::One", nullptr, nullptr},
        {"M::One", "M::Two", nullptr},
    };
    static const void* const kFunctions[3] = {FunctionOf(&NativeA), FunctionOf(&NativeB), nullptr};
    for (int table = 0; table < kAnalyticsScriptTableCount; ++table)
        SetAnalyticsScriptTable(AnalyticsScriptTable(table), kNames[table], kFunctions);

    const struct
    {
        void (*registrar)();
        std::vector<std::string> names;
    } rows[] = {
        {&RegisterAnalyticsSettingsScriptMethods, {"S::One"}},
    };
    for (const auto& row : rows)
    {
        const int before = runtime.Control().NativeMethodCount();
        row.registrar();
        EXPECT_EQ(Recorded(before), row.names);
    }
    // The web service has only its two tables; the manager's built-in
    // bindings come before its own table.
    {
        const int start = runtime.Control().NativeMethodCount();
        RegisterWebServiceScriptMethods();
        EXPECT_EQ(Recorded(start), (std::vector<std::string>{"W.A::One", "W.A::Two", "W.B::One"}));
    }
    const int before = runtime.Control().NativeMethodCount();
    RegisterAnalyticsScriptMethods();
    const std::vector<std::string> names = Recorded(before);
    ASSERT_EQ(names.size(), 13u + 10u + 2u);
    EXPECT_EQ(names[names.size() - 2], "M::One");
    EXPECT_EQ(names.back(), "M::Two");
    EXPECT_EQ(runtime.Control().FindNativeMethod("M::Two"), FunctionOf(&NativeB));
}

TEST_F(AnalyticsScriptTablesTest, EmptyTablesRegisterNothing)
{
    const int before = runtime.Control().NativeMethodCount();
    RegisterWebServiceScriptMethods();
    RegisterAnalyticsSettingsScriptMethods();
    RegisterVrDeviceBindings();
    EXPECT_EQ(runtime.Control().NativeMethodCount(), before);
}

TEST_F(AnalyticsScriptTablesTest, TheVrDeviceRegistrarWalksItsOwnTable)
{
    static const char* const kNames[] = {"Vr.D::One", "Vr.D::Two", nullptr};
    static const void* const kFunctions[] = {FunctionOf(&NativeA), FunctionOf(&NativeB), nullptr};
    SetVrDeviceScriptBindingTables(kNames, kFunctions);
    const int before = runtime.Control().NativeMethodCount();
    RegisterVrDeviceBindings();
    SetVrDeviceScriptBindingTables(nullptr, nullptr);
    EXPECT_EQ(Recorded(before), (std::vector<std::string>{"Vr.D::One", "Vr.D::Two"}));
    EXPECT_EQ(runtime.Control().FindNativeMethod("Vr.D::Two"), FunctionOf(&NativeB));
}

} // namespace
