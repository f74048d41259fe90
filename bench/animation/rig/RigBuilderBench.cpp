/*
 * Benchmarks rig building, humanoid pose access and node pruning on real entity hierarchies, so
 * the object system has to be running before a fixture is made. EnsureObjectSystem starts it, and
 * the constructors of Humanoid and Wide call it first. Each fixture turns a flat node list into
 * linked entities through MakeHierarchy, then stays alive as a function-local static. The rig
 * benchmarks therefore share one hierarchy, and the two pruning benchmarks share one node list,
 * which RunPrune hands to either function.
 */
#include "../../../tests/animation/rig/RigFixtureNodes.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/HumanoidPoseAdapter.h"
#include "animation/rig/RigBuilder.h"
#include "core/hash/Crc32.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/Asset.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

// The rig builder's paths that run at a script's request or in the generator:
// building a humanoid rig of 60 bones with both hands, one humanoid pose read
// and one written through the pose adapter, and the pruning of a 2,000-node
// list beside the literal form that rescans the list for every child (so that
// a quadratic blow-up of the name comparisons would show).

namespace
{
void EnsureObjectSystem()
{
    // A static initialised by a lambda runs its body once, however many fixtures ask for it. Keep
    // the order of the steps: types are registered before BuildIdTables, and the message registry
    // is initialised from the type registry after that.
    static bool ready = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterCharacterRig();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        BuildCrc32Table();
        BuildRigNameLists();
        return true;
    }();
    (void)ready;
}

// The unchecked cast holds because the type info comes from T itself. T has to be registered
// already, so EnsureObjectSystem must have run.
template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

Transform* TransformOf(Entity* entity)
{
    return static_cast<Transform*>(entity->GetTransform());
}

// Parents must precede their children in nodes, because a parent is looked up among the entities
// made so far. The result has the same indices as nodes.
std::vector<Entity*> MakeHierarchy(const std::vector<RigFixtureNode>& nodes)
{
    std::vector<Entity*> entities;
    for (const RigFixtureNode& node : nodes)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(node.name.c_str());
        entity->AddComponent(Make<Transform>());
        if (node.parent >= 0)
        {
            TransformOf(entities[size_t(node.parent)])->AppendChild(TransformOf(entity));
            // Global positions become offsets from the parent: a parent at (0, 1, 0) and a child
            // at (0, 1.5, 0) give (0, 0.5, 0). A plain difference is enough because this function
            // sets no rotation or scale.
            TransformOf(entity)->SetLocalPosition(node.global - nodes[size_t(node.parent)].global);
        }
        entities.push_back(entity);
    }
    return entities;
}

// The fixture humanoid (53 nodes) with seven twist and prop bones more: 60.
struct Humanoid
{
    Humanoid()
    {
        EnsureObjectSystem();
        nodes = RigFixtureNodes::HumanoidNodes();
        for (RigFixtureNode& node : nodes)
            node.described = true;
        // Fixed before the loop, so the extra bones hang only from fixture nodes and never from
        // one another; with 53 nodes, the seven parents are 0, 7, 14 and so on up to 42.
        const int32_t count = int32_t(nodes.size());
        for (int32_t i = 0; nodes.size() < 60; ++i)
            nodes.push_back({"Extra" + std::to_string(i), (i * 7) % count, Vector3(0, 1, 0.1f * float(i)), -1, true});
        entities = MakeHierarchy(nodes);
        description = RigFixtureNodes::DescriptionOf(nodes);
        rig = Make<CharacterRig>();
        BuildCharacterRig(*rig, entities[0], description, kHumanoidRigMode, {0, 1});
    }
    std::vector<RigFixtureNode> nodes;
    std::vector<Entity*> entities;
    RigBuildDescription description;
    CharacterRig* rig = nullptr;
};

Humanoid& GetHumanoid()
{
    static Humanoid humanoid;
    return humanoid;
}

void BM_Gannet_BuildCharacterRigHumanoid60(benchmark::State& state)
{
    Humanoid& h = GetHumanoid();
    // Kept apart from the shared rig, so rebuilding does not disturb the one the pose adapters
    // use.
    CharacterRig* rig = Make<CharacterRig>();
    for (auto _ : state)
    {
        String error = BuildCharacterRig(*rig, h.entities[0], h.description, kHumanoidRigMode, {0, 1});
        benchmark::DoNotOptimize(error);
    }
    state.counters["nodes"] = double(rig->GetData()->skeleton->nodeCount);
    DestroySceneObject(rig);
}
BENCHMARK(BM_Gannet_BuildCharacterRigHumanoid60)->Unit(benchmark::kMillisecond);

void BM_Gannet_HumanoidPoseAdapterGetPose(benchmark::State& state)
{
    Humanoid& h = GetHumanoid();
    HumanoidPoseAdapter adapter(h.rig, TransformOf(h.entities[0]));
    Vector3 position;
    Quaternion rotation;
    std::array<float, HumanoidPoseAdapter::kValueCount> values{};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(adapter.GetPose(position, rotation, values.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Gannet_HumanoidPoseAdapterGetPose)->Unit(benchmark::kMicrosecond);

void BM_Gannet_HumanoidPoseAdapterSetPose(benchmark::State& state)
{
    Humanoid& h = GetHumanoid();
    HumanoidPoseAdapter adapter(h.rig, TransformOf(h.entities[0]));
    Vector3 position;
    Quaternion rotation;
    std::array<float, HumanoidPoseAdapter::kValueCount> values{};
    // Starts from a pose read through the adapter, then changes one value; each iteration writes
    // this same pose.
    adapter.GetPose(position, rotation, values.data());
    values[0] = 0.2f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(adapter.SetPose(position, rotation, values.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Gannet_HumanoidPoseAdapterSetPose)->Unit(benchmark::kMicrosecond);

// ---- pruning ---------------------------------------------------------------------------------------

// 2,000 nodes: a chain spine every 40 nodes with bushes of leaves beside it;
// one human bone record per 40 nodes names a leaf deep in the tree.
struct Wide
{
    Wide()
    {
        EnsureObjectSystem();
        std::vector<RigFixtureNode> nodes;
        nodes.push_back({"Root", -1, Vector3(), -1, true});
        int32_t spine = 0;
        // Node 0 is the root, and each group adds one spine and 39 leaves: Spine1 with Leaf2 to
        // Leaf40, then Spine41 under Spine1. The cap of 2000 shortens the last group, Spine1961,
        // to 38 leaves, which makes 50 groups and 50 bone records.
        while (nodes.size() < 2000)
        {
            nodes.push_back({"Spine" + std::to_string(nodes.size()), spine, Vector3(), -1, true});
            spine = int32_t(nodes.size()) - 1;
            for (int i = 0; i < 39 && nodes.size() < 2000; ++i)
                nodes.push_back({"Leaf" + std::to_string(nodes.size()), spine, Vector3(), -1, true});
            HumanSlotRecord record;
            record.boneName = nodes.back().name.c_str();
            description.humanBones.push_back(record);
        }
        entities = MakeHierarchy(nodes);
        CollectRigNodes(*TransformOf(entities[0]), list, {});
    }
    std::vector<Entity*> entities;
    RigBuildDescription description;
    RigNodeList list;
};

Wide& GetWide()
{
    static Wide wide;
    return wide;
}

// The literal walk: for every node from the last, every child's name against
// every node at or after it, and the removals moving the rest down.
void PruneLiterally(RigNodeList& nodes, const RigBuildDescription& description)
{
    // Counts down without wrapping below zero, as the test precedes the decrement. Going from the
    // last node means that a child listed after its parent has been kept or removed before the
    // parent looks for it.
    for (size_t i = nodes.size(); i-- > 0;)
    {
        bool stays = FindHumanSlotByNodeName(nodes[i].name, description) != nullptr;
        const Transform& transform = *nodes[i].transform;
        for (int32_t c = 0; !stays && c < transform.GetChildCount(); ++c)
        {
            const char* childName = transform.GetChildTransform(c)->GetEntity()->GetName();
            // Each child name may run through the rest of the list, so the cost grows with the
            // product of children and nodes.
            for (size_t j = i; !stays && j < nodes.size(); ++j)
                stays = std::strcmp(nodes[j].name.c_str(), childName) == 0;
        }
        // The erase shifts only nodes past i, which are already decided, so i stays valid for the
        // next step.
        if (!stays)
            nodes.erase(nodes.begin() + long(i));
    }
}

void RunPrune(benchmark::State& state, void (*prune)(RigNodeList&, const RigBuildDescription&))
{
    Wide& w = GetWide();
    size_t kept = 0;
    for (auto _ : state)
    {
        // Pruning edits the list, so each iteration needs its own copy; the copying is timed alike
        // for both functions.
        RigNodeList nodes = w.list;
        prune(nodes, w.description);
        kept = nodes.size();
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["kept"] = double(kept);
}

void BM_Gannet_PruneRigNodes2000(benchmark::State& state)
{
    RunPrune(state, &PruneRigNodes);
}
BENCHMARK(BM_Gannet_PruneRigNodes2000)->Unit(benchmark::kMicrosecond);

void BM_Reference_PruneByRescanning2000(benchmark::State& state)
{
    RunPrune(state, &PruneLiterally);
}
BENCHMARK(BM_Reference_PruneByRescanning2000)->Unit(benchmark::kMicrosecond);
} // namespace
