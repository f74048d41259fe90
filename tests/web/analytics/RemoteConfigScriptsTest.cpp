/*
 * Runs the remote config functions that scripts call against a test script runtime. A dispatched
 * document fills the dispatcher's table at once, while the notification to scripts waits in the
 * job system until the main thread's callbacks run. The fixture supplies the script class and
 * counts calls of its static method.
 */
#include "web/analytics/AnalyticsDispatcher.h"

#include "app/JobSystem.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptStrings.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Global because the class finder is a plain function pointer with no place for a context.
ScriptImage* g_RemoteConfigEngine = nullptr;
// Answers for the engine assembly alone, and with null while no image is set.
ScriptClass* FindRemoteConfigClass(const char* assembly, const char* nameSpace, const char* name)
{
    return g_RemoteConfigEngine && std::strcmp(assembly, kEngineAssemblyFileName) == 0
               ? GetScriptRuntimeApi().FindClass(g_RemoteConfigEngine, nameSpace, name)
               : nullptr;
}

int g_RemoteConfigNotified = 0;
// Takes the place of the script method and counts its calls.
ScriptObject* CountNotification(ScriptObject*, void**, void*, ScriptObject**)
{
    ++g_RemoteConfigNotified;
    return nullptr;
}

class RemoteConfigScriptsTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        // The base class comes first, as the image and class below are made in its runtime.
        ScriptRuntimeTest::SetUp();
        g_RemoteConfigEngine = runtime.Image("GannetEngine");
        ScriptClass* settings =
            runtime.Class(g_RemoteConfigEngine, kRemoteConfigScriptNamespace, kRemoteConfigScriptClass);
        runtime.Method(settings, kRemoteConfigScriptMethod, {}, &CountNotification, nullptr, kTestMethodStatic);
        SetScriptManagerClassFinder(&FindRemoteConfigClass);
        g_RemoteConfigNotified = 0;
        GetJobSystem()->RunMainThreadCallbacks();
    }
    void TearDown() override
    {
        // Runs queued notifications while the dispatcher, the finder and the image still exist,
        // and keeps them from reaching the next test.
        GetJobSystem()->RunMainThreadCallbacks();
        DestroyAnalyticsDispatcher();
        SetScriptManagerClassFinder(nullptr);
        g_RemoteConfigEngine = nullptr;
    }
};

TEST_F(RemoteConfigScriptsTest, BindingsAnswerFromTheDispatchersTableAndScriptsHearOfTheChangeNextFrame)
{
    AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
    dispatcher->GetConfigListeners()->Dispatch(R"({"settings":{"n":3,"f":1.5,"s":"grün","b":true}})");
    EXPECT_EQ(g_RemoteConfigNotified, 0) << "not before the main thread's callbacks run";
    GetJobSystem()->RunMainThreadCallbacks();
    EXPECT_EQ(g_RemoteConfigNotified, 1);

    EXPECT_EQ(RemoteConfigGetInt(NewScriptString("n"), -1), 3);
    // A key of another kind counts as not found: 1.5 is not cut to 1, the default is returned.
    EXPECT_EQ(RemoteConfigGetInt(NewScriptString("f"), -1), -1);
    EXPECT_EQ(RemoteConfigGetFloat(NewScriptString("f"), 0.0f), 1.5f);
    EXPECT_TRUE(RemoteConfigGetBool(NewScriptString("b"), false));
    EXPECT_TRUE(RemoteConfigHasKey(NewScriptString("s")));
    EXPECT_FALSE(RemoteConfigHasKey(NewScriptString("missing")));
    // The default may be null here because the key exists and holds a string.
    EXPECT_EQ(std::string(ScriptStringToStdString(RemoteConfigGetString(NewScriptString("s"), nullptr)).c_str()),
              "grün");
    EXPECT_EQ(std::string(ScriptStringToStdString(
                              RemoteConfigGetString(NewScriptString("n"), NewScriptString("fallback")))
                              .c_str()),
              "fallback");
}

} // namespace
