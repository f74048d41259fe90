// A C# script drops a body onto a floor, reads its velocity back after the
// native steps and casts a ray past it, all through the physics bindings on
// Mono. Mono starts once per process, so ctest runs the case alone.

#include "PhysicsMonoWorld.h"

#include "physics/PrimitiveColliders.h"
#include "script/bridge/ScriptMemberLookup.h"
#include "script/bridge/ScriptRuntimeApi.h"
#include "script/bridge/ScriptRuntimeLoader.h"
#include "script/bridge/ScriptRuntimeStart.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// A set drops order, duplicates and blank lines, so the script may report its values in any order.
std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

TEST(PhysicsOnMono, AScriptDropsABodyReadsItsVelocityAndCastsARay)
{
    TempDir temp;
    // The temporary folder copies the layout of a player's data folder: scripts in one folder, the
    // runtime's library and configuration in folders of their own.
    const fs::path data = temp.Path() / "player_Data";
    const fs::path scripts = data / kScriptAssemblyFolderName;
    const fs::path runtime = data / kDefaultScriptRuntimeFolder;
    const fs::path library = data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
    fs::create_directories(scripts);
    fs::create_directories(library);
    fs::create_directories(data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix));
    fs::copy_file(GANNET_ENGINE_ASSEMBLY, scripts / kEngineAssemblyFileName);
    fs::copy_file(GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, scripts / kPhysicsScriptTestAssemblyName);
    fs::copy_file(GANNET_MONO_SCRIPT_RUNTIME_LIBRARY, library / kScriptRuntimeLibraryName);
    StringArray folders;
    folders.push_back(String(scripts.c_str()));
    folders.push_back(String(runtime.c_str()));
    // The runtime has to be loaded before the world is built, because the world's constructor
    // loads the script assemblies.
    ASSERT_TRUE(LoadScriptRuntime(folders, String((runtime / "etc").c_str()),
                                  String((library / kScriptRuntimeLibraryName).c_str())));
    {
        // The inner scope destroys the world before the runtime is shut down, as its destructor
        // still destroys the script manager and wrapped objects.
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
        // Calls a static method of the scenario with the body's wrapper and returns its string, or
        // an empty one for a null result. It uses EXPECT because the ASSERT macros of GoogleTest
        // need a function that returns void.
        auto call = [&](const char* name)
        {
            ScriptMethodRef method = FindScriptMethod(scenario, name, 1);
            EXPECT_FALSE(method.IsNull()) << name;
            void* arguments[] = {wrapper};
            ScriptObject* exception = nullptr;
            ScriptObject* result =
                GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, arguments, &exception);
            EXPECT_EQ(exception, nullptr) << name;
            char* text = result ? GetScriptRuntimeApi().StringToUtf8(result) : nullptr;
            // The text belongs to the runtime, so it is copied before it is freed.
            std::string copy = text ? text : "";
            GetScriptRuntimeApi().FreeRuntimeMemory(text);
            return copy;
        };
        EXPECT_EQ(call("Drop"), "dropped");
        // The node was placed at y 2, so 5 shows that the script's move reached the native body.
        EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-4f);
        // Steps are run by hand, so the motion does not depend on a clock. They must come between
        // Drop and Read for the body to have a falling velocity.
        for (int i = 0; i < 10; ++i)
            world->manager->Simulate();
        const std::string report = call("Read");
        // The set must match exactly: a missing, extra or different line fails, and the whole
        // report is then printed.
        EXPECT_EQ(Lines(report), (std::set<std::string>{"vx=1.00", "falling=True", "hit=True",
                                                        "distance=9.50", "collider=BoxCollider"}))
            << report;
    }
    // The runtime is stopped before its library is unloaded.
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
