// The sound registry's frame update when nothing changes: 1,000 channels on
// 200 ready sounds, none opening, against a plain loop over a vector of 1,000
// channel records calling one virtual function each. And reading one second
// of 16-bit stereo into floats, against libsndfile's sf_read_float on the
// same data held in memory through its virtual I/O.
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundRegistry.h"
#include "platform/audio/AudioEngine.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kRate = 48000;

// Output, buffer, format and voice count are set before init, which starts the system with them.
// The caller releases the system after its registry is destroyed.
AudioSystem* CaptureSystem(int voices)
{
    AudioSystem* system = nullptr;
    AudioSystemCreate(&system);
    system->setOutput(kAudioOutputCapture);
    system->setDSPBufferSize(1024, 4);
    system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1);
    system->setSoftwareChannels(voices);
    system->init(voices, 0, nullptr);
    return system;
}

// Wraps headerless 16-bit samples as a registry sound; length is in bytes, hence twice the sample
// count. The caller gives the handle back with ReleaseReference.
EngineSoundHandle* RawSound(AudioSystem* system, SoundRegistry* registry, const std::vector<int16_t>& pcm,
                            int32_t channels)
{
    AudioCreateSoundInfo info;
    info.length = uint32_t(pcm.size() * 2);
    info.channels = channels;
    info.defaultFrequency = kRate;
    info.format = kAudioFormatPcm16;
    AudioSound* made = nullptr;
    system->createSound(reinterpret_cast<const char*>(pcm.data()), kAudioModeOpenMemory | kAudioModeOpenRaw, &info,
                        &made);
    return registry->Adopt(made, 0, nullptr);
}

void BM_SoundRegistryUpdate(benchmark::State& state)
{
    AudioSystem* system = CaptureSystem(1024);
    SoundRegistry* registry = SoundRegistry::Create(system);
    std::vector<int16_t> pcm(256, 100);
    std::vector<EngineSoundHandle*> sounds;
    for (int i = 0; i < 200; ++i)
        sounds.push_back(RawSound(system, registry, pcm, 1));
    // Spreads the channels evenly, five to a sound: sound 0 gets channels 0, 200, 400, 600 and
    // 800. Play receives the address of the vector's slot, so the vector is filled beforehand; a
    // later push_back could move the slots.
    for (int i = 0; i < 1000; ++i)
        EngineSound::Play(sounds[size_t(i % 200)]->target, &sounds[size_t(i % 200)], true);
    for (auto _ : state)
        registry->Update();
    // Reported beside the time so that the state of the sounds during the run can be checked.
    state.counters["ready"] = registry->GetStatistics()[1];
    for (EngineSoundHandle*& sound : sounds)
        registry->ReleaseReference(sound);
    registry->Shutdown();
    SoundRegistry::Destroy(registry);
    system->release();
}
BENCHMARK(BM_SoundRegistryUpdate);

struct PeerChannel
{
    virtual ~PeerChannel() = default;
    // The counter gives the call an effect that can be seen in memory.
    virtual void RetryPendingPositions() { ++retries; }
    int retries = 0;
};

void BM_PeerVirtualLoop(benchmark::State& state)
{
    std::vector<std::unique_ptr<PeerChannel>> channels;
    for (int i = 0; i < 1000; ++i)
        channels.push_back(std::make_unique<PeerChannel>());
    for (auto _ : state)
    {
        for (const std::unique_ptr<PeerChannel>& channel : channels)
            channel->RetryPendingPositions();
        // Makes the compiler treat the counters as read, so it can't merge the increments of
        // several passes into one.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PeerVirtualLoop);

// 96000 interleaved values. The sine runs over the interleaved index, so left and right are
// neighbouring points of one wave and differ slightly.
std::vector<int16_t> OneSecondStereo()
{
    std::vector<int16_t> pcm(size_t(kRate) * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(12000 * std::sin(double(i) * 0.003));
    return pcm;
}

void BM_ReadSamplesOneSecond(benchmark::State& state)
{
    AudioSystem* system = CaptureSystem(8);
    SoundRegistry* registry = SoundRegistry::Create(system);
    EngineSoundHandle* sound = RawSound(system, registry, OneSecondStereo(), 2);
    // 48000 frames of two channels, 96000 floats; the read below starts at offset 0 in each pass
    // and fills the buffer again.
    std::vector<float> out(size_t(kRate) * 2);
    for (auto _ : state)
    {
        EngineSound::ReadSamples(sound->target, out.data(), kRate, 0);
        benchmark::DoNotOptimize(out.data());
    }
    registry->ReleaseReference(sound);
    registry->Shutdown();
    SoundRegistry::Destroy(registry);
    system->release();
}
BENCHMARK(BM_ReadSamplesOneSecond);

// A WAV image in memory read through libsndfile's virtual I/O.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    // The read cursor that the seek, read and tell callbacks share, as libsndfile keeps its place
    // through them.
    sf_count_t position = 0;
};

// A 44-byte header and the samples. Stereo makes 4 bytes per frame and 192000 per second; one
// second gives a data size of 192000 and a RIFF size of 192036. The samples are copied as they lie
// in memory, which matches WAV on a little-endian host.
std::vector<uint8_t> WavImage(const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = uint32_t(pcm.size() * 2);
    text("RIFF"); put32(36 + data); text("WAVE");
    text("fmt "); put32(16); put16(1); put16(2); put32(kRate); put32(kRate * 4); put16(4); put16(16);
    text("data"); put32(data);
    const size_t head = out.size();
    out.resize(head + data);
    std::memcpy(out.data() + head, pcm.data(), data);
    return out;
}

void BM_PeerSndfileReadFloat(benchmark::State& state)
{
    MemoryFile file{WavImage(OneSecondStereo())};
    // The callbacks capture nothing, so they convert to the plain function pointers libsndfile
    // takes; the file reaches them through the user pointer passed to sf_open_virtual.
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* data) { return sf_count_t(static_cast<MemoryFile*>(data)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* data) {
        MemoryFile* f = static_cast<MemoryFile*>(data);
        const sf_count_t size = sf_count_t(f->bytes.size());
        // Anything but SEEK_SET and SEEK_CUR counts from the end: offset -4 in the 192044-byte
        // image gives 192040.
        f->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->position + offset : size + offset;
        return f->position;
    };
    io.read = [](void* ptr, sf_count_t count, void* data) {
        MemoryFile* f = static_cast<MemoryFile*>(data);
        const sf_count_t left = sf_count_t(f->bytes.size()) - f->position;
        // Cuts the request to what is left: with 100 bytes left, a request for 4096 gets 100, and
        // at the end it gets 0, which libsndfile takes as the end of the file.
        const sf_count_t take = count < left ? count : left;
        std::memcpy(ptr, f->bytes.data() + f->position, size_t(take));
        f->position += take;
        return take;
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* data) { return static_cast<MemoryFile*>(data)->position; };
    // libsndfile wants the format field zero when opening for reading and fills the structure from
    // the header.
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    std::vector<float> out(size_t(kRate) * 2);
    for (auto _ : state)
    {
        // Rewinds first; otherwise the second pass would start at the end of the data and read
        // nothing.
        sf_seek(sf, 0, SEEK_SET);
        // This call counts single values, not frames, so the buffer's full size of 96000 covers
        // the one second of stereo.
        sf_read_float(sf, out.data(), sf_count_t(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    sf_close(sf);
}
BENCHMARK(BM_PeerSndfileReadFloat);
} // namespace


