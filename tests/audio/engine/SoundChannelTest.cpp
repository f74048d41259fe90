/*
 * Tests how a SoundChannel carries its settings to an engine channel and how it ends. While
 * detached it stores what is set and marks it pending; Attach sends the pending values, and later
 * setters go straight to the engine. After a stop, system->update() delivers the end callback,
 * which refreshes the owner and destroys the channel. The engine mixes to a capture output, and a
 * call trace and small link classes record what the channel does. Outside code watches a channel
 * through its counted handle, whose target becomes null when the channel goes.
 */
#include "audio/engine/SoundChannel.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundRegistry.h"
#include "core/memory/NewTagged.h"
#include "object/ObjectTestSupport.h"
#include "platform/audio/AudioEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kRate = 48000;

// Builds a mono 16-bit PCM file: a 44-byte header and 2 bytes per frame, in little-endian order.
// The RIFF size leaves out its own first 8 bytes, hence 36 + data. For 48000 frames the data is
// 96000 bytes and the file 96044.
std::vector<uint8_t> MakeWav(uint32_t frames)
{
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = frames * 2;
    text("RIFF"); put32(36 + data); text("WAVE");
    text("fmt "); put32(16); put16(1); put16(1); put32(kRate); put32(kRate * 2); put16(2); put16(16);
    text("data"); put32(data);
    for (uint32_t i = 0; i < frames; ++i)
        put16(100);
    return out;
}

// The trace sits in a function-local static because the hook is a lambda without captures and
// could not reach a member of the fixture.
std::vector<std::string>& Trace()
{
    static std::vector<std::string> trace;
    return trace;
}

// Acts as the clip side of a sound and records the streams it is told to drop; the other
// notifications do nothing. The pointers are kept for comparison and are not owned.
class TestClip : public Probe, public AudioClipLink
{
public:
    TestClip() : Probe(MemoryCategory::Default, 0) {}
    void UnloadEngineSound() override {}
    void LeaveStreamList() override {}
    SceneObject& ClipObject() override { return *this; }
    void DropStreamSound(EngineSound* sound) override { dropped.push_back(sound); }
    std::vector<EngineSound*> dropped;
};

// Acts as a channel's owner. It counts state refreshes and keeps the handles it was told to
// forget, without taking a reference, so these may be compared but not relied on to stay alive.
class TestEmitter : public AudioEmitterLink
{
public:
    virtual ~TestEmitter() = default;
    void ReleaseEngineObjects() override {}
    void WakeAfterLoadAgain(int32_t) override {}
    void UpdateEffectActivity(bool) override {}
    void ApplyPauseState() override {}
    void UpdateAllChannels3D() override {}
    void SetScheduledStart(uint64_t) override {}
    void FixedUpdate() override {}
    void Update() override {}
    void RouteGroups() override {}
    InstanceId OutputGroupId() const override { return 0; }
    void ForgetChannel(SoundChannelHandle* handle) override { forgotten.push_back(handle); }
    void RefreshChannelState() override { ++refreshes; }
    std::vector<SoundChannelHandle*> forgotten;
    int refreshes = 0;
};

class SoundChannelTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        // Output, block size and mix format are chosen before init, which starts the engine with
        // them.
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->setDSPBufferSize(256, 4), kAudioOk);
        ASSERT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1), kAudioOk);
        ASSERT_EQ(system->init(8, 0, nullptr), kAudioOk);
        registry = SoundRegistry::Create(system);
        const std::vector<uint8_t> wav = MakeWav(48000);
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before the registry opens it.
        std::ofstream(dir / "a.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        SoundKey key;
        key.text = (dir / "a.wav").c_str();
        sound = registry->FindOrCreate(key, -1, kAudioModeCreateSample, kSoundShareable, &clip, false);
        ASSERT_NE(sound, nullptr);
        ASSERT_NE(sound->target, nullptr);
    }
    // The trace hook and the not-ready count are global and are reset even when a test stopped
    // half-way. The sound reference goes before the registry, and the registry before the engine
    // system it was created on.
    void TearDown() override
    {
        SetAudioChannelCallTrace(nullptr);
        GetAudioEngineTestControls().positionNotReadyCount = 0;
        registry->ReleaseReference(sound);
        registry->Shutdown();
        SoundRegistry::Destroy(registry);
        system->release();
        ObjectSystemTest::TearDown();
    }
    // The channel takes its own reference to the sound and the one made here is dropped. The
    // caller has to end the channel, either with DeleteTagged or, once attached, by stopping it
    // and updating the system.
    SoundChannel* NewChannel(bool paused = false)
    {
        return NewTagged<SoundChannel>(kAudioObjectCategory, SoundRegistry::NewReference(sound), paused);
    }
    AudioChannel PlayPaused()
    {
        AudioChannel channel;
        // Starting paused keeps the engine from playing anything before a SoundChannel is attached
        // and has sent its settings.
        EXPECT_EQ(system->playSound(-1, sound->target->soundInUse, true, &channel), kAudioOk);
        return channel;
    }
    // Attaches with the trace on and returns the calls the attach made.
    std::vector<std::string> AttachTraced(SoundChannel* channel, AudioChannel engine)
    {
        Trace().clear();
        // The hook is set after the caller's arguments were evaluated, so calls made by PlayPaused
        // do not show up in the trace.
        SetAudioChannelCallTrace([](const char* operation) { Trace().push_back(operation); });
        channel->Attach(engine);
        SetAudioChannelCallTrace(nullptr);
        return Trace();
    }

    TempDir dir;
    AudioSystem* system = nullptr;
    SoundRegistry* registry = nullptr;
    TestClip clip;
    EngineSoundHandle* sound = nullptr;
};

TEST_F(SoundChannelTest, ConstructionKeepsOneSoundReferenceAndAHandleOfCountOne)
{
    const int32_t before = sound->count.load();
    SoundChannel* channel = NewChannel(true);
    EXPECT_EQ(sound->count.load(), before + 1) << "its own copy; the temporary reference was dropped";
    EXPECT_EQ(channel->GetSound(), sound->target);
    SoundChannelHandle* handle = channel->GetHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->count.load(), 1);
    EXPECT_EQ(handle->target, channel);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(channel->GetVolumeFactor(i), kAudioUnitLevel);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(channel->GetFrequencyFactor(i), kAudioUnitLevel);
    EXPECT_TRUE(channel->IsPaused());
    EXPECT_TRUE(channel->registryNode.IsInList());
    EXPECT_FALSE(channel->IsPending());

    // A detached channel reads as not playing, virtual, at its cached positions.
    channel->SetPosition(123);
    channel->SetPositionMs(45);
    EXPECT_FALSE(channel->IsPlaying());
    EXPECT_TRUE(channel->IsVirtual());
    EXPECT_EQ(channel->GetPosition(), 123u);
    EXPECT_EQ(channel->GetPositionMs(), 45u);
    // The two positions were stored but had no engine channel to go to, so they now count as
    // pending; before they were set nothing did.
    EXPECT_TRUE(channel->IsPending());

    // An outstanding handle outlives the channel with an empty target.
    SoundChannelHandle* outside = SoundChannelHandle::NewReference(handle);
    DeleteTagged(channel, kAudioObjectCategory);
    EXPECT_EQ(outside->target, nullptr);
    EXPECT_EQ(outside->count.load(), 1);
    EXPECT_EQ(sound->count.load(), before);
    SoundChannelHandle::Release(outside);
}

TEST_F(SoundChannelTest, AttachSendsDirtySettingsInTheFixedOrderThenVolumeFrequencyAndPaused)
{
    // Set in an order different from the one they are sent in.
    SoundChannel* channel = NewChannel();
    AudioChannelGroup* master = nullptr;
    ASSERT_EQ(system->getMasterChannelGroup(&master), kAudioOk);
    const AudioVector position{1, 2, 3};
    channel->SetSpread(90.0f);
    channel->SetVolume(0.5f);
    channel->Set3DAttributes(&position, nullptr);
    channel->SetPanLevel(0.5f);
    channel->SetMinMaxDistance(2.0f, 20.0f);
    channel->SetDopplerLevel(0.5f);
    channel->SetConeSettings(30.0f, 60.0f, 0.5f);
    channel->SetConeOrientation({0, 1, 0});
    channel->SetPan(-0.5f);
    // The last two arguments are the high and low halves of one clock value, in the order GetDelay
    // returns them.
    channel->SetDelay(0, 7, 8);
    channel->SetDelay(3, 0, 300);
    channel->SetDelay(1, 0, 100);
    const SoundChannelReverb reverb{0, 0.25f, 0, 0};
    channel->SetReverbProperties(&reverb);
    channel->SetPriority(5);
    channel->SetChannelGroup(master);
    channel->SetPositionMs(10);
    channel->SetPosition(20);
    channel->SetLoop(true);
    channel->SetCallback(&SoundChannel::OnChannelEvent);
    channel->SetMute(false);
    EXPECT_TRUE(channel->IsPending());

    // The first two calls come from Attach itself, so "setCallback" appears again for the callback
    // set above. SetLoop shows up as "setMode", and the two positions as two calls. Frequency and
    // paused were not set here but are sent anyway; paused comes last, so the channel starts with
    // its other settings in place.
    const std::vector<std::string> trace = AttachTraced(channel, PlayPaused());
    const std::vector<std::string> expected = {
        "setCallback", "getFrequency",                                                   // attach
        "setMute", "setCallback", "setMode", "setPosition", "setPosition", "setChannelGroup", "setPriority",
        "setReverbProperties", "setDelay", "setDelay", "setPan", "set3DAttributes", "set3DConeOrientation",
        "set3DConeSettings", "set3DDopplerLevel", "set3DMinMaxDistance", "set3DPanLevel", "set3DSpread",
        "setVolume", "setFrequency", "setPaused"};
    EXPECT_EQ(trace, expected) << "delay type 0 is never sent; types 1 and 3 are";
    EXPECT_FALSE(channel->IsPending());

    uint32_t high = 0, low = 0;
    // Type 0 never reached the engine, so these values can only come from the channel's own copy.
    // Type 3 is read from the engine itself below.
    channel->GetDelay(0, high, low);
    EXPECT_EQ(high, 7u);
    EXPECT_EQ(low, 8u) << "a type-0 delay is kept and read back";
    AudioChannel engine = channel->GetEngineChannel();
    ASSERT_EQ(engine.getDelay(3, &high, &low), kAudioOk);
    EXPECT_EQ(low, 300u) << "a pause at the mixer clock";
    AudioVector sent{};
    ASSERT_EQ(engine.get3DAttributes(&sent, nullptr), kAudioOk);
    EXPECT_EQ(sent.z, 3.0f);
    AudioVector cone{};
    channel->GetConeOrientation(cone);
    EXPECT_EQ(cone.y, 1.0f);
    float volume = 0.0f;
    ASSERT_EQ(engine.getVolume(&volume), kAudioOk);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    EXPECT_EQ(engine.stop(), kAudioOk);
    system->update();   // the end callback destroys the channel
}

TEST_F(SoundChannelTest, AnAttachedChannelSendsAtOnceAndClampsWhatTheEngineCannotTake)
{
    SoundChannel* channel = NewChannel(true);
    // Nothing was set beforehand, so from here on each setter is checked by asking the engine
    // channel directly.
    AttachTraced(channel, PlayPaused());
    AudioChannel engine = channel->GetEngineChannel();
    struct Distances { float min, max, sentMin, sentMax; };
    // A negative minimum becomes 0, and a maximum below the minimum is raised to it: (5, 2) is
    // sent as (5, 5). Valid pairs pass unchanged.
    for (const Distances& d : {Distances{-3, 1, 0, 1}, Distances{5, 2, 5, 5}, Distances{1, 8, 1, 8}})
    {
        EXPECT_EQ(channel->SetMinMaxDistance(d.min, d.max), kAudioOk);
        // -1 is outside the values that can be sent, so a getter that wrote nothing would be
        // noticed. The level and spread checks below do the same.
        float min = -1, max = -1;
        ASSERT_EQ(engine.get3DMinMaxDistance(&min, &max), kAudioOk);
        EXPECT_EQ(min, d.sentMin) << d.min << " " << d.max;
        EXPECT_EQ(max, d.sentMax) << d.min << " " << d.max;
    }
    struct Level { float given, sent; };
    // Levels are limited to the range from 0 to kAudioUnitLevel, so 2 is sent as the upper limit
    // and -1 as 0.
    for (const Level& l : {Level{2.0f, kAudioUnitLevel}, Level{-1.0f, 0.0f}, Level{0.25f, 0.25f}})
    {
        EXPECT_EQ(channel->SetPanLevel(l.given), kAudioOk);
        float level = -1;
        ASSERT_EQ(engine.get3DPanLevel(&level), kAudioOk);
        EXPECT_EQ(level, l.sent) << l.given;
    }
    for (const Level& l : {Level{-10.0f, 0.0f}, Level{500.0f, kSoundChannelMaxSpread}, Level{45.0f, 45.0f}})
    {
        EXPECT_EQ(channel->SetSpread(l.given), kAudioOk);
        float spread = -1;
        ASSERT_EQ(engine.get3DSpread(&spread), kAudioOk);
        EXPECT_EQ(spread, l.sent) << l.given;
    }
    EXPECT_FALSE(channel->IsPending());

    // Volume and frequency are products of their factors; paused is either switch.
    channel->SetVolumeFactor(0, 0.5f);
    channel->SetVolumeFactor(1, 0.5f);
    channel->SetVolumeFactor(3, 0.5f);
    // The product is 0.5 * 0.5 * 0.8 = 0.2. The factor at index 3, the fourth, is stored but left
    // out while option bit 0 is clear.
    channel->SetVolume(0.8f);
    float volume = 0;
    ASSERT_EQ(engine.getVolume(&volume), kAudioOk);
    EXPECT_FLOAT_EQ(volume, 0.2f) << "factor 4 only with option bit 0";
    channel->SetOptionBits(1);
    // With the option bit set, the product is worked out again with the fourth factor: 0.2 * 0.5 =
    // 0.1.
    channel->SendVolume();
    ASSERT_EQ(engine.getVolume(&volume), kAudioOk);
    EXPECT_FLOAT_EQ(volume, 0.1f);
    EXPECT_EQ(channel->GetFrequencyFactor(2), float(kRate)) << "the sound's default frequency, read on attach";
    channel->SetFrequencyFactor(0, 2.0f);
    channel->SetFrequencyFactor(1, 0.5f);
    // 2.0 * 0.5 * 48000 gives 48000 again: the last factor is the sound's own rate, and the other
    // two cancel out.
    channel->SendFrequency();
    float frequency = 0;
    ASSERT_EQ(engine.getFrequency(&frequency), kAudioOk);
    EXPECT_FLOAT_EQ(frequency, float(kRate));
    // The channel was made paused. Clearing that switch while setting the user's keeps the engine
    // paused; it runs once both are off.
    channel->SetPaused(false);
    channel->SetUserPaused(true);
    bool paused = false;
    ASSERT_EQ(engine.getPaused(&paused), kAudioOk);
    EXPECT_TRUE(paused);
    channel->SetUserPaused(false);
    ASSERT_EQ(engine.getPaused(&paused), kAudioOk);
    EXPECT_FALSE(paused);
    EXPECT_TRUE(channel->IsPlaying());
    engine.stop();
    system->update();
}

TEST_F(SoundChannelTest, APositionTheEngineIsNotReadyForIsRetriedSilentlyOnALaterFrame)
{
    SoundChannel* channel = NewChannel(true);
    AttachTraced(channel, PlayPaused());
    LogCapture capture;
    // Makes the engine refuse the next position once. The channel must keep the value and stay
    // pending instead of dropping it.
    GetAudioEngineTestControls().positionNotReadyCount = 1;
    EXPECT_EQ(channel->SetPosition(480), kAudioErrNotReady);
    EXPECT_TRUE(LogCapture::Records().empty()) << "not ready is no failure";
    EXPECT_TRUE(channel->IsPending());
    EXPECT_EQ(channel->GetEngineChannel().getPosition(nullptr, kAudioTimeUnitPcm), kAudioErrInvalidParam);
    // Starting from 1 shows that the engine really reports 0, so the refused seek has had no
    // effect yet.
    uint32_t position = 1;
    ASSERT_EQ(channel->GetEngineChannel().getPosition(&position, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_EQ(position, 0u);
    registry->Update();   // retries every channel's pending positions
    ASSERT_EQ(channel->GetEngineChannel().getPosition(&position, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_EQ(position, 480u);
    EXPECT_TRUE(LogCapture::Records().empty());
    channel->Stop();
    system->update();
}

TEST_F(SoundChannelTest, TheEndCallbackRefreshesTheOwnerDropsASubRangeStreamAndDestroysTheChannel)
{
    // A stream over a region of the file: its clip is told to drop it.
    SoundKey key;
    key.text = (dir / "a.wav").c_str();
    // 96044 is the whole file, 44 header bytes plus 48000 * 2 bytes of samples. The sound is still
    // treated as a region because the key gives a length.
    key.length = 96044;
    EngineSoundHandle* stream = registry->FindOrCreate(key, -1, kAudioModeCreateStream, 0, &clip, true);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->target, nullptr);
    ASSERT_TRUE(stream->target->IsReady());
    // The channel's destructor calls back into its owner, so the emitter has to outlive the
    // channel.
    TestEmitter emitter;
    SoundChannel* channel = EngineSound::Play(stream->target, &stream, false);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(channel->IsAttached());
    channel->SetOwner(&emitter);
    // Once the end callback has run, the channel pointer must not be used. This extra handle
    // reference is what the test can still read then.
    SoundChannelHandle* handle = SoundChannelHandle::NewReference(channel->GetHandle());
    AudioChannel engine = channel->GetEngineChannel();

    // A foreign or empty user record is not ours: ignored.
    AudioDspUserRecord foreign;
    // The owner is right and only the tag is wrong, so this shows that the callback checks the tag
    // before it trusts the owner pointer.
    foreign.typeTag = 12345;
    foreign.owner = channel;
    ASSERT_EQ(engine.setUserData(&foreign), kAudioOk);
    EXPECT_EQ(SoundChannel::OnChannelEvent(engine, 0, nullptr, nullptr), kAudioOk);
    ASSERT_EQ(engine.setUserData(nullptr), kAudioOk);
    EXPECT_EQ(SoundChannel::OnChannelEvent(engine, 0, nullptr, nullptr), kAudioOk);
    EXPECT_EQ(handle->target, channel) << "still alive";
    channel->Attach(engine);   // our record again
    // The count is taken after the second Attach, so the check below measures just the refresh
    // made by the end callback.
    const int refreshesBefore = emitter.refreshes;

    ASSERT_EQ(channel->Stop(), kAudioOk);
    // The end callback arrives during this update. It destroys the channel, so the checks that
    // follow go through the handle, the emitter and the clip.
    system->update();
    EXPECT_EQ(handle->target, nullptr) << "destroyed by the end callback";
    EXPECT_EQ(emitter.refreshes, refreshesBefore + 1);
    ASSERT_EQ(emitter.forgotten.size(), 1u) << "the destructor lets the owner forget it";
    EXPECT_EQ(emitter.forgotten[0], handle);
    ASSERT_EQ(clip.dropped.size(), 1u);
    EXPECT_EQ(clip.dropped[0], stream->target);
    SoundChannelHandle::Release(handle);
    // The stream's reference is kept until here because the check above still reads
    // stream->target.
    registry->ReleaseReference(stream);
}

TEST_F(SoundChannelTest, StoppingAWaitingChannelLetsTheOwnerForgetItAndItIsNeverStarted)
{
    SoundChannel* channel = NewChannel();
    // A channel in a waiting list has no engine channel yet, so Stop cannot hand over to the
    // engine. It notes the request and detaches from the owner at once.
    ListNode waiting;
    waiting.InitHead();
    ListNode::InsertBefore(&waiting, &channel->waitingNode);
    TestEmitter emitter;
    channel->SetOwner(&emitter);
    EXPECT_EQ(channel->Stop(), kAudioOk);
    EXPECT_TRUE(channel->IsStopRequested());
    EXPECT_EQ(channel->GetOwner(), nullptr);
    EXPECT_EQ(emitter.forgotten.size(), 1u);
    // No end callback will come for a channel that was never attached, so the test deletes it
    // itself. The owner is already null, and the destructor has nobody left to tell.
    DeleteTagged(channel, kAudioObjectCategory);
    EXPECT_EQ(emitter.forgotten.size(), 1u) << "an owner that was cleared is not told again";
}
} // namespace
