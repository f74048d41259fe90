#include "physics/ParticleEventScriptClasses.h"

#include "core/memory/Allocation.h"
#include "script/bridge/ScriptManagerImages.h"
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

class ParticleEventScriptClassesTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        FreeParticleEventScriptClasses();
        g_Engine = runtime.Image("Engine");
        physics = runtime.Class(g_Engine, kEngineScriptNamespace, kParticlePhysicsScriptClass);
        collision = runtime.Class(g_Engine, kEngineScriptNamespace, kParticleCollisionEventScriptClass);
        system = runtime.Class(g_Engine, kEngineScriptNamespace, "ParticleSystem");
        particle = runtime.Class(g_Engine, kEngineScriptNamespace, "Particle", nullptr, 0, 0, system);
        SetScriptManagerClassFinder(&FindInEngine);
        g_TableAllocations = 0;
        SetAllocationObserver(&CountTables);
    }
    void TearDown() override
    {
        SetAllocationObserver(nullptr);
        FreeParticleEventScriptClasses();
        SetScriptManagerClassFinder(nullptr);
        g_Engine = nullptr;
    }

    ScriptClass* physics = nullptr;
    ScriptClass* collision = nullptr;
    ScriptClass* system = nullptr;
    ScriptClass* particle = nullptr;
};

TEST_F(ParticleEventScriptClassesTest, BuiltOnFirstUseKeptRebuiltAfterAReloadAndFreedAtUnload)
{
    EXPECT_EQ(PeekParticleEventScriptClasses(), nullptr);
    const ParticleEventScriptClasses* table = GetParticleEventScriptClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->particlePhysics, physics);
    EXPECT_EQ(table->collisionEvent, collision);
    EXPECT_EQ(table->particle, particle);
    EXPECT_EQ(g_TableAllocations, 1);
    EXPECT_EQ(GetParticleEventScriptClasses(), table) << "kept";
    EXPECT_EQ(g_TableAllocations, 1);

    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekParticleEventScriptClasses(), nullptr) << "freed at unload";

    // The reloaded domain has new classes; the table follows them.
    g_Engine = runtime.Image("Engine2");
    ScriptClass* reloaded = runtime.Class(g_Engine, kEngineScriptNamespace, kParticleCollisionEventScriptClass);
    GetScriptAfterLoadCallbacks().Invoke();
    const ParticleEventScriptClasses* rebuilt = PeekParticleEventScriptClasses();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->collisionEvent, reloaded);
    EXPECT_EQ(rebuilt->particle, nullptr) << "not declared in the new domain";
    EXPECT_EQ(g_TableAllocations, 2);
}

} // namespace
