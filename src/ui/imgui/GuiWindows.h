#pragma once

#include <cstdint>

struct ControlIdList;
struct GuiState;

// The windows of one display. Windows themselves (their functions, dragging,
// drawing) come with the window code; until then a list holds no window and
// the calls below keep the dispatch's order points without doing anything.
struct WindowList
{
    int32_t focusedWindowId = -1;
    int32_t modalWindowId = -1;
};

void DestroyWindowList(WindowList* list);
bool HasModalWindow(const WindowList* list);
// The id list of the focused window, null when no window has focus.
ControlIdList* FocusedWindowIdList(WindowList* list);
// The id of the window whose function runs now, -1 outside one.
int32_t CurrentWindowId(const GuiState& state);
// The dispatch's order points: windows begin, end (which draws them on
// repaint) and the modal window is drawn.
void BeginGuiWindows(GuiState& state, bool ignoreModal);
void EndGuiWindows(GuiState& state);
void DrawModalGuiWindow(GuiState& state);
// Drops what the list holds for one event only.
void ReleaseWindowListEventHandles(WindowList* list);
