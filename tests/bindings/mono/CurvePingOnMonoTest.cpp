// A C# script builds, edits and reads a curve and pings the loopback address
// on Mono. Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/KeyframeCurveBindings.h"
#include "bindings/PingBindings.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

// Adds a network manager to the script world, since the ping bindings need one that the test can
// step by hand. The world owns it from constructor to destructor.
class CurvePingMonoWorld : public MonoScriptWorld
{
public:
    explicit CurvePingMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        // The manager is in its slot before the bindings are registered and the scripts load, so
        // no script call can find the slot empty.
        network = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, network);
        RegisterKeyframeCurveBindings();
        RegisterPingBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~CurvePingMonoWorld()
    {
        DestroyRoots();
        // The slot is cleared before the manager is deleted, so nothing can reach a dangling
        // pointer through it.
        SetManager(kNetworkManagerSlot, nullptr);
        DeleteTagged(network, MemoryCategory::Default);
        GetTypeRegistry()->CallCleanupHooks();
    }

    NetworkManager* network = nullptr;
};

TEST(CurvePingOnMono, ScriptsEditCurvesAndPingTheLoopback)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<CurvePingMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("CurvePingScenario");
        ASSERT_NE(scenario, nullptr);
        // The report is one string, so the order of the script's steps counts here as well as
        // their results.
        EXPECT_EQ(CallForText(scenario, "EditCurve", std::vector<ScriptObject*>{}),
                  "keys 0 1 2;add -1 2 4;value 15 key 15;moved to 0;keys 0 1 1.5 2;out of range;wrap 8 4;empty 0");

        EXPECT_EQ(CallForText(scenario, "StartPing", std::vector<ScriptObject*>{}), "127.0.0.1");
        std::string state;
        // The deadline uses the steady clock, which changes to the system time do not move.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (state != "True True" && std::chrono::steady_clock::now() < end)
        {
            // No player loop runs in this test, so each pass steps the manager itself and then
            // asks the script again. After ten seconds without an answer the loop ends, and the
            // check below shows the last state reported.
            world->network->Update();
            state = CallForText(scenario, "PingState", std::vector<ScriptObject*>{});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(state, "True True");
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
