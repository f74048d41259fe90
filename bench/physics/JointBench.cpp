// Joints of our layer beside plain Bullet doing the same work:
// - a chain of 100 boxes linked by hinges (the first hinged to the world),
//   stepped 1,000 times, beside the same chain of btHingeConstraint;
// - a 15-body rag doll on swing-twist joints (six-axis joints with the linear
//   axes locked and twist and cone limited), hung from the world at its
//   pelvis and started flailing, stepped 1,000 times, beside the same rag doll
//   on btConeTwistConstraint (our cone constraint against Bullet's own).
// Both sides use four solver iterations, a 1/60 s step and no sleeping.
#include "platform/physics/PhysicsJoints.h"
#include "support/PhysicsLayerCallbacks.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

// At kLinkSpacing the chain starts 25 units long and level, so every run swings it down from the
// same pose. One timed iteration covers 1000 steps of 1/60 s, about 16.7 s of simulated time.
constexpr int kChainLinks = 100;
constexpr int kSteps = 1000;
constexpr float kStep = 1.0f / 60.0f;
// Distance between link centres. A link is 0.2 long (twice the 0.1 in kLinkHalf), which leaves a
// gap of 0.05 between neighbours, so they do not touch in the starting pose.
constexpr float kLinkSpacing = 0.25f;
const Vector3 kLinkHalf(0.1f, 0.05f, 0.05f);
constexpr float kPi = 3.14159265f;

// Our layer with one scene.
struct Layer
{
    // Each object is made from the one before it, foundation, SDK, then scene. The dispatcher and
    // the filter function have to be in the descriptor before CreateScene reads it.
    Layer()
    {
        foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter);
        sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr);
        PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
        desc.gravity = Vector3(0, -10, 0);
        desc.cpuDispatcher = &dispatcher;
        desc.filterFunction = CollideAll;
        scene = sdk->CreateScene(desc);
        material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
    }
    // Releases in the reverse of the creation order. The joints go first, while the scene and the
    // actors they link still exist.
    ~Layer()
    {
        for (PhysicsJoint* joint : joints)
            joint->Release();
        scene->Release();
        sdk->Release();
        foundation->Release();
    }
    // A dynamic box of mass 1. The zero sleep threshold keeps it simulated even at rest, the
    // counterpart of DISABLE_DEACTIVATION in Plain::Box; if one side slept, the two times would no
    // longer cover the same work.
    PhysicsActor* Box(const Vector3& at, const Vector3& half)
    {
        PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, at);
        actor->CreateBoxShape(half, *material);
        actor->SetMassAndUpdateInertia(1.0f, nullptr);
        actor->SetSleepThreshold(0.0f);
        return actor;
    }
    // Each Simulate is closed by its FetchResults before the next one begins, so the time covers
    // finished steps.
    void Step()
    {
        scene->Simulate(kStep, nullptr);
        scene->FetchResults(true);
    }
    // The SDK objects are given these three by reference or address. As members they outlive the
    // destructor's body, so they are still there during the Release calls.
    MallocAllocator allocator;
    SilentReporter reporter;
    InlineDispatcher dispatcher;
    PhysicsFoundation* foundation = nullptr;
    PhysicsSdk* sdk = nullptr;
    PhysicsScene* scene = nullptr;
    PhysicsMaterial* material = nullptr;
    // Joints made by the benchmarks. Whoever creates one must push it here, as the destructor
    // releases only what is in this list.
    std::vector<PhysicsJoint*> joints;
};

// Plain Bullet with the same solver settings.
struct Plain
{
    // The world keeps pointers to the four parts it is given, so they are declared ahead of it.
    // The iteration count replaces Bullet's default of 10.
    Plain()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0, -10, 0));
        world.getSolverInfo().m_numIterations = 4;
    }
    // Members die in reverse order, so constraints and bodies are destroyed before the world. They
    // are taken out of it here first, constraints ahead of the bodies they refer to, or the world
    // would hold dangling pointers.
    ~Plain()
    {
        for (auto& c : constraints)
            world.removeConstraint(c.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    // Same box and mass as Layer::Box. Bullet owns neither shape, motion state nor body, so each
    // is stored in its vector; the unique_ptr keeps its address fixed when the vector grows, and
    // the raw pointers held by Bullet and by the caller stay valid.
    btRigidBody* Box(const Vector3& at, const Vector3& half)
    {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z)));
        btVector3 inertia;
        shapes.back()->calculateLocalInertia(1.0f, inertia);
        btTransform pose;
        pose.setIdentity();
        pose.setOrigin(btVector3(at.x, at.y, at.z));
        states.push_back(std::make_unique<btDefaultMotionState>(pose));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, states.back().get(), shapes.back().get(), inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    // Takes ownership of the constraint. The true turns off collisions between the two linked
    // bodies.
    void Add(btTypedConstraint* constraint)
    {
        constraints.emplace_back(constraint);
        world.addConstraint(constraint, true);
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
};

// Takes the position first, whereas PhysicsPose holds the rotation first.
PhysicsPose Pose(const Vector3& p, const Quaternion& q = Quaternion::Identity())
{
    return {q, p};
}

// The chain runs along X, hinged about Z; each link hangs from the one before.
Vector3 LinkPlace(int i)
{
    // Link 0 is centred at x = 0.25 and link 99 at x = 25.
    return Vector3(float(i + 1) * kLinkSpacing, 0, 0);
}

void BM_LayerHingeChain(benchmark::State& state)
{
    // Our revolute frames turn about X: X goes onto Z.
    const Quaternion xToZ(0.0f, -std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    // From a link's centre to the hinge, midway between two centres. Links 0 and 1 sit at 0.25 and
    // 0.5, and their hinge at 0.25 + 0.125 = 0.5 - 0.125 = 0.375.
    const Vector3 half(kLinkSpacing * 0.5f, 0, 0);
    for (auto _ : state)
    {
        // Building the chain is kept out of the time. It is built anew for each iteration because
        // the steps leave it swinging, and the next run must start from the same pose.
        state.PauseTiming();
        auto layer = std::make_unique<Layer>();
        PhysicsActor* previous = nullptr;
        for (int i = 0; i < kChainLinks; ++i)
        {
            PhysicsActor* link = layer->Box(LinkPlace(i), kLinkHalf);
            // With no previous actor the first frame is in world space, at x = 0.25 - 0.125 =
            // 0.125. Otherwise it is local to the previous link. Both frames carry the same
            // rotation and the boxes start unrotated, so each hinge starts at angle zero.
            const PhysicsPose frame0 = previous ? Pose(half, xToZ) : Pose(LinkPlace(i) - half, xToZ);
            layer->joints.push_back(CreatePhysicsRevoluteJoint(*layer->sdk, previous, frame0, link,
                                                               Pose(Vector3() - half, xToZ)));
            previous = link;
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            layer->Step();
        state.PauseTiming();
        // Destroyed by hand while the clock is stopped. Left to the end of the scope, the teardown
        // would run after ResumeTiming and be counted.
        layer.reset();
        state.ResumeTiming();
    }
}
// An iteration is 1000 steps, so the milliseconds shown read directly as microseconds per step.
BENCHMARK(BM_LayerHingeChain)->Unit(benchmark::kMillisecond);

void BM_BulletHingeChain(benchmark::State& state)
{
    const btVector3 half(kLinkSpacing * 0.5f, 0, 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto plain = std::make_unique<Plain>();
        btRigidBody* previous = nullptr;
        for (int i = 0; i < kChainLinks; ++i)
        {
            btRigidBody* link = plain->Box(LinkPlace(i), kLinkHalf);
            // Hinge axis in each body's own space. The same vector serves both because the links
            // start unrotated.
            const btVector3 axis(0, 0, 1);
            // The constructor with one body hinges it to the world at the pivot's present place, x
            // = 0.125 as on the layer's side.
            if (previous)
                plain->Add(new btHingeConstraint(*previous, *link, half, -half, axis, axis));
            else
                plain->Add(new btHingeConstraint(*link, -half, axis));
            previous = link;
        }
        state.ResumeTiming();
        // Zero substeps makes Bullet take exactly one step of the given length, with no
        // accumulated remainder or interpolation, to match one Layer::Step.
        for (int s = 0; s < kSteps; ++s)
            plain->world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        plain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BulletHingeChain)->Unit(benchmark::kMillisecond);

// The rag doll: each bone hangs from its parent at the offset, its twist axis
// along the offset.
struct Bone
{
    // Index into kBones, or -1 for the root. A parent must stand before its children, since the
    // benchmarks look it up in the bones already made.
    int parent;
    // From the parent's centre to this bone's centre. Bones start unrotated, so it serves both as
    // a world offset and as an anchor in the parent's space.
    Vector3 offset;
};
const Bone kBones[15] = {
    {-1, {0, 0, 0}},       // pelvis
    {0, {0, 0.3f, 0}},     // chest
    {1, {0, 0.3f, 0}},     // head
    {1, {0.25f, 0.1f, 0}}, // arms
    {3, {0.3f, 0, 0}},     {4, {0.25f, 0, 0}},
    {1, {-0.25f, 0.1f, 0}}, {6, {-0.3f, 0, 0}},  {7, {-0.25f, 0, 0}},
    {0, {0.12f, -0.4f, 0}}, // legs
    {9, {0, -0.4f, 0}},    {10, {0.1f, -0.1f, 0}},
    {0, {-0.12f, -0.4f, 0}}, {12, {0, -0.4f, 0}}, {13, {-0.1f, -0.1f, 0}},
};
const Vector3 kBoneHalf(0.06f, 0.06f, 0.06f);
constexpr float kCone = 40.0f * kPi / 180.0f;
constexpr float kTwist = 45.0f * kPi / 180.0f;

// Sums the offsets up to the root, which sits at height 2. Bone 5 goes 5, 4, 3, 1, 0 and lands at
// x = 0.25 + 0.3 + 0.25 = 0.8, y = 2 + 0.1 + 0.3 = 2.4.
Vector3 BonePlace(int i)
{
    Vector3 at(0, 2, 0);
    for (int b = i; b >= 0; b = kBones[b].parent)
        at = at + kBones[b].offset;
    return at;
}

// The frame whose X runs along the bone.
btQuaternion AlongBone(const Vector3& offset)
{
    // The offset must not be zero, or it cannot be normalized; the pelvis has a zero offset, so
    // callers start at bone 1.
    const btVector3 to = btVector3(offset.x, offset.y, offset.z).normalized();
    const btVector3 from(1, 0, 0);
    // An offset along -X is opposite to X, where the shortest arc has no single axis, so a half
    // turn about Z is chosen. The offset (0, 0.3, 0) gives a quarter turn about Z.
    return from.dot(to) < -0.999f ? btQuaternion(btVector3(0, 0, 1), SIMD_PI) : shortestArcQuat(from, to);
}

// A flailing start: each bone spins a little its own way.
Vector3 StartSpin(int i)
{
    // Each component stays within 6 rad/s. It depends on the index alone, so both rag dolls start
    // with the same spins: bone 0 gets (0, 6, 0).
    return Vector3(std::sin(float(i) * 1.3f) * 6.0f, std::cos(float(i) * 0.7f) * 6.0f, std::sin(float(i) * 2.1f) * 6.0f);
}

void BM_LayerSwingTwistRagDoll(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto layer = std::make_unique<Layer>();
        std::vector<PhysicsActor*> bones;
        for (int i = 0; i < 15; ++i)
        {
            bones.push_back(layer->Box(BonePlace(i), kBoneHalf));
            bones.back()->SetAngularVelocity(StartSpin(i));
        }
        // The pelvis hangs from the world on a ball joint.
        PhysicsSixAxisJoint* ball = CreatePhysicsSixAxisJoint(*layer->sdk, nullptr, Pose(BonePlace(0)), bones[0],
                                                               Pose(Vector3()));
        // Frees the three angular axes only. The linear axes are left as created, and they hold
        // the pelvis in place.
        for (uint32_t axis : {kPhysicsAxisTwist, kPhysicsAxisSwing1, kPhysicsAxisSwing2})
            ball->SetMotion(axis, kPhysicsMotionFree);
        layer->joints.push_back(ball);
        for (int i = 1; i < 15; ++i)
        {
            // The same rotation goes into both frames, so the joint starts at zero twist and
            // swing, in the middle of its limits. The anchors meet at the child's centre: the
            // offset in the parent, the origin in the child.
            const btQuaternion q = AlongBone(kBones[i].offset);
            const Quaternion frame(float(q.x()), float(q.y()), float(q.z()), float(q.w()));
            PhysicsSixAxisJoint* joint = CreatePhysicsSixAxisJoint(*layer->sdk, bones[kBones[i].parent],
                                                                   Pose(kBones[i].offset, frame), bones[i],
                                                                   Pose(Vector3(), frame));
            // Limited only selects the mode; the ranges come from SetTwistLimit and SetSwingLimit
            // below.
            for (uint32_t axis : {kPhysicsAxisTwist, kPhysicsAxisSwing1, kPhysicsAxisSwing2})
                joint->SetMotion(axis, kPhysicsMotionLimited);
            PhysicsJointAngularLimitPair twist;
            twist.lower = -kTwist;
            twist.upper = kTwist;
            twist.contactDistance = 0.05f;
            joint->SetTwistLimit(twist);
            PhysicsJointLimitCone cone;
            // Equal angles make the cone round, as the two equal swing spans do on Bullet's side.
            cone.yAngle = cone.zAngle = kCone;
            cone.contactDistance = 0.05f;
            joint->SetSwingLimit(cone);
            layer->joints.push_back(joint);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            layer->Step();
        state.PauseTiming();
        layer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayerSwingTwistRagDoll)->Unit(benchmark::kMillisecond);

void BM_BulletConeTwistRagDoll(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto plain = std::make_unique<Plain>();
        std::vector<btRigidBody*> bones;
        for (int i = 0; i < 15; ++i)
        {
            bones.push_back(plain->Box(BonePlace(i), kBoneHalf));
            const Vector3 spin = StartSpin(i);
            bones.back()->setAngularVelocity(btVector3(spin.x, spin.y, spin.z));
        }
        // Pins the pelvis's own centre to the point in the world where it starts.
        plain->Add(new btPoint2PointConstraint(*bones[0], btVector3(0, 0, 0)));
        for (int i = 1; i < 15; ++i)
        {
            const btQuaternion q = AlongBone(kBones[i].offset);
            const Vector3& o = kBones[i].offset;
            const btTransform frameA(q, btVector3(o.x, o.y, o.z));
            const btTransform frameB(q, btVector3(0, 0, 0));
            auto* cone = new btConeTwistConstraint(*bones[size_t(kBones[i].parent)], *bones[size_t(i)], frameA, frameB);
            // The order is swing, swing, twist. Each value is a span to either side, so kTwist
            // here matches -kTwist to kTwist on the layer's side.
            cone->setLimit(kCone, kCone, kTwist);
            plain->Add(cone);
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            plain->world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        // Frees the rag doll with the clock stopped, as in the chain benchmarks.
        plain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BulletConeTwistRagDoll)->Unit(benchmark::kMillisecond);

} // namespace
