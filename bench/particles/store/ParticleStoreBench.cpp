/*
 * Compares adding and removing particles in a structure of arrays with the same work on a vector
 * of whole records. The append benchmarks grow a full store by one batch and shrink it back with
 * the timer paused, so each iteration starts from the same count. The remove benchmarks refill
 * while paused, for the same reason. Both sides write matching start values and, when removing,
 * draw their slots from equally seeded generators.
 */
#include "particles/store/ParticleArrays.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

// Store churn on a store of 100,000 particles: each frame appends 1,000
// particles and removes 1,000 random ones. The structure of arrays appends
// through BeginAppendParticles/EndAppend and removes by moving the last
// particle into the slot; the peer is a std::vector of the 120-byte particle
// record with push_back and swap-and-pop.

namespace
{

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

uint32_t Base()
{
    return Smoke() ? 4000 : 100000;
}
constexpr uint32_t kChurn = 1000;

void FillNew(ParticleArrays& store, uint32_t from, uint32_t count)
{
    for (uint32_t i = from; i < from + count; ++i)
    {
        store.positionX[i] = store.positionY[i] = store.positionZ[i] = float(i);
        store.velocityX[i] = store.velocityY[i] = store.velocityZ[i] = 1.0f;
        store.animatedVelocityX[i] = store.animatedVelocityY[i] = store.animatedVelocityZ[i] = 0.0f;
        store.rotationZ[i] = 0.0f;
        store.size[i] = 1.0f;
        store.color[i] = PackedColor(255, 255, 255, 255);
        store.randomSeed[i] = i;
        store.age[i] = 0.0f;
        // 0.2 is the reciprocal of the 5-second lifetime that Record gives the vector's particles.
        store.inverseLifetime[i] = 0.2f;
    }
}

void Append(ParticleArrays& store, uint32_t count)
{
    // fit goes in as the wanted count and is used afterwards as the number to fill. The limit of
    // twice the base (200,000, or 8,000 in a smoke run) leaves room for the base plus one batch.
    uint32_t fit = count, first = 0;
    const uint32_t aligned = BeginAppendParticles(store, int32_t(Base() * 2), fit, first);
    // The values are written from aligned, not from first, and EndAppend receives both positions.
    // The fill therefore has to sit between the two calls.
    FillNew(store, aligned, fit);
    store.EndAppend(aligned, first, fit);
}

ScriptParticle Record(uint32_t i)
{
    // Value-initialised, so fields not named below are zero.
    ScriptParticle p{};
    p.position[0] = p.position[1] = p.position[2] = float(i);
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 1.0f;
    p.size[0] = 1.0f;
    p.color = PackedColor(255, 255, 255, 255);
    p.randomSeed = i;
    p.startLifetime = p.remainingLifetime = 5.0f;
    return p;
}

void BM_StoreAppend(benchmark::State& state)
{
    ParticleArrays store;
    Append(store, Base());
    for (auto _ : state)
    {
        Append(store, kChurn);
        // Shrinking back is kept out of the measurement; without it the store would grow by 1,000
        // in each iteration until it met the append limit.
        state.PauseTiming();
        store.Resize(Base());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurn);
}
BENCHMARK(BM_StoreAppend);

void BM_VectorAppend(benchmark::State& state)
{
    std::vector<ScriptParticle> particles;
    for (uint32_t i = 0; i < Base(); ++i)
        particles.push_back(Record(i));
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kChurn; ++i)
            particles.push_back(Record(i));
        state.PauseTiming();
        // Shrinking a vector keeps its capacity, so only the first batch can cause a reallocation.
        particles.resize(Base());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurn);
}
BENCHMARK(BM_VectorAppend);

void BM_StoreRemove(benchmark::State& state)
{
    ParticleArrays store;
    std::mt19937 random(3);
    for (auto _ : state)
    {
        state.PauseTiming();
        store.Resize(0);
        Append(store, Base());
        state.ResumeTiming();
        // The count is read again for each draw because it falls with each removal. It cannot
        // reach zero: even the smoke run starts at 4,000 and removes 1,000.
        for (uint32_t i = 0; i < kChurn; ++i)
            store.RemoveParticle(random() % store.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurn);
}
BENCHMARK(BM_StoreRemove);

void BM_VectorRemove(benchmark::State& state)
{
    std::vector<ScriptParticle> particles;
    std::mt19937 random(3);
    for (auto _ : state)
    {
        state.PauseTiming();
        particles.clear();
        for (uint32_t i = 0; i < Base(); ++i)
            particles.push_back(Record(i));
        state.ResumeTiming();
        for (uint32_t i = 0; i < kChurn; ++i)
        {
            const size_t at = random() % particles.size();
            // The last record fills the hole, so a removal costs one copy wherever it happens, but
            // the order is not kept. If the hole is the last slot, the record is copied onto
            // itself and then popped.
            particles[at] = particles.back();
            particles.pop_back();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurn);
}
BENCHMARK(BM_VectorRemove);

} // namespace
