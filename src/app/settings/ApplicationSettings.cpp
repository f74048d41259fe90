#include "app/settings/ApplicationSettings.h"

#include "object/serialize/LayoutTreeReader.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ApplicationSettings)

const char* const kAspectRatioFieldNames[kAspectRatioCount] = {
    "aspectRatioOther", "aspectRatio4x3", "aspectRatio5x4", "aspectRatio16x10", "aspectRatio16x9",
};

bool ApplicationSettings::IsAspectRatioAllowed(int32_t width, int32_t height) const
{
    // Sizes near a fixed ratio count as that ratio (1366 x 768 is 16:9).
    static const float kRatios[kAspectRatioCount] = {0.0f, 4.0f / 3.0f, 5.0f / 4.0f, 16.0f / 10.0f, 16.0f / 9.0f};
    int index = 0;
    if (width > 0 && height > 0)
    {
        const float ratio = float(width) / float(height);
        for (int i = 1; i < kAspectRatioCount; ++i)
            if (ratio > kRatios[i] - 0.02f && ratio < kRatios[i] + 0.02f)
                index = i;
    }
    return aspectRatioFilter[index];
}

namespace
{
struct FormerName
{
    const char* former;
    const char* current;
};
// Registered in this order, one former name each.
const FormerName kFormerNames[] = {
    {"defaultWindowedWidth", "altStartWidth"},
    {"defaultWindowedHeight", "altStartHeight"},
    {"bundleIdentifier", "packageIdentifier"},
    {"bundleVersion", "versionText"},
    {"legacyFlag15", "reservedFlag15"},
    {"stereoscopicMode", "stereoMode"},
    {"analyticsEnabled", "usageReportsEnabled"},
};

void ResizeLogDetailModes(DynamicArray<int32_t>& modes)
{
    const uint32_t had = modes.size();
    if (!modes.ResizeUninitialized(kLogDetailModeCount))
        return;
    for (uint32_t i = had; i < uint32_t(kLogDetailModeCount); ++i)
        modes[i] = 1;
}
} // namespace

ApplicationSettingsHooks& GetApplicationSettingsHooks()
{
    static ApplicationSettingsHooks hooks;
    return hooks;
}

void SplashSettings::Reset()
{
    logoColorSet = 1;
    motionMode = 1;
    backgroundColor = kDefaultSplashBackground;
    enabled = true;
    includeBuiltInLogo = true;
    overlayAlpha = 1;
    reservedMode = 0;
    customMotionValueA = 1;
    customMotionValueB = 1;
    wideBackgroundRatio = 1;
    tallBackgroundRatio = 1;
    wideBackgroundRect = {0, 0, 1, 1};
    tallBackgroundRect = {0, 0, 1, 1};
    wideBackground = 0;
    tallBackground = 0;
    headsetImage = 0;
}

ApplicationSettings::ApplicationSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), logDetailModes(kSettingsListCategory),
      reservedObjectRefList(kSettingsListCategory)
{
}

void ApplicationSettings::Reset()
{
    Super::Reset();
    stereoMode = 0;
    colorSpace = 0;
    reservedFlag3 = true;
    reservedFlag4 = false;
    ResizeLogDetailModes(logDetailModes);
    splash.Reset();
    reservedObjectRef = 0;
    packageIdentifier = kDefaultPackageIdentifier;
    versionText = kDefaultVersionText;

    reservedFlag1 = false;
    reservedInt1 = 4;
    reservedInt2 = 2;
    reservedFlag2 = false;
    reservedInt3 = 60;
    cursorTexture = 0;
    cursorHotPoint = {0, 0};
    startWidth = 1024;
    startHeight = 768;
    altStartWidth = 960;
    altStartHeight = 600;
    reservedInt4 = -1;
    reservedInt5 = -1;
    reservedInt6 = -1;
    reservedInt7 = 0;
    configDialogMode = 1;
    reservedFlag5 = reservedFlag6 = reservedFlag7 = reservedFlag8 = true;
    reservedFlag9 = reservedFlag10 = reservedFlag11 = true;
    reservedFlag12 = false;
    startFullScreen = true;
    startAtDesktopSize = true;
    runWhenInactive = false;
    reservedFlag14 = reservedFlag15 = reservedFlag16 = false;
    usageReportsEnabled = true;
    writeLogFile = true;
    reservedFlag17 = false;
    singleInstanceOnly = false;
    windowResizable = false;
    reservedFlag18 = false;
    skinOnDevice = false;
    renderJobsEnabled = false;
    reservedFlag19 = reservedFlag20 = reservedFlag21 = reservedFlag22 = reservedFlag23 = false;
    stayVisibleWhenInactive = false;
    fullScreenToggleAllowed = true;
    renderJobsMode = 0;
    reservedInt8 = 2;
    fullScreenStyleD3D9 = 1;
    fullScreenStyleD3D11 = 1;
    reservedUInt1 = 0;
    reservedFlag24 = reservedFlag25 = reservedFlag26 = reservedFlag27 = false;
    reservedFlag28 = true;
    reservedFlag29 = false;
    shallowDepthBuffers = false;
    reservedFlag30 = false;
    reservedInt9 = 0;
    reservedInt10 = 0;
    reservedInt11 = 1;
    reservedInt12 = 0;
    reservedInt13 = 0;
    reservedFlag31 = true;
    reservedInt14 = 0;
    reservedInt15 = 1;
    reservedFlag32 = reservedFlag33 = reservedFlag34 = reservedFlag35 = reservedFlag36 = false;
    reservedFlag37 = true;
    reservedInt16 = 0;
    reservedEnum1 = 0;
    reservedFlag38 = true;
    reservedFlag39 = false;
    reservedFlag40 = false;
    reservedFlag41 = false;
}

void ApplicationSettings::CheckConsistency()
{
    Super::CheckConsistency();
    if (colorSpace < 0)
        colorSpace = 0;
    else if (colorSpace > 1)
        colorSpace = 1;
    if (logDetailModes.size() != uint32_t(kLogDetailModeCount))
        ResizeLogDetailModes(logDetailModes);
}

void ApplicationSettings::ApplyDefaultCursor() const
{
    const ApplicationSettingsHooks& hooks = GetApplicationSettingsHooks();
    // The cursor service resolves the reference; an id that names no texture
    // falls back to the system arrow there.
    if (hooks.installDefaultCursor)
        hooks.installDefaultCursor(cursorTexture, cursorHotPoint.x, cursorHotPoint.y);
}

void ApplicationSettings::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    const ApplicationSettingsHooks& hooks = GetApplicationSettingsHooks();
    if ((mode == 1 || mode == 2) && hooks.hasGraphicsDevice && hooks.hasGraphicsDevice())
        ApplyDefaultCursor();
    if (hooks.setLogDetailMode)
    {
        for (int type = 0; type < kLogDetailModeCount; ++type)
            hooks.setLogDetailMode(type, type < int(logDetailModes.size()) ? logDetailModes[uint32_t(type)] : 1);
    }
}

void ApplicationSettings::InitType()
{
    for (const FormerName& name : kFormerNames)
        RegisterFormerFieldName("ApplicationSettings", name.former, name.current);
}

void ApplicationSettings::PostInitType()
{
    if (const ApplicationSettings* settings = GetApplicationSettings())
        settings->ApplyDefaultCursor();
}

ApplicationSettings* GetApplicationSettings()
{
    return static_cast<ApplicationSettings*>(GetManager(kApplicationSettingsSlot));
}

int GetColorSpace()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings ? settings->colorSpace : -1;
}

void ColorToActiveSpace(Color& dst, const Color& color)
{
    dst = color;
    if (GetColorSpace() == kColorSpaceLinear)
    {
        dst.r = SrgbToLinear(color.r);
        dst.g = SrgbToLinear(color.g);
        dst.b = SrgbToLinear(color.b);
    }
}
