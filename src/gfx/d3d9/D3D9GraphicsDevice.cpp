#include "gfx/d3d9/D3D9GraphicsDevice.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "platform/d3d/D3DRuntimeLibraries.h"
#include "core/threads/StartupCallbackTable.h"

GraphicsDevice* CreateD3D9GraphicsDevice()
{
    if (!InitializeD3D9(D3DDEVTYPE_HAL))
        return nullptr;
    FillD3D9Caps(GetGraphicsCaps());
    LogMessage("The Direct3D 9 device cannot be made by this player yet; trying the next device type.", 0, __FILE__,
               __LINE__, 1);
    ShutdownD3D9();
    return nullptr;
}

namespace
{

GraphicsDevice* CreateD3D9Backend(int32_t, uint32_t)
{
    return CreateD3D9GraphicsDevice();
}

// Without the runtime library (every Linux machine) the device cannot start,
// so a windowed run goes on on the null device with this reason.
bool CanD3D9Start(int32_t, String& why)
{
    String error;
    const bool loaded = GetLoadedD3D9RuntimeLibrary() != nullptr;
    if (loaded || LoadD3D9RuntimeLibrary(error))
    {
        if (!loaded)
            FreeD3D9RuntimeLibrary();
        return true;
    }
    why = FormatString("Direct3D 9 is not available here (%s: %s)", GetD3D9LibraryName(), error.c_str());
    return false;
}

void InstallAtStartup(void*)
{
    InstallD3D9DeviceCreators();
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

void InstallD3D9DeviceCreators()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeDirect3D9] = &CreateD3D9Backend;
    creators.canStart[kDeviceTypeDirect3D9] = &CanD3D9Start;
}
