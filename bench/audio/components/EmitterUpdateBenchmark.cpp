// The per-frame 3D pass of 500 playing emitters with one channel each and a
// listener: every emitter's UpdateAllChannels3D, then the engine's update
// (which asks the emitters' roll-off) and the mix of one block, against
// OpenAL Soft setting position, velocity and gain on 500 sources and
// rendering one block of its loopback device (its own distance model).
// Target: at most 1.5 times the peer.
#include "audio/components/SoundEmitter.h"
#include "audio/components/SoundListener.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundClip.h"
#include "core/sync/ThreadIdentity.h"
#include "files/FileSystem.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
constexpr int kEmitters = 500;
constexpr uint32_t kBlock = 1024;
constexpr int kRate = 48000;

// One second of a sine with a step of 0.05 radians per sample: 48000 * 0.05 / 2π is about 382 Hz.
// Both benchmarks play it.
std::vector<int16_t> Tone()
{
    std::vector<int16_t> data(kRate);
    for (int i = 0; i < kRate; ++i)
        data[size_t(i)] = int16_t(8000 * std::sin(i * 0.05));
    return data;
}

// Writes a mono 16-bit WAV file and returns its path; the caller has to remove it. The process id
// in the name keeps runs at the same time from sharing a file.
std::string WriteWav(const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> out;
    // Puts the low byte first, as RIFF wants it, whatever the byte order of the host: 48000 is
    // 0xBB80 and becomes 80 BB 00 00.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = uint32_t(pcm.size() * 2);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36. For 48000 samples, data is 96000 and the size field
    // 96036.
    text("RIFF"); put32(36 + data); text("WAVE");
    // A 16-byte format chunk: PCM, one channel, the rate, bytes per second, 2 bytes per sample
    // frame, 16 bits.
    text("fmt "); put32(16); put16(1); put16(1); put32(kRate); put32(kRate * 2); put16(2); put16(16);
    text("data"); put32(data);
    for (int16_t s : pcm)
        put16(uint16_t(s));
    const std::string path = "/tmp/gannet-emitter-bench-" + std::to_string(getpid()) + ".wav";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return path;
}

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Brings up the object system, the audio manager and 500 looping emitters in its constructor and
// takes them down in its destructor. It sets process-wide state (main thread id, registries, file
// system, test controls), so two must not live at the same time.
struct Scene
{
    Scene()
    {
        SetMainThreadId(CurrentThreadId());
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterAnchoredTransformClass();
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
        RegisterSoundBehaviourClass(kSoundBehaviourClassId);
        RegisterSoundBehaviourClass(kSoundListenerClassId);
        RegisterSoundBehaviourClass(kSoundEmitterClassId);
        // The id tables, message registry and hooks work on the registered classes, so the
        // registrations come first.
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateFileSystem();
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        // Set before the manager wakes, and above the 500 emitters that are to play at once.
        manager->virtualVoiceCount = 1024;
        // Also set before the wake. The benchmark takes its sound through captureBlocks, so the
        // mix runs when asked for and not at a sound card's pace.
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        manager->WakeAfterLoad(0);
        // One captured block is then 1024 sample frames, about 21 ms, the same amount the peer
        // renders per pass.
        manager->GetEngineSystem()->setDSPBufferSize(kBlock, 4);

        path = WriteWav(Tone());
        clip = Make<SoundClip>();
        clip->Reset();
        // The clip is filled in by hand, so these values have to agree with the file: 48000 mono
        // samples at 48000 Hz are 1.0 second.
        clip->frequency = kRate;
        clip->channels = 1;
        clip->length = 1.0f;
        clip->resource.path = path.c_str();

        Entity* ear = MakeEntity();
        ear->AddComponent(Make<SoundListener>());
        ear->Activate();
        for (int i = 0; i < kEmitters; ++i)
        {
            Entity* entity = MakeEntity();
            // A grid of 25 columns and 20 rows in front of the origin. Emitter 27 lands at x = 2 -
            // 12 = -10, z = 1 + 1 = 2; the last one, 499, at x = 12, z = 20.
            static_cast<Transform*>(entity->GetTransform())
                ->SetLocalPosition(Vector3(float(i % 25) - 12.0f, 0.0f, float(i / 25) + 1.0f));
            SoundEmitter* emitter = Make<SoundEmitter>();
            emitter->Reset();
            emitter->SetPanLevel(kAudioUnitLevel);
            entity->AddComponent(emitter);
            entity->Activate();
            emitter->SetClip(clip);
            // The clip lasts one second; without looping, the emitters would fall silent during a
            // longer run and the pass would have less to do.
            emitter->loop = true;
            emitter->Play(0.0);
            emitters.push_back(emitter);
        }
        // Whatever the first update after 500 starts has to do is done here, outside the timed
        // loop.
        manager->Update();
    }
    // Undoes the constructor from the top down: the emitters go before the clip they play, both
    // before the manager, and the registries after the objects whose classes they hold. Clearing
    // the test controls and the thread id lets a later Scene start afresh.
    ~Scene()
    {
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        DestroySceneObject(clip);
        manager->Shutdown();
        manager.reset();
        DestroyFileSystem();
        GetAudioEngineTestControls() = {};
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        std::remove(path.c_str());
        SetMainThreadId(0);
    }
    // The transform is added at once because the constructor places emitters through GetTransform.
    // The entity is also recorded for the destructor; the listener's counts too, so there are 501.
    Entity* MakeEntity()
    {
        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        entities.push_back(entity);
        return entity;
    }
    // Optional, so that it can be built after InitObjectSystem and ended before
    // ShutdownObjectSystem. A plain member would be constructed before the constructor's body and
    // destroyed after the destructor's.
    std::optional<AudioManager> manager;
    SoundClip* clip = nullptr;
    std::string path;
    std::vector<Entity*> entities;
    std::vector<SoundEmitter*> emitters;
};

void BM_EmittersUpdateAllChannels3D(benchmark::State& state)
{
    Scene scene;
    AudioSystem* system = scene.manager->GetEngineSystem();
    // Goes into the label, so that a run in which fewer than 500 channels play can be told from a
    // full one.
    int32_t playing = 0;
    system->getChannelsPlaying(&playing);
    for (auto _ : state)
    {
        for (SoundEmitter* emitter : scene.emitters)
            emitter->UpdateAllChannels3D();
        system->update();
        system->captureBlocks(1);
        benchmark::DoNotOptimize(system->capturedSamples());
        // Drops the block just mixed, so that captured sound doesn't pile up from pass to pass.
        system->clearCaptured();
    }
    state.SetItemsProcessed(state.iterations() * kEmitters);
    state.SetLabel(std::to_string(playing) + " channels");
}
BENCHMARK(BM_EmittersUpdateAllChannels3D);

void BM_PeerOpenALSources(benchmark::State& state)
{
    // The loopback calls belong to an extension and are looked up by name; null means that this
    // OpenAL library doesn't offer them.
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (openLoopback == nullptr || render == nullptr)
    {
        state.SkipWithError("no loopback device");
        return;
    }
    ALCdevice* device = openLoopback(nullptr);
    // Pairs of key and value, ended by 0. Stereo float output fixes the size of the render buffer
    // below at two floats per frame, and the mono source count asks for room for the 500 sources.
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                           ALC_FREQUENCY, kRate, ALC_MONO_SOURCES, kEmitters, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    const std::vector<int16_t> tone = Tone();
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), kRate);
    std::vector<ALuint> sources(kEmitters);
    alGenSources(kEmitters, sources.data());
    for (int i = 0; i < kEmitters; ++i)
    {
        alSourcei(sources[size_t(i)], AL_BUFFER, ALint(buffer));
        alSourcei(sources[size_t(i)], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[size_t(i)]);
    }
    std::vector<float> out(kBlock * 2);
    float shift = 0.0f;
    for (auto _ : state)
    {
        // Moves the sources a little along x per pass, so the positions set differ from those of
        // the pass before.
        shift += 0.001f;
        for (int i = 0; i < kEmitters; ++i)
        {
            const ALuint source = sources[size_t(i)];
            alSource3f(source, AL_POSITION, float(i % 25) - 12.0f + shift, 0.0f, float(i / 25) + 1.0f);
            alSource3f(source, AL_VELOCITY, 0.05f, 0.0f, 0.0f);
            alSourcef(source, AL_GAIN, 1.0f);
        }
        // Mixes on the calling thread and returns when the block is done, which puts the whole mix
        // inside the timed loop.
        render(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEmitters);
    // Sources go first, since OpenAL refuses to delete a buffer that is still attached to one.
    // Likewise the context must not be current when destroyed, and it goes before its device.
    alDeleteSources(kEmitters, sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_PeerOpenALSources);
} // namespace
