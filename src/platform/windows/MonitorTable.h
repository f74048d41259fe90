#pragma once

#include <cstdint>

// One physical display, as start-up enumerates them.
struct MonitorRecord
{
    void* window = nullptr;
    int32_t index = 0;
    int32_t deviceIndex = 0;
    int32_t nativeWidth = 0;
    int32_t nativeHeight = 0;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t windowLeft = 0;
    int32_t windowTop = 0;
    int32_t refreshRate = 0;
    char deviceName[32] = {};
    uint8_t present = 0;
    uint8_t active = 0;
    uint8_t primary = 0;
};

constexpr int kMaxMonitors = 8;

// The process's monitor table; empty until start-up fills it.
struct MonitorTable
{
    MonitorRecord records[kMaxMonitors];
    int32_t count = 0;
    int32_t primaryIndex = 0;
    int32_t desktopOriginX = 0;
    int32_t desktopOriginY = 0;
    int32_t activatedDisplayCount = 0;
};

MonitorTable& GetMonitorTable();

int GetMonitorCount();
// Null when n is outside 0 to count - 1.
MonitorRecord* GetMonitorInfo(int n);
