#include "gfx/runtimeshaders/ShaderWarmupSet.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "platform/windows/SystemServices.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <set>

GANNET_DEFINE_TRANSFER_ENTRIES(ShaderWarmupSet)

namespace
{

// Depth planes of the projection the warm-up triangle is drawn under.
constexpr float kWarmupNear = 0.0f;
constexpr float kWarmupFar = 1.0f;
constexpr int32_t kWarmupVertexCount = 3;
// Characters trimmed off both ends of a keyword name a script gives.
constexpr const char* kKeywordWhitespace = " \t";

bool IsListablePassMode(int32_t passMode)
{
    return uint32_t(passMode) < uint32_t(kPassModeCount);
}

ShaderWarmupVariant MakeVariant(int32_t passMode, const KeywordSet& keywords)
{
    ShaderWarmupVariant variant;
    variant.keywords = keywords;
    variant.passMode = passMode;
    return variant;
}

// The sorted place of the variant in the array.
ShaderWarmupVariantArray::iterator FindPlace(ShaderWarmupVariantArray& variants, const ShaderWarmupVariant& variant)
{
    return std::lower_bound(variants.begin(), variants.end(), variant, &ShaderWarmupVariant::Less);
}

bool InsertSorted(ShaderWarmupVariantArray& variants, const ShaderWarmupVariant& variant)
{
    const auto place = FindPlace(variants, variant);
    if (place != variants.end() && *place == variant)
        return false;
    variants.insert(place, variant);
    return true;
}

// Opens a frame on the device unless one is open. False when the device cannot
// draw now; a frame this call opened is closed again then.
bool BeginWarmupFrame(GraphicsDevice& device, bool& began)
{
    began = false;
    if (device.IsInsideFrame())
        return true;
    device.BeginFrame();
    if (!device.IsReadyToRender())
    {
        device.EndFrame();
        return false;
    }
    began = true;
    return true;
}

// Three zeroed vertices of the warm-up format in the device's dynamic vertex
// buffer; null on the null device and when no chunk can be had.
DynamicVertexBuffer* PrepareWarmupTriangle(GraphicsDevice& device, DynamicVertexChunk& chunk)
{
    if (device.GetDeviceType() == kDeviceTypeNull)
        return nullptr;
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (!buffer || !buffer->GetChunk(kWarmupVertexSize, kWarmupVertexCount, 0, kPrimitiveTriangles, chunk))
        return nullptr;
    std::memset(chunk.vertexData, 0, size_t(kWarmupVertexSize) * kWarmupVertexCount);
    buffer->ReleaseChunk(chunk, kWarmupVertexCount, 0);
    return buffer;
}

// Applies the pass with the keywords and, when a program was bound, draws the
// warm-up triangle through it. True when it drew.
bool DrawWarmupPass(Shader& shader, ShaderPass& pass, const KeywordSet& keywords, DynamicVertexBuffer& buffer,
                    const DynamicVertexChunk& chunk, ShaderGlobalState& state)
{
    state.keywords = keywords;
    const RuntimeShader* runtime = shader.GetRuntimeShader();
    const uint32_t* channels =
        pass.Apply(0, runtime ? runtime->GetDefaultProperties() : nullptr, state, &shader, 0, nullptr, nullptr);
    if (!channels)
        return false;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    const VertexFormat& format = GetWarmupVertexFormat();
    DeviceVertexDeclaration* declaration = format.GetDeviceDeclaration(*device, *channels);
    buffer.DrawChunk(chunk, format.GetAvailableChannels(), format.GetLayout(), declaration, 0, 0);
    return true;
}

void DrawWarmupVariant(Shader& shader, int32_t, ShaderPass& pass, const ShaderWarmupVariant& variant,
                       DynamicVertexBuffer& buffer, const DynamicVertexChunk& chunk, ShaderGlobalState& state)
{
    DrawWarmupPass(shader, pass, variant.keywords, buffer, chunk, state);
}

void CopyGlobalState(ShaderGlobalState& copy)
{
    if (const ShaderGlobalState* global = GetShaderGlobalState())
        copy.CopyFrom(*global);
}

template <class T> using TemporarySet = std::set<T, std::less<T>, StandardAllocator<T, MemoryCategory::Temporary>>;

// The variants of the pass's larger vertex or fragment set, each drawn once
// over the whole call: the number drawn, or 1 for a pass with neither set.
int32_t WarmUpPassVariants(Shader& shader, ShaderPass& pass, DynamicVertexBuffer& buffer,
                           const DynamicVertexChunk& chunk, ShaderGlobalState& state,
                           TemporarySet<const ShaderPass*>& seenPasses, TemporarySet<const ProgramVariantSet*>& seenSets)
{
    if (pass.GetKind() != kShaderPassNormal || !seenPasses.insert(&pass).second)
        return 0;
    ProgramVariantSet* vertex = pass.GetVariantSet(kProgramKindVertex);
    ProgramVariantSet* fragment = pass.GetVariantSet(kProgramKindFragment);
    ProgramVariantSet* set = vertex;
    if (!vertex || (fragment && fragment->GetVariantCount() >= vertex->GetVariantCount()))
        set = fragment;
    if (!set)
        return 1;
    if (!seenSets.insert(set).second)
        return 0;
    int32_t drawn = 0;
    const uint32_t count = set->GetVariantCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const ProgramVariant* variant = set->GetVariant(i);
        if (variant && DrawWarmupPass(shader, pass, variant->GetKeywords(), buffer, chunk, state))
            ++drawn;
    }
    return drawn;
}

} // namespace

bool ShaderWarmupVariant::Less(const ShaderWarmupVariant& a, const ShaderWarmupVariant& b)
{
    if (a.passMode != b.passMode)
        return a.passMode < b.passMode;
    for (int32_t word = KeywordSet::kWordCount - 1; word >= 0; --word)
        if (a.keywords.words[word] != b.keywords.words[word])
            return a.keywords.words[word] < b.keywords.words[word];
    return false;
}

ShaderWarmupSet::ShaderWarmupSet(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
}

void ShaderWarmupSet::Register()
{
    RegisterClass<ShaderWarmupSet>({kShaderWarmupSetClassId, "ShaderWarmupSet"});
}

bool ShaderWarmupSet::Add(const Shader* shader, int32_t passMode, const KeywordSet& keywords)
{
    if (!shader || !IsListablePassMode(passMode))
        return false;
    if (!InsertSorted(m_Variants[shader->GetInstanceId()], MakeVariant(passMode, keywords)))
        return false;
    m_WarmedUp = false;
    return true;
}

bool ShaderWarmupSet::Remove(const Shader* shader, int32_t passMode, const KeywordSet& keywords)
{
    if (!shader || !IsListablePassMode(passMode))
        return false;
    const auto entry = m_Variants.find(shader->GetInstanceId());
    if (entry == m_Variants.end())
        return false;
    const ShaderWarmupVariant variant = MakeVariant(passMode, keywords);
    const auto place = FindPlace(entry->second, variant);
    if (place == entry->second.end() || !(*place == variant))
        return false;
    entry->second.erase(place);
    m_WarmedUp = false;
    return true;
}

bool ShaderWarmupSet::Contains(const Shader* shader, int32_t passMode, const KeywordSet& keywords) const
{
    if (!shader || !IsListablePassMode(passMode))
        return false;
    const auto entry = m_Variants.find(shader->GetInstanceId());
    if (entry == m_Variants.end())
        return false;
    return std::binary_search(entry->second.begin(), entry->second.end(), MakeVariant(passMode, keywords),
                              &ShaderWarmupVariant::Less);
}

int32_t ShaderWarmupSet::GetVariantCount() const
{
    int32_t count = 0;
    for (const auto& entry : m_Variants)
        count += int32_t(entry.second.size());
    return count;
}

void ShaderWarmupSet::Clear()
{
    m_Variants.clear();
    m_WarmedUp = false;
}

void ShaderWarmupSet::InsertStored(InstanceId key, const StoredWarmupVariants& stored)
{
    ShaderWarmupVariantArray variants;
    variants.reserve(stored.size());
    for (const StoredWarmupVariant& record : stored)
    {
        ShaderWarmupVariant& variant = variants.emplace_back();
        KeywordSet::Parse(record.keywords.c_str(), variant.keywords);
        variant.passMode = record.passMode;
    }
    // The look-ups binary-search, so a file that lists its variants out of
    // order or twice is put in order here (a valid file is unchanged).
    std::sort(variants.begin(), variants.end(), &ShaderWarmupVariant::Less);
    variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
    m_Variants.emplace(key, std::move(variants));
}

void ShaderWarmupSet::Rekey(
    const std::vector<InstanceId, StandardAllocator<InstanceId, MemoryCategory::Temporary>>& keys)
{
    size_t index = 0;
    bool changed = false;
    for (const auto& entry : m_Variants)
        changed |= index < keys.size() && keys[index++] != entry.first;
    if (!changed)
        return;
    VariantMap rekeyed;
    index = 0;
    for (auto& [key, variants] : m_Variants)
    {
        const InstanceId newKey = index < keys.size() ? keys[index] : key;
        ++index;
        const auto [place, inserted] = rekeyed.emplace(newKey, ShaderWarmupVariantArray());
        if (inserted)
            place->second = std::move(variants);
        else
            for (const ShaderWarmupVariant& variant : variants)
                InsertSorted(place->second, variant);
    }
    m_Variants.swap(rekeyed);
}

void ShaderWarmupSet::ForEachVariant(Visitor visitor, DynamicVertexBuffer& buffer, const DynamicVertexChunk& chunk)
{
    ShaderGlobalState state;
    CopyGlobalState(state);
    for (const auto& [key, variants] : m_Variants)
    {
        if (key == 0)
            continue;
        // The key must name a shader: anything else that a file or a remap
        // put there is passed over.
        Shader* shader = FindOrLoadShader(key);
        RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
        if (!runtime)
            continue;
        for (const ShaderWarmupVariant& variant : variants)
        {
            int32_t subShaderIndex = -1;
            ShaderPass* pass = FindPassOfType(*runtime, variant.passMode, &subShaderIndex);
            if (pass && pass->GetKind() == kShaderPassNormal)
                visitor(*shader, subShaderIndex, *pass, variant, buffer, chunk, state);
        }
    }
}

void ShaderWarmupSet::WarmUp()
{
    if (m_WarmedUp)
        return;
    // Marked even when nothing can be drawn: a set is tried once per change.
    m_WarmedUp = true;
    if (m_Variants.empty())
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    bool beganFrame = false;
    if (!device || !BeginWarmupFrame(*device, beganFrame))
        return;
    DynamicVertexChunk chunk;
    if (DynamicVertexBuffer* buffer = PrepareWarmupTriangle(*device, chunk))
    {
        MatrixStateScope matrices(*device);
        SetUnitOrthoProjection(kWarmupNear, kWarmupFar, *device);
        ForEachVariant(&DrawWarmupVariant, *buffer, chunk);
    }
    if (beganFrame)
        device->EndFrame();
}

ShaderPass* FindPassOfType(const RuntimeShader& runtime, int32_t passMode, int32_t* subShaderIndex)
{
    *subShaderIndex = -1;
    // Taken unsigned, as the set's own checks take it.
    if (!IsListablePassMode(passMode))
        return nullptr;
    const int32_t maximumLod = GetGlobalMaximumShaderLOD();
    const RuntimeShader::SubShaderList& subShaders = runtime.GetSubShaders();
    for (size_t i = 0; i < subShaders.size(); ++i)
    {
        if (subShaders[i]->lod > maximumLod)
            continue;
        for (ShaderPass* pass : subShaders[i]->passes)
        {
            if (pass->GetModeIndex() == passMode)
            {
                *subShaderIndex = int32_t(i);
                return pass;
            }
        }
    }
    return nullptr;
}

void WarmUpAllShaders()
{
    GraphicsDevice* device = GetGraphicsDevice();
    bool beganFrame = false;
    if (!device || !BeginWarmupFrame(*device, beganFrame))
        return;
    const double start = GetTimeSinceStartup();
    DynamicVertexChunk chunk;
    if (DynamicVertexBuffer* buffer = PrepareWarmupTriangle(*device, chunk))
    {
        MatrixStateScope matrices(*device);
        SetUnitOrthoProjection(kWarmupNear, kWarmupFar, *device);
        TemporarySet<const ShaderPass*> seenPasses;
        TemporarySet<const ProgramVariantSet*> seenSets;
        DynamicArray<SceneObject*> shaders{MemoryCategory::Temporary};
        CollectObjectsOfClass(Shader::GetClassTypeInfo(), shaders, false);
        int32_t shaderCount = 0;
        int32_t variantCount = 0;
        for (SceneObject* object : shaders)
        {
            Shader& shader = *static_cast<Shader*>(object);
            RuntimeShader* runtime = shader.GetRuntimeShader();
            if (!runtime)
                continue;
            ++shaderCount;
            ShaderGlobalState state;
            CopyGlobalState(state);
            for (SubShader* subShader : runtime->GetSubShaders())
                for (ShaderPass* pass : subShader->passes)
                    variantCount += WarmUpPassVariants(shader, *pass, *buffer, chunk, state, seenPasses, seenSets);
        }
        LogFormat("Shader warm-up: %d shaders, %d variants in %.3f seconds\n", shaderCount, variantCount,
                  GetTimeSinceStartup() - start);
    }
    if (beganFrame)
        device->EndFrame();
}

KeywordSet KeywordSetFromScriptStrings(ScriptObject* strings)
{
    KeywordSet keywords;
    const uint32_t count = GetScriptArrayLength(strings);
    for (uint32_t i = 0; i < count; ++i)
    {
        const String text = ScriptStringToStdString(GetScriptArrayElementRef(strings, i));
        const size_t first = text.find_first_not_of(kKeywordWhitespace);
        if (first == String::npos)
            continue;
        const size_t last = text.find_last_not_of(kKeywordWhitespace);
        const String name = text.substr(first, last - first + 1);
        keywords.Enable(GetKeywordIndex(name.c_str()));
    }
    return keywords;
}
