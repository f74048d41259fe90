// A C# script sets the settings of a wind source on Mono and reads one back.
// Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/SmallFamilyBindings.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "terrain/wind/WindSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{

// The script assembly loads after the types and bindings are set up. On the way out the roots, and
// the wind source with them, go before the type cleanup hooks run.
class WindSourceMonoWorld : public MonoScriptWorld
{
public:
    explicit WindSourceMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        RegisterMemoryStatisticsBindings();
        LoadScripts("BindingTests.dll");
    }
    ~WindSourceMonoWorld()
    {
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(WindSourceOnMono, AScriptSetsTheSixSettingsAndReadsThePulseMagnitude)
{
    TempDir temp;
    const std::filesystem::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, "BindingTests.dll");
    ASSERT_FALSE(data.empty());
    {
        // The world lives in this block so that it is gone before the runtime shuts down.
        auto world = std::make_unique<WindSourceMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        auto* source = MonoScriptWorld::Add<WindSource>(world->Node(Vector3(0, 0, 0)));
        ScriptClass* scenario = world->ScriptsClass("WindSourceScenario");
        ASSERT_NE(scenario, nullptr);
        // The script works on the wrapper of the native source; its returned text shows the read
        // back, and the fields checked below show that the setters reached the native object.
        EXPECT_EQ(CallForText(scenario, "Configure", GetOrCreateScriptObject(source)), "pulse 0.75");
        EXPECT_EQ(source->mode, kWindSourceSpherical);
        // Exact comparison holds because 7.5, 2, 0.25, 0.75 and 0.125 are all exact in binary
        // floating point.
        EXPECT_EQ(source->radius, 7.5f);
        EXPECT_EQ(source->mainStrength, 2.0f);
        EXPECT_EQ(source->turbulence, 0.25f);
        EXPECT_EQ(source->pulseMagnitude, 0.75f);
        EXPECT_EQ(source->pulseFrequency, 0.125f);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
