/*
 * A static registrar queues the installation of one hook in the shell's start-up table; when the
 * shell calls it, the graphics caps judge the current device's type and write any refusal text.
 */
#include "gfx/device/DeviceStartupCheck.h"

#include "app/ShellServices.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

namespace {

void InstallAtStartup(void*)
{
    InstallGraphicsDeviceCheck();
}

const StartupCallbackRegistrar s_Registration(&InstallAtStartup, nullptr, 0, nullptr);

} // namespace

String CheckGraphicsDeviceSupported()
{
    String refusal;
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        GetGraphicsCaps().CheckDeviceSupported(refusal, device->GetDeviceType());
    return refusal;
}

void InstallGraphicsDeviceCheck()
{
    GetStartupHooks().checkGraphicsCaps = &CheckGraphicsDeviceSupported;
}
