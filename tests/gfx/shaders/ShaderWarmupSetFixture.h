#pragma once

// Warm-up sets over shaders whose passes are made by hand, drawn on a device
// that is not the null device (so that the warm-up triangle is drawn) and
// counts its frames and draws. Tests and the benchmark share it.
#include "HandMadeShaders.h"
#include "ShaderFileFixture.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShader.h"

#include <initializer_list>
#include <string>
#include <vector>

class WarmupTestDevice : public NullGraphicsDevice
{
public:
    WarmupTestDevice() { SetDeviceType(kDeviceTypeDirect3D11); }
    void SetType(int32_t type) { SetDeviceType(type); }

    void BeginFrame() override
    {
        calls.push_back("BeginFrame");
        SetInsideFrame(true);
    }
    void EndFrame() override
    {
        calls.push_back("EndFrame");
        SetInsideFrame(false);
    }
    bool IsReadyToRender() override { return ready; }
    void DrawBuffers(DeviceBuffer* const*, int32_t, const DeviceVertexStream*, int32_t, const DeviceDrawRange*,
                     const VertexChannelLayout*, int32_t) override
    {
        ++draws;
    }
    void SetPrograms(ProgramVariant* const* variants, const ParameterSheet*, const ParameterSheet&) override
    {
        vertexPrograms.push_back(variants[kProgramKindVertex]);
    }
    void StartFrame()
    {
        SetInsideFrame(true);
    }

    bool ready = true;
    int32_t draws = 0;
    std::vector<std::string> calls;
    std::vector<ProgramVariant*> vertexPrograms;
};

inline void RegisterWarmupClasses()
{
    SetUpShaderClasses(
        []
        {
            RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
            RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
            GraphicsOptions::Register();
            ShaderWarmupSet::Register();
        });
    GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
}

inline ShaderWarmupSet* MakeWarmupSet()
{
    return static_cast<ShaderWarmupSet*>(
        CreateObjectOfType(ShaderWarmupSet::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

inline KeywordSet Keywords(std::initializer_list<int32_t> indices)
{
    KeywordSet set;
    for (int32_t index : indices)
        set.Enable(index);
    return set;
}

// A program variant set of one kind with a variant per keyword set.
inline ProgramVariantSet* MakeWarmupVariantSet(int32_t kind, const std::vector<KeywordSet>& keywords,
                                               ShaderPropertyIdSet& ids)
{
    auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, uint32_t(keywords.size()), kind);
    set->SetBaseValue(0);
    for (const KeywordSet& variantKeywords : keywords)
    {
        DynamicArray<uint8_t> code(kProgramParameterCategory);
        code.PushBack(1);
        auto* variant =
            NewTagged<ProgramVariant>(kProgramParameterCategory, "WarmupShader", 3, code, &ids, variantKeywords);
        variant->GetParameters().Finalize();
        set->AddVariant(variant);
    }
    return set;
}

// A pass of the kind with the mode index of the pass-mode entry.
inline ShaderPass* MakeWarmupPass(int32_t kind, int32_t mode)
{
    return ModePass(kind, kPassModeNames[mode]);
}

// Takes the set's reference.
inline void AttachWarmupSet(ShaderPass& pass, int32_t kind, ProgramVariantSet* set, const Shader* shader)
{
    pass.AttachVariantSet(kind, set, shader);
    set->Release();
}

// A shader with a run-time shader of its own and no sub-shaders yet: built from
// a form of one grab pass, whose sub-shader is then dropped.
inline Shader* MakeWarmupShader(const char* name)
{
    Shader* shader = MakeShader();
    StoredShader& form = *shader->GetParsedForm();
    form.name = name;
    StoredSubShader sub;
    StoredPass grab;
    grab.kind = kShaderPassGrab;
    sub.passes.push_back(grab);
    form.subShaders.push_back(sub);
    shader->EnsureBuilt();
    RuntimeShader* runtime = shader->GetRuntimeShader();
    for (SubShader* built : runtime->GetSubShaders())
        SubShader::Destroy(built);
    runtime->GetSubShaders().clear();
    return shader;
}
