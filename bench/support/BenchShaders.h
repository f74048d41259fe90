/*
 * Makes a shader in code in two stages. A stored description is filled in and built into runtime
 * passes, then each of those passes gets a render state and one hand-made program variant per
 * kind. The object system and the tag registry must be up before the call, which creates an object
 * and interns tags.
 */
#pragma once

#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "types/TypeRegistry.h"

#include <initializer_list>

// A shader of one sub-shader with a pass per mode named, each with vertex and
// fragment programs the null device runs, for the draw benchmarks.
inline Shader* MakeBenchShader(ShaderPropertyIdSet& ids, const char* name, std::initializer_list<const char*> passModes)
{
    auto* shader =
        static_cast<Shader*>(CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    StoredShader stored;
    stored.name = name;
    StoredSubShader sub;
    for (const char* mode : passModes)
    {
        StoredPass pass;
        pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern(mode);
        // Names the same two kinds that the loop below fills.
        pass.programMask = (1u << kProgramKindVertex) | (1u << kProgramKindFragment);
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            StoredProgramVariant variant;
            variant.programType = 3;
            pass.programs[kind].push_back(variant);
        }
        sub.passes.push_back(pass);
    }
    // Copied in, so this has to come after the last pass is added; likewise stored is complete
    // before it is assigned to the shader and EnsureBuilt runs.
    stored.subShaders.push_back(sub);
    *shader->GetParsedForm() = stored;
    shader->EnsureBuilt();
    // Without a runtime shader nothing is attached, and the shader is still returned.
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
                // Drops the reference held here, after the pass has been given the set.
                set->Release();
            }
        }
    return shader;
}
