#include "app/MainLoop.h"
#include "app/ProgramEntry.h"
#include "app/SceneSwitchHousekeeping.h"
#include "app/screen/WindowsScreenManager.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceStartupCheck.h"
#include "gfx/device/PluginGraphicsInterfaces.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/procedural/GeneratedMaterial.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/QuadTextAsset.h"
#include "gfx/shaders/Shader.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/ShaderWarmupSet.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/textures/render/RenderTexture.h"
#include "gfx/textures/render/RenderTexturePool.h"
#include "gfx/textures/TextureUploadBindings.h"
#include "platform/speech/PlatformRuntime.h"
#include "platform/windows/ProcessServices.h"
#include "resources/NativePlugins.h"

// The libraries above the shell hand it their services through start-up
// records that nothing calls by name; naming one entry of each links them in.
extern void (*const kPlayerServiceEntries[])();
void (*const kPlayerServiceEntries[])() = {&InstallPluginLoadServices, &RegisterGraphicsPluginInterfaces,
                                              &InstallGraphicsDeviceCheck, &InstallShaderGlobalStateHooks,
                                              &InitShaderModule, &InstallGraphicsDeviceSelection,
                                              &RunSceneSwitchHousekeeping, &CreateRenderTexturePool,
                                              &InstallPlayerMainLoop, &InstallWindowsScreenManager,
                                              &InstallThreadedGraphicsDevice, &InstallTextureClassBindings,
                                              &InstallQuadTextAssetClassBinding, &InstallSpriteClassBinding, &InstallShaderModuleHooks,
                                              &InstallRenderTextureClassBinding, &InstallShaderWarmupSetClassBinding,
                                              &InstallMaterialClassBinding, &InstallGeneratedMaterialClassBinding,
                                              &InitWinRt};

int main(int argc, char** argv)
{
    const int code = PlayerMain(argc, argv);
    // The memory manager is gone by now, and with it the blocks that static
    // objects still hold: the process ends without running their destructors.
    ExitProcessNow(code);
}
