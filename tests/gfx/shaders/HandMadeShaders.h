#pragma once

// Passes and sub-shaders made by hand, for tests and benchmarks that need
// run-time shader parts without a stored form.
#include "core/containers/String.h"
#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <initializer_list>

inline int32_t Tag(const char* text)
{
    return ShaderTagRegistry::Intern(text);
}

// A pass made by hand, tagged with a pass mode (null: no mode tag); the mode
// is evaluated as a build evaluates it.
inline ShaderPass* ModePass(int32_t kind, const char* mode, const char* name = "")
{
    ShaderPass* pass = NewTagged<ShaderPass>(kShaderPassCategory, kind);
    if (mode)
        pass->GetTags()[ShaderTagRegistry::kPassModeTag] = Tag(mode);
    pass->SetName(String(name));
    pass->RefreshMode();
    return pass;
}

inline SubShader* HandSubShader(std::initializer_list<ShaderPass*> passes, int32_t lod = 0)
{
    SubShader* sub = NewTagged<SubShader>(kSubShaderCategory);
    for (ShaderPass* pass : passes)
        sub->AppendPass(pass);
    sub->lod = lod;
    return sub;
}
