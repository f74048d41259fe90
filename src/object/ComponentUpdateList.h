#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/StringArray.h"

#include <cstdint>
#include <map>

class Component;

// A component's place in one update list; the component embeds one per list it can join.
struct UpdateListNode : ListNode
{
    Component* component = nullptr;
};

// Components called once per frame (or per fixed step), in ascending key order
// and, within a key, in the order they were added. Components may add and remove
// themselves and others while the list runs. Main thread only.
class ComponentUpdateList
{
public:
    using Operation = void (Component::*)();

    explicit ComponentUpdateList(Operation operation) : m_Operation(operation) {}
    // Every component must have left the list.
    virtual ~ComponentUpdateList();
    ComponentUpdateList(const ComponentUpdateList&) = delete;
    ComponentUpdateList& operator=(const ComponentUpdateList&) = delete;

    // Out of any list it is in, then last of the key's pending list. Allocates
    // only when the key is used for the first time.
    void Add(UpdateListNode& node, int32_t key);
    // Nothing when the node is in no list.
    static void Remove(UpdateListNode& node) { node.Unlink(); }
    // Pending nodes join the active ones, then every active node is called.
    virtual void Run();

private:
    struct KeyedLists
    {
        ListNode* active;
        ListNode* pending;
    };
    using KeyMap = std::map<int32_t, KeyedLists, std::less<int32_t>,
                            StandardAllocator<std::pair<const int32_t, KeyedLists>, MemoryCategory::Default>>;

    KeyMap m_Keys;
    Operation m_Operation;
};

// Null before the behaviour class's init hook and after its cleanup hook.
ComponentUpdateList* GetUpdateList();
ComponentUpdateList* GetFixedUpdateList();
ComponentUpdateList* GetLateUpdateList();
void CreateComponentUpdateLists();
void DestroyComponentUpdateLists();
