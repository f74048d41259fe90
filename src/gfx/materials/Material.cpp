/*
 * Builds and changes the live state that draws use, from the shader's default values, the saved
 * values, the keywords and the tag overrides, and applies it pass by pass. The state is reference
 * counted and may be shared, so a change first makes it private, with a copy where someone else
 * holds it. A value change goes to the saved entry if there is one, then to the state's sheet,
 * drops recorded passes and marks the hashes stale if the render states or the tagged pass read
 * the value. Hashes are computed again only at the next acquire or draw. A draw first tries to
 * replay a recorded pass, and only on a miss builds, refreshes and applies.
 */
#include "gfx/materials/Material.h"

#include "app/settings/ApplicationSettings.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/PassRenderState.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "object/ObjectSweep.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(Material)

namespace
{

// Null when any link is missing, so callers test one pointer for the whole chain.
SubShader* ActiveSubShaderOf(const Shader* shader)
{
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->GetActiveSubShader() : nullptr;
}

// Never null, because the result goes to a %s, where a null pointer is undefined behaviour.
const char* NameOf(const Material& material)
{
    const char* name = material.GetName();
    return name ? name : "";
}

[[gnu::noinline, gnu::cold]] void RefuseAbsentShader(const Material& material)
{
    char message[256];
    // snprintf cuts a long name to fit and still ends the text with a zero.
    std::snprintf(message, sizeof(message),
                  "Material '%s' cannot be drawn: its shader is missing and there is no default shader",
                  NameOf(material));
    LogMessage(message, 0, __FILE__, __LINE__, 1, &material);
}

} // namespace

// No state is made here. It stays null until a build or a change needs it, so code that reads
// m_State has to test it first.
Material::Material(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
}

Material::~Material()
{
    // Gives back only the material's own reference. A state that someone acquired lives on until
    // they release it.
    ReleaseProperties();
}

// ---- state ------------------------------------------------------------------------------------------

void Material::UnshareProperties()
{
    // A count of one is our own reference, so no one else can see a write. With a count of 3 the
    // material takes a copy and the other two holders keep the old state unchanged.
    if (!m_State || m_State->GetReferenceCount() == 1)
        return;
    // The copy comes before the release: our reference keeps the source alive while it is read,
    // even if the other holders let go meanwhile.
    MaterialState* copy = MaterialState::CreateCopy(*m_State);
    if (!copy)
        return;
    m_State->Release();
    m_State = copy;
    // The memo compares state addresses, and a new state may get the address of a freed one, so it
    // is forgotten whenever the pointer changes.
    ForgetFloatSetMemo();
}

// The slow half of EnsurePrivateState, reached with no state or with one whose count is not one.
MaterialState& Material::EnsurePrivateStateAgain()
{
    if (!m_State)
    {
        m_State = MaterialState::Create();
        ForgetFloatSetMemo();
    }
    UnshareProperties();
    return *m_State;
}

// Fills the sheet in two layers, the shader's defaults first and the saved values over them. With
// a default of 0.5 and a saved 0.8, the sheet ends with 0.8.
void Material::BuildProperties(bool reportAbsentShader)
{
    // A material waking in a scene load may name a shader of the same file
    // that has not woken yet: the build waits for it (the first draw builds
    // again) instead of keeping the default shader for good.
    Shader* shader = GetOwnShader();
    // A reference of 0 names no shader, so there is nothing to wait for and the default shader is
    // taken at once.
    if (!shader && m_Shader != 0 && !reportAbsentShader)
        return;
    if (!shader)
        shader = LoadDefaultShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    // Without a shader (none of its own and no default one yet, as for the
    // fallback material made at core initialisation) the state waits: a
    // later build, once the shader exists, fills it.
    if (!runtime)
    {
        // A reference that resolves to nothing is bad data: with no default
        // shader to stand in, the material cannot draw at all. Said once per
        // reference, at a build after the material woke: a scene load wakes
        // its materials as they are read, and their shader, stored in the
        // same file, only wakes with the scene's objects at the load's end.
        if (reportAbsentShader && !shader && m_Shader != 0 && m_ReportedAbsentShader != m_Shader)
        {
            // Only the last reported reference is kept: builds that fail for references 5, 5, 7
            // and 5 in turn give three messages.
            m_ReportedAbsentShader = m_Shader;
            RefuseAbsentShader(*this);
        }
        return;
    }
    // Taken only after the returns above, so a build that has to wait neither copies a shared
    // state nor creates an empty one.
    MaterialState& state = EnsurePrivateState();
    if (const ParameterSheet* defaults = runtime->GetDefaultProperties())
    {
        state.sheet.CopyFrom(*defaults);
        // The setters of floats, vectors and textures update a saved entry only where one exists,
        // so completing the entries here also decides which later changes reach the file.
        GatherSavedProperties(m_Saved, *defaults);
    }
    else
        state.sheet.Clear(false);
    ApplySavedProperties(m_Saved, state.sheet);
    // Flag and shader are set before the hashes: RefreshHashes leaves zeros for a state that is
    // not built, and NeedsBuild asks for both.
    state.flags |= kMaterialStateBuilt;
    state.shader = shader;
    state.owner = GetInstanceId();
    RefreshHashes();
}

void Material::RefreshHashes()
{
    if (!m_State)
        return;
    UnshareProperties();
    MaterialState& state = *m_State;
    // Cleared ahead of the returns below, so a state that cannot be hashed yet counts as fresh
    // with zero hashes instead of being tried again at each acquire. The build that completes it
    // calls here again.
    state.flags &= ~kMaterialStateHashesStale;
    state.taggedPassHash = 0;
    state.renderStateHash = 0;
    Shader* shader = GetOwnShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    ShaderGlobalState* global = GetShaderGlobalState();
    if (!runtime || !state.IsBuilt() || !global)
        return;
    int32_t taggedIndex = 0;
    // This hash takes in the keywords as well as the sheet, which is why a keyword change has to
    // mark the hashes stale.
    if (ShaderPass* tagged = shader->GetTaggedPassForSubShader(shader->GetActiveSubShaderIndex(), &taggedIndex))
        state.taggedPassHash = tagged->ComputeTaggedPassHash(state.keywords, &state.sheet, *global, shader);
    const DynamicArray<int32_t>& ids = runtime->GetStatePropertyIds();
    state.renderStateHash = ComputeRenderStateValueHash(ids.data(), ids.size(), &state.sheet, global->sheet);
    // The entries go in under the hash just computed, hence the order.
    runtime->AddStateEntries(int32_t(state.renderStateHash), &state.sheet, global->sheet);
}

// Null when no state exists and none could be built, as before any shader is there.
MaterialState* Material::AcquireProperties()
{
    BuildIfNeeded();
    // A build refreshes the hashes itself, so this serves a built state that a setter has marked
    // since. The refresh may replace a shared state, so m_State is read again after it.
    if (m_State && m_State->HashesStale())
        RefreshHashes();
    if (!m_State)
        return nullptr;
    m_State->AddReference();
    return m_State;
}

MaterialState* Material::TryAcquireProperties(ReferenceBatch* batch)
{
    if (!m_State || !m_State->IsBuilt() || m_State->HashesStale())
        return nullptr;
    if (batch)
        m_State->AddReference(*batch);
    else
        m_State->AddReference();
    return m_State;
}

void Material::ReleaseProperties()
{
    if (m_State)
        m_State->Release();
    // What only the state holds, such as matrices, buffers and tag overrides, goes with our
    // reference. The saved values stay, and the next build starts from them.
    m_State = nullptr;
    ForgetFloatSetMemo();
}

void Material::DiscardProperties()
{
    // Cleared while our reference still keeps the state alive, and without a copy: the other
    // holders of a shared state see it as unbuilt too.
    if (m_State)
        m_State->flags &= ~kMaterialStateBuilt;
    ReleaseProperties();
}

void Material::InvalidateProperties()
{
    if (!m_State)
        return;
    // Unlike DiscardProperties, this works on a private copy, so other holders keep their values.
    // Keywords and tag overrides stay in the state, and the next use fills the sheet again.
    UnshareProperties();
    m_State->sheet.Clear(false);
    m_State->ClearPassCache();
    m_State->flags &= ~kMaterialStateBuilt;
}

void Material::ReleaseDeviceData()
{
    if (!m_State)
        return;
    m_State->ClearPassCache();
    m_State->flags &= ~kMaterialStateBuilt;
}

uint32_t Material::GetMemorySize() const
{
    // An unbuilt state counts as nothing. A built one counts its sheet plus a fixed 96, so a flat
    // size of 400 gives 496.
    if (!m_State || !m_State->IsBuilt())
        return 0;
    return m_State->sheet.GetFlatSize() + 96;
}

void Material::AdoptStateCopy(const MaterialState& source)
{
    // The source must not depend on the reference released here. A caller that passes this
    // material's own state has to hold another reference, or the state may be freed before the
    // copy reads it.
    ReleaseProperties();
    m_State = MaterialState::CreateCopy(source);
    ForgetFloatSetMemo();
    if (m_State)
        m_State->owner = GetInstanceId();
}

// ---- shader -----------------------------------------------------------------------------------------

Shader* Material::GetOwnShader() const
{
    return FindOrLoadShader(m_Shader);
}

Shader* Material::ResolveOwnShaderAgain()
{
    m_ResolvedShader = GetOwnShader();
    // Resolving may load the shader, which changes the map: the count after
    // it is the one the answer holds for.
    m_ResolvedStamp = GetObjectMapChangeCount();
    // Kept beside the change count because SetShaderReferenceId can name another shader without
    // any change to the object map.
    m_ResolvedShaderId = m_Shader;
    return m_ResolvedShader;
}

Shader* Material::GetShader() const
{
    if (Shader* shader = GetOwnShader())
        return shader;
    return LoadDefaultShader();
}

void Material::SetShaderReference(Shader* shader)
{
    // Null is stored as 0, and the rebuild then takes the default shader. SetShaderReferenceId
    // stores an id without this rebuild.
    m_Shader = shader ? shader->GetInstanceId() : 0;
    OnShaderChanged();
}

int32_t Material::GetPassCount() const
{
    const SubShader* sub = ActiveSubShaderOf(GetShader());
    return sub ? int32_t(sub->passes.size()) : 0;
}

String Material::GetPassName(int32_t index) const
{
    Shader* shader = GetShader();
    char message[256];
    if (!shader)
    {
        std::snprintf(message, sizeof(message), "Cannot name pass %d of material '%s': it has no shader", index,
                      NameOf(*this));
        LogMessage(message, 0, __FILE__, __LINE__, 1, this);
        return String();
    }
    const SubShader* sub = ActiveSubShaderOf(shader);
    // No active sub-shader counts as 0 passes, so every index fails the test below and a null sub
    // is never read.
    const int32_t count = sub ? int32_t(sub->passes.size()) : 0;
    if (index < 0 || index >= count)
    {
        std::snprintf(message, sizeof(message), "Pass index %d is out of range for material '%s' with %d passes",
                      index, NameOf(*this), count);
        LogMessage(message, 0, __FILE__, __LINE__, 1, this);
        return String();
    }
    return sub->passes[uint32_t(index)]->GetName();
}

int32_t Material::FindPass(const char* name) const
{
    Shader* shader = GetShader();
    if (!shader)
    {
        char message[256];
        std::snprintf(message, sizeof(message), "Cannot find pass '%s' of material '%s': it has no shader", name,
                      NameOf(*this));
        LogMessage(message, 0, __FILE__, __LINE__, 1, this);
        return -1;
    }
    const SubShader* sub = ActiveSubShaderOf(shader);
    if (!sub)
        return -1;
    // The name must not be null. Lengths are compared before bytes, so "Forward" does not match
    // "ForwardAdd". Case matters, and the first of equal names wins.
    const size_t length = std::strlen(name);
    for (uint32_t i = 0; i < sub->passes.size(); ++i)
    {
        const String& passName = sub->passes[i]->GetName();
        if (passName.size() == length && std::memcmp(passName.c_str(), name, length) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t Material::GetRenderQueue() const
{
    // Zero is a valid custom queue and is returned as such; only a negative value, such as the
    // initial -1, asks the shader.
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    const Shader* shader = GetShader();
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->GetRenderQueue() : 0;
}

// ---- properties -------------------------------------------------------------------------------------

void Material::PrepareSheetChange()
{
    BuildIfNeeded();
    // BuildIfNeeded makes the state private only when it builds, so a built but shared state is
    // copied here. Callers then use m_State without a test.
    EnsurePrivateState().ClearPassCache();
}

namespace
{

bool StatesRead(RuntimeShader& runtime, int32_t id)
{
    for (int32_t stateId : runtime.GetStatePropertyIds())
        if (stateId == id)
            return true;
    return false;
}

} // namespace

template <class Write> void Material::ChangeValue(int32_t id, Write&& write)
{
    BuildIfNeeded();
    MaterialState& state = EnsurePrivateState();
    // Without an own shader no hash can go stale, since RefreshHashes leaves both at zero, so the
    // default shader is not looked up.
    Shader* shader = ResolveOwnShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    const bool readByStates = runtime && StatesRead(*runtime, id);
    state.DropPassesReading(id, runtime, readByStates);
    write(state.sheet);
    // What NoteChangedProperty does, with the answers above: writing a value
    // neither loads objects nor shares the state.
    if (!runtime || !state.IsBuilt())
        return;
    state.shader = shader;
    // One reader is enough to make the hashes stale, so the tagged pass is asked only when the
    // render states do not read the id.
    bool read = readByStates;
    int32_t taggedIndex = 0;
    if (!read)
        if (ShaderPass* tagged = FindTaggedPassOf(*shader, runtime->GetActiveSubShaderIndex(), &taggedIndex))
            read = tagged->GetPropertyIds().Contains(id, m_TaggedReads);
    if (read)
        state.flags |= kMaterialStateHashesStale;
}

void Material::MarkStale()
{
    if (!m_State)
        return;
    // The flag is a write to the state too: set on a shared one, it would send the other holders
    // to refresh hashes that still fit their values.
    UnshareProperties();
    m_State->flags |= kMaterialStateHashesStale;
}

void Material::NoteChangedProperty(int32_t id)
{
    Shader* shader = ResolveOwnShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (!runtime || !m_State || !m_State->IsBuilt())
        return;
    // The setters have made the state private by now, but this method is public and may meet a
    // shared one.
    UnshareProperties();
    m_State->shader = shader;
    int32_t taggedIndex = 0;
    bool read = false;
    // An id that neither the tagged pass nor the render states read leaves the hashes valid, so an
    // animated value of that kind costs no refresh.
    if (ShaderPass* tagged = shader->GetTaggedPassForSubShader(shader->GetActiveSubShaderIndex(), &taggedIndex))
        read = tagged->GetPropertyIds().Contains(id, m_TaggedReads);
    if (!read)
        read = StatesRead(*runtime, id);
    if (read)
        m_State->flags |= kMaterialStateHashesStale;
}

template <class Write> bool Material::ChangeValueInPlace(int32_t id, int32_t kind, Write&& write)
{
    MaterialState* state = StateReadyForChange();
    if (!state)
        return false;
    // Not null and up to date: StateReadyForChange has just checked it against the reference and
    // the object map's count.
    Shader* shader = m_ResolvedShader;
    RuntimeShader* runtime = shader->GetRuntimeShader();
    if (!runtime)
        return false;
    // An id set before on an unchanged layout and shader (an animated value,
    // the common case): its place and the render states' answer are at hand,
    // no search repeated.
    const DynamicArray<int32_t>& stateIds = runtime->GetStatePropertyIds();
    FloatSetMemo& memo = m_FloatSetMemo;
    // Every entry depends on all six of these, so a single mismatch empties the whole memo. The
    // plain & joins the compares into one branch.
    if (!((memo.state == state) & (memo.shader == shader) & (memo.runtime == runtime) &
          (memo.layout == state->sheet.GetLayoutGeneration()) & (memo.stateIds == stateIds.data()) &
          (memo.stateIdCount == stateIds.size())))
    {
        memo.state = state;
        memo.shader = shader;
        memo.runtime = runtime;
        memo.stateIds = stateIds.data();
        memo.stateIdCount = stateIds.size();
        memo.layout = state->sheet.GetLayoutGeneration();
        for (FloatSetEntry& entry : memo.entries)
            entry = FloatSetEntry();
    }
    // Ids that are equal modulo 8 share a place: 3 and 11 both use entry 3, and setting them in
    // turn only repeats the search.
    FloatSetEntry* entry = &memo.EntryOf(id);
    uint8_t* bytes = nullptr;
    // The kind is compared too, because a float writes 4 bytes and a vector 16 at the remembered
    // place. An empty entry has kind -1, which no caller passes.
    if ((entry->id == id) & (entry->kind == kind))
    {
        // An offset is kept rather than a pointer, and the buffer's start is read anew for each
        // write.
        bytes = state->sheet.GetMutableValueBytes() + entry->valueOffset;
    }
    else
    {
        bool color = false;
        // Null means the sheet has no entry that can be written in place. Nothing has been written
        // by then, so the caller can run the full path from its start.
        bytes = kind == kPropertyFloat ? state->sheet.FindPlainFloatBytes(id) : state->sheet.FindVectorBytes(id, color);
        if (!bytes)
            return false;
        *entry = FloatSetEntry();
        entry->id = id;
        entry->kind = kind;
        entry->color = color;
        entry->valueOffset = uint32_t(bytes - state->sheet.GetMutableValueBytes());
        entry->readByStates = StatesRead(*runtime, id);
    }
    const bool readByStates = entry->readByStates;
    const bool color = entry->color;
    int32_t taggedIndex = 0;
    ShaderPass* tagged =
        readByStates ? nullptr : FindTaggedPassOf(*shader, runtime->GetActiveSubShaderIndex(), &taggedIndex);
    // The tagged pass's answer is remembered per id, so that values set in
    // turn do not ask its lock each time.
    const bool taggedReads = tagged && tagged->GetPropertyIds().Contains(id, entry->taggedReads);
    write(bytes, color);
    state->shader = shader;
    if (readByStates || taggedReads)
        state->flags |= kMaterialStateHashesStale;
    state->DropPassesReading(id, runtime, readByStates);
    return true;
}

void Material::SetFloat(int32_t id, float value)
{
    // An id without a saved entry is changed in the sheet alone, and a later build, which starts
    // the sheet over, does not bring that value back.
    if (auto found = m_Saved.floats.find(id, m_SavedFloatHints[uint32_t(id) % FloatSetMemo::kEntries]);
        found != m_Saved.floats.end())
        found->second = value;
    // The cache drop comes after the write; nothing observes their order.
    if (!ChangeValueInPlace(id, kPropertyFloat,
                            [&](uint8_t* bytes, bool) { std::memcpy(bytes, &value, sizeof(value)); }))
        SetFloatWithSteps(id, value);
}

void Material::SetFloatWithSteps(int32_t id, float value)
{
    ChangeValue(id, [&](ParameterSheet& sheet) { sheet.SetFloat(ShaderPropertyName(id), value, 0); });
}

namespace
{

// One component of a caller's vector, read on its own. Callers build the
// vector a component or two at a time just before the call; one 16-byte read
// of it cannot take those stores as they stand and waits until they reach the
// cache, which was most of an animated colour's set.
float ReadComponent(const float& component)
{
    // The volatile access is what keeps the compiler from merging the four reads into one.
    return *static_cast<const volatile float*>(&component);
}

} // namespace

void Material::SetVector(int32_t id, const Vector4& value)
{
    const Vector4 given(ReadComponent(value.x), ReadComponent(value.y), ReadComponent(value.z),
                        ReadComponent(value.w));
    // The saved colour stays as the caller gave it. Only the value for the sheet may be turned to
    // linear, in the write below.
    if (auto found = m_Saved.colors.find(id, m_SavedColorHints[uint32_t(id) % FloatSetMemo::kEntries]);
        found != m_Saved.colors.end())
        found->second = Color(given.x, given.y, given.z, given.w);
    if (!ChangeValueInPlace(id, kPropertyVector,
                            [&](uint8_t* bytes, bool color)
                            {
                                // The colour space is read in place: a gamma
                                // project's colour is stored as given, with no call.
                                const Vector4 stored = color && IsProjectColorSpaceLinear() ? ColorToLinear(given) : given;
                                // Copied as bytes because the place is a raw offset into the
                                // sheet's buffer; memcpy needs no alignment or matching type
                                // there.
                                std::memcpy(bytes, &stored, sizeof(stored));
                            }))
        SetVectorWithSteps(id, given);
}

void Material::SetVectorWithSteps(int32_t id, const Vector4& value)
{
    ChangeValue(id, [&](ParameterSheet& sheet) { sheet.SetVector(ShaderPropertyName(id), value, 0); });
}

void Material::SetVectorComponent(int32_t id, int32_t component, float value)
{
    // Other components are ignored before anything is built or copied. In the saved colour 0 to 3
    // are r, g, b and a, so component 2 changes blue and leaves the rest.
    if (component < 0 || component > 3)
        return;
    if (auto found = m_Saved.colors.find(id); found != m_Saved.colors.end())
    {
        float* words[4] = {&found->second.r, &found->second.g, &found->second.b, &found->second.a};
        *words[component] = value;
    }
    ChangeValue(id, [&](ParameterSheet& sheet) { sheet.SetVectorComponent(ShaderPropertyName(id), component, value, Vector4(0, 0, 0, 0), 0); });
}

void Material::SetMatrix(int32_t id, const Matrix4x4& value)
{
    // Matrices have no saved entry: they live in the state alone, and a build, which starts the
    // sheet over, drops them. The same holds for the arrays and buffers below.
    ChangeValue(id, [&](ParameterSheet& sheet) { sheet.SetMatrix(ShaderPropertyName(id), value, 0); });
}

void Material::SetFloatArray(int32_t id, const float* values, uint32_t count)
{
    PrepareSheetChange();
    // The 4 is the size of one element and count the number of elements: 10 floats take 40 bytes,
    // while 10 vectors below take 160 and 10 matrices 640.
    m_State->sheet.SetArray(ShaderPropertyName(id), kPropertyFloat, values, 4, count);
    NoteChangedProperty(id);
}

void Material::SetVectorArray(int32_t id, const Vector4* values, uint32_t count)
{
    PrepareSheetChange();
    m_State->sheet.SetArray(ShaderPropertyName(id), kPropertyVector, values, 16, count);
    NoteChangedProperty(id);
}

void Material::SetMatrixArray(int32_t id, const Matrix4x4* values, uint32_t count)
{
    PrepareSheetChange();
    m_State->sheet.SetArray(ShaderPropertyName(id), kPropertyMatrix, values, 64, count);
    NoteChangedProperty(id);
}

void Material::SetBuffer(int32_t id, uint32_t handle)
{
    PrepareSheetChange();
    m_State->sheet.SetHandle(ShaderPropertyName(id), handle, 0);
    NoteChangedProperty(id);
}

void Material::SetTexture(int32_t id, SceneObject* texture)
{
    if (auto found = m_Saved.textures.find(id); found != m_Saved.textures.end())
        found->second.texture = InstanceIdOf(texture);
    // Without a runtime shader of its own the material leaves the sheet alone. The saved entry,
    // where there is one, then carries the texture to a later build.
    const Shader* shader = GetOwnShader();
    if (shader && shader->GetRuntimeShader())
    {
        PrepareSheetChange();
        m_State->sheet.SetTextureFromObject(ShaderPropertyName(id), texture);
    }
    NoteChangedProperty(id);
}

void Material::SetTextureScaleOffset(int32_t id, const Vector2& scale, const Vector2& offset)
{
    if (auto found = m_Saved.textures.find(id); found != m_Saved.textures.end())
    {
        found->second.scale = scale;
        found->second.offset = offset;
    }
    PrepareSheetChange();
    m_State->sheet.SetTextureScaleOffset(ShaderPropertyName(id), scale.x, scale.y, offset.x, offset.y);
    NoteChangedProperty(id);
}

void Material::SetTextureScaleOffsetComponent(int32_t id, int32_t component, float value)
{
    if (component < 0 || component > 3)
        return;
    if (auto found = m_Saved.textures.find(id); found != m_Saved.textures.end())
    {
        TextureEnv& env = found->second;
        // The same order as the vector GetTextureScaleOffset returns: scale x, scale y, offset x,
        // offset y. Component 2 is thus the offset's x.
        float* words[4] = {&env.scale.x, &env.scale.y, &env.offset.x, &env.offset.y};
        *words[component] = value;
    }
    PrepareSheetChange();
    m_State->sheet.SetTextureScaleOffsetComponent(ShaderPropertyName(id), component, value);
    NoteChangedProperty(id);
}

Vector4 Material::GetVector(int32_t id)
{
    // Reading may build, and building may create or replace the state, so a pointer from GetState
    // taken before a getter may not be the current one after it.
    BuildIfNeeded();
    if (!m_State)
        return Vector4(0, 0, 0, 0);
    const int32_t position = m_State->sheet.FindPosition(kPropertyVector, id);
    return position >= 0 ? m_State->sheet.GetVector(position) : Vector4(0, 0, 0, 0);
}

Matrix4x4 Material::GetMatrix(int32_t id)
{
    BuildIfNeeded();
    const int32_t position = m_State ? m_State->sheet.FindPosition(kPropertyMatrix, id) : -1;
    if (position >= 0)
        return m_State->sheet.GetMatrix(position);
    // A missing matrix reads as identity, while a missing vector reads as zeros.
    Matrix4x4 identity;
    identity.SetIdentity();
    return identity;
}

SceneObject* Material::GetTexture(int32_t id)
{
    // The answer comes from the saved references and not from the sheet. The build goes first
    // because it completes those references from the shader's defaults.
    BuildIfNeeded();
    const auto found = m_Saved.textures.find(id);
    if (found == m_Saved.textures.end())
        return nullptr;
    return const_cast<SceneObject*>(ResolveSavedTexture(found->second.texture));
}

Vector4 Material::GetTextureScaleOffset(int32_t id)
{
    BuildIfNeeded();
    const int32_t position = m_State ? m_State->sheet.FindPosition(kPropertyTexture, id) : -1;
    if (position >= 0)
    {
        const TextureEntry entry = m_State->sheet.GetTextureEntry(position);
        // A texture without a stored scale and offset reads as scale 1 and offset 0, which leaves
        // coordinates unchanged.
        return entry.scaleOffset >= 0 ? m_State->sheet.GetCompanion(entry.scaleOffset) : Vector4(1, 1, 0, 0);
    }
    // Reached when the sheet has no such texture, as for a saved entry the current shader does not
    // use.
    const auto found = m_Saved.textures.find(id);
    if (found == m_Saved.textures.end())
        return Vector4(1, 1, 0, 0);
    const TextureEnv& env = found->second;
    return Vector4(env.scale.x, env.scale.y, env.offset.x, env.offset.y);
}

bool Material::HasProperty(int32_t id)
{
    BuildIfNeeded();
    return m_State && m_State->sheet.Contains(id);
}

// ---- keywords and tags ------------------------------------------------------------------------------

void Material::RewriteKeywordText()
{
    // The text is the stored form, and a wake or a shader change parses it back into the state.
    // Without this step after each change, the next shader change would bring the old keywords
    // back.
    if (m_State)
        m_State->keywords.ToString(m_KeywordText);
}

void Material::EnableKeyword(const char* name)
{
    MaterialState& state = EnsurePrivateState();
    const int32_t index = GetKeywordIndex(name);
    // An unchanged keyword ends here, so enabling the same one every frame does not make the
    // hashes stale each time.
    if (state.keywords.IsEnabled(index))
        return;
    state.keywords.Enable(index);
    RewriteKeywordText();
    MarkStale();
}

void Material::DisableKeyword(const char* name)
{
    MaterialState& state = EnsurePrivateState();
    const int32_t index = GetKeywordIndex(name);
    if (!state.keywords.IsEnabled(index))
        return;
    state.keywords.Disable(index);
    RewriteKeywordText();
    MarkStale();
}

bool Material::IsKeywordEnabled(const char* name)
{
    const int32_t index = GetKeywordIndex(name);
    return m_State && m_State->keywords.IsEnabled(index);
}

void Material::SetKeywordSet(const KeywordSet& set)
{
    MaterialState& state = EnsurePrivateState();
    if (state.keywords == set)
        return;
    state.keywords = set;
    RewriteKeywordText();
    MarkStale();
}

void Material::SetKeywords(const StringArray& names)
{
    String text;
    // Goes through the stored text form, so a list of names is parsed the same way as a loaded
    // text. The whole set is replaced: a keyword not in the list ends up off.
    JoinKeywordNames(names, text);
    KeywordSet set;
    KeywordSet::Parse(text.c_str(), set);
    SetKeywordSet(set);
}

void Material::GetKeywordNames(StringArray& names)
{
    names.clear();
    if (m_State)
        m_State->keywords.GetNames(names);
}

void Material::SetTagOverride(int32_t tagId, int32_t valueId)
{
    // No hash goes stale here, since they are computed from keywords and values and not from the
    // tag overrides.
    EnsurePrivateState().SetTagOverride(tagId, valueId);
}

void Material::SetTagOverrideByName(const char* tagName, const char* value)
{
    const int32_t tagId = ShaderTagRegistry::Intern(tagName);
    // A null or empty value becomes -1, which GetTagValueId takes as no override, so the shader's
    // own tag shows again.
    const int32_t valueId = value && value[0] ? ShaderTagRegistry::Intern(value) : -1;
    SetTagOverride(tagId, valueId);
}

int32_t Material::GetTagValueId(int32_t tagId, bool activeSubShaderOnly) const
{
    // An entry with a negative value does not end the search: the shader is asked as if the entry
    // were missing.
    if (m_State)
        if (const TagOverride* entry = m_State->FindTagOverride(tagId); entry && entry->valueId >= 0)
            return entry->valueId;
    const Shader* shader = GetOwnShader();
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->FindTagValue(tagId, activeSubShaderOnly) : -1;
}

String Material::GetTag(const char* tagName, bool activeSubShaderOnly, const char* defaultText) const
{
    const int32_t valueId = GetTagValueId(ShaderTagRegistry::Intern(tagName), activeSubShaderOnly);
    if (valueId < 0)
        return String(defaultText ? defaultText : "");
    return ShaderTagRegistry::GetName(valueId);
}

void Material::ReplaceTagOverrides(const std::vector<std::pair<String, String>>& pairs)
{
    // A material being read may have no state yet, so one is made to hold the tags. The wake that
    // follows clears the sheet and the recorded passes but leaves the tags.
    MaterialState& state = EnsurePrivateState();
    state.tagOverrides.ResizeUninitialized(0);
    // Of two equal tag texts the first read is kept.
    for (const auto& [tag, value] : pairs)
    {
        const int32_t tagId = ShaderTagRegistry::Intern(tag.c_str());
        if (state.FindTagOverride(tagId))
            continue;
        state.SetTagOverride(tagId, ShaderTagRegistry::Intern(value.c_str()));
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

namespace
{

// Kept out of the draw path: the messages' buffer would otherwise sit in its frame.
[[gnu::noinline, gnu::cold]] void RefuseSubShaderIndex(const Material& material, int32_t index, int32_t count)
{
    char message[256];
    std::snprintf(message, sizeof(message), "Sub-shader index %d is out of range for material '%s' with %d sub-shaders",
                  index, NameOf(material), count);
    LogMessage(message, 0, __FILE__, __LINE__, 1, &material);
}

[[gnu::noinline, gnu::cold]] void RefusePassIndex(const Material& material, int32_t index, int32_t count)
{
    char message[256];
    std::snprintf(message, sizeof(message), "Pass index %d is out of range for material '%s' with %d passes", index,
                  NameOf(material), count);
    LogMessage(message, 0, __FILE__, __LINE__, 1, &material);
}

} // namespace

const uint32_t* Material::ApplyPassLookingUp(int32_t passIndex, ShaderGlobalState& global, int32_t subShaderIndex,
                                             bool useCache)
{
    Shader* shader = ResolveOwnShader();
    // Only a pass of the own shader is remembered below, since FindRememberedPass compares the
    // memo with the resolved own shader and a default one would not match.
    const bool ownShader = shader != nullptr;
    if (!shader)
        shader = LoadDefaultShader();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    // Without a runtime shader the count is 0 and every index is refused, so the code after the
    // test can use runtime freely.
    const int32_t subCount = runtime ? runtime->GetSubShaderCount() : 0;
    if (subShaderIndex < 0 || subShaderIndex >= subCount)
    {
        RefuseSubShaderIndex(*this, subShaderIndex, subCount);
        return nullptr;
    }
    SubShader& sub = *runtime->GetSubShaders()[size_t(subShaderIndex)];
    const int32_t passCount = int32_t(sub.passes.size());
    if (passIndex < 0 || passIndex >= passCount)
    {
        RefusePassIndex(*this, passIndex, passCount);
        return nullptr;
    }
    ShaderPass& pass = *sub.passes[uint32_t(passIndex)];
    // Draws spread over job workers never use the cache: they leave the memo alone.
    if (ownShader && global.jobs == 0)
        m_PassMemo = PassMemo{shader, runtime, &sub, &pass, passIndex, subShaderIndex};
    const uint32_t* result = nullptr;
    if (TryReplayHit(pass, global, useCache, result))
        return result;
    return ApplyPassOfShader(pass, global, shader, passIndex, useCache);
}

const uint32_t* Material::ApplyPassOfShader(ShaderPass& pass, ShaderGlobalState& global, Shader* shader,
                                            int32_t passIndex, bool useCache)
{
    const uint32_t* result = nullptr;
    // ApplyPassLookingUp has just tried this; here it serves callers that bring their own pass.
    if (TryReplayHit(pass, global, useCache, result))
        return result;
    // Draw jobs apply the state as it stands, read only: the nodes they draw
    // hold references to it (so it is shared), and two jobs making each a
    // private copy at once would each give back the shared one's reference.
    // The nodes took the state built and with fresh hashes.
    if (global.jobs != 0 && !NeedsBuild() && !m_State->HashesStale())
    {
        KeywordMaskScope scope(global, m_State->keywords);
        // The cache is turned off because recording a pass would write to a state that other jobs
        // are reading.
        return m_State->ApplyPassCached(global, shader, pass, passIndex, false, nullptr, nullptr);
    }
    // Made private before its keywords go to the scope: the build and the refresh below then find
    // a count of one and keep this same state, so the keywords in force stay those of the state
    // applied.
    MaterialState& state = EnsurePrivateState();
    KeywordMaskScope scope(global, state.keywords);
    BuildIfNeeded();
    if (m_State->HashesStale())
        RefreshHashes();
    return m_State->ApplyPassCached(global, shader, pass, passIndex, useCache, nullptr, nullptr);
}

// ---- lifecycle --------------------------------------------------------------------------------------

void Material::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    MaterialState& state = EnsurePrivateState();
    KeywordSet::Parse(m_KeywordText.c_str(), state.keywords);
    state.sheet.Clear(false);
    state.ClearPassCache();
    // Cleared before the build, so that if the build has to wait for the shader, NeedsBuild stays
    // true and the first use tries again.
    state.flags &= ~kMaterialStateBuilt;
    BuildProperties(false);
}

void Material::Reset()
{
    Super::Reset();
    // The shader reference survives a reset; the values go back to that shader's defaults.
    ResetToShader(GetOwnShader());
}

// The shader given should be the one m_Shader names: it is only noted in the state, and the build
// resolves m_Shader by itself.
void Material::ResetToShader(Shader* shader)
{
    MaterialState& state = EnsurePrivateState();
    state.sheet.Clear(false);
    state.ClearPassCache();
    state.flags &= ~kMaterialStateBuilt;
    // Emptied before OnShaderChanged builds, or the build would put the old values over the
    // shader's defaults.
    m_Saved = SavedProperties();
    state.shader = shader;
    // With neither an own nor a default shader there is nothing to build from, so the state stays
    // unbuilt until a later use.
    if (shader || LoadDefaultShader())
        OnShaderChanged();
}

void Material::OnShaderChanged()
{
    // A custom queue does not outlive a shader change: at -1 the new shader's queue counts.
    m_CustomRenderQueue = -1;
    MaterialState& state = EnsurePrivateState();
    // With -1 the override no longer counts, and the new shader's own value for this tag is found.
    state.SetTagOverride(ShaderTagRegistry::Intern(kMaterialShaderChangeTag), -1);
    // The state may have been created just above and know no keywords yet; the text still has
    // them.
    KeywordSet::Parse(m_KeywordText.c_str(), state.keywords);
    BuildProperties();
}

uint32_t Material::ComputeContentHash() const
{
    // Starts from all ones and is inverted at the end, as is usual for CRC-32. The hash covers the
    // shader reference, the keywords and the saved values; the render queue, stored flags, tag
    // overrides and values held only in the sheet do not change it.
    uint32_t crc = 0xFFFFFFFFu;
    crc = Crc32Update(crc, &m_Shader, 4);
    // A material that was never reset, read or woken has no state: its keywords are none.
    const KeywordSet keywords = m_State ? m_State->keywords : KeywordSet();
    crc = Crc32Update(crc, keywords.words, sizeof(keywords.words));
    for (const auto& [id, env] : m_Saved.textures)
    {
        crc = Crc32Update(crc, &id, 4);
        crc = Crc32Update(crc, &env.scale, 8);
        crc = Crc32Update(crc, &env.offset, 8);
        crc = Crc32Update(crc, &env.texture, 4);
    }
    for (const auto& [id, value] : m_Saved.floats)
    {
        crc = Crc32Update(crc, &id, 4);
        // Raw bytes are hashed, so 0.0 and -0.0 give different results although they compare
        // equal.
        crc = Crc32Update(crc, &value, 4);
    }
    for (const auto& [id, color] : m_Saved.colors)
    {
        crc = Crc32Update(crc, &id, 4);
        crc = Crc32Update(crc, &color, 16);
    }
    return ~crc;
}

void Material::CollectDependencies(ObjectMarkingTable& table) const
{
    // Follows the stored references and not the live sheet, so it works for a material whose state
    // was never built.
    MarkEntryDirtyByKey(m_Shader, &table);
    for (const auto& entry : m_Saved.textures)
        MarkEntryDirtyByKey(entry.second.texture, &table);
}

// ---- stored form ------------------------------------------------------------------------------------

void Material::GatherBeforeWrite()
{
    // A built state needs nothing here, because the build has already completed the saved entries.
    if (m_State && m_State->IsBuilt())
        return;
    const Shader* shader = GetOwnShader();
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    if (runtime && runtime->GetDefaultProperties())
        GatherSavedProperties(m_Saved, *runtime->GetDefaultProperties());
}

void Material::CheckReadReferences()
{
    // A reference to a live object of another class counts as none.
    if (SceneObject* object = FindLiveObject(m_Shader); object && !object->IsDerivedFrom(Shader::GetClassTypeInfo()))
        m_Shader = 0;
    // Only live objects can be judged: a reference to one that is not loaded stays as read.
    for (auto& entry : m_Saved.textures)
    {
        const SceneObject* object = FindLiveObject(entry.second.texture);
        if (object && !IsTextureObject(object))
            entry.second.texture = 0;
    }
}

// ---- copies -----------------------------------------------------------------------------------------

void Material::CopySettingsFrom(Material& source)
{
    BuildIfNeeded();
    m_KeywordText = source.m_KeywordText;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    m_StoredFlags = source.m_StoredFlags;
    MaterialState& state = EnsurePrivateState();
    if (source.m_State)
    {
        // The set is copied along with the text above, since the two must agree: a later parse of
        // the text replaces the set.
        state.keywords = source.m_State->keywords;
        state.tagOverrides = source.m_State->tagOverrides;
    }
}

// The shader reference is not copied, so this suits materials that already use the same shader.
void Material::CopyPropertiesFrom(Material& source)
{
    m_Saved = source.m_Saved;
    MaterialState& state = EnsurePrivateState();
    // The source is built first so that its sheet holds its values; this is why it is not const.
    source.BuildIfNeeded();
    if (source.m_State)
        state.sheet.CopyFrom(source.m_State->sheet);
    state.ClearPassCache();
    // With the flag set, a state that already has a shader counts as built, so CopySettingsFrom
    // does not build over the sheet just copied.
    state.flags |= kMaterialStateBuilt;
    CopySettingsFrom(source);
    // The hashes still belong to the values and keywords from before the copy.
    MarkStale();
}
