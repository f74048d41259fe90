#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/BaseAllocator.h"

#include <cstdint>

// One thread's temporary memory: allocations are stacked in one block and
// released from the top; a block freed below the top is only marked and its
// space comes back once everything above it has gone. A request that does not
// fit goes to the fallback category. Used only by its own thread, so no lock.
class StackAllocator final : public BaseAllocator
{
public:
    // The header in front of every block: the previous top as an offset into
    // the block (0 = none, since no block starts at offset 0), then size << 1 | freed.
    struct Header
    {
        uint32_t previousTop;
        uint32_t sizeAndFreed;
    };
    static constexpr uint32_t kHeaderSize = sizeof(Header);

    StackAllocator(uint32_t blockSize, MemoryCategory fallbackCategory, const char* name);
    ~StackAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    // The stacking part of Allocate, inline for the memory manager's entry
    // points: null when the request does not fit the block (Allocate then
    // takes it to the fallback).
    void* AllocateInBlock(uint32_t size, uint32_t alignment)
    {
        const uint64_t header = RoundUp(kHeaderSize, alignment);
        const uint64_t need = RoundUp(header + size, alignment);
        const uint64_t offset =
            RoundUp(reinterpret_cast<uintptr_t>(FreeStart()), alignment) - reinterpret_cast<uintptr_t>(m_Block);
        if (offset >= m_BlockSize || m_BlockSize - offset < need)
            return nullptr;
        char* result = m_Block + offset + header;
        Header& written = HeaderOf(result);
        written.previousTop = m_Top ? uint32_t(m_Top - m_Block) : 0;
        written.sizeAndFreed = size << 1;
        m_Top = result;
        RecordAllocation(size, kHeaderSize);
        return result;
    }
    // Deallocate of the top block, inline: false, with nothing done, for any other pointer.
    bool DeallocateTop(void* pointer)
    {
        if (pointer != m_Top || !pointer)
            return false;
        Header& header = HeaderOf(pointer);
        RecordFree(header.sizeAndFreed >> 1, kHeaderSize);
        header.sizeAndFreed |= 1;
        while (m_Top && (HeaderOf(m_Top).sizeAndFreed & 1))
        {
            const uint32_t previous = HeaderOf(m_Top).previousTop;
            m_Top = previous ? m_Block + previous : nullptr;
        }
        return true;
    }
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override;
    bool Deallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    uint32_t GetPtrSize(const void* pointer) override;
    void FrameMaintenance(bool final) override;

    // Applied now when the stack is empty, else at the first frame maintenance
    // that finds it empty.
    void Resize(uint32_t bytes);

    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetRequestedSize() const { return m_RequestedSize; }
    MemoryCategory GetFallbackCategory() const { return m_FallbackCategory; }
    bool IsEmpty() const { return m_Top == nullptr; }
    // Whether the address lies inside the stack's own block.
    bool InBlock(const void* pointer) const
    {
        const char* address = static_cast<const char*>(pointer);
        return address >= m_Block && address < m_Block + m_BlockSize;
    }

private:
    static uint64_t RoundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
    static Header& HeaderOf(const void* pointer)
    {
        return *reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(pointer)) - kHeaderSize);
    }
    static uint32_t SizeOf(const void* pointer) { return HeaderOf(pointer).sizeAndFreed >> 1; }
    char* FreeStart() const { return m_Top ? m_Top + SizeOf(m_Top) : m_Block; }
    BaseAllocator* Fallback() const;
    void ReplaceBlock(uint32_t bytes);

    char* m_Block = nullptr;
    uint32_t m_BlockSize = 0;
    uint32_t m_RequestedSize;
    MemoryCategory m_FallbackCategory;
    char* m_Top = nullptr;
};
