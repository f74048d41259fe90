/*
 * Answers which graphics device a caller should use, from three sources: a pointer kept per
 * thread, the main device, and a render thread's device with the id of that thread. Setting the
 * main device also makes it the calling thread's own, while other threads reach it through the
 * fallback getters. The ownership test compares the calling thread with the recorded one and
 * passes for everyone while no render-thread device is registered. The frame hook ends the main
 * frame for dynamic vertex chunks and then marks the frame on a device that does not handle marks
 * itself.
 */
#include "app/FrameHooks.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsDevice.h"

#include <atomic>

namespace {

constexpr int kGraphicsDeviceFrameHook = 61;

// Written on one thread before others read them (start-up, render-thread
// creation); atomics only keep the reads well defined.
std::atomic<GraphicsDevice*> s_MainDevice{nullptr};
std::atomic<GraphicsDevice*> s_RenderThreadDevice{nullptr};
std::atomic<uint32_t> s_RenderThreadId{0};
std::atomic<int32_t> s_ThreadingMode{0};
std::atomic<int32_t> s_DeviceFrameCounter{0};

} // namespace

constinit thread_local GraphicsDevice* t_GraphicsDevice = nullptr;

// A thread that has no device of its own works on the main one, so the result is null only when
// both are unset.
GraphicsDevice* GetGraphicsDeviceOrMain()
{
    return t_GraphicsDevice ? t_GraphicsDevice : s_MainDevice.load(std::memory_order_acquire);
}

void SetThreadGraphicsDevice(GraphicsDevice* device)
{
    t_GraphicsDevice = device;
}

void SetGraphicsDevice(GraphicsDevice* device)
{
    t_GraphicsDevice = device;
    SetDeviceReadyQuery(IsGraphicsDeviceReady);
}

bool IsGraphicsDeviceReady()
{
    GraphicsDevice* device = GetGraphicsDevice();
    return device != nullptr && device->IsReadyToRender();
}

void SetMainGraphicsDevice(GraphicsDevice* device)
{
    s_MainDevice.store(device, std::memory_order_release);
    t_GraphicsDevice = device;
    // The settings install the default cursor only while a device exists;
    // with the device gone the hook goes too, as before the first device.
    GetApplicationSettingsHooks().hasGraphicsDevice = device ? HasGraphicsDevice : nullptr;
}

GraphicsDevice* GetMainGraphicsDevice()
{
    return s_MainDevice.load(std::memory_order_acquire);
}

bool HasGraphicsDevice()
{
    return s_MainDevice.load(std::memory_order_acquire) != nullptr;
}

GraphicsDevice* GetActiveGraphicsDevice()
{
    GraphicsDevice* renderDevice = s_RenderThreadDevice.load(std::memory_order_acquire);
    return renderDevice ? renderDevice : s_MainDevice.load(std::memory_order_acquire);
}

bool CurrentThreadOwnsGraphicsDevice()
{
    return s_RenderThreadDevice.load(std::memory_order_acquire) == nullptr ||
           s_RenderThreadId.load(std::memory_order_acquire) == CurrentThreadId();
}

uint32_t RecordGraphicsDeviceThread()
{
    const uint32_t id = CurrentThreadId();
    s_RenderThreadId.store(id, std::memory_order_release);
    return id;
}

// The id is stored before the device: a thread that sees the new device through an acquire load
// then also sees the id it has to compare with.
uint32_t RegisterRenderThreadDevice(GraphicsDevice* device)
{
    const uint32_t id = RecordGraphicsDeviceThread();
    s_RenderThreadDevice.store(device, std::memory_order_release);
    return id;
}

void SetRenderThreadGraphicsDevice(GraphicsDevice* device)
{
    s_RenderThreadId.store(device ? CurrentThreadId() : 0, std::memory_order_release);
    s_RenderThreadDevice.store(device, std::memory_order_release);
}

void DestroyRenderThreadDevice()
{
    // The pointer is taken out before the delete, so GetActiveGraphicsDevice falls back to the
    // main device and a second call finds null and deletes nothing.
    GraphicsDevice* device = s_RenderThreadDevice.exchange(nullptr, std::memory_order_acq_rel);
    if (device)
        DeleteTagged(device, kGraphicsDeviceCategory);
}

void SetGraphicsThreadingMode(int32_t mode)
{
    s_ThreadingMode.store(mode, std::memory_order_relaxed);
}

int32_t GetGraphicsThreadingMode()
{
    return s_ThreadingMode.load(std::memory_order_relaxed);
}

void FlushCurrentGraphicsDevice()
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->FlushCommands();
}

// Returns the value before the increment, so the first marked frame is 0.
int32_t AdvanceDeviceFrameCounter()
{
    return s_DeviceFrameCounter.fetch_add(1, std::memory_order_relaxed);
}

void GraphicsDeviceFrameHook()
{
    // The frame's dynamic chunks end with it, whoever marks the device frame.
    DynamicVertexBuffer::AdvanceMainFrame();
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || device->HandlesFrameMarks())
        return;
    // Flushed first, so that the mark follows the frame's commands.
    device->FlushCommands();
    device->MarkFrame(AdvanceDeviceFrameCounter());
}

void InstallGraphicsDeviceFrameHook()
{
    SetFrameHook(kGraphicsDeviceFrameHook, GraphicsDeviceFrameHook);
}

// Ownership is tested once and remembered: the destructor then undoes what the constructor did,
// even though acquiring may change what the test would answer.
GraphicsDeviceThreadGuard::GraphicsDeviceThreadGuard() : m_OwnedOnEntry(CurrentThreadOwnsGraphicsDevice())
{
    if (!m_OwnedOnEntry)
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->AcquireThreadOwnership();
}

GraphicsDeviceThreadGuard::~GraphicsDeviceThreadGuard()
{
    if (!m_OwnedOnEntry)
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->ReleaseThreadOwnership();
}
