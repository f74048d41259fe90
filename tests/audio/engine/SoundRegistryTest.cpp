/*
 * Runs the sound registry against a live engine with capture output, using small audio files
 * written to a temporary directory. The fixture holds back non-blocking opens, so a test decides
 * when an open ends and then calls the registry's update to see the sound become ready, fail or be
 * destroyed. References are handles whose target turns null once the sound is destroyed, so a test
 * can keep a handle longer than its sound and still has to release it. The later tests adopt raw
 * in-memory sounds and check how samples are read, written, clamped and wrapped.
 */
#include "audio/engine/SoundRegistry.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundChannel.h"
#include "core/containers/EventCallbackLists.h"
#include "object/ObjectTestSupport.h"
#include "platform/audio/AudioEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int32_t kRate = 48000;

// The header takes 44 bytes and a frame takes 2, so MakeWav(1000) returns 2044 bytes. The region
// test depends on that size.
std::vector<uint8_t> MakeWav(uint32_t frames, int16_t value = 100)
{
    std::vector<uint8_t> out;
    // Both writers shift bytes out from the low end, so the file is little-endian whatever the
    // host's byte order.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = frames * 2;
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk, 8 for
    // the data chunk's header, which gives 36, and then the samples.
    text("RIFF"); put32(36 + data); text("WAVE");
    // The byte rate and the block size (kRate * 2 and 2) follow from one channel of 16 bits and
    // have to change together with those.
    text("fmt "); put32(16); put16(1); put16(1); put32(kRate); put32(kRate * 2); put16(2); put16(16);
    text("data"); put32(data);
    for (uint32_t i = 0; i < frames; ++i)
        put16(uint16_t(value));
    return out;
}

// A 16-bit mono AIFF file at 48 kHz (big-endian, 80-bit rate).
std::vector<uint8_t> MakeAiff(uint32_t frames)
{
    std::vector<uint8_t> out;
    // The same helpers as in MakeWav, but with the high byte first, as AIFF requires.
    auto put32 = [&](uint32_t v) { for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v >> 8)); out.push_back(uint8_t(v)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = frames * 2;
    // The size counts 4 bytes for "AIFF", 26 for the COMM chunk (8 of header and 18 of content)
    // and 16 for the SSND header with its two extra words, then the samples.
    text("FORM"); put32(4 + 26 + 16 + data); text("AIFF");
    text("COMM"); put32(18); put16(1); put32(frames); put16(16);
    // These bytes are written out by hand and not derived from kRate, so changing the constant
    // does not change the rate of this file.
    const uint8_t rate[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), rate, rate + 10);
    // The two zero words, offset and block size, belong to the chunk's content, which is why its
    // size is 8 + data.
    text("SSND"); put32(8 + data); put32(0); put32(0);
    for (uint32_t i = 0; i < frames; ++i)
        put16(uint16_t(int16_t(200)));
    return out;
}

// Counts captured records that have the given bit set among possibly several. The tests pass 1 for
// errors and 0x200 for warnings.
size_t Count(uint32_t modeBit)
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & modeBit) != 0;
    return count;
}

// A clip whose answers come from public fields that a test sets beforehand. It is also the object
// that log records are expected to name as their context, and it notes reload and unload requests
// instead of acting on them.
class TestClip : public Probe, public AudioClipLink
{
public:
    TestClip() : Probe(MemoryCategory::Default, 0) {}
    void UnloadEngineSound() override {}
    void LeaveStreamList() override {}
    SceneObject& ClipObject() override { return *this; }
    const char* GetName() const override { return name.c_str(); }
    int32_t CompressionFormat() const override { return compression; }
    float Frequency() const override { return frequency; }
    float LengthSeconds() const override { return seconds; }
    // Reports success even if no test has filled in the key, so a test that releases sounds by
    // clip has to set key first.
    bool GetSoundKey(SoundKey& out) const override
    {
        out = key;
        return true;
    }
    bool PreloadsAudioData() const override { return preload; }
    void ReloadAudioData() override { trace.push_back("reload"); }
    void UnloadAudioData() override { trace.push_back("unload"); }
    int32_t compression = 0;
    float frequency = 0.0f;
    float seconds = 0.0f;
    SoundKey key;
    bool preload = false;
    // Requests in the order they arrived. Comparing the whole vector also catches a request that
    // was made twice.
    std::vector<std::string> trace;
    std::string name;
};

class SoundRegistryTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->setDSPBufferSize(256, 4), kAudioOk);
        ASSERT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1), kAudioOk);
        // voices is read here and in init, so a derived fixture must change it before calling this
        // SetUp.
        ASSERT_EQ(system->setSoftwareChannels(voices), kAudioOk);
        ASSERT_EQ(system->init(voices, 0, nullptr), kAudioOk);
        registry = SoundRegistry::Create(system);
        // Non-blocking opens wait until a test lets them finish.
        HoldNonBlockingOpens(true);
        Write("a.wav", MakeWav(1000));
        // The same file behind 16 bytes of something else.
        std::vector<uint8_t> shifted(16, 0xAB);
        std::vector<uint8_t> wav = MakeWav(1000);
        // The WAV data now starts at byte 16 and runs for 2044 bytes, which is the region the
        // sharing test asks for.
        shifted.insert(shifted.end(), wav.begin(), wav.end());
        Write("shifted.wav", shifted);
        Write("b.aif", MakeAiff(1000));
        // 30000 frames last 0.625 s at 48 kHz, longer than the half second that the loop point
        // test gives its clip.
        Write("long.wav", MakeWav(30000));
    }
    void TearDown() override
    {
        // Shutdown drains opens that are still running, so the hold has to be lifted before it is
        // called.
        HoldNonBlockingOpens(false);
        // The shutdown test destroys the registry itself and leaves null here. In the other tests
        // the registry goes first, because it was created on the system released below.
        if (registry != nullptr)
        {
            registry->Shutdown();
            SoundRegistry::Destroy(registry);
        }
        system->release();
        ObjectSystemTest::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be opened right after.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         std::streamsize(bytes.size()));
    }
    // With the defaults, offset 0 and length 0, the key stands for the whole file.
    SoundKey Key(const std::string& name, uint64_t offset = 0, uint64_t length = 0)
    {
        SoundKey key;
        key.text = (dir / name).c_str();
        key.offset = offset;
        key.length = length;
        return key;
    }
    // Opens a whole file for the fixture's clip, with -1 for no sub-sound. By default the open
    // blocks and the sound is shareable.
    EngineSoundHandle* Open(const std::string& name, uint32_t mode = kAudioModeCreateSample,
                            uint8_t options = kSoundShareable, bool force = false)
    {
        return registry->FindOrCreate(Key(name), -1, mode, options, &clip, force);
    }
    // Lets the open thread finish the sounds' opens, and holds it again.
    void LetOpensFinish(std::initializer_list<EngineSound*> sounds)
    {
        HoldNonBlockingOpens(false);
        for (EngineSound* sound : sounds)
        {
            // A sound that is still opening has its engine sound in openingSound; otherwise
            // soundInUse is polled.
            AudioSound* engine = sound->openingSound != nullptr ? sound->openingSound : sound->soundInUse;
            // Each sound gets its own limit. Running out of time is not reported here: the wait
            // just ends, and the caller's next expectation fails instead of the test hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int32_t state = kAudioOpenLoading;
            // Asks the engine and not the registry, so loadState still says opening when this
            // returns and changes at the next registry update. A negative result, as from a
            // missing file, ends the wait too.
            while (engine->getOpenState(&state, nullptr, nullptr) >= 0 && state == kAudioOpenLoading &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Non-blocking opens made later in the same test have to wait again.
        HoldNonBlockingOpens(true);
    }
    // One frame: the registry, then the engine.
    void Frame()
    {
        registry->Update();
        system->update();
    }

    // Used both as the number of software channels and as the channel limit given to init.
    int32_t voices = 8;
    TempDir dir;
    AudioSystem* system = nullptr;
    // Null once a test has destroyed the registry itself, which TearDown checks.
    SoundRegistry* registry = nullptr;
    TestClip clip;
};

// Goes through the cases one after another: same key, forced open, same file with other regions,
// and finally a sound that may not be shared.
TEST_F(SoundRegistryTest, ShareableKeysShareOneSoundUnlessTheRegionDiffersOrANewOneIsForced)
{
    // Both opens return the same handle, yet each counts as a reference, so it is released twice
    // further down.
    EngineSoundHandle* first = Open("a.wav");
    EngineSoundHandle* second = Open("a.wav");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->target, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->target->loadState, kSoundReady) << "a blocking open is ready at once";
    EngineSoundHandle* forced = Open("a.wav", kAudioModeCreateSample, kSoundShareable, true);
    ASSERT_NE(forced, nullptr);
    EXPECT_NE(forced->target, first->target);
    // Offset 16 skips the foreign bytes, and 2044 is the 44-byte header plus 1000 frames of 2
    // bytes.
    EngineSoundHandle* offset = registry->FindOrCreate(Key("shifted.wav", 16, 2044), -1, kAudioModeCreateSample,
                                                       kSoundShareable, &clip, false);
    EngineSoundHandle* longer = registry->FindOrCreate(Key("shifted.wav", 16, 0), -1, kAudioModeCreateSample,
                                                       kSoundShareable, &clip, false);
    ASSERT_NE(offset, nullptr);
    ASSERT_NE(longer, nullptr);
    EXPECT_NE(offset->target, longer->target) << "another length, another sound";
    EXPECT_EQ(EngineSound::GetSampleCount(offset->target), 1000u);
    registry->ReleaseReference(first);
    registry->ReleaseReference(second);
    // Releasing the last reference just queues the sound; the update is what destroys it.
    registry->Update();
    // With the shared one gone, a sound that is not shareable is never handed out.
    EngineSoundHandle* notShared = Open("a.wav", kAudioModeCreateSample, 0, true);
    // The forced sound is shareable and has the same key, so it must be gone before the third
    // open. Otherwise that open could be given it, and the check would say nothing about the sound
    // that is not shareable.
    registry->ReleaseReference(forced);
    registry->Update();
    EngineSoundHandle* third = Open("a.wav");
    EXPECT_NE(third->target, notShared->target);
    // h is a copy, so the release clears the loop variable and leaves the four named pointers as
    // they were. They must not be used after this.
    for (EngineSoundHandle* h : {offset, longer, notShared, third})
        registry->ReleaseReference(h);
}

// One capture spans both halves: the AIFF open must log no error at all, or the count of 1 after
// the missing file would be wrong.
TEST_F(SoundRegistryTest, AFormatRejectionIsRetriedOnceAndAnOpenFailureLogsOneError)
{
    LogCapture capture;
    EngineSoundHandle* aiff = Open("b.aif");
    ASSERT_NE(aiff, nullptr) << "the suggested type was wrong; the retry finds the file's own";
    EXPECT_EQ(EngineSound::GetSampleCount(aiff->target), 1000u);
    EXPECT_EQ(Count(1), 0u);
    registry->ReleaseReference(aiff);

    EngineSoundHandle* missing = Open("missing.wav");
    EXPECT_EQ(missing, nullptr);
    ASSERT_EQ(Count(1), 1u);
    // back() needs at least one record, which is why the count above is an ASSERT and not an
    // EXPECT.
    const LogCapture::Record& error = LogCapture::Records().back();
    EXPECT_NE(error.message.find("missing.wav"), std::string::npos);
    EXPECT_NE(error.message.find(AudioEngineErrorText(kAudioErrFileNotFound)), std::string::npos);
    EXPECT_EQ(error.context, &clip);
}

// An Ogg Vorbis file that ends after its identification header (one page,
// one 30-byte packet): refused as a bad file, with the clip's name in the line.
TEST_F(SoundRegistryTest, ACutOggVorbisStreamIsRefusedWithTheClipsName)
{
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, 0x02};
    // Pads the page up to the 26 bytes that come before the segment count.
    page.resize(26, 0);
    page[14] = 7;  // stream serial
    // One segment of 30 bytes. A segment shorter than 255 bytes ends its packet, and the 30 has to
    // match the size of the array below.
    page.push_back(1);
    page.push_back(30);
    const uint8_t identification[30] = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 1, 0x80, 0xBB, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB8, 1};
    page.insert(page.end(), identification, identification + sizeof identification);
    Write("cut.ogg", page);
    // Set before the open, because the name is looked for in the line that the failing open logs.
    clip.name = "Narration";
    LogCapture capture;
    EXPECT_EQ(Open("cut.ogg"), nullptr);
    ASSERT_EQ(Count(1), 1u);
    const LogCapture::Record& error = LogCapture::Records().back();
    EXPECT_NE(error.message.find("Narration"), std::string::npos) << error.message;
    EXPECT_NE(error.message.find(AudioEngineErrorText(kAudioErrFileBad)), std::string::npos) << error.message;
    EXPECT_EQ(error.context, &clip);
}

// Follows a sound from opening to ready and another from opening to failed. The registry moves
// them on in its update, not at the moment the engine finishes.
TEST_F(SoundRegistryTest, NonBlockingOpensAreAdvancedOncePerUpdateUntilReadyOrFailed)
{
    EngineSoundHandle* sound = Open("a.wav", kAudioModeNonBlocking);
    ASSERT_NE(sound, nullptr);
    EngineSound* target = sound->target;
    EXPECT_EQ(target->loadState, kSoundOpening);
    EXPECT_EQ(EngineSound::GetSampleCount(target), 0u) << "properties answer 0 while opening";
    EXPECT_EQ(EngineSound::GetChannelCount(target), 0);
    EXPECT_EQ(EngineSound::GetLoadState(target), kSoundOpening);
    EXPECT_EQ(EngineSound::GetLoadState(nullptr), 0);
    // The open is still held, so this update looks at the sound and leaves it in the opening
    // state.
    registry->Update();
    EXPECT_EQ(registry->GetStatistics()[0], 1) << "advanced once";
    EXPECT_EQ(target->loadState, kSoundOpening) << "the engine has not opened it yet";
    LetOpensFinish({target});
    registry->Update();
    EXPECT_EQ(target->loadState, kSoundReady) << "1 -> 3 without a sub-sound";
    // One pass for each of the two updates so far: the one while the open was held and the one
    // that found it finished.
    EXPECT_EQ(target->passCounter, 2);
    EXPECT_EQ(registry->GetStatistics()[1], 1);
    EXPECT_EQ(EngineSound::GetSampleCount(target), 1000u);
    EXPECT_FALSE(target->queuedForRelease);

    // An open error ends in the failed state and the sound is queued and destroyed.
    EngineSoundHandle* missing = Open("missing.wav", kAudioModeNonBlocking);
    // The caller gets a handle before the file is looked for, so here a missing file shows up in
    // the target and not in the return value.
    ASSERT_NE(missing, nullptr) << "a non-blocking open fails later";
    LetOpensFinish({missing->target});
    Frame();
    EXPECT_EQ(missing->target, nullptr) << "failed, released, destroyed";
    // The handle outlives its sound and still holds the test's reference, so it is released
    // although its target is null.
    registry->ReleaseReference(missing);
    registry->ReleaseReference(sound);
}

// Playing a sound that is still opening gives a channel at once. It waits in the sound's list
// without an engine channel until an update finds the sound ready.
TEST_F(SoundRegistryTest, ChannelsWaitForAnOpeningSoundAndStartWhenItIsReady)
{
    EngineSoundHandle* sound = Open("a.wav", kAudioModeNonBlocking);
    EngineSound* target = sound->target;
    SoundChannel* live = EngineSound::Play(target, &sound, false);
    SoundChannel* stopped = EngineSound::Play(target, &sound, true);
    ASSERT_NE(live, nullptr);
    ASSERT_NE(stopped, nullptr);
    EXPECT_FALSE(live->IsAttached());
    // Stopped before the open ends, so the update has to drop this channel from the waiting list
    // without starting it.
    stopped->Stop();
    LetOpensFinish({target});
    Frame();
    ASSERT_EQ(target->loadState, kSoundReady);
    EXPECT_TRUE(live->IsAttached()) << "started on ready";
    EXPECT_FALSE(stopped->IsAttached()) << "stopped while waiting: never started";
    // Starts as true so that the false expected below can only come from the engine's answer.
    bool paused = true;
    ASSERT_EQ(live->GetEngineChannel().getPaused(&paused), kAudioOk);
    EXPECT_FALSE(paused) << "the paused setting was sent";
    EXPECT_TRUE(target->waitingChannels.IsEmptyList());
    EXPECT_FALSE(target->queuedForRelease);

    // Every waiting channel stopped: the sound is queued for release when ready.
    EngineSoundHandle* other = Open("long.wav", kAudioModeNonBlocking);
    EngineSound* otherTarget = other->target;
    // The sound's one waiting channel is stopped at once, so nobody is left to play it when it
    // becomes ready.
    EngineSound::Play(otherTarget, &other, false)->Stop();
    LetOpensFinish({otherTarget});
    Frame();
    EXPECT_EQ(registry->GetStatistics()[2], 1) << "queued once it was ready";
    // The test still holds its reference here: when the waiting channels have all been stopped, an
    // outstanding reference does not keep the sound alive.
    EXPECT_EQ(other->target, nullptr) << "and destroyed in the same update, no longer opening";
    registry->ReleaseReference(other);
    registry->ReleaseReference(sound);
}

class OneVoiceRegistryTest : public SoundRegistryTest
{
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which passes the value to the engine.
        voices = 1;
        SoundRegistryTest::SetUp();
    }
};

// Compares two ways of running out of voices: a ready sound gives null at once, while a channel
// already waiting for an open stays in the list.
TEST_F(OneVoiceRegistryTest, AWaitingChannelWithoutAFreeVoiceWarnsAndKeepsWaiting)
{
    EngineSoundHandle* busy = Open("long.wav");
    SoundChannel* playing = EngineSound::Play(busy->target, &busy, false);
    ASSERT_NE(playing, nullptr);
    // Keeps the single voice in use for the rest of the test.
    playing->SetPaused(false);
    LogCapture capture;
    EXPECT_EQ(EngineSound::Play(busy->target, &busy, false), nullptr) << "no free voice at once: null";
    EXPECT_EQ(Count(0x200), 1u);
    EngineSoundHandle* sound = Open("a.wav", kAudioModeNonBlocking);
    SoundChannel* waiting = EngineSound::Play(sound->target, &sound, false);
    LetOpensFinish({sound->target});
    Frame();
    // The capture is still the first one, so this is the warning from the refused play plus one
    // from the waiting channel.
    EXPECT_EQ(Count(0x200), 2u);
    EXPECT_FALSE(waiting->IsAttached());
    EXPECT_FALSE(sound->target->waitingChannels.IsEmptyList()) << "still waiting";
    registry->ReleaseReference(sound);
    registry->ReleaseReference(busy);
}

// The first play occupies the stream itself, so a second play at the same time needs another
// engine sound, opened from the same key.
TEST_F(SoundRegistryTest, ASingleUseStreamPlayedAgainOpensAnInstanceInTheSameRing)
{
    EngineSoundHandle* stream = Open("a.wav", kAudioModeCreateStream, kSoundSingleUse);
    ASSERT_NE(stream, nullptr);
    EngineSound* original = stream->target;
    SoundChannel* first = EngineSound::Play(original, &stream, false);
    ASSERT_NE(first, nullptr);
    first->SetPaused(false);
    SoundChannel* second = EngineSound::Play(original, &stream, false);
    ASSERT_NE(second, nullptr);
    // Read again from the handle, because Play takes the handle's address and may change what the
    // caller refers to.
    EngineSound* instance = stream->target;
    EXPECT_NE(instance, original) << "the caller's reference moved to the instance";
    EXPECT_EQ(second->GetSound(), instance);
    // With two members the ring closes on itself: original leads to instance, and instance leads
    // back to original.
    EXPECT_EQ(original->siblingNext, instance);
    EXPECT_EQ(instance->siblingNext, original);
    EXPECT_TRUE(first->IsAttached());
    EXPECT_TRUE(second->IsAttached());

    // A failed instance is queued and gives no channel.
    Write("gone.wav", MakeWav(100));
    EngineSoundHandle* gone = registry->FindOrCreate(Key("gone.wav"), -1, kAudioModeCreateStream, kSoundSingleUse,
                                                     &clip, false);
    EngineSound* goneTarget = gone->target;
    EngineSound::Play(goneTarget, &gone, false)->SetPaused(false);
    // The first stream is already open. Deleting the file now makes the open of the second
    // instance fail, not the first one.
    std::filesystem::remove(dir / "gone.wav");
    LogCapture capture;
    EXPECT_EQ(EngineSound::Play(goneTarget, &gone, false), nullptr);
    EXPECT_EQ(Count(1), 1u);
    registry->ReleaseReference(gone);
    registry->ReleaseReference(stream);
}

TEST_F(SoundRegistryTest, TheLastOutsideReferenceQueuesOnceAndNotBeforeTheOpenEnds)
{
    EngineSoundHandle* a = Open("a.wav");
    EngineSoundHandle* b = SoundRegistry::NewReference(a);
    EngineSound* target = a->target;
    registry->ReleaseReference(a);
    // ReleaseReference clears the caller's variable, so target was saved beforehand to look at the
    // sound afterwards.
    EXPECT_EQ(a, nullptr);
    EXPECT_FALSE(target->queuedForRelease);
    registry->ReleaseReference(b);
    EXPECT_TRUE(target->queuedForRelease);
    // The sound is queued already; asking a second time must not add it again, which the count of
    // 1 below confirms.
    registry->QueueForRelease(target);
    registry->Update();
    EXPECT_EQ(registry->GetStatistics()[2], 1) << "queued once";
    EXPECT_TRUE(registry->IsReleaseListEmpty());

    EngineSoundHandle* opening = Open("a.wav", kAudioModeNonBlocking);
    EngineSoundHandle* watch = SoundRegistry::NewReference(opening);
    EngineSound* openingTarget = opening->target;
    registry->ReleaseReference(opening);
    // No outside reference is left, but the sound stays in the opening list, so openingTarget can
    // still be read here and in LetOpensFinish.
    registry->ReleaseReference(watch);
    EXPECT_FALSE(openingTarget->queuedForRelease) << "not while opening";
    // The open is held, so this update must keep the unreferenced sound and not destroy it while
    // the engine is still working on it.
    registry->Update();
    EXPECT_FALSE(registry->IsOpeningListEmpty());
    LetOpensFinish({openingTarget});
    registry->Update();
    EXPECT_TRUE(registry->IsOpeningListEmpty());
    EXPECT_EQ(registry->GetStatistics()[1], 0) << "ready, unreferenced: queued instead of kept";
    registry->Update();
    EXPECT_TRUE(registry->IsReleaseListEmpty());
}

// The handle is still held and its target still set. Being queued is enough for Play to refuse,
// with one error and a null channel.
TEST_F(SoundRegistryTest, PlayingAQueuedSoundIsAnError)
{
    EngineSoundHandle* a = Open("a.wav");
    EngineSound* target = a->target;
    registry->QueueForRelease(target);
    LogCapture capture;
    EXPECT_EQ(EngineSound::Play(target, &a, false), nullptr);
    EXPECT_EQ(Count(1), 1u);
    registry->ReleaseReference(a);
}

TEST_F(SoundRegistryTest, ForceReleaseStopsChannelsAndEmptiesTheHandle)
{
    // ReleaseClipSounds, further down, finds its sounds through this key.
    clip.key = Key("a.wav");
    EngineSoundHandle* a = Open("a.wav");
    EngineSound* target = a->target;
    SoundChannel* channel = EngineSound::Play(target, &a, false);
    ASSERT_NE(channel, nullptr);
    // Taken before the release, because the channel object is destroyed when the engine channel
    // stops.
    AudioChannel engine = channel->GetEngineChannel();
    registry->ForceRelease(target);
    // The target is emptied inside the call, without waiting for an update.
    EXPECT_EQ(a->target, nullptr) << "outstanding references see an empty target";
    bool playing = true;
    EXPECT_NE(engine.isPlaying(&playing), kAudioOk) << "stopped; its end callback destroys the channel";
    registry->ReleaseReference(a);
    registry->Update();
    system->update();

    // Every sound of the clip's key, then a flush, then the clip leaves the list.
    registry->RegisterClip(&clip);
    EngineSoundHandle* one = Open("a.wav");
    // Forced, so that two separate sounds carry the clip's key and both have to be found. The long
    // file has another key and must survive.
    EngineSoundHandle* two = Open("a.wav", kAudioModeCreateSample, kSoundShareable, true);
    EngineSoundHandle* keep = Open("long.wav");
    registry->ReleaseClipSounds(&clip);
    EXPECT_EQ(one->target, nullptr);
    EXPECT_EQ(two->target, nullptr);
    EXPECT_NE(keep->target, nullptr);
    // No update ran in between: ReleaseClipSounds empties the release list itself.
    EXPECT_TRUE(registry->IsReleaseListEmpty());
    EXPECT_FALSE(clip.registryClipNode.IsInList());
    for (EngineSoundHandle* h : {one, two, keep})
        registry->ReleaseReference(h);
}

TEST_F(SoundRegistryTest, ShutdownDrainsOpensReleasesEverythingAndRemovesTheClipCallback)
{
    // A local that ends before TearDown runs. The reload below takes it out of the registry's clip
    // list in time.
    TestClip preloading;
    preloading.preload = true;
    registry->RegisterClip(&clip);
    registry->RegisterClip(&preloading);
    // Registering the clip twice must not enter it twice, which the single "unload" in its trace
    // confirms.
    registry->RegisterClip(&clip);
    // Invokes the callback that the registry has placed in this list: clips that preload are
    // reloaded, the others are unloaded and stay registered.
    GetEventCallbackLists().lists[SoundRegistry::kClipHandBackEventList].Invoke();
    EXPECT_EQ(clip.trace, (std::vector<std::string>{"unload"}));
    EXPECT_EQ(preloading.trace, (std::vector<std::string>{"reload"}));
    EXPECT_FALSE(preloading.registryClipNode.IsInList()) << "a reloaded clip leaves the list";
    EXPECT_TRUE(clip.registryClipNode.IsInList());

    EngineSoundHandle* opening = Open("a.wav", kAudioModeNonBlocking);
    EngineSoundHandle* ready = Open("long.wav");
    // One sound is still opening at this point. With the hold lifted, Shutdown can see that open
    // through to its end.
    HoldNonBlockingOpens(false);
    registry->Shutdown();
    EXPECT_TRUE(registry->IsOpeningListEmpty());
    EXPECT_TRUE(registry->IsReleaseListEmpty());
    EXPECT_EQ(opening->target, nullptr);
    EXPECT_EQ(ready->target, nullptr);
    EXPECT_FALSE(clip.registryClipNode.IsInList());
    // Emptied so that a call made after the shutdown would show up.
    clip.trace.clear();
    GetEventCallbackLists().lists[SoundRegistry::kClipHandBackEventList].Invoke();
    EXPECT_TRUE(clip.trace.empty()) << "the callback went with the shutdown";
    // The handles outlive the shutdown with null targets and are given back while the registry
    // still exists.
    registry->ReleaseReference(opening);
    registry->ReleaseReference(ready);
    SoundRegistry::Destroy(registry);
    // Tells TearDown not to shut down and destroy the registry a second time.
    registry = nullptr;
}

TEST_F(SoundRegistryTest, ClipsOfCompressionFormatSevenGetTheirLoopPoints)
{
    clip.compression = kLoopedCompressionFormat;
    clip.frequency = 48000.0f;
    // Shorter than the file on purpose: the clip says 0.5 s, or 24000 frames, while the file has
    // 30000. An end near 24000 shows that the loop comes from the clip's fields and not from the
    // file's length.
    clip.seconds = 0.5f;
    EngineSoundHandle* sound = Open("long.wav", kAudioModeCreateSample, 0);
    ASSERT_NE(sound, nullptr);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(sound->target->soundInUse->getLoopPoints(&start, &end), kAudioOk);
    EXPECT_EQ(start, 2112u);
    EXPECT_EQ(end, uint32_t(48000.0 * 0.5 + kLoopEndRounding));
    registry->ReleaseReference(sound);
}

// ---- sample access -------------------------------------------------------------------------

// A raw sound of the format holding the bytes, adopted (not shareable).
class SampleAccessTest : public SoundRegistryTest
{
protected:
    // The length is given in bytes. Sounds start out with options 0 and with just the caller's
    // mode in modeFlags, without the memory and raw flags, so tests can set further flags by hand.
    EngineSoundHandle* Raw(int32_t format, int32_t channels, const std::vector<uint8_t>& bytes, uint32_t mode = 0)
    {
        AudioCreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.channels = channels;
        info.defaultFrequency = 22050;
        info.format = format;
        AudioSound* made = nullptr;
        // An EXPECT, since ASSERT returns without a value and does not compile in a function that
        // returns a handle.
        EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(bytes.data()),
                                      kAudioModeOpenMemory | kAudioModeOpenRaw | mode, &info, &made),
                  kAudioOk);
        EngineSoundHandle* handle = registry->Adopt(made, 0, &clip);
        handle->target->modeFlags = mode;
        return handle;
    }
    // Copies the values as they lie in memory, so the bytes have the host's order.
    template <class T> static std::vector<uint8_t> Bytes(const std::vector<T>& values)
    {
        std::vector<uint8_t> out(values.size() * sizeof(T));
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }
};

TEST_F(SampleAccessTest, PropertiesOfEveryFormatAndZeroForNullOpeningOrFailed)
{
    struct Case
    {
        // Pairs a format with its bytes per sample. Format 5 holds floats, hence 4 bytes again.
        int32_t format;
        int32_t bytes;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        // 2205 frames at 22050 Hz are exactly 100 ms. In format 3, for example, that takes 3 * 2 *
        // 2205 = 13230 bytes.
        EngineSoundHandle* sound = Raw(c.format, 2, std::vector<uint8_t>(size_t(c.bytes) * 2 * 2205, 0));
        EXPECT_EQ(EngineSound::GetSampleCount(sound->target), 2205u);
        EXPECT_EQ(EngineSound::GetLengthMs(sound->target), 100u);
        EXPECT_EQ(EngineSound::GetChannelCount(sound->target), 2);
        EXPECT_FLOAT_EQ(EngineSound::GetFrequency(sound->target), 22050.0f);
        registry->ReleaseReference(sound);
    }
    EXPECT_EQ(EngineSound::GetSampleCount(nullptr), 0u);
    EXPECT_EQ(EngineSound::GetLengthMs(nullptr), 0u);
    EXPECT_EQ(EngineSound::GetFrequency(nullptr), 0.0f);
    EngineSoundHandle* failed = Raw(2, 1, std::vector<uint8_t>(20, 0));
    // Set by hand to see the answers for a failed sound, and put back before the release because
    // the engine sound itself is intact.
    failed->target->loadState = kSoundFailed;
    EXPECT_EQ(EngineSound::GetSampleCount(failed->target), 0u);
    EXPECT_EQ(EngineSound::GetChannelCount(failed->target), 0);
    EXPECT_EQ(EngineSound::GetFrequency(failed->target), 0.0f);
    failed->target->loadState = kSoundReady;
    registry->ReleaseReference(failed);
}

TEST_F(SampleAccessTest, WritesAreRefusedForStreamsSharedSoundsAndThirtyTwoBitData)
{
    LogCapture capture;
    const float values[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EngineSoundHandle* stream = Raw(2, 1, std::vector<uint8_t>(8, 0));
    // The sound was created as a sample; setting the flag is enough to have the write refused.
    stream->target->modeFlags |= kAudioModeCreateStream;
    EXPECT_FALSE(EngineSound::WriteSamples(stream->target, values, 4, 0));
    EngineSoundHandle* shared = Raw(2, 1, std::vector<uint8_t>(8, 0));
    shared->target->options |= kSoundShareable;
    EXPECT_FALSE(EngineSound::WriteSamples(shared->target, values, 4, 0));
    EngineSoundHandle* wide = Raw(4, 1, std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(EngineSound::WriteSamples(wide->target, values, 4, 0));
    ASSERT_EQ(Count(1), 3u);
    for (const LogCapture::Record& r : LogCapture::Records())
        EXPECT_EQ(r.context, &clip) << r.message;
    // Comes after the count of errors, so what is checked for a null sound is the return value
    // alone.
    EXPECT_FALSE(EngineSound::WriteSamples(nullptr, values, 4, 0));
    for (EngineSoundHandle* h : {stream, shared, wide})
        registry->ReleaseReference(h);
}

TEST_F(SampleAccessTest, ScriptRegionsOutsideTheSoundAreRefused)
{
    // Negative offsets and counts, and offsets at or past the end, would become
    // byte offsets outside the sound.
    EngineSoundHandle* sound = Raw(2, 1, Bytes(std::vector<int16_t>(8, 7)));
    std::vector<float> buffer(16, 0.25f);
    struct Case
    {
        int32_t count;
        int32_t offset;
    } cases[] = {{4, -1}, {-1, 0}, {4, 8}, {1, 100}, {4, std::numeric_limits<int32_t>::min()}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.offset));
        // A new capture for each case, so the expected 2 is one refused write and one refused
        // read.
        LogCapture capture;
        EXPECT_FALSE(EngineSound::WriteSamples(sound->target, buffer.data(), c.count, c.offset));
        EXPECT_FALSE(EngineSound::ReadSamples(sound->target, buffer.data(), c.count, c.offset));
        EXPECT_EQ(Count(1), 2u);
        EXPECT_EQ(LogCapture::Records().back().context, &clip);
    }
    float read[8] = {};
    ASSERT_TRUE(EngineSound::ReadSamples(sound->target, read, 8, 0));
    // A sample of 7 reads back as 7/32768. Had one of the refused writes of 0.25 gone to the
    // start, this would be 0.25.
    EXPECT_FLOAT_EQ(read[0], 7.0f / 32768.0f) << "nothing was written";
    registry->ReleaseReference(sound);
}

TEST_F(SampleAccessTest, WritingMoreThanTheSoundHoldsWarnsOnceAndAWriteNearTheEndWraps)
{
    EngineSoundHandle* sound = Raw(2, 2, Bytes(std::vector<int16_t>(8, 0)));   // 4 stereo frames
    std::vector<float> values(12);
    // Dividing by 32768 makes the stored sample exactly i + 1, so the numbers below can be read as
    // positions in values.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i + 1) / 32768.0f;
    {
        LogCapture capture;
        // Six frames are offered to a sound of four. The write succeeds with the first four, and
        // the warning is about the other two.
        ASSERT_TRUE(EngineSound::WriteSamples(sound->target, values.data(), 6, 0));
        ASSERT_EQ(Count(0x200), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find('2'), std::string::npos) << "names the excess";
    }
    float read[8] = {};
    ASSERT_TRUE(EngineSound::ReadSamples(sound->target, read, 4, 0));
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(read[i], float(i + 1) / 32768.0f) << "exactly its length: " << i;

    // Three frames from frame 2: frames 2, 3, then 0 from the following floats.
    ASSERT_TRUE(EngineSound::WriteSamples(sound->target, values.data() + 6, 3, 2));
    ASSERT_TRUE(EngineSound::ReadSamples(sound->target, read, 4, 0));
    const float expected[8] = {11, 12, 3, 4, 7, 8, 9, 10};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(read[i] * 32768.0f, expected[i]) << i;
    // Reading across the end wraps the same way.
    float wrapped[4] = {};
    // Two frames from frame 3 are frame 3 itself (9, 10) and then frame 0 (11, 12).
    ASSERT_TRUE(EngineSound::ReadSamples(sound->target, wrapped, 2, 3));
    EXPECT_FLOAT_EQ(wrapped[0] * 32768.0f, 9.0f);
    EXPECT_FLOAT_EQ(wrapped[2] * 32768.0f, 11.0f);
    registry->ReleaseReference(sound);
}

TEST_F(SampleAccessTest, OutOfRangeValuesAreHeldToTheFormatsRange)
{
    // Beyond full scale a value would wrap to the far end (a click), and its
    // conversion to an integer would be undefined.
    struct Case
    {
        int32_t format;
        float value;
        // The raw integer expected in the sound. In format 2, 0.5 becomes 0.5 * 32768 = 16384,
        // while 1.0 would become 32768 and is held at 32767. NaN is stored as 0.
        int64_t stored;
    } cases[] = {
        {2, 1.5f, 32767},   {2, -1.5f, -32768},  {2, 1e30f, 32767},  {2, NAN, 0},
        {2, 0.5f, 16384},   {2, -0.25f, -8192},  {1, 1.5f, 127},     {1, -2.0f, -128},
        {3, 1.5f, 8388607}, {3, -1.5f, -8388608}, {2, 1.0f, 32767},  {2, 0.99999f, 32767},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.value));
        const int32_t bytes = c.format == 1 ? 1 : c.format == 2 ? 2 : 3;
        EngineSoundHandle* sound = Raw(c.format, 1, std::vector<uint8_t>(size_t(bytes) * 4, 0));
        const float values[1] = {c.value};
        // Written to the second of four samples, so the byte offset matters as well as the value.
        ASSERT_TRUE(EngineSound::WriteSamples(sound->target, values, 1, 1));
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstLength = 0, secondLength = 0;
        // Reads the stored bytes straight from the engine, so a matching error in ReadSamples
        // could not hide one in WriteSamples. Offset and length are both one sample.
        ASSERT_EQ(sound->target->soundInUse->lock(uint32_t(bytes), uint32_t(bytes), &first, &second, &firstLength,
                                                  &secondLength),
                  kAudioOk);
        const uint8_t* p = static_cast<const uint8_t*>(first);
        int64_t stored = 0;
        // The 24-bit case puts its bytes in the top of a 32-bit word and shifts back by 8 to
        // extend the sign: 00 00 80 gives 0x80000000, which becomes -8388608.
        if (c.format == 1)
            stored = int8_t(p[0]);
        else if (c.format == 2)
        {
            int16_t v;
            std::memcpy(&v, p, 2);
            stored = v;
        }
        else
            stored = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        EXPECT_EQ(stored, c.stored);
        // The unlock takes the same pointers and lengths that the lock returned.
        sound->target->soundInUse->unlock(first, second, firstLength, secondLength);
        registry->ReleaseReference(sound);
    }
}

TEST_F(SampleAccessTest, ReadingSignExtendsTwentyFourBitsCopiesFloatsAndRoundTripsSixteenBits)
{
    // 24-bit: -1 (ff ff ff), the most negative and the most positive value.
    EngineSoundHandle* deep = Raw(3, 1, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F});
    float read[3] = {};
    ASSERT_TRUE(EngineSound::ReadSamples(deep->target, read, 3, 0));
    // 24-bit samples are divided by 2^23 = 8388608, so the lowest value gives exactly -1 and the
    // highest stays one step below 1.
    EXPECT_FLOAT_EQ(read[0], -1.0f / 8388608.0f);
    EXPECT_FLOAT_EQ(read[1], -1.0f);
    EXPECT_FLOAT_EQ(read[2], 8388607.0f / 8388608.0f);

    // -3.5 lies outside full scale and must come back bit for bit: float data is not clamped the
    // way integer formats are.
    const std::vector<float> floats = {0.125f, -3.5f, 1e-7f};
    EngineSoundHandle* plain = Raw(5, 1, Bytes(floats));
    float copied[3] = {};
    ASSERT_TRUE(EngineSound::ReadSamples(plain->target, copied, 3, 0));
    EXPECT_EQ(std::memcmp(copied, floats.data(), sizeof copied), 0);
    const float more[2] = {2.5f, -0.75f};
    // Starts at sample 1, so sample 0 keeps its value and the two after it are replaced.
    ASSERT_TRUE(EngineSound::WriteSamples(plain->target, more, 2, 1));
    ASSERT_TRUE(EngineSound::ReadSamples(plain->target, copied, 3, 0));
    EXPECT_EQ(copied[1], 2.5f);
    EXPECT_EQ(copied[2], -0.75f);

    EngineSoundHandle* pcm = Raw(2, 1, std::vector<uint8_t>(2 * 256, 0));
    std::vector<float> ramp(256);
    // Goes from -1 to 1 in 255 steps and so touches both ends of the range.
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = -1.0f + 2.0f * float(i) / 255.0f;
    ASSERT_TRUE(EngineSound::WriteSamples(pcm->target, ramp.data(), 256, 0));
    std::vector<float> back(256);
    ASSERT_TRUE(EngineSound::ReadSamples(pcm->target, back.data(), 256, 0));
    // The top value sets the tolerance: 1.0 is stored as 32767 and reads back as 32767/32768, one
    // full step lower.
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(back[size_t(i)], ramp[size_t(i)], 1.0f / 32768.0f) << i;
    for (EngineSoundHandle* h : {deep, plain, pcm})
        registry->ReleaseReference(h);
}

} // namespace

namespace
{
// Covers two ways in that need no file: a creation record with a callback that supplies the
// samples, and an engine sound made elsewhere and handed to the registry.
TEST_F(SoundRegistryTest, OpenRecordsAndAdoptedEngineSoundsAreUsedAsMade)
{
    AudioCreateSoundInfo record;
    record.channels = 1;
    record.defaultFrequency = kRate;
    record.format = kAudioFormatPcm16;
    // Given in bytes: 64 mono frames of 2 bytes, which is why the sample count below is 64.
    record.length = 64 * 2;
    // Supplies silence; the checks here look at the sound's properties, not at its samples.
    record.pcmRead = [](AudioSound*, void* data, uint32_t bytes) {
        std::memset(data, 0, bytes);
        return kAudioOk;
    };
    EngineSoundHandle* slot = nullptr;
    ASSERT_EQ(registry->CreateWithOpenRecord(nullptr, kAudioModeOpenUser, &record, &slot, &clip), kAudioOk);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->target->loadState, kSoundReady);
    EXPECT_EQ(EngineSound::GetSampleCount(slot->target), 64u);
    EXPECT_TRUE(slot->target->key.text.empty());
    EXPECT_EQ(slot->target->subSoundIndex, -1);

    // A record the engine refuses clears the clip's slot.
    AudioCreateSoundInfo bad = record;
    // Having no channels makes the engine refuse the record. slot still holds the earlier handle,
    // so the null below shows that it was cleared.
    bad.channels = 0;
    LogCapture capture;
    EXPECT_EQ(registry->CreateWithOpenRecord(nullptr, kAudioModeOpenUser, &bad, &slot, &clip), kAudioErrInvalidParam);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Count(1), 1u);

    // The same engine sound is wrapped once.
    AudioSound* made = nullptr;
    ASSERT_EQ(system->createSound(nullptr, kAudioModeOpenUser, &record, &made), kAudioOk);
    EngineSoundHandle* first = registry->Adopt(made, 0, &clip);
    EngineSoundHandle* second = registry->Adopt(made, 0, &clip);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->target->soundInUse, made);
    // Adopting twice returned one handle but took two references, so both are given back.
    registry->ReleaseReference(first);
    registry->ReleaseReference(second);
}
} // namespace
