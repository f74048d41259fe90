/*
 * Carries each GUI event to the registered behaviours and keeps, per display, what must outlive
 * the event. ProcessQueuedInputEvents and Repaint both end in DispatchEvent, which first runs a
 * layout call on the behaviours that use layout and sorts them by depth into the layer list. Input
 * then walks that list from the front until a behaviour uses the event, while a repaint walks it
 * from the back so that the front layer is drawn last. Focus, window list and named controls move
 * from the manager into the display's GuiState for the dispatch and back afterwards. CallGuiMethod
 * wraps one script GUI call with the clip and id state it needs.
 */
#include "ui/imgui/GuiManager.h"

#include "app/SharedOperations.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/FixedSizePool.h"
#include "gfx/textures/DisplayManager.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "object/types/SceneObject.h"
#include "scene/script/GuiControlIdList.h"
#include "scene/script/ScriptComponent.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiWindows.h"

#include <vector>

namespace
{

GuiManager* s_Manager = nullptr;
FixedSizePool* s_LayerPool = nullptr;
GuiPromptQuery s_PromptQuery = nullptr;

// The script component's side of a GUI behaviour.
ScriptComponent* AsScript(void* behaviour)
{
    // The pointer must have started as a Component*, so it is cast back to that type before going
    // down to the script component. Nothing checks the type at run time, so with these operations
    // a registered behaviour has to be a ScriptComponent.
    return static_cast<ScriptComponent*>(static_cast<Component*>(behaviour));
}
bool ScriptCallGui(void* behaviour, int32_t withLayout, int32_t mode, int32_t display)
{
    return AsScript(behaviour)->CallGuiMethod(withLayout, mode, display);
}
ControlIdList* ScriptIdList(void* behaviour)
{
    return AsScript(behaviour)->GetGuiState();
}
bool ScriptUsesLayout(void* behaviour)
{
    return AsScript(behaviour)->GetGuiLayoutFlag();
}
int32_t ScriptDisplayMask(void* behaviour)
{
    return AsScript(behaviour)->GetGuiDisplayMask();
}

constexpr GuiBehaviourOps kScriptBehaviourOps = {&ScriptCallGui, &ScriptIdList, &ScriptUsesLayout,
                                                 &ScriptDisplayMask};
// A changeable copy of the constant table, which stays intact so that ResetGuiBehaviourOps can
// restore it.
GuiBehaviourOps s_Ops = kScriptBehaviourOps;

// Looks the operation up at the moment of the call. Layer entries hold the address of this
// function and not of the operation itself, so operations exchanged through GetGuiBehaviourOps
// also reach entries made earlier.
bool CallBehaviourGui(void* behaviour, int32_t withLayout, int32_t mode, int32_t display)
{
    return s_Ops.callGui(behaviour, withLayout, mode, display);
}
ControlIdList* GetBehaviourControlIdList(void* behaviour)
{
    return s_Ops.idList(behaviour);
}

bool IsCursorLocked()
{
    const DisplayManager* screen = GetDisplayManager();
    return screen != nullptr && screen->GetCursorLockMode() == 1;
}

float RealTimeNow()
{
    const TimeManager* time = GetTimeManager();
    return time ? float(time->GetRealtimeSinceStart()) : 0.0f;
}

// Windows begin inside a clip pass of their own.
void BeginWindowsClipped(GuiState& state, bool hasModal)
{
    // The clip stack is begun and ended around the windows alone, because each GUI call opens and
    // closes its own pass in CallGuiMethod.
    state.clipStack.BeginEvent(*state.event);
    BeginGuiWindows(state, !hasModal);
    state.clipStack.EndEvent(*state.event);
}
void EndWindowsClipped(GuiState& state)
{
    state.clipStack.BeginEvent(*state.event);
    EndGuiWindows(state);
    state.clipStack.EndEvent(*state.event);
}

// Every node of a list, in order, while nodes may come and go: the nodes move
// to a list of their own and go back one by one as they are visited.
template <class Visit> void SafeListIteration(ListNode& head, Visit visit)
{
    if (head.IsEmptyList())
        return;
    // The spare head takes over the whole chain in constant time, leaving the real head empty. For
    // nodes A, B, C, the real list holds A during the visit of A while B and C still wait in the
    // spare one.
    ListNode pending;
    pending.InitHead();
    pending.next = head.next;
    pending.prev = head.prev;
    head.next->prev = &pending;
    head.prev->next = &pending;
    head.InitHead();
    while (!pending.IsEmptyList())
    {
        ListNode* node = pending.next;
        // The node goes back before it is visited, so the visit may unlink it without disturbing
        // the walk: the next turn reads pending.next afresh. A node registered during a visit
        // joins the real list and is not visited in this round.
        ListNode::InsertBefore(&head, node);
        visit(node);
    }
}

} // namespace

GuiBehaviourOps& GetGuiBehaviourOps()
{
    return s_Ops;
}

void ResetGuiBehaviourOps()
{
    s_Ops = kScriptBehaviourOps;
}

void SetGuiPromptQuery(GuiPromptQuery query)
{
    s_PromptQuery = query;
}

GuiPromptQuery GetGuiPromptQuery()
{
    return s_PromptQuery;
}

FixedSizePool* GetGuiLayerPool()
{
    // Made on first use and kept: the manager returns its nodes to the pool but does not destroy
    // it, so a later manager would share it.
    if (s_LayerPool == nullptr)
        s_LayerPool = NewFixedSizePool(int32_t(sizeof(GuiLayerNode)), kGuiLayerPoolBlockSize, kGuiLayerPoolCategory,
                                       kImmediateGuiAlignment);
    return s_LayerPool;
}

GuiManager::GuiManager()
{
    m_Behaviours.InitHead();
    // An empty layer list is the sentinel linked to itself. Its entry is null, so a walk must
    // compare with the sentinel before reading an entry.
    m_LayerSentinel.next = m_LayerSentinel.prev = &m_LayerSentinel;
    m_LayerSentinel.entry = nullptr;
    for (int32_t d = 0; d < kGuiDisplayCount; ++d)
        m_StoredEvents[d] = InputEvent(d);
}

GuiManager::~GuiManager()
{
    ClearLayers();
    for (SavedGuiFocus& saved : m_SavedFocus)
    {
        // Between dispatches the saved slots own the window lists and named controls, so this is
        // where they are released.
        DestroyWindowList(saved.windowList);
        DeleteGuiObject(saved.namedControls);
        saved = SavedGuiFocus{};
    }
    // The behaviours stay alive; they only leave the list.
    while (!m_Behaviours.IsEmptyList())
        m_Behaviours.next->Unlink();
}

void GuiManager::RegisterGuiBehaviour(ListNode& node)
{
    ListNode::InsertBefore(&m_Behaviours, &node);
}

float GuiManager::GetLastInteractionTime(int32_t display) const
{
    return display >= 0 && display < kGuiDisplayCount ? m_LastInteraction[display] : 0.0f;
}

void GuiManager::SetDisplayFlag(bool flag, int32_t display)
{
    if (display >= 0 && display < kGuiDisplayCount)
        m_DisplayFlags[display] = flag ? 1 : 0;
}

uint8_t GuiManager::GetDisplayFlag(int32_t display) const
{
    return display >= 0 && display < kGuiDisplayCount ? m_DisplayFlags[display] : 0;
}

// Moves the display's saved focus into the state. The saved pointers are cleared so that the two
// objects have one owner at a time; StoreFocus must follow on each way out of the dispatch, or the
// next one would start without them.
void GuiManager::LoadFocus(int32_t display, GuiState& state)
{
    SavedGuiFocus& saved = m_SavedFocus[display];
    state.keyboardControl = saved.keyboardControl;
    state.focusShown = saved.focusShown;
    state.windowList = saved.windowList;
    state.namedControls = saved.namedControls;
    saved.windowList = nullptr;
    saved.namedControls = nullptr;
}

void GuiManager::StoreFocus(int32_t display, GuiState& state)
{
    SavedGuiFocus& saved = m_SavedFocus[display];
    saved.keyboardControl = state.keyboardControl;
    saved.focusShown = state.focusShown;
    saved.windowList = state.windowList;
    saved.namedControls = state.namedControls;
    state.windowList = nullptr;
    state.namedControls = nullptr;
}

void GuiManager::ClearLayers()
{
    FixedSizePool* pool = s_LayerPool;
    GuiLayerNode* node = m_LayerSentinel.next;
    while (node != &m_LayerSentinel)
    {
        // Read before the node is freed, since its links are gone afterwards.
        GuiLayerNode* next = node->next;
        if (pool)
            pool->Free(node);
        node = next;
    }
    m_LayerSentinel.next = m_LayerSentinel.prev = &m_LayerSentinel;
    m_LayerCount = 0;
    m_LayerEntries.ResizeUninitialized(0);
    // Tells a walk further up the call stack that its nodes are gone. A GUI method that dispatches
    // again gets here through the inner DispatchEvent, and the outer loop compares this count
    // after its call returns.
    ++m_LayerGeneration;
}

// Adds a node in front of the sentinel, that is at the end of the list. When the pool gives
// nothing or the reserved entries are full, the layer is left out, because growing the array could
// move the entries that earlier nodes point at.
void GuiManager::AppendLayer(const GuiLayerEntry& entry)
{
    FixedSizePool* pool = GetGuiLayerPool();
    // The entries were reserved for every target: their addresses hold.
    if (pool == nullptr || m_LayerEntries.size() == m_LayerEntries.capacity())
        return;
    auto* node = static_cast<GuiLayerNode*>(pool->Allocate());
    if (node == nullptr)
        return;
    node->entry = &m_LayerEntries.PushBack(entry);
    node->next = &m_LayerSentinel;
    node->prev = m_LayerSentinel.prev;
    m_LayerSentinel.prev->next = node;
    m_LayerSentinel.prev = node;
    ++m_LayerCount;
}

namespace
{
// A stable merge sort of a null-terminated chain by depth.
GuiLayerNode* MergeByDepth(GuiLayerNode* a, GuiLayerNode* b)
{
    GuiLayerNode head{};
    GuiLayerNode* tail = &head;
    while (a && b)
    {
        // Equal depths keep the first chain's node first.
        if (b->entry->depth < a->entry->depth)
        {
            tail->next = b;
            b = b->next;
        }
        else
        {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

// Sorts exactly count nodes following next and returns a null-terminated chain; count must not
// exceed the chain's length. The back links are ignored here and are stale until SortLayers
// rebuilds them.
GuiLayerNode* SortChain(GuiLayerNode* chain, uint32_t count)
{
    if (count < 2)
    {
        if (chain)
            chain->next = nullptr;
        return chain;
    }
    const uint32_t half = count / 2;
    GuiLayerNode* second = chain;
    for (uint32_t i = 0; i < half; ++i)
        second = second->next;
    // Cut after the first half; the second half keeps its own tail's link.
    GuiLayerNode* cut = chain;
    // Takes one step fewer than the loop above and so stops on the last node of the first half.
    // With count 5, half is 2: second moves two steps to the third node, cut moves one step to the
    // second, and the halves have two and three nodes.
    for (uint32_t i = 1; i < half; ++i)
        cut = cut->next;
    cut->next = nullptr;
    GuiLayerNode* left = SortChain(chain, half);
    GuiLayerNode* right = SortChain(second, count - half);
    return MergeByDepth(left, right);
}
} // namespace

// Orders the layers by rising depth, so the smallest depth is first for input and last for
// drawing. Equal depths keep the order in which they were laid out. The nodes are relinked while
// the entries stay where they are in the array, which keeps each node's entry pointer valid.
void GuiManager::SortLayers()
{
    if (m_LayerCount < 2)
        return;
    // Make the chain null-terminated, sort it, then restore the back links.
    m_LayerSentinel.prev->next = nullptr;
    GuiLayerNode* sorted = SortChain(m_LayerSentinel.next, m_LayerCount);
    GuiLayerNode* previous = &m_LayerSentinel;
    for (GuiLayerNode* node = sorted; node; node = node->next)
    {
        node->prev = previous;
        previous->next = node;
        previous = node;
    }
    previous->next = &m_LayerSentinel;
    m_LayerSentinel.prev = previous;
}

bool GuiManager::DispatchEvent(InputEvent& event, bool inputPass)
{
    const int32_t d = event.displayIndex;
    GuiState* state = GetGuiState(d);
    if (state == nullptr)
    {
        // Every per-display table has eight entries: an event of another
        // display (a script can make one) is not dispatched.
        LogMessage("GUI warning: an event of a display outside 0 to 7 is not dispatched.", 0, __FILE__,
                   kGuiDisplayOutOfRangeLine, kGuiWarningMode);
        return false;
    }
    // A GUI method can dispatch again, so the nesting is bounded. The test comes before BeginEvent
    // and LoadFocus, so a refused event leaves the state of the outer dispatch as it was, and no
    // PopGuiDisplay is due.
    if (GuiDisplayStackDepth() >= kGuiDisplayStackSize)
    {
        PushGuiDisplay(d); // logs the refusal
        return false;
    }
    GuiState& s = *state;
    // One bit for each display: display 2 gives mask 4. GetGuiState has already turned away
    // indices outside 0 to 7.
    const int32_t mask = 1 << d;
    s.BeginEvent(event);
    PushGuiDisplay(d);
    LoadFocus(d, s);
    s.pixelsPerPoint = kGuiUnit;

    void* prompt = s_PromptQuery ? s_PromptQuery() : nullptr;
    if (prompt == nullptr && m_Behaviours.IsEmptyList())
    {
        StoreFocus(d, s);
        // The list is reached through the saved slot because StoreFocus has just cleared the
        // state's own pointer.
        ReleaseWindowListEventHandles(m_SavedFocus[d].windowList);
        m_MouseUsed = 0;
        PopGuiDisplay();
        return false;
    }
    if (IsCursorLocked())
        s.event->mouseX = s.event->mouseY = kGuiLockedMousePosition;

    int32_t direction = 0;
    // Tab steps forward and Shift with Tab steps back. This is noted now because a behaviour may
    // change the event's type during the calls; the step itself waits until the end, when it is
    // known whether the key was used.
    if (s.event->type == kGuiKeyDown && (s.event->keyCode == kGuiKeyTab || s.event->keyCode == kGuiKeyBackTab))
        direction = (s.event->modifiers & kModifierShift) ? -1 : 1;

    bool used = false;
    std::vector<void*> targets;
    // A pending prompt replaces the registered behaviours completely. Its display mask and layout
    // flag are not asked for: it is shown on whichever display the event belongs to and is called
    // with layout.
    if (prompt != nullptr)
        targets.push_back(prompt);
    else
    {
        uint32_t count = 0;
        for (ListNode* node = m_Behaviours.next; node != &m_Behaviours; node = node->next)
            ++count;
        targets.reserve(count);
        // Behaviours without layout are called right here, in registration order and before any
        // layer, until one uses the event. Those with layout are merely collected, even after the
        // event was used, since they still need their layout call.
        SafeListIteration(m_Behaviours, [&](ListNode* node) {
            void* behaviour = static_cast<UpdateListNode*>(node)->component;
            if (behaviour == nullptr || (s_Ops.displayMask(behaviour) & mask) == 0)
                return;
            if (s_Ops.usesLayout(behaviour))
                targets.push_back(behaviour);
            else if (!used)
                used = s_Ops.callGui(behaviour, 0, 0, d);
        });
    }

    const bool hasModal = HasModalWindow(s.windowList);
    ClearLayers();
    // Taken after the calls above, so it is already the used type if one of them used the event.
    // The layout pass borrows the event and puts this type back.
    const int32_t savedType = s.event->type;
    if (!targets.empty())
    {
        // Room for each target at once, as AppendLayer refuses to grow the array.
        m_LayerEntries.Reserve(uint32_t(targets.size()));
        s.event->type = kGuiLayout;
        BeginWindowsClipped(s, hasModal);
        const uint32_t generation = m_LayerGeneration;
        for (void* behaviour : targets)
        {
            CallBehaviourGui(behaviour, 1, 0, d);
            // The method dispatched another event, which emptied and refilled the layer list.
            // Appending more entries would mix two dispatches.
            if (generation != m_LayerGeneration)
                break;
            // The depth is read after the call, so one set by the GUI method during layout counts.
            AppendLayer(GuiLayerEntry{s.depth, behaviour, &CallBehaviourGui, &GetBehaviourControlIdList});
        }
        EndWindowsClipped(s);
        SortLayers();
        s.event->type = savedType;
    }

    if (inputPass)
    {
        s.mouseUsed = m_MouseUsed;
        bool windowsBegun = false;
        const uint32_t generation = m_LayerGeneration;
        for (GuiLayerNode* node = m_LayerSentinel.next; node != &m_LayerSentinel && !used;)
        {
            // The entry is copied and the next link read before the call, because a nested
            // dispatch inside it frees the nodes and empties the array.
            const GuiLayerEntry entry = *node->entry;
            GuiLayerNode* const next = node->next;
            const bool isLast = next == &m_LayerSentinel;
            bool beganHere = false;
            // Windows get the event between the layers with depth up to 0 and those above it. With
            // depths -1, 0 and 5, the first two are called, then the windows begin just before the
            // layer at 5. If no depth is above 0 they begin before the last layer, and with a
            // modal window before the first. Once a layer uses the event the walk ends, so windows
            // not yet begun do not see it.
            if (!windowsBegun && (hasModal || isLast || entry.depth > 0))
            {
                BeginWindowsClipped(s, hasModal);
                windowsBegun = beganHere = true;
            }
            used = entry.call(entry.behaviour, 1, 0, d);
            if (beganHere)
                EndWindowsClipped(s);
            if (generation != m_LayerGeneration)
                break;
            node = next;
        }
        // A press that nothing used takes keyboard focus away from the control that had it.
        if (savedType == kGuiMouseDown && !used)
            s.keyboardControl = 0;
        // A used press or release sets the flag, and later input events keep it because each pass
        // starts from m_MouseUsed. The next repaint clears it.
        if (savedType == kGuiMouseDown || savedType == kGuiMouseUp)
            s.mouseUsed = (s.mouseUsed != 0 || used) ? 1 : 0;
    }
    else
    {
        s.mouseUsed = 0;
        m_MouseUsed = 0;
        BeginWindowsClipped(s, hasModal);
        bool windowsDrawn = false;
        const uint32_t generation = m_LayerGeneration;
        for (GuiLayerNode* node = m_LayerSentinel.prev; node != &m_LayerSentinel;)
        {
            const GuiLayerEntry entry = *node->entry;
            entry.call(entry.behaviour, 1, 0, d);
            if (generation != m_LayerGeneration)
                break;
            GuiLayerNode* const nextToDraw = node->prev;
            // Mirrors the input order. With depths -1, 0 and 5, the layer at 5 is called first,
            // then the windows end, then 0 and -1 follow on top. If all depths are 0 or less, the
            // windows end after the rearmost layer. The link is read after the generation test,
            // since the node may have been freed before it.
            if (!windowsDrawn && (nextToDraw == &m_LayerSentinel || nextToDraw->entry->depth <= 0))
            {
                EndWindowsClipped(s);
                windowsDrawn = true;
            }
            node = nextToDraw;
        }
        // The modal window comes after all layers, in a clip pass of its own, so that it covers
        // them.
        if (hasModal)
        {
            s.clipStack.BeginEvent(*s.event);
            DrawModalGuiWindow(s);
            s.clipStack.EndEvent(*s.event);
        }
    }

    if (direction != 0 && !used && m_LayerCount != 0)
    {
        std::vector<ControlIdList*> lists;
        // A focused window keeps Tab within its own controls. Otherwise the id lists of the layers
        // are stepped through in depth order; behaviours called without layout are not among them.
        if (ControlIdList* focused = FocusedWindowIdList(s.windowList))
            lists.push_back(focused);
        else
            for (GuiLayerNode* node = m_LayerSentinel.next; node != &m_LayerSentinel; node = node->next)
                lists.push_back(node->entry->idList(node->entry->behaviour));
        StepKeyboardFocus(s, lists.data(), uint32_t(lists.size()), direction > 0);
    }

    StoreFocus(d, s);
    ReleaseWindowListEventHandles(m_SavedFocus[d].windowList);
    m_MouseUsed = s.mouseUsed != 0 ? 1 : 0;
    if (m_MouseUsed)
        GetGuiScriptCalls().notifyMouseUsed();
    event.type = s.event->type;
    PopGuiDisplay();
    return event.type == kGuiUsed;
}

void GuiManager::ProcessQueuedInputEvents(InputEventQueue& queue)
{
    // The newest event of each display is kept for Repaint before dispatching starts, because used
    // events leave the queue below. A display without a queued event keeps its earlier one.
    for (int32_t d = 0; d < kGuiDisplayCount; ++d)
        if (const InputEvent* latest = queue.FindLatestForDisplay(d))
            m_StoredEvents[d] = *latest;
    std::vector<uint32_t> usedIndices;
    for (uint32_t i = 0; i < queue.Count(); ++i)
    {
        InputEvent copy = queue.At(i);
        if (copy.type == kGuiMouseMove)
            continue;
        // Tested before the dispatch, which may change the copy's type to used.
        if ((copy.type == kGuiMouseDown || copy.type == kGuiMouseUp || copy.type == kGuiKeyDown) &&
            copy.displayIndex >= 0 && copy.displayIndex < kGuiDisplayCount)
            m_LastInteraction[copy.displayIndex] = RealTimeNow();
        DispatchEvent(copy, true);
        if (copy.type == kGuiUsed)
            usedIndices.push_back(i);
    }
    // Erased from the back so that the remaining indices stay right. With 1 and 3 used, erasing 1
    // first would move the event at 3 to 2.
    for (auto it = usedIndices.rbegin(); it != usedIndices.rend(); ++it)
        queue.EraseAt(*it);
}

void GuiManager::Repaint(int32_t display)
{
    if (display < 0 || display >= kGuiDisplayCount)
        return;
    // Cleared before the dispatch, so a capture requested while drawing is not undone.
    if (InputManager* input = GetInputManager())
        input->SetKeyboardCapture(false);
    // A copy, so the type written here and by the dispatch does not reach the stored event, which
    // later repaints use again.
    InputEvent event = m_StoredEvents[display];
    event.type = kGuiRepaint;
    event.displayIndex = display;
    DispatchEvent(event, false);
}

void CreateGuiManager()
{
    if (s_Manager == nullptr)
        s_Manager = new GuiManager();
}

void DestroyGuiManager()
{
    delete s_Manager;
    s_Manager = nullptr;
}

GuiManager* GetGuiManager()
{
    return s_Manager;
}

void ProcessQueuedInputEventsHook()
{
    GuiManager* manager = GetGuiManager();
    InputEventQueue* queue = GetInputEventQueue();
    if (manager != nullptr && queue != nullptr)
        manager->ProcessQueuedInputEvents(*queue);
}

void RepaintGuiDisplay(int32_t display)
{
    if (GuiManager* manager = GetGuiManager())
        manager->Repaint(display);
}

// Opens the clip pass, the state's GUI call and the script's begin method in that order, and
// closes them in reverse. If the id no longer resolves to an object, the call goes on with a null
// target and the id as given.
bool CallGuiMethod(int32_t display, ControlIdList* idList, int32_t withLayout, int32_t mode, ScriptMethod* method,
                   bool hasThis, int32_t instanceId)
{
    GuiState* state = GetGuiState(display);
    if (state == nullptr)
        return false;
    GuiState& s = *state;
    SceneObject* object = ResolveObjectId(instanceId);
    ScriptObject* target = object ? object->GetScriptObject() : nullptr;
    const GuiScriptCalls& calls = GetGuiScriptCalls();
    s.clipStack.BeginEvent(*s.event);
    s.BeginGuiCall(idList);
    calls.beginCall(mode, object ? object->GetInstanceId() : instanceId, withLayout);
    ScriptObject* exception = calls.invokeGuiMethod(target, method, hasThis, instanceId);
    if (exception == nullptr)
    {
        calls.endCall(withLayout);
        s.EndGuiCall();
        s.clipStack.EndEvent(*s.event);
        return s.event->type == kGuiUsed;
    }
    // After an exception the script's end method is skipped, and the clip stack is cleared rather
    // than ended because the method may have left clips open. An accepted exception counts as an
    // early return, so the answer still depends on the event's type.
    const bool accepted = calls.acceptException(exception);
    s.clipStack.Clear();
    s.EndGuiCall();
    if (accepted)
        return s.event->type == kGuiUsed;
    calls.logException(exception, instanceId);
    return false;
}

float GetLastInteractionTime(int32_t display)
{
    const GuiManager* manager = GetGuiManager();
    return manager ? manager->GetLastInteractionTime(display) : 0.0f;
}

void SetGuiDisplayFlag(bool flag, int32_t display)
{
    if (GuiManager* manager = GetGuiManager())
        manager->SetDisplayFlag(flag, display);
}
