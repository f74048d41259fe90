#pragma once

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>
#include <utility>

struct DeviceBlendState;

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

// Arguments that name client objects become the real objects before the real
// device sees them; everything else passes unchanged.
template <typename T> T&& ResolveProxy(T&& value)
{
    return std::forward<T>(value);
}
inline DeviceBuffer* ResolveProxy(DeviceBuffer* buffer)
{
    return ResolveBuffer(buffer);
}

// A client blend-state object: the description, and behind it the real handle
// that the render thread stores.
struct BlendStateObject
{
    BlendStateDescription description;
    DeviceBlendState* real;
};
