#pragma once

#include "platform/windows/MonitorTable.h"

#include <cstdint>

// The desktop's monitors, read once at start-up into the process's monitor
// table (at most eight, record 0 the primary one), and the displays a script
// can render to.

// Source line of the OpenGL back end's refusal to open a further display.
constexpr int kOpenDisplayWindowStubLine = 19;

// Fills the table from the display configuration; true.
bool InitMonitorTable();
void EnumerateMonitors();
int32_t GetPrimaryMonitorIndex();
bool IsDisplayActive(int32_t n);
// The outputs stay untouched for an n outside the table.
void GetDisplayNativeSize(int32_t n, int32_t& width, int32_t& height);
void GetDisplayRenderSize(int32_t n, int32_t& width, int32_t& height);
// The active display that holds the point, y measured upwards from the bottom
// of display 0, with the point in its own pixels; 0 with the outputs untouched
// when none does.
int32_t DisplayFromScreenPoint(int32_t x, int32_t y, int32_t& localX, int32_t& localY);
// Opens display n for rendering through the screen manager's multi-display
// mode; false for an n outside the table or a monitor that was not found.
bool ActivateDisplay(int32_t n, int32_t width, int32_t height, int32_t refreshRate);
// Resizes and moves the window of display n; sizes below 1 keep the current one.
void SetDisplayRenderingParams(int32_t n, int32_t width, int32_t height, int32_t x, int32_t y);

// Hands the display operations above to the script bindings.
void InstallScriptDisplayServices();

// What the OpenGL back end answers for further displays on this platform: it
// opens none (logged) and presents none.
bool OpenDisplayWindowStub(int32_t n);
bool PresentDisplayWindowStub(int32_t n);
