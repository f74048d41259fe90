/*
 * Keeps the process's monitor table and answers display queries from it. Enumeration rebuilds the
 * records from the display configuration, and activation and window placement then change single
 * records. The size queries and the search for the display under a point read those same records,
 * so they follow each successful placement. Scripts reach these operations through a table of
 * functions installed at the end.
 */
#include "shell/screen/Monitors.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/display/DisplayConfig.h"
#include "bindings/CursorLogDisplayBindings.h"
#include "shell/ProgramEntry.h"
#include "shell/screen/WindowsScreenManager.h"

#include <algorithm>
#include <cstring>

namespace {

bool ByPosition(const MonitorRecord& a, const MonitorRecord& b)
{
    return a.left != b.left ? a.left < b.left : a.top < b.top;
}

// The taskbar's full-screen mark; without a window layer that offers one
// there is nothing to mark, and the next activation asks again.
void MarkFullScreenOnTaskbar(void* window)
{
    const ScreenWindowOps& ops = GetScreenWindowOps();
    if (ops.markFullScreen)
        ops.markFullScreen(window);
}

} // namespace

bool InitMonitorTable()
{
    // The configuration is selected first because the enumeration reads it.
    UseSystemDisplayConfig(GetShellState().windowless);
    EnumerateMonitors();
    return true;
}

// Works in three passes: attached adapters claim records, monitors fill in their rectangles by
// device name, and sorting then settles the final indices. An index or record pointer kept from
// before the call may mean another monitor afterwards.
void EnumerateMonitors()
{
    MonitorTable& table = GetMonitorTable();
    const int32_t previousPrimary = table.primaryIndex;
    for (MonitorRecord& record : table.records)
        record = MonitorRecord();
    table.count = 0;
    const DisplayConfig& config = GetDisplayConfig();

    DisplayAdapterInfo adapter;
    // Skipped adapters take no record, so i can run ahead of table.count; only accepted ones count
    // towards kMaxMonitors.
    for (int32_t i = 0; table.count < kMaxMonitors && config.GetAdapter(i, adapter); ++i)
    {
        DisplaySettings stored;
        if (!(adapter.stateFlags & kDisplayAdapterAttached) ||
            !config.GetSettings(adapter.deviceName, kRegistryDisplaySettings, stored))
            continue;
        MonitorRecord& record = table.records[table.count];
        record.index = record.deviceIndex = table.count;
        // Provisional, like the indices above: the last loop renumbers the records after sorting
        // and clears this mark.
        record.primary = table.count == 0;
        std::memcpy(record.deviceName, adapter.deviceName, sizeof(record.deviceName) - 1);
        ++table.count;
    }

    DisplayMonitorInfo monitor;
    for (int32_t i = 0; i < config.GetMonitorCount(); ++i)
    {
        if (!config.GetMonitor(i, monitor))
            continue;
        for (MonitorRecord& record : table.records)
        {
            // Unused records have an empty name, and the second test keeps a monitor without a
            // name from matching one of them.
            if (std::strncmp(record.deviceName, monitor.deviceName, sizeof(record.deviceName)) != 0 ||
                record.deviceName[0] == 0)
                continue;
            record.nativeWidth = record.renderWidth = monitor.right - monitor.left;
            record.nativeHeight = record.renderHeight = monitor.bottom - monitor.top;
            record.left = record.windowLeft = monitor.left;
            record.top = record.windowTop = monitor.top;
            record.window = nullptr;
            record.present = 1;
            table.desktopOriginX = std::min(table.desktopOriginX, monitor.left);
            table.desktopOriginY = std::min(table.desktopOriginY, monitor.top);
            break;
        }
    }

    MonitorRecord* records = table.records;
    const int32_t count = table.count;
    std::sort(records, records + count, ByPosition);
    // The monitor at the desktop's origin is the primary one; the previous index serves only when
    // none sits at 0,0.
    int32_t primary = previousPrimary;
    for (int32_t i = 0; i < count; ++i)
        if (records[i].left == 0 && records[i].top == 0)
        {
            primary = i;
            break;
        }
    // Moves the primary to record 0 and sorts the rest again, since the swap can break their
    // order. With left edges -3840, -1920 and 0, primary is 2: the swap gives 0, -1920, -3840 and
    // the second sort 0, -3840, -1920.
    if (primary > 0 && primary < count && count >= 2)
    {
        std::swap(records[0], records[primary]);
        std::sort(records + 1, records + count, ByPosition);
    }
    for (int32_t i = 0; i < count; ++i)
    {
        records[i].index = records[i].deviceIndex = i;
        records[i].primary = 0;
    }
    table.primaryIndex = 0;
    // Runs for an empty table too, so record 0 is marked present and active even when no adapter
    // was accepted.
    records[0].present = records[0].active = records[0].primary = 1;
}

int32_t GetPrimaryMonitorIndex()
{
    return GetMonitorTable().primaryIndex;
}

bool IsDisplayActive(int32_t n)
{
    // Display 0 counts as active without a look at the table.
    if (n == 0)
        return true;
    const MonitorRecord* record = n > 0 ? GetMonitorInfo(n) : nullptr;
    return record && record->active;
}

void GetDisplayNativeSize(int32_t n, int32_t& width, int32_t& height)
{
    if (const MonitorRecord* record = GetMonitorInfo(n))
    {
        width = record->nativeWidth;
        height = record->nativeHeight;
    }
}

void GetDisplayRenderSize(int32_t n, int32_t& width, int32_t& height)
{
    if (const MonitorRecord* record = GetMonitorInfo(n))
    {
        width = record->renderWidth;
        height = record->renderHeight;
    }
}

int32_t DisplayFromScreenPoint(int32_t x, int32_t y, int32_t& localX, int32_t& localY)
{
    const MonitorTable& table = GetMonitorTable();
    for (int32_t i = 0; i < kMaxMonitors && i < table.count; ++i)
    {
        const MonitorRecord& record = table.records[i];
        if (!record.active)
            continue;
        // Window tops count downwards and y upwards, so the window's lower edge is converted
        // first. With display 0 1080 high, a window at top 0 and 720 high has bottom 360: y from
        // 360 to 1079 hits it, and y 400 becomes localY 40.
        const int32_t bottom = table.records[0].nativeHeight - record.windowTop - record.renderHeight;
        if (x >= record.windowLeft && x < record.windowLeft + record.renderWidth && y >= bottom &&
            y < bottom + record.renderHeight)
        {
            localX = x - record.windowLeft;
            localY = y - bottom;
            return i;
        }
    }
    return 0;
}

// Display 0 only takes over the main window; any other display is sized, opened on the device and
// marked active by the device's answer. The result tells whether multi-display mode is on, while
// record->active tells whether the device opened the display.
bool ActivateDisplay(int32_t n, int32_t width, int32_t height, int32_t refreshRate)
{
    MonitorRecord* record = GetMonitorInfo(n);
    if (!record || !record->present)
        return false;
    WindowsScreenManager* manager = GetWindowsScreenManager();
    const bool multiDisplay = manager && manager->EnsureMultiDisplay();
    if (!multiDisplay)
        return false;
    MonitorTable& table = GetMonitorTable();
    void* mainWindow = GetShellState().mainWindow;
    if (n == 0)
        record->window = mainWindow;
    else
    {
        if (width > 0 && height > 0)
        {
            // Each side is capped on its own: 2560 by 1440 asked of a 1920 by 1080 monitor gives
            // 1920 by 1080. A size with either side at 0 or below keeps the current one.
            record->renderWidth = std::min(record->nativeWidth, width);
            record->renderHeight = std::min(record->nativeHeight, height);
        }
        record->refreshRate = refreshRate;
        GraphicsDevice* device = GetActiveGraphicsDevice();
        if (device)
        {
            GraphicsDeviceThreadGuard guard;
            record->active = device->OpenDisplay(record->deviceIndex);
        }
        else
            record->active = 0;
        ++table.activatedDisplayCount;
        const ScreenWindowOps& ops = GetScreenWindowOps();
        if (ops.placeWindow)
        {
            ScreenPlacement placement;
            // The main window moves to the primary monitor's corner and goes topmost, keeping its
            // size.
            placement.x = table.records[0].left;
            placement.y = table.records[0].top;
            placement.zOrder = ScreenZOrder::Topmost;
            placement.keepSize = true;
            placement.noActivate = false;
            ops.placeWindow(mainWindow, placement);
        }
    }
    MarkFullScreenOnTaskbar(record->window);
    return multiDisplay;
}

void SetDisplayRenderingParams(int32_t n, int32_t width, int32_t height, int32_t x, int32_t y)
{
    MonitorRecord* record = GetMonitorInfo(n);
    if (!record)
        return;
    ScreenPlacement placement;
    placement.width = width < 1 ? record->renderWidth : std::min(record->nativeWidth, width);
    placement.height = height < 1 ? record->renderHeight : std::min(record->nativeHeight, height);
    // The position is relative to the monitor's own corner: x 100 on a monitor whose left is 1920
    // gives 2020.
    placement.x = record->left + x;
    placement.y = record->top + y;
    placement.noActivate = false;
    const ScreenWindowOps& ops = GetScreenWindowOps();
    // The record changes only after the window was really placed, so the point search never works
    // with a rectangle the window did not take.
    if (!ops.placeWindow || !ops.placeWindow(record->window, placement))
        return;
    record->renderWidth = placement.width;
    record->renderHeight = placement.height;
    record->windowLeft = placement.x;
    record->windowTop = placement.y;
}

bool OpenDisplayWindowStub(int32_t n)
{
    const MonitorRecord* record = GetMonitorInfo(n);
    // Only a found, non-primary monitor is worth a message; other numbers are refused silently.
    if (record && record->present && !record->primary)
        LogMessage("OpenGL cannot open a further display on this platform", 0, __FILE__, kOpenDisplayWindowStubLine, 1);
    return false;
}

bool PresentDisplayWindowStub(int32_t)
{
    return false;
}

namespace
{

int32_t ScriptDisplayCount()
{
    return GetMonitorCount();
}

// Entries are matched by position. The two size queries share a signature, so swapping them would
// still compile. The table is static because its address is handed over.
const ScriptDisplayServices kScriptDisplayServices = {&ScriptDisplayCount,   &GetDisplayNativeSize,
                                                      &GetDisplayRenderSize, &ActivateDisplay,
                                                      &SetDisplayRenderingParams, &DisplayFromScreenPoint};

} // namespace

void InstallScriptDisplayServices()
{
    SetScriptDisplayServices(&kScriptDisplayServices);
}
