#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "input/InputEvent.h"
#include "ui/imgui/GuiConstants.h"
#include "ui/imgui/GuiState.h"

#include <cstdint>

class FixedSizePool;
class InputEventQueue;
class ScriptMethod;
struct ControlIdList;

// How the dispatch reaches a GUI behaviour (the component a list node points
// at). The defaults reach script components; tests put their own in.
struct GuiBehaviourOps
{
    // The behaviour's virtual GUI operation: (with-layout flag, mode, display);
    // whether the event was used.
    bool (*callGui)(void* behaviour, int32_t withLayout, int32_t mode, int32_t display);
    ControlIdList* (*idList)(void* behaviour);
    bool (*usesLayout)(void* behaviour);
    int32_t (*displayMask)(void* behaviour);
};
GuiBehaviourOps& GetGuiBehaviourOps();
void ResetGuiBehaviourOps();

// The behaviour of a pending authorization prompt, which then is the only one
// called; null while none is pending. The module's creation installs it.
using GuiPromptQuery = void* (*)();
void SetGuiPromptQuery(GuiPromptQuery query);
GuiPromptQuery GetGuiPromptQuery();

using GuiCallFunction = bool (*)(void* behaviour, int32_t withLayout, int32_t mode, int32_t display);
using GuiIdListFunction = ControlIdList* (*)(void* behaviour);

struct GuiLayerEntry
{
    int32_t depth;
    void* behaviour;
    GuiCallFunction call;
    GuiIdListFunction idList;
};

// The layer list's nodes come from a pool of these.
struct GuiLayerNode
{
    GuiLayerNode* next;
    GuiLayerNode* prev;
    GuiLayerEntry* entry;
};
static_assert(sizeof(GuiLayerNode) == 24, "the pool's element size");

constexpr int kGuiDisplayOutOfRangeLine = 0x310;

// The one GUI manager: the behaviours registered for GUI calls, the layer list
// of the last dispatch and what lives between events for each display.
class GuiManager
{
public:
    GuiManager();
    ~GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // Appends the node (taking it out of any list first).
    void RegisterGuiBehaviour(ListNode& node);
    ListNode& GetBehaviourList() { return m_Behaviours; }

    // The central algorithm: which behaviours are called for the event, in
    // which order and how often. The event is updated in place (type 12 when
    // used); answers whether it was used.
    bool DispatchEvent(InputEvent& event, bool inputPass);
    // Frame-hook work: every queued event but pointer moves, dispatched in
    // queue order; the used ones leave the queue.
    void ProcessQueuedInputEvents(InputEventQueue& queue);
    // A repaint of display d built from its stored event.
    void Repaint(int32_t display);

    bool IsMouseUsed() const { return m_MouseUsed != 0; }
    void SetMouseUsed(bool used) { m_MouseUsed = used ? 1 : 0; }
    float GetLastInteractionTime(int32_t display) const;
    void SetDisplayFlag(bool flag, int32_t display);
    uint8_t GetDisplayFlag(int32_t display) const;
    const InputEvent& GetStoredEvent(int32_t display) const { return m_StoredEvents[display]; }
    const SavedGuiFocus& GetSavedFocus(int32_t display) const { return m_SavedFocus[display]; }
    SavedGuiFocus& EditSavedFocus(int32_t display) { return m_SavedFocus[display]; }
    // The layer list in order, for the tests and the bindings.
    uint32_t GetLayerCount() const { return m_LayerCount; }
    const GuiLayerNode* FirstLayer() const { return m_LayerSentinel.next; }
    const GuiLayerNode* LayerEnd() const { return &m_LayerSentinel; }

private:
    void LoadFocus(int32_t display, GuiState& state);
    void StoreFocus(int32_t display, GuiState& state);
    void ClearLayers();
    void AppendLayer(const GuiLayerEntry& entry);
    void SortLayers();

    ListNode m_Behaviours;
    uint8_t m_MouseUsed = 0;
    uint8_t m_DisplayFlags[kGuiDisplayCount] = {};
    GuiLayerNode m_LayerSentinel;
    uint32_t m_LayerCount = 0;
    // Counts the emptyings of the layer list: a GUI method that dispatches
    // again empties it under the outer walk, which then stops.
    uint32_t m_LayerGeneration = 0;
    DynamicArray<GuiLayerEntry> m_LayerEntries{kImmediateGuiCategory};
    float m_LastInteraction[kGuiDisplayCount] = {};
    InputEvent m_StoredEvents[kGuiDisplayCount];
    SavedGuiFocus m_SavedFocus[kGuiDisplayCount];
};

void CreateGuiManager();
void DestroyGuiManager();
GuiManager* GetGuiManager();

// Frame-hook slot 47 and the render path's repaint of one display.
void ProcessQueuedInputEventsHook();
void RepaintGuiDisplay(int32_t display);

// Runs one behaviour's GUI method for display d with its id list: the state
// is reset for the call, the script's begin and end methods run around it.
// Whether the event ended used; a refused exception is logged and counts as
// unused.
bool CallGuiMethod(int32_t display, ControlIdList* idList, int32_t withLayout, int32_t mode, ScriptMethod* method,
                   bool hasThis, int32_t instanceId);

float GetLastInteractionTime(int32_t display);
void SetGuiDisplayFlag(bool flag, int32_t display);

// The pool of layer-list nodes, made on first use and listed in the global pool list.
FixedSizePool* GetGuiLayerPool();
