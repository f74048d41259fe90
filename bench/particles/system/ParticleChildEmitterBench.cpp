/*
 * Times two operations of a parent system's child-emitter module: gathering the systems it names,
 * and the step that queues birth events. Both benchmarks borrow the parent from one shared Family,
 * built on first use. The queueing benchmark fills the particle store once, then prepares the
 * frame and steps the module on the clock, and finishes the update and empties the event list off
 * it.
 */
#include "particles/ParticleBenchWorld.h"

#include "object/Entity.h"
#include "particles/modules/ChildEmitterModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/SpawnRateModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"
#include "resources/objects/ComponentCreation.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

// Child emitters: collecting a parent's child systems (eight entries over
// three kinds, one named twice, one inactive), and queueing the birth
// children's events of one step for 10^3 living parent particles. Reported,
// without a peer.

namespace
{

ParticleSystem* MakeBenchSystem(bool active = true)
{
    // No count is passed along, so the null entry ends the list.
    const char* const further[] = {"ParticleSystem", nullptr};
    Entity* entity = CreateEntityWithComponentsEx("Particles", active, 0, "Transform", further);
    return entity->GetComponent<ParticleSystem>();
}

struct Family
{
    Family()
    {
        EnsureParticleWorld();
        parent = MakeBenchSystem();
        ParticleSystem* children[6];
        for (ParticleSystem*& child : children)
        {
            child = MakeBenchSystem();
            // At 50 a second, one step of 0.02 s is worth 50 * 0.02 = 1 emitted particle.
            child->spawnRate.rateOverTime.SetScalar(50.0f);
        }
        ParticleSystem* asleep = MakeBenchSystem(false);
        ChildEmitterModule& m = *parent->childEmitter;
        m.enabled = true;
        // Children are named by instance id, not by pointer. Four entries are birth ones, the
        // inactive system among them; collision and death have two each.
        m.AddChild(children[0]->GetInstanceId(), kChildEmitterBirth, 0);
        m.AddChild(children[1]->GetInstanceId(), kChildEmitterBirth, kChildInheritColor);
        m.AddChild(children[0]->GetInstanceId(), kChildEmitterBirth, 0);
        m.AddChild(children[2]->GetInstanceId(), kChildEmitterCollision, 0);
        m.AddChild(children[3]->GetInstanceId(), kChildEmitterCollision, kChildInheritSize);
        m.AddChild(children[4]->GetInstanceId(), kChildEmitterDeath, 0);
        m.AddChild(children[5]->GetInstanceId(), kChildEmitterDeath, 0);
        m.AddChild(asleep->GetInstanceId(), kChildEmitterBirth, 0);
        parent->playback->simulationSpace = kParticleSpaceWorld;
        // The play state is written directly; Play is not called on the parent.
        parent->state->playState = 1;
    }
    void Fill(uint32_t n)
    {
        ParticleArrays& a = *parent->particles;
        // Capacity goes up to the next multiple of four, the width of the vectors the module steps
        // with: 1000 stays 1000, 1001 would become 1004.
        a.Reserve((n + 3) & ~3u);
        a.Resize(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            // A grid 32 particles wide: particle 70 lies at x = 70 % 32 = 6, z = 70 / 32 = 2.
            a.positionX[i] = float(i % 32), a.positionY[i] = 0.0f, a.positionZ[i] = float(i / 32);
            a.velocityX[i] = 1.0f, a.velocityY[i] = 2.0f, a.velocityZ[i] = 0.0f;
            a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
            a.size[i] = 1.0f;
            a.age[i] = 0.5f + 0.001f * float(i);
            a.inverseLifetime[i] = 0.2f;
            // Seeds start at 1, so no two particles share one and none is zero.
            a.randomSeed[i] = i + 1;
        }
    }
    ParticleSystem* parent = nullptr;
};

Family& GetFamily()
{
    // Built on the first call and not during static initialisation, because the constructor needs
    // the whole object world.
    static Family family;
    return family;
}

void BM_CollectChildren(benchmark::State& state)
{
    const ChildEmitterModule& m = *GetFamily().parent->childEmitter;
    // Sixteen slots, passed as the capacity, leave room for all eight entries.
    ParticleSystem* out[16];
    int32_t inherit[16];
    uint32_t groups[3];
    for (auto _ : state)
        benchmark::DoNotOptimize(m.CollectChildren(out, 16, groups, inherit));
}
BENCHMARK(BM_CollectChildren);

void BM_BirthChildEventQueueing(benchmark::State& state)
{
    Family& family = GetFamily();
    ParticleSystem& s = *family.parent;
    family.Fill(1000);
    uint64_t events = 0;
    for (auto _ : state)
    {
        s.PrepareFrame(0.02f, 0);
        s.childEmitter->Step(*s.playback, *s.state, *s.particles, 0, s.particles->GetCount(), _mm_set1_ps(0.02f));
        events += s.state->childEvents.size();
        state.PauseTiming();
        s.FinishUpdate(0);
        // The next iteration must start with an empty list: its size is added to the total above,
        // so events left over would be counted again.
        s.state->childEvents.ResizeUninitialized(0);
        state.ResumeTiming();
    }
    state.counters["events/step"] = benchmark::Counter(double(events) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BirthChildEventQueueing)->Unit(benchmark::kMicrosecond);

} // namespace
