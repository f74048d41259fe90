/*
 * Keeps one GUI state per display, the record those states share, and the stack that says which
 * display is current. An event is copied into a state by BeginEvent, and BeginGuiCall and
 * EndGuiCall then bracket each GUI call made with it. A script may lend a state its own event
 * record. When another thread deletes such a record it is queued under a lock, and the GUI thread
 * releases it later, so a state's event pointer is redirected only on the thread that uses it.
 * Blocks come from a counted allocator.
 */
#include "ui/imgui/GuiState.h"

#include "core/log/LogMessage.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIdentity.h"
#include "scene/script/GuiControlIdList.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiWindows.h"

#include <atomic>
#include <vector>

namespace
{

GuiState* s_States[kGuiDisplayCount] = {};
SharedControlState* s_Shared = nullptr;
// Script records are freed by their finalizers, on the script runtime's
// finalizer thread.
std::atomic<int32_t> s_LiveBlocks{0};

// Script event records dropped on another thread (the script runtime's
// finalizer thread) while a state may still be writing into them: the GUI's
// own thread hands the states their own records back and frees these at its
// next event, or when the states go.
CriticalSection& DroppedEventsLock()
{
    // Built on first use, so a caller doesn't depend on the order in which static objects are
    // initialised.
    static CriticalSection s_Lock;
    return s_Lock;
}
// Changed only under the lock above; the flag beside it lets the GUI thread skip the lock when
// nothing is queued.
std::vector<InputEvent*> s_DroppedEvents;
std::atomic<bool> s_HasDroppedEvents{false};
bool s_StatesAlive = false;
// The thread that made the states: the only one that touches them.
std::atomic<uint32_t> s_GuiThread{0};

// Walks every state without stopping at the first match, since one record may be lent to several
// displays. The pointers must be changed before the delete.
void ReleaseScriptGuiEvent(InputEvent* event)
{
    for (GuiState* state : s_States)
    {
        if (state != nullptr && state->event == event)
            state->SetEvent(nullptr);
    }
    DeleteGuiObject(event);
}

int32_t s_DisplayStack[kGuiDisplayStackSize] = {};
int32_t s_DisplayStackTop = 0;

void FreeText(Utf16Text*& text)
{
    DeleteGuiObject(text);
    text = nullptr;
}

// The old text goes first, so a failed allocation leaves the slot null rather than stale. For the
// same reason the view must not point into the text the slot holds.
void StoreText(Utf16Text*& slot, GuiTextView view)
{
    FreeText(slot);
    Utf16Text* text = NewGuiObject<Utf16Text>();
    if (text == nullptr)
        return;
    text->chars.ResizeUninitialized(view.length);
    for (uint32_t i = 0; i < view.length; ++i)
        text->chars[i] = view.chars[i];
    slot = text;
}

} // namespace

void* AllocateGuiBlock(uint32_t size)
{
    void* block = AllocateTaggedWithFlags(size, kImmediateGuiAlignment, kImmediateGuiCategory, 0, __FILE__, __LINE__);
    if (block != nullptr)
        ++s_LiveBlocks;
    return block;
}

void FreeGuiBlock(void* block)
{
    // Null must return before the counter is touched, because AllocateGuiBlock counts only blocks
    // it really got.
    if (block == nullptr)
        return;
    --s_LiveBlocks;
    FreeTagged(block, kImmediateGuiCategory);
}

int32_t GetImmediateGuiLiveBlocks()
{
    return s_LiveBlocks.load(std::memory_order_relaxed);
}

GuiState::GuiState(int32_t displayIndex, SharedControlState* sharedState)
    : shared(sharedState), ownEvent(displayIndex), display(displayIndex)
{
    // Points into the object itself, which is one reason a state can't be copied.
    event = &ownEvent;
}

GuiState::~GuiState()
{
    ClearTransientTexts();
    if (namedControls != nullptr)
        DeleteGuiObject(namedControls);
    DestroyWindowList(windowList);
}

void GuiState::BeginEvent(const InputEvent& source)
{
    // Must come before the copy below: a state still lent a dropped record gets its own back here,
    // so the event isn't written into freed memory.
    FreeDroppedScriptGuiEvents();
    GetGuiScriptCalls().setDisplay(display);
    *event = source;
}

void GuiState::BeginGuiCall(ControlIdList* list)
{
    idList = list;
    for (int i = 0; i < 4; ++i)
        colour[i] = backgroundColour[i] = contentColour[i] = kGuiUnit;
    enabled = 1;
    changed = 0;
    depth = 1;
    if (list != nullptr)
        list->Rewind();
    ++nesting;
}

void GuiState::EndGuiCall()
{
    // Names and tooltips last for one GUI call; the id list is only let go, not freed, as the
    // state doesn't own it.
    ClearTransientTexts();
    --nesting;
    idList = nullptr;
}

void GuiState::ClearTransientTexts()
{
    DeleteGuiObject(nextControlName);
    nextControlName = nullptr;
    FreeText(mouseTooltip);
    FreeText(keyboardTooltip);
}

void GuiState::SetEvent(InputEvent* lent)
{
    if (lent == nullptr || lent == &ownEvent)
    {
        // The own record is reset only on return from a lent one. Calling this again while it is
        // already in use keeps the event it holds.
        if (!ownsEvent)
            ownEvent = InputEvent(display);
        event = &ownEvent;
        ownsEvent = true;
        return;
    }
    event = lent;
    ownsEvent = false;
}

InputEvent* NewScriptGuiEvent(int32_t display)
{
    return NewGuiObject<InputEvent>(display);
}

InputEvent* CopyScriptGuiEvent(const InputEvent& source)
{
    return NewGuiObject<InputEvent>(source);
}

void DeleteScriptGuiEvent(InputEvent* event)
{
    if (event == nullptr)
        return;
    // Only the thread that made the states may walk them, so any other thread queues the record
    // or, with no states left, deletes it directly.
    if (CurrentThreadId() != s_GuiThread.load(std::memory_order_relaxed))
    {
        ScopedLock lock(DroppedEventsLock());
        // Without states nothing can still write into the record.
        if (s_StatesAlive)
        {
            s_DroppedEvents.push_back(event);
            s_HasDroppedEvents.store(true, std::memory_order_release);
            return;
        }
        DeleteGuiObject(event);
        return;
    }
    ReleaseScriptGuiEvent(event);
}

void FreeDroppedScriptGuiEvents()
{
    // This acquire load pairs with the release store made after queueing, and keeps the usual
    // empty case free of locking.
    if (!s_HasDroppedEvents.load(std::memory_order_acquire))
        return;
    // The queue is swapped out under the lock and released after it, so finalizers don't wait
    // while states are searched.
    std::vector<InputEvent*> dropped;
    {
        ScopedLock lock(DroppedEventsLock());
        dropped.swap(s_DroppedEvents);
        s_HasDroppedEvents.store(false, std::memory_order_relaxed);
    }
    for (InputEvent* event : dropped)
        ReleaseScriptGuiEvent(event);
}

void GuiState::SetNextControlName(const char* name)
{
    DeleteGuiObject(nextControlName);
    nextControlName = NewGuiObject<String>(name ? name : "");
}

void GuiState::SetMouseTooltip(GuiTextView text)
{
    StoreText(mouseTooltip, text);
}

void GuiState::SetKeyboardTooltip(GuiTextView text)
{
    StoreText(keyboardTooltip, text);
}

void CreateGuiStates()
{
    s_GuiThread.store(CurrentThreadId(), std::memory_order_relaxed);
    {
        ScopedLock lock(DroppedEventsLock());
        s_StatesAlive = true;
    }
    for (int32_t d = 0; d < kGuiDisplayCount; ++d)
    {
        // A repeated call keeps the states that exist and fills in only the missing ones.
        if (s_States[d] != nullptr)
            continue;
        // The first state also makes the record all of them share.
        if (s_Shared == nullptr)
            s_Shared = NewGuiObject<SharedControlState>();
        s_States[d] = NewGuiObject<GuiState>(d, s_Shared);
    }
}

void DestroyGuiStates()
{
    // Runs while the states still exist, so that queued records are taken from them before being
    // freed.
    FreeDroppedScriptGuiEvents();
    {
        ScopedLock lock(DroppedEventsLock());
        s_StatesAlive = false;
    }
    for (GuiState*& state : s_States)
    {
        DeleteGuiObject(state);
        state = nullptr;
    }
    // Goes after the states, which hold a pointer to it.
    DeleteGuiObject(s_Shared);
    s_Shared = nullptr;
    s_DisplayStackTop = 0;
}

GuiState* GetGuiState(int32_t display)
{
    if (display < 0 || display >= kGuiDisplayCount)
        return nullptr;
    return s_States[display];
}

SharedControlState* GetSharedControlState()
{
    return s_Shared;
}

bool PushGuiDisplay(int32_t display)
{
    // A refused push adds nothing, so its caller must not pop: that would remove the outer event's
    // display.
    if (s_DisplayStackTop >= kGuiDisplayStackSize)
    {
        LogMessage("GUI error: GUI events nest too deeply; the inner event is not dispatched.", 0, __FILE__,
                   kGuiDisplayStackFullLine, kGuiErrorMode);
        return false;
    }
    s_DisplayStack[s_DisplayStackTop++] = display;
    return true;
}

void PopGuiDisplay()
{
    if (s_DisplayStackTop > 0)
        --s_DisplayStackTop;
}

int32_t CurrentGuiDisplay()
{
    return s_DisplayStackTop > 0 ? s_DisplayStack[s_DisplayStackTop - 1] : 0;
}

int32_t GuiDisplayStackDepth()
{
    return s_DisplayStackTop;
}

GuiState* CurrentGuiState()
{
    // Null when the states aren't made or the display on top is out of range; callers have to
    // check.
    return GetGuiState(CurrentGuiDisplay());
}
