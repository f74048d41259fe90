#pragma once

#include "core/containers/StringArray.h"
#include "input/InputEvent.h"

#include <cstdint>
#include <deque>

// The frame's discrete input events, oldest first, for the immediate-mode GUI
// and scripts. Main thread only.
class InputEventQueue
{
public:
    // Appends a copy; ignored (11) and used (16) events are dropped.
    void Push(const InputEvent& event);
    uint32_t Count() const { return uint32_t(m_Events.size()); }
    // Counted from the oldest; the index must be below Count.
    InputEvent& At(uint32_t index) { return m_Events[index]; }
    const InputEvent& At(uint32_t index) const { return m_Events[index]; }
    // Moves the oldest event out; false when the queue is empty.
    bool PopFront(InputEvent& out);
    // The newest event of the display, or null.
    const InputEvent* FindLatestForDisplay(int32_t display) const;
    // Removes one event; an index outside the queue is ignored.
    void EraseAt(uint32_t index);
    void Clear() { m_Events.clear(); }

private:
    std::deque<InputEvent, StandardAllocator<InputEvent, MemoryCategory::Default>> m_Events;
};

// The global queue, made by a start-up callback; null outside its lifetime.
InputEventQueue* GetInputEventQueue();
void CreateInputEventQueue();
void DestroyInputEventQueue();
