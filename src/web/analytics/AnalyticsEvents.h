#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

class JsonWriter;

// Event names.
constexpr const char* kSessionTimeEventName = "appRunning";
constexpr const char* kAppStartEventName = "appStart";
constexpr const char* kAppStopEventName = "appStop";
constexpr const char* kAppInstallEventName = "appInstall";
constexpr const char* kAppUpdateEventName = "appUpdate";
constexpr const char* kAppInfoEventName = "deviceInfo";

// The keys every event text carries.
constexpr const char* kEventTimeKey = "t";
constexpr const char* kEventTypeKey = "type";
constexpr const char* kEventPayloadKey = "msg";
// The type text with a configuration number: with the program number, and without.
constexpr const char* kEventTypeFormatWithProgram = "analytics.%d.%s.v%d";
constexpr const char* kEventTypeFormat = "analytics.%s.v%d";
// The text the configuration hash is taken of, and its two seeds.
constexpr const char* kConfigurationHashFormat = "%s|%s|%s|%d|%d|%s|%s";
constexpr uint64_t kConfigurationHashSeed = 0x0000000012345678ull;
// The batch device record's version label.
constexpr const char* kVersionLabelFormat = "gannet-%s";

// The base of every analytics event: a name, a class number and the time in
// milliseconds since 1970, stamped by the dispatcher just before it is written.
class AnalyticsEvent
{
public:
    enum PlainKind
    {
        kAppStart,
        kAppStop,
    };

    AnalyticsEvent(const char* name, int32_t eventClass);
    // The two plain events, class 1.
    explicit AnalyticsEvent(PlainKind kind);
    virtual ~AnalyticsEvent() = default;
    // The time first, then the class's own members.
    virtual void WriteFields(JsonWriter& writer) const;

    // Compact text. With a configuration number the fields go into the payload
    // member under a type text that carries the numbers; without, they sit
    // beside the type member, which holds the name.
    static void ToJsonText(const AnalyticsEvent& event, String& out, int32_t configNumber, int32_t programNumber);

    String name;
    int32_t eventClass;
    uint64_t time = 0;
};

// The member made an object and filled with the record's fields.
void WriteNestedRecord(JsonWriter& writer, const AnalyticsEvent& record, const char* memberName);

class SessionTimeEvent : public AnalyticsEvent
{
public:
    SessionTimeEvent(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4);
    void WriteFields(JsonWriter& writer) const override;

    uint32_t durations[4];
    int32_t utcOffset = 0;
};

class VersionEvent : public AnalyticsEvent
{
public:
    enum Kind
    {
        kInstall,
        kUpdate,
    };
    explicit VersionEvent(Kind kind);
    VersionEvent(const char* name, int32_t eventClass);
    void WriteFields(JsonWriter& writer) const override;

    String versionText;
    String applicationVersion;
};

// The last reported application values.
struct AppInfoSnapshot
{
    String operatingSystem;
    String applicationVersion;
    String versionText;
    bool applicationModeThree = false;
    bool buildFlag12 = false;
};

class AppInfoEvent : public AnalyticsEvent
{
public:
    // The full form: the application values and their hash; the device part
    // waits for FillDeviceInfo.
    AppInfoEvent();
    // The short form: only the text and the flag.
    AppInfoEvent(const char* shortText, int32_t shortFlag);
    void WriteFields(JsonWriter& writer) const override;

    // Reads every device fact.
    void FillDeviceInfo();
    // Copies the application values into the snapshot; when they changed and the
    // stored hash is not this event's, fills the device part and answers the
    // event's hash, else answers the stored one.
    uint32_t UpdateSnapshot(AppInfoSnapshot& snapshot, uint32_t storedHash);

    String operatingSystem;
    String applicationVersion;
    String versionText;
    bool applicationModeThree = false;
    bool buildFlag12 = false;
    uint32_t configurationHash = 0;
    String vrDeviceName;
    String vrDeviceModel;
    StringArray enabledVrDevices;
    String platformName;
    String deviceModel;
    String processorName;
    uint32_t processorCount = 0;
    uint32_t processorMhz = 0;
    uint32_t memoryMegabytes = 0;
    uint32_t videoMemoryMegabytes = 0;
    String desktopResolution;
    uint32_t screenDpi = 0;
    uint32_t platformNumber = 0;
    String systemLanguage;
    uint32_t inputCapabilities = 0;
    uint32_t processorFeatures = 0;
    String deviceUniqueId;
    String applicationIdentifier;
    String applicationModeText;
    String applicationSourceText;
    String featureSettingsText;
    String buildKind;
    String graphicsDeviceName;
    String graphicsVendor;
    String graphicsVersion;
    String graphicsDriverVersion;
    uint32_t shaderLevel = 0;
    uint32_t graphicsDeviceType = 0;
    uint32_t renderTextureSupport = 0;
    uint32_t featureSupport = 0;
    uint32_t graphicsCapabilities = 0;
    String shortText;
    int32_t shortFlag = 0;
};

// The hash of the seven application values that decides whether the device is described again.
uint32_t ConfigurationHash(const String& operatingSystem, const String& applicationVersion,
                           const String& versionText, bool applicationModeThree, bool buildFlag12,
                           const String& vrDeviceName, const String& vrDeviceModel);

// The device record that heads every batch.
struct BatchDeviceRecord
{
    void ToJsonText(String& out) const;

    String appKey;
    String installId;
    uint64_t sessionId = 0;
    String versionLabel;
    bool buildFlag12 = false;
    String platformName;
    uint32_t platformNumber = 0;
    String optionalTexts[7];
};

// Member keys of the records.
namespace analytics_keys
{
constexpr const char* kSessionDurations[4] = {"d1", "d2", "d3", "d4"};
constexpr const char* kUtcOffset = "utcOffset";
constexpr const char* kVersionText = "version";
constexpr const char* kApplicationVersion = "appVersion";
constexpr const char* kShortText = "text";
constexpr const char* kShortFlag = "flag";
constexpr const char* kOperatingSystem = "os";
constexpr const char* kApplicationModeThree = "modeThree";
constexpr const char* kBuildFlag12 = "buildFlag12";
constexpr const char* kVrDeviceName = "vrDevice";
constexpr const char* kVrDeviceModel = "vrModel";
constexpr const char* kEnabledVrDevices = "vrDevices";
constexpr const char* kConfigurationHash = "hash";
constexpr const char* kPlatformName = "platform";
constexpr const char* kDeviceModel = "deviceModel";
constexpr const char* kProcessorName = "cpu";
constexpr const char* kMachineNumbers[4] = {"cpuCount", "cpuMhz", "memoryMb", "videoMemoryMb"};
constexpr const char* kDesktopResolution = "resolution";
constexpr const char* kScreenDpi = "dpi";
constexpr const char* kPlatformNumber = "platformNumber";
constexpr const char* kSystemLanguage = "language";
constexpr const char* kInputCapabilities = "inputBits";
constexpr const char* kProcessorFeatures = "cpuBits";
constexpr const char* kDeviceUniqueId = "deviceId";
constexpr const char* kApplicationTexts[4] = {"appId", "appMode", "appSource", "settingsVersion"};
constexpr const char* kBuildKind = "buildKind";
constexpr const char* kGraphicsTexts[4] = {"gfxName", "gfxVendor", "gfxVersion", "gfxDriver"};
constexpr const char* kGraphicsNumbers[5] = {"shaderLevel", "gfxType", "rtBits", "featureBits", "capsBits"};
constexpr const char* kAppKey = "appKey";
constexpr const char* kInstallId = "installId";
constexpr const char* kSessionId = "sessionId";
constexpr const char* kPlatformNameRecord = "platformName";
constexpr const char* kVersionLabel = "versionLabel";
constexpr const char* kOptionalTexts[7] = {"optionalText1", "optionalText2", "optionalText3", "optionalText4",
                                           "optionalText5", "optionalText6", "optionalText7"};
} // namespace analytics_keys
