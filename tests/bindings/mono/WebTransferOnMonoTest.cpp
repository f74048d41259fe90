// A script's web request on Mono, run as the player runs it: the module's
// job queue performs the transfer against a loopback server, the frame hook
// hands the body to the script's derived download receiver, whose
// complete-content method runs on the main job queue.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "app/GlobalJobQueue.h"
#include "app/web/WebTransferModule.h"
#include "bindings/WebTransferBindings.h"
#include "object/managed/ScriptStrings.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "support/http/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Names the assembly both when the data folder is prepared and when the world loads its scripts.
constexpr const char* kWebTransferTestAssemblyName = "BindingTests.dll";

// Bindings come before the scripts that call them, and the default job queue before the web module
// and the module's own queue. Teardown goes the other way: the module ends while the default queue
// still runs, and the cleanup hooks wait until the roots are gone.
class WebTransferMonoWorld : public MonoScriptWorld
{
public:
    explicit WebTransferMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        InstallWebTransferScriptBindings();
        RegisterScriptBindingTable(kWebTransferRequestBindings);
        RegisterScriptBindingTable(kWebTransferHandlerBindings);
        LoadScripts(kWebTransferTestAssemblyName);
        StartDefaultJobQueue();
        CreateWebTransferModule();
        CreateWebTransferJobQueue();
    }
    ~WebTransferMonoWorld()
    {
        DestroyWebTransferModule();
        ShutdownDefaultJobQueue();
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(WebTransferOnMono, AScriptRequestDeliversTheBodyToItsReceiverAndRefusesChangesAfterSending)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kWebTransferTestAssemblyName);
    ASSERT_FALSE(data.empty());
    LocalHttpServer server;
    std::string body;
    // Letters repeat every 26 bytes, so a lost or shifted piece shows in the comparison: byte 25
    // is 'z', byte 26 is 'a' again and byte 4999 is 'h'.
    for (int i = 0; i < 5000; ++i)
        body.push_back(char('a' + i % 26));
    LocalHttpReply reply;
    reply.body = body;
    reply.headers.push_back({"X-Served", "loopback"});
    // The reply is set before the script starts, since the request may arrive as soon as it is
    // sent.
    server.SetReply("/body", reply);
    {
        auto world = std::make_unique<WebTransferMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("WebTransferScenario");
        ASSERT_NE(scenario, nullptr);
        ScriptObject* url = NewScriptStringWithLength(String(server.Url("/body").c_str()));
        const std::string started = CallForText(scenario, "Start", url);
        // Start answers several questions in one text, so each is searched for by itself and the
        // whole text is printed on failure.
        EXPECT_NE(started.find("configurable=True"), std::string::npos) << started;
        EXPECT_NE(started.find("setter refused"), std::string::npos) << started;
        EXPECT_NE(started.find("second send refused: Request has already been sent"), std::string::npos)
            << started;
        EXPECT_NE(started.find("128"), std::string::npos) << started;

        // The limit turns a transfer that never finishes into a failed comparison below instead of
        // a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CallForText(scenario, "Done", nullptr) != "yes" && std::chrono::steady_clock::now() < until)
        {
            // Received data reaches the script from this thread, so without pumping in the loop
            // the wait would make no progress.
            PumpScriptDownloadHandlers();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Hands over whatever arrived after the loop's last pump, before the report is read.
        PumpScriptDownloadHandlers();
        // 5000 is the body's length, "loopback" is the X-Served header set above, and the body
        // itself closes the report.
        EXPECT_EQ(CallForText(scenario, "Report", nullptr), "200|False|True|5000|1000|5000|loopback|" + body);
        // The refused second send must not have reached the server.
        ASSERT_EQ(server.Requests().size(), 1u);
        ASSERT_NE(server.Requests()[0].Header("X-Scenario"), nullptr);
        CallForText(scenario, "Dispose", nullptr);
    }
}

} // namespace
