#include "physics2d/Physics2DScriptClasses.h"

#include "core/memory/Allocation.h"
#include "script/bridge/ScriptManagerImages.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

ScriptImage* g_Engine = nullptr;
int g_TableAllocations = 0;

ScriptClass* FindInEngine(const char* assembly, const char* nameSpace, const char* name)
{
    return g_Engine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
               ? GetScriptRuntimeApi().FindClass(g_Engine, nameSpace, name)
               : nullptr;
}

void CountTables(uint32_t, MemoryCategory category)
{
    g_TableAllocations += category == MemoryCategory(76);
}

class Physics2DScriptClassesTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        ReleasePhysics2DScriptClasses();
        g_Engine = runtime.Image("Engine");
        SetScriptManagerClassFinder(&FindInEngine);
        g_TableAllocations = 0;
        SetAllocationObserver(&CountTables);
    }
    void TearDown() override
    {
        SetAllocationObserver(nullptr);
        ReleasePhysics2DScriptClasses();
        SetScriptManagerClassFinder(nullptr);
        g_Engine = nullptr;
    }
};

TEST_F(Physics2DScriptClassesTest, SevenWordsBuiltOnFirstUseRebuiltAfterAReloadAndFreedBeforeUnload)
{
    ScriptClass* collision = runtime.Class(g_Engine, kEngineScriptNamespace, kCollision2DScriptClass);
    ScriptClass* contact = runtime.Class(g_Engine, kEngineScriptNamespace, kContactPoint2DScriptClass);
    ScriptClass* physics = runtime.Class(g_Engine, kEngineScriptNamespace, kPhysics2DScriptClass);
    ScriptMethod* started = runtime.Method(physics, kSimulationStarted2DScriptMethod);
    ScriptMethod* finished = runtime.Method(physics, kSimulationFinished2DScriptMethod);
    ScriptClass* hit = runtime.Class(g_Engine, kEngineScriptNamespace, kQueryHit2DScriptClass);
    EXPECT_EQ(PeekPhysics2DScriptClasses(), nullptr);
    LogCapture log;
    const Physics2DScriptClasses* table = GetPhysics2DScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());
    const auto* words = reinterpret_cast<void* const*>(table);
    EXPECT_EQ(words[0], collision);
    EXPECT_EQ(words[1], contact);
    EXPECT_EQ(words[2], started);
    EXPECT_EQ(words[4], finished);
    EXPECT_EQ(words[6], hit);
    EXPECT_EQ(g_TableAllocations, 1);
    EXPECT_EQ(GetPhysics2DScriptClasses(), table) << "kept";
    EXPECT_EQ(g_TableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekPhysics2DScriptClasses(), nullptr) << "freed before the domain unloads";

    // The next domain has only the contact point: null entries, the required
    // class and the two methods logged, the optional ones silent.
    g_Engine = runtime.Image("Engine2");
    ScriptClass* contactAgain = runtime.Class(g_Engine, kEngineScriptNamespace, kContactPoint2DScriptClass);
    GetScriptAfterLoadCallbacks().Invoke();
    const Physics2DScriptClasses* rebuilt = PeekPhysics2DScriptClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(g_TableAllocations, 2);
    EXPECT_EQ(rebuilt->collision, nullptr);
    EXPECT_EQ(rebuilt->contactPoint, contactAgain);
    EXPECT_TRUE(rebuilt->simulationStarted.IsNull());
    EXPECT_TRUE(rebuilt->simulationFinished.IsNull());
    EXPECT_EQ(rebuilt->queryHit, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 3u);
}

} // namespace
