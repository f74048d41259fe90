// The mixer's per-frame evaluation and its duck effect against their peers.
//
// Evaluate: 64 groups with 4 engine low-pass effects each; every effect has a
// level and its two engine parameters (our low-pass has two), every group a
// volume and a pitch: 896 parameters. During a transition every parameter
// changes each frame; the peer lerps the same parameters and calls the same
// engine setters directly. Target: at most 1.2 times the peer. With nothing
// changing the evaluation is one compare per parameter; the peer compares two
// float arrays of the same length. Target: at most 2 times the peer.
//
// The duck on 1024-frame stereo blocks against libspeexdsp's automatic gain
// control (one preprocessor per channel, AGC on, the same input as 16-bit
// samples). Target: at most 1.0 times the peer.
#include "audio/mixer/MixerRuntime.h"
#include "platform/audio/AudioEngine.h"

#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr uint32_t kGroups = 64;
constexpr uint32_t kEffectsPerGroup = 4;
// A group takes two parameters and an effect three, which gives 64 * 2 + 256 * 3 = 896. Bench must
// hand out exactly this many indices, because each snapshot holds one value per index.
constexpr uint32_t kParameters = kGroups * 2 + kGroups * kEffectsPerGroup * 3;

// Sizes one array of the mixer data and returns its first element for filling. Bench sizes each
// array once and keeps the returned pointer while it goes on to size others; a second resize of
// the same array would mean fetching its pointer again.
template <class T> T* Resize(RelativePointer<T>& p, uint32_t& count, uint32_t n)
{
    RelativeArrayRef<T> ref(p, count, &GetMixerDataAllocator());
    ref.Resize(n);
    return ref.Elements();
}

struct Bench
{
    AudioSystem* system = nullptr;
    MixerConstantData* data = nullptr;
    MixerRuntime* runtime = nullptr;

    Bench()
    {
        AudioSystemCreate(&system);
        system->setOutput(kAudioOutputCapture);
        system->setDSPBufferSize(256, 4);
        system->setSoftwareFormat(48000, kAudioFormatPcmFloat, 0, 8, 1);
        system->init(32, 0, nullptr);
        data = AllocateMixerConstantData(GetMixerDataAllocator());
        MixerGroupRecord* groups = Resize(data->groups, data->groupCount, kGroups);
        uint32_t shared = 0;
        MixerId* ids = Resize(data->groupIds, shared, kGroups);
        std::vector<char> names;
        // Running parameter index. Group g gets 2g and 2g + 1, so the groups use 0 to 127. Effect
        // e then gets 128 + 3e and the two after it, so the last effect, 255, ends at 895. An
        // index handed out twice would tie two settings to one snapshot value.
        uint32_t next = 0;
        for (uint32_t g = 0; g < kGroups; ++g)
        {
            // Group 0 is the root, marked by -1, and the other 63 hang directly below it.
            groups[g].parentIndex = g == 0 ? -1 : 0;
            groups[g].volumeParameter = next++;
            groups[g].pitchParameter = next++;
            ids[g] = MixerId{{g + 1, 0, 0, 0}};
            const std::string name = "Group" + std::to_string(g);
            names.insert(names.end(), name.begin(), name.end());
            // The names lie back to back, each with its terminating zero: ten of 7 bytes and 54 of
            // 8 make 502 bytes.
            names.push_back(0);
        }
        std::memcpy(Resize(data->groupNames, data->groupNamesSize, uint32_t(names.size())), names.data(),
                    names.size());
        MixerEffectRecord* effects = Resize(data->effects, data->effectCount, kGroups * kEffectsPerGroup);
        for (uint32_t e = 0; e < kGroups * kEffectsPerGroup; ++e)
        {
            effects[e].effectType = kAudioDspLowPass;
            // Integer division gives each group four effects in a row: 0 to 3 belong to group 0,
            // and 255 to group 63.
            effects[e].groupIndex = e / kEffectsPerGroup;
            effects[e].levelParameter = next++;
            uint32_t* indices = Resize(effects[e].parameterIndices, effects[e].parameterCount, 2);
            indices[0] = next++;
            indices[1] = next++;
        }
        Resize(data->effectIds, shared, kGroups * kEffectsPerGroup);
        MixerSnapshotRecord* snapshots = Resize(data->snapshotRecords, data->snapshotCount, 2);
        // The two snapshots differ in every parameter. An equal pair would stay constant through a
        // transition and make the work smaller than the benchmark claims.
        for (uint32_t s = 0; s < 2; ++s)
        {
            float* values = Resize(snapshots[s].values, snapshots[s].valueCount, kParameters);
            for (uint32_t g = 0; g < kGroups; ++g)
            {
                values[groups[g].volumeParameter] = s == 0 ? 0.0f : -12.0f;
                values[groups[g].pitchParameter] = s == 0 ? 1.0f : 0.5f;
            }
            for (uint32_t e = 0; e < kGroups * kEffectsPerGroup; ++e)
            {
                values[effects[e].levelParameter] = s == 0 ? 0.0f : -6.0f;
                values[effects[e].parameterIndices[0]] = s == 0 ? 5000.0f : 500.0f;
                values[effects[e].parameterIndices[1]] = s == 0 ? 1.0f : 4.0f;
            }
        }
        Resize(data->snapshotIds, shared, 2);
        runtime = MixerRuntime::Create(*data, system, GetMixerDataAllocator(), 0, true);
    }
    ~Bench()
    {
        // The runtime was made from the data and the system, so it goes before either of them.
        MixerRuntime::Destroy(runtime, system, GetMixerDataAllocator());
        FreeMixerConstantData(data, GetMixerDataAllocator());
        system->release();
    }
};

Bench& GetBench()
{
    // Built on first use and shared by the mixer benchmarks, so a transition started in one of
    // them is still in the runtime when the next begins.
    static Bench bench;
    return bench;
}

void BM_MixerEvaluateDuringTransition(benchmark::State& state)
{
    Bench& b = GetBench();
    int32_t target = 1;
    // At 1/60 second per frame a transition of a million seconds takes 60 million frames, so the
    // timed loop does not run into its end and measure the steady case instead.
    b.runtime->TransitionToSnapshot(target, 1.0e6f);
    for (auto _ : state)
        b.runtime->Evaluate(1.0f / 60.0f, b.system, 0.0f);
}
BENCHMARK(BM_MixerEvaluateDuringTransition);

void BM_PeerLerpAndSetDirectly(benchmark::State& state)
{
    Bench& b = GetBench();
    const float* from = b.data->snapshotRecords[0].values.Get();
    const float* to = b.data->snapshotRecords[1].values.Get();
    std::vector<float> out(kParameters);
    float t = 0.0f;
    for (auto _ : state)
    {
        t += 1.0e-7f;
        for (uint32_t k = 0; k < kParameters; ++k)
            out[k] = from[k] + (to[k] - from[k]) * t;
        for (uint32_t g = 0; g < kGroups; ++g)
        {
            // 0.1661 is close to log2(10) / 20, so this turns decibels into a linear gain: -12
            // gives exp2(-1.993), about 0.25.
            b.runtime->headFaderStates[g].targetGain = std::exp2(out[b.data->groups[g].volumeParameter] * 0.1661f);
            b.runtime->groups[g]->setPitch(out[b.data->groups[g].pitchParameter]);
        }
        for (uint32_t e = 0; e < kGroups * kEffectsPerGroup; ++e)
        {
            const MixerEffectRecord& r = b.data->effects[e];
            AudioDsp* dsp = b.runtime->effects[e].effect;
            b.runtime->effects[e].level = std::exp2(out[r.levelParameter] * 0.1661f);
            bool bypass = false;
            dsp->getBypass(&bypass);
            dsp->setParameter(0, out[r.parameterIndices[0]]);
            dsp->setParameter(1, out[r.parameterIndices[1]]);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PeerLerpAndSetDirectly);

void BM_MixerEvaluateSteady(benchmark::State& state)
{
    Bench& b = GetBench();
    // A transition of zero length and one evaluation outside the timing bring the runtime to
    // snapshot 0. Without them the million-second transition could still be running and every
    // frame would have changes to apply.
    b.runtime->TransitionToSnapshot(0, 0.0f);
    b.runtime->Evaluate(0.0f, b.system, 0.0f);
    for (auto _ : state)
        b.runtime->Evaluate(1.0f / 60.0f, b.system, 0.0f);
}
BENCHMARK(BM_MixerEvaluateSteady);

void BM_PeerCompareTwoArrays(benchmark::State& state)
{
    std::vector<float> a(kParameters, 1.0f), c(kParameters, 1.0f);
    std::vector<uint8_t> changed(kParameters);
    for (auto _ : state)
    {
        // Makes the compiler assume that the contents of a may have changed. Otherwise it could do
        // the comparison once, ahead of the loop, as nothing in the loop writes to either input.
        benchmark::DoNotOptimize(a.data());
        for (uint32_t k = 0; k < kParameters; ++k)
            changed[k] = a[k] != c[k];
        benchmark::DoNotOptimize(changed.data());
    }
}
BENCHMARK(BM_PeerCompareTwoArrays);

constexpr uint32_t kFrames = 1024;

std::vector<float> DuckInput()
{
    std::vector<float> in(kFrames * 2);
    // The sine runs over the interleaved samples, so the right channel is 0.01 radian ahead of the
    // left and each advances 0.02 per frame, about 153 Hz at 48000.
    for (uint32_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin(float(i) * 0.01f);
    return in;
}

void BM_MixerDuck(benchmark::State& state)
{
    const std::vector<float> in = DuckInput();
    std::vector<float> out(in.size());
    MixerDuckState duck{};
    // Starts the duck at unity gain. The state is set up once and not reset between rounds, so the
    // rounds after the first measure a duck that is already running.
    duck.gain = 1.0f;
    const float parameters[kDuckParameterCount] = {-20.0f, 4.0f, 0.01f, 0.1f, 0.0f, 10.0f, 0.0f};
    std::memcpy(duck.parameters, parameters, sizeof parameters);
    for (auto _ : state)
    {
        RunDuck(duck, 48000, nullptr, in.data(), out.data(), kFrames, 2);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixerDuck);

void BM_PeerSpeexAgc(benchmark::State& state)
{
    const std::vector<float> in = DuckInput();
    std::vector<spx_int16_t> channels[2];
    for (uint32_t c = 0; c < 2; ++c)
    {
        channels[c].resize(kFrames);
        // Splits the interleaved input, as the preprocessor takes one channel at a time. The peak
        // of 0.5 becomes 16383, well inside 16 bits.
        for (uint32_t f = 0; f < kFrames; ++f)
            channels[c][f] = spx_int16_t(in[f * 2 + c] * 32767.0f);
    }
    SpeexPreprocessState* preprocess[2];
    for (auto& p : preprocess)
    {
        // The frame size given here is the number of samples each run call consumes, so one call
        // handles one whole block of a channel.
        p = speex_preprocess_state_init(int(kFrames), 48000);
        int on = 1;
        int off = 0;
        speex_preprocess_ctl(p, SPEEX_PREPROCESS_SET_AGC, &on);
        // Noise suppression is on by default in libspeexdsp; left on, its cost would be counted as
        // gain control.
        speex_preprocess_ctl(p, SPEEX_PREPROCESS_SET_DENOISE, &off);
    }
    std::vector<spx_int16_t> work(kFrames);
    for (auto _ : state)
        for (uint32_t c = 0; c < 2; ++c)
        {
            // The preprocessor writes its result over its input. Without a fresh copy each round
            // would work on the output of the round before.
            std::memcpy(work.data(), channels[c].data(), kFrames * sizeof(spx_int16_t));
            speex_preprocess_run(preprocess[c], work.data());
            benchmark::DoNotOptimize(work.data());
        }
    for (auto& p : preprocess)
        speex_preprocess_state_destroy(p);
}
BENCHMARK(BM_PeerSpeexAgc);

} // namespace

