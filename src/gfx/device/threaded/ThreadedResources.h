#pragma once

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>
#include <utility>

struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;
struct DeviceSkinObject;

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
    // The lock was answered with the staging bytes (while recording), not
    // with the real buffer's memory.
    bool stagingLocked = false;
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
// A compute program of this device is the block its creation record fills.
inline DeviceComputeProgram* ResolveProxy(DeviceComputeProgram* program)
{
    return program ? *reinterpret_cast<DeviceComputeProgram* const*>(program) : nullptr;
}

// What the client hands out for a render surface. Its head is the description
// that callers read and fill; the render thread copies it into the real
// surface before it creates that, and marks both when creation fails. Made
// in the category the base device frees its back-buffer surfaces with.
struct ThreadedSurfaceProxy : RenderSurface
{
    RenderSurface* real;
};

inline RenderSurface* ResolveRenderSurface(RenderSurface* surface)
{
    return surface ? static_cast<ThreadedSurfaceProxy*>(surface)->real : nullptr;
}
inline RenderSurface* ResolveProxy(RenderSurface* surface)
{
    return ResolveRenderSurface(surface);
}
inline RenderTargetSetup ResolveProxy(RenderTargetSetup targets)
{
    for (RenderSurface*& color : targets.colors)
        color = ResolveRenderSurface(color);
    targets.depth = ResolveRenderSurface(targets.depth);
    return targets;
}

// A client state object: the description, and behind it the real handle that
// the render thread stores. The client's cache keeps it for the device's life.
template <typename Description, typename Handle> struct StateObject
{
    Description description;
    Handle* real;
};
using BlendStateObject = StateObject<BlendStateDescription, DeviceBlendState>;
using DepthStateObject = StateObject<DepthStateDescription, DeviceDepthState>;
using StencilStateObject = StateObject<StencilStateDescription, DeviceStencilState>;
using RasterStateObject = StateObject<RasterStateDescription, DeviceRasterState>;

// The client hands out its state objects in place of the real handles.
template <typename Object, typename Handle> const Handle* ResolveStateObject(const Handle* state)
{
    return state ? reinterpret_cast<const Object*>(state)->real : nullptr;
}
inline const DeviceBlendState* ResolveProxy(const DeviceBlendState* state)
{
    return ResolveStateObject<BlendStateObject>(state);
}
inline const DeviceDepthState* ResolveProxy(const DeviceDepthState* state)
{
    return ResolveStateObject<DepthStateObject>(state);
}
inline const DeviceStencilState* ResolveProxy(const DeviceStencilState* state)
{
    return ResolveStateObject<StencilStateObject>(state);
}
inline const DeviceRasterState* ResolveProxy(const DeviceRasterState* state)
{
    return ResolveStateObject<RasterStateObject>(state);
}

// What the client hands out for a skin object the render thread makes later;
// filled and freed only on the render thread, like the buffer proxy.
struct ThreadedSkinProxy
{
    void* reserved = nullptr;
    DeviceSkinObject* real = nullptr;
};

inline DeviceSkinObject* ResolveProxy(DeviceSkinObject* skin)
{
    return skin ? reinterpret_cast<ThreadedSkinProxy*>(skin)->real : nullptr;
}
