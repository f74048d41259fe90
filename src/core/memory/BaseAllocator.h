#pragma once

#include <cstdint>

// The interface every allocator of the memory manager shares, so that a category
// can be routed to any of them, any of them asked whether it owns a block, and
// statistics collected from all. Allocators live in the manager's static pool:
// they are destroyed in place, never deleted.
class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator() = default;
    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    virtual void* Allocate(uint32_t size, uint32_t alignment) = 0;
    // Null leaves the old block valid.
    virtual void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) = 0;
    virtual bool Deallocate(void* pointer) = 0;
    // Frees the block when this allocator holds it.
    virtual bool TryDeallocate(void* pointer);
    virtual bool Contains(const void* pointer) = 0;
    virtual uint32_t GetPtrSize(const void* pointer) = 0;
    virtual bool CheckIntegrity() { return true; }

    virtual uint32_t GetAllocatedMemorySize() const { return m_AllocatedBytes; }
    virtual uint32_t GetReservedMemorySize() const { return m_ReservedBytes; }
    virtual uint32_t GetPeakAllocatedMemorySize() const { return m_PeakAllocatedBytes; }
    virtual uint32_t GetOverheadMemorySize() const { return m_OverheadBytes; }

    // Meaningful only for the table of per-thread stack allocators.
    virtual void RegisterThreadAllocator(BaseAllocator*) {}
    // Each thread calls this as it leaves the memory manager.
    virtual void ThreadCleanup() {}
    // Once per frame on the main thread, and with final set once at shutdown.
    virtual void FrameMaintenance(bool) {}

    const char* GetName() const { return m_Name; }
    int32_t GetId() const { return m_Id; }
    int32_t GetLiveAllocations() const { return m_LiveAllocations; }

protected:
    void RecordAllocation(uint32_t bytes, uint32_t overhead)
    {
        m_AllocatedBytes += bytes;
        m_OverheadBytes += overhead;
        m_LiveAllocations += 1;
        if (m_AllocatedBytes > m_PeakAllocatedBytes)
            m_PeakAllocatedBytes = m_AllocatedBytes;
    }
    void RecordFree(uint32_t bytes, uint32_t overhead)
    {
        m_AllocatedBytes -= bytes;
        m_OverheadBytes -= overhead;
        m_LiveAllocations -= 1;
    }

    const char* m_Name;
    int32_t m_Id;
    int32_t m_LiveAllocations = 0;
    uint32_t m_AllocatedBytes = 0;
    uint32_t m_ReservedBytes = 0;
    uint32_t m_PeakAllocatedBytes = 0;
    uint32_t m_OverheadBytes = 0;
};
