#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceStartupCheck.h"
#include "gfx/device/PluginGraphicsInterfaces.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/d3d12/D3D12DeviceCreation.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/TextureUploadBindings.h"
#include "platform/speech/PlatformRuntime.h"
#include "platform/windows/ProcessServices.h"
#include "gfx/plugins/NativePlugins.h"
#include "shell/MainLoop.h"
#include "shell/ProgramEntry.h"
#include "shell/SceneSwitchHousekeeping.h"
#include "shell/screen/D3D11ScreenServices.h"
#include "shell/screen/D3D12ScreenServices.h"
#include "shell/screen/D3D9ScreenServices.h"
#include "shell/screen/OpenGLScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"

// The libraries that install their services through start-up records, which
// nothing calls by name; naming one entry of each links them in.
extern void (*const kPlayerServiceEntries[])();
void (*const kPlayerServiceEntries[])() = {
    &InstallPluginLoadServices,      &RegisterGraphicsPluginInterfaces, &InstallGraphicsDeviceCheck,
    &InstallShaderGlobalStateHooks,  &InitShaderModule,                 &InstallGraphicsDeviceSelection,
    &RunSceneSwitchHousekeeping,     &CreateRenderTexturePool,          &InstallPlayerMainLoop,
    &InstallWindowsScreenManager,    &InstallThreadedGraphicsDevice,    &InstallTextureUploadBindings,
    &InstallShaderModuleHooks,       &InstallGeneratedMaterialCopyHook, &InitWinRt,
    &InstallOpenGLDeviceCreators,    &InstallOpenGLScreenServices,      &InstallD3D11DeviceCreators,
    &InstallVulkanDeviceCreators,    &InstallD3D11ScreenServices,       &InstallD3D12DeviceCreators,
    &InstallD3D9DeviceCreators,      &InstallD3D9ScreenServices,        &InstallD3D12ScreenServices};

int main(int argc, char** argv)
{
    const int code = PlayerMain(argc, argv);
    // The memory manager is gone by now, and with it the blocks that static
    // objects still hold: the process ends without running their destructors.
    ExitProcessNow(code);
}
