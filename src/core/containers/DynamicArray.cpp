/*
 * Works out capacities and byte sizes for growing arrays and logs the requests that cannot be met.
 */
#include "core/containers/DynamicArray.h"

#include "core/log/LogMessage.h"

#include <cstdio>

uint32_t DynamicArrayGrowCapacity(uint32_t capacity)
{
    // Capacities run 1, 2, 4 and so on up to the mask; a capacity already at the mask comes back
    // unchanged.
    if (capacity == 0)
        return 1;
    // Doubling from 2^30 would set the borrowed mark.
    if (capacity > kDynamicArrayCapacityMask / 2)
        return kDynamicArrayCapacityMask;
    return capacity * 2;
}

bool DynamicArrayByteSize(uint32_t count, uint32_t elementSize, uint32_t& bytes)
{
    // Multiplied in 64 bits, since 65536 elements of 65536 bytes would wrap to 0 in 32; on refusal
    // bytes is left unwritten.
    uint64_t wide = static_cast<uint64_t>(count) * elementSize;
    if (count > kDynamicArrayCapacityMask || wide > UINT32_MAX)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "DynamicArray: %u elements of %u bytes exceed the largest array; the array is unchanged",
                      count, elementSize);
        LogMessage(message, 0, "", __LINE__, 0x11);
        return false;
    }
    bytes = static_cast<uint32_t>(wide);
    return true;
}

void ReportDynamicArrayGrowFailure(uint32_t count, uint32_t elementSize)
{
    char message[160];
    std::snprintf(message, sizeof(message),
                  "DynamicArray: no block for %u elements of %u bytes; the array keeps its old contents", count,
                  elementSize);
    LogMessage(message, 0, "", __LINE__, 0x11);
}
