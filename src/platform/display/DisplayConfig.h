#pragma once

#include "core/containers/StringArray.h"

#include <cstdint>
#include <vector>

// What the screen code asks of the desktop's display configuration: the
// adapters and monitors, the display settings each device offers, a test of a
// mode change, the virtual screen and the screen's capabilities. The Windows
// vocabulary (state flags, settings fields, capability numbers, mode formats)
// is kept so that callers read as the display code of any player does; on
// Linux RandR answers, and tests and headless runs use a static table.

// Adapter state flag: the adapter is part of the desktop.
constexpr uint32_t kDisplayAdapterAttached = 1;

// Which fields of DisplaySettings are filled.
constexpr uint32_t kDisplayFieldBitsPerPixel = 0x40000;
constexpr uint32_t kDisplayFieldWidth = 0x80000;
constexpr uint32_t kDisplayFieldHeight = 0x100000;
constexpr uint32_t kDisplayFieldFrequency = 0x400000;

// Device capability numbers.
constexpr int kDisplayCapWidth = 8;
constexpr int kDisplayCapHeight = 10;
constexpr int kDisplayCapBitsPerPixel = 12;
constexpr int kDisplayCapPlanes = 14;
constexpr int kDisplayCapDotsPerInch = 88;

// Mode-list formats: the four adapter formats of the older API and the one
// output format of the newer one.
constexpr uint32_t kAdapterFormatX8R8G8B8 = 22;
constexpr uint32_t kAdapterFormatR5G6B5 = 23;
constexpr uint32_t kAdapterFormatX1R5G5B5 = 24;
constexpr uint32_t kAdapterFormatA2R10G10B10 = 35;
constexpr uint32_t kOutputFormatR8G8B8A8 = 28;

constexpr int kDisplayNameLength = 32;

struct DisplayAdapterInfo
{
    char deviceName[kDisplayNameLength] = {};
    uint32_t stateFlags = 0;
};

struct DisplaySettings
{
    uint32_t fields = 0;
    int32_t bitsPerPixel = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frequency = 0;
};

struct DisplayMonitorInfo
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    char deviceName[kDisplayNameLength] = {};
};

// One mode of an adapter in one format.
struct AdapterMode
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    uint32_t format = kAdapterFormatX8R8G8B8;
};

// One mode of an output; the refresh rate is numerator / denominator.
struct OutputMode
{
    int32_t width = 0;
    int32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 1;
    uint32_t format = kOutputFormatR8G8B8A8;
};

// An output of an adapter, with its desktop position.
struct OutputInfo
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

template <class T> using DisplayList = std::vector<T, StandardAllocator<T, MemoryCategory::Default>>;

// Settings index of the current mode and of the stored (registry) mode.
constexpr int32_t kCurrentDisplaySettings = -1;
constexpr int32_t kRegistryDisplaySettings = -2;

class DisplayConfig
{
public:
    virtual ~DisplayConfig() = default;

    // Adapter i; false past the last one.
    virtual bool GetAdapter(int32_t i, DisplayAdapterInfo& out) const = 0;
    // Settings i of the device (null: the default display), or the current
    // or the stored mode; false when there is no such setting.
    virtual bool GetSettings(const char* deviceName, int32_t i, DisplaySettings& out) const = 0;
    // Whether a change of the device to the settings would be accepted;
    // nothing changes.
    virtual bool TestSettings(const char* deviceName, const DisplaySettings& settings) const = 0;
    virtual int32_t GetMonitorCount() const = 0;
    virtual bool GetMonitor(int32_t i, DisplayMonitorInfo& out) const = 0;
    // The rectangle that spans every monitor.
    virtual void GetVirtualScreen(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const = 0;
    // A capability of the screen (kDisplayCap...); 0 for an unknown one.
    virtual int32_t GetCapability(int32_t index) const = 0;

    // The older API's adapter modes of one format, and the adapter's current
    // mode; false for an unknown adapter.
    virtual bool GetAdapterModes(int32_t adapter, uint32_t format, DisplayList<AdapterMode>& out) const = 0;
    virtual bool GetAdapterCurrentMode(int32_t adapter, AdapterMode& out) const = 0;
    // The newer API: false when its library is unavailable. Outputs are listed
    // per adapter; a mode query fails for an unknown output.
    virtual bool HasOutputApi() const = 0;
    virtual int32_t GetOutputAdapterCount() const = 0;
    virtual int32_t GetOutputCount(int32_t adapter) const = 0;
    virtual bool GetOutput(int32_t adapter, int32_t output, OutputInfo& out) const = 0;
    virtual bool GetOutputModes(int32_t adapter, int32_t output, uint32_t format, DisplayList<OutputMode>& out) const = 0;

    // Switches the device (null: the default display) to a mode it offers
    // (the width, height and, when its field is set, the frequency of the
    // settings). The mode each device had before its first change is kept
    // for RestoreSettings. False, with nothing changed, when the device does
    // not offer the mode or refuses it; a configuration that cannot change
    // modes always answers false.
    virtual bool ChangeSettings(const char* deviceName, const DisplaySettings& settings);
    // Puts every changed device back to the mode it had before its first
    // change; true when no device is left changed.
    virtual bool RestoreSettings();
    virtual bool HasChangedSettings() const { return false; }
};

// Gives the desktop its modes back: the quit, the shutdown and a fatal error
// call it so that no run leaves a display in the mode it switched to.
bool RestoreDisplayModes();

// The process's configuration; a static empty one until another is set (a
// headless run sees no monitors, which the screen code handles).
DisplayConfig& GetDisplayConfig();
// Null restores the empty configuration; the caller keeps ownership.
void SetDisplayConfig(DisplayConfig* config);

// A configuration from tables, for tests and headless runs.
class StaticDisplayConfig : public DisplayConfig
{
public:
    struct Adapter
    {
        DisplayAdapterInfo info;
        bool storedSettingsReadable = true;
        DisplaySettings current;
        DisplayList<DisplaySettings> settings;
        // Settings index i passes the change test unless listed here.
        DisplayList<int32_t> refusedTests;
        DisplayList<AdapterMode> adapterModes;
        DisplayList<OutputMode> outputModes;
        // The current mode before the first change, while changed.
        bool changed = false;
        DisplaySettings desktop;
    };

    DisplayList<Adapter> adapters;
    DisplayList<DisplayMonitorInfo> monitors;
    int32_t virtualX = 0, virtualY = 0, virtualWidth = 0, virtualHeight = 0;
    // Capabilities 8, 10, 12, 14 and 88.
    int32_t screenWidth = 0, screenHeight = 0, screenBitsPerPixel = 0, screenPlanes = 1, dotsPerInch = 96;
    bool outputApi = true;

    bool GetAdapter(int32_t i, DisplayAdapterInfo& out) const override;
    bool GetSettings(const char* deviceName, int32_t i, DisplaySettings& out) const override;
    bool TestSettings(const char* deviceName, const DisplaySettings& settings) const override;
    int32_t GetMonitorCount() const override { return int32_t(monitors.size()); }
    bool GetMonitor(int32_t i, DisplayMonitorInfo& out) const override;
    void GetVirtualScreen(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
    int32_t GetCapability(int32_t index) const override;
    bool GetAdapterModes(int32_t adapter, uint32_t format, DisplayList<AdapterMode>& out) const override;
    bool GetAdapterCurrentMode(int32_t adapter, AdapterMode& out) const override;
    bool HasOutputApi() const override { return outputApi; }
    int32_t GetOutputAdapterCount() const override { return outputApi ? 1 : 0; }
    int32_t GetOutputCount(int32_t adapter) const override;
    bool GetOutput(int32_t adapter, int32_t output, OutputInfo& out) const override;
    bool GetOutputModes(int32_t adapter, int32_t output, uint32_t format, DisplayList<OutputMode>& out) const override;
    // A change takes an offered setting as the current one and resizes the
    // adapter's monitor and the virtual screen with it.
    bool ChangeSettings(const char* deviceName, const DisplaySettings& settings) override;
    bool RestoreSettings() override;
    bool HasChangedSettings() const override;

    // Adds an attached adapter whose monitor covers the rectangle and whose
    // current mode is its size at 32 bits and the rate; the virtual screen
    // and the screen capabilities follow.
    Adapter& AddMonitor(const char* name, int32_t left, int32_t top, int32_t width, int32_t height, int32_t rate = 60);

private:
    const Adapter* FindAdapter(const char* deviceName) const;
    // The offered setting a change to the settings would take; null for none.
    const DisplaySettings* FindOffered(const Adapter& adapter, const DisplaySettings& wanted) const;
    void ResizeMonitorOf(const Adapter& adapter, int32_t width, int32_t height);
};

// The configuration the run uses: the empty one for a headless run, else the
// X server's when one can be reached (the empty one otherwise). Released with
// ReleaseSystemDisplayConfig.
void UseSystemDisplayConfig(bool headless);
void ReleaseSystemDisplayConfig();

// The X server's configuration through RandR 1.5; null when no display can be
// opened or the server lacks the extension. Freed with DestroyRandrDisplayConfig.
DisplayConfig* CreateRandrDisplayConfig();
void DestroyRandrDisplayConfig(DisplayConfig* config);
