// The built-in effects on their hot paths, each against OpenAL Soft's loopback
// device rendering the same looping noise through its own effect: the SFX
// reverb on 1024-frame stereo blocks at 48 kHz (peer: the EAX reverb on an
// auxiliary slot), and the low-pass biquad over one second of stereo (peer:
// the source's direct low-pass filter). Both sides mix one voice as well.
#include "platform/audio/AudioEngine.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
// Times one looping stereo voice through an effect, in pairs of an engine run and an OpenAL run.
// Each benchmark builds a rig, sets the effect's values, then renders a fixed number of frames per
// pass; set-up and teardown stay outside the timed loop. The engine rig has its voice started and
// the effect attached when its constructor returns, while the OpenAL source stays stopped until
// the benchmark has attached the effect or filter and called alSourcePlay. Both sides count stereo
// frames as items, so their rates compare directly.
constexpr uint32_t kBlock = 1024;
constexpr int kRate = 48000;
// One second at kRate. It is 46.875 blocks of kBlock, so the loop point falls inside a block, not
// on its edge.
constexpr uint32_t kNoiseFrames = 48000;

// The fixed seed gives the same samples on every call, so both rigs play identical noise. Left and
// right are interleaved, 96000 values in all.
std::vector<int16_t> StereoNoise()
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(-12000, 12000);
    std::vector<int16_t> data(kNoiseFrames * 2);
    for (int16_t& v : data)
        v = int16_t(value(random));
    return data;
}

// The engine on the capture output with looping noise and the effect on the master group.
struct EngineRig
{
    AudioSystem* system = nullptr;
    AudioSound* sound = nullptr;
    AudioDsp* effect = nullptr;

    explicit EngineRig(int32_t effectType)
    {
        AudioSystemCreate(&system);
        // Output, block size and mix format are all chosen before init, and the sound, channel and
        // effect are made after it.
        system->setOutput(kAudioOutputCapture);
        system->setDSPBufferSize(kBlock, 4);
        system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1);
        system->init(32, 0, nullptr);
        const std::vector<int16_t> data = StereoNoise();
        AudioCreateSoundInfo info;
        // The length is in bytes: 96000 samples of 2 bytes give 192000.
        info.length = uint32_t(data.size() * 2);
        info.channels = 2;
        info.defaultFrequency = kRate;
        info.format = kAudioFormatPcm16;
        // Raw data carries no header, so the channels, rate and format come from info. Looping
        // keeps the voice sounding however many passes the benchmark runs.
        system->createSound(reinterpret_cast<const char*>(data.data()),
                            kAudioModeOpenMemory | kAudioModeOpenRaw | kAudioModeLoopNormal, &info, &sound);
        AudioChannel channel;
        system->playSound(-1, sound, false, &channel);
        AudioChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        system->createDSPByType(effectType, &effect);
        master->addDSP(effect, 0);
    }
    ~EngineRig() { system->release(); }
};

// OpenAL Soft's loopback device with the looping noise on one source.
struct OpenALRig
{
    ALCdevice* device = nullptr;
    // Stays null when the loopback functions are not found. The benchmarks test it before making
    // AL objects, and the destructor uses it to see that there is nothing to tear down.
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    ALuint buffer = 0, source = 0;

    OpenALRig()
    {
        // The lookup takes a null device because this function is what opens the device.
        auto openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (openLoopback == nullptr || render == nullptr)
            return;
        device = openLoopback(nullptr);
        // Pairs of name and value, ended by the single 0. They ask for stereo float at kRate, so
        // the buffers passed to render must hold two floats per frame.
        ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kRate, 0};
        context = alcCreateContext(device, attributes);
        // AL calls act on the current context, so this must come before the buffer and source are
        // made.
        alcMakeContextCurrent(context);
        const std::vector<int16_t> data = StereoNoise();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO16, data.data(), ALsizei(data.size() * 2), kRate);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
    }
    ~OpenALRig()
    {
        if (context == nullptr)
            return;
        // The source goes first, since a buffer still attached to a source cannot be deleted. The
        // context is then released as current, destroyed, and its device closed last.
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    // Looks up an extension function by name. T must be the exact pointer type for that name, as
    // the cast checks nothing, and the result can be null.
    template <class T> T Function(const char* name) { return reinterpret_cast<T>(alGetProcAddress(name)); }
};

void BM_SfxReverbEngine(benchmark::State& state)
{
    EngineRig rig(kAudioDspSfxReverb);
    // A large hall: long decay, strong late reverb.
    rig.effect->setParameter(3, 4.0f);
    rig.effect->setParameter(7, 0.0f);
    // Each pass renders one block and then clears it, so the cost of clearing is part of the
    // measured time.
    for (auto _ : state)
    {
        rig.system->captureBlocks(1);
        benchmark::DoNotOptimize(rig.system->capturedSamples());
        rig.system->clearCaptured();
    }
    // Counts frames, not samples: 1024 per pass although a stereo block holds 2048 values.
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SfxReverbEngine);

void BM_SfxReverbOpenAL(benchmark::State& state)
{
    OpenALRig rig;
    auto genEffects = rig.Function<LPALGENEFFECTS>("alGenEffects");
    auto effecti = rig.Function<LPALEFFECTI>("alEffecti");
    auto effectf = rig.Function<LPALEFFECTF>("alEffectf");
    auto genSlots = rig.Function<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    auto sloti = rig.Function<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
    // Nothing may be called through the looked-up pointers before this test has passed.
    if (rig.context == nullptr || genEffects == nullptr || genSlots == nullptr)
    {
        state.SkipWithError("no loopback device or no effects extension");
        return;
    }
    ALuint effect = 0, slot = 0;
    genEffects(1, &effect);
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    effectf(effect, AL_EAXREVERB_DECAY_TIME, 4.0f);
    effectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, 1.0f);
    genSlots(1, &slot);
    // Loading the slot copies the effect's current values, so the type, decay and gain have to be
    // set first; later changes to the effect would not reach the slot.
    sloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    // Feeds the source to the slot through its send 0, unfiltered. The direct path stays on, so
    // the dry voice is mixed along with the reverb.
    alSource3i(rig.source, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
    alSourcePlay(rig.source);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        // The loopback device advances only when asked to render, so each pass does exactly kBlock
        // frames of work on this thread's call. The size is in frames, not floats.
        rig.render(rig.device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    alSourceStop(rig.source);
    // A slot still fed by a source cannot be deleted, so the send is cleared first. All of this
    // runs before the rig's destructor takes the context away.
    alSource3i(rig.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    rig.Function<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots")(1, &slot);
    rig.Function<LPALDELETEEFFECTS>("alDeleteEffects")(1, &effect);
}
BENCHMARK(BM_SfxReverbOpenAL);

// One second of stereo: 47 blocks of 1024 frames (48128 frames).
constexpr int32_t kSecondBlocks = (kRate + int32_t(kBlock) - 1) / int32_t(kBlock);

void BM_LowPassSecondEngine(benchmark::State& state)
{
    EngineRig rig(kAudioDspLowPass);
    rig.effect->setParameter(0, 1000.0f);
    rig.effect->setParameter(1, 1.0f);
    for (auto _ : state)
    {
        // 48128 frames are 128 more than the noise holds, so each pass starts 128 frames further
        // into the loop than the one before.
        rig.system->captureBlocks(kSecondBlocks);
        benchmark::DoNotOptimize(rig.system->capturedSamples());
        rig.system->clearCaptured();
    }
    state.SetItemsProcessed(state.iterations() * kSecondBlocks * kBlock);
}
BENCHMARK(BM_LowPassSecondEngine);

void BM_LowPassSecondOpenAL(benchmark::State& state)
{
    OpenALRig rig;
    auto genFilters = rig.Function<LPALGENFILTERS>("alGenFilters");
    auto filteri = rig.Function<LPALFILTERI>("alFilteri");
    auto filterf = rig.Function<LPALFILTERF>("alFilterf");
    if (rig.context == nullptr || genFilters == nullptr)
    {
        state.SkipWithError("no loopback device or no effects extension");
        return;
    }
    ALuint filter = 0;
    genFilters(1, &filter);
    filteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    // The gain at 5 kHz that a 1 kHz cut-off leaves, roughly.
    filterf(filter, AL_LOWPASS_GAIN, 1.0f);
    // A second-order low-pass falls with the square of the frequency, so five times above the
    // cut-off leaves about 1/25 = 0.04, close to this value.
    filterf(filter, AL_LOWPASS_GAINHF, 0.05f);
    // Attaching copies the filter's values to the source, so both gains must be set before this
    // line.
    alSourcei(rig.source, AL_DIRECT_FILTER, ALint(filter));
    alSourcePlay(rig.source);
    std::vector<float> out(size_t(kSecondBlocks) * kBlock * 2);
    for (auto _ : state)
    {
        rig.render(rig.device, out.data(), ALCsizei(kSecondBlocks * kBlock));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSecondBlocks * kBlock);
    alSourceStop(rig.source);
    // Takes the filter off the source before the filter object is deleted.
    alSourcei(rig.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    rig.Function<LPALDELETEFILTERS>("alDeleteFilters")(1, &filter);
}
BENCHMARK(BM_LowPassSecondOpenAL);
} // namespace
