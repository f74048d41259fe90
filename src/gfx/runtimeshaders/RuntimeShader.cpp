/*
 * Holds a shader's sub-shaders in priority order and decides which of them draw. A build appends
 * copies of the fall-back shader's sub-shaders behind the shader's own, and FinishBuild then drops
 * those that cannot run and collects the properties their state depends on. SelectSubShader works
 * on the list that is left, choosing by level of detail and pass group and reading the queue and
 * modes from the active sub-shader's tags. The choices are kept as indices into the list, so it
 * must run again after the list changes.
 */
#include "gfx/runtimeshaders/RuntimeShader.h"

#include "core/log/LogMessage.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShader.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

struct RenderModeTags
{
    int32_t name;
    int32_t simpleValue;
    int32_t detailedValue;
};

// Asked each time: the registry can be made again (ids then change), and
// selection runs only at builds and level-of-detail changes.
RenderModeTags GetRenderModeTags()
{
    return {ShaderTagRegistry::Intern(kRenderModeTagName), ShaderTagRegistry::Intern(kRenderModeSimpleValue),
            ShaderTagRegistry::Intern(kRenderModeDetailedValue)};
}

// A missing tag gives -1, so callers test for -1 before they compare the result with a value id.
int32_t FindTag(const ShaderTagMap& tags, int32_t tagId)
{
    const auto found = tags.find(tagId);
    return found == tags.end() ? -1 : found->second;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer with optional leading white space and sign, saturated to
// the 32-bit range; false when no digit was read.
bool ReadSaturatedInteger(const char* text, int64_t& value)
{
    while (IsSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Far beyond any base value plus any 32-bit offset, so the sum still saturates.
    constexpr int64_t kLimit = int64_t(1) << 40;
    // The cap is applied after each digit, so magnitude * 10 + 9 stays near 1.1e13 and cannot
    // overflow, however long the text is.
    int64_t magnitude = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        digits = true;
        magnitude = std::min<int64_t>(magnitude * 10 + (*text - '0'), kLimit);
    }
    // Reading stops at the first character that is not a digit: "12abc" gives 12 and true. "+ 5"
    // gives false, as no space may follow the sign.
    value = negative ? -magnitude : magnitude;
    return digits;
}

} // namespace

// The text is upper-cased and compared by prefix. For a name worth 2000, the rest "+10" gives
// 2010, " -5" gives 1995 and "10" without a sign gives 2010.
bool ParseRenderQueue(const char* text, int32_t& value)
{
    const String upper = ToUpperAscii(text);
    for (const RenderQueueName& queue : kRenderQueueNames)
    {
        const size_t length = std::strlen(queue.name);
        if (upper.size() < length || std::memcmp(upper.data(), queue.name, length) != 0)
            continue;
        if (upper.size() == length)
        {
            value = queue.value;
            return true;
        }
        int64_t offset = 0;
        // No number after the prefix is not yet an error: the text may be a longer name that
        // begins with this one, so the remaining names are still tried.
        if (!ReadSaturatedInteger(upper.c_str() + length, offset))
            continue;
        // The offset comes from a shader file: an out-of-range sum saturates.
        const int64_t sum = int64_t(queue.value) + offset;
        // The sum is formed in 64 bits first: 2000 plus 9999999999 is clamped to 2147483647
        // instead of wrapping round.
        value = int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
        return true;
    }
    return false;
}

void LogRenderQueueError(const Shader* shader, const char* text)
{
    char message[512];
    // snprintf cuts a long name or text to fit the buffer and still ends it with a zero.
    std::snprintf(message, sizeof(message), "Shader %s has an unknown render queue '%s'",
                  shader ? shader->GetName() : "<no shader>", text);
    LogMessage(message, 0, __FILE__, __LINE__, 1, shader, InstanceIdOf(shader));
}

// Also run by the destructor; cleared pointers and lists make a second run harmless.
void RuntimeShader::Destroy()
{
    if (m_DefaultProperties)
        m_DefaultProperties->Release(kRuntimeShaderCategory);
    m_DefaultProperties = nullptr;
    // Comes before the names are cleared, because pruning passes the shader's name on. It also
    // destroys sub-shaders that were taken out earlier and are still waiting in m_Removed.
    PruneSubShaders();
    for (SubShader* subShader : m_SubShaders)
        SubShader::Destroy(subShader);
    m_SubShaders.clear();
    m_SubShaders.shrink_to_fit();
    m_Removed.shrink_to_fit();
    m_Dependencies.clear();
    m_Dependencies.shrink_to_fit();
    m_Name.clear();
    m_SecondName.clear();
    m_FallbackName.clear();
    m_StatePropertyIds.Free();
}

// The old sheet loses the reference held here and the new one is stored without adding any; null
// just clears the defaults.
void RuntimeShader::SetDefaultProperties(ParameterSheet* sheet)
{
    if (m_DefaultProperties)
        m_DefaultProperties->Release(kRuntimeShaderCategory);
    m_DefaultProperties = sheet;
}

void RuntimeShader::SelectSubShader(const Shader* shader)
{
    m_UsesGroups023 = 0;
    for (SubShader* subShader : m_SubShaders)
    {
        subShader->Summarize(shader);
        m_UsesGroups023 |= subShader->usesGroups023;
    }
    // The global limit is read only here, so a shader that follows it notices a new global value
    // at the next selection, not before.
    const int32_t limit = m_MaximumLod == -1 ? GetGlobalMaximumShaderLOD() : m_MaximumLod;
    int32_t active = -1;
    const int32_t count = int32_t(m_SubShaders.size());
    for (int32_t group = 0; group < kPassGroupCount; ++group)
    {
        m_GroupChoice[group] = -1;
        for (int32_t i = 0; i < count; ++i)
        {
            const SubShader& subShader = *m_SubShaders[size_t(i)];
            if (subShader.passCount <= 0 || subShader.lod > limit)
                continue;
            // The first sub-shader with passes and a fitting level becomes active, whichever
            // groups it serves. With a limit of 300 and levels 600, 300 and 100, that is index 1.
            if (active == -1)
                active = i;
            // The first fitting sub-shader in the list wins the group, so list order is priority
            // order.
            if (subShader.passGroupMask & (1u << uint32_t(group)))
            {
                m_GroupChoice[group] = i;
                break;
            }
        }
    }
    // A group that an earlier group outranks would mix sub-shaders; group 1
    // draws on its own and keeps its choice.
    for (int32_t group = 0; group < kPassGroupCount; ++group)
    {
        if (group == 1 || m_GroupChoice[group] == -1)
            continue;
        for (int32_t earlier = 0; earlier < group; ++earlier)
        {
            // A group is dropped if an earlier one chose a sub-shader nearer the front. If group 0
            // chose 1 and group 2 chose 2, group 2 becomes -1; had group 2 chosen 1 or 0, it would
            // stay. Group 1 is never dropped but still counts as an earlier group for those after
            // it.
            if (m_GroupChoice[earlier] != -1 && m_GroupChoice[earlier] < m_GroupChoice[group])
            {
                m_GroupChoice[group] = -1;
                break;
            }
        }
    }
    // If nothing fits the limit, index 0 stands in, so the queue and tags below come from the
    // first sub-shader; only an empty list has no active one.
    m_ActiveSubShader = active == -1 ? 0 : active;

    const RenderModeTags modeTags = GetRenderModeTags();
    // Reset before the early return, so that nothing from the previous selection survives when the
    // list is empty or a tag is missing.
    m_RenderQueue = kDefaultRenderQueue;
    m_SpecialTag = 0;
    m_TagMode = 0;
    const SubShader* activeSubShader = GetActiveSubShader();
    if (!activeSubShader)
        return;
    const int32_t queue = FindTag(activeSubShader->tags, ShaderTagRegistry::kRenderQueueTag);
    if (queue != -1)
    {
        const String text = ShaderTagRegistry::GetName(queue);
        int32_t value = 0;
        if (ParseRenderQueue(text.c_str(), value))
            m_RenderQueue = value;
        else
            LogRenderQueueError(shader, text.c_str());
    }
    m_SpecialTag = FindTag(activeSubShader->tags, 10) == ShaderTagRegistry::kTaggedPassesOffValue ? 1 : 0;
    const int32_t mode = modeTags.name < 0 ? -1 : FindTag(activeSubShader->tags, modeTags.name);
    // The test against -1 keeps a missing tag from matching a value id that is itself -1.
    if (mode != -1 && mode == modeTags.simpleValue)
        m_TagMode = 1;
    else if (mode != -1 && mode == modeTags.detailedValue)
        m_TagMode = 2;
}

// An unchanged level returns at once, so this cannot be used to force a new selection after the
// list or the global limit changed; call SelectSubShader for that.
void RuntimeShader::SetMaximumLod(int32_t lod, const Shader* shader)
{
    if (lod == m_MaximumLod)
        return;
    m_MaximumLod = lod;
    SelectSubShader(shader);
}

// A sub-shader's own queue of -1 means it has none; that case and an index out of range both get
// the shader-wide queue.
int32_t RuntimeShader::GetSubShaderRenderQueue(int32_t index) const
{
    if (index >= 0 && index < int32_t(m_SubShaders.size()) && m_SubShaders[size_t(index)]->renderQueue != -1)
        return m_SubShaders[size_t(index)]->renderQueue;
    return m_RenderQueue;
}

int32_t RuntimeShader::FindTagValue(int32_t tagId, bool activeOnly) const
{
    if (activeOnly)
    {
        const SubShader* active = GetActiveSubShader();
        return active ? FindTag(active->tags, tagId) : -1;
    }
    // Goes by list order alone, so the value may come from a sub-shader above the level-of-detail
    // limit.
    for (const SubShader* subShader : m_SubShaders)
    {
        const int32_t value = FindTag(subShader->tags, tagId);
        if (value != -1)
            return value;
    }
    return -1;
}

// With duplicate names the first entry wins. The pointer leads into the dependency list and is
// good only until that list changes.
const String* RuntimeShader::FindDependencyShaderName(const String& name) const
{
    for (const Dependency& dependency : m_Dependencies)
        if (dependency.name == name)
            return &dependency.shaderName;
    return nullptr;
}

// Looks in the first sub-shader of the list, which need not be the active one. The caller has to
// release each pass it receives.
void RuntimeShader::FindPassesByName(const String& name, DynamicArray<ShaderPass*>& out) const
{
    if (m_SubShaders.empty())
        return;
    for (ShaderPass* pass : m_SubShaders[0]->passes)
    {
        if (pass->GetName() == name)
        {
            pass->AddReference();
            out.PushBack(pass);
        }
    }
}

// Must run before FinishBuild, whose pruning and collecting cover only the sub-shaders already in
// the list. A missing fall-back is logged and leaves the shader with its own sub-shaders.
void RuntimeShader::AppendFallbackSubShaders(const StoredShader& stored, ShaderDependencyList& dependencies,
                                             bool listOnly)
{
    if (m_FallbackName.empty())
        return;
    Shader* fallback = FindShaderForDependency(m_FallbackName.c_str(), dependencies, listOnly);
    if (!fallback)
    {
        LogFormat("Shader %s: its fall-back shader %s was not found.\n", m_Name.c_str(), m_FallbackName.c_str());
        return;
    }
    const RuntimeShader* source = fallback->GetRuntimeShader();
    if (!source)
    {
        LogFormat("Shader %s: its fall-back shader %s has no run-time form.\n", stored.name.c_str(),
                  m_FallbackName.c_str());
        return;
    }
    m_SubShaders.reserve(m_SubShaders.size() + source->m_SubShaders.size());
    // Copied, not shared, because each shader destroys the sub-shaders in its own list. At the end
    // of the list they are chosen only where the shader's own ones do not fit.
    for (const SubShader* subShader : source->m_SubShaders)
        if (SubShader* copy = SubShader::CreateCopy(*subShader))
            m_SubShaders.push_back(copy);
}

void RuntimeShader::RemoveUnsupportedSubShaders()
{
    // Walking backwards means an erase shifts only entries already visited. The removed ones are
    // parked in m_Removed, not destroyed; PruneSubShaders does that.
    for (size_t i = m_SubShaders.size(); i-- > 0;)
    {
        if (!m_SubShaders[i]->RemoveUnsupportedPasses(m_Name.c_str()))
        {
            m_Removed.push_back(m_SubShaders[i]);
            m_SubShaders.erase(m_SubShaders.begin() + std::ptrdiff_t(i));
        }
    }
}

void RuntimeShader::PruneSubShaders()
{
    RemoveUnsupportedSubShaders();
    for (SubShader* subShader : m_Removed)
        SubShader::Destroy(subShader);
    m_Removed.clear();
}

void RuntimeShader::FinishBuild(const StoredShader& stored, ShaderDependencyList& dependencies, bool listOnly)
{
    for (const Dependency& dependency : m_Dependencies)
    {
        // A dependency that cannot be found is only logged: the build goes on, and
        // FindDependencyShaderName still returns its name.
        if (!FindShaderForDependency(dependency.shaderName.c_str(), dependencies, listOnly))
            LogFormat("Shader %s: the shader %s of its dependency %s was not found.\n", stored.name.c_str(),
                      dependency.shaderName.c_str(), dependency.name.c_str());
    }
    // Pruned first, so that passes which will not run add no property ids below.
    PruneSubShaders();
    if (!m_DefaultProperties)
        return;
    for (SubShader* subShader : m_SubShaders)
        for (ShaderPass* pass : subShader->passes)
            pass->CollectStateDependencies(*m_DefaultProperties, m_StatePropertyIds);
}

// Inactive sub-shaders are covered too, as a later change of level only picks another index and
// adds no entries.
void RuntimeShader::AddStateEntries(int32_t key, const ParameterSheet* material, const ParameterSheet& global)
{
    for (SubShader* subShader : m_SubShaders)
        for (ShaderPass* pass : subShader->passes)
            pass->AddStateEntry(key, material, global);
}
