// An emitter's per-frame pattern on an attached channel (3D attributes,
// volume, frequency) through the channel proxy, against the same three
// engine calls made directly on the engine channel. Target: at most 1.1 times
// the peer.
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundRegistry.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/audio/AudioEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// One 3D sound with one channel on a capture output, shared by both benchmarks so that they start
// from the same state. The output and format are chosen before init, and the registry needs the
// finished system.
struct Setup
{
    Setup()
    {
        // As in the player: the thread check compares with a known main thread.
        SetMainThreadId(CurrentThreadId());
        AudioSystemCreate(&system);
        system->setOutput(kAudioOutputCapture);
        system->setSoftwareFormat(48000, kAudioFormatPcmFloat, 0, 8, 1);
        system->init(8, 0, nullptr);
        registry = SoundRegistry::Create(system);
        std::vector<int16_t> pcm(4800, 100);
        AudioCreateSoundInfo info;
        // In bytes: 4800 samples make 9600, a tenth of a second.
        info.length = uint32_t(pcm.size() * 2);
        info.channels = 1;
        info.defaultFrequency = 48000;
        info.format = kAudioFormatPcm16;
        AudioSound* made = nullptr;
        // Raw data has no header, so rate, channel count and format have to come from info. The 3D
        // mode fits the position and velocity the benchmarks set.
        system->createSound(reinterpret_cast<const char*>(pcm.data()),
                            kAudioModeOpenMemory | kAudioModeOpenRaw | kAudioMode3D, &info, &made);
        sound = registry->Adopt(made, 0, nullptr);
        channel = EngineSound::Play(sound->target, &sound, true);
    }
    ~Setup()
    {
        // The sound is given back while its registry still exists, and the registry goes before
        // the system it was created on.
        registry->ReleaseReference(sound);
        registry->Shutdown();
        SoundRegistry::Destroy(registry);
        system->release();
        SetMainThreadId(0);
    }
    AudioSystem* system = nullptr;
    SoundRegistry* registry = nullptr;
    EngineSoundHandle* sound = nullptr;
    SoundChannel* channel = nullptr;
};

void BM_SoundChannelFrameSetters(benchmark::State& state)
{
    Setup setup;
    SoundChannel* channel = setup.channel;
    AudioVector position{1, 2, 3};
    const AudioVector velocity{0, 0, 1};
    for (auto _ : state)
    {
        position.x += 0.001f;
        channel->Set3DAttributes(&position, &velocity);
        // Through the proxy, setting a factor and sending the result are separate calls; each pair
        // here stands against a single engine call in the peer.
        channel->SetVolumeFactor(2, 0.5f);
        channel->SendVolume();
        channel->SetFrequencyFactor(0, 1.01f);
        channel->SendFrequency();
    }
    // The comparison holds for an attached channel, so the label tells which case was measured.
    state.SetLabel(channel->IsAttached() ? "attached" : "not attached");
}
BENCHMARK(BM_SoundChannelFrameSetters);

void BM_PeerEngineChannelFrameSetters(benchmark::State& state)
{
    Setup setup;
    // Fetched once outside the loop, so the peer's time holds no proxy work.
    AudioChannel engine = setup.channel->GetEngineChannel();
    AudioVector position{1, 2, 3};
    const AudioVector velocity{0, 0, 1};
    for (auto _ : state)
    {
        position.x += 0.001f;
        engine.set3DAttributes(&position, &velocity);
        engine.setVolume(0.5f);
        // The engine takes Hertz where the proxy takes a factor: 1.01 of the sound's 48000 Hz is
        // 48480.
        engine.setFrequency(1.01f * 48000.0f);
    }
}
BENCHMARK(BM_PeerEngineChannelFrameSetters);
} // namespace
