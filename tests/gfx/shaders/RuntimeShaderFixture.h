#pragma once

// Run-time shaders built from parsed forms made in memory. Grab passes are the
// passes every device runs once it has non-power-of-two render textures; a
// use-pass placeholder is one no device runs.
#include "HandMadeShaders.h"
#include "ShaderFileFixture.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

inline ShaderTagMap Tags(std::initializer_list<std::pair<const char*, const char*>> texts)
{
    ShaderTagMap tags;
    for (const auto& [name, value] : texts)
        tags[Tag(name)] = Tag(value);
    return tags;
}

inline StoredPass GrabPass(const char* name, ShaderTagMap tags = {})
{
    StoredPass pass;
    pass.kind = kShaderPassGrab;
    pass.passName = name;
    pass.tags = std::move(tags);
    return pass;
}

// A pass of the mode with vertex and fragment programs every device runs.
inline StoredPass PassWithPrograms(const char* mode)
{
    StoredPass pass;
    pass.tags[ShaderTagRegistry::kPassModeTag] = Tag(mode);
    pass.programMask = (1u << kProgramKindVertex) | (1u << kProgramKindFragment);
    for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
    {
        StoredProgramVariant variant;
        variant.programType = 3;
        pass.programs[kind].push_back(variant);
    }
    return pass;
}

inline StoredSubShader StoredSub(std::initializer_list<StoredPass> passes, int32_t lod = 0, ShaderTagMap tags = {})
{
    StoredSubShader sub;
    for (const StoredPass& pass : passes)
        sub.passes.push_back(pass);
    sub.lod = lod;
    sub.tags = std::move(tags);
    return sub;
}

inline StoredShader StoredForm(const char* name, std::initializer_list<StoredSubShader> subShaders)
{
    StoredShader stored;
    stored.name = name;
    for (const StoredSubShader& sub : subShaders)
        stored.subShaders.push_back(sub);
    return stored;
}

// Whether passes get their mode index from their mode tag in this build.
inline bool PassModesEvaluated()
{
    ShaderPass* pass = ModePass(kShaderPassGrab, kPassModeNames[1]);
    const bool evaluated = pass->GetModeIndex() == 1;
    pass->Release();
    return evaluated;
}

// Removes every pass of the shader, if it still lives. The fixtures keep the
// object system (and so their shaders) until the next set-up, when the device
// is gone: a test that compiled programs into a shader's passes calls this
// while the device that made them can still take them back.
inline void RemoveShaderPasses(InstanceId shaderId)
{
    auto* shader = static_cast<Shader*>(FindLiveObject(shaderId));
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    for (int32_t s = 0; runtime && s < runtime->GetSubShaderCount(); ++s)
        while (!runtime->GetSubShaders()[size_t(s)]->passes.empty())
            runtime->GetSubShaders()[size_t(s)]->RemovePassAt(0);
}

#define REQUIRE_PASS_MODES()                                                                                          \
    if (!PassModesEvaluated())                                                                                       \
    GTEST_SKIP() << "passes take their mode from their tags once the pass runtime is in"

class RuntimeShaderTest : public ::testing::Test
{
protected:
    // The classes every run-time shader test has.
    static void RegisterClasses()
    {
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        GraphicsOptions::Register();
    }
    void SetUp() override { SetUpWith(&RegisterClasses); }
    // A fresh object system with the classes registerClasses adds.
    void SetUpWith(void (*registerClasses)())
    {
        SetUpShaderClasses(registerClasses);
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        GetGraphicsCaps().renderingPath3Allowed = false;
    }
    void TearDown() override
    {
        SetDefaultShaderForTesting(nullptr, nullptr);
        SetGlobalMaximumShaderLOD(INT_MAX);
    }

    // A shader built from the form (its dependencies named by the list).
    Shader* Build(const StoredShader& stored, std::initializer_list<Shader*> dependencies = {})
    {
        Shader* shader = MakeShader();
        *shader->GetParsedForm() = stored;
        shader->SetDependenciesAuthoritative(dependencies.size() != 0);
        for (Shader* dependency : dependencies)
            shader->GetDependencies().push_back(dependency->GetInstanceId());
        shader->EnsureBuilt();
        return shader;
    }
};
