#pragma once

#include "core/containers/String.h"
#include "ui/imgui/GuiConstants.h"
#include "ui/imgui/GuiState.h"

#include <cstdint>

struct ControlIdList;
struct ControlStyle;
struct InputEvent;
class ScriptObject;

// The hint of the built-in button's id requests.
constexpr int32_t kGuiButtonHint = 0x77471352;
// Focus types: 0 and 2 cannot take keyboard focus, every other value can; 2
// also takes no name.
constexpr int32_t kGuiFocusNone = 0;
constexpr int32_t kGuiFocusKeyboard = 1;
constexpr int32_t kGuiFocusPassive = 2;

inline bool IsFocusableType(int32_t focusType)
{
    return focusType != kGuiFocusNone && focusType != kGuiFocusPassive;
}

// What a control shows: views of a script content object's two strings and
// the InstanceId of its image (0 = none).
struct ControlContent
{
    GuiTextView text;
    GuiTextView tooltip;
    int32_t image = 0;
};

// The id of the next control: the same id for the same hint in the same
// order in every event of a frame; -1 in a used event. Outside a GUI call the
// shared counter answers and nothing is recorded.
int32_t GetControlId(GuiState& state, int32_t hint, int32_t focusType);
int32_t GetControlIdWithRect(GuiState& state, int32_t hint, int32_t focusType, const GuiRect& rect);
int32_t ListGetIdWithFocusTracking(ControlIdList& list, GuiState& state, int32_t hint, int32_t focusType);

// Moves keyboard focus to the next (or previous) focusable control over the
// lists in order; 0 when none is focusable anywhere.
void StepKeyboardFocus(GuiState& state, ControlIdList* const* lists, uint32_t count, bool forward);

void FocusNamedControl(GuiState& state, const char* name);
String GetFocusedControlName(const GuiState& state);
void SetFocusedWindow(GuiState& state, int32_t windowId);
// Records a name for an id (the newest name of an id and the newest id of a name win).
void RecordControlName(GuiState& state, const char* name, int32_t id, int32_t windowId);

// The event type as a control with id sees it, and as code outside controls does.
int32_t GetEventTypeForControl(const GuiState& state, const InputEvent& event, int32_t id);
int32_t GetFilteredEventType(const GuiState& state, const InputEvent& event);

bool DoButton(GuiState& state, const GuiRect& rect, const ControlContent& content, const ControlStyle* style);
bool DoToggle(GuiState& state, const GuiRect& rect, int32_t id, bool value, const ControlContent& content,
              const ControlStyle* style);
void DoLabel(GuiState& state, const GuiRect& rect, const ControlContent& content, const ControlStyle* style);
void DrawControl(const ControlStyle* style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                 int32_t id, bool on);

// A script content object: after its runtime header a text string, an image
// object and a tooltip string. Null logs an error and answers empty content.
ControlContent ConvertContent(ScriptObject* object);
constexpr int kGuiNullContentLine = 0x300;
