#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/integration/LightingDataReaders.h"
#include "lighting/integration/SortedIdSet.h"
#include "math/Hash128.h"

#include <cstdint>
#include <map>

class LightingTextureData;
struct MaterialColourHeader;
struct ClusterSmallBuffer;

constexpr MemoryCategory kProbeRecordCategory = MemoryCategory(68);

struct alignas(16) ProbeRecord
{
    uint8_t bytes[16];
};

// A probe set's records: u32 count, then count 16-byte records.
struct ProbeRecordList
{
    DynamicArray<ProbeRecord, 16> records{kProbeRecordCategory};

    // Null when the count or the records are cut short, when the count
    // claims more than the file holds, or without memory.
    static ProbeRecordList* Load(LightingReadStream& stream);
    // Nothing for null.
    static void Free(ProbeRecordList* list);
};

// What the registry holds of one lighting system; every pointer is null
// until loaded.
struct LightingSystemRecord
{
    SystemInputData* input = nullptr;
    LightingRawBlob* rawBlob = nullptr;
    RadiosityCore* radiosity = nullptr;
    MaterialData* material = nullptr;
    LightingTextureData* runtimeObject = nullptr;
    ValueGrid* valueTable = nullptr;
    // The cube map of the instance the system's data names (its optional
    // file), null without one.
    CubeMapCore* instance = nullptr;

    // Made on first use from the loaded objects (the runtime's allocator):
    // one 32-bit value per texel of the output at half resolution, twice;
    // the material colours; 4 and 8 bytes per cluster of the input.
    uint32_t* texelBufferA = nullptr;
    uint32_t* texelBufferB = nullptr;
    MaterialColourHeader* materialColours = nullptr;
    ClusterSmallBuffer* clusterVectorBuffer = nullptr;
    ClusterSmallBuffer* clusterPairBuffer = nullptr;

    // Releases every object, loaded and made, and leaves every pointer null.
    void Destroy();

    // False before allocating anything when the radiosity data, the material
    // or the input is missing; otherwise makes the material colours and the
    // cluster buffers, and the two texel buffers anew (zeroed), and is true
    // when all five are there. A member whose allocation fails stays null.
    bool CreateRuntimeObjects();
    // The member, made with the others when it is still null; null when that
    // fails.
    uint32_t* GetTexelBufferA();
    uint32_t* GetTexelBufferB();
    MaterialColourHeader* GetMaterialColours();
    ClusterSmallBuffer* GetClusterVectorBuffer();
    ClusterSmallBuffer* GetClusterPairBuffer();
    // The output at half resolution (width >> 1, height >> 1); false without
    // radiosity data.
    bool GetOutputSize(int32_t& width, int32_t& height) const;

    // The system's input, made together on first use (the runtime's
    // allocator): the albedo and emission images, four bytes per texel at
    // the input texture size, the two input buffers and their colour table.
    // The chart id of each input texel, or null when the data gives none.
    uint8_t* albedoImage = nullptr;
    uint8_t* emissionImage = nullptr;
    void* albedoInputBuffer = nullptr;
    void* emissionInputBuffer = nullptr;
    void* inputColourTable = nullptr;
    const uint32_t* chartMap = nullptr;

    // The input's sampling data and instance table (its third and fourth
    // blocks of types 25 and 26, in either order); null when not loaded, empty
    // or failing its structure check (run on every call, reported).
    const void* GetSamplingData();
    const void* GetInstanceTable();
    // What the input was made for: a reloaded input or radiosity data of
    // other counts or size makes it anew.
    uint32_t preparedTexels = 0;
    uint32_t preparedEntries = 0;
    int32_t preparedWidth = -1;
    int32_t preparedHeight = -1;
    bool InputIsCurrent();
    // All five members, made anew when one is missing or the input is not
    // current; the members stay as they are until the next call.
    bool EnsureInput();
    // The size of the images: the output at half resolution.
    bool GetInputTextureSize(int32_t& width, int32_t& height) const { return GetOutputSize(width, height); }
    // Needs the radiosity data and the sampling data: makes the colour table
    // and both input buffers anew, and both images zeroed; true only when
    // all five exist (a failed one stays null).
    bool PrepareInputBuffers();
    // The member, made with the others when it is still null; null when that
    // fails.
    uint8_t* GetAlbedoImage();
    uint8_t* GetEmissionImage();
    void* GetAlbedoInputBuffer();
    void* GetEmissionInputBuffer();
    void* GetInputColourTable();
};

// What DiffIdSets finds: ids only in the current set, ids only in the wanted.
using IdSetDifference = IdSetChangeList<Hash128, Hash128>;

// The id's position in the set (sorted first when it is sort-pending), or
// the set's end.
Hash128* FindInSortedIdSet(SortedIdSet<Hash128>& set, const Hash128& id);
// 0, with the result left empty, when the two sets' content hashes agree;
// otherwise the ids only in current go to the result's removed list and those
// only in wanted to its added list, in id order, and the count of both.
uint32_t DiffIdSets(SortedIdSet<Hash128>& current, SortedIdSet<Hash128>& wanted, IdSetDifference& result);

// The manager's test whether an id is still wanted.
using LightingWantedTest = bool (*)(const Hash128& id, void* context);

struct ProbeSetRecord
{
    ProbeSetCore* probeSet = nullptr;
    ProbeRecordList* records = nullptr;

    void Destroy();
};

template <class V>
using LightingRecordMap = std::map<Hash128, V, Hash128Order,
                                   StandardAllocator<std::pair<const Hash128, V>, MemoryCategory::Default>>;

// The file loaders: open <folder>/<name of the id and kind> (with the
// fallback folder), read the object and put it (or null) in the slot. False
// when the file does not open, or when nothing could be read and quiet is
// not set (then the name is logged). Quiet and unreadable: true with null.
// The variant picks the suffix of the kinds that have one.
bool LoadSystemInputFile(SystemInputData*& out, const String& folder, const Hash128& id, int32_t variant,
                         bool quiet);
bool LoadRawLightingBlobFile(LightingRawBlob*& out, const String& folder, const Hash128& id, int32_t variant,
                             bool quiet);
bool LoadRadiosityFile(RadiosityCore*& out, const String& folder, const Hash128& id, int32_t variant,
                       bool quiet);
bool LoadMaterialFile(MaterialData*& out, const String& folder, const Hash128& id, int32_t variant,
                      bool quiet);
bool LoadRuntimeObjectFile(LightingTextureData*& out, const String& folder, const Hash128& id,
                           int32_t variant, bool quiet);
bool LoadValueTableFile(ValueGrid*& out, const String& folder, const Hash128& id, int32_t variant,
                        bool quiet);
bool LoadProbeSetFile(ProbeSetCore*& out, const String& folder, const Hash128& id, int32_t variant,
                      bool quiet);
bool LoadProbeRecordsFile(ProbeRecordList*& out, const String& folder, const Hash128& id, int32_t variant,
                          bool quiet);
// The instance cube map's file (kInstanceCubeMapExtension, no suffix).
bool LoadInstanceCubeMapFile(CubeMapCore*& out, const String& folder, const Hash128& id, int32_t variant,
                             bool quiet);

// The registering wrappers: the kind's file loader with variant -1, not
// quiet; a successful load makes (or keeps) the key's record and puts the
// object in its slot, replacing the pointer there (the earlier object stays
// the caller's). A failed load registers nothing.
bool RegisterSystemInput(const String& folder, const Hash128& id,
                         LightingRecordMap<LightingSystemRecord>& map);
bool RegisterRawLightingBlob(const String& folder, const Hash128& id,
                             LightingRecordMap<LightingSystemRecord>& map);
bool RegisterRadiosity(const String& folder, const Hash128& id, LightingRecordMap<LightingSystemRecord>& map);
bool RegisterMaterial(const String& folder, const Hash128& id, LightingRecordMap<LightingSystemRecord>& map);
bool RegisterRuntimeObject(const String& folder, const Hash128& id,
                           LightingRecordMap<LightingSystemRecord>& map);
bool RegisterValueTable(const String& folder, const Hash128& id,
                        LightingRecordMap<LightingSystemRecord>& map);
bool RegisterProbeSet(const String& folder, const Hash128& id, LightingRecordMap<ProbeSetRecord>& map);
bool RegisterProbeRecords(const String& folder, const Hash128& id, LightingRecordMap<ProbeSetRecord>& map);

// The loaded lighting systems and probe sets by key, the keys in use and
// those loaded since the last commit. Loading the same key again keeps its
// record and replaces the loaded object's pointer.
class LightingRegistry
{
public:
    LightingRegistry() = default;
    // Unloads whatever is still loaded.
    ~LightingRegistry();
    LightingRegistry(const LightingRegistry&) = delete;
    LightingRegistry& operator=(const LightingRegistry&) = delete;

    LightingSystemRecord* FindSystem(const Hash128& id);
    ProbeSetRecord* FindProbeSet(const Hash128& id);

    bool LoadSystemInput(const String& folder, const Hash128& id);
    bool LoadRawLightingBlob(const String& folder, const Hash128& id);
    bool LoadMaterial(const String& folder, const Hash128& id);
    // The radiosity data, then the runtime object and the value table; with
    // all three the key goes to the pending systems, otherwise the whole
    // system is unloaded.
    bool LoadSystemOutputs(const String& folder, const Hash128& id);
    // The optional cube map of the instance a loaded system's data names:
    // true without its file (older data has none) and when it loads; false,
    // the file named in the log and the system kept without an instance,
    // when it cannot be read or there is no record of the key.
    bool LoadSystemInstance(const String& folder, const Hash128& id);
    // The probe set, then its records; with both the key goes to the
    // pending probe sets, otherwise the probe set is unloaded.
    bool LoadProbeSet(const String& folder, const Hash128& id);

    // Releases the record's objects and forgets the key everywhere; a key
    // without a record only leaves the key sets.
    void UnloadSystem(const Hash128& id);
    void UnloadProbeSet(const Hash128& id);
    void UnloadAll();
    // Moves the pending keys to the active ones.
    void CommitPending();
    // Asks wanted about every system in key order and unloads the refused
    // ones, in sorted order.
    void UnloadUnwantedSystems(LightingWantedTest wanted, void* context);
    // Unloads the active ids that wanted does not hold (adding is the
    // caller's work); nothing per id when both sets hash alike.
    void UnloadRemovedSystems(SortedIdSet<Hash128>& wanted);
    void UnloadRemovedProbeSets(SortedIdSet<Hash128>& wanted);

    SortedIdSet<Hash128> activeSystems;
    SortedIdSet<Hash128> pendingSystems;
    LightingRecordMap<LightingSystemRecord> systems;
    SortedIdSet<Hash128> activeProbeSets;
    SortedIdSet<Hash128> pendingProbeSets;
    LightingRecordMap<ProbeSetRecord> probeSets;
    // Filled and read by the manager; the registry only holds them.
    SortedIdSet<Hash128> managerIds;
    LightingRecordMap<Hash128> managerMap;
};
