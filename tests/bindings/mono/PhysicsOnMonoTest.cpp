// A C# script drops a body onto a floor, reads its velocity back after the
// native steps and casts a ray past it, all through the physics bindings on
// Mono. Mono starts once per process, so ctest runs the case alone.

#include "PhysicsMonoWorld.h"
#include "ScenarioCalls.h"

#include "physics/PrimitiveColliders.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

TEST(PhysicsOnMono, AScriptDropsABodyReadsItsVelocityAndCastsARay)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, kPhysicsScriptTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<PhysicsMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        Entity* floor = world->Node(Vector3(0, 0, 0));
        PhysicsMonoWorld::Add<BoxCollider>(floor)->SetSize(Vector3(20, 1, 20));
        Entity* dropped = world->Node(Vector3(0, 2, 0));
        PhysicsMonoWorld::Add<SphereCollider>(dropped);
        auto* body = PhysicsMonoWorld::Add<PhysicsBody>(dropped);
        ScriptObject* wrapper = GetOrCreateScriptObject(body);
        ASSERT_NE(wrapper, nullptr);
        ScriptClass* scenario = world->ScriptsClass("PhysicsScenario");
        ASSERT_NE(scenario, nullptr);
        auto call = [&](const char* name) { return CallForText(scenario, name, wrapper); };
        EXPECT_EQ(call("Drop"), "dropped");
        EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-4f);
        for (int i = 0; i < 10; ++i)
            world->manager->Simulate();
        const std::string report = call("Read");
        EXPECT_EQ(Lines(report), (std::set<std::string>{"vx=1.00", "falling=True", "hit=True",
                                                        "distance=9.50", "collider=BoxCollider"}))
            << report;
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
