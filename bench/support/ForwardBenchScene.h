#pragma once

// What the camera-render benchmarks share: scene objects made in code, a null
// device that counts its draws, and a forward shader the null device runs.
#include "app/GlobalJobQueue.h"
#include "resources/objects/ComponentCreation.h"
#include "support/BenchDrawing.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "gfx/view/CameraManager.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"

// After the classes are registered and their id tables built: the shader
// names and tags, the message registry and the classes' initialisation hooks,
// the camera manager, the global shader state, a job queue of four culling
// workers and the camera's cull pass.
inline void StartCameraRenderWorld(const char* queueLabel)
{
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
    GetTypeRegistry()->CallInitHooks();
    GetTypeRegistry()->CallPostInitHooks();
    GetMessageRegistry().BuildHandlerBits();
    CreateCameraManager();
    ShaderGlobalState::Create();
    StartBackgroundJobQueue(queueLabel, "cull", 4);
    InstallCameraCullPassHook();
}

// A shader whose one pass is a forward base pass with programs the null device runs.
inline Shader* MakeForwardShader(ShaderPropertyIdSet& ids)
{
    return MakeBenchShader(ids, "BenchLit", {"ForwardBase"});
}
