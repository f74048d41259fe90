/*
 * Holds the non-template half of the runtime's containers: counted arrays, the scratch buffer and
 * the base object's release. Memory comes from and returns to the runtime allocator. Counted
 * arrays are handed out as a pointer 16 bytes into their block, and freeing or reading the header
 * steps back by the same amount.
 */
#include "lighting/runtime/base/LightingContainers.h"

#include <cinttypes>

namespace
{

constexpr uint32_t kCountedHeaderBytes = 16;
constexpr const char* kScratchLabel = "LightingScratchBuffer";
constexpr const char* kObjectLabel = "LightingObject";

} // namespace

static_assert(sizeof(LightingCountedArrayHeader) == kCountedHeaderBytes);
static_assert(sizeof(LightingCountedRecord) == 12);

void ReportLightingAllocationFailure(uint64_t bytes, int64_t count, const char* label)
{
    LightingReport(ReportSeverity::Error, "%s: could not allocate %" PRIu64 " bytes for %" PRId64 " elements", label,
                   bytes, count);
}

// A count of 0 still gives a valid pointer, with only the header behind it. The elements are left
// uninitialized; AllocateCountedArray fills them.
void* AllocateCountedArrayBlock(uint32_t count, uint32_t elementSize, uint32_t alignment, const char* file,
                                int32_t line, const char* tag)
{
    // Sized in 64 bits: a count that overflows 32 bits must not give a small block.
    const uint64_t bytes = kCountedHeaderBytes + uint64_t(count) * elementSize;
    // For example, 0x10000000 elements of 16 bytes need 4294967312 bytes and are refused, where
    // 32-bit arithmetic would have asked for 16.
    void* block =
        bytes <= kLightingAllocationLimit ? LightingRuntimeAllocate(uint32_t(bytes), alignment, file, line, tag) : nullptr;
    if (!block)
    {
        ReportLightingAllocationFailure(bytes, count, tag ? tag : "LightingCountedArray");
        return nullptr;
    }
    auto* header = static_cast<LightingCountedArrayHeader*>(block);
    header->magic = kLightingCountedArrayMagic;
    header->count = count;
    header->alignment = alignment;
    header->elementSize = elementSize;
    return static_cast<unsigned char*>(block) + kCountedHeaderBytes;
}

// Takes only a pointer from AllocateCountedArrayBlock, or null, which does nothing.
void FreeCountedArray(void* elements, const char* file, int32_t line, const char* tag)
{
    if (elements)
        LightingRuntimeFree(static_cast<unsigned char*>(elements) - kCountedHeaderBytes, file, line, tag);
}

const LightingCountedArrayHeader* CountedArrayHeader(const void* elements)
{
    return reinterpret_cast<const LightingCountedArrayHeader*>(static_cast<const unsigned char*>(elements) -
                                                               kCountedHeaderBytes);
}

void InitCountedElements(LightingCountedRecord* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        records[i] = {0, 0, -1};
}

void InitCountedElements(LightingVolumeCell* cells, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        LightingVolumeCell& cell = cells[i];
        // The block arrives raw, so this has to come before the fields below. The record capacity
        // is 16 although the records pointer is still null.
        std::memset(static_cast<void*>(&cell), 0, sizeof(cell));
        cell.valid = 1;
        cell.recordCapacity = 16;
        cell.recordCount = 0;
        cell.coefficientCount = 4;
        cell.channel3Count = 0;
        cell.flag = 1;
    }
}

bool LightingScratchBuffer::Ensure(uint32_t bytes)
{
    if (block && capacity >= bytes)
        return true;
    // The old block goes before the new one is requested, so both never exist together, and a
    // failure leaves the buffer empty. Growth is exact: 1024 bytes serve a request for 512, while
    // 2048 replaces them.
    LightingRuntimeFree(block, __FILE__, __LINE__, kScratchLabel);
    block = LightingRuntimeAllocate(bytes, 16, __FILE__, __LINE__, kScratchLabel);
    capacity = block ? bytes : 0;
    return block != nullptr;
}

// The buffer can be used again afterwards, since Ensure allocates whenever the block is null.
void LightingScratchBuffer::Release()
{
    LightingRuntimeFree(block, __FILE__, __LINE__, kScratchLabel);
    block = nullptr;
    capacity = 0;
}

void LightingObject::Release()
{
    // The destructor is virtual, so a derived object is fully destroyed through this base pointer
    // before its memory is freed.
    DestroyAndFree(this, __FILE__, __LINE__, kObjectLabel);
}
