#pragma once

#include "app/GlobalAsyncRequest.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

// Facts about the machine, the graphics device and the application as the
// analytics reports carry them; each is gathered at the moment of the call.

// ---- clock, identifiers and preferences ----
uint64_t GetUnixTimeMilliseconds();
// Minutes between UTC and local standard time, positive west of Greenwich.
int32_t GetUtcOffset();
// A 64-bit id mixed from the low word of the nanosecond clock; never negative as signed.
uint64_t NewRandomId();
uint64_t RandomIdFromNanoseconds(uint64_t nanoseconds);
bool WritePreferenceText(const String& name, const String& text);
String ReadPreferenceText(const String& name, const String& defaultText);
void WritePreferenceInt64(const String& name, int64_t value);
int64_t ReadPreferenceInt64(const String& name, int64_t defaultValue);
// The analytics manager's installation id; empty without the manager.
String GetInstallIdText();
// Hands the listener to the process-wide asynchronous request.
bool AddGlobalRequestListener(GlobalRequestListener listener, void* userData);

// ---- application and build ----
constexpr const char* kAnalyticsPlatformName = "LinuxPlayer";
constexpr int32_t kAnalyticsPlatformNumber = 2;
constexpr const char* kBuildKindTexts[4] = {"release", "development", "release-restricted",
                                            "development-restricted"};
constexpr const char* kApplicationModeTexts[5] = {"store", "enterprise", "sideload", "preview", "other"};
constexpr const char* kOrganisationAndProductFormat = "%s/%s";
constexpr const char* kDesktopResolutionFormat = "%d x %d";

String GetVersionText();
String GetPlatformNameText();
bool IsPlatformNumberEleven();
String GetApplicationSourceText();
String GetApplicationVersion();
String GetApplicationIdentifier();
bool IsApplicationModeThree();
String GetApplicationModeText();
// The text of a mode number: 1 to 5 name a mode, anything else is empty.
String ApplicationModeText(int32_t mode);
String GetProjectIdText();
String GetProjectGuidText();
String GetOrganisationAndProductText();
String GetBuildKindText();
// The feature settings' data version text; empty without feature settings.
String GetFeatureSettingsText();
// Empty without feature settings.
const StringArray& GetEnabledVrDeviceNames();
// Build flag 12 of the feature settings; false without them.
bool GetBuildFlag12();

// ---- machine and operating system ----
String GetOperatingSystemText();
String GetProcessorNameText();
int32_t GetProcessorFrequency();
int32_t GetSystemMemoryMegabytes();
String GetDeviceUniqueId();
String GetDeviceModelText();
String GetSystemLanguageName();
String GetDesktopResolutionText();
int32_t GetScreenDpi();
// Bit 4: the platform input object exists and handles touch input.
uint32_t GetInputCapabilityBits();
uint32_t GetProcessorFeatureBits();

// ---- graphics device ----
String GetGraphicsDeviceName();
String GetGraphicsDeviceVendor();
String GetGraphicsDeviceVersion();
String GetGraphicsDriverVersion();
String GetGraphicsApiVersionWithoutDriver();
// The API text without the driver text's first occurrence at position 2 or
// later and the character before it.
String RemoveDriverVersion(const String& apiText, const String& driverText);
int32_t GetVideoMemoryMegabytes();
int32_t GetGraphicsDeviceType();
uint32_t GetRenderTextureSupportBits();
uint32_t GetFeatureSupportBits();
uint32_t GetGraphicsCapabilityBits();
// The active VR module's first (name) and second (model) device texts; empty
// without an active module.
String GetVrDeviceName();
String GetVrDeviceModel();
