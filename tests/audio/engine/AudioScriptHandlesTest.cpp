#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioScriptHandles.h"

#include "object/ObjectTestSupport.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#ifdef GANNET_SCRIPT_RUNTIME_LIBRARY
namespace
{
std::vector<bool> g_Arguments;

ScriptObject* RecordArgument(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    uint8_t value = 0;
    std::memcpy(&value, arguments[0], 1);
    g_Arguments.push_back(value != 0);
    return nullptr;
}

class AudioScriptHandlesTest : public ScriptRuntimeTest
{
protected:
    void TearDown() override { GetAudioScriptHandles() = {}; }
};

TEST_F(AudioScriptHandlesTest, AConfigurationChangeCallsTheScriptHandlerWithItsArgument)
{
    g_Arguments.clear();
    ScriptClass* settings = runtime.Class(runtime.Image("Engine"), "Audio", "Settings");
    ScriptMethod* handler = runtime.Method(settings, "OnConfigurationChanged", {runtime.CoreType("Boolean")},
                                           &RecordArgument, nullptr, kTestMethodStatic);
    ShutdownObjectSystem();
    InitObjectSystem();
    std::optional<AudioManager> manager(std::in_place, MemoryCategory::Default, 0);

    // Not known yet: nothing is called.
    manager->MarkNotificationPending(true);
    manager->NotifyConfigurationChanged();
    EXPECT_TRUE(g_Arguments.empty());

    GetAudioScriptHandles().configurationChanged = ScriptMethodRef{handler, false};
    manager->MarkNotificationPending(true);
    manager->NotifyConfigurationChanged();
    manager->MarkNotificationPending(false);
    manager->NotifyConfigurationChanged();
    manager->NotifyConfigurationChanged();   // nothing pending
    EXPECT_EQ(g_Arguments, (std::vector<bool>{true, false}));
    manager.reset();
    ShutdownObjectSystem();
}
} // namespace
#endif
