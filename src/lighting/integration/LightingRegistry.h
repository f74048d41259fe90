#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "lighting/integration/LightingDataReaders.h"
#include "lighting/integration/SortedIdSet.h"
#include "math/Hash128.h"

#include <cstdint>
#include <map>

class LightingTextureData;

// The extensions of the lighting data file kinds; the first three take a
// variant suffix.
constexpr const char* kSystemInputExtension = "inp";
constexpr const char* kRadiosityExtension = "rad";
constexpr const char* kProbeSetExtension = "prb";
constexpr const char* kRawLightingBlobExtension = "raw";
constexpr const char* kMaterialExtension = "mat";
constexpr const char* kRuntimeObjectExtension = "rto";
constexpr const char* kValueTableExtension = "vtb";
constexpr const char* kProbeRecordsExtension = "prr";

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

    // Releases every object and leaves every pointer null.
    void Destroy();
};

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

    SortedIdSet<Hash128> activeSystems;
    SortedIdSet<Hash128> pendingSystems;
    LightingRecordMap<LightingSystemRecord> systems;
    SortedIdSet<Hash128> activeProbeSets;
    SortedIdSet<Hash128> pendingProbeSets;
    LightingRecordMap<ProbeSetRecord> probeSets;
};
