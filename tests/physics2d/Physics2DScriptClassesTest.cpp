/*
 * Checks the lifetime of a table of script class and method handles: the first Get call builds it,
 * later calls return the same one, the before-unload callbacks free it and the after-load
 * callbacks build it again. Peek reads the current pointer without building, so the test uses it
 * to see whether a table exists at a given moment. The fixture supplies the script runtime, the
 * engine image and the allocation count.
 */
#include "physics2d/Physics2DScriptClasses.h"

#include "support/LogCapture.h"
#include "support/ScriptClassTableTest.h"

#include <gtest/gtest.h>

namespace
{

using Physics2DScriptClassesTest = ScriptClassTableTest<&BuildPhysics2DScriptClasses, &ReleasePhysics2DScriptClasses, Physics2DScriptClasses>;

TEST_F(Physics2DScriptClassesTest, SevenWordsBuiltOnFirstUseRebuiltAfterAReloadAndFreedBeforeUnload)
{
    ScriptClass* collision = runtime.Class(engine, kEngineScriptNamespace, kCollision2DScriptClass);
    ScriptClass* contact = runtime.Class(engine, kEngineScriptNamespace, kContactPoint2DScriptClass);
    ScriptClass* physics = runtime.Class(engine, kEngineScriptNamespace, kPhysics2DScriptClass);
    ScriptMethod* started = runtime.Method(physics, kSimulationStarted2DScriptMethod);
    ScriptMethod* finished = runtime.Method(physics, kSimulationFinished2DScriptMethod);
    ScriptClass* hit = runtime.Class(engine, kEngineScriptNamespace, kQueryHit2DScriptClass);
    EXPECT_EQ(PeekPhysics2DScriptClasses(), nullptr);
    LogCapture log;
    const Physics2DScriptClasses* table = GetPhysics2DScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());
    // Reading the table as plain pointers pins its layout: a method entry takes two words, so the
    // started entry at word 2 puts the finished one at 4 and the hit class at 6.
    const auto* words = reinterpret_cast<void* const*>(table);
    EXPECT_EQ(words[0], collision);
    EXPECT_EQ(words[1], contact);
    EXPECT_EQ(words[2], started);
    EXPECT_EQ(words[4], finished);
    EXPECT_EQ(words[6], hit);
    EXPECT_EQ(tableAllocations, 1);
    EXPECT_EQ(GetPhysics2DScriptClasses(), table) << "kept";
    EXPECT_EQ(tableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekPhysics2DScriptClasses(), nullptr) << "freed before the domain unloads";

    // The next domain has only the contact point: null entries, the required
    // class and the two methods logged, the optional ones silent.
    engine = runtime.Image("Engine2");
    ScriptClass* contactAgain = runtime.Class(engine, kEngineScriptNamespace, kContactPoint2DScriptClass);
    GetScriptAfterLoadCallbacks().Invoke();
    const Physics2DScriptClasses* rebuilt = PeekPhysics2DScriptClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(tableAllocations, 2);
    EXPECT_EQ(rebuilt->collision, nullptr);
    EXPECT_EQ(rebuilt->contactPoint, contactAgain);
    EXPECT_TRUE(rebuilt->simulationStarted.IsNull());
    EXPECT_TRUE(rebuilt->simulationFinished.IsNull());
    EXPECT_EQ(rebuilt->queryHit, nullptr);
    // This capture was still empty after the first build, so the three records come from what
    // followed it.
    EXPECT_EQ(LogCapture::Records().size(), 3u);
}

} // namespace
