// The per-voice resampler alone, linear and cubic, at a ratio of 1.0594 over
// one second of mono input, against speexdsp's resampler at quality 3 over
// the same input.
#include "platform/audio/AudioResampler.h"

#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <vector>

namespace
{
// Times the conversion of one second of a mono sine to a slightly lower number of samples, with
// set-up outside the loop. Every benchmark converts the same input from its start in each pass and
// counts the same number of output samples, so the rates compare directly.
constexpr uint32_t kInput = 48000;
constexpr double kRatio = 1.0594;

std::vector<float> Input()
{
    std::vector<float> in(kInput);
    for (uint32_t i = 0; i < kInput; ++i)
        in[i] = float(0.5 * std::sin(i * 0.031));
    return in;
}

void Ours(benchmark::State& state, int32_t type)
{
    const std::vector<float> in = Input();
    // 48000 / 1.0594 gives 45308, less 4 is 45304. The last output then lies near input position
    // 47994, which leaves a few input samples after it for interpolation.
    const uint32_t count = uint32_t(kInput / kRatio) - 4;
    std::vector<float> out(count);
    for (auto _ : state)
    {
        AudioResample(type, in.data(), in.size(), 1, 0.0, kRatio, out.data(), count, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ResampleLinear(benchmark::State& state) { Ours(state, kAudioResamplerLinear); }
void BM_ResampleCubic(benchmark::State& state) { Ours(state, kAudioResamplerCubic); }
BENCHMARK(BM_ResampleLinear);
BENCHMARK(BM_ResampleCubic);

void BM_ResampleSpeexQuality3(benchmark::State& state)
{
    const std::vector<float> in = Input();
    const uint32_t count = uint32_t(kInput / kRatio) - 4;
    std::vector<float> out(count + 64);
    int error = 0;
    // Rates whose ratio is 1.0594: 50851 Hz in, 48000 Hz out.
    SpeexResamplerState* resampler = speex_resampler_init(1, 50851, 48000, 3, &error);
    for (auto _ : state)
    {
        // Clears the filter history, so each pass starts from the same state and not from the end
        // of the last one.
        speex_resampler_reset_mem(resampler);
        // The call overwrites both lengths with the amounts consumed and produced, so they are set
        // again in each pass. The output limit is reached just before the input runs out.
        spx_uint32_t inLength = kInput, outLength = count;
        speex_resampler_process_float(resampler, 0, in.data(), &inLength, out.data(), &outLength);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    speex_resampler_destroy(resampler);
}
BENCHMARK(BM_ResampleSpeexQuality3);
} // namespace
