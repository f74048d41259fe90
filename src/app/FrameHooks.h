#pragma once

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

// Fills the shell's own hooks.
void InstallCoreLoopHooks();

// Calls the hooks in order, skipping empty ones; a nested call is refused with
// a logged error and the outer frame goes on.
void RunFrameHooks();
