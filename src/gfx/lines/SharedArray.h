#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"

#include <new>

// An array shared by a renderer and the geometry jobs that read it: the
// holders change it only after Unshare, so that a job never sees a change.
template <class T> class SharedArray : public RefCounted
{
public:
    explicit SharedArray(MemoryCategory category) : values(category), m_Category(category) {}

    // A new empty array with reference count 1; null when out of memory.
    static SharedArray* Create(MemoryCategory category)
    {
        void* memory = AllocateTagged(uint32_t(sizeof(SharedArray)), category, 16, __FILE__, __LINE__);
        return memory ? new (memory) SharedArray(category) : nullptr;
    }
    // The array itself when only the slot's holder refers to it; otherwise a
    // copy of it replaces it in the slot and the shared one loses a reference.
    static SharedArray* Unshare(SharedArray*& slot)
    {
        SharedArray* shared = slot;
        if (!shared || shared->GetRefCount() == 1)
            return shared;
        SharedArray* copy = Create(shared->m_Category);
        if (!copy)
            return shared;
        copy->values.Assign(shared->values);
        slot = copy;
        shared->Release();
        return copy;
    }
    void Release() { RefCounted::Release(m_Category); }
    MemoryCategory GetCategory() const { return m_Category; }

    DynamicArray<T> values;

private:
    MemoryCategory m_Category;
};
