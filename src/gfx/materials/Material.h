#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/SavedProperties.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredShaderNames.h"
#include "object/Asset.h"
#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

struct ObjectMarkingTable;
class Shader;
class ShaderPass;
struct ShaderGlobalState;

constexpr int32_t kMaterialClassId = 21;
// Generated materials (a subclass) copy themselves for owners: this exact class.
constexpr int32_t kGeneratedMaterialClassId = 185;
constexpr int32_t kMaterialVersion = 6;
constexpr int32_t kSavedPropertiesVersion = 2;
// Materials made in code: creation mode and memory category.
constexpr int32_t kMaterialCodeCreationMode = 4;
constexpr MemoryCategory kMaterialObjectCategory = MemoryCategory(50);
// The visibility of built-in materials and of those made for built-in shaders.
constexpr uint32_t kBuiltinMaterialVisibility = 61;

// Our texts: the two built-in shader names, the suffix of per-owner copies and
// the tag whose override a shader change drops.
inline constexpr const char* kDefaultMaterialShaderName = "Standard";
inline constexpr const char* kSecondaryMaterialShaderName = "Hidden/Internal-Secondary-Lit";
inline constexpr const char* kMaterialInstanceSuffix = " (Instance)";
inline constexpr const char* kMaterialShaderChangeTag = "RenderType";

// Stored type and field names.
inline constexpr const char* kTextureReferenceType = "PPtr<Texture>";
inline constexpr const char* kPropertyNameType = "PropertyName";
inline constexpr const char* kTextureEnvType = "TextureEnv";
inline constexpr const char* kSavedPropertiesType = "SavedProperties";
inline constexpr const char* kStringPairMapType = "StringPairMap";

// A shader and the values of its properties: the saved ones, stored in the
// file, and the live state that draws use (built from the shader's defaults
// and the saved values, copied before a change while anyone else holds it).
class Material : public Asset
{
    GANNET_CLASS(Material, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    Material(MemoryCategory category, int32_t creationMode);
    ~Material() override;

    static void Register();

    // ---- state ----
    void UnshareProperties();
    void BuildProperties() { BuildProperties(true); }
    void RefreshHashes();
    // The state with one more reference (built, hashes fresh); the caller releases it.
    MaterialState* AcquireProperties();
    // The same only when nothing needs building or refreshing; else null.
    // With a batch, the reference is gathered there.
    MaterialState* TryAcquireProperties(ReferenceBatch* batch = nullptr);
    void ReleaseProperties();
    void DiscardProperties();
    void InvalidateProperties();
    // Gives back what the device holds for the material (the recorded pass
    // states) and clears the built flag, so that a later use prepares it
    // again. Works on the state as it is, shared or not: it runs when the
    // device is about to go.
    void ReleaseDeviceData();
    uint32_t GetMemorySize() const;
    MaterialState* GetState() const { return m_State; }
    // A state exists (created when missing) and is private.
    MaterialState& EnsurePrivateState()
    {
        if (m_State && m_State->GetReferenceCount() == 1)
            return *m_State;
        return EnsurePrivateStateAgain();
    }

    // ---- shader ----
    // The shader, or the default shader when the reference is empty.
    Shader* GetShader() const;
    InstanceId GetShaderReference() const { return m_Shader; }
    void SetShaderReference(Shader* shader);
    int32_t GetPassCount() const;
    String GetPassName(int32_t index) const;
    int32_t FindPass(const char* name) const;
    int32_t GetRenderQueue() const;
    void SetRenderQueue(int32_t queue) { m_CustomRenderQueue = queue; }
    int32_t GetCustomRenderQueue() const { return m_CustomRenderQueue; }

    // ---- properties ----
    void SetFloat(int32_t id, float value);
    void SetVector(int32_t id, const Vector4& value);
    void SetVectorComponent(int32_t id, int32_t component, float value);
    void SetMatrix(int32_t id, const Matrix4x4& value);
    void SetFloatArray(int32_t id, const float* values, uint32_t count);
    void SetVectorArray(int32_t id, const Vector4* values, uint32_t count);
    void SetMatrixArray(int32_t id, const Matrix4x4* values, uint32_t count);
    void SetBuffer(int32_t id, uint32_t handle);
    void SetTexture(int32_t id, SceneObject* texture);
    void SetTextureScaleOffset(int32_t id, const Vector2& scale, const Vector2& offset);
    void SetTextureScaleOffsetComponent(int32_t id, int32_t component, float value);
    // Inline: animation and scripts read values per frame.
    float GetFloat(int32_t id)
    {
        BuildIfNeeded();
        if (!m_State)
            return 0.0f;
        const int32_t position = m_State->sheet.FindPosition(kPropertyFloat, id);
        return position >= 0 ? m_State->sheet.GetFloat(position) : 0.0f;
    }
    Vector4 GetVector(int32_t id);
    Matrix4x4 GetMatrix(int32_t id);
    SceneObject* GetTexture(int32_t id);
    Vector4 GetTextureScaleOffset(int32_t id);
    bool HasProperty(int32_t id);
    // Marks the hashes stale when the shader's tagged pass or render state reads the id.
    void NoteChangedProperty(int32_t id);

    // ---- keywords and tags ----
    void EnableKeyword(const char* name);
    void DisableKeyword(const char* name);
    bool IsKeywordEnabled(const char* name);
    void SetKeywordSet(const KeywordSet& set);
    void SetKeywords(const StringArray& names);
    void GetKeywordNames(StringArray& names);
    const String& GetKeywordText() const { return m_KeywordText; }
    void SetTagOverride(int32_t tagId, int32_t valueId);
    void SetTagOverrideByName(const char* tagName, const char* value);
    int32_t GetTagValueId(int32_t tagId, bool activeSubShaderOnly) const;
    String GetTag(const char* tagName, bool activeSubShaderOnly, const char* defaultText) const;

    // ---- drawing ----
    // Prepares pass passIndex of the sub-shader; null with an error for an
    // index outside the shader. Forced inline: left to itself the compiler
    // calls it, and the call is a tenth of a hit.
    [[gnu::always_inline]] const uint32_t* ApplyPass(int32_t passIndex, ShaderGlobalState& global,
                                                     int32_t subShaderIndex, bool useCache)
    {
        // The common case of a draw, inline: the pass named last, replayed
        // from its newest entry.
        if (useCache && m_State && m_State->IsReadyToReplay())
            if (ShaderPass* pass = FindRememberedPass(passIndex, subShaderIndex))
                if (const MaterialState::RememberedHit* hit = m_State->FindRememberedHit(global, *pass))
                    return m_State->ReplayRemembered(*hit, global);
        return ApplyPassLookingUp(passIndex, global, subShaderIndex, useCache);
    }
    const uint32_t* ApplyPassOfShader(ShaderPass& pass, ShaderGlobalState& global, Shader* shader,
                                      int32_t passIndex, bool useCache);

    // ---- lifecycle ----
    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void ResetToShader(Shader* shader);
    void OnShaderChanged();

    uint32_t ComputeContentHash() const;
    void CollectDependencies(ObjectMarkingTable& table) const;

    // ---- copies ----
    void CopySettingsFrom(Material& source);
    void CopyPropertiesFrom(Material& source);

    SavedProperties& GetSavedProperties() { return m_Saved; }
    const SavedProperties& GetSavedProperties() const { return m_Saved; }
    int32_t GetStoredFlags() const { return m_StoredFlags; }
    // The stored flags say how the material emits light for precomputed
    // lighting: bit 0 in real time, bit 1 baked, bit 2 not at all (which
    // overrides the other two).
    bool UsesRealtimeEmission() const { return (m_StoredFlags & 4) == 0 && (m_StoredFlags & 1) != 0; }
    bool UsesBakedEmission() const { return (m_StoredFlags & 4) == 0 && (m_StoredFlags & 2) != 0; }
    void SetStoredFlags(int32_t flags) { m_StoredFlags = flags; }
    InstanceId GetInstanceOwner() const { return m_InstanceOwner; }
    void SetInstanceOwner(InstanceId owner) { m_InstanceOwner = owner; }
    void SetShaderReferenceId(InstanceId id) { m_Shader = id; }
    // Drops the state and takes a copy of the source (a per-owner copy).
    void AdoptStateCopy(const MaterialState& source);

    template <class Pass> void Transfer(Pass& pass);

private:
    // The wake after a load builds without reporting an absent shader: the
    // shader stored with the material may wake after it.
    void BuildProperties(bool reportAbsentShader);
    MaterialState& EnsurePrivateStateAgain();
    // The shader the reference names (no default), or null.
    Shader* GetOwnShader() const;
    bool NeedsBuild() const { return !m_State || !m_State->IsBuilt() || !m_State->shader; }
    void BuildIfNeeded()
    {
        if (NeedsBuild())
            BuildProperties();
    }
    // What every setter does first: built, made private, pass cache emptied.
    void PrepareSheetChange();
    // A value write the id names with the steps around it: before it the
    // same as PrepareSheetChange, except that only the cache entries whose
    // recorded states could hold the value go; after it NoteChangedProperty.
    // The shader is resolved and its render states' ids read once for both.
    template <class Write> void ChangeValue(int32_t id, Write&& write);
    // GetOwnShader for the paths that change the material (single-threaded
    // by contract): a resolution is kept while the object map is unchanged.
    Shader* ResolveOwnShader()
    {
        // Only a found shader is kept: a missing one may yet be loaded.
        if (m_ResolvedShader && m_ResolvedStamp == GetObjectMapChangeCount() && m_ResolvedShaderId == m_Shader)
            return m_ResolvedShader;
        return ResolveOwnShaderAgain();
    }
    Shader* ResolveOwnShaderAgain();
    // SetFloat's full path: ChangeValue with the sheet's float setter.
    [[gnu::noinline]] void SetFloatWithSteps(int32_t id, float value);
    [[gnu::noinline]] void SetVectorWithSteps(int32_t id, const Vector4& value);
    // An animated float or vector: ChangeValue's steps where each answer is
    // at hand (an entry of the kind in the sheet, the tagged pass's memo
    // current), the value written by write(bytes, color). False, nothing
    // done, where the full path is needed.
    template <class Write> bool ChangeValueInPlace(int32_t id, int32_t kind, Write&& write);
    // The state when a value change needs none of the setters' preparing
    // steps: private, built, with a shader, and the own shader resolved
    // while the object map is unchanged; else null.
    MaterialState* StateReadyForChange() const
    {
        MaterialState* state = m_State;
        if (!state)
            return nullptr;
        const bool ready = ((state->flags & kMaterialStateBuilt) != 0) & (state->shader != nullptr) &
                           (state->GetReferenceCount() == 1) & (m_ResolvedShader != nullptr) &
                           (m_ResolvedStamp == GetObjectMapChangeCount()) & (m_ResolvedShaderId == m_Shader);
        return ready ? state : nullptr;
    }
    // A hit needs nothing built, refreshed or copied: it replays at once.
    // False (a miss, a shared or unbuilt state, stale hashes) for the full path.
    bool TryReplayHit(const ShaderPass& pass, const ShaderGlobalState& global, bool useCache, const uint32_t*& result)
    {
        return useCache && m_State && m_State->GetReferenceCount() == 1 && !NeedsBuild() &&
               !m_State->HashesStale() && m_State->TryReplayCached(global, pass, result);
    }
    // The pass the indices named last, while the own shader, its runtime
    // shader, the sub-shader in that slot and the pass in that slot are
    // still the ones seen: each link is checked against the one kept, so the
    // checks do not wait on each other. The plain compares are joined into
    // one test; only the reads through a pointer wait for the test before.
    ShaderPass* FindRememberedPass(int32_t passIndex, int32_t subShaderIndex) const
    {
        const PassMemo& memo = m_PassMemo;
        const uint64_t differences = uint64_t(uint32_t(passIndex ^ memo.passIndex)) |
                                     uint64_t(uint32_t(subShaderIndex ^ memo.subShaderIndex)) |
                                     (m_ResolvedStamp ^ GetObjectMapChangeCount()) |
                                     uint64_t(uint32_t(m_ResolvedShaderId ^ m_Shader)) |
                                     (reinterpret_cast<uintptr_t>(m_ResolvedShader) ^
                                      reinterpret_cast<uintptr_t>(memo.shader));
        // An empty memo keeps a null shader, which no resolution matches.
        if (differences != 0 || !memo.shader || memo.shader->GetRuntimeShader() != memo.runtime)
            return nullptr;
        const auto& subs = memo.runtime->GetSubShaders();
        if (size_t(subShaderIndex) >= subs.size() || subs[size_t(subShaderIndex)] != memo.sub)
            return nullptr;
        const auto& passes = memo.sub->passes;
        if (uint32_t(passIndex) >= passes.size() || passes[uint32_t(passIndex)] != memo.pass)
            return nullptr;
        return memo.pass;
    }
    const uint32_t* ApplyPassLookingUp(int32_t passIndex, ShaderGlobalState& global, int32_t subShaderIndex,
                                       bool useCache);
    void MarkStale();
    void RewriteKeywordText();
    void ReplaceTagOverrides(const std::vector<std::pair<String, String>>& pairs);
    // Completes the saved properties from the shader's defaults when nothing is built.
    void GatherBeforeWrite();
    void CheckReadReferences();

    InstanceId m_Shader = 0;
    int32_t m_CustomRenderQueue = -1;
    InstanceId m_InstanceOwner = 0;
    SavedProperties m_Saved;
    String m_KeywordText;
    int32_t m_StoredFlags = 5;
    MaterialState* m_State = nullptr;
    Shader* m_ResolvedShader = nullptr;
    InstanceId m_ResolvedShaderId = 0;
    uint64_t m_ResolvedStamp = ~uint64_t(0);
    // The shader reference last reported as resolving to nothing.
    InstanceId m_ReportedAbsentShader = 0;
    // The last changed id looked up in the tagged pass's read ids.
    ShaderPropertyIdMemo m_TaggedReads;
    // The ids SetFloat or SetVector last wrote in place: where each value lies
    // in the state's sheet, whether the render states read it and whether the
    // tagged pass reads it. Several are kept, since an animation sets a handful
    // of values in turn every frame. They hold while the state (forgotten
    // whenever another state is taken), its sheet's layout, the shader, its
    // runtime and the render states' id list are the ones seen.
    struct FloatSetEntry
    {
        int32_t id = -1;
        // kPropertyFloat (plain floats only) or kPropertyVector.
        int32_t kind = -1;
        bool color = false;
        bool readByStates = false;
        uint32_t valueOffset = 0;
        ShaderPropertyIdMemo taggedReads;
    };
    // An id's entry sits at its low bits: the ids of one shader's values are
    // handed out together, so a material's animated values seldom share one.
    struct FloatSetMemo
    {
        static constexpr uint32_t kEntries = 8;
        const MaterialState* state = nullptr;
        const Shader* shader = nullptr;
        const RuntimeShader* runtime = nullptr;
        const int32_t* stateIds = nullptr;
        uint32_t stateIdCount = 0;
        uint32_t layout = 0;
        FloatSetEntry entries[kEntries];
        FloatSetEntry& EntryOf(int32_t id) { return entries[uint32_t(id) % kEntries]; }
    };
    void ForgetFloatSetMemo() { m_FloatSetMemo.state = nullptr; }
    FloatSetMemo m_FloatSetMemo;
    // Where the float and colour setters last found the saved entries of ids
    // of each low bits, as the in-place memo places them (a hint is checked
    // where it is used, so ids that share a place only cost a search).
    uint32_t m_SavedFloatHints[FloatSetMemo::kEntries] = {};
    uint32_t m_SavedColorHints[FloatSetMemo::kEntries] = {};
    struct PassMemo
    {
        const Shader* shader = nullptr;
        const RuntimeShader* runtime = nullptr;
        const SubShader* sub = nullptr;
        ShaderPass* pass = nullptr;
        int32_t passIndex = -1;
        int32_t subShaderIndex = -1;
    } m_PassMemo;
};

// ---- stored form ------------------------------------------------------------------------------------

template <class V> using NamedSavedEntries = std::vector<std::pair<String, V>>;

// A property id stored as its text; reading leaves the text for the caller to intern.
template <class Pass> void TransferPropertyNameText(Pass& pass, String& text, const char* field)
{
    if (!pass.BeginComposite(field, kPropertyNameType, &text, 0))
        return;
    TransferString(pass, text, "name");
    pass.EndComposite();
}

template <class Pass> void TransferTextureEnv(Pass& pass, TextureEnv& env, const char* field)
{
    if (!pass.BeginComposite(field, kTextureEnvType, &env, 0))
        return;
    TransferObjectRef(pass, env.texture, "m_Texture", kTextureReferenceType);
    TransferVector2(pass, env.scale, "m_Scale");
    TransferVector2(pass, env.offset, "m_Offset");
    pass.EndComposite();
}

// The saved entries by name: written sorted by name text; read into the map
// (emptied first) keeping the first of equal names. A layout-tree read of a
// missing array leaves the map alone.
template <class Pass, class V, class Map, class ValueBody>
void TransferSavedMap(Pass& pass, Map& map, const char* field, uint32_t minElementBytes,
                      void (*sort)(const SavedProperties&, SortedSavedEntries<V>&), const SavedProperties& saved,
                      ValueBody&& value)
{
    NamedSavedEntries<V> entries;
    if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
    {
        SortedSavedEntries<V> sorted;
        sort(saved, sorted);
        entries.reserve(sorted.size());
        for (const auto& [id, v] : sorted)
            entries.emplace_back(String(ShaderPropertyName::GetName(id)), v);
    }
    TransferPairArray(
        pass, entries, field, minElementBytes,
        [](Pass& p, String& name) { TransferPropertyNameText(p, name, kPairFirstFieldName); }, value);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (!FieldWasRead(pass))
            return;
        map.clear();
        for (auto& [name, v] : entries)
        {
            ShaderPropertyName id;
            id.SetFromName(name.c_str());
            map.emplace(id.index, v);
        }
    }
}

template <class Pass> void TransferSavedProperties(Pass& pass, SavedProperties& saved, const char* field)
{
    if (!pass.BeginComposite(field, kSavedPropertiesType, &saved, 0))
        return;
    pass.SetVersion(kSavedPropertiesVersion);
    TransferSavedMap<Pass, TextureEnv>(pass, saved.textures, "m_Textures", 4 + 28, &SortSavedTextures, saved,
                                       [](Pass& p, TextureEnv& env) { TransferTextureEnv(p, env, kPairSecondFieldName); });
    TransferSavedMap<Pass, float>(pass, saved.floats, "m_Floats", 8, &SortSavedFloats, saved,
                                  [](Pass& p, float& v) { p.TransferScalar(v, kPairSecondFieldName, kFloatTypeName, 0); });
    TransferSavedMap<Pass, Color>(pass, saved.colors, "m_Colors", 20, &SortSavedColors, saved,
                                  [](Pass& p, Color& c) { TransferColor(p, c, kPairSecondFieldName); });
    pass.EndComposite();
}

template <class Pass> void Material::Transfer(Pass& pass)
{
    if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout &&
                  !PassTraits<Pass>::kRemapsReferences)
        GatherBeforeWrite();
    Super::Transfer(pass);
    pass.SetVersion(kMaterialVersion);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, m_Shader, "m_Shader", kShaderReferenceType);
        for (auto& entry : m_Saved.textures)
            TransferObjectRef(pass, entry.second.texture, "m_Texture", kTextureReferenceType);
        return;
    }
    else
    {
        TransferObjectRef(pass, m_Shader, "m_Shader", kShaderReferenceType);
        TransferString(pass, m_KeywordText, "m_Keywords");
        pass.TransferScalar(m_StoredFlags, "m_StoredFlags", kSInt32TypeName, 0);
        pass.TransferScalar(m_CustomRenderQueue, "m_CustomRenderQueue", kSInt32TypeName, 0);

        std::vector<std::pair<String, String>> tags;
        if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
        {
            if (m_State)
                for (const TagOverride& entry : m_State->tagOverrides)
                    tags.emplace_back(ShaderTagRegistry::GetName(entry.tagId), ShaderTagRegistry::GetName(entry.valueId));
            std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b)
                      { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
        }
        TransferPairArray(
            pass, tags, "m_TagOverrides", 8, [](Pass& p, String& text) { TransferString(p, text, kPairFirstFieldName); },
            [](Pass& p, String& text) { TransferString(p, text, kPairSecondFieldName); });
        if constexpr (PassTraits<Pass>::kReads)
            ReplaceTagOverrides(tags);
        TransferSavedProperties(pass, m_Saved, "m_SavedProperties");
        if constexpr (PassTraits<Pass>::kReads)
            CheckReadReferences();
    }
}

// ---- copies, instances and built-in materials --------------------------------------------------------

// A new registered material, reset and woken with the mode.
Material* CreateMaterialObject(int32_t creationMode, MemoryCategory category);
Material* CreateMaterialForShader(Shader* shader, uint32_t visibility);
// Hands the display manager's screen blit how its material is made and drawn
// (the class's start-up does it).
void InstallScreenBlitMaterialServices();
Material* CloneMaterial(Material& source, uint32_t visibility);
// The owner's private copy of the material (the default material for null).
Material* GetMaterialInstanceFor(Material* material, SceneObject* owner, bool quiet);
// Generated materials make their per-owner copies themselves; their class
// installs the routine.
using GeneratedMaterialCopyHook = Material* (*)(Material& source);
void SetGeneratedMaterialCopyHook(GeneratedMaterialCopyHook hook);

void CreateFallbackMaterial();
Material* GetFallbackMaterial();
Material* GetDefaultMaterial();
Material* GetSecondaryBuiltinMaterial();
void ClearBuiltinMaterials();
// Every material's state forgets the shader (the default one takes its place)
// and its pass cache; shared states become private first.
void ForgetShaderInMaterialsNow(Shader* shader);
// Every live material's device data, at shutdown before the device goes.
void ReleaseAllMaterialDeviceData();

