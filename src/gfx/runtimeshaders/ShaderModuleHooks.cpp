/*
 * Connects the shader module to the application's frame, startup and shutdown hooks: a static
 * registrar hands a callback to the startup table, and that callback fills in the hook slots when
 * it runs.
 */
#include "app/FrameHooks.h"
#include "app/ShellServices.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"

namespace
{

constexpr int kShaderQueuesFrameHook = 92;

void LoadDefaultShaderAtStartup()
{
    LoadDefaultShader();
}

const StartupCallbackRegistrar s_ShaderModuleHooks([](void*) { InstallShaderModuleHooks(); }, nullptr, 0, nullptr);

} // namespace

void InstallShaderModuleHooks()
{
    SetFrameHook(kShaderQueuesFrameHook, &ProcessShaderQueues);
    GetStartupHooks().loadDefaultShader = &LoadDefaultShaderAtStartup;
    GetShutdownHooks().releaseGraphicsResources = &ReleaseDefaultRuntimeShader;
}
