#pragma once

#include "lighting/runtime/base/LightingIdMap.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/base/SHChannel9.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/objects/LightingWorldOperations.h"

#include <atomic>
#include <cstdint>

// The world's two float settings that are not 1 or 0.
constexpr float kLightingWorldSettingC1 = 0.25f;
constexpr float kLightingWorldSettingC2 = 4.0f;

class LightingJobRunner;
class LightingVolume;
class LightingStopQuery;
class LightingWorld;

// Told on the worker thread before anything else runs there.
class LightingThreadStartHook
{
public:
    virtual ~LightingThreadStartHook() = default;
    virtual void ThreadStarting(LightingWorld* world) = 0;
};

// Told on the worker thread when it begins and ends, and of the step marker.
class LightingThreadObserver
{
public:
    virtual ~LightingThreadObserver() = default;
    virtual void ThreadBegins() {}
    virtual void ThreadEnds() {}
    virtual void Marker(uint32_t value, const char* label) { (void)value, (void)label; }
};

// What a world is built from: the context's settings words 5, 2, 3, 4 and
// 14, the low byte of word 15, then words 8, 11, 9, 10, 12 and 13.
struct LightingWorldCreation
{
    int32_t parameters[5];
    uint8_t creationByte;
    LightingTimingStats* statistics;
    LightingObject* extension;
    LightingJobRunner* jobRunner;
    LightingStopQuery* stopQuery;
    int32_t further[2];
};
// words: the context's sixteen settings words, pointer-sized on this build.
LightingWorldCreation LightingWorldCreationFromSettings(const uintptr_t words[16]);

// An ordered map from 32-bit keys to 32-bit counts, in one sorted vector.
class LightingKeyCountMap
{
public:
    struct Entry
    {
        uint32_t key;
        int32_t count;
    };

    int32_t Count() const { return m_Entries.Count(); }
    const Entry& At(int32_t index) const { return m_Entries[index]; }
    // False when the entry could not be added.
    bool Set(uint32_t key, int32_t count);
    // Null when absent.
    const Entry* Find(uint32_t key) const;
    void Erase(uint32_t key);
    void Clear() { m_Entries.Clear(); }
    void Destroy() { m_Entries.Destroy(); }

private:
    int32_t LowerBound(uint32_t key) const;
    LightingVector<Entry> m_Entries;
};

// A light of a light registry: a 16-byte aligned copy of its descriptor and
// its key, layer mask and changed flag; the world frees both blocks.
struct LightingLightEntry
{
    void* handle;
    uint32_t key;
    uint32_t layerMask;
    uint8_t changed;
};

// What SetLight enters: the light's id, its descriptor (first word the
// light kind), key, layer mask, the registry-B byte and the changed byte.
struct LightingLightRequest
{
    LightingObjectId id;
    const void* descriptor;
    uint32_t key;
    uint32_t layerMask;
    uint8_t registryB;
    uint8_t changed;
};
constexpr uint32_t kLightingRegistryALightKind = 2;

// One change record of an update cycle.
struct LightingChangeRecord
{
    uint8_t bytes[208];
};

// The fields of a change record, one per reported probe set.
struct LightingChangeRecordFields
{
    float transform[16];
    const void* data;
    uint32_t objectFlags;
    uint32_t w[3];
    float fifthSetting;
    uint32_t w4;
    // The probe set's float and byte coefficient storage (addresses, 0:
    // none); only one of them when the set keeps both.
    uintptr_t d1, d2;
    float values[2];
    // Filled by the integration's record preparation.
    uint8_t derived[84];
    // Bits 0 and 1 from the preparation; bit 2: the transform is the reference.
    uint32_t flags;
};
static_assert(sizeof(LightingChangeRecordFields) == sizeof(LightingChangeRecord));
constexpr uint32_t kChangeRecordReferenceTransform = 0x4;
// The reference transform is the identity, within this on every element.
constexpr float kChangeRecordReferenceTolerance = 1.0e-5f;

// The request of a system's timed solve.
struct LightingSolveRequest
{
    const void* auxiliary;
    const void* data;
    void* workBlock;
    int32_t rowPitch;
    int32_t firstDimension;
    float scale;
    uint32_t valueA;
    uint32_t valueB;
    float encodingFactor;
    uint8_t reserved[64];
};

// Read-back requests: the object's id first; the outputs are cleared first,
// so that a failed look-up leaves them empty. Every copy belongs to the caller.
struct LightingLightDataRequest
{
    LightingObjectId objectId;
    LightingObjectId lightId;
    // Made with LightingRuntimeAllocateUnaligned: free with LightingRuntimeFreeUnaligned.
    void* copy;
    int32_t size;
};

struct LightingVisibilityRequest
{
    LightingObjectId objectId;
    LightingObjectId lightId;
    // Copied into the record's slot (the record's slot size of bytes).
    const void* visibility;
};

struct LightingProbeCoefficientsRequest
{
    LightingObjectId id;
    // One SHChannel9 a probe each, freed with LightingRuntimeFree.
    SHChannel9* red;
    SHChannel9* green;
    SHChannel9* blue;
    int32_t probes;
    // Coefficients filled per channel (at most 9).
    int32_t count;
};

// A copy of one of a system's blocks, made with alignment 16: free it with
// LightingRuntimeFree. size is its byte count (0 with no copy).
struct LightingSystemCopyRequest
{
    LightingObjectId id;
    void* copy;
    int32_t size;
};

// What a world call hands the world's method: the target id and a pointer.
struct WorldCallPayload
{
    LightingObjectId target;
    void* pointer;
};

// A copy of the elements of a system's output buffer for one key: count
// elements of the buffer's format, freed with LightingRuntimeFree.
struct LightingKeyOutputRequest
{
    LightingObjectId id;
    uint32_t key;
    uint32_t count;
    void* copy;
    int32_t size;
};

struct LightingCubeMapRequest
{
    LightingObjectId id;
    bool wantCopy;
    int32_t faceSize;
    // 6 x n x n 16-byte texels, freed with LightingRuntimeFree.
    void* copy;
};

// The 8-bit probe coefficient decode: c = (b0 x u)^2 x scale, then (bj - m) x c x h.
constexpr float kProbeByteScale = 1.0f / 255.0f;
constexpr float kProbeByteBias = 127.5f;
constexpr float kProbeByteFactor = 2.0f / 255.0f;

// What a volume's bake is given: the change records and their count (or the
// change-record provider with no list and count 0), the volume's cells and
// their count, two zero words and the world's bake flag.
struct LightingBakeBlock
{
    const void* records;
    int32_t recordCount;
    void* provider;
    void* cells;
    int32_t cellCount;
    uint32_t zero[2];
    uint8_t bakeFlag;
};

// What a probe set's solves and kernels are given: the data, the target and
// its argument, the kind and three arguments, 1 / the step divisor, the
// environment buffer of the cube map registered under the set's id (the sky
// its own input reads), the parameter (a constant when pending),
// the worker's workspace and the probe set's own work buffer.
struct LightingProbeSetBlock
{
    const void* data;
    void* target;
    uint32_t targetArgument;
    int32_t kind;
    uint32_t arguments[3];
    float stepFactor;
    const void* environment;
    float parameter;
    void* workspace;
    void* workBuffer;
    // The results of the systems the set names (matched by their ids) and the
    // set's own coefficients, coefficientCount floats per channel a probe.
    const void* const* results;
    int32_t resultCount;
    float* coefficients;
    int32_t coefficientCount;
};
// The probe update's settings: the parameter's scale, the parameter above
// which a probe set gets its own work buffer, and the constant a pending set
// is solved with.
constexpr float kProbeSetParameterScale = 1.0f;
constexpr float kProbeSetBufferThreshold = 0.5f;
constexpr float kProbeSetPendingParameter = 1.0f;

// What a system input's solves are given: the input's data, the system's
// output arrays, the world's mode, the scale (base scale x mode scale), the
// parameter (a constant when the input is dirty or the system forced), the
// input's first value and, in modes 1 and 2, its three further values, the
// environment buffer of the cube map registered under the system's id (the
// sky the solve's environment input reads), the worker's workspace and the
// system's own solver state.
struct LightingSystemSolveBlock
{
    const void* data;
    void* outputs;
    int32_t mode;
    float scale;
    float parameter;
    uint32_t firstValue;
    float furtherValues[3];
    uint8_t hasFurtherValues;
    const void* environment;
    void* workspace;
    // The results the input's solve may read (matched by their ids) and the
    // texels of the surface it writes, rows rowPitch bytes apart.
    const void* const* results;
    int32_t resultCount;
    void* texels;
    int32_t rowPitch;
    void* solverState;
};
// The constant a dirty or forced input is solved with, and the factor of the
// solve costs in the statistics.
constexpr float kSystemSolveConstantParameter = 1.0f;
constexpr double kSystemSolveCostFactor = 1.0;

// What an instance's direct solve is given: the data, the first argument,
// the third (direct only), the face mode and its parameter, the intensity
// (base scale x mode scale), operation 9's value, each face's operation-6
// value and the environment buffer of the cube map registered under the
// instance's id (the sky its solve reads); then the shown results of the
// systems its data names (matched by their ids) and the texel storage of
// its six faces, which the solve writes.
struct LightingInstanceSolveBlock
{
    const void* data;
    uint32_t firstArgument;
    uint32_t thirdArgument;
    int32_t faceMode;
    int32_t modeParameter;
    float intensity;
    float value;
    float faceValues[6];
    const void* environment;
    const void* const* results;
    int32_t resultCount;
    void* faces[6];
};

// The light descriptors' block format: the byte size of a descriptor from
// its first word, the light kind.
class LightingBlockFormat : public LightingObject
{
public:
    virtual uint32_t DescriptorSize(const void* descriptor) const;
};

// The world's first layer: registries by id, the release list, the command
// queue, the change records and the settings.
class LightingWorld : public LightingWorldOperations
{
public:
    static constexpr int kMapCount = 8;
    static constexpr int kSystemMap = 0;
    static constexpr int kCubeMapMap = 1;
    static constexpr int kProbeSetMap = 2;
    static constexpr int kInstanceMap = 3;
    static constexpr int kVolumeMap = 4;
    static constexpr int kFirstLightMap = 5;
    // The scheduling tree's standing entry.
    static constexpr uint32_t kSchedulingRootKey = 0;
    static constexpr int32_t kSchedulingRootCount = -1;

    explicit LightingWorld(const LightingWorldCreation& creation);
    ~LightingWorld() override;

    void ResetRegistries();

    // The light registries and the records' per-light tables (defined with
    // the registries). Registry A is map 5, B map 6, C map 7.
    static constexpr int kLightMapA = 5;
    static constexpr int kLightMapB = 6;
    static constexpr int kLightMapC = 7;
    // Operation 18: something the next step must see changed.
    bool SettingsChanging() override;
    void RemoveLightA(const LightingObjectId& id);
    void RemoveLightB(const LightingObjectId& id);
    void RemoveLightC(const LightingObjectId& id);
    // Operation 53: a light's slot leaves every record whose tables hold it.
    virtual void RemoveLightSlot(int32_t index, bool registryA);
    // Adds or replaces a light: kind 2 in A, else B or C by the request's
    // byte. The result carries the request's changed byte; a kind the block
    // format does not size is refused (0, nothing changes).
    uint32_t SetLight(const LightingLightRequest& request);
    // The environment cube map of the id: n x n texels per face, copied from
    // faces (6 n^2 16-byte texels); a face size below 1 or too large is refused.
    bool SetEnvironmentCubeMap(const LightingObjectId& id, int32_t faceSize, const void* faces);
    // Systems lit by it are marked (flags value 2), references to it cleared.
    void RemoveEnvironmentCubeMap(const LightingObjectId& id);
    // The sky of every system, probe set and instance lit by the environment
    // of the id: the faces become the cube map registered under the object's
    // own id, whose environment buffer its solves read as their environment
    // input. The number of objects given the sky.
    int32_t SetObjectEnvironments(const LightingObjectId& environmentId, int32_t faceSize, const void* faces);
    // Takes those cube maps away again; the objects solve anew without them.
    void ClearObjectEnvironments(const LightingObjectId& environmentId);
    // Removes the id from A, B and C in that order.
    void RemoveLight(const LightingObjectId& id);
    void RemoveAllLights();
    // A light came at the index of its registry (kind 2: A, else B): every
    // record with data gets its slot.
    virtual void InsertLightSlot(int32_t index, uint32_t kind);
    // Every system with data gets the light's slot (with its registry-A byte
    // when asked).
    void InsertSystemLightSlots(int32_t index, uint32_t kind, bool withByte);
    // Clears every reference to the object (the first per record).
    void ForgetObject(LightingObject* object);
    void UnbindInstanceOutput(void* output, const LightingObjectId& outputId);
    void ClearLights();
    // Returns the number of instances.
    int32_t MarkAllChanged();
    void SetUpdateCounts(int32_t count);
    void CountDownUpdates();
    int64_t SumProbeSetResultSizes();
    int64_t SumProbeSetSectionSizes();
    // The worker thread: started once (suspended, affinity set, resumed); it
    // drains the ring after every wake-up until a stop command ran.
    void StartWorker();
    bool StepLimitReached() const { return m_PendingSteps.load() >= m_Settings.stepLimit; }
    void SetThreadStartHook(LightingThreadStartHook* hook) { m_ThreadStartHook = hook; }
    void SetThreadObserver(LightingThreadObserver* observer) { m_ThreadObserver = observer; }
    void SetAffinityMask(uint32_t mask) { m_AffinityMask = mask; }
    void SetMarkerValue(uint32_t value) { m_MarkerValue = value; }
    const LightingThread& WorkerThread() const { return m_WorkerThread; }
    bool Changed() const { return m_Changed != 0; }
    void SetChanged(bool changed) { m_Changed = changed ? 1 : 0; }
    bool SetKeyValue(uint32_t key, int32_t value);
    void RemoveKey(uint32_t key);
    // Times the system's solve and records it under the system data's id.
    void MeasureSystemUpdate(LightingSystem* system);

    // The work the volume bakes counts into the work counter (atomically).
    uint64_t WorkCounter() const { return m_WorkCounter.load(); }
    // The change records' provider, fed instead of the records; not owned.
    void SetChangeRecordProvider(void* provider) { m_ChangeRecordProvider = provider; }

    // Adding systems: one zero byte per registry-A light; registered with
    // its per-light slots (a visibility block of SystemDataSize item 2 per A
    // light, null per B light), zero ids, -1 values and flags 0x10; a new
    // system with an active surface set is linked with the objects that name
    // it. A registered id keeps its object, only its slots and flags are made
    // anew.
    bool AddSystem(LightingSystem* system);
    bool RegisterSystem(LightingSystem* system);
    void LinkSystem(LightingSystem* system);
    static constexpr uint32_t kRegisteredSystemFlags = 0x10;
    // Adding a probe set (keyed by the id at the head of its blob): changes
    // pending; a zeroed scratch array (4 bytes per element of the larger of
    // the blob's probe and section counts), the offset table of each probe's
    // coefficients (bytes or floats by its storage) and the index table; a
    // new set resolves the systems its blob names. A registered id keeps its entry.
    bool AddProbeSet(LightingProbeSet* probeSet);
    // Adding an instance (keyed by its id): with a sample set, a visibility
    // block (InstanceDataSize item 2), zero id, -1 and zero byte per
    // registry-A light and a null slot per registry-B light; a new instance
    // binds its output keys to the systems they name (null for none) with
    // their two buffers and status, and resolves the systems its data names
    // (their output index in the index array); the value and index arrays
    // are zeroed counted arrays of that count. A registered id keeps its entry.
    bool AddInstance(LightingInstance* instance);
    // Adding a volume (keyed by its id): a registered id keeps its entry;
    // changes pending either way.
    bool AddVolume(LightingVolume* volume);

    // Every instance key that names the system's selected input (the id at
    // the head of its data) is bound to the system: the key's link, its
    // status (the system's output kind) and, for a kind not 0, the
    // instance's parameter buffer. A system without a selected input binds
    // nothing.
    void BindOutputToInstances(LightingSystem* output);
    // The key's first buffer becomes a link of seven words (the input data's
    // element count, the texel size of its encoding, its row pitch, its
    // first extent, its encoding, the world's two output settings) when the
    // system has a selected input with data; otherwise a volume of the
    // system's id gets the key's second buffer, its volume link.
    static constexpr int32_t kInstanceKeyLinkWords = 7;
    void AttachInstanceKeyOutput(LightingInstance* instance, const LightingSystem* output, int32_t key);
    // Made once from the data's size; false when it cannot be had.
    bool EnsureInstanceParameterBuffer(LightingInstance* instance);
    // The world's two output settings the links carry (0 here).
    virtual int32_t OutputSetting(int index) const { (void)index; return 0; }

    // A parameter block applied to every system with data and a parameter
    // state (its state-changed byte set), then to every instance with a
    // parameter buffer; returns the number of instances.
    int32_t ApplyToAllA(const void* block);
    int32_t ApplyToAllB(const void* block);
    // The system's parameter set to 0 (state-changed byte), set to a new
    // value (value-written and parameter-changed bytes; the same value does
    // nothing), or marked changed; an instance's parameter buffer reset.
    void ResetSystemParameter(const LightingObjectId& id);
    void SetSystemParameter(const LightingObjectId& id, float value);
    void MarkSystemParameterChanged(const LightingObjectId& id);
    void ResetInstanceParameter(const LightingObjectId& id);

    // Queries, setters and read-back.
    bool FindInstance(const LightingObjectId& id, LightingInstance*& instance) const;
    void SetProbeSetTransform(const LightingObjectId& id, const float transform[16]);
    // Every set must serve one system (the id at the head of its data);
    // warnings, and nothing changes, for no set, sets of two systems or an
    // unknown system.
    bool AssignSystemInputs(LightingSurfaceSet* const* inputs, int32_t count, int32_t activeIndex);
    bool ClearSystemInputs(const LightingObjectId& id);
    // The system's slot of a registry-B light takes the visibility; operation
    // 18 runs when that changed the slot.
    bool SetSystemLightVisibilityB(const LightingVisibilityRequest& request);
    // The same, then a registry-A light's slot of the system, or the light's
    // slot of an instance with a sample set (operation 18 for a changed B slot).
    bool SetLightVisibility(const LightingVisibilityRequest& request);
    void GetProbeSetCoefficients(LightingProbeCoefficientsRequest& request);
    void GetEnvironmentCubeMap(LightingCubeMapRequest& request);
    // A registry-A light's slot of the system (SystemDataSize item 2), else a
    // registry-B light's (item 0).
    void CopySystemLightData(LightingLightDataRequest& request);
    // The same, and for an instance with a sample set with InstanceDataSize.
    void CopyInstanceLightData(LightingLightDataRequest& request);
    // The system's solver state (its state size) into the caller's buffer of
    // capacity bytes: the bytes copied, 0 without a state or when the
    // buffer is too small (with a warning).
    int32_t CopySystemData(const LightingObjectId& id, void* buffer, int32_t capacity);
    // The same into a new block.
    void CopySystemDataNew(LightingSystemCopyRequest& request);
    // The system's colour, emission and weight arrays (sized by the output
    // size queries of its data) and its auxiliary output array.
    void CopySystemPartA(LightingSystemCopyRequest& request);
    void CopySystemPartB(LightingSystemCopyRequest& request);
    void CopySystemPartC(LightingSystemCopyRequest& request);
    void CopySystemPartD(LightingSystemCopyRequest& request);
    // The elements of the system's output buffer for the key, when it has one.
    void CopySelectedInputOutput(LightingKeyOutputRequest& request);
    // The system's parameter state (the byte output size of its data).
    void CopySystemParameterState(LightingSystemCopyRequest& request);
    // The payload's pointer is the address of a pointer that receives the
    // target system's texel buffer (SystemTexelReadBack.h), made with
    // LightingRuntimeAllocate; null for an unknown id or a system whose
    // runtime holds no colour array.
    void RequestObjectData(WorldCallPayload* request);
    // Two arrays of pointers with room for 4 entries each; a failure is
    // reported and leaves that array empty.
    static void InitPointerPair(LightingVector<void*>& first, LightingVector<void*>& second);
    static void DestroyPointerPair(LightingVector<void*>& first, LightingVector<void*>& second);

    LightingIdMap<void*>& Map(int index) { return m_Maps[index]; }
    const LightingKeyCountMap& SchedulingTree() const { return m_Scheduling; }
    LightingVector<LightingChangeRecord>& ChangeRecords() { return m_ChangeRecords; }
    int32_t CreationParameter(int index) const { return m_Parameters[index]; }
    uint8_t CreationByte() const { return m_CreationByte; }
    LightingTimingStats* Statistics() const { return m_Statistics; }
    uint64_t BusyTime() const { return m_BusyTime; }
    bool ChangesReported() const { return m_ChangesReported != 0; }
    uint32_t ReportCounter() const { return m_ReportCounter; }
    LightingBlockFormat* BlockFormat() const { return m_BlockFormat; }

protected:
    void FreeLights();
    void RemoveRegistryLightEntry(int map, const LightingObjectId& id);
    // The worker's busy time, reported when a step finished.
    void CommandExecuted(uint64_t start) override;
    static void* WorkerEntry(void* world);
    uint32_t WorkerMain();

    LightingThreadStartHook* m_ThreadStartHook = nullptr;
    LightingThreadObserver* m_ThreadObserver = nullptr;
    uint32_t m_AffinityMask = 0xFFFFFFFFu;
    uint32_t m_MarkerValue = 0;

    int32_t m_Parameters[5];
    uint8_t m_CreationByte;
    LightingIdMap<void*> m_Maps[kMapCount];
    LightingKeyCountMap m_Scheduling;
    LightingVector<LightingChangeRecord> m_ChangeRecords;
    uint64_t m_BusyTime = 0;
    LightingTimingStats* m_Statistics;
    uint8_t m_ChangesReported = 0;
    uint32_t m_ReportCounter = 0;
    LightingBlockFormat* m_BlockFormat = nullptr;
    uint32_t m_StatisticsEvents = 0;
    uint8_t m_Changed = 0;
    std::atomic<uint64_t> m_WorkCounter{0};
    void* m_ChangeRecordProvider = nullptr;
};
