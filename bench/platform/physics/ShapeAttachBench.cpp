// Attaching and then detaching 1,000 box shapes on one dynamic actor, with the
// mass properties recomputed after every change, as a body does for its
// colliders: each attach also writes the two filter records, the flags, the
// offsets and the local pose. The peer is plain Bullet doing the same 1,000
// btCompoundShape::addChildShape and removeChildShape calls, each followed by
// calculateLocalInertia and setMassProps.
//
// IsIgnoring's peer (std::set<Collider*>::count) lives with the collider.
#include "platform/physics/PhysicsLayer.h"
#include "support/PhysicsLayerCallbacks.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{

constexpr int kShapes = 1000;

// Spreads the shapes over a 10 x 10 x 10 grid of unit spacing, with x changing fastest: shape 345
// sits at (5, 4, 3). Indices from 0 to 999 each get their own place, and both benchmarks use the
// same ones.
Vector3 PlaceOf(int i)
{
    return Vector3(float(i % 10), float((i / 10) % 10), float(i / 100));
}

void BM_LayerAttachDetach1000Boxes(benchmark::State& state)
{
    // The foundation and the scene are given these objects by reference or pointer, so they are
    // declared first and outlive the releases at the end.
    MallocAllocator allocator;
    SilentReporter reporter;
    InlineDispatcher dispatcher;
    PhysicsFoundation* foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter);
    PhysicsSdk* sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr);
    PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
    desc.cpuDispatcher = &dispatcher;
    desc.filterFunction = &CollideAll;
    PhysicsScene* scene = sdk->CreateScene(desc);
    PhysicsMaterial* material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    std::vector<PhysicsShape*> shapes(kShapes);
    for (auto _ : state)
    {
        // Each iteration builds a new actor, so attaching starts from no shapes. Creating it,
        // adding it to the scene and releasing it are inside the timing.
        PhysicsActor* actor = sdk->CreateRigidDynamic({Quaternion::Identity(), Vector3()});
        scene->AddActor(*actor);
        for (int i = 0; i < kShapes; ++i)
        {
            PhysicsShape* shape = actor->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), *material);
            PhysicsFilterData simulation;
            simulation.word0 = 3;
            // The index plus one gives each shape its own non-zero value.
            simulation.word1 = uintptr_t(i + 1);
            simulation.word2 = 2;
            PhysicsFilterData query = simulation;
            query.word2 = 0;
            shape->SetSimulationFilterData(simulation);
            shape->SetQueryFilterData(query);
            shape->SetFlags(kPhysicsShapeSimulation | kPhysicsShapeQuery | kPhysicsShapeVisualization);
            shape->SetRestOffset(0.0f);
            shape->SetContactOffset(0.01f);
            // Writes back the record just read, which adds one getter and a second setter call to
            // each attach.
            shape->SetSimulationFilterData(shape->GetSimulationFilterData());
            shape->SetLocalPose({Quaternion::Identity(), PlaceOf(i)});
            actor->SetMassAndUpdateInertia(10.0f, nullptr);
            shapes[size_t(i)] = shape;
        }
        for (int i = 0; i < kShapes; ++i)
        {
            // Shapes leave in the order they came, so the first one attached goes first. The last
            // mass update runs on an actor that has no shapes left.
            actor->DetachShape(*shapes[size_t(i)], true);
            actor->SetMassAndUpdateInertia(10.0f, nullptr);
        }
        actor->Release();
    }
    // One attach and one detach per shape make 2,000 items an iteration.
    state.SetItemsProcessed(state.iterations() * kShapes * 2);
    // Released in the reverse order of creation, because the scene came from the SDK and the SDK
    // was created on the foundation.
    scene->Release();
    sdk->Release();
    foundation->Release();
}
BENCHMARK(BM_LayerAttachDetach1000Boxes)->Unit(benchmark::kMillisecond);

void BM_BulletAttachDetach1000Boxes(benchmark::State& state)
{
    // Each child needs its own box. removeChildShape looks children up by shape pointer and
    // removes every match, so a single shared box would empty the compound at the first call.
    std::vector<btBoxShape*> boxes;
    for (int i = 0; i < kShapes; ++i)
        boxes.push_back(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
    for (auto _ : state)
    {
        btCompoundShape compound;
        // There is no motion state, and the inertia (1, 1, 1) only serves until the first
        // setMassProps in the loop below.
        btRigidBody::btRigidBodyConstructionInfo info(10.0f, nullptr, &compound, btVector3(1, 1, 1));
        btRigidBody body(info);
        btVector3 inertia;
        for (int i = 0; i < kShapes; ++i)
        {
            btTransform local;
            local.setIdentity();
            const Vector3 p = PlaceOf(i);
            local.setOrigin(btVector3(p.x, p.y, p.z));
            compound.addChildShape(local, boxes[size_t(i)]);
            compound.calculateLocalInertia(10.0f, inertia);
            body.setMassProps(10.0f, inertia);
        }
        for (int i = 0; i < kShapes; ++i)
        {
            compound.removeChildShape(boxes[size_t(i)]);
            compound.calculateLocalInertia(10.0f, inertia);
            body.setMassProps(10.0f, inertia);
        }
        benchmark::DoNotOptimize(inertia);
    }
    state.SetItemsProcessed(state.iterations() * kShapes * 2);
    // A compound does not own its child shapes, so the boxes are deleted here, once the compounds
    // that used them are gone.
    for (btBoxShape* box : boxes)
        delete box;
}
BENCHMARK(BM_BulletAttachDetach1000Boxes)->Unit(benchmark::kMillisecond);

} // namespace
