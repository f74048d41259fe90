/*
 * Keeps the process-wide choice of display configuration and answers display queries from
 * in-memory tables. Adapters and monitors are separate lists tied together by equal device names.
 * A mode change copies an offered setting into the adapter's current one, remembers the earlier
 * mode once, and then recomputes the monitor rectangle and the virtual screen; a restore runs the
 * same path backwards. The system configuration is created and released here, while one set from
 * outside is only pointed to.
 */
#include "platform/display/DisplayConfig.h"

#include <algorithm>
#include <cstring>

namespace {

// Built on first use and shared by every caller that finds no configuration set.
StaticDisplayConfig& EmptyConfig()
{
    static StaticDisplayConfig config;
    return config;
}

// The configuration that callers get, not owned through this pointer. It may be the same object as
// s_SystemConfig, which is owned and has to be released.
DisplayConfig* s_Config = nullptr;
DisplayConfig* s_SystemConfig = nullptr;

} // namespace

DisplayConfig& GetDisplayConfig()
{
    return s_Config ? *s_Config : EmptyConfig();
}

void SetDisplayConfig(DisplayConfig* config)
{
    s_Config = config;
}

bool DisplayConfig::ChangeSettings(const char*, const DisplaySettings&)
{
    return false;
}

bool DisplayConfig::RestoreSettings()
{
    return true;
}

bool RestoreDisplayModes()
{
    DisplayConfig& config = GetDisplayConfig();
    // Without a changed mode this succeeds and makes no restore call. It acts on the configuration
    // set at this moment, which need not be the system one.
    return !config.HasChangedSettings() || config.RestoreSettings();
}

void UseSystemDisplayConfig(bool headless)
{
    // Releasing first frees the configuration of an earlier call and leaves s_SystemConfig null,
    // so a headless run, or a failed creation, ends up setting null and thus the empty
    // configuration.
    ReleaseSystemDisplayConfig();
    if (!headless)
        s_SystemConfig = CreateRandrDisplayConfig();
    SetDisplayConfig(s_SystemConfig);
}

void ReleaseSystemDisplayConfig()
{
    // The active pointer is cleared before the object goes, so that it can't dangle. A different
    // configuration set in the meantime stays active.
    if (s_Config == s_SystemConfig)
        s_Config = nullptr;
    DestroyRandrDisplayConfig(s_SystemConfig);
    s_SystemConfig = nullptr;
}

// A null name picks the first attached adapter, while a given name also finds a detached one. The
// result points into the adapters list and becomes invalid when that list is rebuilt or grows.
const StaticDisplayConfig::Adapter* StaticDisplayConfig::FindAdapter(const char* deviceName) const
{
    if (!deviceName)
    {
        for (const Adapter& adapter : adapters)
            if (adapter.info.stateFlags & kDisplayAdapterAttached)
                return &adapter;
        return nullptr;
    }
    for (const Adapter& adapter : adapters)
        if (std::strncmp(adapter.info.deviceName, deviceName, kDisplayNameLength) == 0)
            return &adapter;
    return nullptr;
}

bool StaticDisplayConfig::GetAdapter(int32_t i, DisplayAdapterInfo& out) const
{
    if (i < 0 || size_t(i) >= adapters.size())
        return false;
    out = adapters[size_t(i)].info;
    return true;
}

bool StaticDisplayConfig::GetSettings(const char* deviceName, int32_t i, DisplaySettings& out) const
{
    const Adapter* adapter = FindAdapter(deviceName);
    if (!adapter)
        return false;
    // Both special indices are negative, so they have to be handled before the range check below
    // would reject them.
    if (i == kCurrentDisplaySettings || i == kRegistryDisplaySettings)
    {
        if (i == kRegistryDisplaySettings && !adapter->storedSettingsReadable)
            return false;
        out = adapter->current;
        return true;
    }
    if (i < 0 || size_t(i) >= adapter->settings.size())
        return false;
    out = adapter->settings[size_t(i)];
    return true;
}

// Compares just the fields flagged in the request, and the first match in list order wins. With
// 1920x1080 at 60 and then at 144 on offer, a request without a frequency takes the 60 entry, or
// the 144 entry when index 0 is among the refused tests. The colour depth is not compared.
const DisplaySettings* StaticDisplayConfig::FindOffered(const Adapter& adapter, const DisplaySettings& wanted) const
{
    for (size_t i = 0; i < adapter.settings.size(); ++i)
    {
        const DisplaySettings& offered = adapter.settings[i];
        if (std::find(adapter.refusedTests.begin(), adapter.refusedTests.end(), int32_t(i)) != adapter.refusedTests.end())
            continue;
        if ((wanted.fields & kDisplayFieldWidth) && wanted.width != offered.width)
            continue;
        if ((wanted.fields & kDisplayFieldHeight) && wanted.height != offered.height)
            continue;
        if ((wanted.fields & kDisplayFieldFrequency) && wanted.frequency != offered.frequency)
            continue;
        return &offered;
    }
    return nullptr;
}

bool StaticDisplayConfig::TestSettings(const char* deviceName, const DisplaySettings& wanted) const
{
    const Adapter* adapter = FindAdapter(deviceName);
    return adapter && FindOffered(*adapter, wanted);
}

bool StaticDisplayConfig::ChangeSettings(const char* deviceName, const DisplaySettings& wanted)
{
    Adapter* adapter = const_cast<Adapter*>(FindAdapter(deviceName));
    const DisplaySettings* offered = adapter ? FindOffered(*adapter, wanted) : nullptr;
    // Nothing has been modified up to here, so a refusal leaves adapter and monitors as they were.
    if (!offered)
        return false;
    // The desktop mode is saved on the first change alone. Going from 1920x1080 to 1280x720 and
    // then to 800x600 still restores 1920x1080.
    if (!adapter->changed)
    {
        adapter->desktop = adapter->current;
        adapter->changed = true;
    }
    adapter->current = *offered;
    ResizeMonitorOf(*adapter, offered->width, offered->height);
    return true;
}

bool StaticDisplayConfig::RestoreSettings()
{
    for (Adapter& adapter : adapters)
    {
        if (!adapter.changed)
            continue;
        adapter.current = adapter.desktop;
        adapter.changed = false;
        // Runs after the current mode is put back, since it takes the restored size from there.
        ResizeMonitorOf(adapter, adapter.current.width, adapter.current.height);
    }
    return true;
}

bool StaticDisplayConfig::HasChangedSettings() const
{
    for (const Adapter& adapter : adapters)
        if (adapter.changed)
            return true;
    return false;
}

// Keeps the monitor's top left corner and moves its right and bottom edges; other monitors stay
// where they are. With monitors of 1920x1080 at (0,0) and 1280x1024 at (1920,0), shrinking the
// first to 1280x720 gives a virtual screen of 3200x1024.
void StaticDisplayConfig::ResizeMonitorOf(const Adapter& adapter, int32_t width, int32_t height)
{
    bool first = true;
    for (DisplayMonitorInfo& monitor : monitors)
    {
        if (std::strncmp(monitor.deviceName, adapter.info.deviceName, kDisplayNameLength) == 0)
        {
            monitor.right = monitor.left + width;
            monitor.bottom = monitor.top + height;
            // The monitor at the origin determines the screen size reported as a capability.
            if (monitor.left == 0 && monitor.top == 0)
            {
                screenWidth = width;
                screenHeight = height;
            }
        }
        // The box starts from the first monitor instead of from zero, so a layout away from the
        // origin isn't stretched to include it.
        if (first)
        {
            virtualX = monitor.left;
            virtualY = monitor.top;
            virtualWidth = monitor.right - monitor.left;
            virtualHeight = monitor.bottom - monitor.top;
            first = false;
            continue;
        }
        // The far edges are taken before the origin moves, because they derive from the old origin
        // plus the size. For a box from 0 to 1920 and a monitor from -1280 to 0, right is 1920 and
        // the width becomes 3200; moving the origin first would give 640 for right.
        const int32_t right = std::max(virtualX + virtualWidth, monitor.right);
        const int32_t bottom = std::max(virtualY + virtualHeight, monitor.bottom);
        virtualX = std::min(virtualX, monitor.left);
        virtualY = std::min(virtualY, monitor.top);
        virtualWidth = right - virtualX;
        virtualHeight = bottom - virtualY;
    }
}

bool StaticDisplayConfig::GetMonitor(int32_t i, DisplayMonitorInfo& out) const
{
    if (i < 0 || size_t(i) >= monitors.size())
        return false;
    out = monitors[size_t(i)];
    return true;
}

void StaticDisplayConfig::GetVirtualScreen(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    x = virtualX;
    y = virtualY;
    width = virtualWidth;
    height = virtualHeight;
}

int32_t StaticDisplayConfig::GetCapability(int32_t index) const
{
    switch (index)
    {
    case kDisplayCapWidth: return screenWidth;
    case kDisplayCapHeight: return screenHeight;
    case kDisplayCapBitsPerPixel: return screenBitsPerPixel;
    case kDisplayCapPlanes: return screenPlanes;
    case kDisplayCapDotsPerInch: return dotsPerInch;
    default: return 0;
    }
}

bool StaticDisplayConfig::GetAdapterModes(int32_t adapter, uint32_t format, DisplayList<AdapterMode>& out) const
{
    // Cleared before the check, so a failed query leaves an empty list. A known adapter without
    // modes in the format also gives an empty list, but returns true.
    out.clear();
    if (adapter < 0 || size_t(adapter) >= adapters.size())
        return false;
    for (const AdapterMode& mode : adapters[size_t(adapter)].adapterModes)
        if (mode.format == format)
            out.push_back(mode);
    return true;
}

bool StaticDisplayConfig::GetAdapterCurrentMode(int32_t adapter, AdapterMode& out) const
{
    if (adapter < 0 || size_t(adapter) >= adapters.size())
        return false;
    const DisplaySettings& current = adapters[size_t(adapter)].current;
    out = {current.width, current.height, current.frequency, kAdapterFormatX8R8G8B8};
    return true;
}

int32_t StaticDisplayConfig::GetOutputCount(int32_t adapter) const
{
    // All table adapters appear as outputs of the single adapter 0, so an output index is also an
    // index into adapters. With the output API off the count is 0, and the output queries fail by
    // their range check.
    return outputApi && adapter == 0 ? int32_t(adapters.size()) : 0;
}

bool StaticDisplayConfig::GetOutput(int32_t adapter, int32_t output, OutputInfo& out) const
{
    if (adapter != 0 || output < 0 || output >= GetOutputCount(0))
        return false;
    // An output without a monitor of its name still succeeds, with an all-zero rectangle.
    out = {};
    for (const DisplayMonitorInfo& monitor : monitors)
        if (std::strncmp(monitor.deviceName, adapters[size_t(output)].info.deviceName, kDisplayNameLength) == 0)
            out = {monitor.left, monitor.top, monitor.right, monitor.bottom};
    return true;
}

bool StaticDisplayConfig::GetOutputModes(int32_t adapter, int32_t output, uint32_t format,
                                         DisplayList<OutputMode>& out) const
{
    out.clear();
    if (adapter != 0 || output < 0 || output >= GetOutputCount(0))
        return false;
    for (const OutputMode& mode : adapters[size_t(output)].outputModes)
        if (mode.format == format)
            out.push_back(mode);
    return true;
}

// The returned reference lets the caller fill in modes and flags; it points into the adapters
// list, so the next AddMonitor may invalidate it.
StaticDisplayConfig::Adapter& StaticDisplayConfig::AddMonitor(const char* name, int32_t left, int32_t top,
                                                              int32_t width, int32_t height, int32_t rate)
{
    Adapter adapter;
    // Copies at most 31 characters into a zeroed array of 32, which keeps the terminator for
    // longer names.
    std::strncpy(adapter.info.deviceName, name, kDisplayNameLength - 1);
    adapter.info.stateFlags = kDisplayAdapterAttached;
    adapter.current = {kDisplayFieldBitsPerPixel | kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency, 32,
                       width, height, rate};
    adapters.push_back(adapter);

    DisplayMonitorInfo monitor;
    monitor.left = left;
    monitor.top = top;
    monitor.right = left + width;
    monitor.bottom = top + height;
    std::strncpy(monitor.deviceName, name, kDisplayNameLength - 1);
    monitors.push_back(monitor);

    int32_t minX = left, minY = top, maxX = left + width, maxY = top + height;
    for (const DisplayMonitorInfo& m : monitors)
    {
        minX = std::min(minX, m.left);
        minY = std::min(minY, m.top);
        maxX = std::max(maxX, m.right);
        maxY = std::max(maxY, m.bottom);
    }
    virtualX = minX;
    virtualY = minY;
    virtualWidth = maxX - minX;
    virtualHeight = maxY - minY;
    // The first monitor sets the screen size wherever it lies; a later one replaces it only when
    // placed at the origin.
    if (monitors.size() == 1 || (left == 0 && top == 0))
    {
        screenWidth = width;
        screenHeight = height;
        screenBitsPerPixel = 32;
    }
    return adapters.back();
}
