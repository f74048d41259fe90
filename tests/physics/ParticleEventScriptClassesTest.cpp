/*
 * Checks the life of a lazily built table of script classes. Nothing exists until the first get, a
 * second get returns the same table without another allocation, the before-unload callbacks free
 * it, and the after-load callbacks build it again from the classes found then. The fixture
 * declares the classes before the test body runs.
 */
#include "physics/ParticleEventScriptClasses.h"

#include "support/ScriptClassTableTest.h"

#include <gtest/gtest.h>

namespace
{

class ParticleEventScriptClassesTest : public ScriptClassTableTest<&BuildParticleEventScriptClasses, &FreeParticleEventScriptClasses, ParticleEventScriptClasses>
{
protected:
    void SetUp() override
    {
        ScriptClassTableTest::SetUp();
        physics = runtime.Class(engine, kEngineScriptNamespace, kParticlePhysicsScriptClass);
        collision = runtime.Class(engine, kEngineScriptNamespace, kParticleCollisionEventScriptClass);
        system = runtime.Class(engine, kEngineScriptNamespace, "ParticleSystem");
        // Comes after system, which it takes as its last argument.
        particle = runtime.Class(engine, kEngineScriptNamespace, "Particle", nullptr, 0, 0, system);
    }

    ScriptClass* physics = nullptr;
    ScriptClass* collision = nullptr;
    ScriptClass* system = nullptr;
    ScriptClass* particle = nullptr;
};

TEST_F(ParticleEventScriptClassesTest, BuiltOnFirstUseKeptRebuiltAfterAReloadAndFreedAtUnload)
{
    // Peek does not build, so null here shows that set-up alone makes no table.
    EXPECT_EQ(PeekParticleEventScriptClasses(), nullptr);
    const ParticleEventScriptClasses* table = GetParticleEventScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->particlePhysics, physics);
    EXPECT_EQ(table->collisionEvent, collision);
    EXPECT_EQ(table->particle, particle);
    EXPECT_EQ(tableAllocations, 1);
    EXPECT_EQ(GetParticleEventScriptClasses(), table) << "kept";
    EXPECT_EQ(tableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekParticleEventScriptClasses(), nullptr) << "freed at unload";

    // The reloaded domain has new classes; the table follows them.
    engine = runtime.Image("Engine2");
    ScriptClass* reloaded = runtime.Class(engine, kEngineScriptNamespace, kParticleCollisionEventScriptClass);
    GetScriptAfterLoadCallbacks().Invoke();
    // Peek instead of Get, so a table found here was built by the after-load callbacks.
    const ParticleEventScriptClasses* rebuilt = PeekParticleEventScriptClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->collisionEvent, reloaded);
    EXPECT_EQ(rebuilt->particle, nullptr) << "not declared in the new domain";
    EXPECT_EQ(tableAllocations, 2);
}

} // namespace
