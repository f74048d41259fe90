#include "web/analytics/DeviceReport.h"

#include "app/ShellServices.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/containers/EventCallbackLists.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "files/FileSystem.h"
#include "network/HttpDownload.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/common/CommandLine.h"
#include "platform/windows/RegistryStore.h"
#include "platform/windows/SystemServices.h"
#include "support/RecordingGraphicsDevice.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/http/LocalHttpServer.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/DeviceFacts.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class DeviceReportTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        CreateFileSystem();
        SetRegistryStoreRoot(preferences.Path().c_str());
        application.usageReportsEnabled = true;
        application.publisherName = "Maker";
        application.titleName = "Reported Game";
        application.serviceIdentifier = "proj-r";
        SetManager(kApplicationSettingsSlot, &application);
        SetSwitchFlagA(false);
        SetAnalyticsEndpointForTests(kDeviceReportEndpoint, url.c_str());
        SetWebRequestFactory(&CreateHttpDownload);
        CreateDeviceReportHolderOnce(nullptr);
    }
    void TearDown() override
    {
        DestroyDeviceReportHolder(nullptr);
        SetWebRequestFactory(nullptr);
        SetAnalyticsEndpointForTests(kDeviceReportEndpoint, nullptr);
        SetSwitchFlagA(false);
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        ObjectSystemTest::TearDown();
    }
    // The managers-ready list, as the player raises it once.
    static void ManagersReady() { GetEventCallbackLists().lists[kGlobalManagersReadyList].Invoke(); }
    static bool Sent() { return GetDeviceReportHolder()->request != nullptr; }

    TempDir preferences;
    ApplicationSettings application{MemoryCategory::Default, 0};
    LocalHttpServer server;
    std::string url = server.Url("/device");
};

TEST_F(DeviceReportTest, TheReportGoesOnceWithItsBodyAndHeader)
{
    ManagersReady();
    ASSERT_TRUE(Sent());
    EXPECT_TRUE(ReadRegistryFlag(kDeviceReportSentFlag, false));
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }, [] {}, 30));
    const LocalHttpRequest request = server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/device");
    EXPECT_EQ(request.body, std::string(DeviceReport::BuildBody().c_str()));
    ASSERT_NE(request.Header(kDeviceReportHeaderName), nullptr);
    EXPECT_EQ(*request.Header(kDeviceReportHeaderName), kDeviceReportHeaderValue);

    DestroyDeviceReportHolder(nullptr);
    CreateDeviceReportHolderOnce(nullptr);
    ManagersReady();
    EXPECT_FALSE(Sent()) << "the flag keeps it from going out again";
}

TEST_F(DeviceReportTest, BatchRunsClearedConsentAndAnOddFlag)
{
    SetSwitchFlagA(true);
    ManagersReady();
    EXPECT_FALSE(Sent());
    EXPECT_FALSE(RegistryPreferences::ValueExists(String(), kDeviceReportSentFlag) &&
                 ReadRegistryFlag(kDeviceReportSentFlag, false))
        << "a batch run writes no flag";
    SetSwitchFlagA(false);
    application.usageReportsEnabled = false;
    ManagersReady();
    EXPECT_FALSE(Sent());
    EXPECT_FALSE(ReadRegistryFlag(kDeviceReportSentFlag, false));

    application.usageReportsEnabled = true;
    RegistryPreferences::SetString(kDeviceReportSentFlag, "maybe");
    ManagersReady();
    EXPECT_TRUE(Sent()) << "a text other than the two flag texts reads as not sent";
    EXPECT_EQ(std::string(RegistryPreferences::GetString(kDeviceReportSentFlag, String()).c_str()),
              kRegistryFlagTrueText);
}

TEST_F(DeviceReportTest, ThePiecesThatDependOnWhatExists)
{
    const std::string body = DeviceReport::BuildBody().c_str();
    EXPECT_EQ(body.rfind(std::string("os=") + FormEncode(GetOperatingSystemText()).c_str() + "&cpu=", 0), 0u);
    EXPECT_NE(body.find("&platform=2&"), std::string::npos);
    EXPECT_EQ(body.find("&gfxtype="), std::string::npos) << "no graphics device here";
    EXPECT_NE(body.find("&project=proj-r&guid="), std::string::npos);
    EXPECT_EQ(body.find("&install="), std::string::npos) << "no analytics manager";
    EXPECT_NE(body.find("&hash=" + std::string(DeviceReport::DeviceHash().c_str()) + "&"), std::string::npos);

    application.serviceIdentifier = "";
    EXPECT_EQ(std::string(DeviceReport::BuildBody().c_str()).find("&project="), std::string::npos);
}

TEST_F(DeviceReportTest, WithAGraphicsDeviceTheBodyNamesItsType)
{
    RecordingGraphicsDevice device;
    SetMainGraphicsDevice(&device);
    const std::string body = DeviceReport::BuildBody().c_str();
    const std::string expected = std::string("&shader=") + IntToString(GetGraphicsCaps().shaderLevel).c_str() +
                                 "&gfxtype=" + IntToString(GetGraphicsDeviceType()).c_str() + "&rtbits=";
    SetMainGraphicsDevice(nullptr);
    EXPECT_NE(body.find(expected), std::string::npos) << body;
}

TEST_F(DeviceReportTest, TheDeviceHashIsTheMd5OfThePrefixAndFiveFacts)
{
    const String text = String(kDeviceHashPrefix) + GetOperatingSystemText() + GetProcessorNameText() +
                        GetGraphicsDeviceName() + GetGraphicsDeviceVendor() + GetGraphicsDeviceVersion();
    EXPECT_EQ(std::string(kDeviceHashPrefix).size(), 28u);
    uint8_t digest[kMD5DigestSize];
    ASSERT_TRUE(ComputeMD5(text.data(), text.size(), digest));
    std::string expected;
    char pair[3];
    for (uint8_t byte : digest)
    {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        expected += pair;
    }
    EXPECT_EQ(std::string(DeviceReport::DeviceHash().c_str()), expected);
}

} // namespace
