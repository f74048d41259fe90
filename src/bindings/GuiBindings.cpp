/*
 * Connects the managed GUI classes to the native immediate-mode GUI: events, state, controls,
 * windows, clipping, styles and skins. A call on a managed object finds its native record through
 * the wrapper target, a call on the GUI as a whole uses the current state, and some event calls
 * use the state of the display the event names; these lookups raise a script exception instead of
 * returning null. Managed content is converted into shared scratch records that the next
 * conversion into the same slot overwrites. The lists at the end pair managed names with
 * functions, and InstallGuiScriptBindings hands them over as tables.
 */
#include "bindings/GuiBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "gfx/materials/Material.h"
#include "gfx/textures/Texture2D.h"
#include "input/InputEvent.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "math/Matrix4x4.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"
#include "platform/windows/SystemServices.h"
#include "ui/imgui/GuiBindingTables.h"
#include "ui/imgui/GuiClipStack.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiManager.h"
#include "ui/imgui/GuiState.h"
#include "ui/imgui/GuiStyle.h"
#include "ui/imgui/GuiStyleDrawing.h"
#include "ui/imgui/GuiWindows.h"

#include <cstring>
#include <new>

// Used by RecordOf and by GuiEventSetAsCurrent, so a missing record reads the same whether it was
// looked up from an object or passed as a pointer.
const char kGuiMissingRecordText[] = "The GUI object has no native record: it was destroyed or never made.";

namespace
{
const char kGuiNotRunningText[] = "The immediate-mode GUI is not running.";

// The two records contents are converted into; valid for one call.
ControlContent s_ScratchContent[2];

// Finds the native record behind a managed object and raises when the object or its target is
// null. The cast is not checked, so T must be the type the object was created with; with T as void
// the call serves as a presence test alone.
template <class T> T* RecordOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("%s", kGuiMissingRecordText);
    return static_cast<T*>(native);
}

// Gives the record itself rather than a copy, so the setters below write straight into the event
// the managed object owns.
InputEvent& EventOf(ScriptObject* self)
{
    return *RecordOf<InputEvent>(self);
}
ControlStyle& StyleOf(ScriptObject* self)
{
    return *RecordOf<ControlStyle>(self);
}
StyleState& StyleStateOf(ScriptObject* self)
{
    return *RecordOf<StyleState>(self);
}

// Looked up afresh in each binding instead of being kept, because the current state can differ
// from one call to the next. Callers use the reference without a null test and depend on the raise
// not returning.
GuiState& State()
{
    GuiState* state = CurrentGuiState();
    if (state == nullptr)
        RaiseScriptException("%s", kGuiNotRunningText);
    return *state;
}

// The state of the display an event was made for; indices outside the eight
// displays are refused rather than read past the table.
GuiState& StateOfDisplay(int32_t display)
{
    // A bad index and a display without a state raise different exceptions: -1 and 8 are argument
    // errors, while 3 with no state behind it reports that the GUI is not running.
    if (display < 0 || display >= kGuiDisplayCount)
        RaiseArgumentException("The display index %d is outside 0 to %d.", display, kGuiDisplayCount - 1);
    GuiState* state = GetGuiState(display);
    if (state == nullptr)
        RaiseScriptException("%s", kGuiNotRunningText);
    return *state;
}

// Guards the fixed arrays that scripts reach by index. With a count of 4, index 3 passes while 4
// and -1 raise, and the message names 3 as the highest index.
void CheckIndex(int32_t index, int32_t count, const char* what)
{
    if (index < 0 || index >= count)
        RaiseArgumentException("The %s index %d is outside 0 to %d.", what, index, count - 1);
}

EdgeOffsets& OffsetsOf(ControlStyle& style, int32_t index)
{
    CheckIndex(index, 4, "offsets");
    // The order of this list gives the script's index its meaning: 0 border, 1 margin, 2 padding,
    // 3 overflow. Reordering it would redirect both the address getter and the setter without any
    // error.
    EdgeOffsets* all[] = {&style.border, &style.margin, &style.padding, &style.overflow};
    return *all[index];
}

// The reference points into the scratch array, so it holds until the next conversion into the same
// slot. A function that needs two contents at once has to put them in different slots, 0 and 1
// being the valid ones.
const ControlContent& Content(ScriptObject* object, int slot = 0)
{
    s_ScratchContent[slot] = ConvertContent(object);
    return s_ScratchContent[slot];
}

// Views the managed string's own characters without copying them, so the view must not outlive the
// call that received the string. A null text leaves the view as its default constructor made it.
GuiTextView ViewOf(ScriptObject* text)
{
    GuiTextView view;
    if (text != nullptr)
    {
        view.chars = reinterpret_cast<const char16_t*>(ScriptStringChars(text));
        view.length = uint32_t(ScriptStringLength(text));
    }
    return view;
}

// Null for a missing or empty text.
ScriptObject* StringOf(const Utf16Text* text)
{
    if (text == nullptr || text->chars.empty())
        return nullptr;
    // The character count goes along with the pointer, so the text needs no closing zero.
    return NewScriptStringFromWideCounted(reinterpret_cast<const uint16_t*>(text->chars.data()),
                                          uint32_t(text->chars.size()));
}

// Moves four floats, 16 bytes. Both pointers must have room for four, and the ranges must not
// overlap, as memcpy requires.
void CopyColour(float* out, const float* in)
{
    std::memcpy(out, in, 4 * sizeof(float));
}

// Turns an engine object into the managed object scripts see; null passes straight through as
// null.
ScriptObject* ObjectResult(SceneObject* object)
{
    return object ? GetOrCreateScriptObject(object) : nullptr;
}
} // namespace

// ---- events -----------------------------------------------------------------------------------------

void GuiEventCreate(ScriptObject* self, int32_t display)
{
    // Without a managed object nothing would own the new event, so none is made.
    if (self != nullptr)
        SetScriptWrapperTarget(self, NewScriptGuiEvent(display));
}

void GuiEventDestroy(ScriptObject* self)
{
    InputEvent* event = self ? static_cast<InputEvent*>(GetScriptWrapperTarget(self)) : nullptr;
    if (event == nullptr)
        return;
    // The target is cleared before the event is freed. A second destroy then finds null and
    // returns, and the other event calls raise instead of reading freed memory.
    SetScriptWrapperTarget(self, nullptr);
    DeleteScriptGuiEvent(event);
}

void GuiEventCopy(ScriptObject* self, ScriptObject* source)
{
    // The source is resolved first, so a source without a record raises before a copy exists that
    // would have to be freed.
    const InputEvent& from = EventOf(source);
    InputEvent* copy = CopyScriptGuiEvent(from);
    if (self != nullptr)
        SetScriptWrapperTarget(self, copy);
    else
        DeleteScriptGuiEvent(copy);
}

// Receives the native event itself, not the managed object, so RecordOf cannot make the null test
// and it is repeated here. The event's own displayIndex chooses the state that takes it.
void GuiEventSetAsCurrent(InputEvent* event)
{
    if (event == nullptr)
        RaiseScriptException("%s", kGuiMissingRecordText);
    StateOfDisplay(event->displayIndex).SetEvent(event);
}

int32_t GuiEventQueuedCount()
{
    InputEventQueue* queue = GetInputEventQueue();
    // A missing queue counts as an empty one.
    return queue ? int32_t(queue->Count()) : 0;
}

uint8_t GuiEventPopQueued(ScriptObject* self)
{
    // Resolved before the queue is consulted, so an object without a record raises even when
    // nothing is waiting. The queue is then given this record to fill, and a missing queue answers
    // false.
    InputEvent& event = EventOf(self);
    InputEventQueue* queue = GetInputEventQueue();
    return ScriptBoolResult(queue != nullptr && queue->PopFront(event));
}

// Answers the stored type as it is, with no state involved, so it works for an event whose display
// has no GUI state; GuiEventGetType does not.
int32_t GuiEventGetRawType(ScriptObject* self)
{
    return EventOf(self).type;
}

int32_t GuiEventGetType(ScriptObject* self)
{
    const InputEvent& event = EventOf(self);
    // Filtering depends on the state of the event's display, so this getter can raise for a
    // display index out of range or a display without a state, besides the missing record.
    return GetFilteredEventType(StateOfDisplay(event.displayIndex), event);
}

// Needs the same display lookup as GuiEventGetType and adds the control's id, so the answer may
// differ from one control to another for the same event.
int32_t GuiEventGetTypeForControl(ScriptObject* self, int32_t id)
{
    const InputEvent& event = EventOf(self);
    return GetEventTypeForControl(StateOfDisplay(event.displayIndex), event, id);
}

void GuiEventGetMousePosition(ScriptObject* self, GuiPoint* out)
{
    const InputEvent& event = EventOf(self);
    *out = GuiPoint{event.mouseX, event.mouseY};
}

void GuiEventSetMousePosition(ScriptObject* self, const GuiPoint* value)
{
    InputEvent& event = EventOf(self);
    // The position alone changes. The delta is a separate pair of fields and is not recomputed
    // from the move.
    event.mouseX = value->x, event.mouseY = value->y;
}

void GuiEventGetDelta(ScriptObject* self, GuiPoint* out)
{
    const InputEvent& event = EventOf(self);
    *out = GuiPoint{event.deltaX, event.deltaY};
}

void GuiEventSetDelta(ScriptObject* self, const GuiPoint* value)
{
    InputEvent& event = EventOf(self);
    event.deltaX = value->x, event.deltaY = value->y;
}

int32_t GuiEventGetModifiers(ScriptObject* self)
{
    return EventOf(self).modifiers;
}

void GuiEventSetModifiers(ScriptObject* self, int32_t value)
{
    EventOf(self).modifiers = value;
}

float GuiEventGetPressure(ScriptObject* self)
{
    return EventOf(self).pressure;
}

void GuiEventSetPressure(ScriptObject* self, float value)
{
    EventOf(self).pressure = value;
}

int32_t GuiEventGetClickCount(ScriptObject* self)
{
    return EventOf(self).clickCount;
}

int32_t GuiEventGetKeyCode(ScriptObject* self)
{
    return EventOf(self).keyCode;
}

void GuiEventSetKeyCode(ScriptObject* self, int32_t value)
{
    // Cut to the low 16 bits: 0x10041 is stored as 0x0041, and the getter then returns 0x41.
    EventOf(self).keyCode = uint16_t(value & 0xFFFF);
}

int32_t GuiEventGetCharacter(ScriptObject* self)
{
    return EventOf(self).character;
}

void GuiEventSetCharacter(ScriptObject* self, int32_t value)
{
    // Holds one 16-bit unit, so higher bits are dropped: 0x0041 is kept whole, while 0x1F600
    // becomes 0xF600.
    EventOf(self).character = uint16_t(value & 0xFFFF);
}

int32_t GuiEventGetDisplay(ScriptObject* self)
{
    return EventOf(self).displayIndex;
}

void GuiEventSetDisplay(ScriptObject* self, int32_t value)
{
    // Stored as given. The range is tested later, when StateOfDisplay is asked for the state
    // behind the index.
    EventOf(self).displayIndex = value;
}

ScriptObject* GuiEventGetCommandName(ScriptObject* self)
{
    const char* name = EventOf(self).GetCommandName();
    // An event without a command name gives an empty string, so scripts can compare the result
    // without a null test.
    return NewScriptString(name ? name : "");
}

void GuiEventSetCommandName(ScriptObject* self, ScriptObject* name)
{
    InputEvent& event = EventOf(self);
    // text owns the characters that c_str() points at, so it is a named local that lives until
    // SetCommandName has returned.
    const String text = ScriptStringArg(name).AsString();
    event.SetCommandName(text.c_str());
}

void GuiEventUse(ScriptObject* self)
{
    // An event is consumed by overwriting its type. The raw type reads kGuiUsed from then on, and
    // the earlier type is not kept here.
    EventOf(self).type = kGuiUsed;
}

// ---- GUI state --------------------------------------------------------------------------------------

void GuiGetColour(float* out)
{
    // Colours cross as four floats behind a pointer. The state is looked up while the arguments
    // are made, so when the GUI is not running the exception comes before out is written.
    CopyColour(out, State().colour);
}
void GuiSetColour(const float* value)
{
    CopyColour(State().colour, value);
}
void GuiGetBackgroundColour(float* out)
{
    CopyColour(out, State().backgroundColour);
}
void GuiSetBackgroundColour(const float* value)
{
    CopyColour(State().backgroundColour, value);
}
void GuiGetContentColour(float* out)
{
    CopyColour(out, State().contentColour);
}
void GuiSetContentColour(const float* value)
{
    CopyColour(State().contentColour, value);
}

uint8_t GuiGetChanged()
{
    // Bools cross the script boundary as one byte, so the field is first reduced to true or false
    // and then wrapped by ScriptBoolResult.
    return ScriptBoolResult(State().changed != 0);
}
void GuiSetChanged(uint8_t value)
{
    // Any nonzero byte from the script is stored as 1, so 2 and 255 read back the same as 1.
    State().changed = value != 0;
}
uint8_t GuiGetEnabled()
{
    return ScriptBoolResult(State().enabled != 0);
}
void GuiSetEnabled(uint8_t value)
{
    State().enabled = value != 0;
}
int32_t GuiGetDepth()
{
    return State().depth;
}
void GuiSetDepth(int32_t value)
{
    State().depth = value;
}

ScriptObject* GuiGetTooltip()
{
    const GuiState& state = State();
    // The choice rests on the pointer, not on the text: a mouse tooltip that is present but empty
    // still wins, and StringOf then answers null instead of turning to the keyboard tooltip.
    return StringOf(state.mouseTooltip != nullptr ? state.mouseTooltip : state.keyboardTooltip);
}

ScriptObject* GuiGetMouseTooltip()
{
    return StringOf(State().mouseTooltip);
}

void GuiSetTooltips(ScriptObject* text)
{
    // One text goes into both slots, so GuiGetTooltip gives the same words whichever of the two it
    // picks. The state is held in a reference so that both calls act on the same one.
    GuiState& state = State();
    state.SetMouseTooltip(ViewOf(text));
    state.SetKeyboardTooltip(ViewOf(text));
}

void GuiSetMouseTooltipOn(ScriptObject* receiver, ScriptObject* text)
{
    // The record is not read. The lookup is made for its exception, which stops the call before
    // the tooltip changes when the receiver is null or already destroyed.
    RecordOf<void>(receiver);
    State().SetMouseTooltip(ViewOf(text));
}

void GuiSetNextControlName(ScriptObject* name)
{
    // The temporary string lives to the end of this statement, so the pointer is good for the
    // length of the call and no longer. GuiFocusNamedControl passes its name in the same way.
    State().SetNextControlName(ScriptStringArg(name).AsString().c_str());
}

ScriptObject* GuiGetFocusedControlName()
{
    return NewScriptStringWithLength(GetFocusedControlName(State()));
}

void GuiFocusNamedControl(ScriptObject* name)
{
    FocusNamedControl(State(), ScriptStringArg(name).AsString().c_str());
}

int32_t GuiGetControlId(int32_t hint, int32_t focusType)
{
    return GetControlId(State(), hint, focusType);
}

int32_t GuiGetControlIdWithRect(int32_t hint, int32_t focusType, const GuiRect* rect)
{
    return GetControlIdWithRect(State(), hint, focusType, *rect);
}

int32_t GuiNextSharedId()
{
    SharedControlState& shared = *State().shared;
    // The caller gets the value from before the increment: with 7 stored, this returns 7 and
    // leaves 8 for the next call. The counter sits in the shared record, so states that share the
    // record draw from one sequence.
    return shared.nextControlId++;
}

int32_t GuiGetHotControl()
{
    // The hot control is kept in the shared record, whereas the keyboard control further down is a
    // field of the state itself. Moving either would change which displays see it.
    return State().shared->hotControl;
}
void GuiSetHotControl(int32_t id)
{
    State().shared->hotControl = id;
}
void GuiClearHotControl()
{
    // Zero stands for no hot control. GuiIsHotControl is a plain comparison, so asking it about id
    // 0 answers true after this.
    State().shared->hotControl = 0;
}
uint8_t GuiIsHotControl(int32_t id)
{
    return ScriptBoolResult(State().shared->hotControl == id);
}

int32_t GuiGetKeyboardControl()
{
    return State().keyboardControl;
}
void GuiSetKeyboardControl(int32_t id)
{
    State().keyboardControl = id;
}
uint8_t GuiGetMouseUsed()
{
    return ScriptBoolResult(State().mouseUsed != 0);
}
void GuiSetMouseUsed(uint8_t value)
{
    State().mouseUsed = value != 0;
}
int32_t GuiGetNesting()
{
    return State().nesting;
}
float GuiGetPixelsPerPoint()
{
    return State().pixelsPerPoint;
}
uint8_t GuiHasModalWindow()
{
    return ScriptBoolResult(HasModalWindow(State().windowList));
}
void GuiSetDisplayFlag(uint8_t flag)
{
    // Works from the display number and not from State(), so the check that the GUI is running is
    // not made here. GuiGetLastInteractionTime takes the same route.
    SetGuiDisplayFlag(flag != 0, CurrentGuiDisplay());
}
float GuiGetLastInteractionTime()
{
    return GetLastInteractionTime(CurrentGuiDisplay());
}

uint8_t GuiGetKeyboardCapture()
{
    InputManager* input = GetInputManager();
    // Without an input manager the answer is false, and the setter below does nothing; neither
    // raises.
    return ScriptBoolResult(input != nullptr && input->GetKeyboardCapture());
}
void GuiSetKeyboardCapture(uint8_t value)
{
    if (InputManager* input = GetInputManager())
        input->SetKeyboardCapture(value != 0);
}

// ---- controls and windows ---------------------------------------------------------------------------

void GuiDoLabel(const GuiRect* rect, ScriptObject* content, const ControlStyle* style)
{
    // Fetched in a statement of its own so that a GUI that is not running raises before the
    // content is converted. Inside the argument list the order of the two would be unspecified.
    // The other drawing calls keep this order too.
    GuiState& state = State();
    DoLabel(state, *rect, Content(content), style);
}

uint8_t GuiDoButton(const GuiRect* rect, ScriptObject* content, const ControlStyle* style)
{
    GuiState& state = State();
    return ScriptBoolResult(DoButton(state, *rect, Content(content), style));
}

// Stores nothing between calls: the script passes in the old value and receives the one DoToggle
// answers, which it has to keep for the next pass.
uint8_t GuiDoToggle(const GuiRect* rect, int32_t id, uint8_t value, ScriptObject* content,
                    const ControlStyle* style)
{
    GuiState& state = State();
    return ScriptBoolResult(DoToggle(state, *rect, id, value != 0, Content(content), style));
}

// The style is handed on as a pointer without being dereferenced here, unlike in the measuring
// calls further down, which need a style that is not null.
void GuiDrawControl(const ControlStyle* style, const GuiRect* rect, ScriptObject* content, int32_t id,
                    uint8_t on)
{
    GuiState& state = State();
    DrawControl(style, state, *rect, Content(content), id, on != 0);
}

void GuiDrawControlSecond(const ControlStyle* style, const GuiRect* rect, ScriptObject* content, int32_t id,
                          uint8_t on)
{
    GuiState& state = State();
    // Converts into slot 1, so a content that an earlier or enclosing call put into slot 0
    // survives this one. Apart from the slot the call matches GuiDrawControl.
    DrawControl(style, state, *rect, Content(content, 1), id, on != 0);
}

// The content is converted into the scratch record, while the function, style and skin go on as
// managed objects. The rectangle that DeclareWindow answers is returned through out, so the script
// has to read it back instead of relying on the one it passed.
void GuiDeclareWindow(int32_t id, const GuiRect* rect, ScriptObject* function, ScriptObject* content,
                      ScriptObject* style, ScriptObject* skin, uint8_t forceRect, GuiRect* out)
{
    GuiState& state = State();
    *out = DeclareWindow(state, id, *rect, function, Content(content), style, skin, forceRect != 0, false);
}

// Has no forceRect parameter: the rectangle is forced for a modal window. The last argument is
// what sets the two kinds apart, false in GuiDeclareWindow and true here.
void GuiDeclareModalWindow(int32_t id, const GuiRect* rect, ScriptObject* function, ScriptObject* content,
                           ScriptObject* style, ScriptObject* skin, GuiRect* out)
{
    GuiState& state = State();
    *out = DeclareWindow(state, id, *rect, function, Content(content), style, skin, true, true);
}

void GuiDragWindow(const GuiRect* rect)
{
    DragWindow(State(), *rect);
}
void GuiBringWindowToFront(int32_t id)
{
    BringWindowToFront(State(), id);
}
void GuiBringWindowToBack(int32_t id)
{
    BringWindowToBack(State(), id);
}
void GuiFocusWindow(int32_t id)
{
    SetFocusedWindow(State(), id);
}
void GuiUnfocusWindows()
{
    // -1 is the id that stands for no window, so focusing it takes the focus away from whichever
    // window had it.
    SetFocusedWindow(State(), -1);
}
void GuiBeginWindows()
{
    // Both flags are fixed here, so scripts have no say in them; the same goes for the one in
    // GuiEndWindows.
    BeginGuiWindows(State(), true, false);
}
void GuiEndWindows()
{
    EndGuiWindows(State(), true);
}
// The rectangle is complete before it is assigned, so a raise from the state lookup leaves the
// caller's out as it was.
void GuiGetWindowRect(int32_t id, GuiRect* out)
{
    *out = GetWindowRect(State(), id);
}
void GuiMoveWindow(int32_t id, const GuiRect* rect)
{
    MoveWindow(State(), id, *rect);
}
void GuiGetWindowsBounds(GuiRect* out)
{
    *out = GetWindowsBounds(State());
}

// ---- clipping ---------------------------------------------------------------------------------------

void GuiPushClip(const GuiRect* rect, const GuiPoint* scroll, const GuiPoint* renderOffset,
                 uint8_t scaleCompensated)
{
    GuiState& state = State();
    // The calls that change the stack, namely push, pop, reapply and the matrix setter, take the
    // state's event by reference. An event must therefore be set on the state before a script
    // makes them.
    state.clipStack.Push(*state.event, *rect, *scroll, *renderOffset, scaleCompensated != 0);
}
void GuiPopClip()
{
    GuiState& state = State();
    state.clipStack.Pop(*state.event);
}
void GuiReapplyClip()
{
    GuiState& state = State();
    state.clipStack.Reapply(*state.event);
}
// The queries from here down read the stack without needing the event, so they ask no more than a
// running GUI.
void GuiGetTopRect(GuiRect* out)
{
    *out = State().clipStack.GetTopRect();
}
void GuiGetVisibleAbsoluteRect(GuiRect* out)
{
    *out = State().clipStack.GetVisibleAbsoluteRect();
}
void GuiGetVisibleRect(GuiRect* out)
{
    *out = State().clipStack.GetVisibleRect();
}
uint8_t GuiIsMouseInsideClip()
{
    return ScriptBoolResult(State().clipStack.IsMouseInside());
}
void GuiGetAbsoluteMousePosition(GuiPoint* out)
{
    *out = State().clipStack.GetAbsoluteMouse();
}
// Converts in place. The whole result is made before the point is overwritten, so y is not worked
// out from an x that has already changed. The three calls after this one follow the same pattern.
void GuiUnclipPoint(GuiPoint* point)
{
    *point = State().clipStack.UnclipPoint(*point);
}
void GuiClipPoint(GuiPoint* point)
{
    *point = State().clipStack.ClipPoint(*point);
}
void GuiUnclipRect(GuiRect* rect)
{
    *rect = State().clipStack.UnclipRect(*rect);
}
void GuiClipRect(GuiRect* rect)
{
    *rect = State().clipStack.ClipRect(*rect);
}
void GuiGetMatrix(Matrix4x4* out)
{
    *out = State().clipStack.GetMatrix();
}
void GuiSetMatrix(const Matrix4x4* matrix)
{
    GuiState& state = State();
    // Goes through the stack's own setter with the event instead of assigning a field, so reading
    // the matrix needs no event but changing it does.
    state.clipStack.SetMatrix(*state.event, *matrix);
}

// ---- styles -----------------------------------------------------------------------------------------

void GuiStyleCreate(ScriptObject* self)
{
    // The nothrow form gives null on failure instead of a C++ exception passing into script code.
    // The object is then left without a record, and its first use raises through RecordOf.
    if (self != nullptr)
        SetScriptWrapperTarget(self, new (std::nothrow) ControlStyle());
}

void GuiStyleDestroy(ScriptObject* self)
{
    ControlStyle* style = self ? static_cast<ControlStyle*>(GetScriptWrapperTarget(self)) : nullptr;
    if (style == nullptr)
        return;
    // Same order as for events: the target goes first, then the memory, so a repeated destroy
    // finds nothing to free.
    SetScriptWrapperTarget(self, nullptr);
    // Plain delete is the right partner for the nothrow new used in GuiStyleCreate and
    // GuiStyleCopy. If either side changes its allocator, the other has to follow.
    delete style;
}

void GuiStyleCopy(ScriptObject* self, ScriptObject* source)
{
    // Resolved before the allocation, so a missing source raises with nothing to clean up.
    const ControlStyle& from = StyleOf(source);
    ControlStyle* copy = new (std::nothrow) ControlStyle(from);
    if (self != nullptr)
        SetScriptWrapperTarget(self, copy);
    else
        delete copy;
}

ScriptObject* GuiStyleGetName(ScriptObject* self)
{
    return NewScriptStringWithLength(StyleOf(self).name);
}

void GuiStyleSetName(ScriptObject* self, ScriptObject* name)
{
    // The style is looked up before the name is converted, so a missing record raises first and no
    // text is built for nothing.
    ControlStyle& style = StyleOf(self);
    style.name = ScriptStringArg(name).AsString();
}

void GuiStyleGetStateAddress(ScriptObject* self, int32_t index, StyleState** out)
{
    ControlStyle& style = StyleOf(self);
    // Must come before the address is formed: what goes out is a pointer into the style's own
    // array, not a copy. Writes through it change the style, and it stops being valid when the
    // style is destroyed.
    CheckIndex(index, kStyleStateCount, "style state");
    *out = &style.states[index];
}

void GuiStyleSetState(ScriptObject* self, int32_t index, const StyleState* state)
{
    ControlStyle& style = StyleOf(self);
    CheckIndex(index, kStyleStateCount, "style state");
    // Copies the whole state into the style. The state passed in stays with its owner, so later
    // changes to it do not reach this style.
    style.states[index] = *state;
}

// Hands out the address of a member of the style, so it lives exactly as long as the style does.
// An index outside 0 to 3 raises and leaves out unwritten.
void GuiStyleGetOffsetsAddress(ScriptObject* self, int32_t index, EdgeOffsets** out)
{
    *out = &OffsetsOf(StyleOf(self), index);
}

void GuiStyleSetOffsets(ScriptObject* self, int32_t index, const EdgeOffsets* offsets)
{
    // OffsetsOf returns a reference, so the assignment lands in the style itself: index 2 replaces
    // the padding and leaves the other three alone.
    OffsetsOf(StyleOf(self), index) = *offsets;
}

// Makes a getter and a setter for one field, with In applied to values being stored and Out to
// values being returned. The row for WordWrap yields GuiStyleGetWordWrap and GuiStyleSetWordWrap;
// the binding list below uses those joined names, so a renamed row must be renamed there too.
#define GUI_STYLE_FIELD(Name, Type, field, In, Out)                                                          \
    Type GuiStyleGet##Name(ScriptObject* self)                                                               \
    {                                                                                                        \
        return Out(StyleOf(self).field);                                                                     \
    }                                                                                                        \
    void GuiStyleSet##Name(ScriptObject* self, Type value)                                                   \
    {                                                                                                        \
        StyleOf(self).field = In(value);                                                                     \
    }
// For numbers that cross unchanged in both directions, with no range imposed.
#define GUI_SAME(v) (v)
// Folds any nonzero value to 1 on the way in and on the way out, so a script that passes 4 reads
// back 1.
#define GUI_BOOL(v) uint8_t((v) != 0)
GUI_STYLE_FIELD(ImagePosition, int32_t, imagePosition, GUI_SAME, GUI_SAME)
GUI_STYLE_FIELD(Alignment, int32_t, alignment, GUI_SAME, GUI_SAME)
GUI_STYLE_FIELD(WordWrap, uint8_t, wordWrap, GUI_BOOL, GUI_BOOL)
GUI_STYLE_FIELD(RichText, uint8_t, richText, GUI_BOOL, GUI_BOOL)
GUI_STYLE_FIELD(Clipping, int32_t, clipping, GUI_SAME, GUI_SAME)
GUI_STYLE_FIELD(FixedWidth, float, fixedWidth, GUI_SAME, GUI_SAME)
GUI_STYLE_FIELD(FixedHeight, float, fixedHeight, GUI_SAME, GUI_SAME)
GUI_STYLE_FIELD(StretchWidth, uint8_t, stretchWidth, GUI_BOOL, GUI_BOOL)
GUI_STYLE_FIELD(StretchHeight, uint8_t, stretchHeight, GUI_BOOL, GUI_BOOL)
GUI_STYLE_FIELD(FontSize, int32_t, fontSize, GUI_SAME, GUI_SAME)
GUI_STYLE_FIELD(FontStyle, int32_t, fontStyle, GUI_SAME, GUI_SAME)
#undef GUI_STYLE_FIELD
#undef GUI_SAME
#undef GUI_BOOL

void GuiStyleGetContentOffset(ScriptObject* self, GuiPoint* out)
{
    // The style keeps the offset as a two-element array, x first, while scripts see a point. The
    // clip offset is laid out in the same way.
    const ControlStyle& style = StyleOf(self);
    *out = GuiPoint{style.contentOffset[0], style.contentOffset[1]};
}
void GuiStyleSetContentOffset(ScriptObject* self, const GuiPoint* value)
{
    ControlStyle& style = StyleOf(self);
    style.contentOffset[0] = value->x, style.contentOffset[1] = value->y;
}
void GuiStyleGetClipOffset(ScriptObject* self, GuiPoint* out)
{
    const ControlStyle& style = StyleOf(self);
    *out = GuiPoint{style.clipOffset[0], style.clipOffset[1]};
}
void GuiStyleSetClipOffset(ScriptObject* self, const GuiPoint* value)
{
    ControlStyle& style = StyleOf(self);
    style.clipOffset[0] = value->x, style.clipOffset[1] = value->y;
}

void GuiStyleSetFont(ScriptObject* self, ScriptObject* font)
{
    ControlStyle& style = StyleOf(self);
    // The style remembers the font by instance id and not by pointer, so the getter looks the
    // object up anew on each read.
    style.font = GetArgumentInstanceId(font);
}

ScriptObject* GuiStyleGetFont(ScriptObject* self)
{
    // Id 0 means no font is set and gives null without a lookup.
    return StyleOf(self).font != 0 ? ScriptObjectResultById(StyleOf(self).font) : nullptr;
}

// ---- style drawing and measuring --------------------------------------------------------------------

float GuiStyleLineHeight(const ControlStyle* style)
{
    // Takes the native style's address, not the managed object, so nothing here turns a missing
    // style into a script exception; the pointer must not be null.
    return GetStyleLineHeight(*style);
}

void GuiStyleDraw(ScriptObject* content, const DrawStyleArgs* args)
{
    GuiState& state = State();
    GuiStyleDrawFlags flags;
    // Script bools arrive as plain fields in args; any nonzero value counts as set. The same four
    // are unpacked in GuiStyleDrawWithTextState and should stay in step.
    flags.hover = args->hover != 0, flags.active = args->active != 0;
    flags.on = args->on != 0, flags.keyboard = args->keyboard != 0;
    DrawGuiStyle(args->style, state, args->rect, Content(content), flags);
}

void GuiStyleDrawWithTextState(ScriptObject* content, const DrawStyleWithTextStateArgs* args)
{
    GuiState& state = State();
    GuiStyleDrawFlags flags;
    flags.hover = args->hover != 0, flags.active = args->active != 0;
    flags.on = args->on != 0, flags.keyboard = args->keyboard != 0;
    // Collects what the text drawing needs beyond the four flags. It is a local passed along with
    // the draw call, so it has to be filled completely before that call.
    GuiTextStateDraw text;
    text.drawUnderline = args->underline != 0;
    // Both indices go on as the script gave them; no order between first and last is imposed at
    // this point.
    text.firstIndex = args->firstIndex;
    text.lastIndex = args->lastIndex;
    // The colours are copied, four floats each, so the text record does not point back into args.
    CopyColour(text.cursorColour, args->cursorColour);
    CopyColour(text.selectionColour, args->selectionColour);
    DrawGuiStyleWithTextState(args->style, state, args->rect, Content(content), flags, text);
}

void GuiStyleDrawCursor(const ControlStyle* style, const GuiRect* rect, ScriptObject* content, int32_t index,
                        const float* colour)
{
    GuiState& state = State();
    // The style is dereferenced here, so it must not be null, while the colour stays a pointer
    // that is handed on.
    DrawStyleCursor(*style, state, *rect, Content(content), index, colour);
}

// This and the measuring calls that follow do not ask for State(), so the exception for a GUI that
// is not running is not raised from here. They still use scratch slot 0 for the content.
void GuiStyleCursorPixelPosition(const ControlStyle* style, const GuiRect* rect, ScriptObject* content,
                                 int32_t index, GuiPoint* out)
{
    *out = GetStyleCursorPixelPosition(*style, *rect, Content(content), index);
}

// Runs the opposite way to the call above: a point goes in and an index into the text comes out.
int32_t GuiStyleCursorStringIndex(const ControlStyle* style, const GuiRect* rect, ScriptObject* content,
                                  const GuiPoint* point)
{
    return GetStyleCursorStringIndex(*style, *rect, Content(content), *point);
}

void GuiStyleCalcSize(const ControlStyle* style, ScriptObject* content, GuiPoint* out)
{
    *out = CalcStyleSize(*style, Content(content));
}

void GuiStyleCalcSizeWithConstraints(const ControlStyle* style, ScriptObject* content,
                                     const GuiPoint* maximum, GuiPoint* out)
{
    *out = CalcStyleSizeWithConstraints(*style, Content(content), *maximum);
}

float GuiStyleCalcHeight(const ControlStyle* style, ScriptObject* content, float width)
{
    return CalcStyleHeight(*style, Content(content), width);
}

void GuiStyleCalcMinMaxWidth(const ControlStyle* style, ScriptObject* content, float* minimum, float* maximum)
{
    // The point is merely a carrier for two widths: x holds the minimum and y the maximum. Neither
    // is a position.
    const GuiPoint widths = CalcStyleMinMaxWidth(*style, Content(content));
    *minimum = widths.x;
    *maximum = widths.y;
}

int32_t GuiStyleCharactersInWidth(const ControlStyle* style, ScriptObject* text, float width)
{
    // Plain text needs no content record, so the string is viewed in place and the scratch slots
    // are left alone.
    return CountStyleCharactersInWidth(*style, ViewOf(text), width);
}

// ---- style states, skin and services ----------------------------------------------------------------

void GuiStyleStateCreate(ScriptObject* self)
{
    // A state made here stands on its own. It affects a style once GuiStyleSetState has copied it
    // in.
    if (self != nullptr)
        SetScriptWrapperTarget(self, new (std::nothrow) StyleState());
}

void GuiStyleStateDestroy(ScriptObject* self)
{
    StyleState* state = self ? static_cast<StyleState*>(GetScriptWrapperTarget(self)) : nullptr;
    if (state == nullptr)
        return;
    SetScriptWrapperTarget(self, nullptr);
    // Frees the state as an allocation of its own. An address from GuiStyleGetStateAddress lies
    // inside a style and must not be deleted this way; the style frees it.
    delete state;
}

void GuiStyleStateSetBackground(ScriptObject* self, ScriptObject* texture)
{
    StyleState& state = StyleStateOf(self);
    // Kept as an instance id, like the font of a style, so the state holds no pointer to the
    // texture.
    state.background = GetArgumentInstanceId(texture);
}

ScriptObject* GuiStyleStateGetBackground(ScriptObject* self)
{
    const InstanceId background = StyleStateOf(self).background;
    // Id 0 means no background. The id was read once into a local, so the test and the lookup use
    // the same value.
    return background != 0 ? ScriptObjectResultById(background) : nullptr;
}

void GuiStyleStateGetTextColour(ScriptObject* self, float* out)
{
    CopyColour(out, StyleStateOf(self).textColour);
}

void GuiStyleStateSetTextColour(ScriptObject* self, const float* value)
{
    CopyColour(StyleStateOf(self).textColour, value);
}

ScriptObject* GuiGetDefaultSkin()
{
    const InstanceId skin = GetGuiDefaultSkin();
    // The skin is known by id as well, and 0 gives null, so scripts must be ready for a null skin.
    return skin != 0 ? ScriptObjectResultById(skin) : nullptr;
}

ScriptObject* GuiGetBuiltinSkin(int32_t index)
{
    // The index chooses among the built-in skins; an answer of 0 reaches the script as null.
    const InstanceId skin = GetGuiBuiltinSkin(index);
    return skin != 0 ? ScriptObjectResultById(skin) : nullptr;
}

void GuiSetSkinFont(ScriptObject* font)
{
    SetGuiSkinFont(GetArgumentInstanceId(font));
}

ScriptObject* GuiMakeClipTexture()
{
    // Passes through ObjectResult, so a missing texture gives null rather than an exception; the
    // two material getters behave alike.
    return ObjectResult(GetClipTexture());
}

ScriptObject* GuiGetTextureMaterial()
{
    return ObjectResult(GetGuiTextureMaterial());
}

ScriptObject* GuiGetMaterialA()
{
    return ObjectResult(GetGuiMaterialA());
}

ScriptObject* GuiGetClipboardText()
{
    return NewScriptStringWithLength(GetClipboardText());
}

void GuiSetClipboardText(ScriptObject* text)
{
    SetClipboardText(ScriptStringArg(text).AsString());
}

float GuiGetSystemIntervalRate()
{
    // Flashes a second of the text caret; a query that fails answers 0 rather
    // than a division by zero.
    const uint32_t interval = GetCaretBlinkTime();
    // The rate falls as the interval grows: an interval of 1000 gives half the rate of 500. The
    // division is done in double and narrowed to float at the end.
    return interval == 0 ? 0.0f : float(kGuiIntervalRateConstant / double(interval));
}

// ---- tables -----------------------------------------------------------------------------------------

namespace
{
// Rows of managed name and function. X is a macro supplied by the user of the list, which lets one
// list yield both the names and the functions. Names ending in _ByRef lead to functions that take
// structures or colours through pointers.
#define GUI_EVENT_BINDINGS(X)                                                                                \
    X("GannetCore.GuiEvent::Internal_Create", GuiEventCreate)                                                \
    X("GannetCore.GuiEvent::Internal_Destroy", GuiEventDestroy)                                              \
    X("GannetCore.GuiEvent::Internal_Copy", GuiEventCopy)                                                    \
    X("GannetCore.GuiEvent::MakeCurrent", GuiEventSetAsCurrent)                                              \
    X("GannetCore.GuiEvent::QueuedCount", GuiEventQueuedCount)                                               \
    X("GannetCore.GuiEvent::PopQueued", GuiEventPopQueued)                                                   \
    X("GannetCore.GuiEvent::get_rawType", GuiEventGetRawType)                                                \
    X("GannetCore.GuiEvent::get_type", GuiEventGetType)                                                      \
    X("GannetCore.GuiEvent::GetTypeForControl", GuiEventGetTypeForControl)                                   \
    X("GannetCore.GuiEvent::get_mousePosition_ByRef", GuiEventGetMousePosition)                           \
    X("GannetCore.GuiEvent::set_mousePosition_ByRef", GuiEventSetMousePosition)                           \
    X("GannetCore.GuiEvent::get_delta_ByRef", GuiEventGetDelta)                                           \
    X("GannetCore.GuiEvent::set_delta_ByRef", GuiEventSetDelta)                                           \
    X("GannetCore.GuiEvent::get_modifiers", GuiEventGetModifiers)                                            \
    X("GannetCore.GuiEvent::set_modifiers", GuiEventSetModifiers)                                            \
    X("GannetCore.GuiEvent::get_pressure", GuiEventGetPressure)                                              \
    X("GannetCore.GuiEvent::set_pressure", GuiEventSetPressure)                                              \
    X("GannetCore.GuiEvent::get_clickCount", GuiEventGetClickCount)                                          \
    X("GannetCore.GuiEvent::get_keyCode", GuiEventGetKeyCode)                                                \
    X("GannetCore.GuiEvent::set_keyCode", GuiEventSetKeyCode)                                                \
    X("GannetCore.GuiEvent::get_character", GuiEventGetCharacter)                                            \
    X("GannetCore.GuiEvent::set_character", GuiEventSetCharacter)                                            \
    X("GannetCore.GuiEvent::get_displayIndex", GuiEventGetDisplay)                                           \
    X("GannetCore.GuiEvent::set_displayIndex", GuiEventSetDisplay)                                           \
    X("GannetCore.GuiEvent::get_commandName", GuiEventGetCommandName)                                        \
    X("GannetCore.GuiEvent::set_commandName", GuiEventSetCommandName)                                        \
    X("GannetCore.GuiEvent::Use", GuiEventUse)

// The string is what the script side looks for, so it must be kept letter for letter, even where
// the C++ name differs in spelling or wording, as with get_color and GuiGetColour.
#define GUI_STATE_BINDINGS(X)                                                                                \
    X("GannetCore.GuiNative::get_color_ByRef", GuiGetColour)                                              \
    X("GannetCore.GuiNative::set_color_ByRef", GuiSetColour)                                              \
    X("GannetCore.GuiNative::get_backgroundColor_ByRef", GuiGetBackgroundColour)                          \
    X("GannetCore.GuiNative::set_backgroundColor_ByRef", GuiSetBackgroundColour)                          \
    X("GannetCore.GuiNative::get_contentColor_ByRef", GuiGetContentColour)                                \
    X("GannetCore.GuiNative::set_contentColor_ByRef", GuiSetContentColour)                                \
    X("GannetCore.GuiNative::get_changed", GuiGetChanged)                                                    \
    X("GannetCore.GuiNative::set_changed", GuiSetChanged)                                                    \
    X("GannetCore.GuiNative::get_enabled", GuiGetEnabled)                                                    \
    X("GannetCore.GuiNative::set_enabled", GuiSetEnabled)                                                    \
    X("GannetCore.GuiNative::get_depth", GuiGetDepth)                                                        \
    X("GannetCore.GuiNative::set_depth", GuiSetDepth)                                                        \
    X("GannetCore.GuiNative::get_tooltip", GuiGetTooltip)                                                    \
    X("GannetCore.GuiNative::get_mouseTooltip", GuiGetMouseTooltip)                                          \
    X("GannetCore.GuiNative::set_tooltip", GuiSetTooltips)                                                   \
    X("GannetCore.GuiNative::Internal_SetMouseTooltip", GuiSetMouseTooltipOn)                                \
    X("GannetCore.GuiNative::SetNextControlName", GuiSetNextControlName)                                     \
    X("GannetCore.GuiNative::FocusedControlName", GuiGetFocusedControlName)                                  \
    X("GannetCore.GuiNative::FocusNamedControl", GuiFocusNamedControl)                                       \
    X("GannetCore.GuiNative::ControlId", GuiGetControlId)                                                    \
    X("GannetCore.GuiNative::ControlIdInRect_ByRef", GuiGetControlIdWithRect)                             \
    X("GannetCore.GuiNative::NextSharedId", GuiNextSharedId)                                                 \
    X("GannetCore.GuiNative::get_hotControl", GuiGetHotControl)                                              \
    X("GannetCore.GuiNative::set_hotControl", GuiSetHotControl)                                              \
    X("GannetCore.GuiNative::ClearHotControl", GuiClearHotControl)                                           \
    X("GannetCore.GuiNative::IsHotControl", GuiIsHotControl)                                                 \
    X("GannetCore.GuiNative::get_keyboardControl", GuiGetKeyboardControl)                                    \
    X("GannetCore.GuiNative::set_keyboardControl", GuiSetKeyboardControl)                                    \
    X("GannetCore.GuiNative::get_mouseUsed", GuiGetMouseUsed)                                                \
    X("GannetCore.GuiNative::set_mouseUsed", GuiSetMouseUsed)                                                \
    X("GannetCore.GuiNative::get_nesting", GuiGetNesting)                                                    \
    X("GannetCore.GuiNative::get_pixelsPerPoint", GuiGetPixelsPerPoint)                                      \
    X("GannetCore.GuiNative::HasModalWindow", GuiHasModalWindow)                                             \
    X("GannetCore.GuiNative::SetDisplayFlag", GuiSetDisplayFlag)                                             \
    X("GannetCore.GuiNative::LastInteractionTime", GuiGetLastInteractionTime)                                \
    X("GannetCore.GuiNative::get_keyboardCapture", GuiGetKeyboardCapture)                                    \
    X("GannetCore.GuiNative::set_keyboardCapture", GuiSetKeyboardCapture)

// Mixes two managed classes: most rows belong to GuiNative, but the two control drawing calls are
// methods of GuiStyle. They differ in the scratch slot they use, so swapping their functions would
// not show up as a compile error.
#define GUI_CONTROL_BINDINGS(X)                                                                              \
    X("GannetCore.GuiNative::Label_ByRef", GuiDoLabel)                                                    \
    X("GannetCore.GuiNative::Button_ByRef", GuiDoButton)                                                  \
    X("GannetCore.GuiNative::Toggle_ByRef", GuiDoToggle)                                                  \
    X("GannetCore.GuiStyle::DrawControl_ByRef", GuiDrawControl)                                           \
    X("GannetCore.GuiStyle::DrawControlAgain_ByRef", GuiDrawControlSecond)                                \
    X("GannetCore.GuiNative::DeclareWindow_ByRef", GuiDeclareWindow)                                      \
    X("GannetCore.GuiNative::DeclareModalWindow_ByRef", GuiDeclareModalWindow)                            \
    X("GannetCore.GuiNative::DragWindow_ByRef", GuiDragWindow)                                            \
    X("GannetCore.GuiNative::BringWindowToFront", GuiBringWindowToFront)                                     \
    X("GannetCore.GuiNative::BringWindowToBack", GuiBringWindowToBack)                                       \
    X("GannetCore.GuiNative::FocusWindow", GuiFocusWindow)                                                   \
    X("GannetCore.GuiNative::UnfocusWindows", GuiUnfocusWindows)                                             \
    X("GannetCore.GuiNative::BeginWindows", GuiBeginWindows)                                                 \
    X("GannetCore.GuiNative::EndWindows", GuiEndWindows)                                                     \
    X("GannetCore.GuiNative::WindowRect_ByRef", GuiGetWindowRect)                                         \
    X("GannetCore.GuiNative::MoveWindow_ByRef", GuiMoveWindow)                                            \
    X("GannetCore.GuiNative::WindowsBounds_ByRef", GuiGetWindowsBounds)

// None of these functions takes a managed object: they act on the clip stack of the current state,
// so the managed class needs no native record.
#define GUI_CLIP_BINDINGS(X)                                                                                 \
    X("GannetCore.GuiClip::Push_ByRef", GuiPushClip)                                                      \
    X("GannetCore.GuiClip::Pop", GuiPopClip)                                                                 \
    X("GannetCore.GuiClip::Reapply", GuiReapplyClip)                                                         \
    X("GannetCore.GuiClip::TopRect_ByRef", GuiGetTopRect)                                                 \
    X("GannetCore.GuiClip::VisibleAbsoluteRect_ByRef", GuiGetVisibleAbsoluteRect)                         \
    X("GannetCore.GuiClip::get_visibleRect_ByRef", GuiGetVisibleRect)                                     \
    X("GannetCore.GuiClip::get_mouseInside", GuiIsMouseInsideClip)                                           \
    X("GannetCore.GuiClip::AbsoluteMousePosition_ByRef", GuiGetAbsoluteMousePosition)                     \
    X("GannetCore.GuiClip::UnclipPoint_ByRef", GuiUnclipPoint)                                            \
    X("GannetCore.GuiClip::ClipPoint_ByRef", GuiClipPoint)                                                \
    X("GannetCore.GuiClip::UnclipRect_ByRef", GuiUnclipRect)                                              \
    X("GannetCore.GuiClip::ClipRect_ByRef", GuiClipRect)                                                  \
    X("GannetCore.GuiClip::get_matrix_ByRef", GuiGetMatrix)                                               \
    X("GannetCore.GuiClip::set_matrix_ByRef", GuiSetMatrix)

// Two names may share one function, as get_font and FontPlain do. The plain field accessors appear
// under the names GUI_STYLE_FIELD joins together, so a search for their definitions has to start
// at that macro.
#define GUI_STYLE_BINDINGS(X)                                                                                \
    X("GannetCore.GuiStyle::Internal_Create", GuiStyleCreate)                                                \
    X("GannetCore.GuiStyle::Internal_Destroy", GuiStyleDestroy)                                              \
    X("GannetCore.GuiStyle::Internal_Copy", GuiStyleCopy)                                                    \
    X("GannetCore.GuiStyle::get_name", GuiStyleGetName)                                                      \
    X("GannetCore.GuiStyle::set_name", GuiStyleSetName)                                                      \
    X("GannetCore.GuiStyle::StateAddress", GuiStyleGetStateAddress)                                          \
    X("GannetCore.GuiStyle::SetState", GuiStyleSetState)                                                     \
    X("GannetCore.GuiStyle::OffsetsAddress", GuiStyleGetOffsetsAddress)                                      \
    X("GannetCore.GuiStyle::SetOffsets", GuiStyleSetOffsets)                                                 \
    X("GannetCore.GuiStyle::get_imagePosition", GuiStyleGetImagePosition)                                    \
    X("GannetCore.GuiStyle::set_imagePosition", GuiStyleSetImagePosition)                                    \
    X("GannetCore.GuiStyle::get_alignment", GuiStyleGetAlignment)                                            \
    X("GannetCore.GuiStyle::set_alignment", GuiStyleSetAlignment)                                            \
    X("GannetCore.GuiStyle::get_wordWrap", GuiStyleGetWordWrap)                                              \
    X("GannetCore.GuiStyle::set_wordWrap", GuiStyleSetWordWrap)                                              \
    X("GannetCore.GuiStyle::get_richText", GuiStyleGetRichText)                                              \
    X("GannetCore.GuiStyle::set_richText", GuiStyleSetRichText)                                              \
    X("GannetCore.GuiStyle::get_clipping", GuiStyleGetClipping)                                              \
    X("GannetCore.GuiStyle::set_clipping", GuiStyleSetClipping)                                              \
    X("GannetCore.GuiStyle::get_contentOffset_ByRef", GuiStyleGetContentOffset)                           \
    X("GannetCore.GuiStyle::set_contentOffset_ByRef", GuiStyleSetContentOffset)                           \
    X("GannetCore.GuiStyle::get_clipOffset_ByRef", GuiStyleGetClipOffset)                                 \
    X("GannetCore.GuiStyle::set_clipOffset_ByRef", GuiStyleSetClipOffset)                                 \
    X("GannetCore.GuiStyle::get_fixedWidth", GuiStyleGetFixedWidth)                                          \
    X("GannetCore.GuiStyle::set_fixedWidth", GuiStyleSetFixedWidth)                                          \
    X("GannetCore.GuiStyle::get_fixedHeight", GuiStyleGetFixedHeight)                                        \
    X("GannetCore.GuiStyle::set_fixedHeight", GuiStyleSetFixedHeight)                                        \
    X("GannetCore.GuiStyle::get_stretchWidth", GuiStyleGetStretchWidth)                                      \
    X("GannetCore.GuiStyle::set_stretchWidth", GuiStyleSetStretchWidth)                                      \
    X("GannetCore.GuiStyle::get_stretchHeight", GuiStyleGetStretchHeight)                                    \
    X("GannetCore.GuiStyle::set_stretchHeight", GuiStyleSetStretchHeight)                                    \
    X("GannetCore.GuiStyle::get_fontSize", GuiStyleGetFontSize)                                              \
    X("GannetCore.GuiStyle::set_fontSize", GuiStyleSetFontSize)                                              \
    X("GannetCore.GuiStyle::get_fontStyle", GuiStyleGetFontStyle)                                            \
    X("GannetCore.GuiStyle::set_fontStyle", GuiStyleSetFontStyle)                                            \
    X("GannetCore.GuiStyle::set_font", GuiStyleSetFont)                                                      \
    X("GannetCore.GuiStyle::get_font", GuiStyleGetFont)                                                      \
    X("GannetCore.GuiStyle::FontPlain", GuiStyleGetFont)                                                     \
    X("GannetCore.GuiStyle::LineHeight", GuiStyleLineHeight)                                                 \
    X("GannetCore.GuiStyle::Draw", GuiStyleDraw)                                                             \
    X("GannetCore.GuiStyle::DrawWithTextState", GuiStyleDrawWithTextState)                                   \
    X("GannetCore.GuiStyle::DrawCursor_ByRef", GuiStyleDrawCursor)                                        \
    X("GannetCore.GuiStyle::CursorPixelPosition_ByRef", GuiStyleCursorPixelPosition)                      \
    X("GannetCore.GuiStyle::CursorStringIndex_ByRef", GuiStyleCursorStringIndex)                          \
    X("GannetCore.GuiStyle::CalcSize_ByRef", GuiStyleCalcSize)                                            \
    X("GannetCore.GuiStyle::CalcSizeWithin_ByRef", GuiStyleCalcSizeWithConstraints)                       \
    X("GannetCore.GuiStyle::CalcHeight", GuiStyleCalcHeight)                                                 \
    X("GannetCore.GuiStyle::CalcMinMaxWidth", GuiStyleCalcMinMaxWidth)                                       \
    X("GannetCore.GuiStyle::CharactersInWidth", GuiStyleCharactersInWidth)

// get_background and BackgroundPlain share a getter. Functions without a managed object are listed
// here under GuiNative, next to the style state methods that do take one.
#define GUI_SKIN_BINDINGS(X)                                                                                 \
    X("GannetCore.GuiStyleState::Internal_Create", GuiStyleStateCreate)                                      \
    X("GannetCore.GuiStyleState::Internal_Destroy", GuiStyleStateDestroy)                                    \
    X("GannetCore.GuiStyleState::set_background", GuiStyleStateSetBackground)                                \
    X("GannetCore.GuiStyleState::get_background", GuiStyleStateGetBackground)                                \
    X("GannetCore.GuiStyleState::BackgroundPlain", GuiStyleStateGetBackground)                               \
    X("GannetCore.GuiStyleState::get_textColor_ByRef", GuiStyleStateGetTextColour)                        \
    X("GannetCore.GuiStyleState::set_textColor_ByRef", GuiStyleStateSetTextColour)                        \
    X("GannetCore.GuiNative::DefaultSkin", GuiGetDefaultSkin)                                                \
    X("GannetCore.GuiNative::BuiltinSkin", GuiGetBuiltinSkin)                                                \
    X("GannetCore.GuiNative::SetSkinFont", GuiSetSkinFont)                                                   \
    X("GannetCore.GuiNative::MakeClipTexture", GuiMakeClipTexture)                                           \
    X("GannetCore.GuiNative::get_textureMaterial", GuiGetTextureMaterial)                                    \
    X("GannetCore.GuiNative::get_clipMaterial", GuiGetMaterialA)                                             \
    X("GannetCore.GuiNative::get_clipboardText", GuiGetClipboardText)                                        \
    X("GannetCore.GuiNative::set_clipboardText", GuiSetClipboardText)                                        \
    X("GannetCore.GuiNative::get_systemIntervalRate", GuiGetSystemIntervalRate)

#define GUI_BINDING_NAME(name, function) name,
// The function is a template argument, so each binding has its own instance of ScriptNativeMethod
// and the address is settled when the program is built.
#define GUI_BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// GUI_TABLE(Event, ...) makes kEventNames and kEventFunctions. Both expand the same list, so entry
// i of one belongs to entry i of the other, and the closing nullptr marks the end without a
// separate count.
#define GUI_TABLE(NAME, LIST)                                                                                \
    const char* const k##NAME##Names[] = {LIST(GUI_BINDING_NAME) nullptr};                                   \
    const void* const k##NAME##Functions[] = {LIST(GUI_BINDING_FUNCTION) nullptr};
// A new list needs a row here, an entry in kGuiTables and a higher kGuiBindingTableCount. Too many
// entries for the count fail to compile, while too few leave empty tables at the end.
GUI_TABLE(Event, GUI_EVENT_BINDINGS)
GUI_TABLE(State, GUI_STATE_BINDINGS)
GUI_TABLE(Control, GUI_CONTROL_BINDINGS)
GUI_TABLE(Clip, GUI_CLIP_BINDINGS)
GUI_TABLE(Style, GUI_STYLE_BINDINGS)
GUI_TABLE(Skin, GUI_SKIN_BINDINGS)

const GuiBindingTable kGuiTables[kGuiBindingTableCount] = {
    {kEventNames, kEventFunctions}, {kStateNames, kStateFunctions}, {kControlNames, kControlFunctions},
    {kClipNames, kClipFunctions},   {kStyleNames, kStyleFunctions}, {kSkinNames, kSkinFunctions},
};
} // namespace

void InstallGuiScriptBindings()
{
    // The tables have static storage, so the pointers in them stay good for the life of the
    // program.
    SetGuiBindingTables(kGuiTables);
}
