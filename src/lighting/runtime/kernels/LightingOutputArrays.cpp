/*
 * Initialises output arrays: a hook reports the byte size for the system, and a shared layout step
 * derives the element count from it and stores it in a cleared header, leaving the elements
 * untouched.
 */
#include "lighting/runtime/kernels/LightingOutputArrays.h"

#include "lighting/runtime/base/LightingIntegrationHooks.h"

#include <cstring>

namespace
{

void* LayOutOutputArray(int32_t size, int32_t elementSize, void* memory)
{
    // A size of -1, for a missing system or kind, ends here before anything is written.
    if (!memory || size < kLightingOutputArrayHeaderSize)
        return nullptr;
    // Rounds down: 60 bytes with 8-byte elements give 28 / 8 = 3. The header is cleared before the
    // count goes in, since the count lies inside it.
    const int32_t count = (size - kLightingOutputArrayHeaderSize) / elementSize;
    std::memset(memory, 0, kLightingOutputArrayHeaderSize);
    std::memcpy(static_cast<uint8_t*>(memory) + kLightingOutputArrayCountOffset, &count, sizeof(count));
    return memory;
}

} // namespace

int32_t GetColourOutputSize(const void* system)
{
    return system ? GetLightingIntegrationHooks().getColourOutputSize(system) : -1;
}

int32_t GetHalfOutputSize(const void* system)
{
    return system ? GetLightingIntegrationHooks().getHalfOutputSize(system) : -1;
}

int32_t GetByteOutputSize(const void* system)
{
    return system ? GetLightingIntegrationHooks().getByteOutputSize(system) : -1;
}

void* InitColourOutputArray(const void* system, void* memory)
{
    return memory ? LayOutOutputArray(GetColourOutputSize(system), 4, memory) : nullptr;
}

void* InitHalfOutputArray(const void* system, void* memory)
{
    return memory ? LayOutOutputArray(GetHalfOutputSize(system), 8, memory) : nullptr;
}

void* InitByteOutputArray(const void* system, void* memory)
{
    return memory ? LayOutOutputArray(GetByteOutputSize(system), 1, memory) : nullptr;
}

int32_t OutputArrayCount(const void* array)
{
    int32_t count = 0;
    std::memcpy(&count, static_cast<const uint8_t*>(array) + kLightingOutputArrayCountOffset, sizeof(count));
    return count;
}
