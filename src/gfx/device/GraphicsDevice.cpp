#include "gfx/device/GraphicsDevice.h"

#include "app/FrameHooks.h"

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
