#pragma once

#include "core/sync/TaggedPointer.h"

// Intrusive last-in first-out list that any number of threads may push and pop.
// A node is any record whose first word may serve as the link while it is on
// the stack; nodes belong to the caller and must not be freed while another
// thread may still be inside Pop (recycle them instead).
//
// A head may live inside another record (16-byte aligned); it starts empty.
class LockFreeStack
{
public:
    LockFreeStack() = default;

    // A head of its own in the lock-free category; null when memory runs out.
    static LockFreeStack* Create();
    static void Destroy(LockFreeStack* stack);

    bool IsEmpty() const { return m_Top.GetPointer() == nullptr; }

    // Answers the top that the node was linked in front of.
    void* Push(void* node)
    {
        TaggedPointer::Value top = m_Top.Read();
        for (;;)
        {
            TaggedPointer::StoreLink(node, top.pointer);
            if (m_Top.CompareExchange(top, TaggedPointer::Value{node, top.tag + 1}))
                return top.pointer;
        }
    }

    // Pushes a chain already linked from first to last in one step.
    void PushChain(void* first, void* last)
    {
        TaggedPointer::Value top = m_Top.Read();
        for (;;)
        {
            TaggedPointer::StoreLink(last, top.pointer);
            if (m_Top.CompareExchange(top, TaggedPointer::Value{first, top.tag + 1}))
                return;
        }
    }

    void* Pop()
    {
        TaggedPointer::Value top = m_Top.Read();
        while (top.pointer)
        {
            // The link may belong to a node that another thread has just popped
            // and reused; the tag makes this exchange fail then.
            void* next = TaggedPointer::LoadLink(top.pointer);
            void* taken = top.pointer;
            if (m_Top.CompareExchange(top, TaggedPointer::Value{next, top.tag + 1}))
                return taken;
        }
        return nullptr;
    }

    // Takes the whole chain, newest first, and leaves the stack empty.
    void* PopAll()
    {
        TaggedPointer::Value top = m_Top.Read();
        while (top.pointer)
        {
            void* taken = top.pointer;
            if (m_Top.CompareExchange(top, TaggedPointer::Value{nullptr, top.tag + 1}))
                return taken;
        }
        return nullptr;
    }

    const TaggedPointer& Top() const { return m_Top; }

private:
    TaggedPointer m_Top;
};
