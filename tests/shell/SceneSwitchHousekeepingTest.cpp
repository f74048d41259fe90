#include "app/DeferredCallQueue.h"
#include "app/FatalError.h"
#include "app/LogOutput.h"
#include "core/containers/EventCallbackLists.h"
#include "app/quality/QualityLevels.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "shell/ProgramEntry.h"
#include "shell/SceneSwitchHousekeeping.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// File-level because the hooks are lambdas without captures and the event callback is static, so
// none of them can reach the fixture.
std::vector<std::string> s_Steps;

class RecordingPhysics : public GlobalManager
{
public:
    using GlobalManager::GlobalManager;
    void WakeAfterLoad(int32_t mode) override { s_Steps.push_back("physics " + std::to_string(mode)); }
};

class RecordingCalls : public DeferredCallQueue
{
public:
    using DeferredCallQueue::DeferredCallQueue;
    // Replaces the real queue run, so no deferred call is executed; the mask is noted to show
    // which calls were asked for.
    void RunDue(uint32_t mask) override { s_Steps.push_back("deferred " + std::to_string(mask)); }
};

void Step(const char* name)
{
    s_Steps.push_back(name);
}

class SceneSwitchHousekeepingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Steps.clear();
        CreateLoggedOnceSet();
        GetEventCallbackLists().lists[kSceneSwitchEventList].Register(OnEvent, nullptr);
        // The slot holds the address of a fixture member, so TearDown has to clear it before the
        // fixture is destroyed.
        SetManager(kDeferredCallQueueSlot, &calls);
    }
    void TearDown() override
    {
        GetEventCallbackLists().lists[kSceneSwitchEventList].Unregister(OnEvent);
        GetSceneSwitchServices() = SceneSwitchServices();
        SetManager(kDeferredCallQueueSlot, nullptr);
        // A test may have put its own local objects in these two slots. They ended with the test
        // body, so the slots must not keep naming them.
        SetManager(kPhysicsManagerSlot, nullptr);
        SetManager(kQualityLevelsSlot, nullptr);
        SetQualityTextureHooks(QualityTextureHooks{});
    }
    static void OnEvent() { Step("event 8"); }

    RecordingCalls calls{MemoryCategory::Default, 0};
};

TEST_F(SceneSwitchHousekeepingTest, StepsRunInOrder)
{
    SceneSwitchServices& services = GetSceneSwitchServices();
    services.purgeRenderTextures = [] { Step("purge"); };
    services.forgetDeviceState = [] { Step("device"); };
    services.collectScriptGarbage = [] { Step("scripts"); };
    services.runRenderListSceneStep = [] { Step("render lists"); };
    RecordingPhysics physics(MemoryCategory::Default, 0);
    SetManager(kPhysicsManagerSlot, &physics);
    // The current quality level is applied again without its expensive part:
    // its texture settings reach the texture layer.
    QualityLevels quality(MemoryCategory::Default, 0);
    quality.Reset();
    SetManager(kQualityLevelsSlot, &quality);
    QualityTextureHooks hooks;
    // The temporary string lives until the end of the statement, and Step copies the text into the
    // list before then.
    hooks.setGlobalAnisoMode = [](int32_t mode) { Step(("quality " + std::to_string(mode)).c_str()); };
    SetQualityTextureHooks(hooks);

    RunSceneSwitchHousekeeping();
    EXPECT_EQ(s_Steps, (std::vector<std::string>{"event 8", "purge", "device", "scripts", "render lists",
                                                  "physics 0", "deferred 16", "quality 2"}));
}

TEST_F(SceneSwitchHousekeepingTest, AbsentServicesAreSkippedAndOnceMessagesComeBack)
{
    LogCapture log;
    LogMessageOnce(String("shown once per scene"), 1, nullptr);
    LogMessageOnce(String("shown once per scene"), 1, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 1u);

    RunSceneSwitchHousekeeping();
    // Only the event and the deferred calls remain: the service hooks are unset, and no physics or
    // quality manager is in its slot.
    EXPECT_EQ(s_Steps, (std::vector<std::string>{"event 8", "deferred 16"}));
    // The same text was held back a moment ago, when two calls left one record. The housekeeping
    // forgot it, so this call brings the count to two.
    LogMessageOnce(String("shown once per scene"), 1, nullptr);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

// The player's script runtime start installs the full collection and the log's
// script stack-trace provider, and its shutdown takes them away before the
// runtime stops.
TEST_F(SceneSwitchHousekeepingTest, TheRunningScriptRuntimeCollectsEveryGeneration)
{
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptRuntimeHostHooks hooks{};
    hooks.runtimeServicesInstalled = &InstallScriptRuntimeServices;
    // Set before the start, because the script services are installed through this hook while the
    // runtime starts. The pointer refers to a local, so it is withdrawn at the end of the test.
    SetScriptRuntimeHostHooks(&hooks);
    ASSERT_TRUE(runtime.Start());
    ASSERT_NE(GetSceneSwitchServices().collectScriptGarbage, nullptr);
    EXPECT_EQ(GetScriptStackTraceProvider(), &CollectScriptStackTrace) << "native log records get script stacks";

    // Calls the runtime logged during its start are left out by reading only the entries from this
    // point on.
    const int32_t before = runtime.Control().CallLogSize();
    RunSceneSwitchHousekeeping();
    std::vector<int32_t> calls;
    for (int32_t i = before; i < runtime.Control().CallLogSize(); ++i)
        calls.push_back(runtime.Control().CallLogEntry(i));
    // The highest generation is asked for first and the collection follows; no other runtime call
    // is allowed.
    EXPECT_EQ(calls, (std::vector<int32_t>{kScriptRuntimeEntry_GetMaxGeneration, kScriptRuntimeEntry_CollectGarbage}));

    // The hooks are checked between shutdown and unload, to show that the shutdown itself removes
    // them rather than the unloading.
    ShutdownScriptRuntime();
    EXPECT_EQ(GetSceneSwitchServices().collectScriptGarbage, nullptr);
    EXPECT_EQ(GetScriptStackTraceProvider(), nullptr);
    UnloadScriptRuntime();
    SetScriptRuntimeHostHooks(nullptr);
}

} // namespace
