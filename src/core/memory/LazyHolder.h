#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>
#include <new>

// Holds one object made the first time it is asked for, in a block of the
// holder's memory category and alignment; destroying the holder destroys the
// object and frees the block with the same category. The flag tells apart the
// places that made two holders of one type. Not thread-safe: the first Get
// happens on one thread.
template <class T> class LazyHolder
{
public:
    LazyHolder(MemoryCategory category, uint32_t alignment = alignof(T), bool secondSite = false)
        : m_Category(category), m_Alignment(alignment), m_SecondSite(secondSite)
    {
    }
    ~LazyHolder() { Destroy(); }
    LazyHolder(const LazyHolder&) = delete;
    LazyHolder& operator=(const LazyHolder&) = delete;

    // The object, made now when there is none; null when no memory is to be had.
    T* Get()
    {
        if (!m_Object)
        {
            void* block = AllocateTagged(uint32_t(sizeof(T)), m_Category, m_Alignment, __FILE__, __LINE__);
            if (block)
                m_Object = new (block) T();
        }
        return m_Object;
    }
    T* Peek() const { return m_Object; }
    bool IsSecondSite() const { return m_SecondSite; }
    void Destroy()
    {
        if (!m_Object)
            return;
        m_Object->~T();
        FreeTagged(m_Object, m_Category);
        m_Object = nullptr;
    }

private:
    T* m_Object = nullptr;
    MemoryCategory m_Category;
    uint32_t m_Alignment;
    bool m_SecondSite;
};
