// The analytics client, the analytics switches and the VR device queries on
// Mono, registered the way the player registers them as its script runtime
// starts (every core family, then each module's registrar over the tables the
// bindings hand over). Mono starts once per process, so ctest runs it alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/RegisterAllScriptBindings.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "web/analytics/AnalyticsClient.h"
#include "web/analytics/AnalyticsClientScripts.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsEvents.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsSettings.h"
#include "web/analytics/EventBatch.h"
#include "web/analytics/WebServiceSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kAnalyticsTestAssemblyName = "BindingTests.dll";

class AnalyticsMonoWorld : public MonoScriptWorld
{
public:
    explicit AnalyticsMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        RegisterAllScriptBindings();
        LoadScripts(kAnalyticsTestAssemblyName);
        webService = Make<WebServiceSettings>();
        manager = Make<AnalyticsManager>();
        settings = Make<AnalyticsSettings>();
        SetManager(kWebServiceSettingsSlot, webService);
        SetManager(kAnalyticsManagerSlot, manager);
        SetManager(kAnalyticsSettingsSlot, settings);
    }
    ~AnalyticsMonoWorld()
    {
        for (int32_t slot : {kWebServiceSettingsSlot, kAnalyticsManagerSlot, kAnalyticsSettingsSlot})
            SetManager(slot, nullptr);
        for (SceneObject* object : std::initializer_list<SceneObject*>{webService, manager, settings})
            DestroySceneObject(object);
        DestroyAnalyticsDispatcher();
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }

    WebServiceSettings* webService = nullptr;
    AnalyticsManager* manager = nullptr;
    AnalyticsSettings* settings = nullptr;
};

TEST(AnalyticsOnMono, ACustomEventCountsAgainstTheHourlyLimitAndTheSwitchesReadBack)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kAnalyticsTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<AnalyticsMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("AnalyticsScenario");
        ASSERT_NE(scenario, nullptr);
        const std::string report = CallForText(scenario, "Run", nullptr);
        const std::set<std::string> expected = {
            "attached=True",
            "score added=True again=False",
            "custom=Ok",
            // The default limit is 100 events an hour: the custom event and 99 named ones.
            "accepted=100 then=TooManyRequests",
            std::string("null event: ") + kMissingCustomEventText,
            "enabled=True eventUrl=http://127.0.0.1:1/events",
            // Bit 33 is bit 1; the other bits keep their default, set.
            "bit1=False bit2=True",
            // No session started, so no error-report forwarder runs to switch.
            "capture=False",
            "device present=False model=[] loaded=[] rate=0",
        };
        EXPECT_EQ(Lines(report), expected) << report;

        // The accepted events wait, in order, for the dispatcher to run.
        AnalyticsDispatcher* dispatcher = GetAnalyticsDispatcher();
        ASSERT_EQ(dispatcher->GetPendingCount(), 100u);
        const std::string first = dispatcher->pending.front()->text.c_str();
        EXPECT_NE(first.find("level_done"), std::string::npos) << first;
        EXPECT_NE(first.find("\"score\":3"), std::string::npos) << first;
        EXPECT_NE(first.find("\"mode\":\"hard\""), std::string::npos) << first;
        EXPECT_EQ(dispatcher->windowCount, 100);
        EXPECT_TRUE(world->manager->enabled);
        EXPECT_EQ(world->webService->GetClient()->GetReferenceCount(), 1) << "the script gave its reference back";
    }
}

} // namespace
