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

    // On a head: takes every node of the list at other (a head) in its order,
    // and leaves other empty. This head's own nodes, if any, are dropped from it.
    void TakeListFrom(ListNode& other)
    {
        if (other.IsEmptyList())
        {
            InitHead();
            return;
        }
        next = other.next;
        prev = other.prev;
        next->prev = this;
        prev->next = this;
        other.InitHead();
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
