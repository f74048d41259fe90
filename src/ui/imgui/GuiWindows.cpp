/*
 * Records the floating windows that scripts declare and runs their functions when an event reaches
 * them. DeclareWindow stores a window together with the GUI state it was declared under;
 * BeginGuiWindows hands an input event to at most one window, while EndGuiWindows draws the
 * windows on repaint and drops undeclared ones on layout. Window functions run through DoWindow,
 * which sets the list's current window for the duration, and DeclareWindow, DragWindow and
 * CurrentWindowId read that field. A lower depth is nearer the front, and the modal window lives
 * outside the sorted list.
 */
#include "ui/imgui/GuiWindows.h"

#include "core/log/LogMessage.h"
#include "object/managed/ScriptHandles.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiStyle.h"
#include "ui/imgui/GuiStyleDrawing.h"

#include <algorithm>

namespace
{
void CopyText(Utf16Text& to, GuiTextView from)
{
    to.chars.ResizeUninitialized(from.length);
    std::copy(from.chars, from.chars + from.length, to.chars.data());
}

GuiTextView ViewOf(const Utf16Text& text)
{
    return {text.chars.data(), text.chars.size()};
}

// Overwrites the handle without freeing the old one, so the caller must have released it first, as
// DeclareWindow does through ReleaseHandles. A null object is stored as 0, which the rest of the
// code reads as "none".
void Take(ScriptHandle& handle, ScriptObject* object)
{
    handle = object ? NewStrongScriptHandle(object) : 0;
}

// What a window pass saves of the state and puts back afterwards.
struct SavedWindowState
{
    // DoWindow overwrites the matrix, colours and enabled flag with those of each window it runs,
    // so a pass holds one of these for its whole length.
    explicit SavedWindowState(GuiState& s) : state(s), matrix(s.clipStack.GetMatrix()), enabled(s.enabled)
    {
        std::copy(s.colour, s.colour + 4, colour);
        std::copy(s.backgroundColour, s.backgroundColour + 4, background);
        std::copy(s.contentColour, s.contentColour + 4, content);
    }
    ~SavedWindowState()
    {
        // The matrix goes back through SetMatrix with the event, not by plain assignment, because
        // the event's mouse position is expressed in the coordinates of the current matrix.
        state.clipStack.SetMatrix(*state.event, matrix);
        std::copy(colour, colour + 4, state.colour);
        std::copy(background, background + 4, state.backgroundColour);
        std::copy(content, content + 4, state.contentColour);
        state.enabled = enabled;
    }
    GuiState& state;
    Matrix4x4 matrix;
    int32_t enabled;
    float colour[4], background[4], content[4];
};

// GuiWindow has no destructor that frees its script handles, so they are released here before the
// memory goes.
void DestroyWindow(GuiWindow* window)
{
    if (window == nullptr)
        return;
    window->ReleaseHandles();
    DeleteGuiObject(window);
}

// Takes only the pointer out of the list. The window itself lives on, which lets DeclareWindow
// move it to the modal slot; EndGuiWindows destroys the window before calling this.
void RemoveAt(WindowList& list, uint32_t index)
{
    list.windows.Erase(list.windows.data() + index, list.windows.data() + index + 1);
}

// One drag at a time over every window and display: where the mouse was
// against the window's origin, and the window's size.
struct DragStart
{
    // Measured in absolute coordinates, with the window's origin already taken through its matrix.
    GuiPoint offset;
    float width = 0.0f;
    float height = 0.0f;
};
DragStart s_DragStart;

bool HotControlExists(const GuiState& state)
{
    return state.shared != nullptr && state.shared->hotControl != 0;
}
} // namespace

void GuiWindow::ReleaseHandles()
{
    for (ScriptHandle* handle : {&function, &skin, &style})
    {
        // Zeroing after the free makes repeated calls harmless, and DoWindow tests for 0 before it
        // resolves a handle.
        if (*handle != 0)
            FreeScriptHandle(*handle);
        *handle = 0;
    }
}

WindowList::~WindowList()
{
    for (GuiWindow* window : windows)
        DestroyWindow(window);
    DestroyWindow(modal);
}

void DestroyWindowList(WindowList* list)
{
    DeleteGuiObject(list);
}

bool HasModalWindow(const WindowList* list)
{
    return list != nullptr && list->modal != nullptr;
}

int32_t ModalWindowId(const WindowList* list)
{
    return HasModalWindow(list) ? list->modal->id : -1;
}

GuiWindow* FindWindow(WindowList* list, int32_t id)
{
    if (list == nullptr)
        return nullptr;
    for (GuiWindow* window : list->windows)
        if (window->id == id)
            return window;
    // The modal window is found by id too, so callers that work on the sorted list must allow for
    // a result that is not in it.
    return list->modal != nullptr && list->modal->id == id ? list->modal : nullptr;
}

GuiWindow* FindFocusedWindow(WindowList* list)
{
    return list ? FindWindow(list, list->focusedWindowId) : nullptr;
}

ControlIdList* FocusedWindowIdList(WindowList* list)
{
    GuiWindow* window = FindFocusedWindow(list);
    return window ? &window->controlIds : nullptr;
}

int32_t CurrentWindowId(const GuiState& state)
{
    return state.windowList && state.windowList->current ? state.windowList->current->id : -1;
}

void SortWindows(WindowList& list)
{
    // The sort is stable, so windows of equal depth, such as several new ones at -1, keep the
    // order in which they were declared.
    std::stable_sort(list.windows.begin(), list.windows.end(),
                     [](const GuiWindow* a, const GuiWindow* b) { return a->depth < b->depth; });
    // Depths are renumbered from 0, which leaves -1 free to mean "in front of all". With depths 0,
    // 1, 2 and the last one set to -1, the sort gives -1, 0, 1 and this loop turns them into 0, 1,
    // 2 again.
    for (uint32_t i = 0; i < list.windows.size(); ++i)
        list.windows[i]->depth = int32_t(i);
    list.needsSort = 0;
}

GuiRect DeclareWindow(GuiState& state, int32_t id, const GuiRect& rect, ScriptObject* function,
                      const ControlContent& content, ScriptObject* style, ScriptObject* skin, bool forceRect,
                      bool modal)
{
    if (state.windowList == nullptr)
        state.windowList = NewGuiObject<WindowList>();
    WindowList* list = state.windowList;
    if (list == nullptr)
        return rect;
    // A window function runs while EndGuiWindows may be walking the list, and a declaration here
    // could add to that list in mid-walk.
    if (list->current != nullptr)
    {
        LogMessage("Windows cannot be declared inside a window function.", 0, __FILE__, kGuiWindowInWindowLine,
                   kGuiErrorMode);
        return GuiRect{};
    }
    GuiWindow* window = FindWindow(list, id);
    if (window == nullptr)
    {
        if (modal && list->modal != nullptr)
        {
            LogMessage("Only one modal window can be open at a time.", 0, __FILE__, kGuiSecondModalLine,
                       kGuiErrorMode);
            return rect;
        }
        window = NewGuiObject<GuiWindow>();
        if (window == nullptr)
            return rect;
        window->id = id;
        // Sorted windows start at depth 0, so a new window opens in front of them.
        window->depth = -1;
        if (modal)
            list->modal = window;
        else
        {
            list->windows.PushBack(window);
            list->needsSort = 1;
        }
    }
    else if (modal && window != list->modal)
    {
        // A window already in the list becomes modal by moving the same object to the modal slot,
        // so its control ids and position survive. If another window holds the slot, this one
        // stays where it is and is still updated below.
        if (list->modal == nullptr)
        {
            auto at = std::find(list->windows.begin(), list->windows.end(), window);
            if (at != list->windows.end())
                RemoveAt(*list, uint32_t(at - list->windows.begin()));
            list->modal = window;
            list->needsSort = 1;
        }
        else
            LogMessage("A window cannot become modal while another window is modal.", 0, __FILE__,
                       kGuiModalTakenLine, kGuiErrorMode);
    }
    // After a drag or MoveWindow the script still passes the old rect, so it is ignored once and
    // the new one returned. A window dragged from x 10 to x 25 is declared with 10 and gets 25
    // back, which the script is expected to pass next time.
    if (window->moved)
        window->moved = 0;
    else
        window->rect = rect;
    CopyText(window->title, content.text);
    CopyText(window->tooltip, content.tooltip);
    window->image = content.image;
    // Handles from a layout event are still held at this point, because EndGuiWindows keeps them
    // then; they must be freed before new ones are stored.
    window->ReleaseHandles();
    Take(window->function, function);
    Take(window->skin, skin);
    Take(window->style, style);
    // Cleared by BeginGuiWindows on layout; a window still unmarked when EndGuiWindows runs for
    // that layout is destroyed.
    window->used = 1;
    // The state is copied because the window function runs later, when the script may have changed
    // the colours, the matrix or the enabled flag.
    window->enabled = state.enabled != 0;
    std::copy(state.colour, state.colour + 4, window->colour);
    std::copy(state.backgroundColour, state.backgroundColour + 4, window->backgroundColour);
    std::copy(state.contentColour, state.contentColour + 4, window->contentColour);
    window->matrix = state.clipStack.GetMatrix();
    window->forceRect = forceRect ? 1 : 0;
    return window->rect;
}

GuiWindow* WindowUnderMouse(WindowList* list, GuiState& state)
{
    if (list == nullptr)
        return nullptr;
    InputEvent& event = *state.event;
    if (list->modal != nullptr && list->modal->rect.Contains(event.mouseX, event.mouseY))
        return list->modal;
    // The list runs front to back, so the first hit is the topmost window. This holds only when
    // the list is sorted.
    for (GuiWindow* window : list->windows)
    {
        // The mouse re-expressed in the window's own coordinates, on a copy.
        InputEvent probe = event;
        // This leaves the clip stack on the window's matrix; BeginGuiWindows and EndGuiWindows
        // undo it through their SavedWindowState.
        state.clipStack.SetMatrix(probe, window->matrix);
        if (window->rect.Contains(probe.mouseX, probe.mouseY))
            return window;
    }
    return nullptr;
}

// Runs one window: loads its recorded state, draws its frame on repaint, then calls its script
// function inside its own clip and control id list. The colours, matrix and enabled flag are left
// as the window had them, so the caller must hold a SavedWindowState.
void DoWindow(GuiWindow& w, GuiState& state)
{
    WindowList* list = state.windowList;
    std::copy(w.colour, w.colour + 4, state.colour);
    std::copy(w.backgroundColour, w.backgroundColour + 4, state.backgroundColour);
    std::copy(w.contentColour, w.contentColour + 4, state.contentColour);
    state.enabled = w.enabled;
    state.clipStack.SetMatrix(*state.event, w.matrix);
    list->current = &w;
    const bool mouseInside = w.rect.Contains(state.event->mouseX, state.event->mouseY);
    if (state.event->type == kGuiRepaint && mouseInside)
        state.mouseUsed = 1;
    const int32_t focusShownBefore = state.focusShown;
    const bool focused = list->focusedWindowId == w.id;
    // The frame is drawn with focus shown only if it was shown outside as well; for the contents
    // it is set again below from the window's focus alone.
    state.focusShown = focused && focusShownBefore != 0;
    ScriptObject* styleObject = w.style ? GetScriptHandleTarget(w.style) : nullptr;
    const ControlStyle* style =
        styleObject ? static_cast<const ControlStyle*>(GetScriptWrapperTarget(styleObject)) : nullptr;
    if (style != nullptr && state.event->type == kGuiRepaint)
    {
        ControlContent content;
        content.text = ViewOf(w.title);
        content.tooltip = ViewOf(w.tooltip);
        content.image = w.image;
        GuiStyleDrawFlags flags;
        flags.hover = mouseInside;
        flags.on = focused;
        DrawGuiStyle(style, state, w.rect, content, flags);
    }
    // The frame comes before the push because the window's rect is given in the coordinates in
    // force outside the clip.
    state.clipStack.Push(*state.event, w.rect, kGuiWindowClipScroll, kGuiWindowClipRenderOffset, false);
    ControlIdList* previousList = state.idList;
    // Each window numbers its controls in its own list, so its ids do not depend on how many
    // controls other windows have.
    state.BeginGuiCall(&w.controlIds);
    state.focusShown = focused;
    const GuiScriptCalls& calls = GetGuiScriptCalls();
    if (calls.invokeWindowCall != nullptr)
    {
        ScriptObject* exception =
            calls.invokeWindowCall(w.function ? GetScriptHandleTarget(w.function) : nullptr, w.id,
                                   w.skin ? GetScriptHandleTarget(w.skin) : nullptr, w.forceRect, w.rect.width,
                                   w.rect.height, styleObject);
        // The exception is logged unless acceptException takes it. Either way control goes on to
        // the lines below, so the clip, id list and current window are put back after a failing
        // script too.
        if (exception != nullptr && !(calls.acceptException && calls.acceptException(exception)) &&
            calls.logException)
            calls.logException(exception, 0);
    }
    state.EndGuiCall();
    state.idList = previousList;
    state.clipStack.Pop(*state.event);
    list->current = nullptr;
    state.focusShown = focusShownBefore;
}

// Picks the window that gets this event and runs it ahead of EndGuiWindows. Repaint and layout run
// no window here; they only prepare hover and the used marks.
void BeginGuiWindows(GuiState& state, bool ignoreModal, bool withClipFrame)
{
    WindowList* list = state.windowList;
    if (list == nullptr)
        return;
    SavedWindowState saved(state);
    if (withClipFrame)
        state.clipStack.BeginEvent(*state.event);
    // WindowUnderMouse returns the first hit, so pending depth changes must be applied before it
    // is asked.
    if (list->needsSort)
        SortWindows(*list);
    GuiWindow* modal = ignoreModal ? nullptr : list->modal;
    const int32_t type = state.event->type;
    GuiWindow* target = nullptr;
    bool run = true;
    switch (type)
    {
    case kGuiMouseDown:
        // Focus is dropped first, so a press outside the windows leaves none focused.
        list->focusedWindowId = -1;
        target = modal ? modal : WindowUnderMouse(list, state);
        if (target != nullptr)
        {
            list->focusedWindowId = target->id;
            // A pressed window comes to the front: depth -1 sorts it before the others, which
            // start at 0.
            target->depth = -1;
            SortWindows(*list);
        }
        break;
    case kGuiMouseUp:
    case kGuiMouseMove:
    case kGuiMouseDrag:
        // While a control holds the mouse, moves and the release go to the focused window even
        // when the pointer has left it; otherwise a fast drag would lose its window.
        target = modal ? modal : (HotControlExists(state) ? FindFocusedWindow(list) : WindowUnderMouse(list, state));
        break;
    case kGuiScrollWheel:
    case kGuiPointerEventA:
    case kGuiPointerEventB:
    case kGuiWindowPointerEvent:
        target = modal ? modal : WindowUnderMouse(list, state);
        break;
    case kGuiRepaint:
        // Controls outside the windows may show hover only when no modal window is open and no
        // window covers the mouse.
        if (state.shared)
            state.shared->hoverAllowed = modal != nullptr || WindowUnderMouse(list, state) != nullptr ? 0 : 1;
        run = false;
        break;
    case kGuiLayout:
        for (GuiWindow* window : list->windows)
            window->used = 0;
        if (modal)
            modal->used = 0;
        break;
    default:
        target = modal ? modal : FindFocusedWindow(list);
        break;
    }
    if (run)
    {
        // A window whose handles were released and that has not been declared since has function 0
        // and is skipped.
        if (target != nullptr && target->function != 0)
            DoWindow(*target, state);
        if (modal != nullptr)
        {
            // With a modal window open, the press or scroll is hidden from what lies behind it.
            // Release, move and drag still get through while a control is hot, so that control can
            // see its release. The type read before DoWindow is tested, as the window function may
            // have changed the event.
            if (type == kGuiMouseDown || type == kGuiScrollWheel)
                state.event->type = kGuiIgnore;
            else if (type >= kGuiMouseUp && type <= kGuiMouseDrag && !HotControlExists(state))
                state.event->type = kGuiIgnore;
        }
    }
    if (withClipFrame)
        state.clipStack.EndEvent(*state.event);
}

void EndGuiWindows(GuiState& state, bool ignoreModal)
{
    WindowList* list = state.windowList;
    if (list == nullptr)
        return;
    {
        SavedWindowState saved(state);
        const int32_t type = state.event->type;
        if (type == kGuiRepaint)
        {
            GuiWindow* top = list->modal ? list->modal : WindowUnderMouse(list, state);
            // Walks back to front, so window 0 is painted last and lies on top.
            for (uint32_t i = list->windows.size(); i-- > 0;)
            {
                GuiWindow* window = list->windows[i];
                // Only the topmost window under the mouse may show hover, and none of the list may
                // while a modal window is open.
                if (state.shared)
                    state.shared->hoverAllowed = window == top && list->modal == nullptr;
                DoWindow(*window, state);
            }
            if (state.shared)
                state.shared->hoverAllowed = ignoreModal || list->modal == nullptr;
        }
        else if (type == kGuiLayout)
        {
            bool focusAlive = false;
            // Going backwards means that removing entry i shifts only entries already visited.
            for (uint32_t i = list->windows.size(); i-- > 0;)
            {
                GuiWindow* window = list->windows[i];
                if (!window->used)
                {
                    DestroyWindow(window);
                    RemoveAt(*list, i);
                    list->needsSort = 1;
                }
                else if (window->id == list->focusedWindowId)
                    focusAlive = true;
            }
            if (!ignoreModal && list->modal != nullptr && !list->modal->used)
            {
                DestroyWindow(list->modal);
                list->modal = nullptr;
            }
            if (list->modal != nullptr && list->modal->id == list->focusedWindowId)
                focusAlive = true;
            // The focused window was destroyed or is not there, so its id must not linger and give
            // focus to a later window that reuses it.
            if (!focusAlive)
                list->focusedWindowId = -1;
            // Removal leaves gaps in the depths: 0, 1, 2 without the middle one is 0, 2, and the
            // sort makes it 0, 1.
            if (list->needsSort)
                SortWindows(*list);
            if (!ignoreModal && list->modal != nullptr)
                DoWindow(*list->modal, state);
            for (uint32_t i = 0; i < list->windows.size(); ++i)
                DoWindow(*list->windows[i], state);
        }
    }
    // Layout handles are kept for the event that follows. If a modal window is still to be drawn,
    // the release is left to DrawModalGuiWindow, which needs those handles.
    if (state.event->type != kGuiLayout && (ignoreModal || list->modal == nullptr))
        ReleaseWindowListEventHandles(list);
}

void DrawModalGuiWindow(GuiState& state)
{
    WindowList* list = state.windowList;
    if (list == nullptr)
        return;
    // The modal window is run here on repaint only; its input came through BeginGuiWindows and its
    // layout through EndGuiWindows.
    if (state.event->type == kGuiRepaint)
    {
        if (state.shared)
            state.shared->hoverAllowed = 1;
        if (list->modal != nullptr)
        {
            SavedWindowState saved(state);
            DoWindow(*list->modal, state);
        }
    }
    if (state.event->type != kGuiLayout)
        ReleaseWindowListEventHandles(list);
}

void DragWindow(GuiState& state, const GuiRect& dragRect)
{
    WindowList* list = state.windowList;
    GuiWindow* w = list ? list->current : nullptr;
    if (w == nullptr)
    {
        LogMessage("Windows can only be dragged from inside their window function.", 0, __FILE__,
                   kGuiDragOutsideLine, kGuiErrorMode);
        return;
    }
    // The id is requested on every event, before any branch, so that the control keeps the same id
    // from press to release.
    const int32_t id = GetControlId(state, 0, kGuiFocusPassive);
    InputEvent& event = *state.event;
    SharedControlState* shared = state.shared;
    const GuiPoint mouse = state.clipStack.GetAbsoluteMouse();
    switch (GetEventTypeForControl(state, event, id))
    {
    case kGuiMouseDown:
        if (dragRect.Contains(event.mouseX, event.mouseY))
        {
            // Being hot is what makes BeginGuiWindows keep sending drags to this window.
            shared->hotControl = id;
            event.type = kGuiUsed;
            // With an identity matrix, a window at x 100 pressed at x 130 stores an offset of 30;
            // a drag to x 150 then puts it at x 120.
            const Vector3 origin = w->matrix.MultiplyPoint3(Vector3(w->rect.x, w->rect.y, kGuiDragDepth));
            s_DragStart = {{mouse.x - origin.x, mouse.y - origin.y}, w->rect.width, w->rect.height};
        }
        break;
    case kGuiMouseUp:
        if (shared->hotControl == id)
        {
            shared->hotControl = 0;
            event.type = kGuiUsed;
        }
        break;
    case kGuiMouseDrag:
        if (shared->hotControl == id)
        {
            Matrix4x4 inverse;
            // A matrix without an inverse cannot map the mouse back, so the window stays put and
            // the event is not used.
            if (!w->matrix.Invert(inverse))
                break;
            const Vector3 p = inverse.MultiplyPoint3(
                Vector3(mouse.x - s_DragStart.offset.x, mouse.y - s_DragStart.offset.y, kGuiDragDepth));
            w->rect = {p.x, p.y, s_DragStart.width, s_DragStart.height};
            // Makes the next DeclareWindow keep this rect instead of the script's.
            w->moved = 1;
            event.type = kGuiUsed;
        }
        break;
    default:
        break;
    }
}

void MoveWindow(GuiState& state, int32_t id, const GuiRect& rect)
{
    GuiWindow* window = FindWindow(state.windowList, id);
    if (window == nullptr)
        return;
    const GuiRect& r = window->rect;
    // An unchanged rect must not set the mark, or the next declaration would ignore the script's
    // rect for nothing.
    if (r.x != rect.x || r.y != rect.y || r.width != rect.width || r.height != rect.height)
    {
        window->rect = rect;
        window->moved = 1;
    }
}

GuiRect GetWindowRect(GuiState& state, int32_t id)
{
    GuiWindow* window = FindWindow(state.windowList, id);
    return window ? window->rect : GuiRect{};
}

GuiRect GetWindowsBounds(GuiState& state)
{
    WindowList* list = state.windowList;
    if (list == nullptr)
        return GuiRect{};
    // The union starts from an empty rect at the origin, so the origin is part of the result: one
    // window at (50, 60) of size 100 by 40 gives 0, 0, 150, 100.
    GuiRect bounds = kGuiWindowBoundsStart;
    auto add = [&](const GuiRect& r)
    {
        const float left = std::min(bounds.x, r.x), top = std::min(bounds.y, r.y);
        const float right = std::max(bounds.x + bounds.width, r.x + r.width);
        const float bottom = std::max(bounds.y + bounds.height, r.y + r.height);
        bounds = {left, top, right - left, bottom - top};
    };
    for (GuiWindow* window : list->windows)
        add(window->rect);
    if (list->modal)
        add(list->modal->rect);
    return bounds;
}

void BringWindowToFront(GuiState& state, int32_t id)
{
    WindowList* list = state.windowList;
    GuiWindow* window = FindWindow(list, id);
    if (window == nullptr || window == list->modal)
        return;
    int32_t depth = 0;
    for (GuiWindow* other : list->windows)
        depth = std::min(depth, other->depth);
    // One below the smallest depth. A second call before the sort still works: the first window
    // has -1, the next gets -2. The sort is only requested, so a window function may call this
    // while the list is being walked.
    window->depth = depth - 1;
    list->needsSort = 1;
}

void BringWindowToBack(GuiState& state, int32_t id)
{
    WindowList* list = state.windowList;
    GuiWindow* window = FindWindow(list, id);
    if (window == nullptr)
        return;
    int32_t depth = 0;
    for (GuiWindow* other : list->windows)
        depth = std::max(depth, other->depth);
    window->depth = depth + 1;
    list->needsSort = 1;
}

void ReleaseWindowListEventHandles(WindowList* list)
{
    if (list == nullptr)
        return;
    for (GuiWindow* window : list->windows)
        window->ReleaseHandles();
    if (list->modal)
        list->modal->ReleaseHandles();
}
