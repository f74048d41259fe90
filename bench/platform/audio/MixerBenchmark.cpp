// The mixer: 32 voices of 16-bit stereo data at varying pitch, panned and
// summed into 1024-frame stereo blocks through a group tree of depth 3,
// against OpenAL Soft's loopback device rendering the same sources into the
// same block size.
#include "platform/audio/AudioEngine.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Times the mixing of many looping voices, each with its own tone and pitch, one 1024-frame block
// per pass. Both benchmarks take their data from StereoTone and their pitch from Pitch, so a
// change to either helper alters both sides alike. All voices are loaded and started before the
// timed loop, which only renders; the engine side also pans each voice and routes it through
// nested groups. Results are counted in mixed output frames, not in frames per voice.
constexpr int kVoices = 32;
constexpr uint32_t kBlock = 1024;
constexpr int kRate = 48000;
constexpr uint32_t kFrames = 48000;

// Gives each voice its own pair of tones, a sine on the left and a cosine on the right. The step
// per frame grows with the voice: on the left 0.01 radians for voice 0, about 76 Hz, and 0.32 for
// voice 31, about 2445 Hz. The peak of 8000 fits in 16 bits.
std::vector<int16_t> StereoTone(int voice)
{
    std::vector<int16_t> data(kFrames * 2);
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        data[i * 2] = int16_t(8000 * std::sin(i * 0.01 * (voice + 1)));
        data[i * 2 + 1] = int16_t(8000 * std::cos(i * 0.013 * (voice + 1)));
    }
    return data;
}

// Spreads the voices evenly from 0.8 upwards: voice 0 gets 0.8, voice 16 gets 1.0 and voice 31
// gets 1.1875, so 1.2 is never reached. Nearly all voices therefore need resampling.
float Pitch(int voice) { return 0.8f + 0.4f * float(voice) / kVoices; }

void BM_MixerEngine(benchmark::State& state)
{
    AudioSystem* system = nullptr;
    AudioSystemCreate(&system);
    system->setOutput(kAudioOutputCapture);
    system->setDSPBufferSize(kBlock, 4);
    system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1);
    system->setSoftwareChannels(kVoices);
    system->init(64, 0, nullptr);
    AudioChannelGroup *a = nullptr, *b = nullptr, *c = nullptr;
    system->createChannelGroup("a", &a);
    system->createChannelGroup("b", &b);
    system->createChannelGroup("c", &c);
    // Nests c in b and b in a. The voices are all put into c, the innermost group, so their sum
    // has to pass through every level.
    a->addGroup(b);
    b->addGroup(c);
    std::vector<AudioSound*> sounds;
    for (int v = 0; v < kVoices; ++v)
    {
        std::vector<int16_t> data = StereoTone(v);
        AudioCreateSoundInfo info;
        // In bytes: 48000 frames of two 2-byte samples are 192000.
        info.length = uint32_t(data.size() * 2);
        info.channels = 2;
        info.defaultFrequency = kRate;
        info.format = kAudioFormatPcm16;
        AudioSound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(data.data()),
                            kAudioModeOpenMemory | kAudioModeOpenRaw | kAudioModeLoopNormal, &info, &sound);
        AudioChannel channel;
        system->playSound(-1, sound, false, &channel);
        // The engine takes a rate in Hz where OpenAL takes a factor, so the pitch is multiplied by
        // kRate: voice 0 plays at 38400 Hz.
        channel.setFrequency(kRate * Pitch(v));
        // Runs from -1 for voice 0 through 0 for voice 16 to 0.9375 for voice 31.
        channel.setPan(-1.0f + 2.0f * float(v) / kVoices);
        channel.setChannelGroup(c);
        sounds.push_back(sound);
    }
    for (auto _ : state)
    {
        system->captureBlocks(1);
        benchmark::DoNotOptimize(system->capturedSamples());
        system->clearCaptured();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    system->release();
}
BENCHMARK(BM_MixerEngine);

void BM_MixerOpenALLoopback(benchmark::State& state)
{
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Returning here needs no cleanup, because no device or context has been opened yet.
    if (openLoopback == nullptr || render == nullptr)
    {
        state.SkipWithError("no loopback device");
        return;
    }
    ALCdevice* device = openLoopback(nullptr);
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                           ALC_FREQUENCY, kRate, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    ALuint buffers[kVoices], sources[kVoices];
    alGenBuffers(kVoices, buffers);
    alGenSources(kVoices, sources);
    for (int v = 0; v < kVoices; ++v)
    {
        std::vector<int16_t> data = StereoTone(v);
        alBufferData(buffers[v], AL_FORMAT_STEREO16, data.data(), ALsizei(data.size() * 2), kRate);
        alSourcei(sources[v], AL_BUFFER, ALint(buffers[v]));
        // Looping keeps all the voices active for any number of passes, so the load per block
        // stays the same.
        alSourcei(sources[v], AL_LOOPING, AL_TRUE);
        alSourcef(sources[v], AL_PITCH, Pitch(v));
        alSourcePlay(sources[v]);
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        render(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Sources go before the buffers they hold, and the context before its device, as each depends
    // on the next.
    alDeleteSources(kVoices, sources);
    alDeleteBuffers(kVoices, buffers);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_MixerOpenALLoopback);
} // namespace
