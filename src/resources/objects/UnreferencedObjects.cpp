#include "resources/objects/UnreferencedObjects.h"

#include "app/DeferredRelease.h"
#include "app/PackageRegistry.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/HashFunctions.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/TransformBase.h"
#include "core/system/SystemClock.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptThreads.h"
#include "object/serialize/ReferenceRemapper.h"
#include "scene/script/Coroutine.h"
#include "scene/script/ScriptComponent.h"

namespace
{

constexpr MemoryCategory kCollectionWorkCategory = MemoryCategory(68);

// Classes whose objects reference nothing that the collection must keep.
constexpr int32_t kLeafClasses[] = {27, 28, 43, 78, 84, 89, 115, 117, 142, 147, 149, 150, 158, 171, 187, 188};
constexpr int32_t kStoreLookedUpAssetClass = 142;
constexpr int32_t kScriptComponentClass = 114;
// Managed objects the script heap walk hands back per call.
constexpr int32_t kScriptScanBatchSize = 256;

struct TableEntry : CollectionEntry
{
    // Kept beside the pointer so that the sweep never reads an object that a
    // callback destroyed during marking.
    InstanceId id;
};

enum Phase
{
    kPhaseTable,
    kPhaseRoots,
    kPhaseMarking,
    kPhaseSweep,
    kPhaseCount
};

struct CollectionState
{
    DynamicArray<TableEntry> table{MemoryCategory::Temporary};
    DynamicArray<int32_t> roots{kCollectionWorkCategory};
    // Instance id -> table index of the entries not marked when it was built;
    // the marked bit is set in the value too. The handlers of event list 7
    // mark through it by id.
    ObjectMarkingTable index;
    uint32_t countAtStart = 0;
    uint64_t phaseTicks[kPhaseCount] = {};
};

int32_t ClassOf(const CollectionEntry& entry)
{
    return int32_t(entry.flags & kCollectionClassMask);
}

// Marks the entry an index-map value names; traversed classes go onto the list.
void MarkIndexed(CollectionState& state, uint32_t& value, DynamicArray<int32_t>& list)
{
    value |= kCollectionMarkedBit;
    const uint32_t index = value & ~kCollectionMarkedBit;
    TableEntry& entry = state.table[index];
    entry.flags |= kCollectionMarkedBit;
    if (IsTraversedClass(ClassOf(entry)))
        list.PushBack(int32_t(index));
}

void MarkOnto(CollectionState& state, InstanceId id, DynamicArray<int32_t>& list)
{
    // Neither reserved key of the index may be looked up.
    if (id == 0 || id == -1)
        return;
    auto found = state.index.marks.find(id);
    if (found == state.index.marks.end() || (found->second & kCollectionMarkedBit))
        return;
    MarkIndexed(state, found->second, list);
}

} // namespace

class ReferenceMarker final : public ReferenceRemapFunction
{
public:
    explicit ReferenceMarker(CollectionState& collection)
        : state(collection), work(kCollectionWorkCategory), visitor(kReferenceMarkingTransferFlags, false)
    {
        work.Reserve(state.table.size());
        visitor.SetFunction(this);
    }
    // Every reference of the walked object is marked and left as it is.
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        MarkById(id, *this);
        return id;
    }

    CollectionState& state;
    DynamicArray<int32_t> work;
    // The script heap walk while the script runtime is up, else null: script
    // components are then walked through their managed objects.
    ScriptScanState* scriptScan = nullptr;
    // The cached wrapper of every candidate that has one, to the candidate's id.
    // The walk's objects are matched by address only: once the script runtime
    // runs again after its walk, a collection may have freed what it saw.
    HashMap<const ScriptObject*, InstanceId, MultiplicativeHasher, std::equal_to<const ScriptObject*>,
            kCollectionWorkCategory>
        wrappers{nullptr, reinterpret_cast<const ScriptObject*>(uintptr_t(1))};
    uint32_t processed = 0;
    float milliseconds = 0.0f;
    ReferenceRemapper visitor;
};

bool IsTraversedClass(int32_t persistentClassId)
{
    for (int32_t leaf : kLeafClasses)
    {
        if (leaf == persistentClassId)
            return false;
    }
    return true;
}

void MarkById(InstanceId id, ReferenceMarker& marker)
{
    MarkOnto(marker.state, id, marker.work);
}

namespace
{

void BuildObjectTable(CollectionState& state)
{
    DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
    CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), live, false);
    state.table.Reserve(live.size());
    for (SceneObject* object : live)
    {
        const TypeInfo* type = object->GetTypeInfo();
        uint32_t flags = uint32_t(type ? type->persistentClassId : 0) & kCollectionClassMask;
        if (object->IsPersistent())
            flags |= kCollectionPersistentBit;
        if (object->GetVisibilityFlags() & kKeepWithoutReferencesVisibilityBit)
            flags |= kCollectionKeepBit;
        TableEntry entry;
        entry.object = object;
        entry.flags = flags;
        entry.id = object->GetInstanceId();
        state.table.PushBack(entry);
    }
    live.Free();
}

enum class Seed
{
    kRemove,
    kRoot,
    kCandidate
};

Seed SeedOf(const TableEntry& entry)
{
    const int32_t classId = ClassOf(entry);
    const bool persistent = (entry.flags & kCollectionPersistentBit) != 0;
    if (!persistent && (classId == kEntityClassId || classId == kTransformClassId))
        return Seed::kRemove;
    if (!persistent && entry.object->IsDerivedFrom(Component::GetClassTypeInfo()))
    {
        if (classId != kScriptComponentClass || static_cast<Component*>(entry.object)->GetEntity())
            return Seed::kRoot;
    }
    else if (classId == kStoreLookedUpAssetClass)
        return Seed::kRemove;
    return (entry.flags & kCollectionKeepBit) ? Seed::kRoot : Seed::kCandidate;
}

// Scene hierarchies made at run time and the store's looked-up assets leave the
// table; roots are marked; the rest are candidates.
void SeedRoots(CollectionState& state)
{
    DynamicArray<TableEntry>& table = state.table;
    for (uint32_t i = 0; i < table.size();)
    {
        const Seed seed = SeedOf(table[i]);
        if (seed == Seed::kRemove)
        {
            table[i] = table[table.size() - 1];
            table.ResizeUninitialized(table.size() - 1);
            continue;
        }
        if (seed == Seed::kRoot)
        {
            table[i].flags |= kCollectionMarkedBit;
            if (IsTraversedClass(ClassOf(table[i])))
                state.roots.PushBack(int32_t(i));
        }
        ++i;
    }
}

void BuildIndexMap(CollectionState& state)
{
    uint32_t unmarked = 0;
    for (const TableEntry& entry : state.table)
        unmarked += (entry.flags & kCollectionMarkedBit) == 0;
    state.index.marks.resize(unmarked);
    for (uint32_t i = 0; i < state.table.size(); ++i)
    {
        if ((state.table[i].flags & kCollectionMarkedBit) == 0)
            state.index.marks.insert({state.table[i].id, i});
    }
}

void MarkGlobalRoots(CollectionState& state)
{
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        if (Manager* manager = GetManager(slot))
            MarkOnto(state, InstanceIdOf(manager), state.roots);
    }
    DynamicArray<SceneObject*> packages(MemoryCategory::Temporary);
    GetPackageRegistry()->CollectPackageObjects(packages);
    for (SceneObject* package : packages)
        MarkOnto(state, package->GetInstanceId(), state.roots);
    packages.Free();
}

// The managed wrapper class every engine object's wrapper derives from; null
// while no script runtime with the engine's assembly is up.
ScriptClass* ScriptRootObjectClass()
{
    if (!IsScriptRuntimeLoaded())
        return nullptr;
    const CoreScriptClassTable* classes = PeekCoreScriptClasses();
    return classes ? classes->EngineObjectClass : nullptr;
}

void MapCandidateWrappers(ReferenceMarker& marker)
{
    for (const TableEntry& entry : marker.state.table)
    {
        if (entry.flags & kCollectionMarkedBit)
            continue;
        if (const ScriptObject* wrapper = entry.object->GetScriptObject())
            marker.wrappers.insert({wrapper, entry.id});
    }
}

// Every engine object whose wrapper the script walk reached is in use.
void MarkReachedWrappers(ScriptObject** objects, int32_t count, void* userData)
{
    ReferenceMarker& marker = *static_cast<ReferenceMarker*>(userData);
    for (int32_t i = 0; i < count; ++i)
    {
        auto found = marker.wrappers.find(objects[i]);
        if (found != marker.wrappers.end())
            MarkById(found->second, marker);
    }
}

// A script component keeps what its script's managed objects reference: its
// instance and the enumerators of its running coroutines.
void TraverseScriptComponent(ReferenceMarker& marker, ScriptComponent& component, bool persistent)
{
    if (persistent)
        MarkById(InstanceIdOf(component.GetEntity()), marker);
    MarkById(component.GetScript(), marker);
    if (ScriptObject* instance = component.GetScriptObject())
        ScanScriptObject(instance, marker.scriptScan);
    ListNode& coroutines = component.GetCoroutineList();
    for (ListNode* node = coroutines.next; node && node != &coroutines; node = node->next)
    {
        if (ScriptObject* enumerator = Coroutine::FromLink(node)->enumerator)
            ScanScriptObject(enumerator, marker.scriptScan);
    }
}

void TraverseEntry(ReferenceMarker& marker, int32_t index)
{
    const TableEntry& entry = marker.state.table[uint32_t(index)];
    const bool persistent = (entry.flags & kCollectionPersistentBit) != 0;
    switch (ClassOf(entry))
    {
    case kEntityClassId:
        if (persistent)
        {
            const Entity* entity = static_cast<const Entity*>(entry.object);
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
                MarkById(InstanceIdOf(entity->GetComponentAtIndex(i)), marker);
        }
        break;
    case kTransformClassId:
    {
        const TransformBase* transform = static_cast<const TransformBase*>(entry.object);
        if (persistent)
            MarkById(InstanceIdOf(transform->GetEntity()), marker);
        for (int32_t i = 0; i < transform->GetChildCount(); ++i)
            MarkById(InstanceIdOf(transform->GetChildTransform(i)), marker);
        MarkById(InstanceIdOf(transform->GetParentTransform()), marker);
        break;
    }
    case kScriptComponentClass:
        if (marker.scriptScan)
        {
            if (ScriptComponent* component = AsScriptComponent(entry.object))
            {
                TraverseScriptComponent(marker, *component, persistent);
                break;
            }
        }
        entry.object->TransferReferences(marker.visitor);
        break;
    default:
        entry.object->TransferReferences(marker.visitor);
        break;
    }
}

// The handlers of event list 7 mark by id into the index's walk queue.
void DrainMarkedById(ReferenceMarker& marker)
{
    DynamicArray<int32_t>& queue = marker.state.index.walkQueue;
    while (!queue.empty())
    {
        const InstanceId id = queue[queue.size() - 1];
        queue.ResizeUninitialized(queue.size() - 1);
        auto found = marker.state.index.marks.find(id);
        if (found == marker.state.index.marks.end())
            continue;
        const uint32_t index = found->second & ~kCollectionMarkedBit;
        TableEntry& entry = marker.state.table[index];
        if (entry.flags & kCollectionMarkedBit)
            continue;
        entry.flags |= kCollectionMarkedBit;
        if (IsTraversedClass(ClassOf(entry)))
            marker.work.PushBack(int32_t(index));
    }
}

void DrainWork(ReferenceMarker& marker)
{
    for (;;)
    {
        DrainMarkedById(marker);
        if (marker.work.empty())
            return;
        const int32_t index = marker.work[marker.work.size() - 1];
        marker.work.ResizeUninitialized(marker.work.size() - 1);
        TraverseEntry(marker, index);
        ++marker.processed;
    }
}

void ProcessMarking(ReferenceMarker& marker)
{
    const uint64_t start = ReadHighResolutionCounter();
    DynamicArray<int32_t>& roots = marker.state.roots;
    DrainWork(marker);
    while (!roots.empty())
    {
        const int32_t index = roots[roots.size() - 1];
        roots.ResizeUninitialized(roots.size() - 1);
        TraverseEntry(marker, index);
        ++marker.processed;
        DrainWork(marker);
    }
    marker.milliseconds += CounterTicksToMilliseconds(ReadHighResolutionCounter() - start);
}

// The script walk leaves out the hold of every engine object on its own
// wrapper, so an object found in use keeps its wrapper, and with it whatever
// the wrapper's managed fields reference: the wrappers of the marked objects
// are walked, and marking goes on, until no new object is marked. Leaf
// classes are never traversed, so their wrappers are looked at here too.
void MarkFromWrappersInUse(ReferenceMarker& marker)
{
    // Without room for the notes every round walks every wrapper again; the
    // walk passes over what it has seen, so the rounds still end.
    DynamicArray<uint8_t> walked(kCollectionWorkCategory);
    const bool noted = walked.ResizeInitialized(marker.state.table.size());
    for (;;)
    {
        for (uint32_t i = 0; i < marker.state.table.size(); ++i)
        {
            const TableEntry& entry = marker.state.table[i];
            if ((noted && walked[i]) || (entry.flags & kCollectionMarkedBit) == 0)
                continue;
            if (noted)
                walked[i] = 1;
            if (ScriptObject* wrapper = entry.object->GetScriptObject())
                ScanScriptObject(wrapper, marker.scriptScan);
        }
        if (marker.work.empty() && marker.state.index.walkQueue.empty())
            break;
        ProcessMarking(marker);
    }
    walked.Free();
}

void SweepUnmarked(CollectionState& state)
{
    DynamicArray<int32_t> unmarked(kCollectionWorkCategory);
    DynamicArray<int32_t> scripts(kCollectionWorkCategory);
    for (const TableEntry& entry : state.table)
    {
        if ((entry.flags & kCollectionMarkedBit) == 0)
        {
            unmarked.PushBack(entry.id);
            if (ClassOf(entry) == kScriptComponentClass)
                scripts.PushBack(entry.id);
        }
    }
    // A loose script runs its disable step before it goes, as an unloaded
    // scene's scripts do; one a callback already destroyed is skipped.
    for (InstanceId id : scripts)
    {
        if (ScriptComponent* component = AsScriptComponent(FindLiveObject(id)))
            component->PrepareForUnload();
    }
    scripts.Free();
    if (IsDeferredReleaseThreadRunning())
        ReleaseObjectsById(unmarked.data(), unmarked.size());
    else
    {
        // Without the release thread (tools, tests) each object goes at once; ids
        // that no longer resolve are skipped the same way.
        for (InstanceId id : unmarked)
            DestroyObjectLocked(FindLiveObject(id));
    }
    unmarked.Free();
}

} // namespace

void CollectUnreferencedObjects(uint8_t)
{
    const uint64_t start = ReadHighResolutionCounter();
    CollectionState state;
    state.countAtStart = CountLiveObjects();
    BuildObjectTable(state);
    const uint64_t tableDone = ReadHighResolutionCounter();
    SeedRoots(state);
    BuildIndexMap(state);
    MarkGlobalRoots(state);
    const uint64_t rootsDone = ReadHighResolutionCounter();
    {
        ReferenceMarker marker(state);
        // What live managed objects reference is in use; the walk reports the
        // engine objects' wrappers among them. It starts from the runtime's
        // roots without the handle each engine object holds on its own wrapper:
        // that hold says nothing of whether anything uses the object.
        // The walk starts before the candidates' wrappers are looked at, so
        // that no copy of one left in this frame counts as a stack's.
        if (ScriptClass* rootClass = ScriptRootObjectClass())
        {
            marker.scriptScan =
                BeginScriptReachabilityScan(rootClass, kScriptScanBatchSize, &MarkReachedWrappers, &marker);
            MapCandidateWrappers(marker);
            ScanScriptRoots(marker.scriptScan);
        }
        GetEventCallbackLists().lists[kObjectMarkingEventList].Invoke1(&state.index);
        ProcessMarking(marker);
        if (marker.scriptScan)
        {
            MarkFromWrappersInUse(marker);
            EndScriptReachabilityScan(marker.scriptScan);
        }
        marker.scriptScan = nullptr;
    }
    const uint64_t markingDone = ReadHighResolutionCounter();
    if (CountLiveObjects() != state.countAtStart)
    {
        LogMessage("Objects were created or destroyed while unreferenced objects were being collected", 0, __FILE__,
                   kObjectCountChangedWhileMarkingLine, 1);
    }
    SweepUnmarked(state);
    const uint64_t end = ReadHighResolutionCounter();
    state.phaseTicks[kPhaseTable] = tableDone - start;
    state.phaseTicks[kPhaseRoots] = rootsDone - tableDone;
    state.phaseTicks[kPhaseMarking] = markingDone - rootsDone;
    state.phaseTicks[kPhaseSweep] = end - markingDone;
    const uint32_t now = CountLiveObjects();
    LogFormat("Unloading %d unused objects (%u objects left).\n", int32_t(state.countAtStart) - int32_t(now), now);
    LogFormat("Unloading unused objects took %.3f ms (table %.3f ms, roots %.3f ms, marking %.3f ms, sweep %.3f ms).\n",
              CounterTicksToMilliseconds(end - start), CounterTicksToMilliseconds(state.phaseTicks[kPhaseTable]),
              CounterTicksToMilliseconds(state.phaseTicks[kPhaseRoots]),
              CounterTicksToMilliseconds(state.phaseTicks[kPhaseMarking]),
              CounterTicksToMilliseconds(state.phaseTicks[kPhaseSweep]));
}
