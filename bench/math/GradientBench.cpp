/*
 * Compares the engine's four-at-a-time gradient sampling with a scalar reference, then times the
 * building of a sample table on its own. Both samplers read the same fixed gradient, whose key
 * arrays are filled in directly, and the same 1024 pseudo-random times. Each iteration takes the
 * next four times and counts four items, so the two rates are per sample.
 */
#include "math/Gradient.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Four-lane gradient sampling against four evaluations of a straightforward scalar
// gradient (linear search for the bracketing keys, per-channel float blend).

namespace {

Gradient MakeGradient()
{
    Gradient g{};
    const uint8_t values[8][4] = {{255, 0, 0, 255}, {255, 128, 0, 200}, {255, 255, 0, 150}, {0, 255, 0, 100},
                                  {0, 255, 255, 80},  {0, 0, 255, 60},    {128, 0, 255, 30},  {255, 0, 255, 0}};
    for (int i = 0; i < 8; ++i)
    {
        g.keys[i] = PackedColor(values[i][0], values[i][1], values[i][2], values[i][3]);
        // The product is taken before the division, so the last key lands exactly on 65535 and the
        // others round down: i = 3 gives 196605 / 7 = 28086.
        g.colorTimes[i] = static_cast<uint16_t>(i * 65535 / 7);
    }
    const uint16_t alphaTimes[4] = {0, 20000, 45000, 65535};
    for (int i = 0; i < 4; ++i)
        g.alphaTimes[i] = alphaTimes[i];
    g.colorKeyCount = 8;
    g.alphaKeyCount = 4;
    return g;
}

const std::vector<float>& Times()
{
    static const std::vector<float> times = [] {
        std::mt19937 random(29);
        std::uniform_real_distribution<float> t(0.0f, 1.0f);
        std::vector<float> v(1024);
        for (float& x : v)
            x = t(random);
        return v;
    }();
    return times;
}

// The operands promote to int, so b - a may be negative. Adding 0.5 before the truncating cast
// rounds to nearest: 255 to 128 at f = 0.5 gives 192. The result fits a byte as long as f stays
// within 0 to 1.
uint8_t BlendChannel(uint8_t a, uint8_t b, float f) { return static_cast<uint8_t>(a + (b - a) * f + 0.5f); }

// Returns the blend weight and leaves in key the upper key of the bracketing pair. The caller
// reads key - 1 and key, so count must be at least 2.
float PassFraction(const uint16_t* times, int count, float t, int& key)
{
    if (t <= times[0])
    {
        key = 1;
        return 0.0f;
    }
    // Stops at the last key at the latest. For t = 30000 over the alpha times 0, 20000, 45000 and
    // 65535 it ends at key 2, and the weight is 10000 / 25000 = 0.4.
    for (key = 1; key < count - 1 && t > times[key]; ++key)
    {
    }
    if (t >= times[key])
        return 1.0f;
    const float span = static_cast<float>(times[key] - times[key - 1]);
    return span > 0.0f ? (t - times[key - 1]) / span : 1.0f;
}

PackedColor ScalarSample(const Gradient& g, float time)
{
    const float t = time * 65535.0f;
    int c, a;
    // Colour and alpha keys have their own times, so each needs its own search, though both index
    // the same keys array.
    const float fc = PassFraction(g.colorTimes, g.colorKeyCount, t, c);
    const float fa = PassFraction(g.alphaTimes, g.alphaKeyCount, t, a);
    const PackedColor c0 = g.keys[c - 1], c1 = g.keys[c];
    return PackedColor(BlendChannel(c0.r, c1.r, fc), BlendChannel(c0.g, c1.g, fc), BlendChannel(c0.b, c1.b, fc),
                       BlendChannel(g.keys[a - 1].a, g.keys[a].a, fa));
}

void BM_Gannet_GradientSample4(benchmark::State& state)
{
    const Gradient g = MakeGradient();
    const std::vector<float>& times = Times();
    size_t i = 0;
    PackedColor out[4];
    for (auto _ : state)
    {
        Gradient::Sample(g, &times[i], out);
        benchmark::DoNotOptimize(out);
        // 1024 is a multiple of four, so i wraps to 0 exactly and a group of four never runs past
        // the end.
        i = (i + 4) % times.size();
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_Gannet_GradientSample4);

void BM_Scalar_GradientSampleTimes4(benchmark::State& state)
{
    const Gradient g = MakeGradient();
    const std::vector<float>& times = Times();
    size_t i = 0;
    PackedColor out[4];
    for (auto _ : state)
    {
        for (int lane = 0; lane < 4; ++lane)
            out[lane] = ScalarSample(g, times[i + lane]);
        benchmark::DoNotOptimize(out);
        i = (i + 4) % times.size();
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_Scalar_GradientSampleTimes4);

} // namespace

namespace {

// Rebuilt whenever a gradient changes: reported only, without a peer.
void BM_Gannet_GradientBuildSampleTable(benchmark::State& state)
{
    Gradient g;
    GradientColourStop colours[8];
    GradientAlphaStop alphas[8];
    for (int i = 0; i < 8; ++i)
    {
        colours[i] = {Color(i / 7.0f, 1.0f - i / 7.0f, 0.5f), i / 8.0f};
        alphas[i] = {1.0f - i / 8.0f, 0.05f + i / 8.0f};
    }
    // The keys are set once, ahead of the loop, so that only the table build is timed.
    g.SetKeys(colours, 8, alphas, 8);
    GradientSampleTable table;
    for (auto _ : state)
    {
        g.BuildSampleTable(table);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_Gannet_GradientBuildSampleTable);

} // namespace
