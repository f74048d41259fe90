/*
 * Times a whole update, the spawning of particles and the removal of dead ones, each beside a
 * scalar peer. One side calls the particle system's own methods on its store of separate arrays;
 * the other loops over a vector of PeerParticle. Fill and FillPeer draw the same random numbers in
 * the same order, so the update and removal pairs start from equal particles. Refilling and
 * putting ages back happen with the timer paused.
 */
#include "particles/ParticleBenchWorld.h"
#include "object/types/TypeRegistry.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticlesModule.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

// One update of a looping system with the default modules, the emission of
// particles, and the removal of dead ones, each beside the same simulation
// (gravity, age, integration, swap-removal) written as a scalar loop over a
// std::vector of a particle struct with glm vectors.

namespace
{

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

constexpr float kStep = 0.02f;

// One particle's data lies together, so removing a particle by swap copies the whole struct, 60
// bytes with glm's default packed vectors.
struct PeerParticle
{
    glm::vec3 position, velocity, animatedVelocity;
    float age, inverseLifetime, size, rotation;
    uint32_t seed, color;
};

// The caller owns the result and must pass it to DestroySceneObject. It has no entity, and its
// play state is written directly because Play is not called.
ParticleSystem* MakeSystem()
{
    EnsureParticleWorld();
    ParticleSystem* system = static_cast<ParticleSystem*>(
        CreateObjectOfType(ParticleSystem::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    system->playback->simulationSpace = kParticleSpaceLocal;
    system->state->playState = 1;
    system->state->needsFirstStep = false;
    // 16,777,216, so the cap stays out of reach of the 100,000 particles used at most.
    system->spawnValues->maxParticles = 1 << 24;
    system->shape.enabled = false;
    return system;
}

// n particles with lifetimes of 100 to 500 s and ages spread over their lives.
void Fill(ParticleArrays& store, uint32_t n, float deadShare)
{
    store.Resize(0);
    // Capacity goes up to the next multiple of 32: 10,000 becomes 10,016.
    store.Reserve((n + 31) & ~31u);
    store.Resize(n);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < n; ++i)
    {
        store.positionX[i] = store.positionY[i] = store.positionZ[i] = 0.0f;
        store.velocityX[i] = unit(random);
        store.velocityY[i] = 1.0f;
        store.velocityZ[i] = 0.0f;
        store.animatedVelocityX[i] = store.animatedVelocityY[i] = store.animatedVelocityZ[i] = 0.0f;
        store.inverseLifetime[i] = 1.0f / (100.0f + 400.0f * unit(random));
        // 150 lies past the end of life at 100, so such a particle is dead from the start. A share
        // of 0.1 makes about one in ten dead; a share of 0 makes none, since no draw is below
        // zero. The second number is drawn only for the living.
        store.age[i] = unit(random) < deadShare ? 150.0f : 90.0f * unit(random);
        store.rotationZ[i] = 0.0f;
        store.size[i] = 1.0f;
        store.color[i] = PackedColor(255, 255, 255, 255);
        store.randomSeed[i] = i;
    }
}

void FillPeer(std::vector<PeerParticle>& peer, uint32_t n, float deadShare)
{
    peer.clear();
    // Seed and order of draws (velocity, lifetime, age) must match Fill, or the two sides would no
    // longer hold the same particles.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < n; ++i)
    {
        PeerParticle p{};
        p.velocity = glm::vec3(unit(random), 1.0f, 0.0f);
        p.inverseLifetime = 1.0f / (100.0f + 400.0f * unit(random));
        p.age = unit(random) < deadShare ? 150.0f : 90.0f * unit(random);
        p.size = 1.0f;
        p.seed = i;
        peer.push_back(p);
    }
}

void PeerStep(std::vector<PeerParticle>& peer, float step)
{
    const glm::vec3 gravity(0.0f, -9.81f, 0.0f);
    // The index moves on only when the particle survives. After a removal, slot i holds the former
    // last particle, which has not been stepped yet. If the dead one was itself the last, the
    // shrunken size ends the loop.
    for (size_t i = 0; i < peer.size();)
    {
        PeerParticle& p = peer[i];
        // Velocity is updated before position, so the move below already uses the new velocity.
        p.velocity += gravity * step;
        p.animatedVelocity = glm::vec3(0.0f);
        // Age is a percentage of the lifetime: at 100 s, a step of 0.02 s adds 0.01 * 100 * 0.02 =
        // 0.02. The cap of 101 is still above 100, so a capped particle counts as dead.
        p.age = std::min(p.age + p.inverseLifetime * 100.0f * step, 101.0f);
        p.position += (p.velocity + p.animatedVelocity) * step;
        if (p.age > 100.0f)
        {
            p = peer.back();
            peer.pop_back();
        }
        else
            ++i;
    }
}

// Old particles are kept young so that the count holds.
void Rejuvenate(ParticleArrays& store)
{
    for (uint32_t i = 0; i < store.GetCount(); ++i)
        if (store.age[i] > 90.0f)
            store.age[i] -= 90.0f;
}

void BM_UpdateLooping(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    ParticleSystem* system = MakeSystem();
    // With emission off and ages held down, the count stays at n, which the item count at the end
    // relies on.
    system->spawnRate.enabled = false;
    Fill(*system->particles, n, 0.0f);
    int frame = 0;
    for (auto _ : state)
    {
        system->UpdateStep(*system->particles, kStep, 0, 0);
        if (++frame % 64 == 0)
        {
            state.PauseTiming();
            Rejuvenate(*system->particles);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    DestroySceneObject(system);
}

void BM_UpdateLoopingPeer(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    std::vector<PeerParticle> peer;
    FillPeer(peer, n, 0.0f);
    int frame = 0;
    for (auto _ : state)
    {
        PeerStep(peer, kStep);
        benchmark::DoNotOptimize(peer.data());
        if (++frame % 64 == 0)
        {
            state.PauseTiming();
            // The same correction as Rejuvenate, at the same interval, for the peer's struct.
            for (PeerParticle& p : peer)
                if (p.age > 90.0f)
                    p.age -= 90.0f;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// 100,000 particles per second in steps of 0.02 s: 2,000 per step.
constexpr uint32_t kEmittedPerStep = 2000;

void BM_Emission(benchmark::State& state)
{
    ParticleSystem* system = MakeSystem();
    ParticleArrays& store = *system->particles;
    for (auto _ : state)
    {
        // Emptied each time, so that every iteration spawns into an empty store.
        store.Resize(0);
        // The share of a step between two births: 1 / 2000 = 0.0005, the same spacing the peer
        // gets from k / 2000.
        system->state->emission.emitSpacing = 1.0f / float(kEmittedPerStep);
        system->SpawnParticles(store, 0.0f, kStep, kStep, kEmittedPerStep, kEmittedPerStep, 0.0f);
        benchmark::DoNotOptimize(store.positionX.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmittedPerStep);
    DestroySceneObject(system);
}

void BM_EmissionPeer(benchmark::State& state)
{
    std::vector<PeerParticle> peer;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const glm::vec3 gravity(0.0f, -9.81f, 0.0f);
    for (auto _ : state)
    {
        // clear keeps the vector's capacity, so after the first iteration push_back no longer
        // allocates.
        peer.clear();
        for (uint32_t k = 0; k < kEmittedPerStep; ++k)
        {
            PeerParticle p{};
            const float lifetime = 5.0f * (0.5f + unit(random));
            const float speed = 5.0f * (0.5f + unit(random));
            p.velocity = glm::vec3(0.0f, 0.0f, 1.0f) * speed;
            p.inverseLifetime = 1.0f / lifetime;
            p.size = unit(random);
            p.rotation = unit(random);
            p.seed = random();
            p.color = 0xFFFFFFFFu;
            // Births are spread over the step: particle 0 gets 0 s and particle 1000 gets 0.01 s.
            // Each is then moved and aged by that time, as if it had been born then.
            const float dt = float(k) / float(kEmittedPerStep) * kStep;
            p.velocity += gravity * dt;
            p.age = p.inverseLifetime * 100.0f * dt;
            p.position += p.velocity * dt;
            // Lifetimes are at least 2.5 s, so no age gets past 100 * 0.02 / 2.5 = 0.8 and all
            // 2,000 particles are kept.
            if (p.age <= 100.0f)
                peer.push_back(p);
        }
        benchmark::DoNotOptimize(peer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmittedPerStep);
}

uint32_t RemovalCount()
{
    return Smoke() ? 4000 : 100000;
}

void BM_RemoveDead(benchmark::State& state)
{
    const float share = float(state.range(0)) / 100.0f;
    ParticleSystem* system = MakeSystem();
    ParticleArrays& store = *system->particles;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each removal uses up the dead particles, so the store is filled again before the next
        // one.
        Fill(store, RemovalCount(), share);
        state.ResumeTiming();
        system->RemoveDeadParticles(false, *system->playback, *system->state, store, 0, nullptr);
        benchmark::DoNotOptimize(store.positionX.data());
    }
    // Items are all particles looked at, living and dead, so the rates for different shares can be
    // compared.
    state.SetItemsProcessed(int64_t(state.iterations()) * RemovalCount());
    DestroySceneObject(system);
}

void BM_RemoveDeadPeer(benchmark::State& state)
{
    const float share = float(state.range(0)) / 100.0f;
    std::vector<PeerParticle> peer;
    for (auto _ : state)
    {
        state.PauseTiming();
        FillPeer(peer, RemovalCount(), share);
        state.ResumeTiming();
        // remove_if moves the survivors forward in their old order, unlike the swap in PeerStep,
        // and erase then cuts off the tail.
        peer.erase(
            std::remove_if(peer.begin(), peer.end(), [](const PeerParticle& p) { return p.age > 100.0f; }),
            peer.end());
        benchmark::DoNotOptimize(peer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RemovalCount());
}

} // namespace

BENCHMARK(BM_UpdateLooping)->Arg(10000)->Arg(100000);
BENCHMARK(BM_UpdateLoopingPeer)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Emission);
BENCHMARK(BM_EmissionPeer);
// The argument is the percentage of dead particles: 10 leaves most of the store alive, 90 only
// about a tenth.
BENCHMARK(BM_RemoveDead)->Arg(10)->Arg(90);
BENCHMARK(BM_RemoveDeadPeer)->Arg(10)->Arg(90);
