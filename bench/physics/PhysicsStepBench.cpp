// The fixed step and its parts beside what plain Bullet does for the same work:
// - one step of 1,000 boxes in a pile on a static ground through
//   PhysicsManager::Simulate (layer, filter, reports, write-back by depth,
//   messages to a counting component), beside btDiscreteDynamicsWorld::
//   stepSimulation of the same scene with btDefaultMotionState write-back into
//   a flat array of matrices;
// - the write-back alone of 10,000 awake bodies in a three-level hierarchy,
//   beside the same poses copied into a flat array of Matrix4x4;
// - the contact filter over 10^6 candidate pairs with ignore lists of 8,
//   beside Bullet's default group-and-mask test in a btOverlapFilterCallback.
// Both piles are put back every 50 steps (outside the timing) so that they
// stay awake.
#include "BenchMemory.h"
#include "support/PhysicsBenchWorld.h"
#include "resources/objects/ObjectDestruction.h"
#include "platform/common/CommandLine.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/ComponentUpdateList.h"
#include "physics/ForceApplier.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kPileBoxes = 1000;
constexpr int kResetEvery = 50;
// Only the Bullet pile takes this value. Simulate has no step argument, so the two piles are
// comparable only while the manager's own fixed step is equally long.
constexpr float kStep = 0.02f;
constexpr int32_t kCounterClassId = 9990;

// Index 257 lands in column 7 along x, row 5 along z and layer 2, at (2.35, 2.59, 0.25). With unit
// boxes this leaves gaps of 0.05 sideways and 0.02 between layers, and the lowest layer starts
// 0.05 above the ground, so no boxes overlap at the start.
Vector3 PilePlace(int i)
{
    // Ten by ten columns of ten, slightly apart, just above the ground.
    return Vector3(float(i % 10) * 1.05f - 5.0f, 0.55f + float(i / 100) * 1.02f, float((i / 10) % 10) * 1.05f - 5.0f);
}

// One total for all components, since the handler is static and has no instance to count in.
int s_Messages = 0;

// Counts the collision messages its entity receives.
class CountingComponent : public Component
{
    GANNET_CLASS(CountingComponent, Component)
public:
    using Component::Component;
    uint32_t GetMessageMask() const override { return 0x1; }
    // The arguments are ignored: a began, a persisted and an ended message each add one.
    static void Count(SceneObject*, int32_t, MessageData*) { ++s_Messages; }
};

// The object system with the physics classes and the engine running, as the
// player has it.
class World : public PhysicsBenchWorld
{
public:
    // The base class receives two callbacks. The first registers the component class, and the
    // second attaches handlers through that class's type info, so it depends on the first.
    World()
        : PhysicsBenchWorld({[] { RegisterClass<CountingComponent>({kCounterClassId, "CountingComponent"}); },
                             [] {
                                 for (const MessageDescriptor* m :
                                      {&kCollisionBeganMessage, &kCollisionPersistedMessage, &kCollisionEndedMessage})
                                     GetMessageRegistry().RegisterHandler(CountingComponent::GetClassTypeInfo(), *m,
                                                                          &CountingComponent::Count, nullptr);
                             }})
    {
    }
    // Creates, resets and attaches a component in that order, and returns it with its concrete
    // type so that callers can go on to configure it.
    template <class T> T* Add(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
};

// ---- one step of the pile -----------------------------------------------------------------------------

void BM_PhysicsManagerStepPile(benchmark::State& state)
{
    World world;
    // The ground is 1 high and centred at -0.5, which puts its top at y = 0, the level PilePlace
    // counts from.
    Entity* ground = world.Node(nullptr, Vector3(0, -0.5f, 0));
    world.Add<BoxCollider>(ground)->SetSize(Vector3(40, 1, 40));
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < kPileBoxes; ++i)
    {
        Entity* e = world.Node(nullptr, PilePlace(i));
        bodies.push_back(world.Add<PhysicsBody>(e));
        world.Add<BoxCollider>(e);
        world.Add<CountingComponent>(e);
        // Called after the last component is attached, so that the mask can take CountingComponent
        // into account.
        e->UpdateMessageMask();
    }
    int step = 0;
    // The benchmark library may call this function several times with growing iteration counts.
    // The counter is static and would otherwise carry messages over from an earlier call.
    s_Messages = 0;
    for (auto _ : state)
    {
        // The counter is raised before the test, so the first reset comes ahead of step 50, after
        // 49 steps, and later ones follow at intervals of 50.
        if (++step % kResetEvery == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < kPileBoxes; ++i)
            {
                // The velocities are cleared along with the pose. Otherwise the boxes would go
                // back to their places still carrying the motion of the collapsed pile.
                bodies[size_t(i)]->actor->SetGlobalPose({Quaternion::Identity(), PilePlace(i)}, true);
                bodies[size_t(i)]->actor->SetLinearVelocity(Vector3::Zero, true);
                bodies[size_t(i)]->actor->SetAngularVelocity(Vector3::Zero, true);
            }
            state.ResumeTiming();
        }
        world.manager->Simulate();
    }
    // The divisor falls back to 1 if no step was run. The figure is an average over all steps,
    // including those just after a reset, when the boxes are still falling.
    state.counters["messages/step"] = double(s_Messages) / double(step ? step : 1);
    state.SetItemsProcessed(state.iterations() * kPileBoxes);
}
BENCHMARK(BM_PhysicsManagerStepPile)->Unit(benchmark::kMillisecond);

void BM_BulletStepPile(benchmark::State& state)
{
    EnsureMemoryManager();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Bullet takes half extents, so this is the same 40 by 1 by 40 ground that the other pile sets
    // as a full size.
    btBoxShape groundShape(btVector3(20, 0.5f, 20));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btTransform groundPose;
    groundPose.setIdentity();
    groundPose.setOrigin(btVector3(0, -0.5f, 0));
    // A mass of 0 makes the body static. It has no motion state to read a pose from, so the pose
    // is set directly afterwards.
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &groundShape));
    ground.setWorldTransform(groundPose);
    world.addRigidBody(&ground);
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    btVector3 inertia;
    // The inertia is computed once because all boxes share one shape and a mass of 1.
    boxShape.calculateLocalInertia(1, inertia);
    auto place = [](int i) {
        btTransform t;
        t.setIdentity();
        const Vector3 p = PilePlace(i);
        t.setOrigin(btVector3(p.x, p.y, p.z));
        return t;
    };
    for (int i = 0; i < kPileBoxes; ++i)
    {
        // The body reads its starting pose from the motion state and keeps the raw pointer, so the
        // state has to exist first and stay at its address. Holding it by unique_ptr keeps that
        // address fixed while the vector grows.
        states.push_back(std::make_unique<btDefaultMotionState>(place(i)));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(1, states.back().get(), &boxShape, inertia)));
        bodies.back()->setFriction(0.6f);
        world.addRigidBody(bodies.back().get());
    }
    std::vector<Matrix4x4> poses(kPileBoxes);
    int step = 0;
    for (auto _ : state)
    {
        if (++step % kResetEvery == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < kPileBoxes; ++i)
            {
                // The pose is kept in two places: the body's copy drives the simulation, and the
                // motion state's copy is what the write-back loop reads. Both are put back so that
                // they agree.
                bodies[size_t(i)]->setWorldTransform(place(i));
                states[size_t(i)]->setWorldTransform(place(i));
                bodies[size_t(i)]->setLinearVelocity(btVector3(0, 0, 0));
                bodies[size_t(i)]->setAngularVelocity(btVector3(0, 0, 0));
                // Setting a pose or a velocity does not wake a sleeping Bullet body, and a
                // sleeping body would be left out of the following steps.
                bodies[size_t(i)]->activate(true);
            }
            state.ResumeTiming();
        }
        // With a maximum of 0 substeps Bullet uses a variable step: it advances exactly once by
        // the time given, without accumulating or interpolating. Each iteration is therefore one
        // step of 0.02.
        world.stepSimulation(kStep, 0, kStep);
        for (int i = 0; i < kPileBoxes; ++i)
        {
            btTransform t;
            states[size_t(i)]->getWorldTransform(t);
            // Bullet writes sixteen consecutive scalars from this address, so Matrix4x4 must store
            // its elements contiguously.
            t.getOpenGLMatrix(&poses[size_t(i)][0]);
        }
        benchmark::DoNotOptimize(poses.data());
    }
    // Locals are destroyed in reverse order, so the bodies would go before the world that still
    // points to them. They are taken out of it first.
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
    state.SetItemsProcessed(state.iterations() * kPileBoxes);
}
BENCHMARK(BM_BulletStepPile)->Unit(benchmark::kMillisecond);

// ---- force appliers ------------------------------------------------------------------------------------
// The fixed-update list calling 1,000 force appliers (world force and torque;
// the zero body-space vectors are skipped by the body), beside a loop of
// applyCentralForce and applyTorque over 1,000 Bullet bodies.

constexpr int kApplierBodies = 1000;

void BM_ForceApplierFixedStep1000(benchmark::State& state)
{
    World world;
    // The lists are created only if none exist yet, and the flag makes the end of the function
    // destroy only lists that were created here.
    const bool ownLists = GetFixedUpdateList() == nullptr;
    if (ownLists)
        CreateComponentUpdateLists();
    for (int i = 0; i < kApplierBodies; ++i)
    {
        // The bodies stand in rows of 32, 2 apart, so the unit boxes do not touch: index 100 goes
        // to x = 8, z = 6.
        Entity* e = world.Node(nullptr, Vector3(float(i % 32) * 2.0f, 2.0f, float(i / 32) * 2.0f));
        world.Add<PhysicsBody>(e);
        world.Add<BoxCollider>(e);
        auto* applier = world.Add<ForceApplier>(e);
        applier->worldForce = Vector3(0.0f, 10.0f, 0.0f);
        applier->worldTorque = Vector3(0.0f, 1.0f, 0.0f);
    }
    ComponentUpdateList* list = GetFixedUpdateList();
    // No simulation step runs between the calls, so the time covers the appliers and the body's
    // force calls alone.
    for (auto _ : state)
        list->Run();
    state.SetItemsProcessed(state.iterations() * kApplierBodies);
    // The entities go before the update lists, so that no applier outlives the list that runs it.
    // Clearing roots then leaves the world no pointers to destroyed entities.
    for (Entity* e : world.roots)
        DestroyEntityWithComponents(e);
    world.roots.clear();
    if (ownLists)
        DestroyComponentUpdateLists();
}
BENCHMARK(BM_ForceApplierFixedStep1000)->Unit(benchmark::kMicrosecond);

void BM_BulletCentralForceLoop1000(benchmark::State& state)
{
    EnsureMemoryManager();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kApplierBodies; ++i)
    {
        // Without a motion state the body starts at the origin, so its place in the grid is set
        // separately below.
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &boxShape, inertia)));
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(float(i % 32) * 2.0f, 2.0f, float(i / 32) * 2.0f));
        bodies.back()->setWorldTransform(t);
        world.addRigidBody(bodies.back().get());
    }
    const btVector3 force(0, 10, 0), torque(0, 1, 0);
    for (auto _ : state)
        for (auto& body : bodies)
        {
            // applyCentralForce and applyTorque do not wake a body, so the wake-up is made
            // explicit and counted in the time. The forces just add up in the body, as no step
            // runs to clear them.
            body->activate();
            body->applyCentralForce(force);
            body->applyTorque(torque);
        }
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
    state.SetItemsProcessed(state.iterations() * kApplierBodies);
}
BENCHMARK(BM_BulletCentralForceLoop1000)->Unit(benchmark::kMicrosecond);

// ---- write-back ---------------------------------------------------------------------------------------

constexpr int kWriteBackBodies = 10000;

void BM_PhysicsWriteBack(benchmark::State& state)
{
    World world;
    std::vector<PhysicsActor*> actors;
    // Each pass builds a chain of three bodies, each the child of the one before. 10,000 / 3 + 1
    // allows 3,334 chains: 3,333 full ones make 9,999 bodies, and the size checks stop the last
    // chain after one.
    for (int i = 0; i < kWriteBackBodies / 3 + 1 && int(actors.size()) < kWriteBackBodies; ++i)
    {
        Entity* parent = nullptr;
        for (int level = 0; level < 3 && int(actors.size()) < kWriteBackBodies; ++level)
        {
            Entity* e = world.Node(parent, Vector3(float(i), float(level), 0));
            PhysicsBody* body = world.Add<PhysicsBody>(e);
            body->SetUseGravity(false);
            actors.push_back(body->actor);
            parent = e;
        }
    }
    float offset = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The height climbs by 0.01 per iteration and drops back to 0 once past 0.5, so each
        // iteration writes poses that differ from those of the previous one.
        offset = offset > 0.5f ? 0.0f : offset + 0.01f;
        // The poses are global and laid out 97 to a row, without regard to the parent chains:
        // actor 200 goes to x = 6, z = 2. The write-back therefore has to place children whose
        // parents have moved as well.
        for (size_t i = 0; i < actors.size(); ++i)
            actors[i]->SetGlobalPose({Quaternion::Identity(), Vector3(float(i % 97), offset, float(i / 97))}, true);
        state.ResumeTiming();
        world.manager->WriteBackBodies();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(actors.size()));
}
BENCHMARK(BM_PhysicsWriteBack)->Unit(benchmark::kMicrosecond);

void BM_FlatPoseCopy(benchmark::State& state)
{
    World world;
    std::vector<PhysicsActor*> actors;
    // All entities are roots here. The loop below reads the actors and never touches a transform,
    // so it shows the cost of fetching and converting poses without any hierarchy.
    for (int i = 0; i < kWriteBackBodies; ++i)
    {
        Entity* e = world.Node(nullptr, Vector3(float(i), 0, 0));
        PhysicsBody* body = world.Add<PhysicsBody>(e);
        body->SetUseGravity(false);
        actors.push_back(body->actor);
    }
    std::vector<Matrix4x4> poses(actors.size());
    float offset = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        offset = offset > 0.5f ? 0.0f : offset + 0.01f;
        // The same pose pattern as in the write-back benchmark, again set with the timer paused.
        for (size_t i = 0; i < actors.size(); ++i)
            actors[i]->SetGlobalPose({Quaternion::Identity(), Vector3(float(i % 97), offset, float(i / 97))}, true);
        state.ResumeTiming();
        for (size_t i = 0; i < actors.size(); ++i)
        {
            const PhysicsPose pose = actors[i]->GetGlobalPose();
            poses[i].SetTR(pose.p, pose.q);
        }
        benchmark::DoNotOptimize(poses.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(actors.size()));
}
BENCHMARK(BM_FlatPoseCopy)->Unit(benchmark::kMicrosecond);

// ---- the filter ---------------------------------------------------------------------------------------

constexpr int kFilterColliders = 1024;
constexpr int kFilterPairs = 1000000;

// The pairs are indices into whichever array the benchmark fills. The Bullet peer uses only the
// pairs, with its own proxies, and leaves the records empty.
struct FilterInputs
{
    std::vector<PhysicsFilterData> records;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

// The fixed seed gives both filter benchmarks the same sequence of pairs. The generator is a
// xorshift, whose state must not be zero, as it would then stay zero for good. A pair may name the
// same collider twice.
FilterInputs MakePairs()
{
    FilterInputs in;
    uint32_t state = 0x9E3779B9u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (uint32_t i = 0; i < uint32_t(kFilterPairs); ++i)
        in.pairs.emplace_back(next() % kFilterColliders, next() % kFilterColliders);
    return in;
}

void BM_PhysicsSystemFilter(benchmark::State& state)
{
    World world;
    std::vector<BoxCollider*> colliders;
    // These colliders are never attached to an entity, which is why the function destroys them
    // itself at the end.
    for (int i = 0; i < kFilterColliders; ++i)
        colliders.push_back(world.Make<BoxCollider>());
    // The partners lie 37 to 296 places further on, wrapping at 1,024, so collider 1000 is first
    // paired with 13. The offsets stay below 1,024, so the eight partners are distinct and none is
    // the collider itself.
    for (int i = 0; i < kFilterColliders; ++i)
        for (int k = 1; k <= 8; ++k)
            world.manager->SetColliderPairIgnored(colliders[size_t(i)],
                                                  colliders[size_t((i + k * 37) % kFilterColliders)], true);
    world.manager->SetLayerPairIgnored(3, 5, true);
    FilterInputs in = MakePairs();
    for (int i = 0; i < kFilterColliders; ++i)
    {
        PhysicsFilterData d;
        // The low byte runs from 0 to 7, so the values 3 and 5 of the ignored layer pair both
        // occur among the records.
        d.word0 = uint32_t(i % 8) | (0x214u << 8);
        d.word1 = reinterpret_cast<uintptr_t>(colliders[size_t(i)]);
        // The record carries the collider's address as an integer, so the colliders have to stay
        // alive until the timed loop is over.
        d.word2 = i % 4 ? 2u : 1u;
        in.records.push_back(d);
    }
    for (auto _ : state)
    {
        uint32_t kept = 0;
        for (const auto& [a, b] : in.pairs)
        {
            uint32_t flags = 0;
            // A pair counts only if the filter returns 0 and has also set the lowest bit of flags.
            // The condition is evaluated before the branch, so flags is read after the call has
            // filled it, and it starts from 0 for each pair.
            kept += PhysicsSystemFilter(0, in.records[a], 0, in.records[b], flags) == 0 ? flags & 1u : 0u;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kFilterPairs);
    for (BoxCollider* c : colliders)
        DestroySceneObject(c);
}
BENCHMARK(BM_PhysicsSystemFilter)->Unit(benchmark::kMillisecond);

void BM_BulletDefaultPairFilter(benchmark::State& state)
{
    struct DefaultFilter final : btOverlapFilterCallback
    {
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
        {
            // The test has to pass in both directions: each group must be in the other's mask, so
            // one side alone can reject the pair.
            bool collides = (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0;
            collides = collides && (b->m_collisionFilterGroup & a->m_collisionFilterMask);
            return collides;
        }
    };
    DefaultFilter filter;
    // The call goes through a base pointer that is handed to DoNotOptimize, so that the compiler
    // keeps it a virtual call, as it is inside Bullet, and does not inline the test.
    const btOverlapFilterCallback* callback = &filter;
    benchmark::DoNotOptimize(callback);
    std::vector<btBroadphaseProxy> proxies(kFilterColliders);
    for (int i = 0; i < kFilterColliders; ++i)
    {
        // Each proxy belongs to one of eight groups and refuses the group three further on. Proxy
        // 0 rejects proxy 3 by its own mask and is itself rejected by proxy 5, whose mask leaves
        // out group bit 0, while 0 and 1 pass.
        proxies[size_t(i)].m_collisionFilterGroup = 1 << (i % 8);
        proxies[size_t(i)].m_collisionFilterMask = ~(1 << ((i + 3) % 8));
    }
    FilterInputs in = MakePairs();
    for (auto _ : state)
    {
        uint32_t kept = 0;
        for (const auto& [a, b] : in.pairs)
            kept += callback->needBroadphaseCollision(&proxies[a], &proxies[b]) ? 1u : 0u;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kFilterPairs);
}
BENCHMARK(BM_BulletDefaultPairFilter)->Unit(benchmark::kMillisecond);

} // namespace
