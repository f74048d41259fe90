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

struct FrameHookTable
{
    FrameHook frameHooks[kFrameHookCount] = {};
};

FrameHookTable& GetFrameHookTable();
void SetFrameHook(int number, FrameHook hook);
FrameHook GetFrameHook(int number);

// Fills the shell's own hooks (1: the wait for the target frame rate and the
// time manager's advance), those of the job-system facade (12) and those
// of the phase scheduler (31, 34, 37, 42, 52, 55, 57, 65, 79) and the component
// update lists (fixed update 36, update 51, late update 63), the input
// manager's (24 axes, 46 and 93 keyboard capture, 90 frame end, 91 event queue), the delayed calls
// (27 early, 43 fixed step while the world runs, 53 and 66 update, 84 after
// rendering when the frame tick flag is set), and hands the scheduler the job
// queue.
void InstallCoreLoopHooks();

// The frame rate that frame pacing holds the loop to; 0 or less: no limit.
void SetTargetFrameRate(float rate);
float GetTargetFrameRate();

// The byte the frame tick sets before each run of the hooks.
uint8_t& GetFrameTickFlag();
// The run state (IsWorldRunning, kept with the manager table): the frame loop
// takes a copy at the start of each pass.
bool IsWorldRunningThisFrame();
// Whether the graphics device is ready for the last graph phase; installed by
// the device layer, absent (not ready) while there is no device.
using DeviceReadyQuery = bool (*)();
void SetDeviceReadyQuery(DeviceReadyQuery query);

// Calls the hooks in order, skipping empty ones; a nested call is refused with
// a logged error and the outer frame goes on.
void RunFrameHooks();
