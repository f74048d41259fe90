/*
 * Times two separate jobs: drawing one random float per particle, and writing the start values of
 * a block of new particles. The three random benchmarks share one Seeds object and overwrite its
 * output array in turn. The two start-value benchmarks each make their own particles once, before
 * timing, and rewrite the same block in each iteration, so growing the storage is not part of the
 * result. The scalar peer repeats the settings given to the module, so a change to one belongs in
 * the other as well.
 */
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SpawnValuesModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// The four-lane per-particle random value over a million seeds, against a
// std::mt19937 seeded per particle (what a generator per particle costs) and
// one shared std::minstd_rand draw per value. The start values of 10^5 new
// particles with every channel on, against the same writes through a scalar
// loop over a std::vector of particle structs.

namespace
{

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

size_t SeedCount()
{
    // Both counts must stay multiples of four, because the four-lane loop has no tail: its last
    // pass at n - 4 reads and writes up to n - 1.
    return Smoke() ? 4096 : 1000000;
}

struct Seeds
{
    std::vector<uint32_t> seeds;
    std::vector<float> out;
    Seeds()
    {
        const size_t n = SeedCount();
        seeds.resize(n);
        out.resize(n);
        // A fixed seed gives the same particle seeds in each run of the program.
        RandomState random{};
        random.Seed(9);
        for (uint32_t& s : seeds)
            s = random.Next();
    }
};

Seeds& SeedData()
{
    static Seeds data;
    return data;
}

void BM_ParticleRandomValue4(benchmark::State& state)
{
    Seeds& d = SeedData();
    const size_t n = d.seeds.size();
    for (auto _ : state)
    {
        // The unaligned store does not ask the vector's buffer to start on a 16-byte boundary.
        for (size_t i = 0; i < n; i += 4)
            _mm_storeu_ps(d.out.data() + i, ParticleRandomValue4(d.seeds.data() + i, kSizeByAgeRandomOffset));
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_ParticleRandomValue4);

void BM_PeerMersenneTwisterPerParticle(benchmark::State& state)
{
    Seeds& d = SeedData();
    const size_t n = d.seeds.size();
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // Constructing the engine fills its 624-word state, and the first draw then
            // regenerates all of it, so this whole cost is paid for a single float. The offset is
            // added to the seed with unsigned wraparound.
            std::mt19937 generator(d.seeds[i] + kSizeByAgeRandomOffset);
            d.out[i] = float(generator() & kRandomFloatMask) * kRandomFloatScale;
        }
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_PeerMersenneTwisterPerParticle);

void BM_PeerSharedMinstdDraw(benchmark::State& state)
{
    Seeds& d = SeedData();
    const size_t n = d.seeds.size();
    // One state runs through all particles and iterations, so a value depends on the order of
    // draws. Each draw also needs the one before it, which keeps the loop serial.
    std::minstd_rand generator(1);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
            d.out[i] = float(generator() & kRandomFloatMask) * kRandomFloatScale;
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_PeerSharedMinstdDraw);

uint32_t NewParticleCount()
{
    return Smoke() ? 1024 : 100000;
}

void BM_InitializeNewParticles(benchmark::State& state)
{
    ParticleArrays particles;
    particles.EnableAxis();
    particles.EnableAngularVelocity();
    particles.Enable3DRotation();
    particles.Enable3DSize();
    particles.EnableBirthVelocity();
    particles.EnableLightOwner();
    particles.EnableTrail();
    particles.SetInsideTriggerEnabled(true);
    particles.SetCustomFloatCount(2);
    uint32_t count = NewParticleCount(), first = 0;
    // The limit of 1 << 24 (16,777,216) is far above the 100,000 particles asked for. The rate
    // below uses count as it stands after this call.
    BeginAppendParticles(particles, 1 << 24, count, first);
    PlaybackModule playback;
    SpawnValuesModule values;
    // Size and rotation are set per axis, which the peer mirrors with three size draws and three
    // rotation draws per particle.
    values.sizePerAxis = values.rotationPerAxis = true;
    values.rotationFlipChance = 0.5f;
    values.SetInheritedValues(PackedColor(255, 128, 64, 255), Vector3(1, 2, 3), Vector3(0.1f, 0.2f, 0.3f),
                              Vector3(0, 1, 0));
    Matrix4x4 emit;
    emit.SetIdentity();
    for (auto _ : state)
    {
        // Starts at particle 0 each time, so the same block is initialised again and the store
        // does not grow.
        values.InitializeNewParticles(playback, particles, emit, 0, 1.0f);
        benchmark::DoNotOptimize(particles.positionX.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    particles.Release();
}
BENCHMARK(BM_InitializeNewParticles);

// Every channel of the store, one struct per particle.
struct PeerParticle
{
    // A particle's channels lie side by side here, so the peer finishes one record before it
    // touches the next, while ParticleArrays keeps a separate array for each channel.
    float position[3], velocity[3], animatedVelocity[3], birthVelocity[3], axis[3];
    float rotation[3], angularVelocity[3], size[3];
    PackedColor color;
    uint32_t seed;
    float age, inverseLifetime, customFloat[2];
    bool lightOwner, insideTrigger;
    int32_t trailHead, trailStart, trailCount;
    float customData[2][4];
};

void BM_PeerScalarParticleStructs(benchmark::State& state)
{
    // The vector value-initialises its records, so the memory has been written once before timing
    // starts.
    std::vector<PeerParticle> particles(NewParticleCount());
    RandomState random{};
    random.Seed(0);
    const float lifetime = kDefaultParticleStartValue, size = 1.0f, rotation = 0.0f, chance = 0.5f;
    const PackedColor start(255, 255, 255, 255), inherited(255, 128, 64, 255);
    const float inheritedSize[3] = {1, 2, 3}, inheritedRotation[3] = {0.1f, 0.2f, 0.3f};
    for (auto _ : state)
    {
        for (PeerParticle& p : particles)
        {
            // The first of nine draws per particle: one for the seed, one for lifetime, three each
            // for size and rotation, and one for color.
            p.seed = random.Next();
            const float flip =
                ParticleRandomValue(p.seed, kRotationFlipRandomOffset) <= chance ? -1.0f : 1.0f;
            for (int k = 0; k < 3; ++k)
            {
                p.position[k] = 0.0f;
                p.velocity[k] = k == 2 ? 1.0f : 0.0f;
                p.animatedVelocity[k] = p.birthVelocity[k] = p.angularVelocity[k] = 0.0f;
                p.axis[k] = k == 1 ? 1.0f : 0.0f;
            }
            p.age = 0.0f;
            // The result is dropped because the start lifetime is a constant; the call only
            // advances the generator, so the loop still pays for the draw. The other bare calls
            // below do the same.
            random.Next();
            // The floor on the lifetime keeps the reciprocal finite when the lifetime is zero.
            p.inverseLifetime = 1.0f / std::max(lifetime, kParticleSpawnMinLifetime);
            for (int k = 0; k < 3; ++k)
            {
                random.Next();
                p.size[k] = std::max(0.0f, size) * inheritedSize[k];
                random.Next();
                // The flip negates the inherited part too: 0.1 inherited plus 0 becomes -0.1 when
                // flip is -1.
                p.rotation[k] = (inheritedRotation[k] + rotation) * flip;
            }
            random.Next();
            // The loop below walks four bytes from r, so it relies on PackedColor keeping its
            // channels as consecutive bytes that begin with r.
            const uint8_t* c = &start.r;
            const uint8_t* m = &inherited.r;
            uint8_t* out = &p.color.r;
            for (int k = 0; k < 4; ++k)
            {
                // Multiplies two bytes as fractions of 255 with rounding and no division. For 255
                // and 128 the product is 32640 + 128 = 32768, and (32768 + 128) >> 8 gives 128;
                // 255 with 255 gives 255, so full white leaves the other color unchanged.
                const uint32_t product = uint32_t(c[k]) * m[k] + 128u;
                out[k] = uint8_t((product + (product >> 8)) >> 8);
            }
            p.customFloat[0] = p.customFloat[1] = 0.0f;
            p.lightOwner = p.insideTrigger = false;
            p.trailHead = 3;
            p.trailStart = p.trailCount = 0;
            std::memset(p.customData, 0, sizeof(p.customData));
        }
        benchmark::DoNotOptimize(particles.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(particles.size()));
}
BENCHMARK(BM_PeerScalarParticleStructs);

} // namespace
