/*
 * Serves temporary requests by stacking blocks in one system block and passes whatever does not
 * fit to the fallback category's allocator. Each later call on a pointer first asks whether it
 * lies inside the block, because only those carry this allocator's header. The block itself is
 * swapped only while nothing is stacked in it.
 */
#include "core/memory/StackAllocator.h"

#include "core/log/LogMessage.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/SystemMemory.h"

#include <algorithm>
#include <cstring>

// Rounds a power of two up to at least 16: 4 gives (3 | 15) + 1 = 16, 32 stays 32.
static uint32_t RaiseAlignment(uint32_t alignment)
{
    return ((alignment - 1) | 15) + 1;
}

StackAllocator::StackAllocator(uint32_t blockSize, MemoryCategory fallbackCategory, const char* name)
    : BaseAllocator(name), m_RequestedSize(blockSize), m_FallbackCategory(fallbackCategory)
{
    ReplaceBlock(blockSize);
}

StackAllocator::~StackAllocator()
{
    SystemFree(m_Block);
}

// Callers make sure the stack is empty, since live pointers and m_Top would still point into the
// freed block.
void StackAllocator::ReplaceBlock(uint32_t bytes)
{
    char* block = static_cast<char*>(SystemAllocate(bytes));
    if (!block && bytes != 0)
    {
        // Keep the old block; with none at all every request goes to the fallback.
        LogMessage("StackAllocator: no system memory for the requested stack size; the block is unchanged", 0,
                   __FILE__, __LINE__, 0x11);
        m_RequestedSize = m_BlockSize; // asked once, not again at every frame
        return;
    }
    SystemFree(m_Block);
    m_Block = block;
    m_BlockSize = bytes;
    m_ReservedBytes = bytes;
}

BaseAllocator* StackAllocator::Fallback() const
{
    return GetMemoryManager()->GetAllocator(m_FallbackCategory);
}

void* StackAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    alignment = std::max<uint32_t>(alignment, 1);
    if (void* result = AllocateInBlock(size, alignment))
        return result;
    return Fallback()->Allocate(size, RaiseAlignment(alignment));
}

bool StackAllocator::Deallocate(void* pointer)
{
    if (!pointer || DeallocateTop(pointer))
        return true;
    if (!InBlock(pointer))
        return Fallback()->Deallocate(pointer);
    // With A, B and C stacked, freeing B only sets its bit; freeing C later pops both and leaves A
    // on top.
    Header& header = HeaderOf(pointer);
    RecordFree(header.sizeAndFreed >> 1, kHeaderSize);
    header.sizeAndFreed |= 1;
    return true;
}

void* StackAllocator::Reallocate(void* pointer, uint32_t size, uint32_t alignment)
{
    if (!pointer)
        return Allocate(size, alignment);
    if (!InBlock(pointer))
        return Fallback()->Reallocate(pointer, size, RaiseAlignment(alignment));

    alignment = std::max<uint32_t>(alignment, 1);
    const uint32_t oldSize = SizeOf(pointer);
    // A 100-byte top block at offset 16 of 1024, alignment 16: the free start 116 rounds to 128,
    // room is 896, so sizes below 996 stay in place.
    const uint64_t topEnd = RoundUp(reinterpret_cast<uintptr_t>(FreeStart()), alignment) -
                            reinterpret_cast<uintptr_t>(m_Block);
    const uint64_t room = topEnd < m_BlockSize ? m_BlockSize - topEnd : 0;
    const bool aligned = reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
    // Any aligned block may shrink in place, but only the top one can grow, as others have a
    // neighbour above.
    if ((pointer != m_Top && size > oldSize) || !aligned || size >= oldSize + room)
    {
        void* moved = Allocate(size, alignment);
        if (!moved)
            return nullptr;
        // The old block is freed only after the copy, and a failed move leaves it untouched.
        std::memcpy(moved, pointer, std::min(oldSize, size));
        Deallocate(pointer);
        return moved;
    }
    Header& header = HeaderOf(pointer);
    header.sizeAndFreed = (size << 1) | (header.sizeAndFreed & 1);
    RecordFree(oldSize, kHeaderSize);
    RecordAllocation(size, kHeaderSize);
    return pointer;
}

bool StackAllocator::Contains(const void* pointer)
{
    if (pointer == m_Top || (m_Top && InBlock(pointer)))
        return true;
    return Fallback()->Contains(pointer);
}

uint32_t StackAllocator::GetPtrSize(const void* pointer)
{
    // Blocks that did not fit live in the fallback and carry its header, not ours.
    return InBlock(pointer) ? SizeOf(pointer) : Fallback()->GetPtrSize(pointer);
}

void StackAllocator::Resize(uint32_t bytes)
{
    m_RequestedSize = bytes;
    // With blocks still stacked, the new size just waits in m_RequestedSize for FrameMaintenance.
    if (!m_Top)
        ReplaceBlock(bytes);
}

void StackAllocator::FrameMaintenance(bool)
{
    if (m_RequestedSize != m_BlockSize && !m_Top)
        ReplaceBlock(m_RequestedSize);
}
