/*
 * Enters the Direct3D 12 back end in the device creators table from a startup callback, as a start
 * probe and a creator. Both pass on the chosen adapter and output before they start anything.
 */
#include "gfx/d3d12/D3D12DeviceCreation.h"

#include "app/CommandLineOptions.h"
#include "core/log/LogMessage.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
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
    // Without a monitor option the first output, 0, is used; a given number passes through
    // unchanged.
    SetD3D12OutputIndex(monitor == kOptionNotGiven ? 0 : monitor);
}

GraphicsDevice* CreateD3D12Backend(int32_t, uint32_t)
{
    return CreateD3D12GraphicsDevice();
}

// Whether Direct3D 12 can start here: vkd3d's library is there and start-up
// succeeds (and is let go again); the reason says why not.
bool CanD3D12Start(int32_t, String& why)
{
    const D3D12LibrarySeam& seam = GetD3D12LibrarySeam();
    void* library = seam.loadLibrary(kD3D12LibraryName);
    if (!library)
    {
        why = "Direct3D 12 cannot start here (vkd3d's libvkd3d-utils.so.1 is not installed)";
        return false;
    }
    // The load only tests that the library is present, so its reference is given back at once.
    seam.freeLibrary(library);
    SetD3D12StartupInputs();
    const bool started = InitializeD3D12();
    // Runs after a failed start too, so ShutdownD3D12 has to cope with a start that got only part
    // of the way.
    ShutdownD3D12();
    if (!started)
    {
        why = "Direct3D 12 cannot start here (its start-up failed)";
        return false;
    }
    return true;
}

void InstallAtStartup(void*)
{
    InstallD3D12DeviceCreators();
}

struct StartupRegistration
{
    // Runs during static initialisation, so it only registers; the table is filled when the
    // callbacks run.
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

GraphicsDevice* CreateD3D12GraphicsDevice()
{
    SetD3D12StartupInputs();
    return D3D12GraphicsDevice::Create();
}

void InstallD3D12DeviceCreators()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeDirect3D12] = &CreateD3D12Backend;
    creators.canStart[kDeviceTypeDirect3D12] = &CanD3D12Start;
}
