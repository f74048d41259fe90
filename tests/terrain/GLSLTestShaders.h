#pragma once

// Shaders of GLSL programs for the tests that draw through the OpenGL device:
// one program entry per stage in the blob, one pass of the two stages.

#include "../gfx/shaders/RuntimeShaderFixture.h"
#include "../gfx/shaders/ShaderFileFixture.h"

#include "gfx/shaders/ProgramBlob.h"

#include <cstring>
#include <vector>

namespace glsl_test
{

constexpr int32_t kGLSLProgramKind = 6;
constexpr uint32_t kPositionChannel = 1u;

// One program entry of the blob: header, no keywords, the code, the channels,
// no value blocks and no resources (the GLSL program finds its own parameters).
inline std::vector<uint8_t> ProgramEntry(const char* code, uint32_t channels = kPositionChannel)
{
    std::vector<uint8_t> entry;
    auto word = [&entry](uint32_t value)
    {
        const size_t at = entry.size();
        entry.resize(at + 4);
        std::memcpy(entry.data() + at, &value, 4);
    };
    word(kProgramBlobMagic);
    word(uint32_t(kGLSLProgramKind));
    for (int i = 0; i < 5; ++i)
        word(0);
    const size_t length = code ? std::strlen(code) : 0;
    word(uint32_t(length));
    entry.insert(entry.end(), code, code + length);
    while (entry.size() % 4)
        entry.push_back(0);
    word(channels);
    for (int i = 0; i < 3; ++i)
        word(0);
    return entry;
}

// A pass of the two GLSL stages, both faces drawn, depth tested.
inline StoredPass GLSLPass(uint32_t channels = kPositionChannel)
{
    StoredPass pass;
    pass.tags[ShaderTagRegistry::kPassModeTag] = ShaderTagRegistry::Intern("ForwardBase");
    pass.state.depthCompare.value = 4.0f;
    pass.state.depthWrite.value = 1.0f;
    pass.state.cullMode.value = 0.0f;
    pass.programMask = (1u << kProgramKindVertex) | (1u << kProgramKindFragment);
    for (int32_t stage : {kProgramKindVertex, kProgramKindFragment})
    {
        StoredProgramVariant variant;
        variant.programType = kGLSLProgramKind;
        variant.blobIndex = uint32_t(stage - kProgramKindVertex);
        variant.channelBindings.channelFlags = channels;
        pass.programs[stage].push_back(variant);
    }
    return pass;
}

// A shader of one pass running the GLSL text (both stages in one text, split
// by VERTEX and FRAGMENT), with the properties and the dependencies given,
// reading the vertex channels given (the position alone by default).
inline Shader* BuildGLSLShader(const char* name, const std::string& code, const std::vector<StoredProperty>& properties,
                               const std::vector<std::pair<const char*, Shader*>>& dependencies = {},
                               uint32_t channels = kPositionChannel)
{
    ShaderFile file;
    file.name = name;
    file.parsed = StoredForm(name, {StoredSub({GLSLPass(channels)})});
    for (const StoredProperty& property : properties)
        file.parsed.properties.push_back(property);
    for (const auto& [dependencyName, shader] : dependencies)
    {
        file.parsed.dependencies.push_back({String(dependencyName), String(shader->GetName())});
        file.dependencies.push_back(shader->GetInstanceId());
        file.authoritative = true;
    }
    file.AddPlatform(kShaderPlatformOpenGL, MakeProgramBlob({ProgramEntry(code.c_str(), channels), ProgramEntry(nullptr, channels)}));
    Shader* shader = MakeShader();
    shader->SetName(name);
    ReadShader(*shader, file.Write());
    shader->EnsureBuilt();
    return shader;
}

} // namespace glsl_test
