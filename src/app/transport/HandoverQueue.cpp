#include "app/transport/HandoverQueue.h"

#include "app/transport/TransportConfig.h"

#include <new>

HandoverQueue::HandoverQueue(uint32_t preallocated)
{
    // One node more than asked: the head always holds a spent node.
    Node* previous = nullptr;
    for (uint32_t i = 0; i <= preallocated; ++i)
    {
        void* block = TransportAllocate(sizeof(Node));
        if (!block)
            break;
        Node* node = new (block) Node();
        if (previous)
            previous->next.store(node, std::memory_order_relaxed);
        else
            m_First = node;
        previous = node;
    }
    m_Tail = previous;
    m_HeadSeen = previous;
    m_Head.store(previous, std::memory_order_relaxed);
    uint32_t made = 0;
    for (Node* node = m_First; node && node != previous; node = node->next.load(std::memory_order_relaxed))
        ++made;
    m_NodeCount.store(made, std::memory_order_relaxed);
}

HandoverQueue::~HandoverQueue()
{
    Node* node = m_First;
    while (node)
    {
        Node* next = node->next.load(std::memory_order_relaxed);
        node->~Node();
        TransportFree(node);
        node = next;
    }
}

HandoverQueue::Node* HandoverQueue::TakeNode()
{
    if (m_First == m_HeadSeen)
        m_HeadSeen = m_Head.load(std::memory_order_acquire);
    if (m_First != m_HeadSeen)
    {
        Node* node = m_First;
        m_First = node->next.load(std::memory_order_relaxed);
        node->next.store(nullptr, std::memory_order_relaxed);
        return node;
    }
    void* block = TransportAllocate(sizeof(Node));
    if (!block)
        return nullptr;
    m_NodeCount.fetch_add(1, std::memory_order_relaxed);
    return new (block) Node();
}

bool HandoverQueue::Push(void* value)
{
    Node* node = TakeNode();
    if (!node)
        return false;
    node->value = value;
    if (!m_Tail)
    {
        // Construction could not make even the head node.
        m_First = m_HeadSeen = m_Tail = node;
        m_Head.store(node, std::memory_order_release);
        return false;
    }
    m_Count.fetch_add(1, std::memory_order_relaxed);
    m_Tail->next.store(node, std::memory_order_release);
    m_Tail = node;
    return true;
}

void* HandoverQueue::Pop()
{
    Node* head = m_Head.load(std::memory_order_relaxed);
    if (!head)
        return nullptr;
    Node* next = head->next.load(std::memory_order_acquire);
    if (!next)
        return nullptr;
    void* value = next->value;
    m_Head.store(next, std::memory_order_release);
    m_Count.fetch_sub(1, std::memory_order_release);
    return value;
}
