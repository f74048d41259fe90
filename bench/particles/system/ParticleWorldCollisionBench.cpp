#include "particles/ParticleBenchWorld.h"
#include "particles/ParticleBoxField.h"

#include "math/Random.h"
#include "object/Entity.h"
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsQueryModule.h"
#include "physics/PrimitiveColliders.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cstdlib>
#include <memory>
#include <vector>

// The collision pass against the 3D physics world: 10^4 particles falling
// onto a field of 100 static boxes, at quality 0 (every particle swept every
// step) and at the cached qualities 1 and 2 (a window of the particles swept,
// the rest answered from the spatial-hash cache), counting the particles
// handed to the world query per step; against a sphere sweep per particle
// through Bullet's btCollisionWorld::convexSweepTest over the same boxes.
// Putting the particles back between steps is left out of both times.

namespace
{

constexpr float kStep = 0.1f;

uint32_t ParticleCount()
{
    return std::getenv("GANNET_BENCH_SMOKE") ? 512u : 10000u;
}

// Counts the particles every world query is handed.
class CountingQueries : public PhysicsQueryModule
{
public:
    void CollideParticles(const ParticleBlocks<ParticleBlock>& blocks, int32_t particleCount,
                          DynamicArray<ParticleCollision>& out, uint32_t layerMask, bool includeDynamic,
                          int32_t candidateCapacity, int32_t triggerMode, bool precise) override
    {
        queried += uint64_t(blocks.blockCount) * 4u;
        PhysicsQueryModule::CollideParticles(blocks, particleCount, out, layerMask, includeDynamic, candidateCapacity,
                                             triggerMode, precise);
    }
    uint64_t queried = 0;
};

struct BoxField
{
    BoxField()
    {
        EnsureParticleWorld();
        StartPhysics();
        manager = static_cast<PhysicsManager*>(
            CreateObjectOfType(PhysicsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);
        for (int32_t i = 0; i < kBoxSide * kBoxSide; ++i)
        {
            const char* const further[] = {"BoxCollider", nullptr};
            Entity* entity = CreateEntityWithComponentsEx("Box", true, 0, "Transform", further);
            entity->GetComponent<Transform>()->SetLocalPosition(BoxCentre(i));
        }
        const char* const further[] = {"ParticleSystem", nullptr};
        Entity* emitter = CreateEntityWithComponentsEx("Particles", true, 0, "Transform", further);
        system = emitter->GetComponent<ParticleSystem>();
        system->playback->simulationSpace = kParticleSpaceWorld;
        ParticleCollisionModule& c = *system->collision;
        c.enabled = true;
        c.type = kParticleCollisionWorld;
        c.worldKind = kParticleCollisionWorld3D;
        c.bounce.SetScalar(0.5f);
        // Random places over the field, half a unit to one and a half above the boxes' tops, falling.
        RandomState random;
        random.Seed(3);
        const uint32_t n = ParticleCount();
        for (uint32_t i = 0; i < n; ++i)
        {
            start.push_back(Vector3(random.NextFloat01() * kBoxSpacing * kBoxSide - 1.0f,
                                    1.5f + random.NextFloat01(), random.NextFloat01() * kBoxSpacing * kBoxSide - 1.0f));
            velocity.push_back(Vector3(0.0f, -10.0f - 5.0f * random.NextFloat01(), 0.0f));
        }
    }
    // The particles at their places, after one step's integration.
    void Refill()
    {
        ParticleArrays& a = *system->particles;
        const uint32_t n = uint32_t(start.size());
        a.Reserve((n + 3) & ~3u);
        a.Resize(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            a.positionX[i] = start[i].x, a.positionZ[i] = start[i].z;
            a.positionY[i] = start[i].y + velocity[i].y * kStep;
            a.velocityX[i] = a.velocityZ[i] = 0.0f;
            a.velocityY[i] = velocity[i].y;
            a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
            a.size[i] = 0.1f;
            a.age[i] = 1.0f;
            a.inverseLifetime[i] = 0.1f;
        }
    }
    PhysicsManager* manager = nullptr;
    ParticleSystem* system = nullptr;
    std::vector<Vector3> start, velocity;
};

BoxField& GetField()
{
    static BoxField field;
    return field;
}

void BM_ParticleWorldCollision(benchmark::State& state)
{
    BoxField& field = GetField();
    ParticleSystem& s = *field.system;
    s.collision->quality = int32_t(state.range(0));
    s.collision->queryCache.Clear();
    PhysicsQueryModuleInterface* real = GetPhysicsQueryModule();
    CountingQueries counting;
    SetPhysicsQueryModule(&counting);
    uint64_t collided = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        field.Refill();
        s.PrepareFrame(kStep, 0);
        // A tenth of the particles a step: the share a quality level's budget would hand it.
        s.state->collisionBudget = int32_t(field.start.size() / 10);
        state.ResumeTiming();
        s.collision->Step(*s.playback, *s.state, *s.particles, 0, s.particles->GetCount(), _mm_set1_ps(kStep));
        state.PauseTiming();
        for (uint32_t i = 0; i < s.particles->GetCount(); ++i)
            collided += s.particles->velocityY[i] > 0.0f;
        s.FinishUpdate(0);
        state.ResumeTiming();
    }
    SetPhysicsQueryModule(real);
    state.counters["queried/step"] = benchmark::Counter(double(counting.queried) / double(state.iterations()));
    state.counters["bounced/step"] = benchmark::Counter(double(collided) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * int64_t(field.start.size()));
}
BENCHMARK(BM_ParticleWorldCollision)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ParticleWorldCollision_BulletSweepPeer(benchmark::State& state)
{
    const BoxField& field = GetField();
    BulletBoxField bullet;
    btCollisionWorld& world = bullet.World();
    btSphereShape sphere(0.05f);
    uint64_t collided = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < field.start.size(); ++i)
        {
            const Vector3& p = field.start[i];
            const btVector3 from(p.x, p.y, p.z), to(p.x, p.y + field.velocity[i].y * kStep, p.z);
            btCollisionWorld::ClosestConvexResultCallback result(from, to);
            world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), result);
            collided += result.hasHit();
        }
    }
    state.counters["bounced/step"] = benchmark::Counter(double(collided) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * int64_t(field.start.size()));
}
BENCHMARK(BM_ParticleWorldCollision_BulletSweepPeer)->Unit(benchmark::kMicrosecond);

} // namespace
