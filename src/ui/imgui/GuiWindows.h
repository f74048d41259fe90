#pragma once

#include "core/memory/DynamicArray.h"
#include "core/script/ScriptRuntimeTypes.h"
#include "math/Matrix4x4.h"
#include "scene/script/GuiControlIdList.h"
#include "ui/imgui/GuiConstants.h"
#include "ui/imgui/GuiState.h"

#include <cstdint>

struct ControlContent;
class ScriptObject;

// One floating window a script declared: where it is, its order, what it
// shows and the state it was declared under.
struct GuiWindow
{
    int32_t id = 0;
    ControlIdList controlIds;
    GuiRect rect;
    int32_t depth = -1;
    Utf16Text title;
    Utf16Text tooltip;
    int32_t image = 0;
    uint8_t used = 0;
    uint8_t moved = 0;
    uint8_t forceRect = 0;
    ScriptHandle function = 0;
    ScriptHandle skin = 0;
    ScriptHandle style = 0;
    float colour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    float backgroundColour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    float contentColour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    Matrix4x4 matrix;
    uint8_t enabled = 1;

    void ReleaseHandles();
};

// The windows of one display, front (index 0) to back; the modal window is
// kept apart.
struct WindowList
{
    ~WindowList();
    DynamicArray<GuiWindow*> windows{kImmediateGuiCategory};
    int32_t focusedWindowId = -1;
    uint8_t needsSort = 0;
    GuiWindow* current = nullptr;
    GuiWindow* modal = nullptr;
};

// Where the bounds union starts.
constexpr GuiRect kGuiWindowBoundsStart{0.0f, 0.0f, 0.0f, 0.0f};
// A window's clip: no scroll, no render offset.
constexpr GuiPoint kGuiWindowClipScroll{0.0f, 0.0f};
constexpr GuiPoint kGuiWindowClipRenderOffset{0.0f, 0.0f};
constexpr int kGuiWindowInWindowLine = 0x310;
constexpr int kGuiSecondModalLine = 0x311;
constexpr int kGuiModalTakenLine = 0x312;

void DestroyWindowList(WindowList* list);
bool HasModalWindow(const WindowList* list);
int32_t ModalWindowId(const WindowList* list);
// The id list of the focused window, null when no window has focus.
ControlIdList* FocusedWindowIdList(WindowList* list);
// The id of the window whose function runs now, -1 outside one.
int32_t CurrentWindowId(const GuiState& state);

// Records a window for this event; the rect it is to use. The handles are
// the script objects of the window function, skin and style.
GuiRect DeclareWindow(GuiState& state, int32_t id, const GuiRect& rect, ScriptObject* function,
                      const ControlContent& content, ScriptObject* style, ScriptObject* skin, bool forceRect,
                      bool modal);
GuiWindow* FindWindow(WindowList* list, int32_t id);
GuiWindow* FindFocusedWindow(WindowList* list);
GuiWindow* WindowUnderMouse(WindowList* list, GuiState& state);
void SortWindows(WindowList& list);

// The dispatch's order points: windows begin, end (which draws them on
// repaint) and the modal window is drawn.
void BeginGuiWindows(GuiState& state, bool ignoreModal, bool withClipFrame = false);
void EndGuiWindows(GuiState& state, bool ignoreModal = false);
void DrawModalGuiWindow(GuiState& state);
void DoWindow(GuiWindow& window, GuiState& state);

// Inside a window function: a press in the drag rect starts dragging the
// window, drags move it in its own coordinates, the release ends it.
void DragWindow(GuiState& state, const GuiRect& dragRect);
// The third coordinate of the drag's transform.
constexpr float kGuiDragDepth = 0.0f;
constexpr int kGuiDragOutsideLine = 0x313;

void MoveWindow(GuiState& state, int32_t id, const GuiRect& rect);
GuiRect GetWindowRect(GuiState& state, int32_t id);
GuiRect GetWindowsBounds(GuiState& state);
void BringWindowToFront(GuiState& state, int32_t id);
void BringWindowToBack(GuiState& state, int32_t id);
// Drops what the list holds for one event only.
void ReleaseWindowListEventHandles(WindowList* list);
