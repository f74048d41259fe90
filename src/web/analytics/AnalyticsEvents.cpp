/*
 * Turns analytics events and the batch's device record into JSON text. For an event, ToJsonText
 * writes the type text and then calls WriteFields, where the derived events let the base write the
 * time before adding their own values. The full application event works in steps: its constructor
 * reads the facts that identify the configuration and hashes them, UpdateSnapshot compares them
 * with what was known and gathers the remaining device facts when they differ, and WriteFields
 * then puts all of it out. Values are plain members of the events, so they have to be set before
 * the text is made.
 */
#include "web/analytics/AnalyticsEvents.h"

#include "core/hash/SpookyHash.h"
#include "core/system/SystemInfo.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "web/analytics/DeviceFacts.h"
#include "web/json/JsonWriter.h"

#include <cstdio>

namespace
{

namespace event_keys = analytics_keys;

void WriteEventText(JsonWriter& writer, const String& text, const char* key)
{
    writer.WriteField(&text, key, 0);
}

void WriteEventUnsigned(JsonWriter& writer, uint32_t value, const char* key)
{
    writer.WriteField(&value, key, 0);
}

// Taking the value as a parameter gives it an address to hand to the writer, so callers can pass
// expressions such as shortFlag != 0 or a literal true.
void WriteEventBool(JsonWriter& writer, bool value, const char* key)
{
    writer.WriteField(&value, key, 0);
}

} // namespace

// ---- base ---------------------------------------------------------------------------------------

AnalyticsEvent::AnalyticsEvent(const char* eventName, int32_t eventClassNumber)
    : name(eventName ? eventName : ""), eventClass(eventClassNumber)
{
}

// Any kind other than kAppStart gets the stop event's name; both kinds share event class 1.
AnalyticsEvent::AnalyticsEvent(PlainKind kind)
    : AnalyticsEvent(kind == kAppStart ? kAppStartEventName : kAppStopEventName, 1)
{
}

void AnalyticsEvent::WriteFields(JsonWriter& writer) const
{
    writer.WriteField(&time, kEventTimeKey, 0);
}

// The scope stands for the member that encloses the record. It lives until the function returns,
// so the record's fields land inside that member; if it did not open, nothing of the record is
// written.
void WriteNestedRecord(JsonWriter& writer, const AnalyticsEvent& record, const char* memberName)
{
    JsonWriter::FieldScope field(writer, memberName, 0);
    if (field.IsOpen())
        record.WriteFields(writer);
}

// A configNumber other than 0 selects the wrapped form: the numbers become part of the type text
// and the fields go into a nested payload. With 0 the type is the bare event name, the fields sit
// beside it at the top level, and programNumber has no effect.
void AnalyticsEvent::ToJsonText(const AnalyticsEvent& event, String& out, int32_t configNumber,
                                int32_t programNumber)
{
    JsonWriter writer(0);
    if (configNumber != 0)
    {
        // Most type texts fit a small buffer on the stack; a longer name goes the long way.
        char buffer[160];
        // snprintf returns the length the whole text needs, without the terminator, even when it
        // had to cut the text. The buffer therefore holds up to 159 characters: a result of 159 is
        // used as it is, while 160 means the last character was lost and the text is formatted
        // again by FormatString. A negative result, an error, takes that second way too.
        const int length =
            programNumber != 0
                ? std::snprintf(buffer, sizeof(buffer), kEventTypeFormatWithProgram, int(programNumber),
                                event.name.c_str(), int(configNumber))
                : std::snprintf(buffer, sizeof(buffer), kEventTypeFormat, event.name.c_str(), int(configNumber));
        String type;
        if (length >= 0 && size_t(length) < sizeof(buffer))
            type.Assign(buffer, uint32_t(length));
        else
            type = programNumber != 0 ? FormatString(kEventTypeFormatWithProgram, int(programNumber),
                                                     event.name.c_str(), int(configNumber))
                                      : FormatString(kEventTypeFormat, event.name.c_str(), int(configNumber));
        WriteEventText(writer, type, kEventTypeKey);
        WriteNestedRecord(writer, event, kEventPayloadKey);
    }
    else
    {
        WriteEventText(writer, event.name, kEventTypeKey);
        event.WriteFields(writer);
    }
    writer.ToText(out, false);
}

// ---- session times and versions -----------------------------------------------------------------

SessionTimeEvent::SessionTimeEvent(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4)
    : AnalyticsEvent(kSessionTimeEventName, 0), durations{d1, d2, d3, d4}
{
}

// The first duration is written even when it is 0, the other three only when they are not. Each
// keeps the key of its own index, so durations of 5000, 0, 200 and 0 give the first and third
// keys, and a missing key stands for 0.
void SessionTimeEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    for (int i = 0; i < 4; ++i)
    {
        if (i == 0 || durations[i] != 0)
            WriteEventUnsigned(writer, durations[i], event_keys::kSessionDurations[i]);
    }
    writer.WriteField(&utcOffset, event_keys::kUtcOffset, 0);
}

VersionEvent::VersionEvent(Kind kind)
    : AnalyticsEvent(kind == kInstall ? kAppInstallEventName : kAppUpdateEventName, 1)
{
}

// Lets an event with another name and class reuse the two version fields and their writing.
VersionEvent::VersionEvent(const char* eventName, int32_t eventClassNumber)
    : AnalyticsEvent(eventName, eventClassNumber)
{
}

// Empty texts are left out, so a missing key means that the value was not set.
void VersionEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    if (!versionText.empty())
        WriteEventText(writer, versionText, event_keys::kVersionText);
    if (!applicationVersion.empty())
        WriteEventText(writer, applicationVersion, event_keys::kApplicationVersion);
}

// ---- application information --------------------------------------------------------------------

uint32_t ConfigurationHash(const String& operatingSystem, const String& applicationVersion,
                           const String& versionText, bool applicationModeThree, bool buildFlag12,
                           const String& vrDeviceName, const String& vrDeviceModel)
{
    // The two switches enter the text as 1 or 0. The format, the order of the values and the seed
    // are all part of the result: changing any of them gives different hashes for unchanged
    // machines, which then no longer match the hashes stored earlier.
    const String text = FormatString(kConfigurationHashFormat, operatingSystem.c_str(), applicationVersion.c_str(),
                                     versionText.c_str(), applicationModeThree ? 1 : 0, buildFlag12 ? 1 : 0,
                                     vrDeviceName.c_str(), vrDeviceModel.c_str());
    // The two variables carry the seeds in and the two 64-bit halves of the hash out. Only the low
    // 32 bits of the first half are kept.
    uint64_t first = kConfigurationHashSeed;
    uint64_t second = kConfigurationHashSeed;
    SpookyHash128(text.data(), text.size(), &first, &second);
    return uint32_t(first);
}

AppInfoEvent::AppInfoEvent()
    : AnalyticsEvent(kAppInfoEventName, 2), operatingSystem(GetOperatingSystemText()),
      applicationVersion(GetApplicationVersion()), versionText(GetVersionText()),
      applicationModeThree(IsApplicationModeThree()), buildFlag12(GetBuildFlag12()), vrDeviceName(GetVrDeviceName()),
      vrDeviceModel(GetVrDeviceModel())
{
    // Computed in the body because it needs all seven members already initialised. Later changes
    // to those members do not update it.
    configurationHash = ConfigurationHash(operatingSystem, applicationVersion, versionText, applicationModeThree,
                                          buildFlag12, vrDeviceName, vrDeviceModel);
}

// Makes the short form of the event, without a hash or device facts. A non-empty text is what
// marks this form: with null or an empty text, WriteFields writes the full set of fields instead.
AppInfoEvent::AppInfoEvent(const char* text, int32_t flag)
    : AnalyticsEvent(kAppInfoEventName, 2), shortText(text ? text : ""), shortFlag(flag)
{
}

// Kept apart from the constructor so that these queries run only once UpdateSnapshot has found a
// new configuration. None of the hashed members is touched here, so configurationHash stays valid.
void AppInfoEvent::FillDeviceInfo()
{
    enabledVrDevices = GetEnabledVrDeviceNames();
    platformName = GetPlatformNameText();
    deviceModel = GetDeviceModelText();
    processorName = GetProcessorNameText();
    processorCount = uint32_t(GetProcessorCount());
    processorMhz = uint32_t(GetProcessorFrequency());
    memoryMegabytes = uint32_t(GetSystemMemoryMegabytes());
    videoMemoryMegabytes = uint32_t(GetVideoMemoryMegabytes());
    desktopResolution = GetDesktopResolutionText();
    screenDpi = uint32_t(GetScreenDpi());
    platformNumber = uint32_t(kAnalyticsPlatformNumber);
    systemLanguage = GetSystemLanguageName();
    inputCapabilities = GetInputCapabilityBits();
    processorFeatures = GetProcessorFeatureBits();
    deviceUniqueId = GetDeviceUniqueId();
    applicationIdentifier = GetApplicationIdentifier();
    applicationModeText = GetApplicationModeText();
    applicationSourceText = GetApplicationSourceText();
    featureSettingsText = GetFeatureSettingsText();
    buildKind = GetBuildKindText();
    graphicsDeviceName = GetGraphicsDeviceName();
    graphicsVendor = GetGraphicsDeviceVendor();
    graphicsVersion = GetGraphicsApiVersionWithoutDriver();
    graphicsDriverVersion = GetGraphicsDriverVersion();
    shaderLevel = uint32_t(GetGraphicsCaps().shaderLevel);
    graphicsDeviceType = uint32_t(GetGraphicsDeviceType());
    renderTextureSupport = GetRenderTextureSupportBits();
    featureSupport = GetFeatureSupportBits();
    graphicsCapabilities = GetGraphicsCapabilityBits();
}

// Returns the hash the caller should regard as current. A result equal to storedHash means that
// nothing new was found and the device facts were not filled in; a different result means the
// event is complete. For example, with a changed snapshot, a stored hash of 10 and a computed hash
// of 20, the facts are gathered and 20 is returned.
uint32_t AppInfoEvent::UpdateSnapshot(AppInfoSnapshot& snapshot, uint32_t storedHash)
{
    // Has to be evaluated before the copies below, after which the two sides would always be
    // equal.
    const bool same = snapshot.operatingSystem == operatingSystem &&
                      snapshot.applicationVersion == applicationVersion && snapshot.versionText == versionText &&
                      snapshot.applicationModeThree == applicationModeThree && snapshot.buildFlag12 == buildFlag12;
    // The snapshot is brought up to date on every path, including those that report no change.
    snapshot.operatingSystem = operatingSystem;
    snapshot.applicationVersion = applicationVersion;
    snapshot.versionText = versionText;
    snapshot.applicationModeThree = applicationModeThree;
    snapshot.buildFlag12 = buildFlag12;
    // An equal snapshot returns storedHash without looking at the computed hash. When the snapshot
    // differs, for instance because it is still empty, a matching stored hash still shows that
    // this configuration is already known.
    if (same || storedHash == configurationHash)
        return storedHash;
    FillDeviceInfo();
    return configurationHash;
}

void AppInfoEvent::WriteFields(JsonWriter& writer) const
{
    AnalyticsEvent::WriteFields(writer);
    // The short form ends here, with just the time, the text and the flag.
    if (!shortText.empty())
    {
        WriteEventText(writer, shortText, event_keys::kShortText);
        WriteEventBool(writer, shortFlag != 0, event_keys::kShortFlag);
        return;
    }
    WriteEventText(writer, operatingSystem, event_keys::kOperatingSystem);
    WriteEventText(writer, applicationVersion, event_keys::kApplicationVersion);
    WriteEventText(writer, versionText, event_keys::kVersionText);
    WriteEventBool(writer, applicationModeThree, event_keys::kApplicationModeThree);
    WriteEventBool(writer, buildFlag12, event_keys::kBuildFlag12);
    if (!vrDeviceName.empty())
        WriteEventText(writer, vrDeviceName, event_keys::kVrDeviceName);
    if (!vrDeviceModel.empty())
        WriteEventText(writer, vrDeviceModel, event_keys::kVrDeviceModel);
    if (!enabledVrDevices.empty())
        writer.WriteField(&enabledVrDevices, event_keys::kEnabledVrDevices, 0);
    WriteEventUnsigned(writer, configurationHash, event_keys::kConfigurationHash);
    WriteEventText(writer, platformName, event_keys::kPlatformName);
    WriteEventText(writer, deviceModel, event_keys::kDeviceModel);
    WriteEventText(writer, processorName, event_keys::kProcessorName);
    // Values and keys are paired by index in this and the following arrays, so an entry that is
    // moved or inserted needs the same change in its key table, or values go out under the wrong
    // names.
    const uint32_t machine[4] = {processorCount, processorMhz, memoryMegabytes, videoMemoryMegabytes};
    for (int i = 0; i < 4; ++i)
        WriteEventUnsigned(writer, machine[i], event_keys::kMachineNumbers[i]);
    WriteEventText(writer, desktopResolution, event_keys::kDesktopResolution);
    WriteEventUnsigned(writer, screenDpi, event_keys::kScreenDpi);
    WriteEventUnsigned(writer, platformNumber, event_keys::kPlatformNumber);
    WriteEventText(writer, systemLanguage, event_keys::kSystemLanguage);
    WriteEventUnsigned(writer, inputCapabilities, event_keys::kInputCapabilities);
    WriteEventUnsigned(writer, processorFeatures, event_keys::kProcessorFeatures);
    WriteEventText(writer, deviceUniqueId, event_keys::kDeviceUniqueId);
    // Holds pointers so that the texts are not copied just to be looped over.
    const String* application[4] = {&applicationIdentifier, &applicationModeText, &applicationSourceText,
                                    &featureSettingsText};
    for (int i = 0; i < 4; ++i)
        WriteEventText(writer, *application[i], event_keys::kApplicationTexts[i]);
    WriteEventText(writer, buildKind, event_keys::kBuildKind);
    const String* graphics[4] = {&graphicsDeviceName, &graphicsVendor, &graphicsVersion, &graphicsDriverVersion};
    for (int i = 0; i < 4; ++i)
        WriteEventText(writer, *graphics[i], event_keys::kGraphicsTexts[i]);
    const uint32_t graphicsNumbers[5] = {shaderLevel, graphicsDeviceType, renderTextureSupport, featureSupport,
                                         graphicsCapabilities};
    for (int i = 0; i < 5; ++i)
        WriteEventUnsigned(writer, graphicsNumbers[i], event_keys::kGraphicsNumbers[i]);
}

// ---- batch device record ------------------------------------------------------------------------

void BatchDeviceRecord::ToJsonText(String& out) const
{
    // The record is one flat object without a type or time. The key, the install id and the other
    // unconditional fields are written even when empty or 0.
    JsonWriter writer(0);
    WriteEventText(writer, appKey, event_keys::kAppKey);
    WriteEventText(writer, installId, event_keys::kInstallId);
    writer.WriteField(&sessionId, event_keys::kSessionId, 0);
    WriteEventText(writer, platformName, event_keys::kPlatformNameRecord);
    WriteEventUnsigned(writer, platformNumber, event_keys::kPlatformNumber);
    WriteEventText(writer, versionLabel, event_keys::kVersionLabel);
    // Written only when set, so a missing key means false here, whereas the application event
    // writes either value.
    if (buildFlag12)
        WriteEventBool(writer, true, event_keys::kBuildFlag12);
    // Empty texts are skipped, and the rest keep the key of their own index, so a gap does not
    // shift the later ones.
    for (int i = 0; i < 7; ++i)
    {
        if (!optionalTexts[i].empty())
            WriteEventText(writer, optionalTexts[i], event_keys::kOptionalTexts[i]);
    }
    writer.ToText(out, false);
}
