// The particle services of the physics query module beside plain Bullet on
// the same world:
// - PhysicsQueryModule::CollideParticles, 10,000 falling particles over 200
//   static boxes, beside one btCollisionWorld::convexSweepTest of a sphere
//   per particle against the whole world;
// - PhysicsQueryModule::TestParticlesAgainstColliders, 10,000 particles
//   against 8 colliders, beside one btCollisionWorld::contactTest of a sphere
//   per particle.
#include "BenchMemory.h"
#include "support/PhysicsBenchWorld.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsQueryModule.h"
#include "physics/PrimitiveColliders.h"
#include "platform/physics/PhysicsLayerAccess.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// The count has to stay a multiple of four: the constructor allocates kParticles / 4 blocks, here
// 2,500, and a remainder would be written past the last one.
constexpr int kParticles = 10000;
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr float kRadius = 0.05f;

// The object system with the physics classes and the engine running, with
// static unit boxes, and the particles as blocks.
class ParticleWorld : public PhysicsBenchWorld
{
public:
    // Every particle is stored twice, in four-lane blocks for the query module and as plain points
    // for the Bullet peers, so that both sides of a comparison work on the same positions.
    explicit ParticleWorld(int boxes)
    {
        // A field of boxes 3 apart, 20 along x.
        for (int i = 0; i < boxes; ++i)
            colliders.push_back(Box(Vector3(float(i % 20) * 3.0f, 0.0f, float(i / 20) * 3.0f)));
        // The row count is rounded up so that a partly filled row still gets its full depth: 200
        // boxes give 219 / 20 = 10 rows and a depth of 30, 8 boxes give 27 / 20 = 1 row and a
        // depth of 3.
        const float depth = float((boxes + 19) / 20) * 3.0f;
        // Particles spread over the field, falling 0.3 this step from just above the boxes.
        uint32_t seed = 2024;
        // A linear congruential generator whose state wraps at 32 bits. Dropping the low 8 bits
        // leaves 24, which a float holds exactly, so the result lies in [0, 1) and never rounds up
        // to 1. The fixed seed repeats the same particles in every run.
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        blocks.resize(kParticles / 4);
        testBlocks.resize(kParticles / 4);
        for (int i = 0; i < kParticles; ++i)
        {
            // Heights start between 0.5 and 1.5 and the fall is 0.3, so only the lower part of the
            // cloud can reach the box tops at 0.5. The spread in x runs from -1.5 to 58.5, which
            // also puts particles over the gaps.
            const Vector3 current(next() * 60.0f - 1.5f, 0.5f + next() * 1.0f, next() * depth - 1.5f);
            const Vector3 to = current + Vector3(0.0f, -0.3f, 0.0f);
            ParticleBlock& b = blocks[size_t(i / 4)];
            // Particle 10, for example, goes to block 2, lane 2.
            const int lane = i % 4;
            b.particleIndex[lane] = i;
            b.currentX[lane] = current.x, b.currentY[lane] = current.y, b.currentZ[lane] = current.z;
            b.nextX[lane] = to.x, b.nextY[lane] = to.y, b.nextZ[lane] = to.z;
            b.radius[lane] = kRadius;
            // The block is copied after each lane is filled. The early copies are incomplete, and
            // the one made at lane 3 leaves all four particles in the test block.
            testBlocks[size_t(i / 4)].particles = b;
            starts.push_back(current);
            ends.push_back(to);
        }
    }
    Collider* Box(const Vector3& at)
    {
        Entity* entity = Node(at);
        BoxCollider* box = Make<BoxCollider>();
        box->Reset();
        entity->AddComponent(box);
        return box;
    }
    // This is the Bullet world behind the current scene, so the peers query the very boxes that
    // the constructor created and not a second copy of them.
    btCollisionWorld& Bullet() { return *GetLayerWorld(*GetSdkScene()); }
    // The cast is unchecked and relies on the getter returning a PhysicsQueryModule.
    PhysicsQueryModule& Module() { return *static_cast<PhysicsQueryModule*>(GetPhysicsQueryModule()); }

    std::vector<Collider*> colliders;
    std::vector<ParticleBlock> blocks;
    std::vector<ParticleTestBlock> testBlocks;
    std::vector<Vector3> starts;
    std::vector<Vector3> ends;
};

btVector3 ToBt(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}

void BM_CollideParticles(benchmark::State& state)
{
    ParticleWorld world(200);
    DynamicArray<ParticleCollision> out(MemoryCategory::Default);
    // The descriptor points into the storage of world.blocks, so that vector must not be resized
    // while the descriptor is in use.
    const ParticleBlocks<ParticleBlock> descriptor{world.blocks.data(), 0, int32_t(world.blocks.size())};
    for (auto _ : state)
    {
        // Each iteration starts from an empty array, and the counter below reads the size that the
        // last one left.
        out.ResizeUninitialized(0);
        world.Module().CollideParticles(descriptor, kParticles, out, kAll, true, 256, 0, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["hits"] = double(out.size());
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_CollideParticles)->Unit(benchmark::kMillisecond);

void BM_CollideParticles_BulletConvexSweepPeer(benchmark::State& state)
{
    ParticleWorld world(200);
    btCollisionWorld& bullet = world.Bullet();
    btSphereShape sphere(kRadius);
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (int i = 0; i < kParticles; ++i)
        {
            const btTransform from(btQuaternion::getIdentity(), ToBt(world.starts[size_t(i)]));
            const btTransform to(btQuaternion::getIdentity(), ToBt(world.ends[size_t(i)]));
            // The callback keeps the closest hit fraction found so far, so each particle needs a
            // new one. A reused callback would still report the hit of an earlier particle.
            btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
            bullet.convexSweepTest(&sphere, from, to, result);
            // hasHit adds 0 or 1, so this counts particles that hit something, not contacts.
            hits += result.hasHit();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_CollideParticles_BulletConvexSweepPeer)->Unit(benchmark::kMillisecond);

void BM_TestParticlesAgainstColliders(benchmark::State& state)
{
    // Eight boxes fill one row up to x = 21, while the particles spread to 58.5, so a large share
    // of them have no box below.
    ParticleWorld world(8);
    const ParticleBlocks<ParticleTestBlock> descriptor{world.testBlocks.data(), 0, int32_t(world.testBlocks.size())};
    for (auto _ : state)
    {
        world.Module().TestParticlesAgainstColliders(descriptor, world.colliders.data(),
                                                     int32_t(world.colliders.size()));
        benchmark::DoNotOptimize(world.testBlocks.data());
    }
    // The results are counted once, after the timed loop, from what the last iteration left in the
    // blocks. Only a result word of exactly 1 counts as a hit.
    int hits = 0;
    for (const ParticleTestBlock& b : world.testBlocks)
        for (int32_t word : b.result)
            hits += word == 1;
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TestParticlesAgainstColliders)->Unit(benchmark::kMillisecond);

// Reduces a contact query to a yes or no. The flag is set and never cleared here, so several
// contacts for one particle still count once, and each query needs its own object.
struct AnyContact final : btCollisionWorld::ContactResultCallback
{
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        hit = true;
        return 0;
    }
    bool hit = false;
};

void BM_TestParticlesAgainstColliders_BulletContactTestPeer(benchmark::State& state)
{
    ParticleWorld world(8);
    btCollisionWorld& bullet = world.Bullet();
    btSphereShape sphere(kRadius);
    // The probe is never added to the world. It only lends its shape and pose to the query, so one
    // object can be moved from particle to particle.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (int i = 0; i < kParticles; ++i)
        {
            // The contact test looks at a single position, so it takes the end point of the fall
            // and leaves the start unused.
            probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(world.ends[size_t(i)])));
            AnyContact result;
            bullet.contactTest(&probe, result);
            hits += result.hit;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TestParticlesAgainstColliders_BulletContactTestPeer)->Unit(benchmark::kMillisecond);

} // namespace
