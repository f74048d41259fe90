#include "web/analytics/DeviceFacts.h"

#include "app/FeatureSettingsManager.h"
#include "app/ModuleInterfaces.h"
#include "app/ProcessorFeatures.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/ObjectFile.h"
#include "platform/common/CoreHelpers.h"
#include "platform/windows/RegistryStore.h"
#include "platform/windows/SystemInformation.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

namespace
{

std::string S(const String& text)
{
    return text.c_str();
}

TEST(DeviceFacts, RandomIdsMixTheLowWordOfTheClock)
{
    EXPECT_EQ(RandomIdFromNanoseconds(0), 0x714AC516714AC516ull);
    EXPECT_EQ(RandomIdFromNanoseconds(1), 0x5BFFF5AADBFFF5AAull);
    EXPECT_EQ(RandomIdFromNanoseconds(0x500000001ull), RandomIdFromNanoseconds(1)) << "only the low word counts";
    for (uint64_t ns : {2ull, 0xFFFFFFFFull, 123456789ull})
        EXPECT_EQ(RandomIdFromNanoseconds(ns) >> 63, 0u);
    EXPECT_EQ(NewRandomId() >> 63, 0u);
}

TEST(DeviceFacts, TheClockCountsFrom1970AndTheOffsetIsTheStandardOne)
{
    const uint64_t before = uint64_t(std::time(nullptr)) * 1000;
    const uint64_t now = GetUnixTimeMilliseconds();
    EXPECT_GE(now + 1000, before);
    EXPECT_LE(now, before + 2000);
    const struct
    {
        const char* zone;
        int32_t offset;
    } zones[] = {{"UTC0", 0}, {"CET-1CEST,M3.5.0,M10.5.0/3", -60}, {"EST5EDT,M3.2.0,M11.1.0", 300},
                 {"IST-5:30", -330}};
    for (const auto& z : zones)
    {
        ScopedEnvironment tz("TZ", z.zone);
        tzset();
        EXPECT_EQ(GetUtcOffset(), z.offset) << z.zone;
    }
    tzset();
}

class DeviceFactsTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        SetRegistryStoreRoot(preferences.Path().c_str());
        application.publisherName = "Maker";
        application.titleName = "Game";
        application.serviceIdentifier = "proj";
        application.appUuid[0] = 0x12345678u;
        application.appUuid[3] = 0xABCDEF01u;
        SetManager(kApplicationSettingsSlot, &application);
    }
    void TearDown() override
    {
        SetManager(kApplicationSettingsSlot, nullptr);
        SetManager(kFeatureSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        ObjectSystemTest::TearDown();
    }
    TempDir preferences;
    ApplicationSettings application;
};

TEST_F(DeviceFactsTest, PreferencesKeepTextsAndDecimalNumbers)
{
    EXPECT_TRUE(WritePreferenceText("t", "value"));
    EXPECT_EQ(S(ReadPreferenceText("t", "d")), "value");
    EXPECT_EQ(S(ReadPreferenceText("missing", "d")), "d");
    WritePreferenceInt64("n", -1234567890123ll);
    EXPECT_EQ(S(ReadPreferenceText("n", "")), "-1234567890123");
    EXPECT_EQ(ReadPreferenceInt64("n", 5), -1234567890123ll);
    EXPECT_EQ(ReadPreferenceInt64("absent", 77), 77);
    WritePreferenceText("bad", "x12");
    EXPECT_EQ(ReadPreferenceInt64("bad", 77), 0);
    EXPECT_TRUE(GetInstallIdText().empty()) << "no analytics manager";
}

TEST_F(DeviceFactsTest, ApplicationFacts)
{
    EXPECT_EQ(S(GetVersionText()), kBuildReleaseText);
    EXPECT_EQ(GetVersionText().size(), 7u);
    EXPECT_EQ(S(GetPlatformNameText()), kAnalyticsPlatformName);
    EXPECT_FALSE(IsPlatformNumberEleven());
    EXPECT_FALSE(IsApplicationModeThree());
    EXPECT_TRUE(GetApplicationSourceText().empty());
    EXPECT_TRUE(GetApplicationModeText().empty());
    EXPECT_EQ(S(ApplicationModeText(3)), kApplicationModeTexts[2]);
    EXPECT_TRUE(ApplicationModeText(6).empty());
    EXPECT_EQ(S(GetProjectIdText()), "proj");
    EXPECT_EQ(S(GetProjectGuidText()), "87654321000000000000000010fedcba");
    EXPECT_EQ(S(GetOrganisationAndProductText()), "Maker/Game");
    application.packageIdentifier = "org.maker.game";
    application.versionText = "1.2.3";
    EXPECT_EQ(S(GetApplicationIdentifier()), "org.maker.game");
    EXPECT_EQ(S(GetApplicationVersion()), "1.2.3");
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_TRUE(GetProjectIdText().empty());
    EXPECT_TRUE(GetApplicationVersion().empty());
    EXPECT_EQ(S(GetOrganisationAndProductText()), "/");
}

TEST_F(DeviceFactsTest, BuildKindAndProcessorWordFollowTheFeatureSettings)
{
    const uint32_t processor = ProcessorFeatureMask(GetProcessorFeatures());
    EXPECT_EQ(GetProcessorFeatureBits(), processor | 0x40u) << "without feature settings";
    EXPECT_TRUE(GetFeatureSettingsText().empty());
    EXPECT_TRUE(GetEnabledVrDeviceNames().empty());
    EXPECT_EQ(S(GetBuildKindText()), kBuildKindTexts[0]);

    FeatureSettingsManager settings(MemoryCategory::Default, 0);
    SetManager(kFeatureSettingsSlot, &settings);
    EXPECT_EQ(S(GetFeatureSettingsText()), kDefaultDataVersion);
    EXPECT_EQ(GetFeatureSettingsText().size(), 5u);
    settings.AddVrDevice("headset");
    ASSERT_EQ(GetEnabledVrDeviceNames().size(), 1u);
    const struct
    {
        uint8_t development;
        uint8_t flag8;
        uint32_t bits;
        const char* kind;
    } cases[] = {
        {0, 1, 0x01, kBuildKindTexts[0]},
        {1, 1, 0x02, kBuildKindTexts[1]},
        {0, 0, 0x09, kBuildKindTexts[2]},
        {1, 0, 0x0A, kBuildKindTexts[3]},
    };
    for (const auto& c : cases)
    {
        settings.SetSwitchByte(kSwitchDevelopmentBuild, c.development);
        settings.SetSwitchByte(8, c.flag8);
        EXPECT_EQ(GetProcessorFeatureBits(), processor | 0x40u | c.bits);
        EXPECT_EQ(S(GetBuildKindText()), c.kind);
    }
    SetManager(kFeatureSettingsSlot, nullptr);
}

TEST_F(DeviceFactsTest, MachineFactsForwardToThePlatform)
{
    EXPECT_EQ(S(GetOperatingSystemText()), S(GetOperatingSystemDescription()));
    EXPECT_EQ(S(GetProcessorNameText()), S(GetProcessorName()));
    EXPECT_FALSE(GetProcessorNameText().empty());
    EXPECT_EQ(GetProcessorFrequency(), GetProcessorFrequencyMHz());
    EXPECT_EQ(GetSystemMemoryMegabytes(), int32_t(GetPhysicalMemoryMB()));
    EXPECT_EQ(PhysicalMemoryMBOfBytes(0x100001), 2u);
    EXPECT_EQ(GetDeviceUniqueId().size(), 40u);
    EXPECT_FALSE(GetDeviceModelText().empty());
    EXPECT_EQ(S(GetSystemLanguageName()), S(SystemLanguageName(GetSystemLanguage())));
    EXPECT_EQ(S(SystemLanguageName(kSystemLanguageUnknown)), "Unknown") << "a language the platform cannot map";
    EXPECT_EQ(S(GetDesktopResolutionText()), "0 x 0") << "no display in this run";
    ASSERT_EQ(GetDisplayManager(), nullptr);
    EXPECT_EQ(GetScreenDpi(), 0);
    EXPECT_EQ(GetInputCapabilityBits(), 0u) << "no platform input object";
}

TEST(DeviceFacts, TheDriverTextLeavesTheApiTextOnlyFromPositionTwo)
{
    const struct
    {
        const char* api;
        const char* driver;
        const char* result;
    } cases[] = {
        {"OpenGL 4.5 Mesa 22.3", "Mesa 22.3", "OpenGL 4.5"},
        {"4.5 (Core) 22.3.6 x 22.3.6", "22.3.6", "4.5 (Core) x 22.3.6"},
        {"22.3 OpenGL", "22.3", "22.3 OpenGL"},
        {"x22.3 OpenGL", "22.3", "x22.3 OpenGL"},
        {"OpenGL 4.5", "", "OpenGL 4.5"},
        {"OpenGL 4.5", "9.9", "OpenGL 4.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(RemoveDriverVersion(c.api, c.driver)), c.result) << c.api;
}

TEST(DeviceFacts, GraphicsFactsReadTheCapabilityBlock)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const String savedTexts[4] = {caps.rendererName, caps.vendorName, caps.apiVersionText, caps.driverVersionText};
    const float savedMemory = caps.videoMemoryMB;
    bool savedFormats[kTextureFormatCount];
    std::copy(std::begin(caps.textureFormatSupported), std::end(caps.textureFormatSupported), savedFormats);
    ASSERT_FALSE(HasGraphicsDevice());
    EXPECT_EQ(GetGraphicsDeviceType(), 0);
    caps.rendererName = "renderer";
    caps.vendorName = "vendor";
    caps.apiVersionText = "OpenGL 4.5 Mesa 22";
    caps.driverVersionText = "Mesa 22";
    caps.videoMemoryMB = 511.9f;
    EXPECT_EQ(S(GetGraphicsDeviceName()), "renderer");
    EXPECT_EQ(S(GetGraphicsDeviceVendor()), "vendor");
    EXPECT_EQ(S(GetGraphicsDeviceVersion()), "OpenGL 4.5 Mesa 22");
    EXPECT_EQ(S(GetGraphicsDriverVersion()), "Mesa 22");
    EXPECT_EQ(S(GetGraphicsApiVersionWithoutDriver()), "OpenGL 4.5");
    EXPECT_EQ(GetVideoMemoryMegabytes(), 511);
    // The format word reads the 62-entry texture-format table.
    for (bool& supported : caps.textureFormatSupported)
        supported = false;
    EXPECT_EQ(GetRenderTextureSupportBits(), 1u);
    const int formats[9] = {12, 33, 34, 36, 47, 57, 20, 17, 18};
    for (int i = 0; i < 9; ++i)
    {
        caps.textureFormatSupported[formats[i]] = true;
        EXPECT_EQ(GetRenderTextureSupportBits(), 1u | 1u << (i + 1)) << "format " << formats[i];
        caps.textureFormatSupported[formats[i]] = false;
    }
    caps.textureFormatSupported[10] = caps.textureFormatSupported[61] = true;
    EXPECT_EQ(GetRenderTextureSupportBits(), 1u) << "formats outside the list count for nothing";
    caps.rendererName = savedTexts[0];
    caps.vendorName = savedTexts[1];
    caps.apiVersionText = savedTexts[2];
    caps.driverVersionText = savedTexts[3];
    caps.videoMemoryMB = savedMemory;
    std::copy(std::begin(savedFormats), std::end(savedFormats), caps.textureFormatSupported);
}

TEST(DeviceFacts, TheCapabilityWordsReadTheReportFieldsOfTheBlock)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The feature word reads the 23-entry render-texture format table.
    bool savedTargets[kRenderTextureFormatCount];
    std::copy(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported),
              savedTargets);
    std::fill(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported), false);
    EXPECT_EQ(GetFeatureSupportBits(), 1u);
    ASSERT_NE(GetGraphicsThreadingMode(), 1);
    EXPECT_EQ(GetGraphicsCapabilityBits(), 1u | 1u << 14);
    const int entries[7] = {1, 3, 2, 11, 8, 14, 13};
    for (int i = 0; i < 7; ++i)
    {
        caps.renderTextureFormatSupported[entries[i]] = true;
        EXPECT_EQ(GetFeatureSupportBits(), 1u | 1u << (i + 1)) << "entry " << entries[i];
        caps.renderTextureFormatSupported[entries[i]] = false;
    }
    caps.renderTextureFormatSupported[0] = caps.renderTextureFormatSupported[22] = true;
    EXPECT_EQ(GetFeatureSupportBits(), 1u) << "entries outside the list count for nothing";
    std::copy(std::begin(savedTargets), std::end(savedTargets), caps.renderTextureFormatSupported);

    caps.reportCapabilityLevel = 2;
    caps.reportCapabilityFlags[0] = true;
    caps.reportCapabilityFlags[11] = true;
    EXPECT_EQ(GetGraphicsCapabilityBits(), 1u | 1u << 1 | 1u << 2 | 1u << 13 | 1u << 14);
    caps.reportCapabilityLevel = 1;
    caps.reportCapabilityFlags[0] = caps.reportCapabilityFlags[11] = false;

    const uint32_t processor = GetProcessorFeatureBits();
    caps.reportProcessorFlags[0] = true;
    EXPECT_EQ(GetProcessorFeatureBits(), processor | 1u << 24);
    caps.reportProcessorFlags[1] = true;
    EXPECT_EQ(GetProcessorFeatureBits(), processor | 1u << 24 | 1u << 25);
    caps.reportProcessorFlags[0] = caps.reportProcessorFlags[1] = false;
}

class FakeVrModule : public VrModuleInterface
{
public:
    bool IsActive() override { return active; }
    void GetFirstDeviceText(VrDeviceText& out) override { Fill(first, out); }
    void GetSecondDeviceText(VrDeviceText& out) override { Fill(second, out); }

    static void Fill(const std::string& text, VrDeviceText& out)
    {
        if (text.size() < size_t(VrDeviceText::kInlineLength))
        {
            std::memcpy(out.inlineText, text.c_str(), text.size() + 1);
            return;
        }
        out.heapCategory = MemoryCategory::String;
        out.heapText = static_cast<char*>(AllocateTaggedWithFlags(uint32_t(text.size() + 1), 1,
                                                                  out.heapCategory, 0, __FILE__, __LINE__));
        std::memcpy(out.heapText, text.c_str(), text.size() + 1);
        ++heapTexts;
    }

    bool active = false;
    std::string first = "Headset";
    std::string second = std::string(40, 'm');
    static inline int heapTexts = 0;
};

TEST(DeviceFacts, VrTextsComeFromAnActiveModuleOnly)
{
    EXPECT_TRUE(GetVrDeviceName().empty()) << "no module";
    FakeVrModule module;
    VrModuleInterface* previous = GetVrModule();
    SetVrModule(&module);
    EXPECT_TRUE(GetVrDeviceName().empty());
    EXPECT_TRUE(GetVrDeviceModel().empty());
    module.active = true;
    EXPECT_EQ(S(GetVrDeviceName()), "Headset");
    EXPECT_EQ(S(GetVrDeviceModel()), module.second);
    EXPECT_EQ(FakeVrModule::heapTexts, 1) << "the long text came in a heap block, freed by the getter";
    SetVrModule(previous);
}

} // namespace
