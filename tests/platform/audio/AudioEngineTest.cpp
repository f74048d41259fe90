/*
 * Drives the audio engine through its public calls and checks the exact samples, clocks, result
 * codes and callbacks that come back. Most tests share a fixture whose output goes to memory: a
 * test starts sounds, mixes a chosen number of blocks by hand and reads single frames, so no
 * timing is involved. Callbacks are expected to arrive from update(), not from mixing. Tests of
 * the mixer thread, of drivers and of cards build their own system and poll with a deadline. The
 * global test controls force failures and fake devices, and must be reset afterwards.
 */
#include "platform/audio/AudioEngine.h"

#include "../../support/TempDir.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kBlock = 256;
constexpr int32_t kRate = 48000;

// A WAV file of 16-bit mono PCM.
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int32_t rate = kRate)
{
    std::vector<uint8_t> out;
    out.reserve(44 + samples.size() * 2);
    // WAV fields are little-endian, so the lowest byte goes out first: 0x1234 becomes 34 12 00 00.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(static_cast<uint8_t>(v)); out.push_back(static_cast<uint8_t>(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i])); };
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own eight bytes: 4 for the WAVE tag, 24 for the format chunk
    // and 8 for the data chunk's header make 36. A thousand samples give 2036 here and a file of
    // 2044 bytes.
    text("RIFF"); put32(36 + data); text("WAVE");
    // Format tag 1 is uncompressed PCM, and the second 1 is the channel count. With one 16-bit
    // channel a frame is 2 bytes, which gives the byte rate of rate x 2 and the block size of 2
    // that follow.
    text("fmt "); put32(16); put16(1); put16(1); put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate) * 2); put16(2); put16(16);
    text("data"); put32(data);
    for (int16_t s : samples)
        put16(static_cast<uint16_t>(s));
    return out;
}

// An Ogg Vorbis file of a mono tone, written by libsndfile into memory.
std::vector<uint8_t> MakeOggVorbis(uint32_t frames)
{
    // A growing file in memory. The libsndfile callbacks get its address as their user pointer, so
    // it has to stay in place until the file is closed.
    struct Sink
    {
        std::vector<uint8_t> bytes;
        sf_count_t position = 0;
    } sink;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return sf_count_t(static_cast<Sink*>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        Sink* out = static_cast<Sink*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? out->position : sf_count_t(out->bytes.size());
        out->position = base + offset;
        return out->position;
    };
    // The file is opened for writing, so there is nothing to hand back.
    io.read = [](void*, sf_count_t, void*) { return sf_count_t(0); };
    io.write = [](const void* data, sf_count_t count, void* user) {
        Sink* out = static_cast<Sink*>(user);
        // Grows only when the write reaches past the end, so a write after a seek backwards
        // replaces bytes and keeps those behind them.
        if (out->bytes.size() < size_t(out->position + count))
            out->bytes.resize(size_t(out->position + count));
        std::memcpy(out->bytes.data() + out->position, data, size_t(count));
        out->position += count;
        return count;
    };
    io.tell = [](void* user) { return static_cast<Sink*>(user)->position; };
    SF_INFO format{};
    format.samplerate = kRate;
    format.channels = 1;
    format.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &format, &sink);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr)
        return {};
    std::vector<float> tone(frames);
    for (uint32_t i = 0; i < frames; ++i)
        tone[i] = 0.5f * std::sin(float(i) * 0.05f);
    sf_writef_float(file, tone.data(), frames);
    // Closing writes out the pages the encoder still holds, so the bytes are complete only after
    // this call.
    sf_close(file);
    return sink.bytes;
}

// The byte just past the Ogg page that starts at `page`.
size_t OggPageEnd(const std::vector<uint8_t>& bytes, size_t page)
{
    // An Ogg page has a 27-byte header whose last byte counts the segments, then one length byte
    // for each segment, then the data. A page with a single 30-byte segment, such as the Vorbis
    // identification header, ends at 27 + 1 + 30 = 58. The caller must pass the start of a
    // complete page.
    const size_t segments = bytes[page + 26];
    size_t end = page + 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        end += bytes[page + 27 + i];
    return end;
}

// The capture output at 48 kHz stereo in blocks of 256 frames.
class CaptureEngine : public ::testing::Test
{
protected:
    // The output, the block size, the format and the voice count are all set before init, which
    // starts the engine with them. The master group is fetched last, as the tests hang their units
    // and groups on it.
    void SetUp() override
    {
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->setDSPBufferSize(kBlock, 4), kAudioOk);
        ASSERT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1), kAudioOk);
        ASSERT_EQ(system->setSoftwareChannels(softwareChannels), kAudioOk);
        ASSERT_EQ(system->init(maxChannels, 0, nullptr), kAudioOk);
        ASSERT_EQ(system->getMasterChannelGroup(&master), kAudioOk);
    }
    void TearDown() override
    {
        // The system is null when SetUp failed at its creation, and TearDown still runs then.
        if (system != nullptr)
        {
            EXPECT_EQ(system->release(), kAudioOk);
        }
        // The controls are global to the process, so a switch left on by one test would change the
        // next.
        GetAudioEngineTestControls() = AudioEngineTestControls{};
    }

    // A mono sample sound holding one value in every frame.
    AudioSound* ConstantSound(float value, uint32_t frames = 48000, uint32_t mode = kAudioModeLoopOff)
    {
        // The vector ends with this function while the sound is played later, so the tests count
        // on the engine having taken the samples over at creation.
        std::vector<float> data(frames, value);
        AudioCreateSoundInfo info;
        info.length = frames * 4;
        info.channels = 1;
        info.defaultFrequency = kRate;
        info.format = kAudioFormatPcmFloat;
        AudioSound* sound = nullptr;
        EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(data.data()),
                                      kAudioModeOpenMemory | kAudioModeOpenRaw | mode, &info, &sound),
                  kAudioOk);
        return sound;
    }

    // Captured samples are interleaved stereo, so the left sample of frame f is at 2f and the
    // right one at 2f + 1. The frame must already have been mixed since the last clearCaptured().
    float Left(uint64_t frame) const { return system->capturedSamples()[frame * 2]; }
    uint64_t Frames() const { return system->capturedSampleCount() / 2; }

    // These two are members rather than constants so that a derived fixture can change them before
    // SetUp passes them to the engine.
    int32_t softwareChannels = 32;
    int32_t maxChannels = 64;
    AudioSystem* system = nullptr;
    AudioChannelGroup* master = nullptr;
};

TEST(AudioResultTextTest, OneTextPerCodeAndOneForTheRest)
{
    std::set<std::string> texts;
    for (int32_t code = 0; code <= kAudioLastResultCode; ++code)
    {
        ASSERT_NE(AudioResultText(code), nullptr);
        EXPECT_GT(std::strlen(AudioResultText(code)), 0u);
        texts.insert(AudioResultText(code));
    }
    // A set drops duplicates, so a size of 96 proves that codes 0 to 95 each have a text of their
    // own. Code 96 and code -1 lie outside on either side and share one more text, which none of
    // the real codes uses.
    EXPECT_EQ(texts.size(), 96u);
    EXPECT_STREQ(AudioResultText(96), AudioResultText(-1));
    EXPECT_EQ(texts.count(AudioResultText(96)), 0u);
}

TEST_F(CaptureEngine, ClockCountsMixedSamplesAndADelayedStartBeginsAtItsSample)
{
    // Starts at 1 so that the zero below must have been written by the call.
    uint64_t clock = 1;
    ASSERT_EQ(system->getDSPClock64(&clock), kAudioOk);
    EXPECT_EQ(clock, 0u);
    AudioSound* sound = ConstantSound(0.5f);
    AudioChannel channel;
    // Started paused, so the delay is in place before the first block can be mixed.
    ASSERT_EQ(system->playSound(-1, sound, true, &channel), kAudioOk);
    // This is frame 785: 3 x 256 = 768, plus 17. A start that is not on a block boundary shows
    // that the mixer splits the block instead of rounding to its edge.
    const uint64_t start = 3 * kBlock + 17;   // inside the fourth block
    ASSERT_EQ(channel.setDelay(kAudioDelayDspClockStart, static_cast<uint32_t>(start >> 32),
                               static_cast<uint32_t>(start)),
              kAudioOk);
    ASSERT_EQ(channel.setPaused(false), kAudioOk);
    ASSERT_EQ(system->captureBlocks(5), kAudioOk);
    ASSERT_EQ(system->getDSPClock64(&clock), kAudioOk);
    EXPECT_EQ(clock, 5u * kBlock);
    // The same clock in two halves. The high word starts at 1 so that its zero is a real answer.
    uint32_t high = 1, low = 0;
    ASSERT_EQ(system->getDSPClock(&high, &low), kAudioOk);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 5u * kBlock);
    ASSERT_EQ(Frames(), 5u * kBlock);
    // Exact comparison is meant: before the start frame the output is pure silence, not a fade.
    for (uint64_t f = 0; f < start; ++f)
        ASSERT_EQ(Left(f), 0.0f) << f;
    for (uint64_t f = start; f < Frames(); ++f)
        ASSERT_FLOAT_EQ(Left(f), 0.5f) << f;
}

TEST_F(CaptureEngine, AnEndDelayStopsTheVoiceAtItsSampleAndTheEndCallbackComesFromUpdate)
{
    // The callback is a plain function pointer and cannot capture, so its results go into statics.
    // They are reset here because statics keep their values when the test is repeated in one
    // process.
    static std::atomic<int> ends{0};
    static std::thread::id endThread;
    ends = 0;
    AudioSound* sound = ConstantSound(0.25f);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    ASSERT_EQ(channel.setCallback([](AudioChannel, int32_t type, void*, void*) {
        if (type == kAudioChannelEnded)
        {
            ++ends;
            endThread = std::this_thread::get_id();
        }
        return kAudioOk;
    }),
              kAudioOk);
    // The end lies at frame 261, so frame 260 is the last one heard and 261 is the first silent
    // one.
    ASSERT_EQ(channel.setDelay(kAudioDelayDspClockEnd, 0, kBlock + 5), kAudioOk);
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);
    EXPECT_FLOAT_EQ(Left(kBlock + 4), 0.25f);
    EXPECT_EQ(Left(kBlock + 5), 0.0f);
    EXPECT_EQ(ends.load(), 0) << "callbacks wait for update";
    bool playing = true;
    // The handle is already dead once the mixer has ended the voice, although its end callback has
    // not been delivered. The flag is still written, and says false.
    EXPECT_EQ(channel.isPlaying(&playing), kAudioErrInvalidHandle);
    EXPECT_FALSE(playing);
    ASSERT_EQ(system->update(), kAudioOk);
    EXPECT_EQ(ends.load(), 1);
    // The callback runs on the thread that calls update(), so a handler needs no locking against
    // that thread.
    EXPECT_EQ(endThread, std::this_thread::get_id());
}

TEST_F(CaptureEngine, APauseDelayPausesTheVoiceAtItsSampleAndItResumesWhereItStopped)
{
    AudioSound* sound = ConstantSound(0.25f);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    // The pause falls at frame 261, five frames into the second block.
    ASSERT_EQ(channel.setDelay(kAudioDelayDspClockPause, 0, kBlock + 5), kAudioOk);
    uint32_t high = 1, low = 0;
    ASSERT_EQ(channel.getDelay(kAudioDelayDspClockPause, &high, &low), kAudioOk);
    EXPECT_EQ(low, kBlock + 5);
    ASSERT_EQ(system->captureBlocks(3), kAudioOk);
    EXPECT_FLOAT_EQ(Left(kBlock + 4), 0.25f);
    EXPECT_EQ(Left(kBlock + 5), 0.0f);
    EXPECT_EQ(Left(2 * kBlock + 1), 0.0f);
    bool paused = false;
    ASSERT_EQ(channel.getPaused(&paused), kAudioOk);
    EXPECT_TRUE(paused);
    uint32_t position = 0;
    ASSERT_EQ(channel.getPosition(&position, kAudioTimeUnitPcm), kAudioOk);
    // The sound plays at the output rate, so the 261 frames mixed before the pause are exactly the
    // frames consumed. The silent rest of the three blocks does not move the position.
    EXPECT_EQ(position, kBlock + 5);
    ASSERT_EQ(channel.getDelay(kAudioDelayDspClockPause, &high, &low), kAudioOk);
    EXPECT_EQ(low, 0u) << "a pause delay is used once";
}

TEST_F(CaptureEngine, ThreeDimensionalSettingsReadBackAsSent)
{
    AudioSound* sound = ConstantSound(0.25f);
    AudioChannel channel;
    // Nothing is mixed in this test: the channel stays paused and each setting is read back. The
    // values are all different, so a swapped pair or a wrong component would show.
    ASSERT_EQ(system->playSound(-1, sound, true, &channel), kAudioOk);
    const AudioVector position{1, 2, 3}, velocity{4, 5, 6}, cone{0, 1, 0};
    ASSERT_EQ(channel.set3DAttributes(&position, &velocity), kAudioOk);
    ASSERT_EQ(channel.set3DMinMaxDistance(2, 30), kAudioOk);
    ASSERT_EQ(channel.set3DPanLevel(0.5f), kAudioOk);
    ASSERT_EQ(channel.set3DSpread(90), kAudioOk);
    ASSERT_EQ(channel.set3DConeOrientation(&cone), kAudioOk);
    EXPECT_EQ(channel.set3DConeOrientation(nullptr), kAudioErrInvalidParam);
    AudioVector p{}, v{}, c{};
    float minDistance = 0, maxDistance = 0, level = 0, spread = 0;
    ASSERT_EQ(channel.get3DAttributes(&p, &v), kAudioOk);
    ASSERT_EQ(channel.get3DMinMaxDistance(&minDistance, &maxDistance), kAudioOk);
    ASSERT_EQ(channel.get3DPanLevel(&level), kAudioOk);
    ASSERT_EQ(channel.get3DSpread(&spread), kAudioOk);
    ASSERT_EQ(channel.get3DConeOrientation(&c), kAudioOk);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(minDistance, 2.0f);
    EXPECT_EQ(maxDistance, 30.0f);
    EXPECT_EQ(level, 0.5f);
    EXPECT_EQ(spread, 90.0f);
    EXPECT_EQ(c.y, 1.0f);
}

TEST_F(CaptureEngine, GroupVolumeAndMuteApplyToEverythingBelow)
{
    AudioChannelGroup *a = nullptr, *b = nullptr;
    ASSERT_EQ(system->createChannelGroup("a", &a), kAudioOk);
    ASSERT_EQ(system->createChannelGroup("b", &b), kAudioOk);
    ASSERT_EQ(a->addGroup(b), kAudioOk);
    AudioChannelGroup* parent = nullptr;
    ASSERT_EQ(b->getParentGroup(&parent), kAudioOk);
    EXPECT_EQ(parent, a);
    // The group b already sits below a, so taking a in would close a loop and the walk through the
    // groups would never end.
    EXPECT_EQ(b->addGroup(a), kAudioErrInvalidParam) << "no circles";
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, ConstantSound(0.5f), false, &channel), kAudioOk);
    // The channel sits in the inner group, so both groups' settings have to reach it through the
    // parent link.
    ASSERT_EQ(channel.setChannelGroup(b), kAudioOk);

    // The expected value is the sample times both volumes, 0.5 x 0.5 x 0.5 = 0.125 in the third
    // row. A mute in either group gives zero, whatever the volumes are.
    struct Case
    {
        float volumeA, volumeB;
        bool muteA, muteB;
        float expected;
    } cases[] = {
        {1.0f, 1.0f, false, false, 0.5f},
        {0.5f, 1.0f, false, false, 0.25f},
        {0.5f, 0.5f, false, false, 0.125f},
        {1.0f, 1.0f, true, false, 0.0f},
        {1.0f, 1.0f, false, true, 0.0f},
    };
    for (const Case& c : cases)
    {
        a->setVolume(c.volumeA);
        b->setVolume(c.volumeB);
        a->setMute(c.muteA);
        b->setMute(c.muteB);
        // The captured samples pile up across the cases, so they are dropped here to let frame 10
        // belong to the block just mixed.
        system->clearCaptured();
        ASSERT_EQ(system->captureBlocks(1), kAudioOk);
        EXPECT_FLOAT_EQ(Left(10), c.expected) << c.volumeA << " " << c.volumeB << " " << c.muteA << c.muteB;
    }
}

TEST_F(CaptureEngine, TheSpectrumOfAGroupShowsASineOnItsBinUnderEveryWindow)
{
    // 128 bins over a 256-sample transform at 48 kHz: bin 16 is 3000 Hz.
    std::vector<float> tone(48000);
    // A bin is 48000 / 256 = 187.5 Hz wide, so 3000 Hz falls exactly on bin 16 and the tone's
    // amplitude of 0.5 can be read straight from it.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 3000.0f * float(i) / float(kRate));
    AudioCreateSoundInfo info;
    info.length = uint32_t(tone.size() * 4);
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kAudioFormatPcmFloat;
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(tone.data()),
                                  kAudioModeOpenMemory | kAudioModeOpenRaw, &info, &sound),
              kAudioOk);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    // Two blocks make 512 frames, enough to fill the 256-sample transform with the tone alone.
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);

    // Filled with -1 so that a bin 16 the call did not write cannot pass for a level.
    std::vector<float> bins(128, -1.0f);
    for (int32_t window = 0; window <= 5; ++window)
    {
        ASSERT_EQ(master->getSpectrum(bins.data(), 128, 0, window), kAudioOk);
        EXPECT_NEAR(bins[16], 0.5f, 0.05f) << "window " << window;
        // Bin 40 is 7500 Hz and bin 0 is the constant part. Both are far enough from bin 16 that
        // even a wide window leaks next to nothing into them.
        EXPECT_LT(bins[40], 0.02f) << "window " << window;
        EXPECT_LT(bins[0], 0.02f) << "window " << window;
    }
    EXPECT_EQ(master->getSpectrum(bins.data(), 128, 2, 0), kAudioErrInvalidParam) << "only two output channels";
    EXPECT_EQ(master->getSpectrum(bins.data(), 128, 0, 6), kAudioErrInvalidParam) << "no such window";
}

TEST_F(CaptureEngine, ADspAtIndexZeroProcessesTheGroupMixAndTheMasterDspSeesEveryBlock)
{
    // Static because the read callback below cannot capture. It counts how often the master's unit
    // is asked to process.
    static int calls = 0;
    calls = 0;
    AudioDspDescription doubler;
    std::snprintf(doubler.name, sizeof doubler.name, "doubler");
    doubler.read = [](AudioDspState*, float* in, float* out, uint32_t length, int32_t inChannels, int32_t) {
        // The length is in frames, so the sample count is length x channels. A loop over length
        // alone would leave half of a stereo block unwritten.
        for (uint32_t i = 0; i < length * static_cast<uint32_t>(inChannels); ++i)
            out[i] = in[i] * 2.0f;
        return kAudioOk;
    };
    AudioDspDescription counter;
    std::snprintf(counter.name, sizeof counter.name, "clock");
    counter.read = [](AudioDspState*, float* in, float* out, uint32_t length, int32_t inChannels, int32_t) {
        ++calls;
        std::memcpy(out, in, sizeof(float) * length * inChannels);
        return kAudioOk;
    };
    AudioChannelGroup* group = nullptr;
    ASSERT_EQ(system->createChannelGroup("g", &group), kAudioOk);
    AudioDsp *dsp = nullptr, *clock = nullptr;
    ASSERT_EQ(system->createDSP(&doubler, &dsp), kAudioOk);
    ASSERT_EQ(system->createDSP(&counter, &clock), kAudioOk);
    ASSERT_EQ(group->addDSP(dsp, 0), kAudioOk);
    // This unit copies its input unchanged, so it can count blocks on the master without affecting
    // the levels measured below.
    ASSERT_EQ(master->addDSP(clock, 0), kAudioOk);
    AudioChannel inGroup, outside;
    ASSERT_EQ(system->playSound(-1, ConstantSound(0.125f), false, &inGroup), kAudioOk);
    ASSERT_EQ(inGroup.setChannelGroup(group), kAudioOk);
    ASSERT_EQ(system->captureBlocks(3), kAudioOk);
    EXPECT_FLOAT_EQ(Left(0), 0.25f);
    // One call for each block mixed. A unit on the master can therefore serve as a clock.
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(dsp->setBypass(true), kAudioOk);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    // With the bypass on, the doubled level falls back to the plain 0.125 of the sound.
    EXPECT_FLOAT_EQ(Left(0), 0.125f);
    // In the chain the unit's wet and dry mix cross-fade its output with its
    // input: 0.5 x 0.25 + 0.25 x 0.125. A mix that is no number is refused.
    ASSERT_EQ(dsp->setBypass(false), kAudioOk);
    ASSERT_EQ(dsp->setWetDryMix(0.5f, 0.25f), kAudioOk);
    EXPECT_EQ(dsp->setWetDryMix(std::nanf(""), 0.0f), kAudioErrInvalidParam);
    float wet = 0.0f, dry = 0.0f;
    ASSERT_EQ(dsp->getWetDryMix(&wet, &dry), kAudioOk);
    // The refused call must not have changed either value, so the pair set before it is read back.
    EXPECT_EQ(wet, 0.5f);
    EXPECT_EQ(dry, 0.25f);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    EXPECT_FLOAT_EQ(Left(0), 0.15625f);
    char name[32];
    ASSERT_EQ(clock->getInfo(name, nullptr), kAudioOk);
    EXPECT_STREQ(name, "clock");
}

TEST_F(CaptureEngine, AChainUnitReadsThroughAnInputOfItsOwnWhoseLevelScalesWhatItProcesses)
{
    AudioDspDescription doubler;
    doubler.read = [](AudioDspState*, float* in, float* out, uint32_t length, int32_t inChannels, int32_t) {
        for (uint32_t i = 0; i < length * static_cast<uint32_t>(inChannels); ++i)
            out[i] = in[i] * 2.0f;
        return kAudioOk;
    };
    AudioChannelGroup *group = nullptr, *other = nullptr;
    ASSERT_EQ(system->createChannelGroup("g", &group), kAudioOk);
    ASSERT_EQ(system->createChannelGroup("h", &other), kAudioOk);
    AudioDsp *head = nullptr, *tail = nullptr;
    ASSERT_EQ(system->createDSP(&doubler, &head), kAudioOk);
    ASSERT_EQ(system->createDSP(&doubler, &tail), kAudioOk);
    int32_t count = -1;
    AudioDspConnection* connection = nullptr;
    // A unit gets its input from its place in a chain: none while it stands alone, one after
    // addDSP.
    ASSERT_EQ(head->getNumInputs(&count), kAudioOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(head->getInput(0, nullptr, &connection), kAudioErrInvalidParam) << "outside a chain";
    ASSERT_EQ(group->addDSP(head, 0), kAudioOk);
    ASSERT_EQ(group->addDSP(tail, 1), kAudioOk);
    ASSERT_EQ(head->getNumInputs(&count), kAudioOk);
    EXPECT_EQ(count, 1);
    AudioDsp* before = nullptr;
    // Index 0 is the head and processes last. The sound goes from the group's mix into the tail at
    // index 1, then into the head, then out.
    ASSERT_EQ(head->getInput(0, &before, &connection), kAudioOk);
    EXPECT_EQ(before, tail) << "the head reads what the tail hands on";
    ASSERT_EQ(tail->getInput(0, &before, nullptr), kAudioOk);
    EXPECT_EQ(before, nullptr) << "the tail reads the group's mix";
    EXPECT_EQ(head->getInput(1, &before, nullptr), kAudioErrInvalidParam);
    float mix = 0.0f;
    ASSERT_EQ(connection->getMix(&mix), kAudioOk);
    // A new connection passes the signal at full level.
    EXPECT_EQ(mix, 1.0f);

    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, ConstantSound(0.125f), false, &channel), kAudioOk);
    ASSERT_EQ(channel.setChannelGroup(group), kAudioOk);
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    // Both units double: 0.125 x 2 x 2 = 0.5.
    EXPECT_FLOAT_EQ(Left(0), 0.5f);
    ASSERT_EQ(connection->setMix(0.25f), kAudioOk);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    EXPECT_FLOAT_EQ(Left(0), 0.125f) << "0.125 x 2, a quarter of it, x 2";
    // A bypassed unit processes nothing, its input level included.
    ASSERT_EQ(head->setBypass(true), kAudioOk);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    // Only the tail still works, 0.125 x 2 = 0.25. Had the level of a quarter still applied, this
    // would be 0.0625.
    EXPECT_FLOAT_EQ(Left(0), 0.25f);
    ASSERT_EQ(head->setBypass(false), kAudioOk);

    // Moved into another chain, the unit keeps its input's level.
    ASSERT_EQ(head->remove(), kAudioOk);
    ASSERT_EQ(other->addDSP(head, 0), kAudioOk);
    ASSERT_EQ(head->getInput(0, &before, &connection), kAudioOk);
    // Alone in its new chain, the unit reads that group's mix, so there is no unit before it.
    EXPECT_EQ(before, nullptr);
    ASSERT_EQ(connection->getMix(&mix), kAudioOk);
    EXPECT_EQ(mix, 0.25f);
    // A level that is no number is answered as ignored here, whereas the unit's wet and dry mix
    // answers an invalid parameter.
    EXPECT_EQ(connection->setMix(std::nanf("")), kAudioErrIgnored);
    channel.stop();
    head->release();
    tail->release();
}

TEST_F(CaptureEngine, UserSoundsCallTheirReadCallback)
{
    static int reads = 0;
    reads = 0;
    AudioCreateSoundInfo info;
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kAudioFormatPcm16;
    // The length is in bytes: 4096 frames of one 16-bit channel.
    info.length = 4096 * 2;
    info.decodeBufferSize = 512;
    info.pcmRead = [](AudioSound*, void* data, uint32_t bytes) {
        ++reads;
        auto* samples = static_cast<int16_t*>(data);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            samples[i] = 16384;
        return kAudioOk;
    };
    AudioSound* sample = nullptr;
    ASSERT_EQ(system->createSound(nullptr, kAudioModeOpenUser, &info, &sample), kAudioOk);
    // The count follows from 4096 frames at 512 a call, which is 8 calls.
    EXPECT_EQ(reads, 8) << "a sample reads whole at creation, a decode buffer at a time";
    AudioSound* stream = nullptr;
    ASSERT_EQ(system->createSound(nullptr, kAudioModeOpenUser | kAudioModeCreateStream, &info, &stream), kAudioOk);
    // Creating the stream has read nothing yet, so the count is still that of the sample.
    EXPECT_EQ(reads, 8);
    reads = 1;
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, stream, false, &channel), kAudioOk);
    ASSERT_EQ(system->captureBlocks(4), kAudioOk);
    // Counting goes on from 1, so at least two reads are needed. Four blocks take 1024 frames,
    // which is two decode buffers of 512.
    EXPECT_GE(reads, 3) << "a stream reads as the mixer goes";
    // Frame 700 lies in the second decode buffer, so this also checks that the stream carries on
    // past the first. 16384 / 32768 is 0.5.
    EXPECT_FLOAT_EQ(Left(700), 0.5f);
    uint32_t length = 0;
    ASSERT_EQ(stream->getLength(&length, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_EQ(length, 4096u);
}

TEST_F(CaptureEngine, ResultCodesOfTheConditionsTheCallersActOn)
{
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, ConstantSound(0.5f), false, &channel), kAudioOk);
    // Values that are not finite get the ignored code instead of a parameter error, so a caller
    // can tell a bad calculation from a wrong argument.
    EXPECT_EQ(channel.setVolume(std::nanf("")), kAudioErrIgnored);
    EXPECT_EQ(channel.setFrequency(INFINITY), kAudioErrIgnored);
    EXPECT_EQ(system->set3DSettings(0.0f, 1.0f, NAN), kAudioErrIgnored);
    // The speaker mode belongs to the setup and is refused once init has run.
    EXPECT_EQ(system->setSpeakerMode(2), kAudioErrInitialized);

    // A suggested type that does not match the data, then the retry without it.
    std::vector<uint8_t> wav = MakeWav(std::vector<int16_t>(1000, 8192));
    AudioCreateSoundInfo info;
    info.length = static_cast<uint32_t>(wav.size());
    // The suggestion is binding: WAV data with an Ogg Vorbis hint is a format error, not a reason
    // to try the other types. With the hint taken back the same bytes open.
    info.suggestedType = kAudioSoundTypeOggVorbis;
    AudioSound* sound = nullptr;
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(wav.data()), kAudioModeOpenMemory, &info, &sound),
              kAudioErrFormat);
    info.suggestedType = kAudioSoundTypeUnknown;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(wav.data()), kAudioModeOpenMemory, &info, &sound),
              kAudioOk);
    uint32_t length = 0;
    ASSERT_EQ(sound->getLength(&length, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_EQ(length, 1000u);
    std::vector<uint8_t> junk(300, 0x42);
    info.length = static_cast<uint32_t>(junk.size());
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(junk.data()), kAudioModeOpenMemory, &info, &sound),
              kAudioErrFormat);
}

TEST(AudioEngineSetupTest, FailuresOfConfigurationAndOutput)
{
    AudioSystem* system = nullptr;
    GetAudioEngineTestControls().failCreate = kAudioErrMemory;
    EXPECT_EQ(AudioSystemCreate(&system), kAudioErrMemory);
    // A failed creation leaves no system behind, so there is nothing to release.
    EXPECT_EQ(system, nullptr);
    GetAudioEngineTestControls() = {};
    ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
    // The rate of 1000 Hz is refused while 48000 is taken, so the range is checked at this call
    // and not first at init.
    EXPECT_EQ(system->setSoftwareFormat(1000, kAudioFormatPcmFloat, 0, 8, 1), kAudioErrInvalidParam);
    EXPECT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1), kAudioOk);
    EXPECT_EQ(system->setSpeakerMode(9), kAudioErrInvalidParam);
    EXPECT_EQ(system->init(0, 0, nullptr), kAudioErrInvalidParam);
    ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
    GetAudioEngineTestControls().failInit = kAudioErrOutputInit;
    EXPECT_EQ(system->init(32, 0, nullptr), kAudioErrOutputInit);
    // The same system is used again, so a failed init has to leave it in a state from which init
    // can succeed.
    EXPECT_EQ(system->init(32, 0, nullptr), kAudioOk) << "the switch answers once";
    GetAudioEngineTestControls().failUpdate = kAudioErrOutputFailed;
    EXPECT_EQ(system->update(), kAudioErrOutputFailed);
    GetAudioEngineTestControls() = {};
    // An error from update() does not stick: with the switch off, the running system carries on.
    EXPECT_EQ(system->update(), kAudioOk);
    EXPECT_EQ(system->release(), kAudioOk);
}

// A Vorbis stream that lacks any of its three headers is refused before the
// decoder library sees it (its Ogg reader loses memory on such streams: the
// leak checker of the address-sanitizer build sees it if one gets through).
TEST_F(CaptureEngine, AnOggVorbisStreamWithoutItsThreeHeadersIsRefused)
{
    const std::vector<uint8_t> whole = MakeOggVorbis(4800);
    ASSERT_GT(whole.size(), 200u);
    ASSERT_EQ(std::memcmp(whole.data(), "OggS", 4), 0);
    // The first page of the stream holds the identification header alone, so its end is where the
    // comment header's page starts.
    const size_t identification = OggPageEnd(whole, 0);
    ASSERT_LT(identification, whole.size());
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        AudioResult result;
    };
    std::vector<Case> cases = {
        {"whole", whole, kAudioOk},
        {"cut after the identification header", {whole.begin(), whole.begin() + long(identification)}, kAudioErrFileBad},
        {"cut inside the comment header", {whole.begin(), whole.begin() + long(identification) + 40}, kAudioErrFileBad},
    };
    // The comment packet's type byte spoiled: the headers are not in order.
    std::vector<uint8_t> spoiled = whole;
    // The second page starts at identification. Skipping its 27 header bytes and its segment
    // table, whose size is in byte 26, leads to the packet's first byte. Vorbis gives type 3 to
    // the comment header and 5 to the setup header, so the packet now claims to be the wrong one.
    spoiled[identification + 27 + spoiled[identification + 26]] = 0x05;
    cases.push_back({"comment header of the wrong type", spoiled, kAudioErrFileBad});
    // Each case runs as a decoded sample and as a stream, since both ways of opening have to
    // refuse the damaged data.
    for (const Case& c : cases)
        for (uint32_t mode : {uint32_t(kAudioModeOpenMemory), uint32_t(kAudioModeOpenMemory | kAudioModeCreateStream)})
        {
            SCOPED_TRACE(c.what);
            AudioCreateSoundInfo info;
            info.length = static_cast<uint32_t>(c.bytes.size());
            AudioSound* sound = nullptr;
            EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(c.bytes.data()), mode, &info, &sound), c.result);
            // A refused open must leave the pointer null, so that a caller cannot use half a
            // sound.
            EXPECT_EQ(sound != nullptr, c.result == kAudioOk);
            if (sound == nullptr)
                continue;
            uint32_t length = 0;
            EXPECT_EQ(sound->getLength(&length, kAudioTimeUnitPcm), kAudioOk);
            // The decoded length equals the frames written, so the intact stream is read to its
            // true end and not to a padded block.
            EXPECT_EQ(length, 4800u);
            EXPECT_EQ(sound->release(), kAudioOk);
        }
}

// An engine with one audible voice and two channels, so that two sounds already compete for the
// output. The counts are set before the base SetUp, which hands them to the engine; set afterwards
// they would have no effect.
class FewVoices : public CaptureEngine
{
protected:
    void SetUp() override
    {
        softwareChannels = 1;
        maxChannels = 2;
        CaptureEngine::SetUp();
    }
};

TEST_F(FewVoices, VirtualVoicesByPriorityAndNoVoiceForALowerOne)
{
    static std::vector<int32_t> events;
    // The vector is static for the sake of the capture-free callback and is emptied for repeated
    // runs.
    events.clear();
    AudioChannelCallback record = [](AudioChannel, int32_t type, void*, void*) {
        events.push_back(type);
        return kAudioOk;
    };
    AudioSound* quiet = ConstantSound(0.25f);
    AudioSound* loud = ConstantSound(0.5f);
    AudioChannel first, second, third;
    ASSERT_EQ(system->playSound(-1, quiet, false, &first), kAudioOk);
    ASSERT_EQ(first.setCallback(record), kAudioOk);
    // Priority 0 is the most important; larger numbers give way first.
    ASSERT_EQ(first.setPriority(0), kAudioOk);
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    bool isVirtual = true;
    ASSERT_EQ(first.isVirtual(&isVirtual), kAudioOk);
    EXPECT_FALSE(isVirtual);

    ASSERT_EQ(system->playSound(-1, loud, false, &second), kAudioOk);
    ASSERT_EQ(second.setPriority(0), kAudioOk);
    // With 10 against 0, the first voice has to hand the only audible place to the second.
    ASSERT_EQ(first.setPriority(10), kAudioOk);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    // If both voices were mixed, this would be 0.25 + 0.5 = 0.75.
    EXPECT_FLOAT_EQ(Left(3), 0.5f) << "only the real voice is heard";
    ASSERT_EQ(first.isVirtual(&isVirtual), kAudioOk);
    EXPECT_TRUE(isVirtual);
    // The mixer has already made the voice virtual, but the event waits in a queue until update()
    // delivers it.
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(system->update(), kAudioOk);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], kAudioChannelVirtual);

    // Both voices are more important than a new sound of default priority.
    EXPECT_EQ(system->playSound(-1, quiet, false, &third), kAudioErrChannelAlloc);
}

TEST_F(CaptureEngine, ANonBlockingOpenRunsOnTheOpenThreadAndIsPolled)
{
    TempDir dir;
    std::vector<uint8_t> wav = MakeWav(std::vector<int16_t>(500, 100));
    std::ofstream(dir / "a.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                         static_cast<std::streamsize>(wav.size()));
    // Holding the open thread makes the loading state certain. Without it, such a small file could
    // be open before the checks below run.
    HoldNonBlockingOpens(true);
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->createSound((dir / "a.wav").c_str(), kAudioModeNonBlocking, nullptr, &sound), kAudioOk);
    AudioSound* missing = nullptr;
    // Creating a sound from a missing file succeeds, because nobody has looked for the file yet.
    // The failure shows up later in the open state.
    ASSERT_EQ(system->createSound((dir / "none.wav").c_str(), kAudioModeNonBlocking, nullptr, &missing), kAudioOk);
    AudioSound* dropped = nullptr;
    ASSERT_EQ(system->createSound((dir / "a.wav").c_str(), kAudioModeNonBlocking, nullptr, &dropped), kAudioOk);
    int32_t state = -1;
    ASSERT_EQ(sound->getOpenState(&state, nullptr, nullptr), kAudioOk);
    EXPECT_EQ(state, kAudioOpenLoading);
    AudioChannel channel;
    // While a sound is loading, playing it and asking for its length or defaults all answer not
    // ready, so callers have to poll the open state first.
    EXPECT_EQ(system->playSound(-1, sound, false, &channel), kAudioErrNotReady);
    uint32_t length = 0;
    EXPECT_EQ(sound->getLength(&length, kAudioTimeUnitPcm), kAudioErrNotReady);
    float frequency = 0.0f;
    EXPECT_EQ(sound->getDefaults(&frequency, nullptr, nullptr, nullptr), kAudioErrNotReady);
    // A sound released while it waits to be opened is never opened.
    EXPECT_EQ(dropped->release(), kAudioOk);
    HoldNonBlockingOpens(false);
    auto openState = [](AudioSound* s) {
        int32_t value = -1;
        s->getOpenState(&value, nullptr, nullptr);
        return value;
    };
    // The deadline turns an open that never finishes into a failed check instead of a test that
    // hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((openState(sound) == kAudioOpenLoading || openState(missing) == kAudioOpenLoading) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(openState(sound), kAudioOpenReady);
    EXPECT_EQ(openState(missing), kAudioOpenError);
    // A failed open is reported twice: the state says error, and the query's own result carries
    // the reason.
    EXPECT_EQ(missing->getOpenState(&state, nullptr, nullptr), kAudioErrFileNotFound);
    EXPECT_EQ(sound->getLength(&length, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_EQ(length, 500u);
    EXPECT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);

    // Releasing the system with opens still queued leaves nothing behind.
    HoldNonBlockingOpens(true);
    AudioSound* queued = nullptr;
    // The open may still be waiting when the test ends, and TearDown expects the system's release
    // to succeed all the same.
    ASSERT_EQ(system->createSound((dir / "a.wav").c_str(), kAudioModeNonBlocking, nullptr, &queued), kAudioOk);
    HoldNonBlockingOpens(false);
}

// Counts of the engine's memory by type and of its file calls.
struct Recorder
{
    // The bytes now allocated per type, the types ever seen, and each block's size and type by
    // address. The types outlast the frees, so a type can be checked after its memory is gone.
    std::map<uint32_t, int64_t> live;
    std::set<uint32_t> types;
    std::map<void*, std::pair<uint32_t, uint32_t>> blocks;
    std::vector<std::string> fileCalls;
};
// Global because the allocation callbacks carry no user pointer. Each test that uses it starts by
// assigning a fresh one.
Recorder g_recorder;

void* RecordAlloc(uint32_t size, uint32_t type, const char*)
{
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up to 16: 20 bytes
    // become 32. The records keep the 20 that were asked for, and the free subtracts the same
    // number.
    void* block = std::aligned_alloc(16, (size + 15) & ~15u);
    g_recorder.live[type] += size;
    g_recorder.types.insert(type);
    g_recorder.blocks[block] = {size, type};
    return block;
}
void* RecordRealloc(void*, uint32_t, uint32_t, const char*) { return nullptr; }
void RecordFree(void* block, uint32_t type, const char*)
{
    auto it = g_recorder.blocks.find(block);
    // A block that was never handed out, or was freed before, is not in the map and fails here,
    // before it reaches std::free.
    ASSERT_NE(it, g_recorder.blocks.end());
    EXPECT_EQ(it->second.second, type);
    g_recorder.live[type] -= it->second.first;
    // The record goes before the memory does, because the allocator may hand out the same address
    // again for the next block.
    g_recorder.blocks.erase(it);
    std::free(block);
}

AudioResult RecordOpen(const char* name, int32_t, uint32_t* size, void** handle, void**)
{
    // Noted before the file is tried, so a failed open counts as well. The comparison of opens and
    // closes relies on that.
    g_recorder.fileCalls.push_back("open");
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return kAudioErrFileNotFound;
    // Seeks to the end to learn the size, then back, so that the engine's first read starts at
    // byte 0.
    std::fseek(file, 0, SEEK_END);
    *size = static_cast<uint32_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return kAudioOk;
}
AudioResult RecordClose(void* handle, void*)
{
    g_recorder.fileCalls.push_back("close");
    std::fclose(static_cast<FILE*>(handle));
    return kAudioOk;
}
AudioResult RecordRead(void* handle, void* buffer, uint32_t size, uint32_t* got, void*)
{
    g_recorder.fileCalls.push_back("read");
    *got = static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    // A short read is reported as the end of the file, with the bytes that did arrive still
    // counted in got.
    return *got < size ? kAudioErrFileEndOfFile : kAudioOk;
}
AudioResult RecordSeek(void* handle, uint32_t position, void*)
{
    g_recorder.fileCalls.push_back("seek");
    return std::fseek(static_cast<FILE*>(handle), position, SEEK_SET) == 0 ? kAudioOk : kAudioErrFileCouldNotSeek;
}

TEST(AudioEngineCallbacksTest, MemoryAndFileCallbacksSeeEveryAllocationAndAccess)
{
    g_recorder = Recorder{};
    // Has to come before the first system is created, since the callbacks cannot be changed while
    // one exists. This way even the system's own memory passes through them.
    ASSERT_EQ(AudioMemoryInitialize(RecordAlloc, RecordRealloc, RecordFree, kAudioMemoryAll), kAudioOk);
    TempDir dir;
    std::vector<uint8_t> wav = MakeWav(std::vector<int16_t>(20000, 1000));
    std::ofstream(dir / "b.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                         static_cast<std::streamsize>(wav.size()));
    {
        AudioSystem* system = nullptr;
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        EXPECT_EQ(AudioMemoryInitialize(nullptr, nullptr, nullptr, 0), kAudioErrInitialized)
            << "not while a system exists";
        ASSERT_EQ(system->setFileSystem(RecordOpen, RecordClose, RecordRead, RecordSeek, -1), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->init(8, 0, nullptr), kAudioOk);
        AudioSound *sample = nullptr, *stream = nullptr;
        ASSERT_EQ(system->createSound((dir / "b.wav").c_str(), kAudioModeDefault, nullptr, &sample), kAudioOk);
        ASSERT_EQ(system->createSound((dir / "b.wav").c_str(), kAudioModeCreateStream, nullptr, &stream), kAudioOk);
        AudioSound* missing = nullptr;
        EXPECT_EQ(system->createSound((dir / "none.wav").c_str(), kAudioModeDefault, nullptr, &missing),
                  kAudioErrFileNotFound);
        AudioChannel a, b;
        ASSERT_EQ(system->playSound(-1, sample, false, &a), kAudioOk);
        ASSERT_EQ(system->playSound(-1, stream, false, &b), kAudioOk);
        ASSERT_EQ(system->captureBlocks(2), kAudioOk);
        // Sample 100 is the left channel of frame 50. The sample and the stream play the same file
        // together, so 1000 + 1000 is heard.
        EXPECT_FLOAT_EQ(system->capturedSamples()[100], 2000.0f / 32768.0f);
        ASSERT_EQ(system->release(), kAudioOk);
    }
    // The sample and the stream are both needed here: between them they cover the stream file,
    // stream decode and sample data types.
    for (uint32_t type : {kAudioMemoryNormal, kAudioMemoryStreamFile, kAudioMemoryStreamDecode,
                          kAudioMemorySampleData, kAudioMemoryDspBuffer})
        EXPECT_EQ(g_recorder.types.count(type), 1u) << type;
    // Neither sound was released by the test, so the system's release has to free them too for
    // each balance to come back to zero.
    for (const auto& [type, bytes] : g_recorder.live)
        EXPECT_EQ(bytes, 0) << "type " << type << " left allocated";
    std::set<std::string> calls(g_recorder.fileCalls.begin(), g_recorder.fileCalls.end());
    EXPECT_EQ(calls, (std::set<std::string>{"open", "read", "seek", "close"}));
    EXPECT_EQ(std::count(g_recorder.fileCalls.begin(), g_recorder.fileCalls.end(), "open"),
              std::count(g_recorder.fileCalls.begin(), g_recorder.fileCalls.end(), "close") + 1)
        << "every opened file is closed; the missing one never opened";
    // Takes the recording callbacks out again, so that later tests do not allocate through them.
    ASSERT_EQ(AudioMemoryInitialize(nullptr, nullptr, nullptr, 0), kAudioOk);
}

// Bytes that a sound's own callbacks hand out; the name stands for it.
struct OwnSource
{
    // The calls are noted by name, so the test can see which callbacks were used and in what
    // order.
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    std::vector<std::string> calls;
};
AudioResult OwnOpen(const char* name, int32_t, uint32_t* size, void** handle, void** userData)
{
    // The name is not text but the address of the OwnSource, cast back here. It also becomes the
    // user pointer that the other three callbacks receive.
    OwnSource* source = reinterpret_cast<OwnSource*>(const_cast<char*>(name));
    source->calls.push_back("open");
    // A second open of the same source starts from its beginning again.
    source->position = 0;
    *size = static_cast<uint32_t>(source->bytes.size());
    *handle = source;
    *userData = source;
    return kAudioOk;
}
AudioResult OwnClose(void*, void* userData)
{
    static_cast<OwnSource*>(userData)->calls.push_back("close");
    return kAudioOk;
}
AudioResult OwnRead(void*, void* buffer, uint32_t size, uint32_t* got, void* userData)
{
    // Copies what is left when less than the requested size remains. The subtraction cannot wrap,
    // because the position moves only by what was copied or by OwnSeek, which refuses to go past
    // the end.
    OwnSource* source = static_cast<OwnSource*>(userData);
    source->calls.push_back("read");
    *got = std::min<uint32_t>(size, static_cast<uint32_t>(source->bytes.size()) - source->position);
    std::memcpy(buffer, source->bytes.data() + source->position, *got);
    source->position += *got;
    return *got < size ? kAudioErrFileEndOfFile : kAudioOk;
}
AudioResult OwnSeek(void*, uint32_t position, void* userData)
{
    OwnSource* source = static_cast<OwnSource*>(userData);
    source->calls.push_back("seek");
    // A seek exactly to the end is allowed; the next read then gets 0 bytes and the end-of-file
    // code.
    if (position > source->bytes.size())
        return kAudioErrFileCouldNotSeek;
    source->position = position;
    return kAudioOk;
}

TEST(AudioEngineCallbacksTest, ASoundsOwnFileCallbacksStandInForTheSystemsAndOpenAtOnce)
{
    g_recorder = Recorder{};
    AudioSystem* system = nullptr;
    ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
    ASSERT_EQ(system->setFileSystem(RecordOpen, RecordClose, RecordRead, RecordSeek, -1), kAudioOk);
    ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
    ASSERT_EQ(system->init(8, 0, nullptr), kAudioOk);
    OwnSource source;
    source.bytes = MakeWav(std::vector<int16_t>(20000, 1000));
    AudioCreateSoundInfo info;
    // Three of the four callbacks are set at first, so the creation below is refused as
    // incomplete.
    info.fileOpen = OwnOpen;
    info.fileClose = OwnClose;
    info.fileRead = OwnRead;
    const char* name = reinterpret_cast<const char*>(&source);
    AudioSound* sound = nullptr;
    EXPECT_EQ(system->createSound(name, kAudioModeDefault, &info, &sound), kAudioErrInvalidParam)
        << "all four or none";
    EXPECT_EQ(sound, nullptr);
    info.fileSeek = OwnSeek;
    // Not blocking asks for the open thread, which a name that is no text
    // cannot be handed to: the sound opens at once.
    ASSERT_EQ(system->createSound(name, kAudioModeCreateStream | kAudioModeNonBlocking, &info, &sound), kAudioOk);
    int32_t state = -1;
    ASSERT_EQ(sound->getOpenState(&state, nullptr, nullptr), kAudioOk);
    // The state is ready with no polling and no update() in between, so the open was finished when
    // createSound returned.
    EXPECT_EQ(state, kAudioOpenReady);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);
    EXPECT_FLOAT_EQ(system->capturedSamples()[100], 1000.0f / 32768.0f);
    // Released before the checks so that the close is on record, and before the source on this
    // stack goes away.
    EXPECT_EQ(sound->release(), kAudioOk);
    EXPECT_TRUE(g_recorder.fileCalls.empty()) << "the system's callbacks are not asked";
    std::set<std::string> calls(source.calls.begin(), source.calls.end());
    EXPECT_EQ(calls, (std::set<std::string>{"open", "read", "seek", "close"}));
    // Nothing may touch the source once it is closed.
    EXPECT_EQ(source.calls.back(), "close");
    ASSERT_EQ(system->release(), kAudioOk);
}

TEST(AudioEngineNoSoundTest, TheMixerThreadAdvancesTheClockInRealTime)
{
    AudioSystem* system = nullptr;
    ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
    // This output mixes on a thread of its own, so the clock moves without captureBlocks.
    ASSERT_EQ(system->setOutput(kAudioOutputNoSound), kAudioOk);
    ASSERT_EQ(system->setDSPBufferSize(256, 4), kAudioOk);
    ASSERT_EQ(system->init(16, 0, nullptr), kAudioOk);
    int32_t output = -1;
    ASSERT_EQ(system->getOutput(&output), kAudioOk);
    EXPECT_EQ(output, kAudioOutputNoSound);
    static std::atomic<int> ends{0};
    ends = 0;
    AudioCreateSoundInfo info;
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kAudioFormatPcm16;
    info.length = 2 * 2400;   // 50 ms
    info.pcmRead = [](AudioSound*, void* data, uint32_t bytes) {
        std::memset(data, 0, bytes);
        return kAudioOk;
    };
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->createSound(nullptr, kAudioModeOpenUser, &info, &sound), kAudioOk);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    ASSERT_EQ(channel.setCallback([](AudioChannel, int32_t type, void*, void*) {
        // The comparison is 0 or 1, so only end events are counted.
        ends += type == kAudioChannelEnded;
        return kAudioOk;
    }),
              kAudioOk);
    const auto begin = std::chrono::steady_clock::now();
    uint64_t clock = 0;
    // Polls with update(), which delivers the end callback. The limit of 20 seconds lets a stuck
    // mixer fail the count below instead of hanging.
    while (ends.load() == 0 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(20))
    {
        ASSERT_EQ(system->update(), kAudioOk);
        // Calls from this thread while the mixer thread runs; once the voice
        // has ended the channel answers an invalid handle.
        AudioResult result = channel.setVolume(0.5f);
        ASSERT_TRUE(result == kAudioOk || result == kAudioErrInvalidHandle) << result;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(system->getDSPClock64(&clock), kAudioOk);
    // Taken after the clock was read, so a pause between the two can only make the upper bound
    // looser. The slack is 0.05 s, or 2400 frames, plus two blocks of 256.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(ends.load(), 1);
    // The sound is 2400 frames long, so it cannot have ended before the clock got that far.
    EXPECT_GE(clock, 2400u);
    // Paced by the clock: never far ahead of real time.
    EXPECT_LE(static_cast<double>(clock), (elapsed + 0.05) * kRate + 2 * 256);
    // Mixing by hand is refused on this output, where the thread does the work.
    EXPECT_EQ(system->captureBlocks(1), kAudioErrInvalidParam);
    ASSERT_EQ(system->release(), kAudioOk);
}
// The engine looks at the output cards from update() and tells the system
// callback when the set changed since it last looked, once per change.
TEST(AudioEngineSetupTest, AChangeOfTheOutputCardsReachesTheSystemCallbackFromUpdate)
{
    GetAudioEngineTestControls() = {};
    // Each bit stands for one card, so 0x1 is the set the system starts with.
    GetAudioEngineTestControls().outputCards = 0x1;
    AudioSystem* system = nullptr;
    ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
    ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
    // Any event of another type lands in others, which has to stay 0 to the end.
    static int changes, others;
    changes = others = 0;
    ASSERT_EQ(system->setCallback([](AudioSystem*, int32_t type, void*, void*) {
        (type == kAudioSystemDeviceListChanged ? changes : others) += 1;
        return kAudioOk;
    }),
              kAudioOk);
    ASSERT_EQ(system->init(16, 0, nullptr), kAudioOk);
    // The engine looks at most twice a second, so 600 ms is just long enough for the next update()
    // to look again.
    auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };

    later();
    ASSERT_EQ(system->update(), kAudioOk);
    EXPECT_EQ(changes, 0) << "the cards it started with are no news";
    GetAudioEngineTestControls().outputCards = 0x3;   // a second card came
    // This update() follows the previous look at once, so the new card is not noticed yet. The
    // change is not lost: the update() after the pause reports it.
    ASSERT_EQ(system->update(), kAudioOk);
    EXPECT_EQ(changes, 0) << "looked at no more than twice a second";
    later();
    ASSERT_EQ(system->update(), kAudioOk);
    EXPECT_EQ(changes, 1);
    later();
    ASSERT_EQ(system->update(), kAudioOk);
    EXPECT_EQ(changes, 1) << "unchanged since";
    GetAudioEngineTestControls().outputCards = 0x2;   // the first one went
    later();
    ASSERT_EQ(system->update(), kAudioOk);
    // Losing a card counts as a change just as gaining one does, even though one card is present
    // before and after some of the steps.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(others, 0);
    ASSERT_EQ(system->release(), kAudioOk);
    GetAudioEngineTestControls() = {};
}

// A driver chosen after init moves the running output there; when the output
// cannot start on it, the old driver plays again and the answer says so.
TEST(AudioEngineNoSoundTest, ADriverChosenAfterInitMovesTheOutputOrBringsTheOldOneBack)
{
    GetAudioEngineTestControls() = {};
    // Three drivers mean that the valid indexes are 0 to 2, so 3 is the first one refused.
    GetAudioEngineTestControls().driverCount = 3;
    AudioSystem* system = nullptr;
    ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
    ASSERT_EQ(system->setOutput(kAudioOutputNoSound), kAudioOk);
    ASSERT_EQ(system->setDSPBufferSize(256, 4), kAudioOk);
    ASSERT_EQ(system->init(16, 0, nullptr), kAudioOk);
    auto driver = [&] {
        int32_t index = -1;
        system->getDriver(&index);
        return index;
    };
    // The mixer thread runs: the clock moves on within a few seconds.
    auto mixes = [&] {
        // Waits for the clock to leave the value it had on entry and stops as soon as it does. If
        // it stands still for ten seconds the answer is false.
        uint64_t before = 0, now = 0;
        system->getDSPClock64(&before);
        const auto begin = std::chrono::steady_clock::now();
        do
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            system->getDSPClock64(&now);
        } while (now == before && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10));
        return now > before;
    };

    EXPECT_EQ(system->setDriver(3), kAudioErrInvalidParam) << "beyond the list";
    // A refused index leaves the current driver as it was.
    EXPECT_EQ(driver(), 0);
    EXPECT_EQ(system->setDriver(2), kAudioOk);
    EXPECT_EQ(driver(), 2);
    EXPECT_TRUE(mixes());

    // The switch makes one start fail. The old driver's restart succeeds right after it, and so
    // does the later change to the default, with no reset in between.
    GetAudioEngineTestControls().failOutputStart = kAudioErrOutputInit;
    // The answer is an error although sound is playing again, so a caller can tell that the
    // requested driver is not the one in use.
    EXPECT_EQ(system->setDriver(1), kAudioErrOutputDriverRestored);
    EXPECT_EQ(driver(), 2);
    EXPECT_TRUE(mixes());
    EXPECT_EQ(system->update(), kAudioOk);

    EXPECT_EQ(system->setDriver(-1), kAudioOk) << "the default driver";
    // The default is asked for with -1 but reads back as the index it stands for, 0.
    EXPECT_EQ(driver(), 0);
    EXPECT_TRUE(mixes());
    ASSERT_EQ(system->release(), kAudioOk);
    GetAudioEngineTestControls() = {};
}
} // namespace

#include "platform/audio/AudioResampler.h"

namespace
{
TEST(AudioResamplerTest, LinearAndCubicInterpolation)
{
    // A ramp: both keep it exactly between its ends; a constant stays constant.
    std::vector<float> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    // One step is a plain half and the other is uneven, so the positions fall between samples in
    // many different places. The furthest read is near 2.25 + 40 x 1.0594 = 44.6, well inside the
    // 64 samples.
    struct Case
    {
        int32_t type;
        double start, step;
    } cases[] = {{kAudioResamplerLinear, 1.0, 0.5}, {kAudioResamplerCubic, 1.0, 0.5},
                 {kAudioResamplerLinear, 2.25, 1.0594}, {kAudioResamplerCubic, 2.25, 1.0594}};
    for (const Case& c : cases)
    {
        std::vector<float> out(40, -1.0f);
        double end = AudioResample(c.type, ramp.data(), ramp.size(), 1, c.start, c.step, out.data(), 40, false);
        // The result is the position after the last output frame, 1 + 40 x 0.5 = 21 in the first
        // case. A caller goes on from there with its next block, so an error here would be heard
        // as a click.
        EXPECT_NEAR(end, c.start + 40 * c.step, 1e-9);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.start + double(i) * c.step, 1e-4) << c.type << " " << i;
    }
    // Ten frames at a step of 1.7 reach position 17, which stays inside the 20 samples. The
    // curve's weights have to add up to one for the constant to survive.
    std::vector<float> level(20, 0.25f), out(10);
    AudioResample(kAudioResamplerCubic, level.data(), level.size(), 1, 0.0, 1.7, out.data(), 10, false);
    for (float v : out)
        EXPECT_FLOAT_EQ(v, 0.25f);
    // The input ends: the answer says where.
    EXPECT_GE(AudioResample(kAudioResamplerLinear, level.data(), 4, 1, 0.0, 1.0, out.data(), 10, false), 4.0);
}

// The same capture output with cubic resampling. SetUp replaces that of the base instead of
// extending it, because the resampler is chosen before init; the master group is not fetched, so
// it stays null here.
class CubicEngine : public CaptureEngine
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->setDSPBufferSize(kBlock, 4), kAudioOk);
        ASSERT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, kAudioResamplerCubic), kAudioOk);
        ASSERT_EQ(system->init(8, 0, nullptr), kAudioOk);
    }
};

TEST_F(CubicEngine, AVoiceAtHalfRateFollowsItsRampThroughTheCubicResampler)
{
    std::vector<float> data(2000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(i) / 4096.0f;
    AudioCreateSoundInfo info;
    info.length = uint32_t(data.size() * 4);
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kAudioFormatPcmFloat;
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(data.data()), kAudioModeOpenMemory | kAudioModeOpenRaw,
                                  &info, &sound),
              kAudioOk);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    // Half the rate moves half a source frame for each output frame, so frame f is expected at f x
    // 0.5 on the ramp: frame 100 holds 50 / 4096. The check starts at frame 2, source position 1,
    // where the curve has a neighbour on each side.
    ASSERT_EQ(channel.setFrequency(kRate / 2.0f), kAudioOk);
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);
    for (uint64_t f = 2; f < 2 * kBlock; ++f)
        ASSERT_NEAR(Left(f), f * 0.5 / 4096.0, 1e-6) << f;
}
} // namespace

namespace
{
// Starting values that a real call replaces: the distance is never negative, and the user pointer
// is the address of a local in the test.
float g_rolloffDistance = -1.0f;
void* g_rolloffUserData = nullptr;
// Answers the same gain for any distance, so the level heard can only come from this callback and
// not from the built-in curve.
float FixedRolloff(void* userData, float distance)
{
    g_rolloffUserData = userData;
    g_rolloffDistance = distance;
    return 0.3f;
}

TEST_F(CaptureEngine, ThreeDChannelsAreAttenuatedPannedAndShiftedFromListenerZero)
{
    const AudioVector origin{0, 0, 0};
    const AudioVector forward{0, 0, 1}, up{0, 1, 0};
    // The listener stands at the origin and looks along +z with +y up, which puts +x on the right.
    ASSERT_EQ(system->set3DListenerAttributes(0, &origin, &origin, &forward, &up), kAudioOk);
    // Looping keeps the sound from ending while the cases reuse it.
    AudioSound* sound = ConstantSound(0.5f, 48000, kAudioModeLoopNormal);
    // With a minimum distance of 1 the gain is 1 / distance: 0.5 / 2 = 0.25 two units away. Beyond
    // the maximum of 100 it stops falling, so 200 units give 0.5 / 100 = 0.005.
    struct Case
    {
        AudioVector position;
        float panLevel;
        uint32_t mode;
        float left, right;
    } cases[] = {
        {{0, 0, 1}, 1.0f, kAudioMode3D, 0.5f, 0.5f},      // at the minimum distance
        {{0, 0, 2}, 1.0f, kAudioMode3D, 0.25f, 0.25f},    // inverse distance
        {{2, 0, 0}, 1.0f, kAudioMode3D, 0.0f, 0.25f},     // on the right
        {{-2, 0, 0}, 1.0f, kAudioMode3D, 0.25f, 0.0f},    // on the left
        {{0, 0, 200}, 1.0f, kAudioMode3D, 0.005f, 0.005f},   // held at the maximum distance
        {{2, 0, 0}, 0.0f, kAudioMode3D, 0.25f, 0.25f},    // no 3D panning
        {{2, 0, 0}, 1.0f, kAudioMode2D, 0.5f, 0.5f},      // a 2D voice ignores its place
    };
    for (const Case& c : cases)
    {
        AudioChannel channel;
        ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
        ASSERT_EQ(channel.setMode(c.mode), kAudioOk);
        ASSERT_EQ(channel.set3DMinMaxDistance(1.0f, 100.0f), kAudioOk);
        ASSERT_EQ(channel.set3DPanLevel(c.panLevel), kAudioOk);
        ASSERT_EQ(channel.set3DAttributes(&c.position, nullptr), kAudioOk);
        system->clearCaptured();
        ASSERT_EQ(system->captureBlocks(1), kAudioOk);
        EXPECT_NEAR(Left(10), c.left, 1e-5f) << c.position.x << " " << c.position.z;
        // Sample 21 is the right channel of frame 10, the partner of Left(10).
        EXPECT_NEAR(system->capturedSamples()[21], c.right, 1e-5f) << c.position.x << " " << c.position.z;
        channel.stop();
    }

    // An installed roll-off replaces the inverse distance; it gets the
    // channel's user data and the distance, and it is asked by update() on
    // the updating thread, never by the mixer.
    int owner = 0;
    ASSERT_EQ(system->set3DRolloffCallback(&FixedRolloff), kAudioOk);
    AudioChannel channel;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    channel.setMode(kAudioMode3D);
    channel.setUserData(&owner);
    const AudioVector ahead{0, 0, 3};
    channel.set3DAttributes(&ahead, nullptr);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    EXPECT_EQ(g_rolloffUserData, nullptr) << "the mixer does not call it";
    EXPECT_NEAR(Left(10), 0.5f, 1e-5f) << "full gain until the first update";
    ASSERT_EQ(system->update(), kAudioOk);
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    // The callback's gain replaces the curve, 0.5 x 0.3 = 0.15. The inverse distance would have
    // given 0.5 / 3.
    EXPECT_NEAR(Left(10), 0.15f, 1e-5f);
    EXPECT_FLOAT_EQ(g_rolloffDistance, 3.0f);
    EXPECT_EQ(g_rolloffUserData, &owner);
    // Takes the callback out again so that the playback below does not use it.
    system->set3DRolloffCallback(nullptr);
    channel.stop();

    // Bad values are refused or ignored as the other setters do.
    EXPECT_EQ(channel.set3DPanLevel(2.0f), kAudioErrInvalidHandle) << "stopped";
    // A new channel is needed, since a stopped handle is reported as invalid before its parameter
    // is even judged.
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
    EXPECT_EQ(channel.set3DPanLevel(2.0f), kAudioErrInvalidParam);
    EXPECT_EQ(channel.set3DDopplerLevel(NAN), kAudioErrIgnored);
    // The inner cone of 90 degrees would be wider than the outer one of 45, which is refused.
    EXPECT_EQ(channel.set3DConeSettings(90.0f, 45.0f, 1.0f), kAudioErrInvalidParam);
    EXPECT_EQ(channel.set3DSpread(-1.0f), kAudioErrInvalidParam);
}

TEST_F(CaptureEngine, ASoundConeLowersTheGainTowardsItsOutsideVolumeAsTheListenerLeavesIt)
{
    const AudioVector origin{0, 0, 0}, ahead{0, 0, 1};
    ASSERT_EQ(system->set3DListenerAttributes(0, &origin, &origin, nullptr, nullptr), kAudioOk);
    AudioSound* sound = ConstantSound(0.5f, 48000, kAudioModeLoopNormal);
    // The angles are full widths, so 90 and 270 mean 45 and 135 degrees off the axis. Sideways is
    // 90 degrees off, half way between them, where the gain is (1 + 0.2) / 2 = 0.6 and 0.5 x 0.6 =
    // 0.3 is heard.
    struct Case
    {
        AudioVector orientation;
        float inside, outside, outsideVolume;
        float heard;
    } cases[] = {
        {{0, 0, -1}, 90.0f, 270.0f, 0.2f, 0.5f},   // facing the listener: inside
        {{0, 0, 1}, 90.0f, 270.0f, 0.2f, 0.1f},    // facing away: outside
        {{1, 0, 0}, 90.0f, 270.0f, 0.2f, 0.3f},    // sideways: half way between
        {{0, 0, 1}, 360.0f, 360.0f, 0.2f, 0.5f},   // a full cone changes nothing
    };
    for (const Case& c : cases)
    {
        AudioChannel channel;
        ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
        ASSERT_EQ(channel.setMode(kAudioMode3D), kAudioOk);
        ASSERT_EQ(channel.set3DMinMaxDistance(1.0f, 100.0f), kAudioOk);
        // The source is one unit away, at the minimum distance, so no distance loss mixes into the
        // cone's gain.
        ASSERT_EQ(channel.set3DAttributes(&ahead, nullptr), kAudioOk);
        ASSERT_EQ(channel.set3DConeSettings(c.inside, c.outside, c.outsideVolume), kAudioOk);
        ASSERT_EQ(channel.set3DConeOrientation(&c.orientation), kAudioOk);
        system->clearCaptured();
        ASSERT_EQ(system->captureBlocks(1), kAudioOk);
        EXPECT_NEAR(Left(10), c.heard, 1e-4f) << c.orientation.x << " " << c.orientation.z;
        // The source is straight ahead, so both sides have to be equal.
        EXPECT_NEAR(system->capturedSamples()[21], c.heard, 1e-4f) << c.orientation.x << " " << c.orientation.z;
        channel.stop();
    }
}

TEST_F(CaptureEngine, ASourceMovingTowardsTheListenerPlaysFaster)
{
    const AudioVector origin{0, 0, 0}, ahead{0, 0, 10}, approaching{0, 0, -34};
    system->set3DListenerAttributes(0, &origin, &origin, nullptr, nullptr);
    AudioSound* sound = ConstantSound(0.5f, 48000, kAudioModeLoopNormal);
    // The source comes closer at 34 units a second against a sound speed of 340, so it plays 340 /
    // (340 - 34) = 340 / 306 times as fast: 1024 output frames use up about 1138 source frames. A
    // zero in either the channel's level or the system's scale turns the effect off.
    struct Case
    {
        float dopplerLevel, dopplerScale;
        double frames;   // played in four blocks
    } cases[] = {
        {1.0f, 1.0f, 4 * kBlock * 340.0 / 306.0},
        {0.0f, 1.0f, 4 * kBlock},
        {1.0f, 0.0f, 4 * kBlock},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(system->set3DSettings(c.dopplerScale, 1.0f, 1.0f), kAudioOk);
        AudioChannel channel;
        ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
        channel.setMode(kAudioMode3D);
        channel.set3DDopplerLevel(c.dopplerLevel);
        channel.set3DAttributes(&ahead, &approaching);
        ASSERT_EQ(system->captureBlocks(4), kAudioOk);
        uint32_t position = 0;
        ASSERT_EQ(channel.getPosition(&position, kAudioTimeUnitPcm), kAudioOk);
        // The position counts source frames, so it shows the changed speed, which the constant
        // level of the sound could not. The tolerance covers the fraction lost in a whole-frame
        // position.
        EXPECT_NEAR(position, c.frames, 1.5) << c.dopplerLevel << " " << c.dopplerScale;
        channel.stop();
    }
}

// The 80-byte record with the fields the late reverb follows.
AudioReverbProperties RoomReverb(int32_t room, float decayTime)
{
    // Starts from all zeros, so each field not written below is zero.
    AudioReverbProperties properties{};
    const float hfRatio = 0.8f;
    const int32_t reverb = 0;
    // The record is raw bytes, so the 32-bit values are copied to their places, here the fourth
    // one at byte 12. Copying avoids reading or writing the array through a pointer of another
    // type.
    std::memcpy(properties.bytes + 3 * 4, &room, 4);
    std::memcpy(properties.bytes + 6 * 4, &decayTime, 4);
    std::memcpy(properties.bytes + 7 * 4, &hfRatio, 4);
    std::memcpy(properties.bytes + 11 * 4, &reverb, 4);
    return properties;
}

TEST_F(CaptureEngine, ThreeDReverbsGiveATailByTheListenersPlace)
{
    // One frame of sound, then silence.
    std::vector<float> click(kBlock, 0.0f);
    click[0] = 1.0f;
    AudioCreateSoundInfo info;
    info.length = kBlock * 4;
    info.channels = 1;
    info.defaultFrequency = kRate;
    info.format = kAudioFormatPcmFloat;
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(click.data()),
                                  kAudioModeOpenMemory | kAudioModeOpenRaw, &info, &sound),
              kAudioOk);
    AudioReverb* reverb = nullptr;
    ASSERT_EQ(system->createReverb(&reverb), kAudioOk);
    const AudioVector origin{0, 0, 0};
    system->set3DListenerAttributes(0, &origin, nullptr, nullptr, nullptr);

    // The reverb reaches full strength within 10 units of its place and fades to nothing at 20.
    // The listener stays at the origin, so 15 units give a weight of (20 - 15) / (20 - 10) = 0.5
    // and 30 units give none.
    struct Case
    {
        const char* name;
        float wet;
        bool active;
        AudioVector place;   // of the reverb
        int32_t room;
        float decayTime;
    } cases[] = {
        {"inside", 1.0f, true, {0, 0, 0}, 0, 1.5f},
        {"halfway out", 1.0f, true, {15, 0, 0}, 0, 1.5f},
        {"outside", 1.0f, true, {30, 0, 0}, 0, 1.5f},
        {"inactive", 1.0f, false, {0, 0, 0}, 0, 1.5f},
        {"no send", 0.0f, true, {0, 0, 0}, 0, 1.5f},
        {"silent room", 1.0f, true, {0, 0, 0}, -10000, 1.5f},
        {"never set", 1.0f, true, {0, 0, 0}, 0, 0.0f},
    };
    std::map<std::string, double> tails;
    for (const Case& c : cases)
    {
        // A block without a heard reverb drops the earlier tail.
        reverb->setActive(false);
        system->captureBlocks(1);
        const AudioReverbProperties properties = RoomReverb(c.room, c.decayTime);
        ASSERT_EQ(reverb->setProperties(&properties), kAudioOk);
        ASSERT_EQ(reverb->set3DAttributes(&c.place, 10.0f, 20.0f), kAudioOk);
        ASSERT_EQ(reverb->setActive(c.active), kAudioOk);
        AudioChannel channel;
        ASSERT_EQ(system->playSound(-1, sound, false, &channel), kAudioOk);
        // The channel's own send level scales what reaches the reverb, so the case with 0 stays
        // silent although the listener stands inside.
        ASSERT_EQ(channel.setReverbProperties(0, c.wet), kAudioOk);
        system->clearCaptured();
        ASSERT_EQ(system->captureBlocks(40), kAudioOk);
        double energy = 0.0;
        // The sound is one block long, so anything heard from the second block on is reverb.
        for (uint64_t f = kBlock; f < Frames(); ++f)
            energy += double(Left(f)) * Left(f);
        tails[c.name] = energy;
        EXPECT_EQ(Left(0), 1.0f) << c.name << ": the dry sound is unchanged";
    }
    EXPECT_GT(tails["inside"], 1e-4);
    // Half the weight is half the level, a quarter of the energy.
    EXPECT_NEAR(tails["halfway out"] / tails["inside"], 0.25, 0.02);
    for (const char* silent : {"outside", "inactive", "no send", "silent room", "never set"})
        EXPECT_EQ(tails[silent], 0.0) << silent;
    reverb->release();
}
} // namespace

namespace
{
// A mono float sound whose frames count up: frame i holds i / 64.
AudioSound* RampSound(AudioSystem* system, uint32_t frames)
{
    // Dividing by 64 is exact in binary floating point, so a frame's value tells its index without
    // rounding.
    std::vector<float> ramp(frames);
    for (uint32_t i = 0; i < frames; ++i)
        ramp[i] = float(i) / 64.0f;
    AudioCreateSoundInfo info;
    info.length = frames * 4;
    info.channels = 1;
    info.defaultFrequency = 48000;
    info.format = kAudioFormatPcmFloat;
    AudioSound* sound = nullptr;
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(ramp.data()), kAudioModeOpenMemory | kAudioModeOpenRaw,
                                  &info, &sound),
              kAudioOk);
    return sound;
}
} // namespace

TEST_F(CaptureEngine, LocksHandOutTheSoundsOwnFormatInTwoRegionsWhenTheyWrap)
{
    // 16-bit data: the format query, the byte length and a wrapping lock.
    std::vector<int16_t> pcm(8);
    for (int i = 0; i < 8; ++i)
        pcm[i] = int16_t(i * 1000);
    AudioCreateSoundInfo info;
    info.length = 16;
    info.channels = 1;
    info.defaultFrequency = 48000;
    info.format = kAudioFormatPcm16;
    AudioSound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(pcm.data()), kAudioModeOpenMemory | kAudioModeOpenRaw,
                                  &info, &sound),
              kAudioOk);
    int32_t format = 0, channels = 0, bits = 0;
    ASSERT_EQ(sound->getFormat(nullptr, &format, &channels, &bits), kAudioOk);
    EXPECT_EQ(format, kAudioFormatPcm16);
    EXPECT_EQ(bits, 16);
    uint32_t bytes = 0;
    ASSERT_EQ(sound->getLength(&bytes, kAudioTimeUnitPcmBytes), kAudioOk);
    EXPECT_EQ(bytes, 16u);

    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    // The sound is 16 bytes long, so a lock of 8 bytes from byte 12 covers 12 to 15 and then wraps
    // to 0 to 3. These are samples 6 and 7, followed by samples 0 and 1.
    ASSERT_EQ(sound->lock(12, 8, &first, &second, &firstLength, &secondLength), kAudioOk);
    EXPECT_EQ(firstLength, 4u);
    EXPECT_EQ(secondLength, 4u);
    ASSERT_NE(second, nullptr);
    auto* a = static_cast<int16_t*>(first);
    auto* b = static_cast<int16_t*>(second);
    EXPECT_EQ(a[0], 6000);
    EXPECT_EQ(a[1], 7000);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 1000);
    EXPECT_EQ(sound->lock(0, 2, &first, &second, &firstLength, &secondLength), kAudioErrInvalidParam)
        << "one lock at a time";
    // The largest negative and positive values are written, one into each region, to show that
    // they come back without clipping or scaling.
    b[0] = -32768;
    a[1] = 32767;
    // Takes the pointers and lengths that the lock gave out, so the refused lock just before must
    // have left them alone.
    ASSERT_EQ(sound->unlock(first, second, firstLength, secondLength), kAudioOk);
    ASSERT_EQ(sound->lock(0, 16, &first, &second, &firstLength, &secondLength), kAudioOk);
    // A lock that does not wrap has no second region: the pointer is null and the length 0.
    EXPECT_EQ(secondLength, 0u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(static_cast<int16_t*>(first)[0], -32768) << "the unlock wrote the second region back";
    EXPECT_EQ(static_cast<int16_t*>(first)[7], 32767);
    ASSERT_EQ(sound->unlock(first, second, firstLength, secondLength), kAudioOk);

    // Regions outside the sound, empty or off a sample boundary are refused.
    for (auto [offset, length] : {std::pair{16u, 2u}, {100u, 2u}, {0u, 0u}, {1u, 2u}})
        EXPECT_EQ(sound->lock(offset, length, &first, &second, &firstLength, &secondLength), kAudioErrInvalidParam)
            << offset << " " << length;
    EXPECT_EQ(sound->unlock(first, nullptr, 2, 0), kAudioErrInvalidParam) << "nothing is locked";
    sound->release();

    // Decoded and float data lock as floats.
    AudioSound* floats = RampSound(system, 4);
    ASSERT_EQ(floats->getFormat(nullptr, &format, &channels, &bits), kAudioOk);
    EXPECT_EQ(format, kAudioFormatPcmFloat);
    // Byte 4 is where the second float starts, so the region holds frame 1, which is 1 / 64.
    ASSERT_EQ(floats->lock(4, 4, &first, &second, &firstLength, &secondLength), kAudioOk);
    EXPECT_FLOAT_EQ(static_cast<float*>(first)[0], 1.0f / 64.0f);
    ASSERT_EQ(floats->unlock(first, second, firstLength, secondLength), kAudioOk);
    floats->release();
}

namespace
{
// The null capture device records into whole user samples only, and a
// released sound ends its recording.
TEST_F(CaptureEngine, RecordingsNeedAUserSampleAndEndWithTheirSound)
{
    AudioCreateSoundInfo info;
    info.channels = 2;
    info.defaultFrequency = kRate / 2;
    info.format = kAudioFormatPcm16;
    // The length in bytes is 4096 frames x 2 channels x 2 bytes.
    info.length = 4096 * 2 * 2;
    AudioSound* target = nullptr;
    ASSERT_EQ(system->createSound(nullptr, kAudioModeOpenUser, &info, &target), kAudioOk)
        << "a user sample without a read callback starts silent";
    AudioSound* memory = ConstantSound(0.25f);

    // The null capture device alone, whatever cards the machine has.
    GetAudioEngineTestControls().alsaRecordDevices = false;
    int32_t drivers = 0;
    ASSERT_EQ(system->getRecordNumDrivers(&drivers), kAudioOk);
    EXPECT_EQ(drivers, 1);
    // With a single driver, index 0 is the only valid one.
    EXPECT_EQ(system->recordStart(1, target, false), kAudioErrInvalidParam);
    EXPECT_EQ(system->recordStart(0, nullptr, false), kAudioErrInvalidParam);
    // This sound was made from memory and not as a user sample, so it is refused as a recording
    // target.
    EXPECT_EQ(system->recordStart(0, memory, false), kAudioErrFormat);
    bool recording = true;
    EXPECT_EQ(system->isRecording(3, &recording), kAudioErrInvalidParam);
    // The flag is cleared even though the call fails, so a caller that overlooks the result does
    // not see a recording.
    EXPECT_FALSE(recording);

    ASSERT_EQ(system->recordStart(0, target, false), kAudioOk);
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    uint32_t position = 0;
    ASSERT_EQ(system->getRecordPosition(0, &position), kAudioOk);
    // One block of 256 output frames is recorded at half the output rate, which gives 128 frames.
    EXPECT_EQ(position, kBlock / 2) << "at the sound's own rate";
    // Both channels of a frame hold the tone.
    void* data = nullptr;
    void* wrap = nullptr;
    uint32_t bytes = 0, wrapBytes = 0;
    ASSERT_EQ(target->lock(0, 16, &data, &wrap, &bytes, &wrapBytes), kAudioOk);
    const int16_t* frames = static_cast<const int16_t*>(data);
    // Samples 2 and 3 are the left and right halves of the second frame.
    EXPECT_NE(frames[2], 0);
    EXPECT_EQ(frames[2], frames[3]);
    target->unlock(data, wrap, bytes, wrapBytes);

    ASSERT_EQ(target->release(), kAudioOk);
    ASSERT_EQ(system->isRecording(0, &recording), kAudioOk);
    EXPECT_FALSE(recording);
    // One more block is mixed after the target is gone. The recording has to have let go of it, or
    // this block would write into released memory.
    ASSERT_EQ(system->captureBlocks(1), kAudioOk);
    memory->release();
}
} // namespace
