/*
 * Stores copies of input events in arrival order and hands them back oldest first. Each event owns
 * its command text, so copying an event that has one, into or out of the queue, allocates a new
 * string. One global queue is made and destroyed by the registered callbacks.
 */
#include "input/InputEventQueue.h"

#include "core/threads/StartupCallbackTable.h"

#include <cstring>
#include <new>

namespace
{

InputEventQueue* s_Queue = nullptr;

char* CopyText(const char* text)
{
    // Null stays null, while an empty text still gets a one-byte block for its terminator.
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(
        AllocateTagged(uint32_t(length + 1), MemoryCategory::String, 16, __FILE__, __LINE__));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeText(char* text)
{
    if (text)
        FreeTagged(text, MemoryCategory::String);
}

StartupCallbackRegistrar s_QueueStartup([](void*) { CreateInputEventQueue(); },
                                        [](void*) { DestroyInputEventQueue(); }, 0, nullptr);

} // namespace

InputEvent::InputEvent(int32_t display)
    : type(kInputIgnore), mouseX(0), mouseY(0), deltaX(0), deltaY(0), button(0), modifiers(0), pressure(0),
      clickCount(0), character(0), keyCode(0), displayIndex(display), commandName(nullptr), repeat(0)
{
}

InputEvent::InputEvent(const InputEvent& other)
    : type(other.type), mouseX(other.mouseX), mouseY(other.mouseY), deltaX(other.deltaX),
      deltaY(other.deltaY), button(other.button), modifiers(other.modifiers), pressure(other.pressure),
      clickCount(other.clickCount), character(other.character), keyCode(other.keyCode),
      displayIndex(other.displayIndex), commandName(CopyText(other.commandName)), repeat(other.repeat)
{
}

InputEvent& InputEvent::operator=(const InputEvent& other)
{
    // Saves a needless copy of the text; copying before freeing already keeps self-assignment
    // correct.
    if (this == &other)
        return *this;
    char* name = CopyText(other.commandName);
    FreeText(commandName);
    type = other.type;
    mouseX = other.mouseX;
    mouseY = other.mouseY;
    deltaX = other.deltaX;
    deltaY = other.deltaY;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    displayIndex = other.displayIndex;
    commandName = name;
    repeat = other.repeat;
    return *this;
}

InputEvent::~InputEvent()
{
    FreeText(commandName);
}

void InputEvent::SetCommandName(const char* name)
{
    // Copying before freeing lets a caller pass in this event's own command name.
    char* copy = CopyText(name);
    FreeText(commandName);
    commandName = copy;
}

void InputEventQueue::Push(const InputEvent& event)
{
    // A newly constructed event has type kInputIgnore, so one whose type was never set is dropped
    // here.
    if (event.type == kInputIgnore || event.type == kInputUsed)
        return;
    m_Events.push_back(event);
}

bool InputEventQueue::PopFront(InputEvent& out)
{
    if (m_Events.empty())
        return false;
    // The assignment gives the output its own text, which outlives the stored event that pop_front
    // destroys.
    out = m_Events.front();
    m_Events.pop_front();
    return true;
}

const InputEvent* InputEventQueue::FindLatestForDisplay(int32_t display) const
{
    for (auto it = m_Events.rbegin(); it != m_Events.rend(); ++it)
    {
        // The result points into the queue: erasing or clearing events may leave it dangling.
        if (it->displayIndex == display)
            return &*it;
    }
    return nullptr;
}

void InputEventQueue::EraseAt(uint32_t index)
{
    if (index < m_Events.size())
        m_Events.erase(m_Events.begin() + index);
}

InputEventQueue* GetInputEventQueue()
{
    return s_Queue;
}

void CreateInputEventQueue()
{
    // A second call keeps the existing queue and its events.
    if (!s_Queue)
        s_Queue =
            new (AllocateTagged(sizeof(InputEventQueue), MemoryCategory::Default, 16, __FILE__, __LINE__))
                InputEventQueue();
}

void DestroyInputEventQueue()
{
    if (!s_Queue)
        return;
    // Placement new built the object, so its destructor is run by hand before the block is freed.
    s_Queue->~InputEventQueue();
    FreeTagged(s_Queue, MemoryCategory::Default);
    s_Queue = nullptr;
}
