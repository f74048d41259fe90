#include "gfx/d3d12/D3D12DeviceCreation.h"

#include "app/CommandLineOptions.h"
#include "core/log/LogMessage.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/d3d12/D3D12Library.h"

namespace
{

void SetD3D12StartupInputs()
{
    SetD3D12AdapterIndex(GetGraphicsDeviceOptions().adapterIndex);
    const int32_t monitor = GetCommandLineStartupOptions().monitor;
    SetD3D12OutputIndex(monitor == kOptionNotGiven ? 0 : monitor);
}

GraphicsDevice* CreateD3D12Backend(int32_t, uint32_t)
{
    return CreateD3D12GraphicsDevice();
}

// Starts Direct3D 12 for real (with the device's shared parts) and lets it
// go again; why it cannot serve as a device is said in the reason, which
// until the device object exists is always so.
bool CanD3D12Start(int32_t, String& why)
{
    const D3D12LibrarySeam& seam = GetD3D12LibrarySeam();
    void* library = seam.loadLibrary(kD3D12LibraryName);
    if (!library)
    {
        why = "Direct3D 12 cannot start here (vkd3d's libvkd3d-utils.so.1 is not installed)";
        return false;
    }
    seam.freeLibrary(library);
    SetD3D12StartupInputs();
    if (!InitializeD3D12())
    {
        why = "Direct3D 12 cannot start here (its start-up failed)";
        return false;
    }
    const bool built = D3D12DeviceCore::Create() != nullptr;
    ShutdownD3D12();
    why = built ? "Direct3D 12 cannot start here (it starts on vkd3d, but the device object is not part of this "
                  "player)"
                : "Direct3D 12 cannot start here (the device's command context, fences or heaps cannot be created)";
    return false;
}

void InstallAtStartup(void*)
{
    InstallD3D12DeviceCreators();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

GraphicsDevice* CreateD3D12GraphicsDevice()
{
    SetD3D12StartupInputs();
    if (!InitializeD3D12())
        return nullptr;
    {
        // The shared parts of the device: their failure is the device's.
        std::unique_ptr<D3D12DeviceCore> core = D3D12DeviceCore::Create();
        if (!core)
            LogFormat("Direct3D 12: the device's command context, fences or heaps cannot be created\n");
    }
    LogFormat("Direct3D 12 started on vkd3d; its device object is not part of this player, so another device type "
              "is used\n");
    ShutdownD3D12();
    return nullptr;
}

void InstallD3D12DeviceCreators()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeDirect3D12] = &CreateD3D12Backend;
    creators.canStart[kDeviceTypeDirect3D12] = &CanD3D12Start;
}
