#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

// Base of objects shared by several holders. The count starts at 1 (the
// creator's reference) and changes atomically; the last Release destroys the
// object and returns its block to the category it was allocated in.
class RefCounted
{
public:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this call dropped the last reference (the object is gone).
    bool Release(MemoryCategory category)
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return false;
        this->~RefCounted();
        FreeTagged(this, category);
        return true;
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_RefCount{1};
};
