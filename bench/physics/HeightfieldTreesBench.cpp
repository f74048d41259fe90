// The tree actors of a terrain: a heightfield collider's shape made while the
// world runs over 10,000 trees of 4 prototypes (a box collider each), so one
// static actor per cell of the grid with a box per tree; beside the same
// 10,000 boxes as static actors added to the physics layer directly, without
// the grid. Both sides release what they made inside the timed loop.
#include "../support/PhysicsBenchWorld.h"

#include "object/ManagerTable.h"
#include "physics/HeightfieldCollider.h"
#include "physics/HeightfieldModule.h"
#include "physics/PrimitiveColliders.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainModule.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kTrees = 10000;
constexpr int kKinds = 4;

// The same stream of numbers in 0..1 on both sides.
struct Xorshift
{
    uint32_t seed = 0x9E3779B9u;
    float operator()()
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return float(seed & 0xFFFFFF) / float(0x1000000);
    }
};

void BM_HeightfieldTreeActors(benchmark::State& state)
{
    PhysicsBenchExtras extras;
    extras.moduleInterface = true;
    extras.registerClasses = [] {
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        if (!FindTypeById(kHeightfieldColliderClassId))
            RegisterTerrainPhysicsClasses();
    };
    extras.initTypes = [] { HeightfieldCollider::InitType(); };
    PhysicsBenchWorld world(extras);
    CreateTerrainModule();
    auto* data = world.Make<TerrainAsset>();
    world.loose.push_back(data);
    data->GetHeightmap().SetResolution(129);
    data->GetHeightmap().SetSize(Vector3(1000.0f, 50.0f, 1000.0f));
    for (int k = 0; k < kKinds; ++k)
    {
        Entity* prefab = world.Make<Entity>();
        prefab->SetPersistent(true);
        prefab->AddComponent(world.Make<Transform>());
        auto* box = world.Make<BoxCollider>();
        box->Reset();
        box->SetSize(Vector3(0.5f + 0.1f * float(k), 3.0f, 0.5f));
        prefab->AddComponent(box);
        prefab->SetSubtreeActiveSelf(true);
        world.roots.push_back(prefab);
        TreeKind kind;
        kind.prefab = prefab->GetInstanceId();
        data->GetTreeData().prototypes.PushBack(kind);
    }
    Xorshift next;
    for (int t = 0; t < kTrees; ++t)
    {
        PlacedTree tree;
        tree.position = Vector3(next(), 0.2f, next());
        tree.widthScale = 1.0f + 0.2f * next();
        tree.heightScale = 1.0f + 0.5f * next();
        tree.prototypeIndex = t % kKinds;
        data->GetTreeData().instances.PushBack(tree);
    }
    Entity* entity = world.Node(Vector3(0, 0, 0));
    auto* collider = world.Make<HeightfieldCollider>();
    collider->Reset();
    collider->SetCreateTreeColliders(false);
    entity->AddComponent(collider);
    collider->SetTerrainData(data->GetInstanceId());
    collider->SetCreateTreeColliders(true);
    SetWorldRunning(true);
    for (auto _ : state)
    {
        collider->CreateShape(nullptr);
        benchmark::DoNotOptimize(collider->GetTreeActors().size());
        collider->DestroyShape();
    }
    SetWorldRunning(false);
    state.SetItemsProcessed(state.iterations() * kTrees);
    DestroyTerrainModule();
}
BENCHMARK(BM_HeightfieldTreeActors)->Unit(benchmark::kMillisecond);

// The peer: the same boxes, each its own static actor, straight into the layer.
void BM_LayerStaticBoxActors(benchmark::State& state)
{
    PhysicsBenchWorld world;
    PhysicsSdk* sdk = GetSdkPhysics();
    PhysicsScene* scene = GetSdkScene();
    PhysicsMaterial* material = GetDefaultSdkMaterial();
    std::vector<PhysicsPose> poses;
    std::vector<Vector3> halves;
    Xorshift next;
    for (int t = 0; t < kTrees; ++t)
    {
        poses.push_back({Quaternion::Identity(), Vector3(1000.0f * next(), 10.0f, 1000.0f * next())});
        const float width = 1.0f + 0.2f * next();
        halves.push_back(Vector3(0.3f * width, 1.5f * (1.0f + 0.5f * next()), 0.25f * width));
    }
    std::vector<PhysicsActor*> actors(kTrees);
    for (auto _ : state)
    {
        for (int t = 0; t < kTrees; ++t)
        {
            PhysicsActor* actor = sdk->CreateRigidStatic(poses[size_t(t)]);
            actor->CreateBoxShape(halves[size_t(t)], *material);
            scene->AddActor(*actor);
            actors[size_t(t)] = actor;
        }
        for (PhysicsActor* actor : actors)
            actor->Release();
    }
    state.SetItemsProcessed(state.iterations() * kTrees);
}
BENCHMARK(BM_LayerStaticBoxActors)->Unit(benchmark::kMillisecond);

} // namespace
