// The scene queries beside what plain Bullet does on the same world:
// - PhysicsManager::Raycast (closest hit) over 10,000 static boxes, beside
//   btCollisionWorld::rayTest with a ClosestRayResultCallback;
// - PhysicsManager::OverlapSphereIntoArray meeting 64 boxes, beside
//   btCollisionWorld::contactTest collecting the objects into a std::vector.
// Both sides cast the same 256 rays (or test the same sphere) in turn.
#include "BenchMemory.h"
#include "support/PhysicsBenchWorld.h"
#include "resources/objects/ObjectDestruction.h"
#include "platform/common/CommandLine.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "platform/physics/PhysicsLayerAccess.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

// Boxes along each side of the square grid, 100 x 100 = 10,000 in total.
constexpr int kGridSide = 100;
// Number of prepared rays. The benchmarks take the iteration count modulo this value, so a long
// run goes round the same rays again.
constexpr int kRayCount = 256;
constexpr uint32_t kAll = 0xFFFFFFFFu;
const Vector3 kClusterCentre(0.0f, 50.0f, 0.0f);
// Large enough to reach the whole cluster. The outermost centres lie 1.8 from the middle on each
// axis, so the nearest corner of such a unit box is 1.3 x sqrt(3), about 2.25, away.
constexpr float kClusterRadius = 2.5f;

// Shared by the two overlap benchmarks. Each sets it to zero just before installing the observer.
int s_Allocations = 0;
void CountAllocations(uint32_t, MemoryCategory)
{
    ++s_Allocations;
}

// The object system with the physics classes and the engine running, as the
// player has it, with 10,000 static unit boxes two apart on a plane and a
// cluster of 4 x 4 x 4 boxes well above it.
class QueryWorld : public PhysicsBenchWorld
{
public:
    QueryWorld()
    {
        // Box centres run from -100 to 98 on both axes.
        for (int x = 0; x < kGridSide; ++x)
            for (int z = 0; z < kGridSide; ++z)
                Box(Vector3(float(x - kGridSide / 2) * 2.0f, 0.0f, float(z - kGridSide / 2) * 2.0f));
        // i is read as three base-4 digits, one for each axis. For i = 27 they are 3, 2 and 1,
        // which gives an offset of (1.8, 0.6, -0.6). The factor 1.2 leaves gaps of 0.2 between
        // unit boxes.
        for (int i = 0; i < 64; ++i)
            Box(kClusterCentre + Vector3(float(i % 4) - 1.5f, float((i / 4) % 4) - 1.5f, float(i / 16) - 1.5f) * 1.2f);
        // Rays from above the plane, slanted, each towards some box.
        uint32_t seed = 12345;
        // A linear congruential generator with a fixed seed. The unsigned product wraps modulo
        // 2^32, which is well defined. Dropping the low 8 bits leaves 24, which a float holds
        // exactly, so the result is at least 0 and below 1.
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < kRayCount; ++i)
        {
            // Origins lie within 90 of the middle at height 10. A ray drifts at most 3 sideways on
            // each axis on its way down to y = 0, so it arrives inside the grid.
            const Vector3 origin((next() - 0.5f) * 180.0f, 10.0f, (next() - 0.5f) * 180.0f);
            Vector3 direction((next() - 0.5f) * 0.6f, -1.0f, (next() - 0.5f) * 0.6f);
            const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                           direction.z * direction.z);
            origins.push_back(origin);
            // Scaled to unit length so that kRayLength is a true distance for both sides.
            directions.push_back(direction * (1.0f / length));
        }
    }
    void Box(const Vector3& at)
    {
        Entity* entity = Node(at);
        BoxCollider* box = Make<BoxCollider>();
        box->Reset();
        entity->AddComponent(box);
    }
    // Gives the Bullet world beneath the scene, so the peer benchmarks query the very objects the
    // manager queries.
    btCollisionWorld& Bullet() { return *GetLayerWorld(*GetSdkScene()); }

    std::vector<Vector3> origins;
    std::vector<Vector3> directions;
};

QueryWorld& World()
{
    // Built on the first call and kept until the program ends. The benchmarks call World() ahead
    // of their timed loops, so building the boxes isn't measured.
    static QueryWorld world;
    return world;
}

btVector3 ToBt(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// Rays meet the plane after less than 11 units, so this length doesn't cut them short.
constexpr float kRayLength = 100.0f;

void BM_PhysicsManagerRaycast(benchmark::State& state)
{
    QueryWorld& world = World();
    int i = 0;
    int hits = 0;
    QueryHit hit;
    for (auto _ : state)
    {
        const size_t n = size_t(i++ % kRayCount);
        hits += world.manager->Raycast(world.origins[n], world.directions[n], kRayLength, hit, kAll,
                                       QueryTriggerMode::FromSettings);
        benchmark::DoNotOptimize(hit);
    }
    // Hits per ray cast. Both ray benchmarks report it, so a difference between the two sides
    // shows up beside the times. The test on i avoids dividing by zero if the loop didn't run.
    state.counters["hit rate"] = double(hits) / double(i ? i : 1);
}
BENCHMARK(BM_PhysicsManagerRaycast);

void BM_BulletRayTestClosest(benchmark::State& state)
{
    QueryWorld& world = World();
    btCollisionWorld& bullet = world.Bullet();
    int i = 0;
    int hits = 0;
    for (auto _ : state)
    {
        const size_t n = size_t(i++ % kRayCount);
        const btVector3 from = ToBt(world.origins[n]);
        // Bullet takes two end points, not a direction and a length, so the conversion is part of
        // the timed work.
        const btVector3 to = from + ToBt(world.directions[n]) * kRayLength;
        // The callback keeps the closest fraction found so far, so each ray needs a new one. A
        // reused one would reject hits farther than the last ray's.
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        bullet.rayTest(from, to, result);
        hits += result.hasHit();
        benchmark::DoNotOptimize(result.m_hitPointWorld);
    }
    state.counters["hit rate"] = double(hits) / double(i ? i : 1);
}
BENCHMARK(BM_BulletRayTestClosest);

void BM_PhysicsManagerOverlapSphereIntoArray(benchmark::State& state)
{
    QueryWorld& world = World();
    // Twice the 64 boxes of the cluster, so the array's size doesn't limit the result.
    Collider* colliders[128];
    int32_t count = 0;
    // Once to warm the buffers, then every allocation counted.
    world.manager->OverlapSphereIntoArray(kClusterCentre, kClusterRadius, colliders, 128, kAll,
                                          QueryTriggerMode::FromSettings);
    s_Allocations = 0;
    SetAllocationObserver(&CountAllocations);
    for (auto _ : state)
    {
        count = world.manager->OverlapSphereIntoArray(kClusterCentre, kClusterRadius, colliders, 128, kAll,
                                                      QueryTriggerMode::FromSettings);
        benchmark::DoNotOptimize(colliders);
    }
    // Removed before the counters are written, so that allocations made by the reporting aren't
    // counted.
    SetAllocationObserver(nullptr);
    state.counters["hits"] = double(count);
    state.counters["allocations/call"] = double(s_Allocations) / double(state.iterations());
}
BENCHMARK(BM_PhysicsManagerOverlapSphereIntoArray);

struct CollectObjects final : btCollisionWorld::ContactResultCallback
{
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override
    {
        // Bullet may report the probe as either the first or the second object, so the one that
        // isn't the probe is taken.
        const btCollisionObject* other = a->getCollisionObject() == probe ? b->getCollisionObject()
                                                                          : a->getCollisionObject();
        // One object can report several contact points. contactTest handles one object after
        // another, so comparing with the last entry is enough to list each object once.
        if (objects.empty() || objects.back() != other)
            objects.push_back(other);
        return 0;
    }
    // Has to be set before the test, since it decides which side of a contact is the box.
    const btCollisionObject* probe = nullptr;
    std::vector<const btCollisionObject*> objects;
};

void BM_BulletContactTestIntoVector(benchmark::State& state)
{
    QueryWorld& world = World();
    btCollisionWorld& bullet = world.Bullet();
    btSphereShape sphere(kClusterRadius);
    // The probe isn't added to the world. It is handed to contactTest, so the shared world stays
    // as it is for the other benchmarks.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(kClusterCentre)));
    CollectObjects result;
    result.probe = &probe;
    // Room for 128 objects is reserved before counting starts, and clear() keeps it, so collecting
    // the 64 boxes doesn't make the vector grow.
    result.objects.reserve(128);
    s_Allocations = 0;
    SetAllocationObserver(&CountAllocations);
    for (auto _ : state)
    {
        result.objects.clear();
        bullet.contactTest(&probe, result);
        benchmark::DoNotOptimize(result.objects.data());
    }
    SetAllocationObserver(nullptr);
    // The result of the last iteration, since the list is emptied at the start of each one.
    state.counters["hits"] = double(result.objects.size());
    state.counters["allocations/call"] = double(s_Allocations) / double(state.iterations());
}
BENCHMARK(BM_BulletContactTestIntoVector);

} // namespace
