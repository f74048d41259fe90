/*
 * Loads lighting data files into records held per id and builds the working buffers that go with
 * them. Each kind's loader runs through one shared file routine, and its registering wrapper puts
 * the result into the matching slot of the id's record. A system or probe set whose required files
 * have loaded is pending until CommitPending makes it active, and unloading destroys the record
 * and takes the id out of both sets. Working buffers are made on first request from the loaded
 * data, so that data must be registered before the getters can succeed.
 */
#include "lighting/integration/LightingRegistry.h"

#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "lighting/integration/EngineFileLightingStream.h"
#include "lighting/integration/LightingDataFiles.h"
#include "lighting/kernels/ClusterMaterialKernels.h"
#include "lighting/kernels/ConstantEmission.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/base/LightingStream.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lighting_registry
{
constexpr const char* kProbeRecordListLabel = "ProbeRecordList";

// The kind's extension, with the variant's suffix for the kinds that have
// one (when the suffixes are in use at all).
String LightingFileExtension(const char* extension, bool suffixed, int32_t variant)
{
    return LightingDataFileExtension(extension, suffixed, variant);
}

// Opens the kind's file and builds its object with read(file); the common
// steps of every file loader.
template <class Object, class Build>
bool LoadLightingFile(Object*& out, const String& folder, const Hash128& id, const char* extension,
                      bool suffixed, int32_t variant, bool quiet, Build build)
{
    // If the file cannot be opened, out is left as it was; if it opens but cannot be built, out
    // becomes null. In that second case a quiet call still returns true, so a quiet caller has to
    // test out as well as the result.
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
    // Adapts a stream reader to the file callback LoadLightingFile expects. The reader is captured
    // by value because the returned lambda outlives this call. The stream lives only while the
    // reader runs, so the object built must not keep a reference to it.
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
    // The count comes from the file, so it is held against the bytes left before anything is
    // allocated. The product is taken in 64 bits, since a large count could wrap in 32 and pass. A
    // count of 0 is valid and gives an empty list.
    if (stream.Read(&count, 4, 1) != 1 || uint64_t(count) * sizeof(ProbeRecord) > stream.BytesLeft())
        return nullptr;
    void* memory = LightingRuntimeAllocate(uint32_t(sizeof(ProbeRecordList)), 4, __FILE__, __LINE__,
                                           lighting_registry::kProbeRecordListLabel);
    if (!memory)
        return nullptr;
    // The list is constructed in memory from the runtime allocator, so every failure from here on
    // goes through Free, which undoes both the construction and the allocation.
    ProbeRecordList* list = new (memory) ProbeRecordList();
    if (!list->records.Reserve(count))
    {
        Free(list);
        return nullptr;
    }
    list->records.ResizeUninitialized(count);
    // An empty list skips the read. A short read discards the whole list, because its last records
    // would be uninitialised.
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
    // The destructor is run by hand because the memory came from the runtime allocator and a plain
    // delete would return it to the wrong heap. It must come before the release, as it frees the
    // records' own storage.
    list->~ProbeRecordList();
    LightingRuntimeFree(list, __FILE__, __LINE__, lighting_registry::kProbeRecordListLabel);
}

namespace lighting_registry
{
constexpr const char* kCreatedLabel = "LightingSystemRecord";
constexpr uint32_t kCreatedAlignment = 16;

void* AllocateCreated(uint32_t bytes)
{
    return LightingRuntimeAllocate(bytes, kCreatedAlignment, __FILE__, __LINE__, kCreatedLabel);
}

// Takes the pointer by reference so that it can null it: the getters read a null member as not yet
// made, and a stale address would be handed out as a live buffer.
template <class T>
void FreeCreated(T*& member)
{
    LightingRuntimeFree(member, __FILE__, __LINE__, kCreatedLabel);
    member = nullptr;
}

// Reads the four bytes at offset 40 of the core block, copied out so that no alignment is assumed.
// The block must be present and at least 44 bytes long; that is not checked here.
uint32_t ReadClusterCount(const SystemInputData& input)
{
    uint32_t clusters;
    std::memcpy(&clusters, static_cast<const uint8_t*>(input.core.data) + 40, 4);
    return clusters;
}
} // namespace lighting_registry

using lighting_registry::ReadClusterCount;

// Releases two groups: the objects loaded from files, each through the function belonging to its
// type, and the buffers created here, which share one label. Each pointer is nulled afterwards, so
// the record can be filled again. The registry calls this before it erases a record.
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
    FreeInstanceCubeMap(instance);
    instance = nullptr;
    lighting_registry::FreeCreated(materialColours);
    lighting_registry::FreeCreated(clusterVectorBuffer);
    lighting_registry::FreeCreated(clusterPairBuffer);
    lighting_registry::FreeCreated(texelBufferA);
    lighting_registry::FreeCreated(texelBufferB);
    lighting_registry::FreeCreated(albedoImage);
    lighting_registry::FreeCreated(emissionImage);
    lighting_registry::FreeCreated(albedoInputBuffer);
    lighting_registry::FreeCreated(emissionInputBuffer);
    lighting_registry::FreeCreated(inputColourTable);
}

bool LightingSystemRecord::CreateRuntimeObjects()
{
    using lighting_registry::AllocateCreated;
    // All three loaded objects are needed: the material and the input give the buffer sizes, and
    // the radiosity data gives the output size.
    if (!radiosity || !material || !input)
        return false;
    const int32_t colourBytes = GetMaterialColoursSize(material);
    if (colourBytes > 0)
        materialColours = InitMaterialColours(*material, AllocateCreated(uint32_t(colourBytes)));
    const uint32_t clusters = ReadClusterCount(*input);
    const int32_t vectorBytes = GetClusterVectorBufferSize(input);
    // Zeroed over their bytes, then counted in clusters.
    if (vectorBytes > 0 && (clusterVectorBuffer = InitByteBuffer(input->id, vectorBytes - 32,
                                                                 AllocateCreated(uint32_t(vectorBytes)))))
        clusterVectorBuffer->count = int32_t(clusters);
    const int32_t pairBytes = GetClusterPairBufferSize(input);
    if (pairBytes > 0 && (clusterPairBuffer = InitByteBuffer(input->id, pairBytes - 32,
                                                             AllocateCreated(uint32_t(pairBytes)))))
        clusterPairBuffer->count = int32_t(clusters);
    int32_t width = 0, height = 0;
    // An unknown output size becomes 0 by 0, which makes no texel buffers and so ends in a false
    // result below.
    if (!GetOutputSize(width, height))
        width = height = 0;
    lighting_registry::FreeCreated(texelBufferA);
    lighting_registry::FreeCreated(texelBufferB);
    // Four bytes per texel, multiplied in 64 bits: 256 by 128 gives 131072 bytes. The allocator
    // takes a 32-bit size, so 65536 by 16384, exactly 2^32 bytes, is refused instead of being cut
    // down to 0.
    const uint64_t texelBytes = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * 4;
    if (texelBytes > 0 && texelBytes <= UINT32_MAX)
    {
        texelBufferA = static_cast<uint32_t*>(AllocateCreated(uint32_t(texelBytes)));
        texelBufferB = static_cast<uint32_t*>(AllocateCreated(uint32_t(texelBytes)));
        if (texelBufferA)
            std::memset(texelBufferA, 0, size_t(texelBytes));
        if (texelBufferB)
            std::memset(texelBufferB, 0, size_t(texelBytes));
    }
    // Success means all five exist. A failure leaves those already made in the record, where
    // Destroy will find them.
    return materialColours && clusterVectorBuffer && clusterPairBuffer && texelBufferA && texelBufferB;
}

namespace lighting_registry
{
template <class T>
T* GetCreated(LightingSystemRecord& record, T* LightingSystemRecord::*member)
{
    // One missing buffer triggers the creation of the whole group, and the member is read only
    // afterwards because creation is what sets it. If any of the group fails, the caller gets null
    // for this request, even if its own buffer was made.
    if (!(record.*member) && !record.CreateRuntimeObjects())
        return nullptr;
    return record.*member;
}
} // namespace lighting_registry

uint32_t* LightingSystemRecord::GetTexelBufferA()
{
    return lighting_registry::GetCreated(*this, &LightingSystemRecord::texelBufferA);
}
uint32_t* LightingSystemRecord::GetTexelBufferB()
{
    return lighting_registry::GetCreated(*this, &LightingSystemRecord::texelBufferB);
}
MaterialColourHeader* LightingSystemRecord::GetMaterialColours()
{
    return lighting_registry::GetCreated(*this, &LightingSystemRecord::materialColours);
}
ClusterSmallBuffer* LightingSystemRecord::GetClusterVectorBuffer()
{
    return lighting_registry::GetCreated(*this, &LightingSystemRecord::clusterVectorBuffer);
}
ClusterSmallBuffer* LightingSystemRecord::GetClusterPairBuffer()
{
    return lighting_registry::GetCreated(*this, &LightingSystemRecord::clusterPairBuffer);
}

bool LightingSystemRecord::GetOutputSize(int32_t& width, int32_t& height) const
{
    if (!radiosity)
        return false;
    // The leading :: is needed: inside the class the plain name finds this method and hides the
    // free function that reads the size.
    return ::GetOutputSize(radiosity, 1, &width, &height);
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

// This kind has no variant suffix, so the variant is passed along without selecting a different
// file; compare the system input, radiosity and probe set loaders, which pass true.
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
    // This kind is read in two steps and through another stream type, so it supplies its own
    // callback. An object whose read fails is released here, and the shared routine sees only a
    // null result.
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
                                                       // Starts from a 0 by 0 grid that the read then
                                                       // fills. If the read fails the grid is destroyed
                                                       // here, since no one else has its address yet.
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

bool LoadInstanceCubeMapFile(CubeMapCore*& out, const String& folder, const Hash128& id, int32_t variant,
                             bool quiet)
{
    return lighting_registry::LoadLightingFile(
        out, folder, id, kInstanceCubeMapExtension, false, variant, quiet,
        lighting_registry::OverDataStream<CubeMapCore>([](LightingReadStream& s) { return ReadInstanceCubeMap(s); }));
}

namespace lighting_registry
{
// The registering wrapper: the kind's loader with variant -1, not quiet;
// only a successful load makes (or keeps) the key's record.
template <class Record, class Object, class Loader>
bool RegisterLoaded(LightingRecordMap<Record>& map, const String& folder, const Hash128& id,
                    Object* Record::*member, Loader loader)
{
    // Loads into a local first, so a failed load neither creates an empty record nor disturbs the
    // slot of an existing one. try_emplace returns the present record if the id has one, which is
    // how the separate files of one system gather in a single record.
    Object* loaded = nullptr;
    if (!loader(loaded, folder, id, kRegisteredLightingDataVariant, false))
        return false;
    Record& record = map.try_emplace(id).first->second;
    ReplaceSlot(record.*member, loaded);
    return true;
}
} // namespace lighting_registry

// The wrappers from here on differ only in the slot and the loader. The object type is deduced
// from the slot, so a loader of another kind does not compile.
bool RegisterSystemInput(const String& folder, const Hash128& id,
                         LightingRecordMap<LightingSystemRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &LightingSystemRecord::input,
                                             LoadSystemInputFile);
}
bool RegisterRawLightingBlob(const String& folder, const Hash128& id,
                             LightingRecordMap<LightingSystemRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &LightingSystemRecord::rawBlob,
                                             LoadRawLightingBlobFile);
}
bool RegisterRadiosity(const String& folder, const Hash128& id, LightingRecordMap<LightingSystemRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &LightingSystemRecord::radiosity,
                                             LoadRadiosityFile);
}
bool RegisterMaterial(const String& folder, const Hash128& id, LightingRecordMap<LightingSystemRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &LightingSystemRecord::material,
                                             LoadMaterialFile);
}
bool RegisterRuntimeObject(const String& folder, const Hash128& id,
                           LightingRecordMap<LightingSystemRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &LightingSystemRecord::runtimeObject,
                                             LoadRuntimeObjectFile);
}
bool RegisterValueTable(const String& folder, const Hash128& id, LightingRecordMap<LightingSystemRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &LightingSystemRecord::valueTable,
                                             LoadValueTableFile);
}
bool RegisterProbeSet(const String& folder, const Hash128& id, LightingRecordMap<ProbeSetRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &ProbeSetRecord::probeSet, LoadProbeSetFile);
}
bool RegisterProbeRecords(const String& folder, const Hash128& id, LightingRecordMap<ProbeSetRecord>& map)
{
    return lighting_registry::RegisterLoaded(map, folder, id, &ProbeSetRecord::records, LoadProbeRecordsFile);
}

LightingRegistry::~LightingRegistry()
{
    UnloadAll();
}

// The result points into the map, so it must not be used once the id has been unloaded.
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

// Fills one slot and leaves the id sets alone; like the raw blob and the material, the input does
// not make a system pending. LoadSystemOutputs does that.
bool LightingRegistry::LoadSystemInput(const String& folder, const Hash128& id)
{
    return RegisterSystemInput(folder, id, systems);
}

bool LightingRegistry::LoadRawLightingBlob(const String& folder, const Hash128& id)
{
    return RegisterRawLightingBlob(folder, id, systems);
}

bool LightingRegistry::LoadMaterial(const String& folder, const Hash128& id)
{
    return RegisterMaterial(folder, id, systems);
}

bool LightingRegistry::LoadSystemOutputs(const String& folder, const Hash128& id)
{
    // If this first file fails, nothing has been registered yet and an existing record stays
    // untouched.
    if (!RegisterRadiosity(folder, id, systems))
        return false;
    if (!RegisterRuntimeObject(folder, id, systems) || !RegisterValueTable(folder, id, systems))
    {
        // A system without all its outputs is not kept. This drops the entire record, including an
        // input, raw blob or material loaded earlier, and takes the id out of the active set too.
        UnloadSystem(id);
        return false;
    }
    pendingSystems.Append(id);
    return true;
}

bool LightingRegistry::LoadSystemInstance(const String& folder, const Hash128& id)
{
    // The instance data can only join a record that another load has already made.
    LightingSystemRecord* record = FindSystem(id);
    if (!record)
        return false;
    // Built from the same extension, suffix choice and variant as LoadInstanceCubeMapFile uses. If
    // the two differed, the test below would look for one file and the load would open another.
    const String name = MakeLightingDataFileName(
        id, lighting_registry::LightingFileExtension(kInstanceCubeMapExtension, false, kRegisteredLightingDataVariant));
    FileHandle probe;
    // The file is optional: its absence counts as success, is not reported, and leaves any present
    // instance in place.
    if (!OpenLightingDataFile(probe, folder, name, true))
        return true;
    probe.Close();
    CubeMapCore* loaded = nullptr;
    if (!LoadInstanceCubeMapFile(loaded, folder, id, kRegisteredLightingDataVariant, false))
        return false;
    // The old instance is freed only after the new one has loaded, so a failed load leaves the
    // record as it was.
    FreeInstanceCubeMap(record->instance);
    record->instance = loaded;
    return true;
}

bool LightingRegistry::LoadProbeSet(const String& folder, const Hash128& id)
{
    if (!RegisterProbeSet(folder, id, probeSets))
        return false;
    // Both files are required. If the records fail, the probe set just registered is unloaded
    // again, so the id does not become pending with half its data.
    if (!RegisterProbeRecords(folder, id, probeSets))
    {
        UnloadProbeSet(id);
        return false;
    }
    pendingProbeSets.Append(id);
    return true;
}

// The id must not be a reference to the map's own key, because it is used again after the erase.
// An id without a record is still taken out of both sets.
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
    // The ids are added to the active set before the pending one is cleared, so no id is missing
    // from both in between.
    pending.Normalize();
    for (const Hash128* id = pending.Begin(); id != pending.End(); ++id)
        active.Append(*id);
    active.MarkChanged();
    pending.Clear();
}
} // namespace lighting_registry

// Until this runs, newly loaded ids are only in the pending sets, and the two UnloadRemoved
// methods, which compare the active sets, do not see them.
void LightingRegistry::CommitPending()
{
    lighting_registry::CommitPendingSet(activeSystems, pendingSystems);
    lighting_registry::CommitPendingSet(activeProbeSets, pendingProbeSets);
}

Hash128* FindInSortedIdSet(SortedIdSet<Hash128>& set, const Hash128& id)
{
    return set.Find(id);
}

uint32_t DiffIdSets(SortedIdSet<Hash128>& current, SortedIdSet<Hash128>& wanted, IdSetDifference& result)
{
    return Diff(current, wanted, result);
}

void LightingRegistry::UnloadUnwantedSystems(LightingWantedTest wanted, void* context)
{
    // The ids are copied out first because UnloadSystem erases from the map this loop walks, and
    // because it needs an id that survives the erase.
    DynamicArray<Hash128> refused{MemoryCategory::Temporary};
    for (const auto& [id, record] : systems)
        if (!wanted(id, context))
            refused.PushBack(id);
    // Sorted so that the order of unloading depends on the ids alone and not on how the map
    // happens to iterate.
    std::sort(refused.begin(), refused.end(), IdKeyOrder());
    for (const Hash128& id : refused)
        UnloadSystem(id);
}

void LightingRegistry::UnloadRemovedSystems(SortedIdSet<Hash128>& wanted)
{
    IdSetDifference difference;
    if (DiffIdSets(activeSystems, wanted, difference) == 0)
        return;
    // Only the removals are acted on. With A, B and C active and B, C and D wanted, A is unloaded;
    // D is not loaded here.
    for (const Hash128& id : difference.toRemove)
        UnloadSystem(id);
}

void LightingRegistry::UnloadRemovedProbeSets(SortedIdSet<Hash128>& wanted)
{
    IdSetDifference difference;
    if (DiffIdSets(activeProbeSets, wanted, difference) == 0)
        return;
    for (const Hash128& id : difference.toRemove)
        UnloadProbeSet(id);
}

// Gives null without an input, without a sampling block, or when the block fails its check, which
// is also reported. The check is repeated on each call. The result points into the loaded input
// and ends with it.
const void* LightingSystemRecord::GetSamplingData()
{
    const DataBlockRef* block = input ? InputSamplingBlock(*input) : nullptr;
    if (!block)
        return nullptr;
    // The kernels follow its offsets and indices without bounds.
    if (!CheckInputSamplingData(block->data, uint32_t(block->byteSize), nullptr))
    {
        LightingReport(ReportSeverity::Error,
                       "Lighting input data is damaged: its sampling data leads outside it");
        return nullptr;
    }
    return block->data;
}

const void* LightingSystemRecord::GetInstanceTable()
{
    const DataBlockRef* block = input ? InputInstanceTableBlock(*input) : nullptr;
    if (!block)
        return nullptr;
    // Tested before the address is given out, so a caller that gets a non-null table can follow
    // the offsets the check covers.
    if (!CheckSystemInstanceTable(block->data, uint32_t(block->byteSize)))
    {
        LightingReport(ReportSeverity::Error,
                       "Lighting input data is damaged: its instance table leads outside it");
        return nullptr;
    }
    return block->data;
}

bool LightingSystemRecord::PrepareInputBuffers()
{
    using lighting_registry::AllocateCreated;
    using lighting_registry::FreeCreated;
    const void* sampling = GetSamplingData();
    int32_t width = 0, height = 0;
    // Every test that can refuse comes before the first release, so a refusal leaves the existing
    // buffers and recorded sizes untouched.
    if (!sampling || !input || !GetInputTextureSize(width, height) || width < 0 || height < 0)
        return false;
    // The loader checked the sampling data: its counts are the buffers' sizes.
    const InputSamplingHeader& header = *static_cast<const InputSamplingHeader*>(sampling);
    // The 64-bit product cannot wrap, even with both sides at their 32-bit maximum. The limit
    // allows an image of 23170 by 23170 texels (2147395600 bytes) but not 23171 by 23171.
    const uint64_t imageBytes = uint64_t(width) * uint64_t(height) * 4;
    if (imageBytes > INT32_MAX || uint64_t(header.texelCount) * 8 + kInputBufferHeaderBytes > INT32_MAX ||
        uint64_t(header.entryCount) * 112 + kInputColourTableHeaderBytes > INT32_MAX)
        return false;
    // All five are replaced together, since their sizes come from the same header. Pointers
    // obtained earlier from the getters are dead after this, and whatever had been written into
    // the buffers is lost.
    FreeCreated(inputColourTable);
    FreeCreated(albedoInputBuffer);
    FreeCreated(emissionInputBuffer);
    FreeCreated(albedoImage);
    FreeCreated(emissionImage);
    uint64_t idLow = 0, idHigh = 0;
    // The id is copied as two 8-byte halves, which avoids assuming that it is aligned for 64-bit
    // reads.
    std::memcpy(&idLow, &input->id, 8);
    std::memcpy(&idHigh, reinterpret_cast<const uint8_t*>(&input->id) + 8, 8);
    inputColourTable =
        InitMaterialColours(sampling, AllocateCreated(InputColourTableBytes(header.entryCount)));
    albedoInputBuffer = InitAlbedoInputBuffer(idLow, idHigh, header.texelCount,
                                              AllocateCreated(AlbedoInputBufferBytes(header.texelCount)));
    emissionInputBuffer = InitEmissionInputBuffer(
        idLow, idHigh, header.texelCount, AllocateCreated(EmissionInputBufferBytes(header.texelCount)));
    // An image of no texels still exists: one byte stands for it.
    const uint32_t allocated = imageBytes ? uint32_t(imageBytes) : 1;
    if ((albedoImage = static_cast<uint8_t*>(AllocateCreated(allocated))))
        std::memset(albedoImage, 0, allocated);
    if ((emissionImage = static_cast<uint8_t*>(AllocateCreated(allocated))))
        std::memset(emissionImage, 0, allocated);
    // These four values are what InputIsCurrent compares later. They are set even if an allocation
    // failed, which is why EnsureInput and the getters also test the pointers.
    preparedTexels = header.texelCount;
    preparedEntries = header.entryCount;
    preparedWidth = width;
    preparedHeight = height;
    return inputColourTable && albedoInputBuffer && emissionInputBuffer && albedoImage && emissionImage;
}

bool LightingSystemRecord::EnsureInput()
{
    const bool made =
        inputColourTable && albedoInputBuffer && emissionInputBuffer && albedoImage && emissionImage;
    // Existing buffers are kept if they still fit the input; otherwise, or if one of them is
    // missing, all of them are rebuilt.
    return (made && InputIsCurrent()) || PrepareInputBuffers();
}

bool LightingSystemRecord::InputIsCurrent()
{
    // Compares counts and sizes, not contents: an input replaced by one with the same texel count,
    // entry count and texture size keeps the present buffers. Input data that is missing or
    // damaged counts as not current.
    const auto* header = static_cast<const InputSamplingHeader*>(GetSamplingData());
    int32_t width = 0, height = 0;
    return header && GetInputTextureSize(width, height) && header->texelCount == preparedTexels &&
           header->entryCount == preparedEntries && width == preparedWidth && height == preparedHeight;
}

uint8_t* LightingSystemRecord::GetAlbedoImage()
{
    // The condition groups as (present and current) or prepared, and only then picks the image. If
    // the rebuild is refused the result is null, even though an older image may still be in the
    // record. A call that has to rebuild returns a zeroed image.
    return (albedoImage && InputIsCurrent()) || PrepareInputBuffers() ? albedoImage : nullptr;
}
uint8_t* LightingSystemRecord::GetEmissionImage()
{
    return (emissionImage && InputIsCurrent()) || PrepareInputBuffers() ? emissionImage : nullptr;
}
void* LightingSystemRecord::GetAlbedoInputBuffer()
{
    return (albedoInputBuffer && InputIsCurrent()) || PrepareInputBuffers() ? albedoInputBuffer : nullptr;
}
void* LightingSystemRecord::GetEmissionInputBuffer()
{
    return (emissionInputBuffer && InputIsCurrent()) || PrepareInputBuffers() ? emissionInputBuffer : nullptr;
}
void* LightingSystemRecord::GetInputColourTable()
{
    // As with the other getters, a rebuild here also replaces the two images and both input
    // buffers, so fetch the pointers again after any change of input.
    return (inputColourTable && InputIsCurrent()) || PrepareInputBuffers() ? inputColourTable : nullptr;
}
