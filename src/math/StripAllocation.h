#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

// Arrays of the strip builder and its helpers. A byte size that would not fit
// the allocator's 32-bit size asks for the largest one, so that it fails
// rather than hand out a short block.
template <typename T>
T* AllocateStripArray(uint64_t count)
{
    const uint64_t bytes = count * sizeof(T);
    const bool overflows = count != 0 && (bytes / sizeof(T) != count || bytes > UINT32_MAX);
    return static_cast<T*>(OperatorNewArray(overflows ? UINT32_MAX : uint32_t(bytes)));
}
