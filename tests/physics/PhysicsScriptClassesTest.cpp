#include "physics/PhysicsScriptClasses.h"

#include "core/memory/Allocation.h"
#include "physics/SceneQueryScriptEntryPoints.h"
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

class PhysicsScriptClassesTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        FreePhysicsScriptClasses();
        g_Engine = runtime.Image("Engine");
        SetScriptManagerClassFinder(&FindInEngine);
        g_TableAllocations = 0;
        SetAllocationObserver(&CountTables);
    }
    void TearDown() override
    {
        SetAllocationObserver(nullptr);
        FreePhysicsScriptClasses();
        SetScriptManagerClassFinder(nullptr);
        g_Engine = nullptr;
    }
    // Every class and method the table looks up, in the current image.
    void DeclareAll()
    {
        collision = runtime.Class(g_Engine, kEngineScriptNamespace, kCollisionScriptClass);
        contact = runtime.Class(g_Engine, kEngineScriptNamespace, kContactPointScriptClass);
        moverHit = runtime.Class(g_Engine, kEngineScriptNamespace, kMoverHitScriptClass);
        physics = runtime.Class(g_Engine, kEngineScriptNamespace, kPhysicsScriptClass);
        started = runtime.Method(physics, kSimulationStartedScriptMethod);
        finished = runtime.Method(physics, kSimulationFinishedScriptMethod);
        hit = runtime.Class(g_Engine, kEngineScriptNamespace, kQueryHitScriptClass);
    }

    ScriptClass* collision = nullptr;
    ScriptClass* contact = nullptr;
    ScriptClass* moverHit = nullptr;
    ScriptClass* physics = nullptr;
    ScriptMethod* started = nullptr;
    ScriptMethod* finished = nullptr;
    ScriptClass* hit = nullptr;
};

TEST_F(PhysicsScriptClassesTest, EightWordsBuiltOnFirstUseRebuiltAfterAReloadAndFreedBeforeUnload)
{
    DeclareAll();
    EXPECT_EQ(PeekPhysicsScriptClasses(), nullptr);
    LogCapture log;
    const PhysicsScriptClasses* table = GetPhysicsScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());
    // The words in their order.
    const auto* words = reinterpret_cast<void* const*>(table);
    EXPECT_EQ(words[0], collision);
    EXPECT_EQ(words[1], contact);
    EXPECT_EQ(words[2], moverHit);
    EXPECT_EQ(words[3], started);
    EXPECT_EQ(words[5], finished);
    EXPECT_EQ(words[7], hit);
    EXPECT_EQ(g_TableAllocations, 1);
    EXPECT_EQ(GetPhysicsScriptClasses(), table) << "kept";
    EXPECT_EQ(g_TableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekPhysicsScriptClasses(), nullptr) << "freed before the domain unloads";

    // The next domain lacks the required classes and the methods: null
    // entries, each such look-up logged; the optional ones say nothing.
    g_Engine = runtime.Image("Engine2");
    ScriptClass* contactAgain = runtime.Class(g_Engine, kEngineScriptNamespace, kContactPointScriptClass);
    GetScriptAfterLoadCallbacks().Invoke();
    const PhysicsScriptClasses* rebuilt = PeekPhysicsScriptClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(g_TableAllocations, 2);
    EXPECT_EQ(rebuilt->collision, nullptr);
    EXPECT_EQ(rebuilt->contactPoint, contactAgain);
    EXPECT_EQ(rebuilt->moverHit, nullptr);
    EXPECT_TRUE(rebuilt->simulationStarted.IsNull());
    EXPECT_TRUE(rebuilt->simulationFinished.IsNull());
    EXPECT_EQ(rebuilt->queryHit, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 4u);
}

} // namespace
