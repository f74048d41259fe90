#pragma once

// The two-pointer node of the program's intrusive circular doubly linked lists.
// A list is a head node whose links point to itself while it is empty; a node
// that is in no list has null links.
struct ListNode
{
    ListNode* prev = nullptr;
    ListNode* next = nullptr;

    void InitHead()
    {
        prev = this;
        next = this;
    }
    bool IsInList() const { return prev != nullptr; }
    // On a head: no node is linked.
    bool IsEmptyList() const { return next == this; }

    void Unlink()
    {
        if (!prev)
            return;
        prev->next = next;
        next->prev = prev;
        prev = nullptr;
        next = nullptr;
    }

    // Links node right before position, taking it out of any list it is in first;
    // the head as position appends at the tail.
    static ListNode* InsertBefore(ListNode* position, ListNode* node)
    {
        if (node == position)
            return node;
        node->Unlink();
        node->next = position;
        node->prev = position->prev;
        position->prev->next = node;
        position->prev = node;
        return node;
    }
};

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
