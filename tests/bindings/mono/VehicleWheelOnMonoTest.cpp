// A C# script sets a wheel up through its records and steering and reads the
// ground it rests on back, all through the vehicle wheel's bindings on Mono.
// Mono starts once per process, so ctest runs the case alone.

#include "PhysicsMonoWorld.h"
#include "ScenarioCalls.h"

#include "physics/PrimitiveColliders.h"
#include "physics/VehicleModule.h"
#include "physics/VehicleWheel.h"
#include "bindings/VehicleWheelBindings.h"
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

TEST(VehicleWheelOnMono, AScriptSetsAWheelUpAndReadsTheGroundItRestsOn)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, kPhysicsScriptTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<PhysicsMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        // The module as the scene would make it; its methods as its registrar hands them over.
        VehicleModule module;
        SetVehicleModule(&module);
        module.StartSdk();
        module.CreateState();
        InstallVehicleWheelScriptBindings();
        RegisterVehicleScriptBindings();

        Entity* floor = world->Node(Vector3(0, -0.5f, 0));
        PhysicsMonoWorld::Add<BoxCollider>(floor)->SetSize(Vector3(20, 1, 20));
        Entity* car = world->Node(Vector3(0, 0.6f, 0));
        auto* body = PhysicsMonoWorld::Add<PhysicsBody>(car);
        body->SetMass(500.0f);
        body->WakeAfterLoad(0);
        auto* wheel = PhysicsMonoWorld::Add<VehicleWheel>(car);
        wheel->WakeAfterLoad(0);
        ASSERT_EQ(wheel->GetWheelIndex(), 0);
        ScriptObject* wrapper = GetOrCreateScriptObject(wheel);
        ASSERT_NE(wrapper, nullptr);
        ScriptClass* scenario = world->ScriptsClass("VehicleScenario");
        ASSERT_NE(scenario, nullptr);
        auto call = [&](const char* name) { return CallForText(scenario, name, wrapper); };
        const std::string configured = call("Configure");
        EXPECT_EQ(Lines(configured), (std::set<std::string>{"spring=30000,4000,0.50",
                                                            "curve=0.30,1.25,0.90,0.60,1.50", "steer=30.0"}))
            << configured;
        EXPECT_EQ(wheel->GetVehicle()->GetWheelsSimData().GetSubStepsBelow(), 3u);

        world->manager->Simulate();
        const std::string ground = call("Ground");
        EXPECT_EQ(Lines(ground),
                  (std::set<std::string>{"onGround=True", "found=True", "normal=1.00", "point=0.00", "forward=1.00",
                                         "pushed=True", "collider=BoxCollider", "sprung=500", "rpm=0"}))
            << ground;
        wheel->SetEnabled(false);
        SetVehicleModule(nullptr);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
