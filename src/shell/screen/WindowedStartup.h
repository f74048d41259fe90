#pragma once

#include "app/quality/QualityLevels.h"

#include <cstdint>

// The windowed half of the start-up: the main window before the engine's
// graphics, then the configuration dialog, the monitor, the command line's
// screen values and the screen itself from the stored preferences.

// Window-position flags of the move to the preferred monitor: no size, no
// Z-order change, no redraw, no activation.
constexpr uint32_t kMonitorPlacementFlags = 29;

// Registers the main window class and makes the main window (fatal on failure).
void CreatePlayerMainWindow();
// The steps between the engine's start and the first scene; false when the
// user cancelled the configuration dialog (the run then ends unshown).
bool PrepareWindowedRun();
// Shows the configuration dialog when the settings or the keys held ask for
// it; false only when the user cancelled it.
bool RunStartupConfigDialog();
// The stored window size and mode through the screen manager; false when the
// screen refused them.
bool InitScreenFromPreferences();

