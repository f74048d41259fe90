/*
 * Collects the facts that the analytics code reports about the clock, the application, the
 * machine, the graphics device and VR, and wraps the stored preferences. The functions are
 * independent of each other for the most part and keep no changing state here, so a result
 * reflects whatever the queried manager or capability record holds at the time of the call. Where
 * a manager pointer is tested and found null, the caller gets an empty text, a zero or a default
 * entry, not an error. Several functions pack yes-or-no facts into a word whose bit positions are
 * fixed by the code and its table order.
 */
#include "web/analytics/DeviceFacts.h"

#include "app/FeatureSettingsManager.h"
#include "app/GlobalAsyncRequest.h"
#include "app/ModuleInterfaces.h"
#include "app/PlatformApplication.h"
#include "app/ProcessorFeatures.h"
#include "app/SharedOperations.h"
#include "app/screen/SystemInformationQueries.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/system/SystemClock.h"
#include "core/system/SystemInfo.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "input/backend/PlatformInput.h"
#include "object/serialize/ObjectFile.h"
#include "platform/common/CoreHelpers.h"
#include "platform/common/Identifiers.h"
#include "platform/display/DisplayConfig.h"
#include "platform/windows/SystemInformation.h"
#include "web/analytics/AnalyticsManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

// ---- clock, identifiers and preferences ----

uint64_t GetUnixTimeMilliseconds()
{
    // This is wall-clock time, which can jump when the system clock is set, so differences between
    // two readings are not reliable durations.
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since1970).count());
}

int32_t GetUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    // Both read back as local time: the UTC breakdown carries no daylight
    // flag, so the difference is the standard offset all year.
    const std::time_t tL = std::mktime(&local);
    const std::time_t tU = std::mktime(&utc);
    const double seconds = std::difftime(tU, tL);
    // The result is in minutes and is positive west of UTC: a zone one hour ahead gives -3600
    // seconds and so -60.
    return int32_t(seconds / 60.0);
}

uint64_t RandomIdFromNanoseconds(uint64_t nanoseconds)
{
    // Just the low 32 bits count, so inputs that agree in them give the same id.
    const uint32_t x = uint32_t(nanoseconds);
    const uint32_t s3 = x * 1790253981u + 1900727103u;
    const uint32_t t = x ^ (x << 11);
    // This is the last step of the xorshift128 generator with its shifts merged: s3 ^ (s3 >> 19) ^
    // t ^ (t >> 8). The added constant in s3 keeps an input of 0 from giving 0.
    const uint32_t w = s3 ^ t ^ (((s3 >> 11) ^ t) >> 8);
    // The upper half repeats the lower one without its top bit, so the id stays non-negative when
    // stored as a signed 64-bit number.
    return uint64_t(w) | (uint64_t(w & 0x7FFFFFFFu) << 32);
}

uint64_t NewRandomId()
{
    return RandomIdFromNanoseconds(CounterTicksToNanoseconds(ReadHighResolutionCounter()));
}

bool WritePreferenceText(const String& name, const String& text)
{
    return RegistryPreferences::SetString(name, text);
}

String ReadPreferenceText(const String& name, const String& defaultText)
{
    return RegistryPreferences::GetString(name, defaultText);
}

void WritePreferenceInt64(const String& name, int64_t value)
{
    // The number is stored as decimal text, which keeps all 64 bits; ReadPreferenceInt64 relies on
    // that form. The cast matches the format on platforms where int64_t is not long long.
    RegistryPreferences::SetString(name, FormatString("%lld", static_cast<long long>(value)));
}

int64_t ReadPreferenceInt64(const String& name, int64_t defaultValue)
{
    // The default travels through text as well, so a missing entry and a stored one take the same
    // parsing path.
    const String text =
        RegistryPreferences::GetString(name, FormatString("%lld", static_cast<long long>(defaultValue)));
    return ParseInt64(text.c_str());
}

String GetInstallIdText()
{
    AnalyticsManager* manager = GetAnalyticsManager();
    // Without a manager the text is empty, so callers cannot take a non-empty id for granted.
    return manager ? manager->GetInstallId() : String();
}

bool AddGlobalRequestListener(GlobalRequestListener listener, void* userData)
{
    return GetGlobalAsyncRequest().AddListener(listener, userData);
}

// ---- application and build ----

String GetVersionText()
{
    return String(kBuildReleaseText);
}

String GetPlatformNameText()
{
    return String(kAnalyticsPlatformName);
}

bool IsPlatformNumberEleven()
{
    return kAnalyticsPlatformNumber == 11;
}

String GetApplicationSourceText()
{
    return GetPlatformApplication().sourceText;
}

String GetApplicationVersion()
{
    return GetPlatformApplication().version;
}

String GetApplicationIdentifier()
{
    return GetPlatformApplication().identifier;
}

bool IsApplicationModeThree()
{
    return GetPlatformApplication().mode == 3;
}

String ApplicationModeText(int32_t mode)
{
    // Modes count from 1 and the table from 0, so mode 3 reads entry 2. The range test guards the
    // table, and other modes give an empty text.
    return mode >= 1 && mode <= 5 ? String(kApplicationModeTexts[mode - 1]) : String();
}

String GetApplicationModeText()
{
    return ApplicationModeText(GetPlatformApplication().mode);
}

String GetProjectIdText()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings ? settings->serviceIdentifier : String();
}

String GetProjectGuidText()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    Guid guid;
    // Copies as many bytes as the Guid holds, so appUuid must be at least that large. Without
    // settings the default-constructed Guid is formatted instead.
    if (settings)
        std::memcpy(guid.words, settings->appUuid, sizeof(guid.words));
    return GuidToText(guid);
}

String GetOrganisationAndProductText()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    // Missing settings give two empty parts, but the format's fixed text still appears, so the
    // result need not be empty.
    const String organisation = settings ? settings->publisherName : String();
    const String product = settings ? settings->titleName : String();
    return FormatString(kOrganisationAndProductFormat, organisation.c_str(), product.c_str());
}

namespace
{
// The build flag whose clear state marks a restricted build (bit 3 of the
// processor word).
constexpr int kRestrictedBuildSwitch = 8;

bool IsDevelopmentBuild(const FeatureSettingsManager& settings)
{
    // Takes a reference, so callers must have checked the manager for null first.
    return settings.GetSwitchByte(kSwitchDevelopmentBuild) != 0;
}
} // namespace

String GetBuildKindText()
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (!settings)
        return String(kBuildKindTexts[0]);
    // The two facts form an index from 0 to 3: development adds 1, and a clear restricted switch
    // adds 2, so a restricted development build reads entry 3. The table needs four entries in
    // that order.
    const int kind = (IsDevelopmentBuild(*settings) ? 1 : 0) +
                     (settings->GetSwitchByte(kRestrictedBuildSwitch) == 0 ? 2 : 0);
    return String(kBuildKindTexts[kind]);
}

bool GetBuildFlag12()
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    return settings && settings->GetSwitchByte(kSwitchDevelopmentBuild) != 0;
}

String GetFeatureSettingsText()
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    return settings ? settings->GetDataVersion() : String();
}

const StringArray& GetEnabledVrDeviceNames()
{
    // The function returns a reference, so the case without a manager needs a list that outlives
    // the call.
    static const StringArray kNone;
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    return settings ? settings->GetVrDevices() : kNone;
}

// ---- machine and operating system ----

String GetOperatingSystemText()
{
    return GetOperatingSystemDescription();
}

String GetProcessorNameText()
{
    return GetProcessorName();
}

int32_t GetProcessorFrequency()
{
    return GetProcessorFrequencyMHz();
}

int32_t GetSystemMemoryMegabytes()
{
    return int32_t(GetPhysicalMemoryMB());
}

String GetDeviceUniqueId()
{
    return GetMachineIdentifier();
}

String GetDeviceModelText()
{
    return GetMachineModel();
}

String GetSystemLanguageName()
{
    return SystemLanguageName(GetSystemLanguage());
}

String GetDesktopResolutionText()
{
    DisplaySettings mode;
    // A failed query may leave the size unset or partly filled, so both numbers are forced to 0
    // and the text keeps its usual shape.
    if (!GetDisplayConfig().GetSettings(nullptr, kCurrentDisplaySettings, mode))
        mode.width = mode.height = 0;
    return FormatString(kDesktopResolutionFormat, mode.width, mode.height);
}

int32_t GetScreenDpi()
{
    const DisplayManager* display = GetDisplayManager();
    // 0 stands for a missing display manager, so it should not be used as a divisor without a
    // check.
    return display ? int32_t(display->GetDpi()) : 0;
}

uint32_t GetInputCapabilityBits()
{
    // Touch support is asked for only once platform input exists; the answer is bit 4, a value of
    // 16.
    return GetPlatformInput() && IsTouchSupported() ? 1u << 4 : 0u;
}

uint32_t GetProcessorFeatureBits()
{
    // Bit 6 is set on all paths, so the word is never 0.
    uint32_t bits = 1u << 6;
    if (const FeatureSettingsManager* settings = GetFeatureSettingsManager())
    {
        // With a manager present exactly one of bits 0 and 1 is set, and with none neither is. A
        // development build that is not restricted starts as 64 + 2 = 66.
        bits |= IsDevelopmentBuild(*settings) ? 1u << 1 : 1u << 0;
        if (settings->GetSwitchByte(kRestrictedBuildSwitch) == 0)
            bits |= 1u << 3;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.reportProcessorFlags[0])
        bits |= 1u << 24;
    if (caps.reportProcessorFlags[1])
        bits |= 1u << 25;
    // The processor mask is merged with OR, so any bit it shares with those set above could no
    // longer be told apart.
    return bits | ProcessorFeatureMask(GetProcessorFeatures());
}

// ---- graphics device ----

String GetGraphicsDeviceName()
{
    return GetGraphicsCaps().rendererName;
}

String GetGraphicsDeviceVendor()
{
    return GetGraphicsCaps().vendorName;
}

String GetGraphicsDeviceVersion()
{
    return GetGraphicsCaps().apiVersionText;
}

String GetGraphicsDriverVersion()
{
    return GetGraphicsCaps().driverVersionText;
}

String RemoveDriverVersion(const String& apiText, const String& driverText)
{
    // An empty search text would match at position 0, so it is handled before the search.
    if (driverText.empty())
        return apiText;
    const char* found = std::strstr(apiText.c_str(), driverText.c_str());
    if (!found)
        return apiText;
    const size_t at = size_t(found - apiText.c_str());
    // The cut also takes the character before the match. At position 0 the length at - 1 would
    // wrap around, and at position 1 nothing would remain in front, so both return the text
    // unchanged.
    if (at < 2)
        return apiText;
    // For "4.6 512.15 core" and driver "512.15" the match is at 4: the first 3 characters "4.6"
    // are kept, the space goes, and the tail " core" gives "4.6 core".
    String result(apiText.c_str(), at - 1);
    result += String(apiText.c_str() + at + driverText.size());
    return result;
}

String GetGraphicsApiVersionWithoutDriver()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return RemoveDriverVersion(caps.apiVersionText, caps.driverVersionText);
}

int32_t GetVideoMemoryMegabytes()
{
    return int32_t(GetGraphicsCaps().videoMemoryMB);
}

int32_t GetGraphicsDeviceType()
{
    // The existence test comes before the lookup, and both ways of having no device report type 0.
    if (!HasGraphicsDevice())
        return 0;
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    return device ? device->GetDeviceType() : 0;
}

// The report's format word reads the 62-entry table, which is the device
// layer's texture-format table (BC3, PVRTC4 RGBA, the ETC, ATC, ETC2 and ASTC
// 8x8 formats, then four-float, four-half and one-float texels).
uint32_t GetRenderTextureSupportBits()
{
    // The order is part of the report: entry i becomes bit i + 1, so BC3 is bit 1 and R32F is bit
    // 9. Moving or inserting an entry changes what the existing bits mean.
    static const TextureFormat kFormats[9] = {kTexFormatBC3,          kTexFormatPVRTC4RGBA,    kTexFormatCompressed34,
                                              kTexFormatCompressed36, kTexFormatCompressed47,  kTexFormatASTC8x8RGBA,
                                              kTexFormatR32G32B32A32F, kTexFormatR16G16B16A16F, kTexFormatR32F};
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Bit 0 is set whatever the device supports, so a word with no supported format is 1 and one
    // with all nine is 1023.
    uint32_t bits = 1;
    for (int i = 0; i < 9; ++i)
        if (caps.textureFormatSupported[kFormats[i]])
            bits |= 1u << (i + 1);
    return bits;
}

// The feature word reads the 23-entry table, which is the device layer's
// render-texture format table: depth, shadow map, four-half, four-float,
// 10-10-10-2, one-float and two-half targets.
uint32_t GetFeatureSupportBits()
{
    // These are indexes into the support table, while the reported bit comes from the position
    // here: value 2 stands third and sets bit 3. The seven entries fill bits 1 to 7.
    static const RenderTextureFormat kEntries[7] = {1, 3, 2, 11, 8, 14, 13};
    const GraphicsCaps& caps = GetGraphicsCaps();
    uint32_t bits = 1;
    for (int i = 0; i < 7; ++i)
        if (caps.renderTextureFormatSupported[kEntries[i]])
            bits |= 1u << (i + 1);
    return bits;
}

uint32_t GetGraphicsCapabilityBits()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Bits 0 and 14 are set unconditionally.
    uint32_t bits = 1u | 1u << 14;
    if (caps.reportCapabilityLevel == 2)
        bits |= 1u << 1;
    // The flags start at bit 2, so more than 12 of them would run into the fixed bit 14 and the
    // threading bit 15.
    for (int i = 0; i < GraphicsCaps::kReportCapabilityFlagCount; ++i)
        if (caps.reportCapabilityFlags[i])
            bits |= 1u << (i + 2);
    if (GetGraphicsThreadingMode() == 1)
        bits |= 1u << 15;
    return bits;
}

namespace
{
// Shared by both VR queries, which differ in the getter they pass. A missing or inactive module
// gives an empty text, and the getter is then not called.
String TakeVrDeviceText(void (VrModuleInterface::*get)(VrDeviceText&))
{
    VrModuleInterface* module = GetVrModule();
    if (!module || !module->IsActive())
        return String();
    VrDeviceText record;
    (module->*get)(record);
    // The text is copied before the release below, because the record may refer to the heap block
    // that is about to be freed.
    String text(record.Text());
    // The caller owns the heap block and must free it under the category stored in the record;
    // null means there is nothing to release.
    if (record.heapText)
        FreeTagged(record.heapText, record.heapCategory);
    return text;
}
} // namespace

String GetVrDeviceName()
{
    return TakeVrDeviceText(&VrModuleInterface::GetFirstDeviceText);
}

String GetVrDeviceModel()
{
    // The second text comes from a separate call with its own record, so name and model are two
    // independent readings of the module.
    return TakeVrDeviceText(&VrModuleInterface::GetSecondDeviceText);
}
