#include "gfx/device/GraphicsDevice.h"

#include "app/FrameHooks.h"

#include <atomic>
#include <thread>

namespace {

thread_local GraphicsDevice* t_Device = nullptr;

} // namespace

GraphicsDevice* GetGraphicsDevice()
{
    return t_Device;
}

void SetGraphicsDevice(GraphicsDevice* device)
{
    t_Device = device;
    SetDeviceReadyQuery(IsGraphicsDeviceReady);
}

bool IsGraphicsDeviceReady()
{
    GraphicsDevice* device = GetGraphicsDevice();
    return device != nullptr && device->QueryReady();
}

namespace {

std::atomic<GraphicsDevice*> s_MainDevice{nullptr};
std::atomic<GraphicsDevice*> s_RenderThreadDevice{nullptr};
std::atomic<std::thread::id> s_RenderThread{};

} // namespace

void SetMainGraphicsDevice(GraphicsDevice* device)
{
    s_MainDevice.store(device);
}

GraphicsDevice* GetMainGraphicsDevice()
{
    return s_MainDevice.load();
}

bool HasGraphicsDevice()
{
    return s_MainDevice.load() != nullptr;
}

void SetRenderThreadGraphicsDevice(GraphicsDevice* device)
{
    s_RenderThread.store(device ? std::this_thread::get_id() : std::thread::id());
    s_RenderThreadDevice.store(device);
}

GraphicsDevice* GetActiveGraphicsDevice()
{
    GraphicsDevice* renderDevice = s_RenderThreadDevice.load();
    return renderDevice ? renderDevice : s_MainDevice.load();
}

bool CurrentThreadOwnsGraphicsDevice()
{
    return s_RenderThreadDevice.load() == nullptr || s_RenderThread.load() == std::this_thread::get_id();
}
