#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

constexpr uint32_t kHandleIndexMask = 0x00FFFFFFu;
constexpr int kHandleGenerationShift = 24;

// 32-bit handles of a 24-bit slot index and an 8-bit generation, so that a
// stale handle is told apart from a live one after its slot is reused. A slot
// in use holds its own index, a free one the index of the next free slot.
// Index 0 is never handed out, so 0 is never a valid handle. Not locked.
class HandlePool
{
public:
    explicit HandlePool(MemoryCategory category);
    ~HandlePool();

    // 0, after an error line, when no slot could be added.
    uint32_t Allocate();
    uint32_t AllocateIndex() { return Allocate() & kHandleIndexMask; }
    bool IsValid(uint32_t handle) const;
    // Takes a handle or a bare index. An index outside the pool, or of a slot
    // that is already free, is refused with an error line.
    void Free(uint32_t handleOrIndex);
    // Frees every slot in use, in ascending order.
    void FreeAll();

    uint32_t GetSlotCount() const { return m_Slots.size(); }

private:
    void Release(uint32_t index);

    DynamicArray<uint32_t> m_Slots;
    int32_t m_FreeHead;
};
