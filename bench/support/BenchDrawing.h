#pragma once

#include "core/memory/NewTagged.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "object/types/TypeRegistry.h"

#include <initializer_list>

// What the draw benchmarks share below a camera world: objects made in code,
// the shader object system, a null device that counts its draws, and shaders
// the null device runs.

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// The asset, shader, manager and material classes, registered in that order
// (the id tables are built by the caller once every class is in).
inline void RegisterShaderAndMaterialClasses()
{
    RegisterAssetClass();
    RegisterClass<Shader>({kShaderClassId, "Shader"});
    RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
    RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
    GraphicsOptions::Register();
    Material::Register();
}

// The benchmarks of one binary share one object system: the first set-up makes it.
inline void EnsureShaderObjectSystem()
{
    if (!FindTypeById(kShaderClassId))
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterShaderAndMaterialClasses();
        GetTypeRegistry()->BuildIdTables();
    }
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
    if (!ShaderTagRegistry::Exists())
        InitShaderModule();
}

// A null device that counts the draws that reach it.
class DrawCountingDevice : public NullGraphicsDevice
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

// A shader of one sub-shader with a pass per mode named, each with vertex and
// fragment programs the null device runs, for the draw benchmarks.
inline Shader* MakeBenchShader(ShaderPropertyIdSet& ids, const char* name, std::initializer_list<const char*> passModes)
{
    Shader* shader = Make<Shader>();
    StoredShader stored;
    stored.name = name;
    StoredSubShader sub;
    for (const char* mode : passModes)
    {
        StoredPass pass;
        pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern(mode);
        pass.programMask = (1u << kProgramKindVertex) | (1u << kProgramKindFragment);
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            StoredProgramVariant variant;
            variant.programType = 3;
            pass.programs[kind].push_back(variant);
        }
        sub.passes.push_back(pass);
    }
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
                auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, name, 3, code, &ids, KeywordSet());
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
