/*
 * Keeps the world's id maps of lights, systems, probe sets, instances, volumes and cube maps,
 * along with the per-light slots and the cross links between objects. A light goes into map A, B
 * or C; a new A or B light also gets a slot in the records, placed by its index in the map, so
 * maps and slot lists have to change together. Added objects get slots for the lights already
 * present and links to the systems their data names, with null holding the place of an absent one.
 * Removal clears links to an object before releasing it.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"

#include <cstring>

namespace
{
constexpr const char* kWorldRegistriesLabel = "WorldRegistries";
constexpr int32_t kVisibilityItem = 2;

// The kind is the first 32-bit word of a descriptor. It is copied out, so the pointer needs no
// particular alignment, but four bytes must be readable. SetLight applies this to the incoming
// descriptor and to the stored copy alike.
uint32_t RequestLightKind(const void* descriptor)
{
    uint32_t kind;
    std::memcpy(&kind, descriptor, sizeof(kind));
    return kind;
}

// Decides which instances carry light slots. ScheduledLightingWorld::InsertLightSlot and
// AddInstance must keep using the same test, or an instance could get a slot for a late light
// without having those of the earlier ones. A null instance or null data answers false.
bool WorldInstanceHasSampleSet(const LightingInstance* instance)
{
    return instance && instance->Data() && GetLightingIntegrationHooks().lightingDataHasSampleSet(instance->Data());
}

// A record's registry-A slot at the index: its visibility buffer, a zero id, -1.
template <class Record>
void InsertRecordSlotA(Record& record, int32_t index, int32_t size, bool withByte)
{
    LightingLightTables& tables = record.LightTables();
    if (index > tables.lightIds.Count())
        return;
    // Nothing reaches the light's points until its visibility is written.
    void* block = record.AllocateBlock(size);
    if (block)
        std::memset(block, 0, size_t(size));
    // The slot goes in first: if that fails, the block is given back and the id, value and byte
    // lists keep their lengths. A null block still makes a slot, so a failed allocation does not
    // shift the indices of the lights after it.
    if (!record.InsertLightSlot(index, block))
    {
        record.FreeBlock(block);
        return;
    }
    tables.lightIds.InsertAt(index, LightingObjectId{});
    // Values and bytes are checked against their own counts because these lists can be shorter
    // than the id list; the plain world's InsertLightSlot, for one, adds no byte.
    if (index <= tables.lightValues.Count())
        tables.lightValues.InsertAt(index, 0xFFFFFFFFu);
    if (withByte && index <= tables.lightBytes.Count())
        tables.lightBytes.InsertAt(index, 0);
}

// B slots follow the A slots in one list. The id list has entries for A lights alone, so its count
// is where B starts: with three A lights, B light 1 goes to slot 4. A B slot has no block and no
// id, value or byte entry.
template <class Record>
void InsertRecordSlotB(Record& record, int32_t index)
{
    record.InsertLightSlot(index + record.LightTables().lightIds.Count(), nullptr);
}
} // namespace

// Adds a light or updates the one with the same id. The descriptor is copied, so the caller's own
// need not outlive the call. The result is the request's change bits, not a success code: an
// accepted light without such bits returns zero, just as a refused one does.
uint32_t LightingWorld::SetLight(const LightingLightRequest& request)
{
    if (!request.descriptor)
        return 0;
    const uint32_t kind = RequestLightKind(request.descriptor);
    // The registry A kind wins over the request's registryB; for other kinds that field picks B or
    // C. If it differs from the last call, the light is not found in its new map and is built
    // there as a new one.
    const int map = kind == kLightingRegistryALightKind ? kLightMapA : request.registryB ? kLightMapB : kLightMapC;
    const uint32_t size = m_BlockFormat ? m_BlockFormat->DescriptorSize(request.descriptor) : 0;
    if (size == 0)
    {
        // An empty handle would be read as a light record by the solves.
        LightingReport(ReportSeverity::Error, "LightingWorld: light %08x%08x%08x%08x of unknown kind %u is refused",
                       request.id.Word(3), request.id.Word(2), request.id.Word(1), request.id.Word(0), kind);
        return 0;
    }
    auto* entry = static_cast<LightingLightEntry*>(m_Maps[map].Find(request.id));
    // The stored buffer was sized for the old kind, and the copy below writes as many bytes as the
    // new kind needs. A change of kind therefore drops the entry and follows the path of a new
    // light, slot included.
    if (entry && RequestLightKind(entry->handle) != kind)
    {
        RemoveRegistryLightEntry(map, request.id);
        entry = nullptr;
    }
    if (!entry)
    {
        void* handle = LightingRuntimeAllocate(size, 16, __FILE__, __LINE__, kWorldRegistriesLabel);
        entry = handle ? static_cast<LightingLightEntry*>(LightingRuntimeAllocate(
                             uint32_t(sizeof(LightingLightEntry)), 8, __FILE__, __LINE__, kWorldRegistriesLabel))
                       : nullptr;
        if (!entry)
        {
            LightingRuntimeFree(handle, __FILE__, __LINE__, kWorldRegistriesLabel);
            ReportLightingAllocationFailure(size, 1, kWorldRegistriesLabel);
            return 0;
        }
        *entry = {handle, 0, 1, 0};
        // The position the map gives is also the light's slot index, so this must come before
        // InsertLightSlot. If it fails, both allocations still belong to this method and are freed
        // here.
        const int32_t index = m_Maps[map].Insert(request.id, entry);
        if (index < 0)
        {
            LightingRuntimeFree(handle, __FILE__, __LINE__, kWorldRegistriesLabel);
            LightingRuntimeFree(entry, __FILE__, __LINE__, kWorldRegistriesLabel);
            return 0;
        }
        if (map != kLightMapC)
            InsertLightSlot(index, kind);
        // An id is meant to sit in one map. The others are cleared once the new entry is in place,
        // as when a light moves from C to B, so a failed allocation above leaves the old entry in
        // the other map untouched.
        for (int other = kLightMapA; other <= kLightMapC; ++other)
            if (other != map)
                RemoveRegistryLightEntry(other, request.id);
        entry->changed = 1;
    }
    std::memcpy(entry->handle, request.descriptor, size);
    entry->key = request.key;
    entry->layerMask = request.layerMask;
    // Bits accumulate, so a change that is still standing survives a second update with fewer
    // bits. A new entry starts from 1 and is therefore marked even when the request's bits are
    // zero.
    entry->changed |= request.changed;
    return request.changed;
}

void LightingWorld::RemoveRegistryLightEntry(int map, const LightingObjectId& id)
{
    if (map == kLightMapA)
        RemoveLightA(id);
    else if (map == kLightMapB)
        RemoveLightB(id);
    else
        RemoveLightC(id);
}

void LightingWorld::RemoveLight(const LightingObjectId& id)
{
    RemoveLightA(id);
    RemoveLightB(id);
    RemoveLightC(id);
}

void LightingWorld::RemoveAllLights()
{
    for (int map = kLightMapA; map <= kLightMapC; ++map)
    {
        LightingIdMap<void*>& lights = m_Maps[map];
        while (lights.Count() > 0)
        {
            // The id is copied because it has to outlive the map entry. Remove reports the index
            // the light had, which names the slot to take out of the records; C lights have no
            // slots and skip that step.
            const LightingObjectId id = lights.KeyAt(0);
            int32_t index = -1;
            auto* entry = static_cast<LightingLightEntry*>(lights.Remove(id, index));
            if (map != kLightMapC)
                RemoveLightSlot(index, map == kLightMapA);
            if (entry)
                LightingRuntimeFree(entry->handle, __FILE__, __LINE__, kWorldRegistriesLabel);
            LightingRuntimeFree(entry, __FILE__, __LINE__, kWorldRegistriesLabel);
        }
    }
}

void LightingWorld::InsertSystemLightSlots(int32_t index, uint32_t kind, bool withByte)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
    {
        auto* system = static_cast<LightingSystem*>(systems.ValueAt(i));
        if (!system || !system->Data())
            continue;
        if (kind == kLightingRegistryALightKind)
            InsertRecordSlotA(*system, index, hooks.systemDataSize(system->Data(), kVisibilityItem), withByte);
        else
            InsertRecordSlotB(*system, index);
    }
}

void LightingWorld::InsertLightSlot(int32_t index, uint32_t kind)
{
    InsertSystemLightSlots(index, kind, false);
}

// System slots get their byte entry here, and instances with a sample set get the slot as well.
// SetLight calls this once for a new A or B light; a second call would put the slots out of step
// with the map.
void ScheduledLightingWorld::InsertLightSlot(int32_t index, uint32_t kind)
{
    InsertSystemLightSlots(index, kind, true);
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
    {
        auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i));
        if (!WorldInstanceHasSampleSet(instance))
            continue;
        if (kind == kLightingRegistryALightKind)
            InsertRecordSlotA(*instance, index, hooks.instanceDataSize(instance->Data(), kVisibilityItem), true);
        else
            InsertRecordSlotB(*instance, index);
    }
}

namespace
{
// These must equal the run states of WorldUpdateState in WorldUpdateCycle.cpp: 2 for object jobs,
// 4 for solver jobs, 6 for volume jobs. The removals compare m_UpdateState with them to learn
// whether the work list may hold the object, so renumbering one side alone would leave removed
// objects queued.
constexpr int32_t kSolverPhaseState = 4;
constexpr int32_t kObjectPhaseState = 2;
constexpr int32_t kVolumePhaseState = 6;
} // namespace

bool ScheduledLightingWorld::RemoveSystem(const LightingCommandArgsE* arguments)
{
    auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(arguments->id));
    if (!system)
        return false;
    if (m_UpdateState == kObjectPhaseState || m_UpdateState == kSolverPhaseState)
    {
        UnqueueWork(system);
        const uint32_t updateId = system->Id().Word(0);
        // The solver collection pushes one id word per system, so one match is erased and the
        // search ends.
        for (int32_t i = 0; i < m_UpdateIds.Count(); ++i)
            if (m_UpdateIds[i] == updateId)
            {
                m_UpdateIds.EraseAt(i);
                break;
            }
    }
    UnbindInstanceOutput(system, arguments->id);
    ForgetObject(system);
    // The callback receives true for a pair value of exactly 1, while ReleaseUnlessKept keeps the
    // object for any nonzero value. A value of 2 would thus keep the system but pass false here.
    system->OnWorldRemoval(arguments->pair == 1);
    return ReleaseUnlessKept(kSystemMap, system, arguments);
}

// Probe sets and instances leave alike: only the solver phase holds their
// work, and a probe set's going changes what the lights' change records see.
template <class Object>
bool ScheduledLightingWorld::RemoveSolvedObject(int32_t map, const LightingCommandArgsE* arguments,
                                                bool changesRecords)
{
    auto* object = static_cast<Object*>(m_Maps[map].Find(arguments->id));
    if (!object)
        return false;
    if (m_UpdateState == kSolverPhaseState)
        UnqueueWork(object);
    ForgetObject(object);
    object->OnWorldRemoval(arguments->pair == 1);
    // The change records hold a pointer to the probe set's blob, so the flag makes ReportChanges
    // rebuild them in the next begin state.
    if (changesRecords)
        m_ChangesPending = 1;
    return ReleaseUnlessKept(map, object, arguments);
}

// With pair at zero, the id leaves the map before the object goes to PushRelease, so no later
// lookup through the map can return it. With another value the object stays findable under its id
// and nothing is released. Both outcomes return true; the callers return false for an unknown id.
bool ScheduledLightingWorld::ReleaseUnlessKept(int32_t map, LightingObject* object,
                                               const LightingCommandArgsE* arguments)
{
    if (arguments->pair != 0)
        return true;
    int32_t index = -1;
    m_Maps[map].Remove(arguments->id, index);
    PushRelease(object);
    return true;
}

bool ScheduledLightingWorld::RemoveProbeSet(const LightingCommandArgsE* arguments)
{
    return RemoveSolvedObject<LightingProbeSet>(kProbeSetMap, arguments, true);
}

bool ScheduledLightingWorld::RemoveInstance(const LightingCommandArgsE* arguments)
{
    return RemoveSolvedObject<LightingInstance>(kInstanceMap, arguments, false);
}

// Differs from RemoveSystem in checking the volume phase instead of the solver phase, and in
// making no removal callback.
bool ScheduledLightingWorld::RemoveVolume(const LightingCommandArgsE* arguments)
{
    auto* volume = static_cast<LightingObject*>(m_Maps[kVolumeMap].Find(arguments->id));
    if (!volume)
        return false;
    if (m_UpdateState == kObjectPhaseState || m_UpdateState == kVolumePhaseState)
        UnqueueWork(volume);
    // The instance keys' links point into its cells.
    UnbindInstanceOutput(volume, arguments->id);
    ForgetObject(volume);
    return ReleaseUnlessKept(kVolumeMap, volume, arguments);
}

bool LightingWorld::SetEnvironmentCubeMap(const LightingObjectId& id, int32_t faceSize, const void* faces)
{
    // The product is formed in 64 bits so that sizes past the 32-bit limit show up: a face size of
    // 6688 gives 4,294,017,024 bytes and passes, 6689 gives 4,295,301,216 and is refused. Zero and
    // negative sizes become zero bytes and fail the same test. The caller's faces must hold this
    // many bytes, as they are copied whole.
    const uint64_t bytes = faceSize > 0 ? uint64_t(faceSize) * uint64_t(faceSize) * 96u : 0;
    if (bytes == 0 || bytes > 0xFFFFFFFFu || !faces)
    {
        LightingReport(ReportSeverity::Error, "LightingWorld: environment cube map %08x%08x%08x%08x of face size %d is refused",
                       id.Word(3), id.Word(2), id.Word(1), id.Word(0), faceSize);
        return false;
    }
    LightingIdMap<void*>& cubeMaps = m_Maps[kCubeMapMap];
    auto* cube = static_cast<LightingCubeMap*>(cubeMaps.Find(id));
    // A cube map of another face size is replaced by a new object. With an equal size the object
    // stays and its texels are overwritten in place, so pointers to it remain good.
    if (cube && cube->FaceSize() != faceSize)
    {
        int32_t index = -1;
        cubeMaps.Remove(id, index);
        LightingObject::Release(cube);
        cube = nullptr;
    }
    if (!cube)
    {
        cube = LightingCubeMap::Create(faceSize, m_Parameters[4]);
        if (!cube || !cube->Texels() || cubeMaps.Insert(id, cube) < 0)
        {
            LightingObject::Release(cube);
            return false;
        }
    }
    std::memcpy(cube->Texels(), faces, size_t(bytes));
    return true;
}

void LightingWorld::RemoveEnvironmentCubeMap(const LightingObjectId& id)
{
    LightingIdMap<void*>& cubeMaps = m_Maps[kCubeMapMap];
    auto* cube = static_cast<LightingCubeMap*>(cubeMaps.Find(id));
    if (!cube)
        return;
    // Systems name their cube map by id in the light tables, so they are found by comparing ids
    // and marked changed here, while ForgetObject deals with the holders of pointers. Both steps
    // need to come before the release.
    LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(systems.ValueAt(i));
            system && system->LightTables().environmentId == id)
            system->LightTables().worldFlags |= kLightingRecordSystemChanged;
    // Probe sets and instances that point at it are marked changed with
    // their pointer cleared: the entry is destroyed next.
    ForgetObject(cube);
    int32_t index = -1;
    cubeMaps.Remove(id, index);
    LightingObject::Release(cube);
}

namespace
{
// A system's update flag that has its inputs solved on its next step.
constexpr uint32_t kSystemForcedSolve = 0x2;

// Visits every system, probe set and instance lit by the environment with
// its own id. A system and a probe set carry the environment the host gave
// them; an instance names the one it is lit by in its tables.
template <class Visit>
void ForEachLitObject(LightingIdMap<void*>* maps, const LightingObjectId& environmentId, Visit visit)
{
    // The visitor may add or remove cube maps but must leave these three maps alone, because they
    // are walked by index and a change would shift entries under the loop. Exactly one of the
    // three object pointers is non-null in a call, which is how the visitor tells the type.
    LightingIdMap<void*>& systems = maps[LightingWorld::kSystemMap];
    for (int32_t i = 0; i < systems.Count(); ++i)
        if (auto* system = static_cast<LightingSystem*>(systems.ValueAt(i)); system && system->EnvironmentId() == environmentId)
            visit(systems.KeyAt(i), system, static_cast<LightingProbeSet*>(nullptr), static_cast<LightingInstance*>(nullptr));
    LightingIdMap<void*>& probeSets = maps[LightingWorld::kProbeSetMap];
    for (int32_t i = 0; i < probeSets.Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(probeSets.ValueAt(i));
            probeSet && probeSet->EnvironmentId() == environmentId)
            visit(probeSets.KeyAt(i), static_cast<LightingSystem*>(nullptr), probeSet, static_cast<LightingInstance*>(nullptr));
    LightingIdMap<void*>& instances = maps[LightingWorld::kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
        if (auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i));
            instance && instance->LightTables().environmentId == environmentId)
            visit(instances.KeyAt(i), static_cast<LightingSystem*>(nullptr), static_cast<LightingProbeSet*>(nullptr), instance);
}
} // namespace

// Stores the faces as a cube map under the own id of each object lit by the environment. Refused
// or failed ones are left out of the returned count, and the walk goes on. Systems are matched by
// EnvironmentId rather than by the table id overwritten below, so a second call with the same
// environment still finds them.
int32_t LightingWorld::SetObjectEnvironments(const LightingObjectId& environmentId, int32_t faceSize, const void* faces)
{
    int32_t given = 0;
    ForEachLitObject(m_Maps, environmentId,
                     [&](const LightingObjectId& id, LightingSystem* system, LightingProbeSet*, LightingInstance*) {
                         if (!SetEnvironmentCubeMap(id, faceSize, faces))
                             return;
                         // The system is lit by the cube map of its own id.
                         if (system)
                             system->LightTables().environmentId = id;
                         ++given;
                     });
    return given;
}

void LightingWorld::ClearObjectEnvironments(const LightingObjectId& environmentId)
{
    ForEachLitObject(m_Maps, environmentId,
                     [&](const LightingObjectId& id, LightingSystem* system, LightingProbeSet* probeSet, LightingInstance*) {
                         // Objects without a cube map of their own are passed over, which spares
                         // them a needless new solve.
                         if (!m_Maps[kCubeMapMap].Contains(id))
                             return;
                         RemoveEnvironmentCubeMap(id);
                         // What the sky lit is solved again without it.
                         if (system)
                             system->SetUpdateFlags(system->UpdateFlags() | kSystemForcedSolve);
                         if (probeSet)
                             probeSet->PendingByte() = 1;
                     });
}

namespace world_add_system_detail
{

// The systems the data names, by id.
template <class Visit>
void ForEachReferencedId(const void* data, int32_t kind, Visit visit)
{
    // Null data counts as naming nothing. The visitor gets the position along with the id because
    // the reference lists are indexed by it. The walk ends at the first id the hook cannot
    // deliver, so later positions are not visited.
    if (!data)
        return;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t count = hooks.getReferencedSystemCount(data, kind);
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t words[4] = {};
        if (!hooks.getReferencedSystemId(data, kind, i, words))
            return;
        visit(i, LightingObjectId::FromWords(words[0], words[1], words[2], words[3]));
    }
}

const void* ActiveInputData(const LightingSystem& system)
{
    const LightingSurfaceSet* active = system.ActiveSurfaceSet();
    return active ? active->Data() : nullptr;
}

// Entry i of the list holds the object (the list grown with nulls as needed).
template <class T>
void StoreAt(LightingVector<T>& list, int32_t index, T value)
{
    // Storing at index 3 in a list of one element pushes nulls until the count is 4, then writes.
    // If a push fails, the value is dropped and the nulls already added stay.
    while (list.Count() <= index)
        if (!list.PushBack(T{}))
            return;
    list[index] = value;
}

} // namespace world_add_system_detail

bool LightingWorld::AddSystem(LightingSystem* system)
{
    using namespace world_add_system_detail;
    if (!system)
        return false;
    system->SetCreationParameter(m_Parameters[4]);
    // RegisterSystem rebuilds slots, ids and values but leaves the bytes alone, so they are
    // refilled here with one zero per A light.
    LightingVector<uint8_t>& bytes = system->LightTables().lightBytes;
    bytes.Clear();
    for (int32_t i = 0; i < m_Maps[kLightMapA].Count(); ++i)
        bytes.PushBack(0);
    // Has to be decided before RegisterSystem puts the id into the map. A system without active
    // input data counts as not new: it is registered, but neither bound nor linked.
    const bool isNew = ActiveInputData(*system) != nullptr && !m_Maps[kSystemMap].Contains(system->Id());
    // A newcomer's output reaches the instance keys that name it at once.
    if (isNew)
        BindOutputToInstances(system);
    if (!RegisterSystem(system))
        return false;
    if (system->Data())
    {
        system->CreateStates();
        system->Operation16();
    }
    if (isNew)
        LinkSystem(system);
    return true;
}

bool LightingWorld::RegisterSystem(LightingSystem* system)
{
    if (!system)
        return false;
    LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    if (!systems.Contains(system->Id()) && systems.Insert(system->Id(), system) < 0)
        return false;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    if (const void* input = world_add_system_detail::ActiveInputData(*system); system->Data() && input)
    {
        const int32_t stateSize = hooks.getSystemSolverStateSize(system->Data(), input);
        void* memory = stateSize > 0 ? system->AllocateBlock(stateSize) : nullptr;
        void* state = memory ? hooks.buildSystemSolverState(memory, system->Data(), input) : nullptr;
        if (memory && !state)
            system->FreeBlock(memory);
        // A system added again keeps the state its solves built up.
        if (state && system->SolverState())
            system->FreeBlock(state);
        else if (state)
            system->SetSolverState(state);
    }
    // The slots are made anew: A lights then B lights.
    while (system->SlotBlocks().Count() > 0)
        system->RemoveLightSlot(system->SlotBlocks().Count() - 1);
    // Emptied before the slots are made, because InsertRecordSlotB takes the id count as the
    // number of A slots; leftover ids would send the B slots too far back.
    LightingLightTables& tables = system->LightTables();
    tables.lightIds.Clear();
    tables.lightValues.Clear();
    const int32_t size = system->Data() ? hooks.systemDataSize(system->Data(), kVisibilityItem) : -1;
    for (int32_t i = 0; i < m_Maps[kLightMapA].Count(); ++i)
    {
        void* block = size > 0 ? system->AllocateBlock(size) : nullptr;
        if (block)
            std::memset(block, 0, size_t(size));
        // A failure ends the A part early. The id count still equals the A slots that were made,
        // so the B slots follow directly after them.
        if (!system->InsertLightSlot(i, block))
        {
            system->FreeBlock(block);
            break;
        }
        tables.lightIds.PushBack(LightingObjectId{});
        tables.lightValues.PushBack(0xFFFFFFFFu);
    }
    for (int32_t i = 0; i < m_Maps[kLightMapB].Count(); ++i)
        InsertRecordSlotB(*system, i);
    tables.worldFlags |= kRegisteredSystemFlags;
    return true;
}

void LightingWorld::LinkSystem(LightingSystem* system)
{
    using namespace world_add_system_detail;
    if (!system)
        return;
    const LightingObjectId id = system->Id();
    LightingIdMap<void*>& systems = m_Maps[kSystemMap];
    LightingVector<LightingObject*>& sources = system->LightTables().referenced;
    sources.Clear();
    ForEachReferencedId(ActiveInputData(*system), kLightingSurfaceSetData, [&](int32_t, const LightingObjectId& named) {
        // An absent system is stored as null to hold its position. If the data names B and C and C
        // is missing, the list is [B, null]; when C is added, its own LinkSystem call stores it at
        // index 1 in the loop below.
        sources.PushBack(static_cast<LightingSystem*>(systems.Find(named)));
    });
    for (int32_t i = 0; i < systems.Count(); ++i)
    {
        auto* other = static_cast<LightingSystem*>(systems.ValueAt(i));
        if (!other || other == system)
            continue;
        ForEachReferencedId(ActiveInputData(*other), kLightingSurfaceSetData, [&](int32_t index, const LightingObjectId& named) {
            if (named == id)
                StoreAt<LightingObject*>(other->LightTables().referenced, index, system);
        });
    }
    LightingIdMap<void*>& probeSets = m_Maps[kProbeSetMap];
    for (int32_t i = 0; i < probeSets.Count(); ++i)
        if (auto* probeSet = static_cast<LightingProbeSet*>(probeSets.ValueAt(i)))
            ForEachReferencedId(probeSet->Blob(), kLightingProbeSetData, [&](int32_t index, const LightingObjectId& named) {
                if (!(named == id))
                    return;
                StoreAt<LightingObject*>(probeSet->Referenced(), index, system);
                probeSet->SetWorldFlag(true);
            });
    LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    for (int32_t i = 0; i < instances.Count(); ++i)
        if (auto* instance = static_cast<LightingInstance*>(instances.ValueAt(i)))
            ForEachReferencedId(instance->Data(), kLightingInstanceData, [&](int32_t index, const LightingObjectId& named) {
                if (!(named == id))
                    return;
                LightingLightTables& tables = instance->LightTables();
                StoreAt<LightingObject*>(tables.referenced, index, system);
                // Pointer and value share an index and are written together; AddInstance leaves
                // null and zero there while the system is absent.
                StoreAt<uint32_t>(tables.referencedValues, index, system->Value());
                tables.worldFlags |= kLightingRecordInstanceChanged;
            });
}

bool LightingWorld::AddProbeSet(LightingProbeSet* probeSet)
{
    using namespace world_add_system_detail;
    m_ChangesPending = 1;
    if (!probeSet || !probeSet->Blob())
        return false;
    LightingObjectId id;
    std::memcpy(&id, probeSet->Blob(), sizeof(id));
    LightingIdMap<void*>& probeSets = m_Maps[kProbeSetMap];
    const bool isNew = !probeSets.Contains(id);
    if (isNew && probeSets.Insert(id, probeSet) < 0)
        return false;
    probeSet->SetValid(true);
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t probes = hooks.getProbeCount(probeSet->Blob());
    const int32_t sections = hooks.lightingDataSectionCount(probeSet->Blob());
    const int32_t larger = probes > sections ? probes : sections;
    if (larger > 0)
    {
        auto* scratch = AllocateCountedArray<uint32_t>(uint32_t(larger), 16, __FILE__, __LINE__, kWorldRegistriesLabel);
        if (scratch)
            std::memset(scratch, 0, 4 * size_t(larger));
        // The old array goes even if the new allocation failed. Storing null then keeps the probe
        // set from holding a freed pointer.
        FreeCountedArray(probeSet->WorkArray(), __FILE__, __LINE__, kWorldRegistriesLabel);
        probeSet->SetWorkArray(scratch);
    }
    if (probes > 0)
    {
        auto* offsets = AllocateCountedArray<uint32_t>(uint32_t(probes), 16, __FILE__, __LINE__, kWorldRegistriesLabel);
        auto* indices = AllocateCountedArray<uint32_t>(uint32_t(probes), 16, __FILE__, __LINE__, kWorldRegistriesLabel);
        // Bytes: one a coefficient; floats: four.
        const uint32_t stride = uint32_t(probeSet->Stride());
        // Offsets are in bytes. With a stride of 12, probe 2 starts at 2 * 12 = 24 for byte
        // coefficients and at 4 * 2 * 12 = 96 for floats.
        const bool bytes = probeSet->ByteCoefficients() != nullptr;
        for (int32_t i = 0; offsets && i < probes; ++i)
            offsets[i] = bytes ? uint32_t(i) * stride : 4u * uint32_t(i) * stride;
        for (int32_t i = 0; indices && i < probes; ++i)
            indices[i] = uint32_t(i);
        for (int32_t slot : {0, 1})
            FreeCountedArray(probeSet->CountedArray(slot), __FILE__, __LINE__, kWorldRegistriesLabel);
        probeSet->SetCountedArray(0, offsets);
        probeSet->SetCountedArray(1, indices);
    }
    if (isNew)
    {
        LightingVector<LightingObject*>& named = probeSet->Referenced();
        named.Clear();
        ForEachReferencedId(probeSet->Blob(), kLightingProbeSetData, [&](int32_t, const LightingObjectId& system) {
            named.PushBack(static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(system)));
        });
    }
    return true;
}

// Builds slots and outputs first, then enters the map, then fills the references. An instance
// added again gets fresh slots and counted arrays but keeps its solver state, bound outputs and
// reference lists.
bool LightingWorld::AddInstance(LightingInstance* instance)
{
    using namespace world_add_system_detail;
    if (!instance)
        return false;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    LightingIdMap<void*>& instances = m_Maps[kInstanceMap];
    const bool isNew = !instances.Contains(instance->Id());
    LightingLightTables& tables = instance->LightTables();
    if (WorldInstanceHasSampleSet(instance))
    {
        if (!instance->SolverState())
        {
            // An instance's data carries its input description: its sample set.
            const void* input = instance->Data();
            const int32_t stateSize = hooks.getInstanceSolverStateSize(instance->Data(), input);
            void* memory = stateSize > 0 ? instance->AllocateBlock(stateSize) : nullptr;
            void* state = memory ? hooks.buildInstanceSolverState(memory, instance->Data(), input) : nullptr;
            if (memory && !state)
                instance->FreeBlock(memory);
            instance->SetSolverState(state);
        }
        // The layout is that of RegisterSystem, A slots and then B slots. The byte list is rebuilt
        // here too, as no caller fills it for instances.
        while (instance->SlotBlocks().Count() > 0)
            instance->RemoveLightSlot(instance->SlotBlocks().Count() - 1);
        tables.lightIds.Clear();
        tables.lightValues.Clear();
        tables.lightBytes.Clear();
        const int32_t size = hooks.instanceDataSize(instance->Data(), kVisibilityItem);
        for (int32_t i = 0; i < m_Maps[kLightMapA].Count(); ++i)
        {
            void* block = size > 0 ? instance->AllocateBlock(size) : nullptr;
            if (block)
                std::memset(block, 0, size_t(size));
            if (!instance->InsertLightSlot(i, block))
            {
                instance->FreeBlock(block);
                break;
            }
            tables.lightIds.PushBack(LightingObjectId{});
            tables.lightValues.PushBack(0xFFFFFFFFu);
            tables.lightBytes.PushBack(0);
        }
        for (int32_t i = 0; i < m_Maps[kLightMapB].Count(); ++i)
            InsertRecordSlotB(*instance, i);
    }
    if (isNew && instance->Data() && hooks.lightingDataHasOutputs(instance->Data()))
    {
        // Bound output k belongs to output key k, so a missing system is pushed as null instead of
        // being skipped, and an entry is added when the instance has none at k.
        LightingVector<void*>& bound = instance->BoundOutputs();
        bound.Clear();
        bool needsParameterBuffer = false;
        const int32_t keys = hooks.lightingDataOutputKeyCount(instance->Data());
        for (int32_t k = 0; k < keys; ++k)
        {
            uint32_t words[4] = {};
            if (!hooks.lightingDataOutputKey(instance->Data(), k, words))
                break;
            const LightingObjectId key = LightingObjectId::FromWords(words[0], words[1], words[2], words[3]);
            auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(key));
            if (!bound.PushBack(system))
                break;
            if (k >= instance->EntryCount())
                instance->AddEntryBlocks(nullptr, nullptr);
            if (!system)
                continue;
            AttachInstanceKeyOutput(instance, system, k);
            if (k < instance->EntryCount())
                instance->SetEntryStatus(k, system->OutputKind());
            needsParameterBuffer = needsParameterBuffer || system->OutputKind() != 0;
        }
        if (needsParameterBuffer)
            EnsureInstanceParameterBuffer(instance);
    }
    if (isNew && instances.Insert(instance->Id(), instance) < 0)
        return false;
    tables.worldFlags |= kLightingRecordInstanceChanged;
    const int32_t named = instance->Data() ? hooks.getReferencedSystemCount(instance->Data(), kLightingInstanceData) : 0;
    if (named > 0)
    {
        for (int32_t slot : {0, 1})
        {
            auto* array = AllocateCountedArray<uint32_t>(uint32_t(named), 16, __FILE__, __LINE__, kWorldRegistriesLabel);
            if (array)
                std::memset(array, 0, 4 * size_t(named));
            FreeCountedArray(instance->CountedArray(slot), __FILE__, __LINE__, kWorldRegistriesLabel);
            instance->SetCountedArray(slot, array);
        }
        if (isNew)
        {
            auto* indices = static_cast<uint32_t*>(instance->CountedArray(1));
            tables.referenced.Clear();
            tables.referencedValues.Clear();
            ForEachReferencedId(instance->Data(), kLightingInstanceData, [&](int32_t index, const LightingObjectId& id) {
                auto* system = static_cast<LightingSystem*>(m_Maps[kSystemMap].Find(id));
                tables.referenced.PushBack(system);
                tables.referencedValues.PushBack(system ? system->Value() : 0u);
                if (system && indices && index < named)
                    indices[index] = system->Value();
            });
        }
    }
    return true;
}
