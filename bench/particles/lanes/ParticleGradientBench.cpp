/*
 * Times three ways of colouring the same particles from two gradients and reports each as items
 * per second. All three share one data set, built on first use, and overwrite the same output
 * array. The benchmark argument is the mode: in the peers, 3 blends from the minimum gradient
 * towards the maximum and 1 takes the maximum alone. The four-wide run writes the mode into the
 * shared source before it picks its function, while the peers read it from the argument.
 */
#include "particles/lanes/ParticleGradient.h"
#include "particles/lanes/Random4.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

// ParticleGradient::Evaluate4 in modes 1 (one gradient) and 3 (between two
// gradients) over 100,000 particles, four at a time, against two peers: a
// per-particle scalar loop over the same gradient keys (a search for the keys
// around the time, a per-channel blend, and the 8-bit blend of the two
// gradients' colours), and Gradient::Sample called once per particle with one
// of its four lanes used.

namespace {

// Only the variable's presence counts, so setting it to an empty value also selects the short run.
bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

// The seed fixes the keys for a given build. Colour keys sit at fifths and alpha keys at thirds,
// so the two sequences mostly need different key pairs for the same time.
Gradient MakeGradient(uint32_t seed)
{
    std::mt19937 random(seed);
    Gradient g;
    GradientColourStop colours[6];
    GradientAlphaStop alphas[4];
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 6; ++i)
        colours[i] = {Color(unit(random), unit(random), unit(random), 1.0f), float(i) / 5.0f};
    for (int i = 0; i < 4; ++i)
        alphas[i] = {unit(random), float(i) / 3.0f};
    g.SetKeys(colours, 6, alphas, 4);
    return g;
}

struct Particles
{
    std::vector<float> times, randoms;
    std::vector<PackedColor> out;
    ParticleGradient source;

    Particles()
    {
        // Both counts are multiples of four, so the four-wide loop leaves no tail of particles
        // undone.
        const size_t n = Smoke() ? 1000 : 100000;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        times.resize(n);
        randoms.resize(n);
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            times[i] = unit(random);
            randoms[i] = unit(random);
        }
        source.maxGradient = MakeGradient(1);
        source.minGradient = MakeGradient(2);
    }
};

Particles& Data()
{
    static Particles data;
    return data;
}

// One gradient at one time: the two keys around it per sequence, each channel
// blended in 16.16 fixed point.
PackedColor ScalarSample(const Gradient& g, float time)
{
    // The time is clamped and then rounded to 0..65535, the scale of the key times: 0.5 becomes
    // 32768.
    const int t = int((time < 0 ? 0 : time > 1 ? 1 : time) * 65535.0f + 0.5f);
    auto pass = [&](const uint16_t* times, int count, int channelFirst, int channelCount, uint8_t* result) {
        // Starting at 1 and stopping at count - 1 keeps both k - 1 and k on real keys, given at
        // least two keys.
        int k = 1;
        while (k < count - 1 && times[k] < t)
            ++k;
        const int t0 = times[k - 1], t1 = times[k];
        // Two keys at the same time would give a zero span; 1 avoids the division by zero.
        const int span = t1 - t0 > 0 ? t1 - t0 : 1;
        // The weight counts 256ths. With keys at 0 and 13107 and t at 6554 it is 128, and a
        // channel going from 10 to 20 gives 10 + ((10 * 128 + 128) >> 8) = 15.
        int weight = ((t - t0) << 8) / span;
        weight = weight < 0 ? 0 : weight > 256 ? 256 : weight;
        const uint8_t* a = &g.keys[k - 1].r;
        const uint8_t* b = &g.keys[k].r;
        for (int c = channelFirst; c < channelFirst + channelCount; ++c)
            result[c] = uint8_t(a[c] + (((b[c] - a[c]) * weight + 128) >> 8));
    };
    PackedColor out;
    uint8_t* bytes = &out.r;
    // Colour and alpha have their own times but share the key array: the first pass reads bytes 0
    // to 2 of each key, the second byte 3.
    pass(g.colorTimes, g.colorKeyCount, 0, 3, bytes);
    pass(g.alphaTimes, g.alphaKeyCount, 3, 1, bytes);
    return out;
}

PackedColor ScalarBlend(PackedColor a, PackedColor b, float random)
{
    // A random value of 0 returns a unchanged, and 1 gives 256, which returns b exactly.
    const int f = int(random * 256.0f);
    const uint8_t* x = &a.r;
    const uint8_t* y = &b.r;
    PackedColor out;
    uint8_t* o = &out.r;
    for (int c = 0; c < 4; ++c)
        o[c] = uint8_t(x[c] + (((y[c] - x[c]) * f + 128) >> 8));
    return out;
}

void BM_ParticleGradientEvaluate4(benchmark::State& state)
{
    Particles& d = Data();
    d.source.mode = int16_t(state.range(0));
    // Chosen once outside the timed loop, so the loop pays for the indirect call but not for the
    // choice.
    const ParticleGradient::Evaluate4Function evaluate = d.source.ChooseEvaluate4();
    for (auto _ : state)
    {
        for (size_t i = 0; i + 4 <= d.times.size(); i += 4)
            (d.source.*evaluate)(&d.out[i], &d.times[i], &d.randoms[i]);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.times.size()));
}

void BM_ParticleGradientEvaluate4_ScalarPeer(benchmark::State& state)
{
    Particles& d = Data();
    const int mode = int(state.range(0));
    for (auto _ : state)
    {
        for (size_t i = 0; i < d.times.size(); ++i)
        {
            const PackedColor high = ScalarSample(d.source.maxGradient, d.times[i]);
            d.out[i] = mode == 3 ? ScalarBlend(ScalarSample(d.source.minGradient, d.times[i]), high, d.randoms[i])
                                 : high;
        }
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.times.size()));
}

// Gradient::Sample per particle, lane 0 used; in mode 3 both gradients and
// the packed-colour blend of the two.
void BM_ParticleGradientEvaluate4_SampleOneLanePeer(benchmark::State& state)
{
    Particles& d = Data();
    const int mode = int(state.range(0));
    for (auto _ : state)
    {
        for (size_t i = 0; i < d.times.size(); ++i)
        {
            const float times[4] = {d.times[i], 0.0f, 0.0f, 0.0f};
            PackedColor high[4];
            Gradient::Sample(d.source.maxGradient, times, high);
            if (mode == 3)
            {
                PackedColor low[4], blended[4];
                Gradient::Sample(d.source.minGradient, times, low);
                // Only lane 0 carries a particle; the zeros fill lanes whose results are dropped.
                const int32_t weights[4] = {int32_t(d.randoms[i] * kParticleColorBlendScale), 0, 0, 0};
                LerpPackedColors(low[0], high[0], weights, blended);
                d.out[i] = blended[0];
            }
            else
                d.out[i] = high[0];
        }
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.times.size()));
}

BENCHMARK(BM_ParticleGradientEvaluate4)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleGradientEvaluate4_SampleOneLanePeer)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleGradientEvaluate4_ScalarPeer)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
