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
#include "app/ModuleInterfaces.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/DeviceFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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

class ReportVrModule : public VrModuleInterface
{
public:
    bool IsActive() override { return true; }
    void GetFirstDeviceText(VrDeviceText& out) override { std::strcpy(out.inlineText, "Head Set"); }
    void GetSecondDeviceText(VrDeviceText& out) override { std::strcpy(out.inlineText, "Model&1=2"); }
};

// The capability block of the fixed fact set, put back afterwards.
class SavedReportCaps
{
public:
    SavedReportCaps()
        : m_Texts{m_Caps.rendererName, m_Caps.vendorName, m_Caps.apiVersionText, m_Caps.driverVersionText},
          m_ShaderLevel(m_Caps.shaderLevel), m_VideoMemory(m_Caps.videoMemoryMB),
          m_Level(m_Caps.reportCapabilityLevel)
    {
        std::copy(std::begin(m_Caps.textureFormatSupported), std::end(m_Caps.textureFormatSupported), m_Textures);
        std::copy(std::begin(m_Caps.renderTextureFormatSupported), std::end(m_Caps.renderTextureFormatSupported),
                  m_Targets);
        std::copy(std::begin(m_Caps.reportCapabilityFlags), std::end(m_Caps.reportCapabilityFlags), m_Flags);
    }
    ~SavedReportCaps()
    {
        m_Caps.rendererName = m_Texts[0];
        m_Caps.vendorName = m_Texts[1];
        m_Caps.apiVersionText = m_Texts[2];
        m_Caps.driverVersionText = m_Texts[3];
        m_Caps.shaderLevel = m_ShaderLevel;
        m_Caps.videoMemoryMB = m_VideoMemory;
        m_Caps.reportCapabilityLevel = m_Level;
        std::copy(std::begin(m_Textures), std::end(m_Textures), m_Caps.textureFormatSupported);
        std::copy(std::begin(m_Targets), std::end(m_Targets), m_Caps.renderTextureFormatSupported);
        std::copy(std::begin(m_Flags), std::end(m_Flags), m_Caps.reportCapabilityFlags);
    }

private:
    GraphicsCaps& m_Caps = GetGraphicsCaps();
    String m_Texts[4];
    int32_t m_ShaderLevel;
    float m_VideoMemory;
    int32_t m_Level;
    bool m_Textures[kTextureFormatCount];
    bool m_Targets[kRenderTextureFormatCount];
    bool m_Flags[GraphicsCaps::kReportCapabilityFlagCount];
};

// The whole body over a recording device, a VR module and an analytics
// manager. Only the machine's own facts (system, processor, memory, language,
// processor features) and the hash over them are read from their getters.
TEST_F(DeviceReportTest, TheBodyOfAFixedFactSet)
{
    RegisterAnalyticsManagerClass();
    GetTypeRegistry()->BuildIdTables();
    SavedReportCaps saved;
    RecordingGraphicsDevice device;
    SetMainGraphicsDevice(&device);
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.rendererName = "Test GPU \xE9";
    caps.vendorName = "Vendor & Co";
    caps.apiVersionText = "OpenGL 4.5 Mesa 22";
    caps.driverVersionText = "Mesa 22";
    caps.shaderLevel = 50;
    caps.videoMemoryMB = 256.7f;
    std::fill(std::begin(caps.textureFormatSupported), std::end(caps.textureFormatSupported), false);
    caps.textureFormatSupported[kTexFormatBC3] = caps.textureFormatSupported[kTexFormatR32G32B32A32F] = true;
    std::fill(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported), false);
    caps.renderTextureFormatSupported[1] = caps.renderTextureFormatSupported[2] = true;
    std::fill(std::begin(caps.reportCapabilityFlags), std::end(caps.reportCapabilityFlags), false);
    caps.reportCapabilityLevel = 2;
    caps.reportCapabilityFlags[6] = true;
    application.appUuid[0] = 0x12345678;
    application.appUuid[3] = 0xABCDEF01;
    AnalyticsManager* manager = static_cast<AnalyticsManager*>(
        CreateObjectOfType(AnalyticsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    manager->installId = "id&x=1";
    SetManager(kAnalyticsManagerSlot, manager);
    ReportVrModule vr;
    VrModuleInterface* previousVr = GetVrModule();
    SetVrModule(&vr);

    const std::string body = DeviceReport::BuildBody().c_str();
    const auto encoded = [](const String& text) { return std::string(FormEncode(text).c_str()); };
    const auto number = [](int64_t value) { return std::to_string(value); };
    const std::string expected =
        "os=" + encoded(GetOperatingSystemText()) + "&cpu=" + encoded(GetProcessorNameText()) +
        "&gfxname=Test+GPU+%E9&gfxvendor=Vendor+%26+Co&gfxver=OpenGL+4.5+Mesa+22&gfxdriver=Mesa+22"
        "&shader=50&gfxtype=4&rtbits=131&featbits=11&capsbits=16643"
        "&cpucount=" + number(GetProcessorCount()) + "&cpumhz=" + number(GetProcessorFrequency()) +
        "&mem=" + number(GetSystemMemoryMegabytes()) + "&vmem=256&res=0+x+0&dpi=0&platform=2" +
        "&lang=" + encoded(GetSystemLanguageName()) + "&inputbits=0&cpubits=" + number(GetProcessorFeatureBits()) +
        "&hash=" + DeviceReport::DeviceHash().c_str() +
        "&app=Maker%2FReported+Game&flag12=0&version=1.0.0g1&settings=&project=proj-r"
        "&guid=87654321000000000000000010fedcba&install=id%26x%3D1&vr=Head+Set&vrmodel=Model%261%3D2";

    SetVrModule(previousVr);
    SetManager(kAnalyticsManagerSlot, nullptr);
    DestroySceneObject(manager);
    DestroyAnalyticsDispatcher();
    SetMainGraphicsDevice(nullptr);
    EXPECT_EQ(body, expected);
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
