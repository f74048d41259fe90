#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// A double-ended queue of trivially destructible elements in one ring block of
// the category, doubled when full. Destroy frees the block; the queue is empty
// and usable again afterwards.
template <typename T, MemoryCategory Category>
class Deque
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    Deque() = default;
    ~Deque() { Destroy(); }
    Deque(const Deque&) = delete;
    Deque& operator=(const Deque&) = delete;

    uint32_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    // False when the block cannot grow (the element is not added).
    bool PushBack(const T& value)
    {
        if (m_Size == m_Capacity && !Grow())
            return false;
        m_Data[(m_Head + m_Size) % m_Capacity] = value;
        ++m_Size;
        return true;
    }
    bool PushFront(const T& value)
    {
        if (m_Size == m_Capacity && !Grow())
            return false;
        m_Head = (m_Head + m_Capacity - 1) % m_Capacity;
        m_Data[m_Head] = value;
        ++m_Size;
        return true;
    }
    // Front and Back on an empty queue are the caller's fault; Pop* then do nothing.
    T& Front() { return m_Data[m_Head]; }
    T& Back() { return m_Data[(m_Head + m_Size - 1) % m_Capacity]; }
    T& operator[](uint32_t index) { return m_Data[(m_Head + index) % m_Capacity]; }
    void PopFront()
    {
        if (m_Size == 0)
            return;
        m_Head = (m_Head + 1) % m_Capacity;
        --m_Size;
    }
    void PopBack()
    {
        if (m_Size != 0)
            --m_Size;
    }
    void Clear()
    {
        m_Head = 0;
        m_Size = 0;
    }
    void Destroy()
    {
        FreeTagged(m_Data, Category);
        m_Data = nullptr;
        m_Capacity = 0;
        Clear();
    }

private:
    bool Grow()
    {
        const uint32_t capacity = m_Capacity ? m_Capacity * 2 : 8;
        if (capacity < m_Capacity || capacity > UINT32_MAX / sizeof(T))
            return false;
        T* data = static_cast<T*>(
            AllocateTaggedWithFlags(uint32_t(capacity * sizeof(T)), alignof(T) < 16 ? 16 : alignof(T), Category, 1,
                                    __FILE__, __LINE__));
        if (!data)
            return false;
        for (uint32_t i = 0; i < m_Size; ++i)
            data[i] = m_Data[(m_Head + i) % m_Capacity];
        FreeTagged(m_Data, Category);
        m_Data = data;
        m_Capacity = capacity;
        m_Head = 0;
        return true;
    }

    T* m_Data = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Head = 0;
    uint32_t m_Size = 0;
};
