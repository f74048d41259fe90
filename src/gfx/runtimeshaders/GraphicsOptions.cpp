/*
 * Finds shaders by name for the project and for shaders that refer to others. A lookup tries the
 * table's name index first and a list of former names second. FindShaderForDependency builds on
 * that, or on a given id list, and also builds the shader it finds. The name index is derived from
 * the entries, so it has to be rebuilt whenever they change.
 */
#include "gfx/runtimeshaders/GraphicsOptions.h"

#include "app/FatalError.h"
#include "core/text/TextUtilities.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(GraphicsOptions)

namespace
{

// Objects the project hides as internal ones carry all of these visibility flags.
constexpr uint32_t kHiddenInternalFlags = 0x7A000;

bool SameText(const String& text, const char* name)
{
    // The length test comes first, so the comparison stays within both texts.
    return text.size() == std::strlen(name) && std::memcmp(text.data(), name, text.size()) == 0;
}

// A shader that names, directly or through others, a shader still being built
// would build that one again from inside its own build.
bool RefuseShaderUnderConstruction(const Shader* shader, const char* name)
{
    if (!shader->IsBeingBuilt())
        return false;
    LogMessageOnce(String(FormatString("Shader %s names the shader %s, which is being built; the reference is ignored",
                                       GetShaderBeingBuiltName(), name)
                              .c_str()),
                   1, shader);
    return true;
}

} // namespace

GraphicsOptions::GraphicsOptions(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode)
{
    m_Table.owner = this;
}

GraphicsOptions::~GraphicsOptions() = default;

void GraphicsOptions::Register()
{
    RegisterClass<GraphicsOptions>({kGraphicsOptionsClassId, "GraphicsOptions"});
}

void ShaderTable::RebuildNameIndex()
{
    // The index is a multimap, so without clearing, old pairs would pile up. Two references with
    // the same name both stay in it.
    nameIndex.clear();
    for (const auto& [id, name] : entries)
        nameIndex.emplace(name, id);
}

Shader* ShaderTable::FindByName(const char* name) const
{
    Shader* answer = nullptr;
    const auto range = nameIndex.equal_range(std::string_view(name));
    for (auto it = range.first; it != range.second; ++it)
    {
        Shader* shader = FindOrLoadShader(it->second);
        if (!shader)
            continue;
        // All bits of the mask must be set for a shader to count as hidden. Hidden A, visible B,
        // hidden C gives B.
        if (!answer || (shader->GetFlags() & kHiddenInternalFlags) != kHiddenInternalFlags)
            answer = shader;
    }
    return answer;
}

Shader* GraphicsOptions::FindShader(const char* name) const
{
    if (Shader* shader = m_Table.FindByName(name))
        return shader;
    // A shader stored under the old name wins over the renamed one. The replacement is looked up
    // once and not replaced again.
    if (const char* current = FindReplacementShaderName(name))
        return m_Table.FindByName(current);
    return nullptr;
}

const char* FindReplacementShaderName(const char* name)
{
    for (const FormerShaderName& pair : kFormerShaderNames)
        if (std::strcmp(pair.formerName, name) == 0)
            return pair.currentName;
    return nullptr;
}

Shader* FindShaderForDependency(const char* name, ShaderDependencyList& ids, bool listOnly)
{
    Shader* found = nullptr;
    if (listOnly)
    {
        const char* current = FindReplacementShaderName(name);
        // Building a listed shader can grow the list: walk it by index.
        for (size_t i = 0; i < ids.size() && !found; ++i)
        {
            Shader* shader = FindOrLoadShader(ids[i]);
            if (!shader)
                continue;
            // The build comes before the name is read. A shader under construction is left alone,
            // since building it here would re-enter its own build.
            if (shader->IsWaitingToBeBuilt() && !shader->IsBeingBuilt())
                shader->EnsureBuilt();
            const String& declared = shader->GetShaderName();
            if (SameText(declared, name) || (current && std::strcmp(declared.c_str(), current) == 0))
                found = shader;
        }
    }
    else
    {
        const GraphicsOptions* options = GetGraphicsOptions();
        found = options ? options->FindShader(name) : nullptr;
    }
    if (!found || RefuseShaderUnderConstruction(found, name))
        return nullptr;
    if (found->IsWaitingToBeBuilt())
        found->EnsureBuilt();
    // Runs after the refusal above, so a shader still being built does not join the list.
    if (!listOnly && std::find(ids.begin(), ids.end(), found->GetInstanceId()) == ids.end())
        ids.push_back(found->GetInstanceId());
    return found;
}
