#pragma once

#include <cstdint>

// The immediate-mode GUI module: its initialiser adds the bindings, create and
// destroy callbacks; while the interface exists it owns frame-hook slot 47
// (the queued input) and the render path's GUI repaint.
constexpr int kImmediateGuiInputHookSlot = 47;

void RegisterModule_ImmediateGui();
void CreateImmediateGuiModule();
void DestroyImmediateGuiModule();
// The GUI's script bindings (added with the GUI's script API).
void RegisterImmediateGuiBindings();
