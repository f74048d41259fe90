/*
 * Times whole particle frames, the bounding box of a large store and ten minutes of simulation,
 * each beside a peer. FrameWorld owns what a running world needs: workers, time manager and
 * entities. The frame benchmarks tick it off the clock, then update all its systems, through the
 * particle jobs or through oneTBB. Simulated time comes from a counter that Tick moves, so results
 * don't depend on the wall clock. Two FrameWorlds must not overlap, since they would share that
 * counter, the time manager's slot and the job queue.
 */
#include "particles/ParticleBenchWorld.h"
#include "app/GlobalJobQueue.h"
#include "app/TimeManager.h"
#include "object/Entity.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <random>
#include <vector>

// One frame of many systems on the job workers (hook 62 and the join) beside
// oneTBB's parallel_for over the same update calls; the particle box of a
// large store beside std::minmax_element on each position channel; and ten
// minutes of a looping system simulated at once beside the same time stepped
// frame by frame.

namespace
{

// The job workers of this shared machine, and the same for the peer.
constexpr int32_t kWorkers = 6;
constexpr float kFrame = 0.02f;

// Simulated seconds, moved by FrameWorld::Tick alone. A new world does not set it back, so it only
// rises while the program runs.
double s_Now = 0.0;
double ReadClock()
{
    return s_Now;
}
// Installed beside ReadClock as the sleep function; returning at once keeps a wait from costing
// real time.
void NoSleep(double)
{
}

template <class T> T* Make()
{
    // The cast holds because the object is created from T's own type info.
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// The running world of the frame benchmarks: the workers, a time manager on a
// clock that moves by one frame per tick, and systems on active entities.
class FrameWorld
{
public:
    FrameWorld()
    {
        EnsureParticleWorld();
        StartBackgroundJobQueue("particle-bench", "Worker", kWorkers);
        // The clock goes in before the time manager is made and reset, so that its first reading
        // already comes from s_Now.
        SetTimeManagerClock(&ReadClock, &NoSleep);
        time = Make<TimeManager>();
        SetManager(kTimeManagerSlot, time);
        time->ResetTime(true);
        SetWorldRunning(true);
        Tick();
    }
    // Undoes the constructor in reverse order. Running jobs are joined first, because they may
    // still be writing to the stores of the entities destroyed next. The time manager leaves its
    // slot before it is destroyed, so the slot never holds a dead object.
    ~FrameWorld()
    {
        WaitForParticleJobs(true);
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        SetWorldRunning(false);
        UnregisterManager(time);
        DestroySceneObject(time);
        SetTimeManagerClock(nullptr, nullptr);
        ShutdownDefaultJobQueue();
    }
    void Tick()
    {
        // The counter moves first, because Update reads it through ReadClock.
        s_Now += kFrame;
        time->Update();
    }
    // A playing system with count long-lived particles and no emission.
    ParticleSystem* AddSystem(uint32_t count, uint32_t seed)
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        entity->SetActive(true);
        ParticleSystem* system = Make<ParticleSystem>();
        // Turned off before the component joins an entity that is already active, so that playing
        // starts at the Play call below, once emission, shape and seed are set.
        system->playback->autoPlay = false;
        entity->AddComponent(system);
        entities.push_back(entity);
        system->spawnRate.enabled = false;
        system->shape.enabled = false;
        // 16,777,216, far above the 100,000 particles of the largest system here.
        system->spawnValues->maxParticles = 1 << 24;
        system->playback->autoRandomSeed = false;
        system->playback->randomSeed = seed;
        system->Play(false);
        ParticleArrays& store = *system->particles;
        // Capacity goes up to the next multiple of 32: 100 becomes 128, while 100,000 is one
        // already.
        store.Reserve((count + 31) & ~31u);
        store.Resize(count);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; i < count; ++i)
        {
            store.positionX[i] = store.positionY[i] = store.positionZ[i] = 0.0f;
            store.velocityX[i] = unit(random);
            store.velocityY[i] = 1.0f;
            store.velocityZ[i] = 0.0f;
            store.animatedVelocityX[i] = store.animatedVelocityY[i] = store.animatedVelocityZ[i] = 0.0f;
            // A lifetime between 100 and 500 s, stored as its inverse. Age is not in seconds but
            // runs from 0 to 100 over a life.
            store.inverseLifetime[i] = 1.0f / (100.0f + 400.0f * unit(random));
            store.age[i] = 90.0f * unit(random);
            store.rotationZ[i] = 0.0f;
            store.size[i] = 1.0f;
            store.color[i] = PackedColor(255, 255, 255, 255);
            store.randomSeed[i] = i;
        }
        systems.push_back(system);
        return system;
    }
    // Old particles are kept young so that the counts hold.
    void Rejuvenate()
    {
        // A frame adds at most 100 * 0.02 / 100 = 0.02 to an age, so the 64 frames between two
        // calls add at most 1.28. A particle just under 90 gets to about 91.3, still short of 100,
        // and goes back to about 1.3.
        for (ParticleSystem* system : systems)
            for (uint32_t i = 0; i < system->particles->GetCount(); ++i)
                if (system->particles->age[i] > 90.0f)
                    system->particles->age[i] -= 90.0f;
    }

    TimeManager* time = nullptr;
    std::vector<Entity*> entities;
    std::vector<ParticleSystem*> systems;
};

void BM_Frame(benchmark::State& state)
{
    FrameWorld world;
    const uint32_t systems = uint32_t(state.range(0)), particles = uint32_t(state.range(1));
    for (uint32_t i = 0; i < systems; ++i)
        world.AddSystem(particles, i + 1);
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        world.Tick();
        if (++frame % 64 == 0)
            world.Rejuvenate();
        state.ResumeTiming();
        ParticleFrameBegin();
        // The join belongs to the measured time; without it only the start of the jobs would be
        // timed, and the next Tick or Rejuvenate would run while they still write.
        WaitForParticleJobs(true);
    }
    // The cast comes first so that the product is 64 bits wide: at 1,000,000 particles an
    // iteration, 32 bits would overflow after 4,294 iterations.
    state.SetItemsProcessed(int64_t(state.iterations()) * systems * particles);
}

void BM_FramePeer(benchmark::State& state)
{
    FrameWorld world;
    const uint32_t systems = uint32_t(state.range(0)), particles = uint32_t(state.range(1));
    for (uint32_t i = 0; i < systems; ++i)
        world.AddSystem(particles, i + 1);
    // The calling thread takes part in parallel_for, hence one more than the workers. The limit
    // holds as long as this object lives.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kWorkers + 1);
    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        world.Tick();
        if (++frame % 64 == 0)
            world.Rejuvenate();
        state.ResumeTiming();
        // Each index updates a different system, so no two tasks write to the same store, and the
        // call returns only when all are done.
        tbb::parallel_for(size_t(0), world.systems.size(),
                          [&](size_t i)
                          {
                              ParticleSystem& system = *world.systems[i];
                              system.UpdateStep(*system.particles, kFrame, 0, 0);
                          });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * systems * particles);
}

constexpr uint32_t kBoundsParticles = 100000;

void FillPositions(std::vector<float> (&channels)[3])
{
    // The fixed seed gives both box benchmarks the same positions.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    for (std::vector<float>& channel : channels)
    {
        channel.resize(kBoundsParticles);
        for (float& value : channel)
            value = spread(random);
    }
}

void BM_ParticleBox(benchmark::State& state)
{
    EnsureParticleWorld();
    // This system has no entity and no FrameWorld behind it, so the benchmark destroys it itself.
    ParticleSystem* system = Make<ParticleSystem>();
    system->state->procedural = false;
    ParticleArrays& store = *system->particles;
    store.Reserve(kBoundsParticles);
    store.Resize(kBoundsParticles);
    std::vector<float> channels[3];
    FillPositions(channels);
    std::copy(channels[0].begin(), channels[0].end(), store.positionX.data());
    std::copy(channels[1].begin(), channels[1].end(), store.positionY.data());
    std::copy(channels[2].begin(), channels[2].end(), store.positionZ.data());
    for (auto _ : state)
    {
        system->UpdateBounds();
        benchmark::DoNotOptimize(system->state->boundsMax);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoundsParticles);
    DestroySceneObject(system);
}

void BM_ParticleBoxPeer(benchmark::State& state)
{
    std::vector<float> channels[3];
    FillPositions(channels);
    for (auto _ : state)
        for (const std::vector<float>& channel : channels)
        {
            auto range = std::minmax_element(channel.begin(), channel.end());
            benchmark::DoNotOptimize(range);
        }
    // An item is one particle, not one float: the three passes over 100,000 values count as
    // 100,000 items, as in BM_ParticleBox.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoundsParticles);
}

constexpr float kTenMinutes = 600.0f;

// A looping system of 20 particles a second, playing on an active entity.
ParticleSystem* MakeLooping(FrameWorld& world)
{
    ParticleSystem* system = world.AddSystem(0, 5);
    // Taken off the list that Rejuvenate walks, so its particles may age and die. The entity stays
    // in entities, so the world still destroys it.
    world.systems.clear();
    system->spawnRate.enabled = true;
    system->spawnRate.rateOverTime.SetScalar(20.0f);
    // AddSystem has already started it without emission; stopping and playing again starts it over
    // with the new rate.
    system->Stop(false);
    system->Play(false);
    return system;
}

void BM_SimulateTenMinutes(benchmark::State& state)
{
    FrameWorld world;
    ParticleSystem* system = MakeLooping(world);
    for (auto _ : state)
        system->Simulate(kTenMinutes, kParticleUpdateFixedStep | 2u);
    state.counters["particles"] = double(system->particles->GetCount());
}

void BM_SimulateTenMinutesPeer(benchmark::State& state)
{
    FrameWorld world;
    ParticleSystem* system = MakeLooping(world);
    // 600 / 0.02 gives 30,000 steps an iteration.
    const int frames = int(kTenMinutes / kFrame);
    for (auto _ : state)
    {
        // Starts over so that every iteration covers the same ten minutes and does not carry on
        // from the last.
        system->Stop(false);
        system->Play(false);
        for (int i = 0; i < frames; ++i)
            system->UpdateStep(*system->particles, kFrame, 0, 0);
    }
    state.counters["particles"] = double(system->particles->GetCount());
}

} // namespace

// The first pair is many small systems (100,000 particles in all), the second a few large ones
// (1,000,000). Real time is used because the work runs on other threads, which the calling
// thread's CPU time would miss.
BENCHMARK(BM_Frame)->Args({1000, 100})->Args({10, 100000})->UseRealTime();
BENCHMARK(BM_FramePeer)->Args({1000, 100})->Args({10, 100000})->UseRealTime();
BENCHMARK(BM_ParticleBox);
BENCHMARK(BM_ParticleBoxPeer);
BENCHMARK(BM_SimulateTenMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateTenMinutesPeer)->Unit(benchmark::kMillisecond);
