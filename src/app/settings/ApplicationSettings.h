#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kApplicationSettingsClassId = 129;
constexpr int16_t kApplicationSettingsVersion = 10;
constexpr uint32_t kApplicationSettingsTypeFlags = 0x80000000u;
// The settings' own lists.
constexpr MemoryCategory kSettingsListCategory = MemoryCategory(68);
constexpr int32_t kLogDetailModeCount = 6;
constexpr int32_t kAspectRatioCount = 5;
// The identity texts the settings start with.
inline constexpr const char* kDefaultPackageIdentifier = "com.DefaultStudio.Title";
inline constexpr const char* kDefaultVersionText = "1.0";
// The splash background when the data name none.
inline constexpr Color kDefaultSplashBackground = {0.1372549f, 0.1215686f, 0.1254902f, 1.0f};

// One logo of the start-up splash and how long it stays.
struct SplashImageEntry
{
    InstanceId image = 0;
    float duration = 0;
};

// The start-up splash configuration, stored inside the settings without a
// field node of its own.
struct SplashSettings
{
    SplashSettings() : imageSequence(kSettingsListCategory) {}

    void Reset();
    bool IsShown() const { return enabled; }
    float GetOverlayAlpha() const { return overlayAlpha < 0 ? 0 : overlayAlpha; }
    float GetTallBackgroundRatio() const { return tallBackgroundRatio; }
    InstanceId GetWideBackground() const { return wideBackground; }
    InstanceId GetTallBackground() const { return tallBackground; }

    template <class Pass> void Transfer(Pass& pass);

    Color backgroundColor = kDefaultSplashBackground;
    bool enabled = true;
    bool includeBuiltInLogo = true;
    float overlayAlpha = 1;
    // 1 built-in animation, 2 the two custom values, any other none.
    int32_t motionMode = 1;
    int32_t logoColorSet = 1;
    int32_t reservedMode = 0;
    float customMotionValueA = 1;
    float customMotionValueB = 1;
    float wideBackgroundRatio = 1;
    float tallBackgroundRatio = 1;
    Rect wideBackgroundRect = {0, 0, 0, 0};
    Rect tallBackgroundRect = {0, 0, 0, 0};
    DynamicArray<SplashImageEntry> imageSequence;
    InstanceId wideBackground = 0;
    InstanceId tallBackground = 0;
    InstanceId headsetImage = 0;
};

// What the settings reach above their own library: the device test, the
// cursor service and the logging service's per-type detail table. A null
// entry does nothing (no device, no cursor service, no logging yet).
struct ApplicationSettingsHooks
{
    bool (*hasGraphicsDevice)() = nullptr;
    // A texture id of 0 selects the system arrow cursor.
    void (*installDefaultCursor)(InstanceId texture, float hotX, float hotY) = nullptr;
    void (*setLogDetailMode)(int type, int mode) = nullptr;
};
ApplicationSettingsHooks& GetApplicationSettingsHooks();

// The project-wide settings that the build wrote into the global settings
// file (manager slot 0). Fields named reserved... are not interpreted here:
// they are kept so that the stored data round-trip.
class ApplicationSettings : public GlobalManager
{
    GANNET_CLASS(ApplicationSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    explicit ApplicationSettings(MemoryCategory category = MemoryCategory::Default, int32_t creationMode = 0);

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;

    bool IsAnalyticsEnabled() const { return usageReportsEnabled; }
    int32_t GetColorSpace() const { return colorSpace; }
    // Installs the texture cursor, or the system arrow without a texture.
    void ApplyDefaultCursor() const;

    // Type hooks: the former field names, and the cursor once the device exists.
    static void InitType();
    static void PostInitType();

    template <class Pass> void Transfer(Pass& pass);

    // Whether the display-mode list offers a size: its ratio is one of the
    // four fixed ones (4:3, 5:4, 16:10, 16:9) or any other, and that ratio's
    // flag is set.
    bool IsAspectRatioAllowed(int32_t width, int32_t height) const;

    uint32_t appUuid[4] = {};
    String serviceIdentifier;
    bool reservedFlag41 = false;
    String reservedString1;
    String reservedString2;
    // Name the per-user preferences and data folders; the title is also the window's.
    String publisherName;
    String titleName;
    SplashSettings splash;
    InstanceId reservedObjectRef = 0;
    InstanceId cursorTexture = 0;
    Vector2 cursorHotPoint = {0, 0};
    bool reservedFlag1 = false;
    int32_t reservedInt1 = 4;
    int32_t reservedInt2 = 2;
    bool reservedFlag2 = false;
    int32_t reservedInt3 = 60;
    int32_t startWidth = 1024;
    int32_t startHeight = 768;
    int32_t altStartWidth = 960;
    int32_t altStartHeight = 600;
    // 0 never show the configuration dialog, 1 always, 2 with a modifier key held.
    int32_t configDialogMode = 1;
    // Index 0 any other ratio, 1 to 4 the fixed ratios.
    bool aspectRatioFilter[kAspectRatioCount] = {true, true, true, true, true};
    int32_t stereoMode = 0;
    // 0 gamma, 1 linear.
    int32_t colorSpace = 0;
    bool reservedFlag3 = true;
    bool reservedFlag4 = false;
    // One per log type; non-zero adds source location and stack details.
    DynamicArray<int32_t> logDetailModes;
    int32_t reservedInt5 = -1;
    int32_t reservedInt4 = -1;
    int32_t reservedInt6 = -1;
    int32_t reservedInt7 = 0;
    bool reservedFlag5 = true;
    bool reservedFlag6 = true;
    bool reservedFlag7 = true;
    bool reservedFlag8 = true;
    bool reservedFlag9 = true;
    bool reservedFlag10 = true;
    bool reservedFlag11 = true;
    bool shallowDepthBuffers = false;
    bool reservedFlag12 = false;
    bool reservedFlag30 = false;
    bool startFullScreen = true;
    // A full-screen start without stored sizes takes the desktop's size. The
    // stored settings name no field for it: it is kept in the stored field
    // "reservedFlag13", the flag after the full-screen one, true by default.
    bool startAtDesktopSize = true;
    bool runWhenInactive = false;
    bool reservedFlag14 = false;
    bool reservedFlag15 = false;
    bool reservedFlag16 = false;
    bool usageReportsEnabled = true;
    // Set, log output goes to the log file; clear, to the standard output.
    bool writeLogFile = true;
    bool reservedFlag17 = false;
    bool reservedFlag18 = false;
    bool stayVisibleWhenInactive = false;
    bool fullScreenToggleAllowed = true;
    int32_t reservedInt8 = 2;
    // 0 exclusive full screen, 1 full-screen window.
    int32_t fullScreenStyleD3D9 = 1;
    int32_t fullScreenStyleD3D11 = 1;
    bool singleInstanceOnly = false;
    bool windowResizable = false;
    bool skinOnDevice = false;
    bool renderJobsEnabled = false;
    int32_t renderJobsMode = 0;
    bool reservedFlag19 = false;
    bool reservedFlag20 = false;
    bool reservedFlag21 = false;
    bool reservedFlag22 = false;
    uint32_t reservedUInt1 = 0;
    bool reservedFlag23 = false;
    bool reservedFlag24 = false;
    bool reservedFlag25 = false;
    bool reservedFlag26 = false;
    bool reservedFlag27 = false;
    bool reservedFlag28 = true;
    bool reservedFlag29 = false;
    int32_t reservedInt9 = 0;
    int32_t reservedInt10 = 0;
    int32_t reservedInt11 = 1;
    int32_t reservedInt12 = 0;
    int32_t reservedInt13 = 0;
    bool reservedFlag31 = true;
    int32_t reservedInt14 = 0;
    int32_t reservedInt15 = 1;
    bool reservedFlag32 = false;
    bool reservedFlag33 = false;
    bool reservedFlag34 = false;
    bool reservedFlag35 = false;
    bool reservedFlag36 = false;
    bool reservedFlag37 = true;
    int32_t reservedInt16 = 0;
    // Not stored; they stay empty here. The disk cache appends the subfolder
    // to its folder path, and scripts read both.
    String cacheSubfolder;
    String auxiliaryText;
    String packageIdentifier;
    String versionText;
    DynamicArray<InstanceId> reservedObjectRefList;
    // Not stored: false makes the threaded graphics device run device jobs one
    // after the other on the calling thread instead of recording them in
    // parallel on additional devices.
    bool parallelDeviceRecording = true;
    int32_t reservedEnum1 = 0;
    bool reservedFlag38 = true;
    bool reservedFlag39 = false;
    bool reservedFlag40 = false;
};

// The settings in manager slot 0, or null before the global settings file has
// been loaded and after shutdown.
ApplicationSettings* GetApplicationSettings();
// The project's colour space (1 linear), or -1 before the settings exist.
int GetColorSpace();
// The colour-space value of a linear project.
constexpr int kColorSpaceLinear = 1;
// GetColorSpace() == kColorSpaceLinear without a call, for paths that convert
// a value per call (an animated material colour): the settings in slot 0 are
// read as they stand, so a changed setting or settings object counts at once.
inline bool IsProjectColorSpaceLinear()
{
    const Manager* settings = GetManagerTable().managers[kApplicationSettingsSlot];
    return settings && static_cast<const ApplicationSettings*>(settings)->colorSpace == kColorSpaceLinear;
}
// A colour given in gamma space, as the project's colour space needs it: red,
// green and blue through the sRGB-to-linear curve in linear space (alpha kept),
// unchanged otherwise.
void ColorToActiveSpace(Color& dst, const Color& color);

// Stored names of the five aspect-ratio flags, by ratio index.
extern const char* const kAspectRatioFieldNames[kAspectRatioCount];

namespace settings_detail
{
inline constexpr const char* kTextureRefTypeName = "PPtr<Texture2D>";
inline constexpr const char* kObjectRefTypeName = "PPtr<Object>";
inline constexpr const char* kSplashImageRefTypeName = "PPtr<Sprite>";

// An enumeration held as i32 goes through a temporary, so that a missing or
// unconvertible stored field leaves it unchanged.
template <class Pass> void TransferEnum(Pass& pass, int32_t& value, const char* name)
{
    int32_t temporary = value;
    TransferField(pass, temporary, name);
    value = temporary;
}
} // namespace settings_detail

template <class Pass> void SplashSettings::Transfer(Pass& pass)
{
    using namespace settings_detail;
    TransferColor(pass, backgroundColor, "splashBackgroundColor");
    TransferField(pass, enabled, "splashEnabled");
    TransferField(pass, includeBuiltInLogo, "splashIncludeBuiltInLogo");
    pass.Align();
    TransferField(pass, overlayAlpha, "splashOverlayAlpha");
    TransferEnum(pass, motionMode, "splashMotionMode");
    TransferEnum(pass, logoColorSet, "splashLogoColorSet");
    TransferEnum(pass, reservedMode, "splashReservedMode");
    pass.Align();
    TransferField(pass, customMotionValueA, "splashCustomMotionValueA");
    TransferField(pass, customMotionValueB, "splashCustomMotionValueB");
    TransferField(pass, wideBackgroundRatio, "splashWideBackgroundRatio");
    if (wideBackgroundRatio < 0)
        wideBackgroundRatio = 0;
    TransferField(pass, tallBackgroundRatio, "splashTallBackgroundRatio");
    if (tallBackgroundRatio < 0)
        tallBackgroundRatio = 0;
    TransferRect(pass, wideBackgroundRect, "splashWideBackgroundRect");
    TransferRect(pass, tallBackgroundRect, "splashTallBackgroundRect");
    TransferArray(pass, imageSequence, "splashImageSequence", 16, 0, [](Pass& p, SplashImageEntry& entry) {
        if (!p.BeginComposite(kArrayElementFieldName, "SplashImageEntry", &entry, 0))
            return;
        TransferObjectRef(p, entry.image, "image", kSplashImageRefTypeName);
        TransferField(p, entry.duration, "duration");
        p.EndComposite();
        p.Align();
    });
    TransferObjectRef(pass, wideBackground, "splashWideBackground", kTextureRefTypeName);
    TransferObjectRef(pass, tallBackground, "splashTallBackground", kTextureRefTypeName);
    TransferObjectRef(pass, headsetImage, "splashHeadsetImage", kTextureRefTypeName);
}

template <class Pass> void ApplicationSettings::Transfer(Pass& pass)
{
    using namespace settings_detail;
    Super::Transfer(pass);
    pass.SetVersion(kApplicationSettingsVersion);

    if (pass.BeginComposite("appUuid", "GUID", appUuid, 0))
    {
        static const char* const kWordNames[4] = {"data[0]", "data[1]", "data[2]", "data[3]"};
        for (int word = 0; word < 4; ++word)
            TransferField(pass, appUuid[word], kWordNames[word]);
        pass.EndComposite();
    }
    TransferField(pass, reservedFlag1, "reservedFlag1");
    pass.Align();
    TransferField(pass, reservedInt1, "reservedInt1");
    TransferField(pass, reservedInt2, "reservedInt2");
    TransferField(pass, reservedFlag2, "reservedFlag2");
    pass.Align();
    TransferField(pass, reservedInt3, "reservedInt3");
    pass.Align();
    TransferString(pass, publisherName, "publisherName");
    pass.Align();
    TransferString(pass, titleName, "titleName");
    pass.Align();
    TransferObjectRef(pass, cursorTexture, "cursorTexture", kTextureRefTypeName);
    TransferVector2(pass, cursorHotPoint, "cursorHotPoint");
    splash.Transfer(pass);
    TransferObjectRef(pass, reservedObjectRef, "reservedObjectRef", kObjectRefTypeName);
    TransferField(pass, startWidth, "startWidth");
    TransferField(pass, startHeight, "startHeight");
    TransferField(pass, altStartWidth, "altStartWidth");
    TransferField(pass, altStartHeight, "altStartHeight");
    TransferField(pass, stereoMode, "stereoMode");
    TransferField(pass, colorSpace, "colorSpace");
    TransferField(pass, reservedFlag3, "reservedFlag3");
    TransferField(pass, reservedFlag4, "reservedFlag4");
    pass.Align();
    TransferInt32Array(pass, logDetailModes, "logDetailModes");
    TransferField(pass, reservedInt4, "reservedInt4");
    TransferField(pass, reservedInt5, "reservedInt5");
    TransferField(pass, reservedInt6, "reservedInt6");
    TransferField(pass, reservedInt7, "reservedInt7");
    TransferField(pass, configDialogMode, "configDialogMode");
    TransferField(pass, reservedFlag5, "reservedFlag5");
    TransferField(pass, reservedFlag6, "reservedFlag6");
    TransferField(pass, reservedFlag7, "reservedFlag7");
    TransferField(pass, reservedFlag8, "reservedFlag8");
    TransferField(pass, reservedFlag9, "reservedFlag9");
    TransferField(pass, reservedFlag10, "reservedFlag10");
    TransferField(pass, reservedFlag11, "reservedFlag11");
    TransferField(pass, reservedFlag12, "reservedFlag12");
    pass.Align();
    TransferField(pass, startFullScreen, "startFullScreen");
    TransferField(pass, startAtDesktopSize, "reservedFlag13");
    TransferField(pass, runWhenInactive, "runWhenInactive");
    TransferField(pass, reservedFlag14, "reservedFlag14");
    TransferField(pass, reservedFlag15, "reservedFlag15");
    TransferField(pass, reservedFlag16, "reservedFlag16");
    TransferField(pass, usageReportsEnabled, "usageReportsEnabled");
    TransferField(pass, writeLogFile, "writeLogFile");
    TransferField(pass, reservedFlag17, "reservedFlag17");
    TransferField(pass, singleInstanceOnly, "singleInstanceOnly");
    TransferField(pass, windowResizable, "windowResizable");
    TransferField(pass, reservedFlag18, "reservedFlag18");
    TransferField(pass, skinOnDevice, "skinOnDevice");
    TransferField(pass, renderJobsEnabled, "renderJobsEnabled");
    TransferField(pass, reservedFlag19, "reservedFlag19");
    TransferField(pass, reservedFlag20, "reservedFlag20");
    TransferField(pass, reservedFlag21, "reservedFlag21");
    TransferField(pass, reservedFlag22, "reservedFlag22");
    TransferField(pass, reservedFlag23, "reservedFlag23");
    TransferField(pass, stayVisibleWhenInactive, "stayVisibleWhenInactive");
    TransferField(pass, fullScreenToggleAllowed, "fullScreenToggleAllowed");
    pass.Align();
    TransferField(pass, renderJobsMode, "renderJobsMode");
    TransferField(pass, reservedInt8, "reservedInt8");
    // Older data stored 0 for what is now 1; the write pass has written the
    // value already, so memory holds the fixed value from here on.
    if (reservedInt8 == 0)
        reservedInt8 = 1;
    TransferField(pass, fullScreenStyleD3D9, "fullScreenStyleD3D9");
    TransferField(pass, fullScreenStyleD3D11, "fullScreenStyleD3D11");
    pass.Align();
    TransferField(pass, reservedUInt1, "reservedUInt1");
    TransferField(pass, reservedFlag24, "reservedFlag24");
    pass.Align();
    TransferField(pass, reservedFlag25, "reservedFlag25");
    pass.Align();
    TransferField(pass, reservedFlag26, "reservedFlag26");
    pass.Align();
    TransferField(pass, reservedFlag27, "reservedFlag27");
    TransferField(pass, reservedFlag28, "reservedFlag28");
    TransferField(pass, reservedFlag29, "reservedFlag29");
    TransferField(pass, shallowDepthBuffers, "shallowDepthBuffers");
    TransferField(pass, reservedFlag30, "reservedFlag30");
    pass.Align();
    TransferField(pass, reservedInt9, "reservedInt9");
    TransferField(pass, reservedInt10, "reservedInt10");
    TransferField(pass, reservedInt11, "reservedInt11");
    TransferField(pass, reservedInt12, "reservedInt12");
    TransferField(pass, reservedInt13, "reservedInt13");
    TransferField(pass, reservedFlag31, "reservedFlag31");
    pass.Align();
    TransferField(pass, reservedInt14, "reservedInt14");
    TransferField(pass, reservedInt15, "reservedInt15");
    TransferField(pass, reservedFlag32, "reservedFlag32");
    TransferField(pass, reservedFlag33, "reservedFlag33");
    TransferField(pass, reservedFlag34, "reservedFlag34");
    TransferField(pass, reservedFlag35, "reservedFlag35");
    TransferField(pass, reservedFlag36, "reservedFlag36");
    TransferField(pass, reservedFlag37, "reservedFlag37");
    pass.Align();
    TransferField(pass, reservedInt16, "reservedInt16");
    // Stored in the order of ratio indices 1 to 4, then 0.
    for (int stored = 0; stored < kAspectRatioCount; ++stored)
    {
        const int index = (stored + 1) % kAspectRatioCount;
        TransferField(pass, aspectRatioFilter[index], kAspectRatioFieldNames[index]);
    }
    pass.Align();
    TransferString(pass, packageIdentifier, "packageIdentifier");
    pass.Align();
    TransferString(pass, versionText, "versionText");
    pass.Align();
    TransferObjectRefArray(pass, reservedObjectRefList, "reservedObjectRefList", kObjectRefTypeName);
    TransferEnum(pass, reservedEnum1, "reservedEnum1");
    TransferField(pass, reservedFlag38, "reservedFlag38");
    TransferField(pass, reservedFlag39, "reservedFlag39");
    pass.Align();
    TransferField(pass, reservedFlag40, "reservedFlag40");
    pass.Align();
    pass.Align();
    TransferString(pass, serviceIdentifier, "serviceIdentifier");
    pass.Align();
    TransferString(pass, reservedString1, "reservedString1");
    pass.Align();
    TransferString(pass, reservedString2, "reservedString2");
    pass.Align();
    TransferField(pass, reservedFlag41, "reservedFlag41");
}
