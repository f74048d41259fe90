#pragma once

#include "object/ManagerTable.h"

#include <cstdint>

// One frame is one call of RunFrameHooks: a fixed sequence of optional hooks,
// each filled by the module that owns it when it registers. Hooks are numbered
// 1 to 98 in call order; 33 to 43 form the fixed-step block.
using FrameHook = void (*)();

constexpr int kFrameHookCount = 98;
constexpr int kFirstFixedStepHook = 33;
constexpr int kLastFixedStepHook = 43;
// Source line of the logged error for a nested RunFrameHooks.
constexpr int kFrameHookReentryLine = 56;

using DisplayHook = void (*)(int32_t display);

// The points inside the shell's own steps where modules add work.
struct FrameSubHooks
{
    // Called by hook 88.
    FrameHook renderOverlay = nullptr;
    // In this order by hook 68, the camera rendering and the screenshot code.
    FrameHook beforeCameras = nullptr;
    FrameHook beforeCamerasSecond = nullptr;
    // In this order by hook 81 and the screenshot code.
    FrameHook beforeRender = nullptr;
    FrameHook beforeRenderSecond = nullptr;
    // After each display is rendered, and before each display's overlays.
    DisplayHook displayRendered = nullptr;
    DisplayHook displayOverlay = nullptr;
    // The immediate-mode GUI's repaint of a display, right after its overlays.
    DisplayHook guiRepaint = nullptr;
    // Called by hooks 64, 21 and 84.
    FrameHook lateFrame = nullptr;
    FrameHook afterRenderTexturePurge = nullptr;
    FrameHook afterDeferred = nullptr;
};

struct FrameHookTable
{
    FrameHook frameHooks[kFrameHookCount] = {};
    FrameSubHooks subHooks;
};

FrameHookTable& GetFrameHookTable();
void SetFrameHook(int number, FrameHook hook);
FrameHook GetFrameHook(int number);
// Told of every SetFrameHook: the slot, the hook it held and the new one. The
// player's wiring test lists with it which start-up step fills which slot,
// so that no step silently replaces another's hook.
using FrameHookWriteObserver = void (*)(int number, FrameHook previous, FrameHook hook);
void SetFrameHookWriteObserver(FrameHookWriteObserver observer);

// The frame rate that frame pacing holds the loop to when the quality level
// does not sync to the display. 0 or less asks for the default rate, which
// leaves the loop unpaced; rates above the maximum are held to it.
constexpr int32_t kDefaultTargetFrameRate = 0;
constexpr int32_t kMaximumTargetFrameRate = 1000;
constexpr int32_t kFallbackRefreshRate = 60;
void SetTargetFrameRate(int32_t rate);
int32_t GetTargetFrameRate();

// What frame pacing asks of the display side; each is optional.
struct FramePacingServices
{
    // The quality level's vertical-sync count (0: no sync); without it the
    // current quality level answers.
    int32_t (*vsyncCount)() = nullptr;
    // The sync interval the device really uses this frame.
    int32_t (*effectiveSyncInterval)() = nullptr;
    // The screen's current refresh rate (0 or less: unknown).
    int32_t (*refreshRate)() = nullptr;
    // The network module paces itself; otherwise it may hold pacing back.
    bool (*networkAllowsPacing)() = nullptr;
};
FramePacingServices& GetFramePacingServices();

// The motion-data step at frame start: when a camera wants motion data, the
// renderables and the cameras keep this frame's transforms and view-projections.
// Installed by the camera manager; empty while there is none.
using MotionDataStep = void (*)();
void SetMotionDataStep(MotionDataStep step);
MotionDataStep GetMotionDataStep();

struct FramePacing
{
    // False when the display or a module paces the frame instead.
    bool paced = false;
    int32_t rate = 0;
    bool vsync = false;
};
// The rate of this frame: refresh / v while the quality level syncs v times
// and the device does not already wait, else the target frame rate; clamped.
FramePacing ComputeFramePacing();
// Hook 1: the wait for the frame's turn, then the clocks' advance.
void PaceFrame();

// FrameRunning: the frame tick sets it before each run of the hooks; the
// shell's hooks render, present and take screenshots only while it is set.
uint8_t& GetFrameTickFlag();
// A device frame ended and is not yet in the window.
bool& GetPresentPending();
// The screen finished a resolution change; one more present is owed.
bool& GetResolutionPresentPending();
// Installed by another module; called with 1 before and 0 after each present
// to the window.
using WindowPresentCallback = void (*)(int32_t phase);
void SetWindowPresentCallback(WindowPresentCallback callback);
WindowPresentCallback GetWindowPresentCallback();
// Hook 89 asks the screen whether a resolution change just finished.
using ResolutionChangeQuery = bool (*)();
void SetResolutionChangeQuery(ResolutionChangeQuery query);
ResolutionChangeQuery GetResolutionChangeQuery();
// The run state (IsWorldRunning, kept with the manager table): the frame loop
// takes a copy at the start of each pass.
bool IsWorldRunningThisFrame();
// The application's run state: 0 while it runs; any other value is a state
// without running (2 while paused). The shell writes it as its state changes.
int32_t GetApplicationRunState();
void SetApplicationRunState(int32_t state);
// Whether the graphics device is ready for the last graph phase; installed by
// the device layer, absent (not ready) while there is no device.
using DeviceReadyQuery = bool (*)();
void SetDeviceReadyQuery(DeviceReadyQuery query);
DeviceReadyQuery GetDeviceReadyQuery();

// Calls the hooks in order, skipping empty ones; a nested call is refused with
// a logged error and the outer frame goes on.
void RunFrameHooks();
