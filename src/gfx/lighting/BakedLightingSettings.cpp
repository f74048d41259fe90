/*
 * Keeps the baked lightmaps, lightmap ranges, probe reference and GPU texture table that belong to
 * a scene, and merges or splits them as scenes load and unload. Scene events reach free handlers,
 * which look up the current settings object and edit its lists. Lightmap edits end in a rebuild of
 * the texture table, which is reference counted and copied before a write when someone else holds
 * it. Renderers store plain indices into the merged lists, so whenever entries are added in front
 * of or removed from below a scene's block, those indices must be shifted by the same amount. The
 * lists and the renderer indices therefore have to change together, within one handler.
 */
#include "gfx/lighting/BakedLightingSettings.h"

#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/PrecomputedLightingIntegration.h"
#include "gfx/shaders/SheetTextureSources.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "object/managed/ScriptExceptions.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>

GANNET_DEFINE_TRANSFER_ENTRIES(BakedLightingSettings)

namespace
{
// Indexed directly by the lightmaps mode, so the order of the names must follow the mode numbers.
const char* const kLightmapsModeNames[kMaxLightmapsMode + 1] = {"Non-directional", "Directional",
                                                                "Directional with specular"};

// The object an id names: the live one, else the stored one.
SceneObject* FindOrLoad(InstanceId id)
{
    // Id 0 means "no object" and must not reach either look-up.
    if (id == 0)
        return nullptr;
    if (SceneObject* object = FindLiveObject(id))
        return object;
    return LoadStoredObject(id);
}

// Accepts null, so callers can pass a look-up result straight in; an object of another class also
// gives null rather than a bad cast.
BakedLightingSettings* AsSettings(SceneObject* object)
{
    if (!object || !object->IsDerivedFrom(BakedLightingSettings::GetClassTypeInfo()))
        return nullptr;
    return static_cast<BakedLightingSettings*>(object);
}

BakedLightingSettings* SettingsOfScene(Scene* scene)
{
    return scene ? AsSettings(scene->GetSceneManagerObject(kBakedLightingSettingsSlot)) : nullptr;
}

// Each live renderer the loaded scene brought, with its two lightmap indices.
template <class Visit> void ForEachSceneRenderer(const WakeBuckets& scene, Visit&& visit)
{
    // Without the renderer type or the installed hook there is no way to reach the indices, so
    // nothing is visited.
    const TypeInfo* rendererType = FindTypeById(kSceneRendererClassId);
    RendererLightmapSlotsHook slotsOf = GetRendererLightmapSlotsHook();
    if (!rendererType || !slotsOf)
        return;
    for (int32_t bucket = 0; bucket < kWakeBucketCount; ++bucket)
    {
        for (const WakeBuckets::Record& record : scene.GetBucket(bucket))
        {
            if (!record.type || !record.type->IsDerivedFrom(rendererType))
                continue;
            SceneObject* object = FindLiveObject(record.id);
            if (!object)
                continue;
            // The hook may return null for a renderer, which is then skipped; visitors can rely on
            // a valid pointer to two indices.
            if (uint16_t* slots = slotsOf(object))
                visit(slots);
        }
    }
}

// Values from kNoLightmapIndexAlt upwards are markers rather than positions and pass through
// unchanged; shifting them would turn "no lightmap" into a real index. Otherwise index 5 with
// delta -2 gives 3. The result is not range checked, so callers must pass a delta that matches the
// list.
uint16_t ShiftIndex(uint16_t index, int32_t delta)
{
    return index < kNoLightmapIndexAlt ? uint16_t(index + delta) : index;
}

int32_t DefaultTextureId()
{
    const Texture2D* texture = GetBuiltinDefaultTexture();
    return texture ? texture->GetTextureId() : 0;
}

// Falls back to the built-in default texture when the id is 0, names nothing or names something
// that isn't a texture, so a missing lightmap still leaves a usable entry in the table. The result
// is 0 only if the default is missing too or a texture reports 0 itself.
int32_t ResolveTextureId(InstanceId id)
{
    SceneObject* object = FindOrLoad(id);
    if (!object || !object->IsDerivedFrom(Texture::GetClassTypeInfo()))
        return DefaultTextureId();
    return static_cast<Texture*>(object)->GetTextureId();
}
} // namespace

const char* GetLightmapsModeName(int32_t mode)
{
    // Both ends are checked because the mode comes from stored settings and indexes an array.
    return mode >= 0 && mode <= kMaxLightmapsMode ? kLightmapsModeNames[mode] : "Unknown";
}

// ---- parameters and table -------------------------------------------------------------------------

void LightingParameters::Init()
{
    factor1 = factor2 = factor3 = factor4 = kDefaultLightingFactor;
    mode = 0;
    flagA = true;
    flagB = true;
}

// Copies the contents but not the reference count: the copy is a new object whose holders are
// counted separately.
LightmapTextureTable::LightmapTextureTable(const LightmapTextureTable& other)
    : conversionWord(other.conversionWord), lightmapsMode(other.lightmapsMode)
{
    // The resized elements hold no values yet, so the loop has to write every one of them.
    pairs.ResizeUninitialized(other.pairs.size());
    for (uint32_t i = 0; i < other.pairs.size(); ++i)
        pairs[i] = other.pairs[i];
    atlasTextures.ResizeUninitialized(other.atlasTextures.size());
    for (uint32_t i = 0; i < other.atlasTextures.size(); ++i)
        atlasTextures[i] = other.atlasTextures[i];
}

LightmapTextureTable* LightmapTextureTable::Create()
{
    return NewTagged<LightmapTextureTable>(kLightmapTableCategory);
}

void LightmapTextureTable::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes writes by other threads, done before they let go, visible
    // here before the delete.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(this, kLightmapTableCategory);
}

// ---- the settings ---------------------------------------------------------------------------------

BakedLightingSettings::BakedLightingSettings(MemoryCategory category, int32_t creationMode)
    : PerSceneManager(category, creationMode), m_Table(LightmapTextureTable::Create())
{
    m_Parameters.Init();
}

BakedLightingSettings::~BakedLightingSettings()
{
    ReleaseTextureTable();
}

// Drops only this object's reference; another holder keeps the table alive. The pointer is cleared
// so that GetTextureTable makes a new table instead of using the old one.
void BakedLightingSettings::ReleaseTextureTable()
{
    if (m_Table)
        m_Table->Release();
    m_Table = nullptr;
}

void BakedLightingSettings::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // The table holds texture ids resolved from the lightmap list, so it can be filled only once
    // that list has been loaded.
    RebuildLightmapTextures();
}

void BakedLightingSettings::Reset()
{
    Super::Reset();
    m_UpdateShare = kDefaultUpdateShare;
    m_Parameters.Init();
}

void BakedLightingSettings::AboutToDestroy()
{
    UnregisterManager(this);
    Super::AboutToDestroy();
}

// The callbacks belong to the class, not to an instance: they are registered once with the type,
// and each handler finds the settings object it needs when it runs.
void BakedLightingSettings::InitType()
{
    RegisterBakedLightingCallbacks();
}

void BakedLightingSettings::CleanupType()
{
    UnregisterBakedLightingCallbacks();
}

// Creates the table on demand. The returned reference can go stale after a call to
// UnshareTextureTable, which may swap m_Table, so fetch it again after any setter.
LightmapTextureTable& BakedLightingSettings::GetTextureTable()
{
    if (!m_Table)
        m_Table = LightmapTextureTable::Create();
    return *m_Table;
}

// The caller owns the added reference and must Release it. While it is held the count is above 1,
// so the next setter here works on a copy and the caller keeps seeing the contents it acquired.
LightmapTextureTable* BakedLightingSettings::AcquireTextureTable()
{
    LightmapTextureTable& table = GetTextureTable();
    table.AddReference();
    return &table;
}

// Copy on write: must run before any change to the table. With a count of 1 this object is the
// only holder and edits in place. With a count of 2, the contents go to a new table for this
// object, and the old one drops to 1 and stays with the other holder.
void BakedLightingSettings::UnshareTextureTable()
{
    LightmapTextureTable& table = GetTextureTable();
    if (table.GetReferenceCount() == 1)
        return;
    LightmapTextureTable* copy = NewTagged<LightmapTextureTable>(kLightmapTableCategory, table);
    if (!copy)
        return;
    // Released only after the copy, since the other holder may have let go meanwhile, in which
    // case this call deletes the source.
    table.Release();
    m_Table = copy;
}

// Acts only when the word is 2 and leaves it at 1, so repeated calls don't overwrite the two flags
// again.
void BakedLightingSettings::ApplyPendingConversion()
{
    if (GetTextureTable().conversionWord != 2)
        return;
    UnshareTextureTable();
    m_Table->conversionWord = 1;
    m_Parameters.flagA = true;
    m_Parameters.flagB = false;
}

// Replaces the whole list. The old array is freed before the new values are read, so the triples
// must not point into this object's own table.
void BakedLightingSettings::SetAtlasTextures(const AtlasTextureTriple* triples, uint32_t count)
{
    UnshareTextureTable();
    DynamicArray<AtlasTextureTriple>& atlases = m_Table->atlasTextures;
    atlases.Free();
    atlases.ResizeUninitialized(count);
    // The second bound keeps the writes inside the array should it have ended up shorter than
    // count.
    for (uint32_t i = 0; i < count && i < atlases.size(); ++i)
        atlases[i] = triples[i];
}

// Writes one pair per lightmap in the same order, so an index held by a renderer is valid for both
// m_Lightmaps and the table. Call it after every change to m_Lightmaps; resolving an id may load
// the stored texture.
void BakedLightingSettings::RebuildLightmapTextures()
{
    UnshareTextureTable();
    DynamicArray<LightmapTexturePair>& pairs = m_Table->pairs;
    pairs.Free();
    pairs.ResizeUninitialized(m_Lightmaps.size());
    for (uint32_t i = 0; i < pairs.size(); ++i)
    {
        pairs[i].colorTexture = ResolveTextureId(m_Lightmaps[i].colorTexture);
        pairs[i].secondTexture = ResolveTextureId(m_Lightmaps[i].secondTexture);
    }
}

void BakedLightingSettings::SetLightmaps(const DynamicArray<LightmapEntry>& entries)
{
    // Passing the object's own list skips the copy, which would otherwise resize the source while
    // reading it.
    if (&entries != &m_Lightmaps)
    {
        m_Lightmaps.ResizeUninitialized(entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i)
            m_Lightmaps[i] = entries[i];
    }
    // The old ranges describe the previous list. A caller that has ranges for the new one must set
    // them after this call.
    m_LightmapRanges.Free();
    RebuildLightmapTextures();
}

void BakedLightingSettings::SetLightmapsMode(int32_t mode)
{
    UnshareTextureTable();
    m_Table->lightmapsMode = mode;
}

void BakedLightingSettings::SetLightProbeData(LightProbeData* data)
{
    m_LightProbeData = data ? data->GetInstanceId() : 0;
}

// The settings keep an id instead of a pointer, so the object is looked up and its type checked on
// each call; the result is null when no probe data can be found.
LightProbeData* BakedLightingSettings::GetLightProbeData() const
{
    SceneObject* object = m_LightProbeData != 0 ? ObjectRef::Get(m_LightProbeData) : nullptr;
    if (!object || !object->IsDerivedFrom(LightProbeData::GetClassTypeInfo()))
        return nullptr;
    return static_cast<LightProbeData*>(object);
}

bool BakedLightingSettings::HasLightProbePositions() const
{
    const LightProbeData* data = GetLightProbeData();
    return data && data->GetProbeCount() > 0;
}

bool BakedLightingSettings::HasLightProbeStructure() const
{
    const LightProbeData* data = GetLightProbeData();
    return data && data->GetCells().mesh.tetrahedra.size() > 0;
}

// Only the first lightmap is examined, and its usage mode stands for the whole set. With no
// lightmaps, or a first one that isn't a texture, the values for usage mode 0 are returned. The
// texture's color space is passed on only when the project renders in linear space.
Vector4 BakedLightingSettings::GetLightmapDecodeValues() const
{
    if (m_Lightmaps.size() > 0)
    {
        SceneObject* object = FindOrLoad(m_Lightmaps[0].colorTexture);
        if (object && object->IsDerivedFrom(Texture::GetClassTypeInfo()))
        {
            const Texture* texture = static_cast<const Texture*>(object);
            const int32_t colorSpace = texture->GetColorSpace();
            return GetLightingSettingValue(texture->GetUsageMode(),
                                           GetColorSpace() == kColorSpaceLinear ? &colorSpace : nullptr);
        }
    }
    return GetLightingSettingValue(0, nullptr);
}

// All or nothing: if the sum passes the limit, a message is logged and neither the list nor the
// ranges change. An empty list succeeds without adding a range, so a later removal of that scene
// finds nothing to do.
bool BakedLightingSettings::AppendSceneLightmaps(int32_t scene, const DynamicArray<LightmapEntry>& entries)
{
    if (entries.size() == 0)
        return true;
    // Summed in 64 bits so that two large 32-bit sizes can't wrap round and slip under the limit.
    if (uint64_t(m_Lightmaps.size()) + entries.size() > kMaxLightmapCount)
    {
        char message[160];
        std::snprintf(message, sizeof(message), "Cannot add %u lightmaps: a scene set holds at most %u lightmaps",
                      entries.size(), kMaxLightmapCount);
        LogMessage(message, 0, __FILE__, kLineTooManyLightmaps, 1, this);
        return false;
    }
    // Taken before the append, as it is where the scene's block begins.
    const int32_t start = int32_t(m_Lightmaps.size());
    // Copied first: the entries may be this list's own.
    const DynamicArray<LightmapEntry> added(entries);
    for (const LightmapEntry& entry : added)
        m_Lightmaps.PushBack(entry);
    AppendSceneRange(scene, start, int32_t(added.size()), m_LightmapRanges);
    RebuildLightmapTextures();
    return true;
}

// Cuts one scene's block out and reports how renderer indices behind it must move. With blocks A
// 0-2, B 3-4 and C 5, removing B copies entry 5 to place 3, shrinks the list to 4, changes C's
// start from 5 to 3 and returns start 5, delta -2. The caller must apply that shift to the
// renderers. A scene without a range gives the default result and changes nothing.
LightmapShift BakedLightingSettings::RemoveSceneLightmaps(int32_t scene)
{
    const int32_t index = FindSceneRangeIndex(m_LightmapRanges, scene);
    if (index < 0)
        return {};
    // Taken by value, because the range is erased from the list below while its start and count
    // are still needed.
    const SceneLightingRange range = m_LightmapRanges[uint32_t(index)];
    // Negative values count as 0 and the end is cut to the list size, so the copy loop stays in
    // bounds and the new size can't go below zero.
    const uint32_t first = uint32_t(std::max(range.start, 0));
    const uint32_t end = std::min<uint32_t>(m_Lightmaps.size(), first + uint32_t(std::max(range.count, 0)));
    if (first < end)
    {
        const uint32_t removed = end - first;
        for (uint32_t i = end; i < m_Lightmaps.size(); ++i)
            m_Lightmaps[i - removed] = m_Lightmaps[i];
        m_Lightmaps.ResizeUninitialized(m_Lightmaps.size() - removed);
    }
    EraseSceneRange(m_LightmapRanges, uint32_t(index), uint32_t(index) + 1);
    // After the erase, an index equal to the size means no range followed the removed one, so no
    // later block needs renumbering.
    const bool wasLast = uint32_t(index) == m_LightmapRanges.size();
    for (uint32_t i = uint32_t(index); i < m_LightmapRanges.size(); ++i)
        m_LightmapRanges[i].start -= range.count;
    RebuildLightmapTextures();
    if (wasLast)
        return {};
    // The start is given in the old numbering, which is what the renderers still hold at this
    // point.
    return {range.start + range.count, -range.count};
}

void RegisterBakedLightingSettingsClass()
{
    // The class may already be registered; a second registration under the same id is avoided.
    if (!FindTypeById(kBakedLightingSettingsClassId))
        RegisterClass<BakedLightingSettings>({kBakedLightingSettingsClassId, kBakedLightingSettingsTypeName, "",
                                              false, false, &BakedLightingSettings::InitType, nullptr,
                                              &BakedLightingSettings::CleanupType});
}

int32_t GetTextureIdOrDefault(const Texture* texture)
{
    return texture ? texture->GetTextureId() : DefaultTextureId();
}

Vector4 GetDefaultLightmapDecodeValues()
{
    const bool gamma = GetColorSpace() == 0;
    return Vector4{kLightmapDecodeRange, gamma ? kLightmapDecodeGammaExponent : kLightmapDecodeLinearExponent, 0.0f,
                   0.0f};
}

void SetLightmapsModeFromScript(BakedLightingSettings& settings, int32_t mode)
{
    // The unsigned cast turns a negative mode into a huge number, so one comparison covers both
    // ends: -1 becomes 4294967295.
    if (uint32_t(mode) > uint32_t(kMaxLightmapsMode))
        RaiseArgumentException("The lightmaps mode %d is not one of 0, 1 or 2.", mode);
    settings.SetLightmapsMode(mode);
}

// ---- renderers' lightmap indices -----------------------------------------------------------------

RendererLightmapSlotsHook& GetRendererLightmapSlotsHook()
{
    static RendererLightmapSlotsHook hook = nullptr;
    return hook;
}

// Closes the gap left by a removed scene, across the collected renderers of all scenes. Slot 0
// indexes lightmaps and slot 1 atlases; each has its own start and delta, and values below the
// start stay as they are.
void ShiftRendererLightmapIndices(int32_t lightmapStart, int32_t lightmapDelta, int32_t atlasStart,
                                  int32_t atlasDelta)
{
    if (lightmapDelta == 0 && atlasDelta == 0)
        return;
    if (RendererLightmapSlotsHook slotsOf = GetRendererLightmapSlotsHook())
    {
        DynamicArray<SceneObject*> renderers(MemoryCategory::Temporary);
        CollectSceneRenderers(renderers);
        for (SceneObject* renderer : renderers)
        {
            uint16_t* slots = slotsOf(renderer);
            if (!slots)
                continue;
            // The "no lightmap" markers also pass this test when they lie above the start;
            // ShiftIndex is what leaves them alone.
            if (int32_t(slots[0]) >= lightmapStart)
                slots[0] = ShiftIndex(slots[0], lightmapDelta);
            if (int32_t(slots[1]) >= atlasStart)
                slots[1] = ShiftIndex(slots[1], atlasDelta);
        }
    }
    if (TerrainModuleInterface* terrain = GetTerrainModule())
        terrain->ShiftLightmapIndices(lightmapStart, lightmapDelta, atlasStart, atlasDelta);
}

// Used for a scene that has just been loaded. Its indices still count from 0 within its own lists,
// so there is no start to compare with: with 3 lightmaps already present, its index 1 becomes 4.
// It must run once per load, because a second run would shift the indices again.
void ShiftSceneRendererLightmapIndices(const WakeBuckets& scene, int32_t lightmapDelta, int32_t atlasDelta)
{
    if (lightmapDelta == 0 && atlasDelta == 0)
        return;
    ForEachSceneRenderer(scene,
                         [&](uint16_t* slots)
                         {
                             slots[0] = ShiftIndex(slots[0], lightmapDelta);
                             slots[1] = ShiftIndex(slots[1], atlasDelta);
                         });
    if (TerrainModuleInterface* terrain = GetTerrainModule())
        terrain->OffsetLightmapIndices(&scene, lightmapDelta, atlasDelta);
}

// Only the lightmap slot is reset; the atlas slot keeps its value.
void ClearSceneRendererLightmapIndices(const WakeBuckets& scene)
{
    ForEachSceneRenderer(scene, [](uint16_t* slots) { slots[0] = kNoLightmapIndex; });
}

// ---- scene events ---------------------------------------------------------------------------------

void MergeSceneBakedLighting(int32_t scene, const WakeBuckets& record)
{
    BakedLightingSettings* active = GetBakedLightingSettings();
    if (!active)
        return;
    const TypeInfo* settingsType = BakedLightingSettings::GetClassTypeInfo();
    BakedLightingSettings* loaded = nullptr;
    for (int32_t bucket = 0; bucket < kWakeBucketCount && !loaded; ++bucket)
        for (const WakeBuckets::Record& entry : record.GetBucket(bucket))
        {
            // The recorded class spares a look-up of every other object of the scene.
            if (entry.type && !entry.type->IsDerivedFrom(settingsType))
                continue;
            if ((loaded = AsSettings(FindOrLoad(entry.id))) != nullptr)
                break;
        }
    // Nothing to merge if the scene brought no settings, and merging an object into itself would
    // double its lists.
    if (!loaded || loaded == active)
        return;

    PrecomputedLightingMap& loadedMap = loaded->GetPrecomputedLightingMap();
    const DynamicArray<LightmapEntry>& lightmaps = loaded->GetLightmaps();
    if (lightmaps.size() > 0 || loadedMap.systems.size() > 0)
    {
        const int32_t activeMode = active->GetLightmapsMode();
        const int32_t loadedMode = loaded->GetLightmapsMode();
        if (activeMode != loadedMode)
        {
            char message[256];
            std::snprintf(message, sizeof(message),
                          "The active scene's lightmaps are %s but an added scene's are %s; the added lightmaps "
                          "are drawn as %s",
                          GetLightmapsModeName(activeMode), GetLightmapsModeName(loadedMode),
                          GetLightmapsModeName(activeMode));
            LogMessage(message, 0, __FILE__, kLineLightmapsModeMismatch, 0x200, loaded);
        }
        // Both bases are read before anything is appended: they are the places where the added
        // scene's first entries will land.
        const int32_t lightmapBase = int32_t(active->GetLightmaps().size());
        const int32_t atlasBase = int32_t(active->GetPrecomputedLightingMap().atlases.size());
        // Tested before any renderer moves: renumbered renderers whose lightmaps are
        // then refused would draw with another scene's lightmaps and nothing would
        // move them back when their scene goes.
        if (uint64_t(lightmapBase) + lightmaps.size() > kMaxLightmapCount)
        {
            // The call is made for its message: the same limit test makes it refuse the lightmaps.
            // Atlas indices are still shifted, since the precomputed map is handled separately
            // below, and the lightmap indices are then cleared because their entries never joined
            // the list.
            active->AppendSceneLightmaps(scene, lightmaps);
            ShiftSceneRendererLightmapIndices(record, 0, atlasBase);
            ClearSceneRendererLightmapIndices(record);
        }
        else
        {
            ShiftSceneRendererLightmapIndices(record, lightmapBase, atlasBase);
            active->AppendSceneLightmaps(scene, lightmaps);
        }
        if (loadedMap.systems.size() > 0)
        {
            // A map without ranges is taken as belonging wholly to this scene, so one range over
            // all its systems is set before the merge.
            if (loadedMap.systemRanges.size() == 0)
                SetSingleSceneRange(scene, int32_t(loadedMap.systems.size()), loadedMap.systemRanges);
            active->GetPrecomputedLightingMap().MergeScene(scene, loadedMap);
        }
    }
    // Probe data is replaced rather than combined: the latest added scene that has probes supplies
    // them, and a scene without probes leaves the current ones in place.
    if (loaded->HasLightProbePositions())
        active->SetLightProbeDataId(loaded->GetLightProbeDataId());
}

// An added scene is merged into the active settings. In any other mode the settings already hold
// just the loaded lists, so each list is recorded as one range for this scene; without it,
// unloading could not tell which entries are the scene's.
void OnSceneLoadedForBakedLighting(int32_t scene, WakeBuckets* record, int32_t mode)
{
    if (mode == kSceneLoadAdd || mode == kSceneLoadAddAlso)
    {
        if (record)
            MergeSceneBakedLighting(scene, *record);
    }
    else if (BakedLightingSettings* settings = GetBakedLightingSettings())
    {
        settings->GetPrecomputedLightingMap().ResetSceneRanges(scene);
        SetSingleSceneRange(scene, int32_t(settings->GetLightmaps().size()), settings->GetLightmapRanges());
    }
    if (LightingModuleInterface* lighting = GetLightingModule())
        lighting->LoadSceneLightingData(scene);
}

void OnSceneUnloadedForBakedLighting(int32_t scene)
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (!settings)
        return;
    PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
    // Stays at its default when the scene has no range in the map, and is then passed on as it is.
    AtlasShift atlasShift;
    const int32_t range = map.FindSceneRange(scene);
    if (range >= 0)
    {
        atlasShift = map.RemoveScene(range);
        if (LightingModuleInterface* lighting = GetLightingModule())
            lighting->LoadLightingData("");
    }
    const LightmapShift lightmapShift = settings->RemoveSceneLightmaps(scene);
    // Both removals come first, so that each renderer is visited in a single pass with the two
    // shifts together.
    ShiftRendererLightmapIndices(lightmapShift.start, lightmapShift.delta, atlasShift.start, atlasShift.delta);
}

// The merged lists live on the active scene's settings, so they have to follow when another scene
// becomes active. Data is copied and the previous settings keep theirs. Nothing happens if either
// scene lacks settings or both share one object.
void OnActiveSceneChangedForBakedLighting(Scene* previous, Scene* next)
{
    BakedLightingSettings* from = SettingsOfScene(previous);
    BakedLightingSettings* to = SettingsOfScene(next);
    if (!from || !to || from == to)
        return;
    to->SetLightProbeDataId(from->GetLightProbeDataId());
    DynamicArray<LightmapEntry> lightmaps(from->GetLightmaps());
    const SceneLightingRangeList ranges(from->GetLightmapRanges());
    to->SetLightmaps(lightmaps);
    // Must follow SetLightmaps, which empties the range list.
    to->GetLightmapRanges() = ranges;
    to->GetPrecomputedLightingMap() = from->GetPrecomputedLightingMap();
    to->RebuildLightmapTextures();
    const DynamicArray<AtlasTextureTriple>& atlases = from->GetTextureTable().atlasTextures;
    // SetAtlasTextures frees its target before reading, so it is handed a separate copy.
    const DynamicArray<AtlasTextureTriple> atlasCopy(atlases);
    to->SetAtlasTextures(atlasCopy.data(), atlasCopy.size());
}

void RegisterBakedLightingCallbacks()
{
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kSceneLoadedAfterWakeEventList].Register(&OnSceneLoadedForBakedLighting, nullptr);
    lists[kSceneUnloadedEventList].Register(&OnSceneUnloadedForBakedLighting, nullptr);
    lists[kActiveSceneChangedEventList].Register(&OnActiveSceneChangedForBakedLighting, nullptr);
}

// Must mirror the registration: the same three lists with the same functions, as a handler left
// behind would still be called after the type is cleaned up.
void UnregisterBakedLightingCallbacks()
{
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kSceneLoadedAfterWakeEventList].Unregister(&OnSceneLoadedForBakedLighting);
    lists[kSceneUnloadedEventList].Unregister(&OnSceneUnloadedForBakedLighting);
    lists[kActiveSceneChangedEventList].Unregister(&OnActiveSceneChangedForBakedLighting);
}

// ---- what the probe code reads --------------------------------------------------------------------

LightProbeData* GetCurrentLightProbeData()
{
    const BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? settings->GetLightProbeData() : nullptr;
}

// One instance shared by all callers, built on the first call. It is a mutable reference, so a
// change made by one caller is seen by the rest.
BakedProbeSettings& GetBakedProbeSettings()
{
    static BakedProbeSettings settings;
    return settings;
}

SceneAmbientLighting& GetSceneAmbientLighting()
{
    static SceneAmbientLighting options;
    return options;
}
