/*
 * Checks the life of the physics script-class table across a reload: built by the first Get,
 * handed out again unchanged, freed by the before-unload callbacks and built anew by the
 * after-load callbacks. The fixture declares the classes and methods in a test image, and the
 * table is then compared with what was declared. The declarations must come before the build,
 * which looks them up in the current image.
 */
#include "physics/PhysicsScriptClasses.h"

#include "physics/SceneQueryScriptEntryPoints.h"
#include "support/LogCapture.h"
#include "support/ScriptClassTableTest.h"

#include <gtest/gtest.h>

namespace
{

class PhysicsScriptClassesTest : public ScriptClassTableTest<&BuildPhysicsScriptClasses, &FreePhysicsScriptClasses, PhysicsScriptClasses>
{
protected:
    // Every class and method the table looks up, in the current image.
    void DeclareAll()
    {
        collision = runtime.Class(engine, kEngineScriptNamespace, kCollisionScriptClass);
        contact = runtime.Class(engine, kEngineScriptNamespace, kContactPointScriptClass);
        moverHit = runtime.Class(engine, kEngineScriptNamespace, kMoverHitScriptClass);
        physics = runtime.Class(engine, kEngineScriptNamespace, kPhysicsScriptClass);
        started = runtime.Method(physics, kSimulationStartedScriptMethod);
        finished = runtime.Method(physics, kSimulationFinishedScriptMethod);
        hit = runtime.Class(engine, kEngineScriptNamespace, kQueryHitScriptClass);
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
    // Each method entry takes two words, at 3 and 5, so the three classes before them and the one
    // after make 3 + 2 * 2 + 1 = 8 words.
    EXPECT_EQ(words[3], started);
    EXPECT_EQ(words[5], finished);
    EXPECT_EQ(words[7], hit);
    EXPECT_EQ(tableAllocations, 1);
    EXPECT_EQ(GetPhysicsScriptClasses(), table) << "kept";
    EXPECT_EQ(tableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekPhysicsScriptClasses(), nullptr) << "freed before the domain unloads";

    // The next domain lacks the required classes and the methods: null
    // entries, each such look-up logged; the optional ones say nothing.
    engine = runtime.Image("Engine2");
    ScriptClass* contactAgain = runtime.Class(engine, kEngineScriptNamespace, kContactPointScriptClass);
    // Peek does not build, so finding a table after this call shows that the after-load callbacks
    // made it.
    GetScriptAfterLoadCallbacks().Invoke();
    const PhysicsScriptClasses* rebuilt = PeekPhysicsScriptClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(tableAllocations, 2);
    EXPECT_EQ(rebuilt->collision, nullptr);
    EXPECT_EQ(rebuilt->contactPoint, contactAgain);
    EXPECT_EQ(rebuilt->moverHit, nullptr);
    EXPECT_TRUE(rebuilt->simulationStarted.IsNull());
    EXPECT_TRUE(rebuilt->simulationFinished.IsNull());
    EXPECT_EQ(rebuilt->queryHit, nullptr);
    // Five entries are null but four records are logged. The first build logged nothing, so all
    // four come from the rebuild.
    EXPECT_EQ(LogCapture::Records().size(), 4u);
}

} // namespace
