#pragma once

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// Resource proxies, the memory category in which the threaded client makes
// them, and the staging blocks of locked buffers.
constexpr MemoryCategory kThreadedProxyCategory = MemoryCategory(24);
constexpr MemoryCategory kThreadedRingCategory = MemoryCategory(70);
constexpr MemoryCategory kThreadedScratchCategory = MemoryCategory(68);
constexpr MemoryCategory kProgramRequestCategory = MemoryCategory(2);
constexpr MemoryCategory kQueueNodeCategory = MemoryCategory(10);

// What the client hands out at once for a buffer the render thread makes
// later. Only the render thread writes the real buffer, and only the render
// thread frees the proxy, so the proxy outlives every record that names it.
struct ThreadedBufferProxy : DeviceBuffer
{
    DeviceBuffer* real = nullptr;
    // The bytes between LockBuffer and UnlockBuffer.
    uint8_t* staging = nullptr;
    int32_t lockOffset = 0;
    int32_t lockSize = 0;
};

inline DeviceBuffer* ResolveBuffer(DeviceBuffer* buffer)
{
    return buffer ? static_cast<ThreadedBufferProxy*>(buffer)->real : nullptr;
}
