#include "lighting/integration/LightingRegistry.h"

#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "lighting/integration/EngineFileLightingStream.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/base/LightingStream.h"

#include <new>

namespace lighting_registry
{
constexpr const char* kProbeRecordListLabel = "ProbeRecordList";

// The kind's extension, with the variant's suffix for the kinds that have
// one (when the suffixes are in use at all).
String LightingFileExtension(const char* extension, bool suffixed, int32_t variant)
{
    const String base(extension);
    if (!suffixed || LightingDataSuffix(0)[0] == '\0')
        return base;
    return JoinWithSeparator(base, String(LightingDataSuffix(variant)));
}

// Opens the kind's file and builds its object with read(file); the common
// steps of every file loader.
template <class Object, class Build>
bool LoadLightingFile(Object*& out, const String& folder, const Hash128& id, const char* extension,
                      bool suffixed, int32_t variant, bool quiet, Build build)
{
    const String name = MakeLightingDataFileName(id, LightingFileExtension(extension, suffixed, variant));
    FileHandle file;
    if (!OpenLightingDataFile(file, folder, name, quiet))
        return false;
    out = build(file);
    file.Close();
    if (out || quiet)
        return true;
    const String message = FormatString("Could not read the lighting data file '%s'", name.c_str());
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
    return false;
}

template <class Object, class Reader> auto OverDataStream(Reader reader)
{
    return [reader](FileHandle& file) -> Object*
    {
        LightingDataFileStream stream(file);
        return reader(stream);
    };
}

template <class Object> void ReplaceSlot(Object*& slot, Object* loaded)
{
    // The earlier object may still be in the runtime's hands; it is the
    // caller's to release.
    slot = loaded;
}
} // namespace lighting_registry

ProbeRecordList* ProbeRecordList::Load(LightingReadStream& stream)
{
    uint32_t count = 0;
    if (stream.Read(&count, 4, 1) != 1 || uint64_t(count) * sizeof(ProbeRecord) > stream.BytesLeft())
        return nullptr;
    void* memory = LightingRuntimeAllocate(uint32_t(sizeof(ProbeRecordList)), 4, __FILE__, __LINE__,
                                           lighting_registry::kProbeRecordListLabel);
    if (!memory)
        return nullptr;
    ProbeRecordList* list = new (memory) ProbeRecordList();
    if (!list->records.Reserve(count))
    {
        Free(list);
        return nullptr;
    }
    list->records.ResizeUninitialized(count);
    if (count != 0 && stream.Read(list->records.data(), sizeof(ProbeRecord), count) != count)
    {
        Free(list);
        return nullptr;
    }
    return list;
}

void ProbeRecordList::Free(ProbeRecordList* list)
{
    if (!list)
        return;
    list->~ProbeRecordList();
    LightingRuntimeFree(list, __FILE__, __LINE__, lighting_registry::kProbeRecordListLabel);
}

void LightingSystemRecord::Destroy()
{
    FreeLightingData(input);
    input = nullptr;
    FreeLightingRawBlob(rawBlob);
    rawBlob = nullptr;
    FreeLightingData(radiosity);
    radiosity = nullptr;
    FreeLightingData(material);
    material = nullptr;
    LightingTextureData::Release(runtimeObject);
    runtimeObject = nullptr;
    ValueGrid::Destroy(valueTable);
    valueTable = nullptr;
}

void ProbeSetRecord::Destroy()
{
    FreeLightingData(probeSet);
    probeSet = nullptr;
    ProbeRecordList::Free(records);
    records = nullptr;
}

bool LoadSystemInputFile(SystemInputData*& out, const String& folder, const Hash128& id, int32_t variant,
                         bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kSystemInputExtension, true, variant, quiet,
        lighting_registry::OverDataStream<SystemInputData>([](LightingReadStream& s)
                                                           { return LoadLightingDataV16(s); }));
}

bool LoadRawLightingBlobFile(LightingRawBlob*& out, const String& folder, const Hash128& id, int32_t variant,
                             bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kRawLightingBlobExtension, false, variant, quiet,
        lighting_registry::OverDataStream<LightingRawBlob>([](LightingReadStream& s)
                                                           { return LoadLightingRawBlob(s); }));
}

bool LoadRadiosityFile(RadiosityCore*& out, const String& folder, const Hash128& id, int32_t variant,
                       bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kRadiosityExtension, true, variant, quiet,
        lighting_registry::OverDataStream<RadiosityCore>([](LightingReadStream& s)
                                                         { return LoadLightingDataV37(s); }));
}

bool LoadMaterialFile(MaterialData*& out, const String& folder, const Hash128& id, int32_t variant,
                      bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kMaterialExtension, false, variant, quiet,
        lighting_registry::OverDataStream<MaterialData>([](LightingReadStream& s)
                                                        { return LoadLightingDataV12(s); }));
}

bool LoadRuntimeObjectFile(LightingTextureData*& out, const String& folder, const Hash128& id,
                           int32_t variant, bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kRuntimeObjectExtension, false, variant, quiet,
        [](FileHandle& file) -> LightingTextureData*
        {
            LightingTextureData* object = LightingTextureData::Create();
            if (!object)
                return nullptr;
            EngineFileLightingStream stream(file);
            if (object->ReadFrom(stream))
                return object;
            LightingTextureData::Release(object);
            return nullptr;
        });
}

bool LoadValueTableFile(ValueGrid*& out, const String& folder, const Hash128& id, int32_t variant, bool quiet)
{
    return lighting_registry::LoadLightingFile(out, folder, id, kValueTableExtension, false, variant, quiet,
                                               lighting_registry::OverDataStream<ValueGrid>(
                                                   [](LightingReadStream& s) -> ValueGrid*
                                                   {
                                                       ValueGrid* grid = ValueGrid::Create(0, 0);
                                                       if (grid && !ValueGrid::Read(grid, s))
                                                       {
                                                           ValueGrid::Destroy(grid);
                                                           return nullptr;
                                                       }
                                                       return grid;
                                                   }));
}

bool LoadProbeSetFile(ProbeSetCore*& out, const String& folder, const Hash128& id, int32_t variant,
                      bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kProbeSetExtension, true, variant, quiet,
        lighting_registry::OverDataStream<ProbeSetCore>([](LightingReadStream& s)
                                                        { return LoadLightingDataV30(s); }));
}

bool LoadProbeRecordsFile(ProbeRecordList*& out, const String& folder, const Hash128& id, int32_t variant,
                          bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kProbeRecordsExtension, false, variant, quiet,
        lighting_registry::OverDataStream<ProbeRecordList>([](LightingReadStream& s)
                                                           { return ProbeRecordList::Load(s); }));
}

namespace lighting_registry
{
// The registering wrapper: the kind's loader with variant -1, not quiet;
// only a successful load makes (or keeps) the key's record.
template <class Record, class Object, class Loader>
bool RegisterLoaded(LightingRecordMap<Record>& map, const String& folder, const Hash128& id,
                    Object* Record::*member, Loader loader)
{
    Object* loaded = nullptr;
    if (!loader(loaded, folder, id, -1, false))
        return false;
    Record& record = map.try_emplace(id).first->second;
    ReplaceSlot(record.*member, loaded);
    return true;
}
} // namespace lighting_registry

LightingRegistry::~LightingRegistry()
{
    UnloadAll();
}

LightingSystemRecord* LightingRegistry::FindSystem(const Hash128& id)
{
    const auto found = systems.find(id);
    return found != systems.end() ? &found->second : nullptr;
}

ProbeSetRecord* LightingRegistry::FindProbeSet(const Hash128& id)
{
    const auto found = probeSets.find(id);
    return found != probeSets.end() ? &found->second : nullptr;
}

bool LightingRegistry::LoadSystemInput(const String& folder, const Hash128& id)
{
    return lighting_registry::RegisterLoaded(systems, folder, id, &LightingSystemRecord::input,
                                             LoadSystemInputFile);
}

bool LightingRegistry::LoadRawLightingBlob(const String& folder, const Hash128& id)
{
    return lighting_registry::RegisterLoaded(systems, folder, id, &LightingSystemRecord::rawBlob,
                                             LoadRawLightingBlobFile);
}

bool LightingRegistry::LoadMaterial(const String& folder, const Hash128& id)
{
    return lighting_registry::RegisterLoaded(systems, folder, id, &LightingSystemRecord::material,
                                             LoadMaterialFile);
}

bool LightingRegistry::LoadSystemOutputs(const String& folder, const Hash128& id)
{
    if (!lighting_registry::RegisterLoaded(systems, folder, id, &LightingSystemRecord::radiosity,
                                           LoadRadiosityFile))
        return false;
    const bool runtimeObject = lighting_registry::RegisterLoaded(
        systems, folder, id, &LightingSystemRecord::runtimeObject, LoadRuntimeObjectFile);
    const bool valueTable =
        runtimeObject && lighting_registry::RegisterLoaded(
                             systems, folder, id, &LightingSystemRecord::valueTable, LoadValueTableFile);
    if (!valueTable)
    {
        UnloadSystem(id);
        return false;
    }
    pendingSystems.Append(id);
    return true;
}

bool LightingRegistry::LoadProbeSet(const String& folder, const Hash128& id)
{
    if (!lighting_registry::RegisterLoaded(probeSets, folder, id, &ProbeSetRecord::probeSet,
                                           LoadProbeSetFile))
        return false;
    if (!lighting_registry::RegisterLoaded(probeSets, folder, id, &ProbeSetRecord::records,
                                           LoadProbeRecordsFile))
    {
        UnloadProbeSet(id);
        return false;
    }
    pendingProbeSets.Append(id);
    return true;
}

void LightingRegistry::UnloadSystem(const Hash128& id)
{
    const auto found = systems.find(id);
    if (found != systems.end())
    {
        found->second.Destroy();
        systems.erase(found);
    }
    activeSystems.Remove(id);
    pendingSystems.Remove(id);
}

void LightingRegistry::UnloadProbeSet(const Hash128& id)
{
    const auto found = probeSets.find(id);
    if (found != probeSets.end())
    {
        found->second.Destroy();
        probeSets.erase(found);
    }
    activeProbeSets.Remove(id);
    pendingProbeSets.Remove(id);
}

void LightingRegistry::UnloadAll()
{
    for (auto& [id, record] : systems)
        record.Destroy();
    systems.clear();
    for (auto& [id, record] : probeSets)
        record.Destroy();
    probeSets.clear();
    activeSystems.Clear();
    pendingSystems.Clear();
    activeProbeSets.Clear();
    pendingProbeSets.Clear();
}

namespace lighting_registry
{
void CommitPendingSet(SortedIdSet<Hash128>& active, SortedIdSet<Hash128>& pending)
{
    pending.Normalize();
    for (const Hash128* id = pending.Begin(); id != pending.End(); ++id)
        active.Append(*id);
    active.MarkChanged();
    pending.Clear();
}
} // namespace lighting_registry

void LightingRegistry::CommitPending()
{
    lighting_registry::CommitPendingSet(activeSystems, pendingSystems);
    lighting_registry::CommitPendingSet(activeProbeSets, pendingProbeSets);
}
