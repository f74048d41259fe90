#pragma once

// What the camera-render benchmarks share: scene objects made in code, a null
// device that counts its draws, and a forward shader the null device runs.
#include "app/GlobalJobQueue.h"
#include "app/objects/ComponentCreation.h"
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
#include "types/TypeRegistry.h"

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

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

class CountingDevice : public NullGraphicsDevice
{
public:
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        ++draws;
        NullGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout, flags);
    }
    int64_t draws = 0;
};

// A shader whose one pass is a forward base pass with programs the null device runs.
inline Shader* MakeForwardShader(ShaderPropertyIdSet& ids)
{
    Shader* shader = Make<Shader>();
    StoredShader stored;
    stored.name = "BenchLit";
    StoredSubShader sub;
    StoredPass pass;
    pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern("ForwardBase");
    pass.programMask = (1u << kProgramKindVertex) | (1u << kProgramKindFragment);
    for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
    {
        StoredProgramVariant variant;
        variant.programType = 3;
        pass.programs[kind].push_back(variant);
    }
    sub.passes.push_back(pass);
    stored.subShaders.push_back(sub);
    *shader->GetParsedForm() = stored;
    shader->EnsureBuilt();
    if (const RuntimeShader* runtime = shader->GetRuntimeShader())
        for (ShaderPass* built : runtime->GetSubShaders()[0]->passes)
        {
            built->SetRenderState(StoredRenderState{}, built->GetPropertyIds());
            for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
            {
                DynamicArray<uint8_t> code(kProgramParameterCategory);
                code.PushBack(1);
                auto* variant =
                    NewTagged<ProgramVariant>(kProgramParameterCategory, "BenchLit", 3, code, &ids, KeywordSet());
                variant->GetParameters().Finalize();
                auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
                set->SetBaseValue(0);
                set->AddVariant(variant);
                built->AttachVariantSet(kind, set, shader);
                set->Release();
            }
        }
    return shader;
}
