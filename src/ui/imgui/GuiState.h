#pragma once

#include "core/containers/String.h"
#include "input/InputEvent.h"
#include "ui/imgui/GuiClipStack.h"
#include "ui/imgui/GuiConstants.h"

#include <cstdint>
#include <map>
#include <string>

struct ControlIdList;
struct WindowList;

// A UTF-16 text the GUI reads but does not own (a managed string's characters).
struct GuiTextView
{
    const char16_t* chars = nullptr;
    uint32_t length = 0;
    bool empty() const { return length == 0; }
};

// A UTF-16 text the GUI owns (tooltips), in the text category.
struct Utf16Text
{
    DynamicArray<char16_t> chars{kGuiTextCategory};
};

// A name given to a control: its id and the window it was met in (-1 none).
struct NamedControl
{
    int32_t id = 0;
    int32_t windowId = -1;
};
// Per display, made on first use; ordered by name.
using NamedControlMap = std::map<std::string, NamedControl>;

// The focus data of one display that live between its events.
struct SavedGuiFocus
{
    int32_t keyboardControl = 0;
    int32_t focusShown = 1;
    WindowList* windowList = nullptr;
    NamedControlMap* namedControls = nullptr;
    int32_t unused = -1;
};

// One record for every display: the id counter and the control holding the mouse.
struct SharedControlState
{
    int32_t nextControlId = 1;
    int32_t hotControl = 0;
    uint8_t hoverAllowed = 1;
};

// The state of one display's GUI while one of its events is dispatched.
struct GuiState
{
    explicit GuiState(int32_t display, SharedControlState* shared);
    ~GuiState();
    GuiState(const GuiState&) = delete;
    GuiState& operator=(const GuiState&) = delete;

    // Invokes the script side's set-display method, then copies the event in.
    void BeginEvent(const InputEvent& source);
    // Resets what one GUI call may change and rewinds its id list.
    void BeginGuiCall(ControlIdList* list);
    // Frees the next-control name and both tooltips.
    void EndGuiCall();

    void SetNextControlName(const char* name);
    void SetMouseTooltip(GuiTextView text);
    void SetKeyboardTooltip(GuiTextView text);
    void ClearTransientTexts();
    // From now on the state's events are copied into the lent record, which
    // it does not own; null gives the state its own record back.
    void SetEvent(InputEvent* lent);

    int32_t keyboardControl = 0;
    NamedControlMap* namedControls = nullptr;
    WindowList* windowList = nullptr;
    float colour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    float backgroundColour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    float contentColour[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
    int32_t enabled = 1;
    int32_t changed = 0;
    int32_t depth = 0;
    int32_t focusShown = 1;
    String* nextControlName = nullptr;
    Utf16Text* mouseTooltip = nullptr;
    Utf16Text* keyboardTooltip = nullptr;
    ControlIdList* idList = nullptr;
    ClipStack clipStack;
    int32_t mouseUsed = 0;
    SharedControlState* shared = nullptr;
    // The event being processed: the state's own record unless another was lent.
    InputEvent* event = nullptr;
    InputEvent ownEvent;
    bool ownsEvent = true;
    int32_t nesting = 0;
    float pixelsPerPoint = kGuiUnit;
    int32_t display = 0;
};

// The eight states and the shared control state, made by the module.
void CreateGuiStates();
void DestroyGuiStates();
// Null outside 0..7 or without the module.
GuiState* GetGuiState(int32_t display);
SharedControlState* GetSharedControlState();

// The display stack: the current display is the top, 0 while it is empty.
// A push on a full stack is refused (false, one error line).
bool PushGuiDisplay(int32_t display);
void PopGuiDisplay();
int32_t CurrentGuiDisplay();
int32_t GuiDisplayStackDepth();
GuiState* CurrentGuiState();

constexpr int kGuiDisplayStackFullLine = 0x2f0;

// Event records that scripts own (category 93). Deleting one first gives
// every state that still writes into it its own record back. A record deleted
// on another thread than the states' (a script finalizer) is only queued: the
// states' thread hands back and frees it at its next event (or when the states
// go), so that no state loses its record while it writes into it.
InputEvent* NewScriptGuiEvent(int32_t display);
InputEvent* CopyScriptGuiEvent(const InputEvent& source);
void DeleteScriptGuiEvent(InputEvent* event);
void FreeDroppedScriptGuiEvents();

// Blocks of category 93 the GUI holds now (the module's own records).
int32_t GetImmediateGuiLiveBlocks();
void* AllocateGuiBlock(uint32_t size);
void FreeGuiBlock(void* block);
template <class T, class... Args> T* NewGuiObject(Args&&... args)
{
    void* block = AllocateGuiBlock(uint32_t(sizeof(T)));
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <class T> void DeleteGuiObject(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeGuiBlock(object);
}
