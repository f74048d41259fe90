#pragma once

#include "core/memory/BaseAllocator.h"

#include <cstdint>

class StackAllocator;

// The calling thread's stack allocator; inline so that the memory manager's
// entry points reach it without a call.
inline thread_local StackAllocator* t_ThreadStackAllocator = nullptr;

// Category 1: routes every request to the calling thread's stack allocator,
// found through a thread-local slot, so allocation takes no lock. The list of
// all registered stack allocators (for statistics) changes under a lock.
class ThreadAllocatorTable : public BaseAllocator
{
public:
    static constexpr int kSlotCount = 128;

    explicit ThreadAllocatorTable(const char* name);
    ~ThreadAllocatorTable() override;

    // The calling thread's stack allocator, null when it has none.
    static StackAllocator* GetCurrent() { return t_ThreadStackAllocator; }

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    // False when the calling thread has no stack allocator.
    bool Deallocate(void* pointer) override;
    bool TryDeallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;
    bool CheckIntegrity() override { return true; }

    uint32_t GetAllocatedMemorySize() const override;
    uint32_t GetReservedMemorySize() const override;
    uint32_t GetPeakAllocatedMemorySize() const override;
    uint32_t GetOverheadMemorySize() const override;

    // Takes a StackAllocator: the calling thread's from now on.
    void RegisterThreadAllocator(BaseAllocator* allocator) override;
    // Destroys and frees the calling thread's stack allocator.
    void ThreadCleanup() override;
    void FrameMaintenance(bool final) override;

    // Listed stack allocators (at most kSlotCount).
    int GetListedCount() const;

private:
    uint32_t Sum(uint32_t (BaseAllocator::*statistic)() const) const;

    StackAllocator* m_Slots[kSlotCount] = {};
};
