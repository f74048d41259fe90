/*
 * Brings the registered lighting systems and probe sets into line with what the scene's baked
 * settings ask for. LoadLightingData collects the wanted keys, loads missing data into dataSet and
 * compares the wanted sets with the registered ones; the differences go to the update manager,
 * removals before additions. Data of removed entries is unloaded only after that, once pending
 * runtime work is finished. Keys name the stored data, while the runtime knows its objects by the
 * id at the head of their data, and the lookup maps tie the two together. Probe sets write
 * straight into probeCoefficients, so that array may be resized only while none are registered.
 */
#include "app/FeatureSettingsManager.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingInstanceLog.h"
#include "lighting/integration/LightingOutputTargets.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "resources/SceneManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace lighting_data_loading
{
constexpr MemoryCategory kWantedKeysCategory = MemoryCategory(1);
constexpr uint32_t kReleaseArrayAlignment = 4;
constexpr const char* kReleaseArrayLabel = "LightingReleaseArray";
// What the runtime is handed for every output and probe set.
constexpr int32_t kOutputDescriptorKind = 3;
constexpr int32_t kOutputEncoding = 5;
constexpr int32_t kOutputObjectMode = 6;
constexpr int32_t kCreateSystemMode = 1;
constexpr int32_t kProbeSetCoefficients = 9;
constexpr int32_t kOutputBytesPerTexel = 4;

void LogKeyError(const char* text, const Hash128& key)
{
    const std::string message = std::string(text) + " (" + key.ToText() + ")";
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
}

// Expects a non-null block of at least sixteen bytes that begins with its id. Copying the bytes
// puts no demand on the block's alignment.
Hash128 IdOfData(const void* data)
{
    Hash128 id;
    std::memcpy(id.m_Bytes, data, sizeof(id.m_Bytes));
    return id;
}

// Appends the keys and notes whether they came in strictly ascending order. Equal neighbours count
// as out of order because Less is strict: 1, 2, 2 leaves the set marked unsorted, just as 2, 1
// does.
void CollectWanted(SortedIdSet<Hash128>& set, const DynamicArray<Hash128>& keys)
{
    set.elements.Reserve(keys.size());
    bool ascending = true;
    for (uint32_t i = 0; i < keys.size(); ++i)
    {
        set.Append(keys[i]);
        ascending = ascending && (i == 0 || Hash128::Less(keys[i - 1], keys[i]));
    }
    set.MarkChanged();
    // The collectors hand the keys over sorted: no second sort.
    set.unsorted = !ascending;
}

template <class Call> void PostToWorld(LightingUpdateManager& updater, Call& call)
{
    // An update manager without a world runs no deferred calls.
    if (LightingWorld* world = updater.GetWorld())
        PostRuntimeCall(*world, call);
}

// The instance a system's data names, placed at the origin: its cube map is
// solved from the system's result once the system is in the world.
void AddSystemInstance(LightingUpdateManager& updater, const Hash128& key, const LightingSystemRecord& record)
{
    constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    LightingInstance* instance = updater.CreateInstance(record.instance, kIdentity);
    if (!instance)
    {
        LogKeyError("The runtime could not create a lighting system's instance", key);
        return;
    }
    if (!updater.AddInstance(instance))
    {
        // The instance was created before it was refused, so it is taken out again by the id in
        // its data.
        updater.RemoveInstance(IdOfData(record.instance), 0);
        LogKeyError("The runtime refused a lighting system's instance", key);
    }
}
} // namespace lighting_data_loading

// For example, "Scenes/Town.scene" gives "Scenes/LightingData/Town".
String MakeSceneLightingDataPath(const String& scenePath)
{
    return JoinPath(JoinPath(DirectoryOfPath(scenePath), String(kSceneLightingDataFolder)),
                    PathWithoutExtension(PathLastComponent(scenePath)));
}

// Without baked settings there is nothing to wait for, so the answer is true.
bool LightingManager::AllObjectsReady()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    return !settings || dataSet.AllObjectsReady(settings->GetPrecomputedLightingMap());
}

// Finds the scene's path and loads the data folder that belongs to it. An unknown scene or a build
// index outside the path list returns false before any lighting state is touched.
bool LightingManager::LoadSceneLightingData(int32_t scene)
{
    SceneManager* scenes = GetSceneManager();
    Scene* found = scenes ? scenes->FindByHandle(scene) : nullptr;
    if (!found)
        return false;
    // A scene outside the build list has only its own path.
    String scenePath;
    const int32_t buildIndex = found->GetBuildIndex();
    if (buildIndex == -1)
        scenePath = found->GetPath();
    else
    {
        FeatureSettingsManager* features = GetFeatureSettingsManager();
        const StringArray* paths = features ? &features->GetScenePaths() : nullptr;
        // Negative indices other than -1 are rejected before the cast, which would turn them into
        // huge unsigned ones.
        if (!paths || buildIndex < 0 || uint32_t(buildIndex) >= paths->size())
            return false;
        scenePath = (*paths)[uint32_t(buildIndex)];
    }
    return LoadLightingData(MakeSceneLightingDataPath(scenePath).c_str());
}

// A failed file does not stop the load: whatever did load is still registered, and the result is
// false at the end. The order matters. Data has to be loaded before the reconciling steps look it
// up, and the coefficient array must have its final size before probe sets receive addresses
// inside it.
bool LightingManager::LoadLightingData(const char* path)
{
    // Work still under way could be using the data and coefficients that are changed below.
    if (updater)
        updater->FinishPendingWork();

    BakedLightingSettings* settings = GetBakedLightingSettings();
    const PrecomputedLightingMap* map = settings ? &settings->GetPrecomputedLightingMap() : nullptr;
    LightProbeData* probes = settings ? settings->GetLightProbeData() : nullptr;

    SortedIdSet<Hash128> wantedSystems(lighting_data_loading::kWantedKeysCategory);
    SortedIdSet<Hash128> wantedProbeSets(lighting_data_loading::kWantedKeysCategory);
    if (map)
    {
        DynamicArray<Hash128> keys{MemoryCategory::Temporary};
        map->CollectSystemKeys(keys);
        lighting_data_loading::CollectWanted(wantedSystems, keys);
        // The array is used again; without emptying it the system keys would also be taken for
        // probe set keys.
        keys.ResizeUninitialized(0);
        map->CollectProbeSetKeys(keys);
        lighting_data_loading::CollectWanted(wantedProbeSets, keys);
    }
    // Done before any probe set is created, since CreateProbeSet looks up its group's first probe.
    if (probes)
        probes->BuildGroupLookup();

    // A null path becomes an empty folder name.
    const String folder(path ? path : "");
    const bool systemsLoaded = LoadMissingSystems(folder, wantedSystems);
    const bool probeSetsLoaded = LoadMissingProbeSets(folder, wantedProbeSets);

    // No probe data, or a negative count, is treated as zero probes.
    const int32_t probeCount = probes ? std::max(0, probes->GetProbeCount()) : 0;
    if (uint32_t(probeCount) != probeCoefficients.size() ||
        Hash128::NotEqual(dataSet.probeSetKeys.ContentHash(), wantedProbeSets.ContentHash()))
    {
        // Registered probe sets write into the array; they go before it can
        // move and come back with the new address below.
        ReconcileWithNothingProbeSets();
        // The storage may move here: growing from 100 to 120 probes would leave a registered probe
        // set writing to the old address.
        ResizeProbeCoefficients(uint32_t(probeCount));
    }

    if (!updater)
        RecreateUpdateManager();
    ReconcileSystems(wantedSystems, true);
    ReconcileProbeSets(wantedProbeSets, probes, true);

    // The next load compares its wanted keys with these held sets. When they match and nothing is
    // pending, LoadMissingSystems and LoadMissingProbeSets return without going through the keys.
    dataSet.CommitPendingKeys();
    dataSet.AdoptSystemKeys(wantedSystems);
    dataSet.AdoptProbeSetKeys(wantedProbeSets);

    if (!updater)
        RecreateUpdateManager();
    // Runs again, now against the data set's own keys. Entries registered by the first pass show
    // no difference, while wanted ones that failed there are tried once more.
    ReconcileSystems(dataSet.systemKeys, true);
    ReconcileProbeSets(dataSet.probeSetKeys, probes, true);

    // Hands over the address of the array object, not of its storage, so a later resize does not
    // make this pointer stale.
    if (probes)
        probes->SetLiveCoefficients(&probeCoefficients);
    // Realtime lighting on is enough: the inputs are rebuilt whether or not
    // the environment also lights the scene in real time.
    if (settings && settings->GetLightingParameters().flagB)
    {
        MarkAllInputsDirty();
        InvalidateEnvironment();
    }
    PublishLightmapTextures();
    return systemsLoaded && probeSetsLoaded;
}

// Goes through all wanted systems even when some fail, and returns true only if each of them is
// held or could be loaded.
bool LightingManager::LoadMissingSystems(const String& folder, SortedIdSet<Hash128>& wanted)
{
    // Equal key sets: everything wanted is held already.
    if (dataSet.registry.pendingSystems.Size() == 0 &&
        !Hash128::NotEqual(wanted.ContentHash(), dataSet.systemKeys.ContentHash()))
        return true;
    wanted.Normalize();
    bool all = true;
    for (const Hash128* key = wanted.Begin(); key != wanted.End(); ++key)
    {
        if (dataSet.HoldsSystem(*key))
            continue;
        bool loaded = true;
        // The load stands to the left of the &&, so the remaining steps run even after one has
        // failed.
        for (int32_t step = 0; step < LightingDataSet::kSystemLoadSteps; ++step)
            loaded = dataSet.LoadSystemData(step, folder, *key) && loaded;
        if (loaded)
        {
            // The instance its data may name is the system's own: without it
            // the system still loads.
            dataSet.registry.LoadSystemInstance(folder, *key);
            continue;
        }
        all = false;
        lighting_data_loading::LogKeyError("The lighting data of a system could not be loaded", *key);
        // Partial data is never registered; the next load tries again.
        dataSet.UnloadSystem(*key);
    }
    return all;
}

bool LightingManager::LoadMissingProbeSets(const String& folder, SortedIdSet<Hash128>& wanted)
{
    if (dataSet.registry.pendingProbeSets.Size() == 0 &&
        !Hash128::NotEqual(wanted.ContentHash(), dataSet.probeSetKeys.ContentHash()))
        return true;
    wanted.Normalize();
    bool all = true;
    // Here too the load comes before the &&, so one failed probe set does not keep the others from
    // being tried.
    for (const Hash128* key = wanted.Begin(); key != wanted.End(); ++key)
        if (!dataSet.HoldsProbeSet(*key))
            all = dataSet.LoadProbeSetData(folder, *key) && all;
    return all;
}

// Comparing with empty sets turns every registered entry into a removal. With unload the data
// behind them is released too; otherwise it stays loaded.
void LightingManager::ReconcileWithNothing(bool unload)
{
    SortedIdSet<Hash128> noSystems(kSortedIdSetCategory);
    SortedIdSet<Hash128> noProbeSets(kSortedIdSetCategory);
    ReconcileSystems(noSystems, unload);
    ReconcileProbeSets(noProbeSets, nullptr, unload);
}

// Passes false for unload: the sets leave the runtime but their data stays, so they can be
// registered again without reading files.
void LightingManager::ReconcileWithNothingProbeSets()
{
    SortedIdSet<Hash128> noProbeSets(kSortedIdSetCategory);
    ReconcileProbeSets(noProbeSets, nullptr, false);
}

// Does nothing when the registered and wanted keys already agree. Otherwise the changes are
// applied first and data is released second, because the removal still reads the held records and
// the runtime objects are built on that data.
void LightingManager::ReconcileSystems(SortedIdSet<Hash128>& wanted, bool unload)
{
    IdSetChangeList<Hash128, SystemEntry> changes;
    if (Diff(systems, wanted, changes) == 0)
        return;
    ApplySystemChanges(changes);
    if (unload)
        ReleaseRemovedSystems(changes);
}

void LightingManager::ReconcileProbeSets(SortedIdSet<Hash128>& wanted, const LightProbeData* probes, bool unload)
{
    IdSetChangeList<Hash128, ProbeSetEntry> changes;
    if (Diff(probeSets, wanted, changes) == 0)
        return;
    ApplyProbeSetChanges(changes, probes);
    if (unload)
        ReleaseRemovedProbeSets(changes);
}

void LightingManager::ReleaseRemovedSystems(const IdSetChangeList<Hash128, SystemEntry>& changes)
{
    for (const SystemEntry& entry : changes.toRemove)
    {
        // The removal may have left work pending that still uses this data, so the work is
        // finished before the memory goes.
        if (updater)
            updater->FinishPendingWork();
        dataSet.UnloadSystem(entry.key);
    }
}

void LightingManager::ReleaseRemovedProbeSets(const IdSetChangeList<Hash128, ProbeSetEntry>& changes)
{
    for (const ProbeSetEntry& entry : changes.toRemove)
    {
        if (updater)
            updater->FinishPendingWork();
        dataSet.UnloadProbeSet(entry.key);
    }
}

// Removals need the records in dataSet, so this has to run before ReleaseRemovedSystems. Each
// added system is created, given its visibility, added to the world, connected to its two outputs
// and told its environment, in that order. A system that cannot be created or added is logged and
// skipped, and the rest carry on.
void LightingManager::ApplySystemChanges(const IdSetChangeList<Hash128, SystemEntry>& changes)
{
    using namespace lighting_data_loading;
    bool changed = false;
    for (const SystemEntry& entry : changes.toRemove)
    {
        // The system's instance goes first: it reads the system's result.
        const LightingSystemRecord* held = dataSet.FindSystemRecord(entry.key);
        if (updater && held && held->instance)
        {
            LogLightingInstanceIfAsked(*updater, *held->instance);
            updater->RemoveInstance(IdOfData(held->instance), 0);
        }
        // A system absent from the map is still removed by its id, only with a null output to
        // release.
        const auto found = systemById.find(entry.systemId);
        LightingSystem* system = found != systemById.end() ? found->second : nullptr;
        if (updater)
        {
            // The output is read from the system here, ahead of RemoveSystem, while the system
            // object can still be asked for it.
            auto* array = static_cast<const LightingBuffer**>(LightingRuntimeAllocate(
                uint32_t(sizeof(LightingBuffer*)), kReleaseArrayAlignment, __FILE__, __LINE__, kReleaseArrayLabel));
            // Without the array the runtime is told of nothing to release;
            // the failure is the runtime's own allocation report.
            if (array)
                array[0] = system ? system->GetCurrentOutput() : nullptr;
            else
                ReportLightingAllocationFailure(sizeof(LightingBuffer*), 1, kReleaseArrayLabel);
            updater->ReleaseObjectsLater(array, 1);
            updater->RemoveSystem(entry.systemId, 0);
            LightingRuntimeFree(array, __FILE__, __LINE__, kReleaseArrayLabel);
        }
        // The key list and both maps are cleared together, so that lookups by key and by id keep
        // giving the same answer.
        systemKeyBySystemId.erase(entry.systemId);
        systemById.erase(entry.systemId);
        systems.Remove(entry.key);
        changed = true;
    }

    BakedLightingSettings* settings = GetBakedLightingSettings();
    const PrecomputedLightingMap* map = settings ? &settings->GetPrecomputedLightingMap() : nullptr;
    for (const Hash128& key : changes.toAdd)
    {
        // Nothing can be created without an update manager. The remaining keys stay unrecorded, so
        // a later comparison lists them again.
        if (!updater)
            break;
        const LightingSystemRecord* record = dataSet.FindSystemRecord(key);
        if (!record || !record->radiosity)
        {
            LogKeyError("A wanted lighting system has no loaded data", key);
            continue;
        }
        // The runtime's id for the system comes from its radiosity data and is not the key the
        // data is loaded under.
        const Hash128 systemId = IdOfData(record->radiosity);
        LightingSystem* system = updater->CreateSystem(record->input, record->radiosity, kCreateSystemMode);
        if (!system)
        {
            LogKeyError("The runtime could not create a lighting system", key);
            continue;
        }
        // Its directional lights are shadowed by its stored visibility.
        if (auto* host = dynamic_cast<HostLightingSystem*>(system); host && record->rawBlob)
            host->SetDirectionalVisibility(record->rawBlob);
        // Visibility is bound above because this call hands the system to the world, and the
        // binding must come before that.
        if (!updater->AddSystem(system))
        {
            updater->RemoveSystem(systemId, 0);
            LogKeyError("The runtime refused a lighting system", key);
            continue;
        }
        // The runtime holds the system from here on, with or without output.
        changed = true;
        int32_t width = 0;
        int32_t height = 0;
        LightingDataSet::GetOutputSize(*record, width, height);
        const PrecomputedLightingAtlasRecord* lightmap = map ? map->FindLightmapRecord(systemId) : nullptr;
        // Without a lightmap record the row size is 0; a value1 of 512 gives 2048 bytes.
        const int32_t rowBytes = lightmap ? int32_t(lightmap->value1) * kOutputBytesPerTexel : 0;
        LightingOutputTarget* targets[2] = {};
        // The two passes make the targets for textures 0 and 1, the same pair that
        // HostLightingSystem::CommitOutput flags for upload.
        for (int32_t index = 0; index < 2; ++index)
        {
            void* pixels = PrepareOutputTexture(systemId, dynamic_cast<HostLightingSystem*>(system), index, width,
                                                height);
            targets[index] = CreateOutputTarget(CreateOutputDescriptor(
                kOutputDescriptorKind, rowBytes, pixels, width, height, GetColorSpace(), kOutputEncoding, index));
        }
        LightingOutputObject* output = updater->CreateOutputObject(record->radiosity, targets, kOutputObjectMode);
        // With no output object to take the two targets over, they are released here.
        if (!output)
        {
            ReleaseOutputTarget(targets[0]);
            ReleaseOutputTarget(targets[1]);
            LogKeyError("The runtime could not create a lighting system's output", key);
            continue;
        }
        system->AttachOutput(output);
        // The system is already in the world, so its environment goes in as a posted call that
        // names it by id, with the environment id split into two 64-bit words.
        uint64_t environment[2];
        SplitLightingId(environmentId, environment);
        SystemCall16 call(systemId, environment, &LightingSystem::SetEnvironment);
        PostToWorld(*updater, call);
        if (record->instance)
            AddSystemInstance(*updater, key, *record);
        // Recorded only after the output is attached: an entry in systems is what makes the next
        // comparison treat the key as done.
        systems.Append(SystemEntry{key, systemId});
        systemById[systemId] = system;
        systemKeyBySystemId[systemId] = key;
        // A new system still needs its input built; the sorted insert keeps each id in the list
        // once.
        InsertSortedUnique(pendingInputRebuild, systemId);
    }
    // One request covers the whole batch, and none is made when nothing changed.
    if (changed && updater)
        updater->RequestFullUpdate(-1);
}

// Works like ApplySystemChanges, but leaves creation and the two maps to CreateProbeSet and adds
// only the list entry itself. Removal takes no data record, just the id kept in the entry.
void LightingManager::ApplyProbeSetChanges(const IdSetChangeList<Hash128, ProbeSetEntry>& changes,
                                           const LightProbeData* probes)
{
    using namespace lighting_data_loading;
    bool changed = false;
    for (const ProbeSetEntry& entry : changes.toRemove)
    {
        if (updater)
            updater->RemoveProbeSet(entry.probeSetId, 0);
        // In spite of its name this map also holds probe set ids, which CreateProbeSet enters.
        systemKeyBySystemId.erase(entry.probeSetId);
        probeSetById.erase(entry.probeSetId);
        probeSets.Remove(entry.key);
        changed = true;
    }
    for (const Hash128& key : changes.toAdd)
    {
        if (!updater)
            break;
        const ProbeSetRecord* record = dataSet.FindProbeSetRecord(key);
        if (!record || !record->probeSet)
        {
            LogKeyError("A wanted probe set has no loaded data", key);
            continue;
        }
        if (!CreateProbeSet(key, *record, probes))
            continue;
        probeSets.Append(ProbeSetEntry{key, IdOfData(record->probeSet)});
        changed = true;
    }
    if (changed && updater)
        updater->RequestFullUpdate(-1);
}

// Creates a probe set that writes its results into the scene's coefficient array, starting at its
// group's first probe. The maps are filled only after the runtime has accepted the set, so a false
// result leaves no trace in them.
bool LightingManager::CreateProbeSet(const Hash128& key, const ProbeSetRecord& record, const LightProbeData* probes)
{
    using namespace lighting_data_loading;
    // A missing group, like missing probe data, gives -1 and ends quietly without a log message.
    const int32_t first = probes ? probes->FindGroupFirstProbe(key) : -1;
    if (first < 0 || !updater)
        return false;
    // The range test below adds in 64 bits so that the sum cannot overflow: first 90 and count 20
    // make 110, which is refused for an array of 100.
    const int32_t count = LightingDataSet::GetProbeCount(record);
    // The runtime writes count sets from the first one on.
    if (count < 0 || int64_t(first) + int64_t(count) > int64_t(probeCoefficients.size()))
    {
        LogKeyError("A probe set's probes lie outside the scene's light probes", key);
        return false;
    }
    const Hash128 probeSetId = IdOfData(record.probeSet);
    // The runtime receives a raw address inside probeCoefficients. This is why LoadLightingData
    // unregisters the probe sets before it resizes the array.
    LightingProbeSet* probeSet =
        updater->CreateProbeSet(record.probeSet, 0, count, kProbeSetCoefficients, probeCoefficients.data() + first);
    if (!probeSet)
    {
        LogKeyError("The runtime could not create a probe set", key);
        return false;
    }
    if (!updater->AddProbeSet(probeSet))
    {
        // The world did not take the set, so it is released directly instead of through
        // RemoveProbeSet.
        LightingObject::Release(probeSet);
        LogKeyError("The runtime refused a probe set", key);
        return false;
    }
    uint64_t environment[2];
    SplitLightingId(environmentId, environment);
    ProbeSetCall16 call(probeSetId, environment, &LightingProbeSet::SetEnvironment);
    PostToWorld(*updater, call);
    probeSetById[probeSetId] = probeSet;
    systemKeyBySystemId[probeSetId] = key;
    return true;
}

// A key that is not registered, or a missing update manager, counts as not in use. The question
// goes to the runtime by system id, which the entry supplies for the key.
bool LightingManager::IsSystemInUse(const Hash128& key)
{
    const SystemEntry* entry = systems.Find(key);
    if (entry == systems.End())
        return false;
    return updater && updater->IsSystemHeld(entry->systemId);
}
