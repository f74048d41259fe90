#pragma once

// The libraries that install their services through start-up records, which
// nothing calls by name: naming one entry of each links them in. Included by
// exactly one file of each program that starts the player's own start-up
// (the player, and the test that checks what that start-up wires).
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
#include "input/backend/Cursor.h"
#include "object/managed/CachedQueryScriptCalls.h"
#include "platform/speech/PlatformRuntime.h"
#include "platform/windows/ProcessServices.h"
#include "procedural/GenerationManager.h"
#include "gfx/plugins/NativePlugins.h"
#include "shell/MainLoop.h"
#include "shell/SceneSwitchHousekeeping.h"
#include "shell/screen/D3D11ScreenServices.h"
#include "shell/screen/D3D12ScreenServices.h"
#include "shell/screen/D3D9ScreenServices.h"
#include "shell/screen/OpenGLScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"

extern void (*const kPlayerServiceEntries[])();
void (*const kPlayerServiceEntries[])() = {
    &InstallPluginLoadServices,      &RegisterGraphicsPluginInterfaces, &InstallGraphicsDeviceCheck,
    &InstallShaderGlobalStateHooks,  &InitShaderModule,                 &InstallGraphicsDeviceSelection,
    &RunSceneSwitchHousekeeping,     &CreateRenderTexturePool,          &InstallPlayerMainLoop,
    &InstallWindowsScreenManager,    &InstallThreadedGraphicsDevice,    &InstallTextureUploadBindings,
    &InstallShaderModuleHooks,       &InstallGeneratedMaterialCopyHook, &InitWinRt,
    &InstallOpenGLDeviceCreators,    &InstallOpenGLScreenServices,      &InstallD3D11DeviceCreators,
    &InstallVulkanDeviceCreators,    &InstallD3D11ScreenServices,       &InstallD3D12DeviceCreators,
    &InstallD3D9DeviceCreators,      &InstallD3D9ScreenServices,        &InstallD3D12ScreenServices,
    &InstallCachedQueryScriptCalls,  &InstallGenerationManager,         &InstallCursorServices};
