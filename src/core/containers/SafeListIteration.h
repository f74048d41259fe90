#pragma once

#include "core/containers/ListNode.h"

// A walk over an intrusive list that tolerates changes made while it runs: a
// cursor node moves through the list behind the current element, so the
// current element may be unlinked or destroyed, elements linked after the
// cursor (appended at the tail) are still visited and elements unlinked ahead
// of it are not. One walk per list at a time: the cursor is not an element.
class SafeListIteration
{
public:
    SafeListIteration(ListNode& head) : m_Head(&head) { ListNode::InsertBefore(head.next, &m_Cursor); }
    ~SafeListIteration() { m_Cursor.Unlink(); }
    SafeListIteration(const SafeListIteration&) = delete;
    SafeListIteration& operator=(const SafeListIteration&) = delete;

    // The next element's node, null at the end (the cursor leaves the list).
    ListNode* Next()
    {
        if (!m_Cursor.IsInList())
            return nullptr;
        ListNode* current = m_Cursor.next;
        if (current == m_Head)
        {
            m_Cursor.Unlink();
            return nullptr;
        }
        ListNode::InsertBefore(current->next, &m_Cursor);
        return current;
    }

private:
    ListNode* m_Head;
    ListNode m_Cursor;
};
