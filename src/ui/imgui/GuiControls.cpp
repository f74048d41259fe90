/*
 * Gives controls their ids, moves and names keyboard focus, filters events and runs buttons,
 * toggles and labels. A control gets its id by matching hints in call order, asks which event type
 * it may see, and marks an event it handles as used so that later controls pass over it. The
 * shared hot control holds the mouse from press to release, while the keyboard control receives
 * keys. On key down the id lists also note the focused control's neighbours, so StepKeyboardFocus
 * gives a useful answer only after the controls have asked for their ids.
 */
#include "ui/imgui/GuiControls.h"

#include "core/log/LogMessage.h"
#include "input/InputEvent.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/GuiControlIdList.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "ui/imgui/GuiStyleDrawing.h"
#include "ui/imgui/GuiWindows.h"

#include <cstring>

namespace
{

ControlIdEntry NewEntry(int32_t hint, int32_t id, bool focusable)
{
    ControlIdEntry entry;
    entry.hint = hint;
    entry.id = id;
    entry.focusable = focusable ? 1 : 0;
    // Marks the rect as unset until GetControlIdWithRect fills it in.
    for (float& value : entry.rect)
        value = kControlIdEntryUnsetRect;
    return entry;
}

int32_t TakeNewId(GuiState& state)
{
    // The counter lives in the shared state, so GUI states that share it do not hand out the same
    // id twice.
    return state.shared->nextControlId++;
}

bool MouseInRect(const GuiState& state, const GuiRect& rect)
{
    return rect.Contains(state.event->mouseX, state.event->mouseY);
}

GuiTextView ViewOfString(ScriptObject* string)
{
    GuiTextView view;
    if (string == nullptr)
        return view;
    const int32_t length = ScriptStringLength(string);
    if (length <= 0)
        return view;
    // The view borrows the script string's characters without copying, so it must not outlive the
    // string.
    view.chars = reinterpret_cast<const char16_t*>(ScriptStringChars(string));
    view.length = uint32_t(length);
    return view;
}

} // namespace

int32_t ListGetIdWithFocusTracking(ControlIdList& list, GuiState& state, int32_t hint, int32_t focusType)
{
    const int32_t type = state.event->type;
    // A used event gives -1 and leaves the cursor where it was.
    if (type == kGuiUsed)
        return -1;
    const bool focusable = IsFocusableType(focusType);
    int32_t id = 0;
    bool found = false;
    // The search runs forward from the cursor, so controls with equal hints are told apart by call
    // order. With hints 5, 7, 5 and the cursor at 0, asking for 7 takes the second entry, and
    // asking for 5 next takes the third.
    for (uint32_t i = uint32_t(list.cursor); i < list.entries.size(); ++i)
    {
        if (list.entries[i].hint != hint)
            continue;
        list.cursor = int32_t(i + 1);
        id = list.entries[i].id;
        // Zero means no control elsewhere in the state, so an entry holding it counts as no match
        // and a new id is made.
        found = id != 0;
        break;
    }
    if (!found)
    {
        id = TakeNewId(state);
        if (list.entries.size() == list.entries.capacity())
            list.entries.Reserve(list.entries.size() < 16 ? 16 : list.entries.size() * 2);
        list.entries.PushBack(NewEntry(hint, id, focusable));
        // The cursor now stands at the end, so until it is moved back the controls that follow
        // find no match and get new ids too.
        list.cursor = int32_t(list.entries.size());
    }
    if (type == kGuiKeyDown && state.enabled == 1 && focusable)
    {
        // State 1 looks for the focused control, state 2 takes the one after it, and later states
        // only keep track of the last. For a list starting in state 1 with no neighbours set, ids
        // 10, 11, 12, 13 and focus on 11 give first 10, previous 10, next 12 and last 13.
        switch (list.focusSearchState)
        {
        case 1:
            if (list.firstFocusable == -1)
                list.firstFocusable = id;
            if (id == state.keyboardControl)
            {
                list.focusSearchState = 2;
                list.focusedSeen = 1;
            }
            else
            {
                list.previousFocusable = id;
            }
            list.lastFocusable = id;
            break;
        case 2:
            list.nextFocusable = id;
            list.focusSearchState = 3;
            list.lastFocusable = id;
            break;
        default:
            list.lastFocusable = id;
            break;
        }
    }
    return id;
}

int32_t GetControlId(GuiState& state, int32_t hint, int32_t focusType)
{
    // Without a list there is nothing to match against, so each call gives a new id and a control
    // does not keep its id between events.
    if (state.idList == nullptr)
        return state.shared->nextControlId++;
    const int32_t id = ListGetIdWithFocusTracking(*state.idList, state, hint, focusType);
    // A pending name goes to the first control that is not passive, and is then freed so that it
    // names just one.
    if (focusType != kGuiFocusPassive && state.nextControlName != nullptr)
    {
        RecordControlName(state, state.nextControlName->c_str(), id, CurrentWindowId(state));
        DeleteGuiObject(state.nextControlName);
        state.nextControlName = nullptr;
    }
    return id;
}

int32_t GetControlIdWithRect(GuiState& state, int32_t hint, int32_t focusType, const GuiRect& rect)
{
    const int32_t id = GetControlId(state, hint, focusType);
    const int32_t type = state.event->type;
    // Layout and used events leave the stored rect alone, and an id of -1 has no entry to write
    // to.
    if (state.idList == nullptr || id == -1 || type == kGuiLayout || type == kGuiUsed || !IsFocusableType(focusType))
        return id;
    // The entry just matched or made sits right before the cursor.
    ControlIdList& list = *state.idList;
    if (list.cursor > 0 && uint32_t(list.cursor) <= list.entries.size())
    {
        ControlIdEntry& entry = list.entries[uint32_t(list.cursor - 1)];
        entry.rect[0] = rect.x;
        entry.rect[1] = rect.y;
        entry.rect[2] = rect.width;
        entry.rect[3] = rect.height;
    }
    return id;
}

void StepKeyboardFocus(GuiState& state, ControlIdList* const* lists, uint32_t count, bool forward)
{
    // The first list that saw the focused control counts as the focused one; -1 means none did.
    int32_t focused = -1;
    for (uint32_t i = 0; i < count; ++i)
        if (lists[i] != nullptr && lists[i]->focusedSeen)
        {
            focused = int32_t(i);
            break;
        }
    int32_t result = 0;
    if (count == 0)
    {
        state.keyboardControl = 0;
        return;
    }
    if (forward)
    {
        if (focused >= 0 && lists[focused]->nextFocusable != -1)
            result = lists[focused]->nextFocusable;
        else
        {
            // From the list after the focused one (the first without one),
            // wrapping; the focused list itself comes last.
            const uint32_t start = focused >= 0 ? uint32_t(focused + 1) : 0;
            for (uint32_t step = 0; step < count; ++step)
            {
                const ControlIdList* list = lists[(start + step) % count];
                if (list != nullptr && list->firstFocusable != -1)
                {
                    result = list->firstFocusable;
                    break;
                }
            }
        }
    }
    else
    {
        if (focused >= 0 && lists[focused]->previousFocusable != -1)
            result = lists[focused]->previousFocusable;
        else
        {
            // Adding count keeps the unsigned sum from going below zero. With three lists and the
            // focus in list 1, start is 3 and the lists are tried in the order 0, 2, 1; without a
            // focused list the order is 2, 1, 0.
            const uint32_t start = focused >= 0 ? uint32_t(focused + count - 1) : count - 1;
            for (uint32_t step = 0; step < count; ++step)
            {
                const ControlIdList* list = lists[(start + count - step) % count];
                if (list != nullptr && list->lastFocusable != -1)
                {
                    result = list->lastFocusable;
                    break;
                }
            }
        }
    }
    // Still zero when no list has a focusable control, which clears the keyboard focus.
    state.keyboardControl = result;
}

void RecordControlName(GuiState& state, const char* name, int32_t id, int32_t windowId)
{
    if (state.namedControls == nullptr)
        state.namedControls = NewGuiObject<NamedControlMap>();
    if (state.namedControls == nullptr)
        return;
    NamedControlMap& map = *state.namedControls;
    // An id keeps one name: without dropping its old entry, GetFocusedControlName could return a
    // name the control no longer has. The loop ends right after the erase because the iterator is
    // no longer valid.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->second.id == id)
        {
            map.erase(it);
            break;
        }
    map[std::string(name ? name : "")] = NamedControl{id, windowId};
}

void FocusNamedControl(GuiState& state, const char* name)
{
    if (state.namedControls != nullptr && name != nullptr)
    {
        auto it = state.namedControls->find(name);
        if (it != state.namedControls->end())
        {
            state.keyboardControl = it->second.id;
            SetFocusedWindow(state, it->second.windowId);
            return;
        }
    }
    // A null or unknown name takes the focus away from the control, and from its window unless a
    // modal window prevents it.
    state.keyboardControl = 0;
    SetFocusedWindow(state, -1);
}

String GetFocusedControlName(const GuiState& state)
{
    if (state.namedControls != nullptr)
        for (const auto& [name, control] : *state.namedControls)
            if (control.id == state.keyboardControl)
                return String(name.c_str());
    return String();
}

void SetFocusedWindow(GuiState& state, int32_t windowId)
{
    WindowList* list = state.windowList;
    if (list == nullptr)
        return;
    // While a modal window is open, focus can go to that window only; other requests are dropped
    // silently.
    if (HasModalWindow(list) && windowId != ModalWindowId(list))
        return;
    list->focusedWindowId = windowId;
}

int32_t GetFilteredEventType(const GuiState& state, const InputEvent& event)
{
    const int32_t type = event.type;
    // Disabled controls are still laid out and drawn, but input reaches them as ignored.
    if (state.enabled == 0)
        return type == kGuiRepaint || type == kGuiLayout || type == kGuiUsed ? type : kGuiIgnore;
    if (state.clipStack.IsMouseInside())
        return type;
    // With the mouse outside the clip area, presses, releases and these pointer events are hidden,
    // so a control's cut-off part cannot be clicked. Moves, drags, scrolling and keys still pass.
    switch (type)
    {
    case kGuiMouseDown:
    case kGuiMouseUp:
    case kGuiPointerEventA:
    case kGuiPointerEventB:
    case kGuiPointerEventC:
        return kGuiIgnore;
    default:
        return type;
    }
}

int32_t GetEventTypeForControl(const GuiState& state, const InputEvent& event, int32_t id)
{
    const int32_t hot = state.shared->hotControl;
    if (hot == 0)
        return GetFilteredEventType(state, event);
    const int32_t type = event.type;
    // Types above the scroll wheel, such as repaint and layout, go to every control even while
    // another one is hot.
    if (type > kGuiScrollWheel || type < 0)
        return type;
    if (state.enabled == 0)
        return kGuiIgnore;
    if (state.clipStack.IsMouseInside())
        return type;
    // Outside the clip area the hot control still gets its drag and release, so a press can end
    // there. With 7 hot and 9 holding the keyboard, a mouse up reaches 7 only, while a key down or
    // scroll reaches both.
    if (type <= kGuiMouseDrag)
        return id == hot ? type : kGuiIgnore;
    return id == hot || id == state.keyboardControl ? type : kGuiIgnore;
}

void DrawControl(const ControlStyle* style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                 int32_t id, bool on)
{
    const int32_t hot = state.shared->hotControl;
    const bool inRect = MouseInRect(state, rect);
    const bool over = inRect && state.clipStack.IsMouseInside();
    if (over)
        state.mouseUsed = 1;
    GuiStyleDrawFlags flags;
    // While one control is hot, the others do not light up under the mouse.
    flags.hover = over && (hot == id || hot == 0);
    // Dragging off the rect drops the pressed look although the control stays hot; moving back
    // restores it.
    flags.active = hot == id && state.enabled != 0 && inRect;
    flags.on = on;
    flags.keyboard = state.keyboardControl == id && state.enabled != 0 && state.focusShown != 0;
    DrawGuiStyle(style, state, rect, content, flags);
    if (!content.tooltip.empty())
    {
        // The hot control keeps its tooltip even when the mouse has left it.
        if (over || flags.active || hot == id)
            state.SetMouseTooltip(content.tooltip);
        if (flags.keyboard)
            state.SetKeyboardTooltip(content.tooltip);
    }
}

namespace
{

// The button's and the toggle's shared state machine: whether it clicked.
bool RunClickLogic(GuiState& state, const GuiRect& rect, int32_t id, const ControlContent& content,
                   const ControlStyle* style, bool on)
{
    InputEvent& event = *state.event;
    SharedControlState& shared = *state.shared;
    switch (GetEventTypeForControl(state, event, id))
    {
    case kGuiMouseDown:
        if (MouseInRect(state, rect))
        {
            // Becoming hot ties the following drag and release to this control.
            shared.hotControl = id;
            event.type = kGuiUsed;
        }
        return false;
    case kGuiMouseUp:
        if (shared.hotControl != id)
            return false;
        // The hold ends and the event is used up wherever the button is released, but only a
        // release inside the rect counts as a click.
        shared.hotControl = 0;
        event.type = kGuiUsed;
        if (!MouseInRect(state, rect))
            return false;
        state.changed = 1;
        return true;
    case kGuiMouseDrag:
        if (shared.hotControl == id)
            event.type = kGuiUsed;
        return false;
    case kGuiKeyDown:
        // Space clicks at once on key down, without making the control hot.
        if (event.keyCode == kGuiKeySpace && state.keyboardControl == id)
        {
            event.type = kGuiUsed;
            state.changed = 1;
            return true;
        }
        return false;
    case kGuiRepaint:
        DrawControl(style, state, rect, content, id, on);
        return false;
    default:
        return false;
    }
}

} // namespace

bool DoButton(GuiState& state, const GuiRect& rect, const ControlContent& content, const ControlStyle* style)
{
    // The id is asked for before looking at the event type, so that the list's cursor passes this
    // control in each pass and later controls match their own entries.
    const int32_t id = GetControlIdWithRect(state, kGuiButtonHint, kGuiFocusNone, rect);
    return RunClickLogic(state, rect, id, content, style, false);
}

bool DoToggle(GuiState& state, const GuiRect& rect, int32_t id, bool value, const ControlContent& content,
              const ControlStyle* style)
{
    // A click returns the opposite value; nothing is stored here, so the caller has to keep the
    // result.
    return RunClickLogic(state, rect, id, content, style, value) ? !value : value;
}

void DoLabel(GuiState& state, const GuiRect& rect, const ControlContent& content, const ControlStyle* style)
{
    // A label takes no id, so adding or removing one does not disturb the ids of other controls.
    if (state.event->type != kGuiRepaint)
        return;
    DrawGuiStyle(style, state, rect, content, GuiStyleDrawFlags{});
    if (content.tooltip.empty())
        return;
    const float x = state.event->mouseX;
    const float y = state.event->mouseY;
    // The mouse and both rects are in the area's local coordinates; the second test keeps a part
    // cut off by the area from showing its tooltip.
    if (rect.Contains(x, y) && state.clipStack.GetVisibleRect().Contains(x, y))
        state.SetMouseTooltip(content.tooltip);
}

ControlContent ConvertContent(ScriptObject* object)
{
    ControlContent content;
    if (object == nullptr)
    {
        LogMessage("GUI content is null: the control shows nothing.", 0, __FILE__, kGuiNullContentLine,
                   kGuiWarningMode);
        return content;
    }
    ScriptObject* fields[3] = {};
    // Reads three references straight after the object header, so the script class must keep text,
    // image and tooltip as its first fields, in that order.
    std::memcpy(fields, reinterpret_cast<const char*>(object) + kScriptObjectHeaderSize, sizeof fields);
    content.text = ViewOfString(fields[0]);
    content.image = fields[1] != nullptr ? ScriptObjectInstanceId(fields[1]) : 0;
    content.tooltip = ViewOfString(fields[2]);
    return content;
}
