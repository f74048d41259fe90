/*
 * Keeps records in one tagged block in which the first m_Size places hold constructed elements and
 * the rest is raw memory. Growth goes through Reserve, which moves the elements into a new block,
 * so pointers and references into the old one end there. A refused or failed allocation comes back
 * as false, and insert relies on this by appending first and shifting only once that worked. The
 * free functions at the end let the array transfers read and resize the container.
 */
#pragma once

#include "animation/clips/ClipConstants.h"
#include "core/memory/Allocation.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

// The clip's growable arrays of records owned by value (memory category 25,
// alignment 16). Growth takes the larger of the size needed and the capacity
// plus half of it.
template <class T> class ClipArray
{
public:
    using value_type = T;

    ClipArray() = default;
    ClipArray(const ClipArray& other) { *this = other; }
    ClipArray& operator=(const ClipArray& other)
    {
        if (this == &other)
            return *this;
        clear();
        // If the memory cannot be had, the array stays empty, because the old elements are already
        // destroyed.
        if (Reserve(other.m_Size))
        {
            for (uint32_t i = 0; i < other.m_Size; ++i)
                new (m_Data + i) T(other.m_Data[i]);
            m_Size = other.m_Size;
        }
        return *this;
    }
    ~ClipArray()
    {
        clear();
        FreeTagged(m_Data, kClipArrayCategory);
    }

    uint32_t size() const { return m_Size; }
    uint32_t capacity() const { return m_Capacity; }
    bool empty() const { return m_Size == 0; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    T& operator[](uint32_t i) { return m_Data[i]; }
    const T& operator[](uint32_t i) const { return m_Data[i]; }
    // Needs at least one element; with size 0 the index would wrap around.
    T& back() { return m_Data[m_Size - 1]; }

    // New elements are default-constructed, surplus ones destroyed. False, with
    // the array as it was, when the memory could not be had.
    bool resize(uint32_t n)
    {
        // A capacity of 8 asked for 9 elements grows to max(9, 8 + 4) = 12. The sum is made in 64
        // bits so that it cannot wrap.
        if (n > m_Capacity && !Reserve(std::max<uint64_t>(n, uint64_t(m_Capacity) + m_Capacity / 2)))
            return false;
        for (uint32_t i = m_Size; i < n; ++i)
            new (m_Data + i) T();
        for (uint32_t i = n; i < m_Size; ++i)
            m_Data[i].~T();
        m_Size = n;
        return true;
    }
    bool push_back(const T& value)
    {
        if (m_Size == m_Capacity && !Reserve(std::max<uint64_t>(uint64_t(m_Size) + 1, uint64_t(m_Capacity) + m_Capacity / 2)))
            return false;
        new (m_Data + m_Size) T(value);
        ++m_Size;
        return true;
    }
    // The following entries move down one place.
    void erase(uint32_t index)
    {
        if (index >= m_Size)
            return;
        for (uint32_t i = index; i + 1 < m_Size; ++i)
            m_Data[i] = std::move(m_Data[i + 1]);
        // After the shift the last place holds a moved-from record, which still has to be
        // destroyed.
        m_Data[m_Size - 1].~T();
        --m_Size;
    }
    // Before index; index == size() appends.
    bool insert(uint32_t index, const T& value)
    {
        if (index > m_Size)
            return false;
        // The value may lie in this array, where growing or shifting would free or overwrite it.
        const T copy(value);
        if (!push_back(copy))
            return false;
        // Runs from the end down so that each record moves on before its place is overwritten: x
        // inserted at 1 into a, b, c gives a, x, b, c.
        for (uint32_t i = m_Size - 1; i > index; --i)
            m_Data[i] = std::move(m_Data[i - 1]);
        m_Data[index] = copy;
        return true;
    }
    void clear()
    {
        // Only the elements go; the block and its capacity stay for reuse.
        for (uint32_t i = 0; i < m_Size; ++i)
            m_Data[i].~T();
        m_Size = 0;
    }

private:
    bool Reserve(uint64_t n)
    {
        if (n <= m_Capacity)
            return true;
        // The allocator takes a 32-bit byte count, so a larger request is refused before the cast
        // could cut it short.
        if (n * sizeof(T) > UINT32_MAX)
            return false;
        T* block = static_cast<T*>(
            AllocateTaggedWithFlags(uint32_t(n * sizeof(T)), 16, kClipArrayCategory, 0, __FILE__, __LINE__));
        if (!block)
            return false;
        for (uint32_t i = 0; i < m_Size; ++i)
        {
            new (block + i) T(std::move(m_Data[i]));
            m_Data[i].~T();
        }
        FreeTagged(m_Data, kClipArrayCategory);
        m_Data = block;
        m_Capacity = uint32_t(n);
        return true;
    }

    T* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = 0;
};

// What the array transfers ask of a container.
template <class T> uint32_t ContainerSize(const ClipArray<T>& c)
{
    return c.size();
}
template <class T> T* ContainerData(ClipArray<T>& c)
{
    return c.data();
}
template <class Pass, class T> bool ResizeForRead(Pass&, ClipArray<T>& c, uint32_t count)
{
    return c.resize(count);
}
