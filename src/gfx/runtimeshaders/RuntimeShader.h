#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/text/TextUtilities.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/SubShader.h"

#include <cstdint>
#include <utility>
#include <vector>

class ParameterSheet;
struct StoredShader;

constexpr MemoryCategory kRuntimeShaderCategory = MemoryCategory(20);
constexpr int32_t kPassGroupCount = 6;

// The drawable form of a shader: its usable sub-shaders in priority order, its
// default property values, and the shader-wide choices drawing reads.
class RuntimeShader
{
public:
    using SubShaderList = std::vector<SubShader*, StandardAllocator<SubShader*, kRuntimeShaderCategory>>;
    struct Dependency
    {
        String name;
        String shaderName;
    };

    RuntimeShader() = default;
    ~RuntimeShader() { Destroy(); }
    RuntimeShader(const RuntimeShader&) = delete;
    RuntimeShader& operator=(const RuntimeShader&) = delete;

    // Releases the sub-shaders, the defaults and the names; the object stays usable.
    void Destroy();

    // Chooses the active sub-shader and one per pass group under the level of
    // detail limit, and derives the queue and the tag settings.
    void SelectSubShader(const Shader* shader);
    // Reselects only when the level changed; -1 follows the global maximum.
    void SetMaximumLod(int32_t lod, const Shader* shader);
    int32_t GetMaximumLod() const { return m_MaximumLod; }
    int32_t GetSubShaderRenderQueue(int32_t index) const;
    // The value id of the tag in the active sub-shader, or in the first
    // sub-shader that has it; -1.
    int32_t FindTagValue(int32_t tagId, bool activeOnly) const;
    // The shader name paired with the dependency name; null.
    const String* FindDependencyShaderName(const String& name) const;
    // Every pass of the first sub-shader with that exact name, referenced once
    // more each, appended to out.
    void FindPassesByName(const String& name, DynamicArray<ShaderPass*>& out) const;
    // Every pass of every sub-shader adds its device-state entry for the key.
    void AddStateEntries(int32_t key, const ParameterSheet* material, const ParameterSheet& global);

    void AppendFallbackSubShaders(const StoredShader& stored, ShaderDependencyList& dependencies, bool listOnly);
    // Drops, last to first, the sub-shaders that cannot run; the others keep their order.
    void RemoveUnsupportedSubShaders();
    void PruneSubShaders();
    void FinishBuild(const StoredShader& stored, ShaderDependencyList& dependencies, bool listOnly);

    SubShaderList& GetSubShaders() { return m_SubShaders; }
    const SubShaderList& GetSubShaders() const { return m_SubShaders; }
    int32_t GetSubShaderCount() const { return int32_t(m_SubShaders.size()); }
    int32_t GetGroupChoice(int32_t group) const { return m_GroupChoice[group]; }
    int32_t GetActiveSubShaderIndex() const { return m_ActiveSubShader; }
    SubShader* GetActiveSubShader() const
    {
        return m_SubShaders.empty() ? nullptr : m_SubShaders[size_t(m_ActiveSubShader)];
    }
    int32_t GetRenderQueue() const { return m_RenderQueue; }
    bool HasSpecialTag() const { return m_SpecialTag != 0; }
    int32_t GetTagMode() const { return m_TagMode; }
    bool UsesGroups023() const { return m_UsesGroups023 != 0; }
    DynamicArray<int32_t>& GetStatePropertyIds() { return m_StatePropertyIds; }

    // Takes the caller's reference.
    void SetDefaultProperties(ParameterSheet* sheet);
    ParameterSheet* GetDefaultProperties() const { return m_DefaultProperties; }

    String& GetName() { return m_Name; }
    String& GetSecondName() { return m_SecondName; }
    String& GetFallbackName() { return m_FallbackName; }
    std::vector<Dependency, StandardAllocator<Dependency, kRuntimeShaderCategory>>& GetDependencies()
    {
        return m_Dependencies;
    }

private:
    SubShaderList m_SubShaders;
    SubShaderList m_Removed;
    int32_t m_GroupChoice[kPassGroupCount] = {-1, -1, -1, -1, -1, -1};
    int32_t m_ActiveSubShader = 0;
    int32_t m_RenderQueue = 2000;
    int32_t m_MaximumLod = -1;
    uint8_t m_SpecialTag = 0;
    int32_t m_TagMode = 0;
    uint8_t m_UsesGroups023 = 0;
    DynamicArray<int32_t> m_StatePropertyIds{MemoryCategory(68)};
    ParameterSheet* m_DefaultProperties = nullptr;
    String m_Name;
    String m_SecondName;
    String m_FallbackName;
    std::vector<Dependency, StandardAllocator<Dependency, kRuntimeShaderCategory>> m_Dependencies;
};

// A queue text: a base name (any case) alone, or followed by a signed decimal
// offset, which saturates at the 32-bit range. False leaves value unchanged.
bool ParseRenderQueue(const char* text, int32_t& value);
// Logs that a shader's queue text could not be read (error, the shader as context).
// Shader::GetTaggedPassForSubShader, inline for the paths that ask per value
// (forced: the value setters would otherwise call it on every change).
[[gnu::always_inline]] inline ShaderPass* FindTaggedPassOf(const Shader& shader, int32_t subShaderIndex,
                                                           int32_t* passIndex)
{
    *passIndex = 0;
    const RuntimeShader* runtime = shader.GetRuntimeShader();
    if (!runtime || subShaderIndex < 0 || subShaderIndex >= runtime->GetSubShaderCount())
        return nullptr;
    const SubShader& subShader = *runtime->GetSubShaders()[size_t(subShaderIndex)];
    if (!subShader.hasTaggedPass)
        return nullptr;
    if (subShader.ownTaggedPassIndex >= 0 && subShader.ownTaggedPassIndex < int32_t(subShader.passes.size()))
    {
        *passIndex = subShader.ownTaggedPassIndex;
        return subShader.passes[uint32_t(subShader.ownTaggedPassIndex)];
    }
    *passIndex = shader.GetSharedTaggedPassIndex();
    return shader.GetSharedTaggedPass();
}

void LogRenderQueueError(const Shader* shader, const char* text);

// The level-of-detail limit of run-time shaders that follow the global one.
int32_t GetGlobalMaximumShaderLOD();
