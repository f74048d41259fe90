/*
 * Runs components' update methods from linked nodes kept in two lists per key, pending and active,
 * each closed by a heap-allocated sentinel. Add puts a node in pending; Run first moves the
 * pending nodes to active, then calls the stored member function on the active ones. Three
 * instances, for update, fixed update and late update, are created and destroyed together.
 */
#include "object/ComponentUpdateList.h"

#include "core/memory/Allocation.h"
#include "object/Component.h"

#include <new>

namespace
{
ComponentUpdateList* s_Lists[3] = {};

ListNode* NewSentinel()
{
    ListNode* node = new (OperatorNew(sizeof(ListNode))) ListNode();
    node->InitHead();
    return node;
}

void FreeSentinel(ListNode* node)
{
    node->prev = nullptr;
    node->next = nullptr;
    OperatorDelete(node);
}

// Moves every node of from, in order, to the end of to; from is left empty.
void AppendAll(ListNode& from, ListNode& to)
{
    // Without this, an empty from would have its own sentinel linked into to.
    if (from.IsEmptyList())
        return;
    ListNode* first = from.next;
    ListNode* last = from.prev;
    first->prev = to.prev;
    to.prev->next = first;
    last->next = &to;
    to.prev = last;
    from.InitHead();
}
} // namespace

ComponentUpdateList::~ComponentUpdateList()
{
    for (auto& [key, lists] : m_Keys)
    {
        FreeSentinel(lists.active);
        FreeSentinel(lists.pending);
    }
}

void ComponentUpdateList::Add(UpdateListNode& node, int32_t key)
{
    auto found = m_Keys.find(key);
    if (found == m_Keys.end())
        found = m_Keys.emplace(key, KeyedLists{NewSentinel(), NewSentinel()}).first;
    ListNode::InsertBefore(found->second.pending, &node);
}

void ComponentUpdateList::Run()
{
    // All keys are merged before the first call, so a node added during the run waits for the next
    // one.
    for (auto& [key, lists] : m_Keys)
        AppendAll(*lists.pending, *lists.active);
    // Keys added by a called component have only pending nodes, so a map that
    // grows meanwhile is safe to walk on.
    for (auto& [key, lists] : m_Keys)
    {
        ListNode running;
        running.InitHead();
        AppendAll(*lists.active, running);
        while (!running.IsEmptyList())
        {
            UpdateListNode* node = static_cast<UpdateListNode*>(running.next);
            // The node goes back to active before its call, so the component may remove itself or
            // be destroyed there. One that a callee unlinks from running is not called in this
            // run.
            ListNode::InsertBefore(lists.active, node);
            (node->component->*m_Operation)();
        }
    }
}

ComponentUpdateList* GetUpdateList()
{
    return s_Lists[0];
}

ComponentUpdateList* GetFixedUpdateList()
{
    return s_Lists[1];
}

ComponentUpdateList* GetLateUpdateList()
{
    return s_Lists[2];
}

void CreateComponentUpdateLists()
{
    const ComponentUpdateList::Operation operations[3] = {&Component::RunUpdate, &Component::RunFixedUpdate,
                                                          &Component::RunLateUpdate};
    for (int i = 0; i < 3; ++i)
    {
        if (!s_Lists[i])
            s_Lists[i] = new (OperatorNew(sizeof(ComponentUpdateList))) ComponentUpdateList(operations[i]);
    }
}

void DestroyComponentUpdateLists()
{
    for (ComponentUpdateList*& list : s_Lists)
    {
        if (!list)
            continue;
        list->~ComponentUpdateList();
        OperatorDelete(list);
        list = nullptr;
    }
}
