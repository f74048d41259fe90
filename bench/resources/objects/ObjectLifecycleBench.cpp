#include "app/DeferredRelease.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/EntityServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "resources/objects/UnreferencedObjects.h"
#include "core/log/LogRecord.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/ValueTransfers.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

// Destroying an entity hierarchy in release batches against the same marking
// pass followed by destroying the objects one by one, each under its own hold
// of the object lock and deleted at once; and the
// unreferenced-object collection with its dense index map against the same
// marking with a standard unordered map as the index.

// An asset that refers to three others.
class LinkedAsset : public Asset
{
    GANNET_CLASS(LinkedAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        for (InstanceId& id : links)
            TransferObjectRef(pass, id, "m_Link", "PPtr<Object>");
    }
    InstanceId links[3] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(LinkedAsset)

namespace
{

// A fresh object system with the classes these benchmarks make, for one
// benchmark: other benchmarks of this binary set up object systems of their own.
struct ObjectWorld
{
    ObjectWorld()
    {
        static bool once = []
        {
            SetMainThreadId(CurrentThreadId());
            InitMemoryManager();
            return true;
        }();
        (void)once;
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterAnchoredTransformClass();
        RegisterClass<LinkedAsset>({340, "LinkedAsset"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        // Other benchmarks release fake objects through fake operations.
        SetObjectReleaseOperations(ObjectReleaseOperations{LockObjectRegistry, UnlockObjectRegistry,
                                                           UnregisterObject, DeleteSceneObject, FindLiveObject});
        // The collection's summary lines stay off the benchmark's output.
        SetLogHook([](int, const char*, va_list) { return false; });
    }
    ~ObjectWorld()
    {
        SetLogHook(nullptr);
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
    }
};

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// An entity with its transform under the parent.
Entity* MakeNode(Transform* parent)
{
    Entity* entity = Make<Entity>();
    auto* transform = Make<Transform>();
    entity->AddComponent(transform);
    if (parent)
        parent->AppendChild(transform);
    return entity;
}

void AppendChildrenFirst(Entity* entity, std::vector<SceneObject*>& out)
{
    const TransformBase* transform = entity->GetTransform();
    for (int32_t i = 0; i < transform->GetChildCount(); ++i)
        AppendChildrenFirst(transform->GetChildTransform(i)->GetEntity(), out);
    out.push_back(entity->GetTransform());
    out.push_back(entity);
}

// objects / 2 entities with a transform each, eight children per entity; the
// objects listed in the order the release batches take them (depth first,
// children before their parents), since the id map's cost depends on the order.
Entity* MakeHierarchy(int objects, std::vector<SceneObject*>& childrenFirst)
{
    std::vector<Entity*> entities{MakeNode(nullptr)};
    for (int i = 1; i < objects / 2; ++i)
        entities.push_back(MakeNode(static_cast<Transform*>(entities[size_t(i - 1) / 8]->GetTransform())));
    childrenFirst.clear();
    AppendChildrenFirst(entities[0], childrenFirst);
    return entities[0];
}

int HierarchySize(const benchmark::State& state)
{
    return int(state.range(0)) > 600 ? BenchSize(int(state.range(0)), 2000) : int(state.range(0));
}

void BM_DestroyEntityHierarchy_OursReleaseBatches(benchmark::State& state)
{
    ObjectWorld world;
    std::vector<SceneObject*> order;
    for (auto _ : state)
    {
        state.PauseTiming();
        Entity* root = MakeHierarchy(HierarchySize(state), order);
        StartDeferredReleaseThread();
        state.ResumeTiming();
        DestroyObjectWithChecks(root, false);
        state.PauseTiming();
        StopDeferredReleaseThread();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * HierarchySize(state));
}
BENCHMARK(BM_DestroyEntityHierarchy_OursReleaseBatches)->Arg(600)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DestroyEntityHierarchy_PeerOneLockEach(benchmark::State& state)
{
    ObjectWorld world;
    std::vector<SceneObject*> order;
    for (auto _ : state)
    {
        state.PauseTiming();
        Entity* root = MakeHierarchy(HierarchySize(state), order);
        state.ResumeTiming();
        // The same marking pass, then each object destroyed on its own.
        int32_t total = 0;
        MarkHierarchyForDestruction(root, total);
        for (SceneObject* object : order)
            DestroySceneObject(object);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * HierarchySize(state));
}
BENCHMARK(BM_DestroyEntityHierarchy_PeerOneLockEach)->Arg(600)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A ring of assets, each referring to the next three, kept by the first: every
// object is reachable, so each collection marks them all and releases none.
struct AssetRing
{
    std::vector<LinkedAsset*> assets;
    explicit AssetRing(int count)
    {
        for (int i = 0; i < count; ++i)
            assets.push_back(Make<LinkedAsset>());
        for (int i = 0; i < count; ++i)
        {
            for (int k = 0; k < 3; ++k)
                assets[size_t(i)]->links[k] = assets[size_t((i + k + 1) % count)]->GetInstanceId();
        }
        assets[0]->SetVisibilityFlags(kKeepWithoutReferencesVisibilityBit);
    }
    ~AssetRing()
    {
        for (LinkedAsset* asset : assets)
            DestroySceneObject(asset);
    }
};

int RingSize()
{
    return BenchSize(100000, 1000);
}

void BM_CollectUnreferencedObjects_OursDenseIndex(benchmark::State& state)
{
    ObjectWorld world;
    AssetRing ring(RingSize());
    for (auto _ : state)
        CollectUnreferencedObjects(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * RingSize());
}
BENCHMARK(BM_CollectUnreferencedObjects_OursDenseIndex)->Unit(benchmark::kMillisecond);

// The same table, roots and marking walk, indexed by a standard unordered map.
class UnorderedMarker final : public ReferenceRemapFunction
{
public:
    struct Entry
    {
        SceneObject* object;
        uint32_t flags;
    };
    UnorderedMarker() : visitor(kReferenceMarkingTransferFlags, false) { visitor.SetFunction(this); }
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        if (id == 0)
            return id;
        auto found = index.find(id);
        if (found != index.end() && !(table[size_t(found->second)].flags & kCollectionMarkedBit))
        {
            table[size_t(found->second)].flags |= kCollectionMarkedBit;
            work.push_back(found->second);
        }
        return id;
    }
    void Run()
    {
        DynamicArray<SceneObject*> live(MemoryCategory::Temporary);
        CollectObjectsOfClass(SceneObject::GetClassTypeInfo(), live, false);
        table.clear();
        table.reserve(live.size());
        std::vector<int> roots;
        for (SceneObject* object : live)
        {
            uint32_t flags = 0;
            if (object->GetVisibilityFlags() & kKeepWithoutReferencesVisibilityBit)
            {
                flags |= kCollectionMarkedBit;
                roots.push_back(int(table.size()));
            }
            table.push_back({object, flags});
        }
        live.Free();
        index.clear();
        index.reserve(table.size());
        for (size_t i = 0; i < table.size(); ++i)
        {
            if (!(table[i].flags & kCollectionMarkedBit))
                index.emplace(table[i].object->GetInstanceId(), int(i));
        }
        work.clear();
        work.reserve(table.size());
        for (int root : roots)
        {
            table[size_t(root)].object->TransferReferences(visitor);
            while (!work.empty())
            {
                const int next = work.back();
                work.pop_back();
                table[size_t(next)].object->TransferReferences(visitor);
            }
        }
    }
    std::vector<Entry> table;
    std::unordered_map<InstanceId, int> index;
    std::vector<int> work;
    ReferenceRemapper visitor;
};

void BM_CollectUnreferencedObjects_PeerUnorderedMapIndex(benchmark::State& state)
{
    ObjectWorld world;
    AssetRing ring(RingSize());
    UnorderedMarker marker;
    for (auto _ : state)
        marker.Run();
    state.SetItemsProcessed(int64_t(state.iterations()) * RingSize());
}
BENCHMARK(BM_CollectUnreferencedObjects_PeerUnorderedMapIndex)->Unit(benchmark::kMillisecond);

} // namespace
