#include "AudioComponentsFixture.h"
#include "audio/components/AudioEffectSources.h"
#include "audio/components/SoundEmitter.h"
#include "audio/components/SoundListener.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundClip.h"
#include "app/TimeManager.h"
#include "app/TimeTestSupport.h"
#include "core/memory/NewTagged.h"
#include "files/FileSystem.h"
#include "gfx/plugins/AudioEffectPlugins.h"
#include "gfx/plugins/NativePlugins.h"
#include "object/EntityTestSupport.h"
#include "object/ManagerTable.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "platform/audio/AudioEngine.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace
{
// Clips and mixer times are both counted at this rate, so kRate frames last one second and half a
// second on the mixer clock is 24000 samples.
constexpr int32_t kRate = 48000;

// Builds a mono 16-bit PCM WAV file in which every sample has the same value, so the peak to
// expect after mixing is just level / 32768 times the gains. 4800 frames give 9600 data bytes and
// a RIFF size of 9636.
std::vector<uint8_t> MakeWav(uint32_t frames, int16_t level)
{
    std::vector<uint8_t> out;
    // Bytes are pushed lowest first, the order WAV files use, so the result doesn't depend on the
    // byte order of the host.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    // Takes exactly four characters without looking for a terminator, so each tag must be four
    // long; that is why "fmt " carries its trailing space.
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = frames * 2;
    text("RIFF"); put32(36 + data); text("WAVE");
    // The format chunk has 16 bytes: PCM, one channel, the sample rate, bytes per second (rate x
    // 2), bytes per frame (2) and bits per sample (16). The two derived values have to change
    // along with the channel count or sample width.
    text("fmt "); put32(16); put16(1); put16(1); put32(kRate); put32(kRate * 2); put16(2); put16(16);
    text("data"); put32(data);
    for (uint32_t i = 0; i < frames; ++i)
        put16(uint16_t(level));
    return out;
}

// Compares the whole mode value and not single bits, so a record that combines the asked mode with
// other flags isn't counted.
int CountMode(uint32_t mode)
{
    int count = 0;
    for (const auto& record : LogCapture::Records())
        count += record.mode == mode ? 1 : 0;
    return count;
}

// Carries no physics at all. It is registered under the class id of a physics body, which is
// enough for the listener's search for a body to find it.
class BodyStandIn : public Component
{
    GANNET_CLASS(BodyStandIn, Component)
public:
    using Component::Component;
};

// A filter component of the tests' own until the audio filters exist.
class TestFilter : public Component, public AudioEffectComponent
{
    GANNET_CLASS(TestFilter, Component)
public:
    using Component::Component;
    // Creates the low-pass unit on first use and hands out the same one afterwards. Without a
    // manager or a running engine system it returns null and tries again on the next call.
    AudioDsp* GetEffect() override
    {
        AudioManager* manager = GetAudioManagerInstance();
        if (effect == nullptr && manager != nullptr && manager->GetEngineSystem() != nullptr)
        {
            // The record is hung on the unit as its user data, so code that holds just the
            // AudioDsp can read or change which emitter or listener owns it. It is a member of
            // this component, so the component has to outlive the unit's use.
            manager->GetEngineSystem()->createDSPByType(kAudioDspLowPass, &effect);
            effect->setUserData(&record);
        }
        return effect;
    }
    // Unlike GetEffect this never creates the unit; before the first GetEffect the answer is null.
    AudioDsp* GetStoredEffect() const override { return effect; }
    // Clearing the pointer makes a second release harmless and lets a later GetEffect build a
    // fresh unit.
    void ReleaseEffect() override
    {
        if (effect != nullptr)
            effect->release();
        effect = nullptr;
    }
    AudioDsp* effect = nullptr;
    AudioDspUserRecord record;
};

// The emitter's stored forms of versions 1 and 2, as older files hold them.
class OldEmitterForm : public SoundBehaviour
{
    GANNET_CLASS(OldEmitterForm, SoundBehaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using SoundBehaviour::SoundBehaviour;
    // Static because a test picks the version before it makes and writes an instance. The value is
    // shared by all instances and outlives a test, so whoever changes it has to put it back to 1.
    static inline int16_t version = 1;
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(version);
        Super::Transfer(pass);
        // Version 1 has no distances and no curves; it describes the roll-off by a factor and two
        // volume limits, from which the reading emitter has to build a curve.
        if (version == 1)
        {
            TransferObjectRef(pass, clip, "m_Clip", "PPtr<SoundClip>", 0);
            TransferField(pass, startOnWake, "m_PlayOnAwake");
            // A bool takes one byte, so the stream is padded before the floats that follow; the
            // reader expects the same padding.
            pass.Align();
            TransferField(pass, volume, "m_Volume");
            TransferField(pass, pitch, "m_Pitch");
            TransferField(pass, factor, "m_RolloffFactor");
            TransferField(pass, minimumGain, "m_MinVolume");
            TransferField(pass, maximumGain, "m_MaxVolume");
            TransferField(pass, loop, "m_Loop");
            pass.Align();
            // Fields of later versions that a version-1 read must not take.
            TransferField(pass, priority, "m_Priority");
            return;
        }
        // Version 2 carries the curves themselves, but with key times in distance units: with a
        // maxDistance of 50 the last key lies at 50, not at 1.
        TransferField(pass, volume, "m_Volume");
        TransferField(pass, priority, "m_Priority");
        TransferField(pass, minDistance, "m_MinDistance");
        TransferField(pass, maxDistance, "m_MaxDistance");
        custom.Transfer(pass, "rolloffCustomCurve");
        pan.Transfer(pass, "panLevelCustomCurve");
    }
    InstanceId clip = 0;
    bool startOnWake = false;
    bool loop = true;
    float volume = 0.5f, pitch = 1.25f, factor = 1.0f, minimumGain = 0.0f, maximumGain = 1.0f;
    // Differs from the 128 a reset emitter has, so a test can tell whether the stored priority was
    // taken (version 2) or left alone (version 1).
    int32_t priority = 7;
    float minDistance = 1.0f, maxDistance = 50.0f;
    KeyframeCurve custom, pan;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldEmitterForm)

// A low-pass filter of the tests' own whose cut-off follows the distance.
class TestDistanceFilter : public TestFilter, public AudioDistanceFilter
{
    GANNET_CLASS(TestDistanceFilter, TestFilter)
public:
    using TestFilter::TestFilter;
    // Answers with the curve value only if the normalised form is asked for. A caller that asked
    // for the other one would get 0 and so a wrong cut-off, which the test would notice.
    float EvaluateDistanceCurve(float t, bool normalised) override
    {
        lastT = t;
        return normalised ? curveValue : 0.0f;
    }
    // Keeps the frequency as it comes, without passing it on to the low-pass unit, so a test reads
    // exactly what the emitter computed.
    void SetCutoffParameter(float frequency) override { cutoff = frequency; }
    float GetCutoffFrequency() const override { return cutoff; }
    float curveValue = 0.5f;
    // No distance fraction is negative, so -1 shows that the curve was never evaluated.
    float lastT = -1.0f;
    float cutoff = 0.0f;
};

// Adds to the shared audio fixture the classes these tests need, a time manager made on demand and
// a maker of playable clips.
class SoundComponentsTest : public AudioComponentsFixture
{
protected:
    // The ids 330 to 332 belong to these tests. 330 is also written out where a filter is added
    // through AddComponentWithRequirements, so a change here has to be made there too.
    void RegisterMoreClasses() override
    {
        RegisterClass<BodyStandIn>({kPhysicsBodyClassIdForAudio, "BodyStandIn"});
        RegisterClass<TestFilter>({330, "TestFilter"});
        // The old form goes by the name SoundEmitter under an id of its own, so its stored data
        // carries the type name of the real emitter.
        RegisterClass<OldEmitterForm>({331, "SoundEmitter"});
        RegisterClass<TestDistanceFilter>({332, "TestDistanceFilter"});
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
        RegisterSoundBehaviourClass(kSoundBehaviourClassId);
        RegisterSoundBehaviourClass(kSoundListenerClassId);
        RegisterSoundBehaviourClass(kSoundEmitterClassId);
    }
    void ReleaseManagers() override
    {
        // Tests that never called StepOf have no time manager to release. The slot is emptied
        // before the object is unregistered and deleted, so no lookup through the slot can reach a
        // dead manager.
        if (time != nullptr)
        {
            SetManager(kTimeManagerSlot, nullptr);
            UnregisterManager(time);
            DeleteTagged(time, MemoryCategory::Default);
        }
    }
    // A time manager whose current step lasts delta seconds.
    void StepOf(float delta)
    {
        // The first call makes the manager and puts it in its slot; later calls only change the
        // step of the same one, so a test can go from 0.02 to 0 midway.
        if (time == nullptr)
        {
            time = NewTagged<TimeManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
            time->Reset();
            SetManager(kTimeManagerSlot, time);
        }
        // The step is set by writing the manager's state to bytes, patching the clock in them and
        // reading them back. The patches rely on the stored layout: the step lies 16 bytes after
        // the start of the active clock.
        std::vector<uint8_t> state = WriteTimeState(*time);
        PatchState(state, kStateActiveClock, 1.0);
        PatchState(state, kStateActiveClock + 16, delta);
        ReadTimeState(*time, state);
    }
    // Writes the WAV into the test's temporary directory and returns a clip that refers to it. The
    // file name is fixed, so a second call in the same test overwrites the first file.
    SoundClip* MakeClip(uint32_t frames, int16_t level)
    {
        const std::vector<uint8_t> wav = MakeWav(frames, level);
        const std::string path = dir / "clip.wav";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        SoundClip* clip = MakeLoose<SoundClip>();
        clip->Reset();
        // Rate and channel count are set by hand and have to agree with the header MakeWav writes.
        clip->frequency = kRate;
        clip->channels = 1;
        // The cast comes before the division; with integers 4800 / 48000 would give 0 instead of
        // 0.1 seconds.
        clip->length = float(frames) / kRate;
        clip->resource.path = path.c_str();
        return clip;
    }
    // Stays null until StepOf is called, which is also how ReleaseManagers knows whether there is
    // anything to undo.
    TimeManager* time = nullptr;
};

// ---- listener --------------------------------------------------------------------------------------

TEST_F(SoundComponentsTest, ListenerVelocityStartsAtZeroAndFollowsTheStep)
{
    StartAudio();
    StepOf(0.02f);
    Entity* entity = ActiveEntity("ear");
    SoundListener* listener = AddTo<SoundListener>(entity);
    ASSERT_TRUE(listener->IsAttached());
    EXPECT_EQ(manager->GetActiveListener(), listener);
    // The listener has not moved since it was added, so even this first update finds no difference
    // in position and no jump from the origin.
    listener->Update();
    EXPECT_EQ(listener->GetVelocity(), Vector3::Zero) << "the position taken when added";
    TransformOf(entity)->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
    listener->Update();
    // One unit in a step of 0.02 seconds makes 1 / 0.02 = 50 units per second.
    EXPECT_NEAR(listener->GetVelocity().x, 50.0f, 1e-3f);
    EXPECT_EQ(listener->GetVelocity().y, 0.0f);
    EXPECT_EQ(listener->GetPosition(), Vector3(1.0f, 0.0f, 0.0f));

    // A zero step gives no infinite speed.
    StepOf(0.0f);
    // The listener does move here, so a plain division would be 1 / 0; the expected velocity is
    // zero instead.
    TransformOf(entity)->SetLocalPosition(Vector3(2.0f, 0.0f, 0.0f));
    listener->Update();
    EXPECT_EQ(listener->GetVelocity(), Vector3::Zero);

    // Switching the entity off takes its listener away from the manager, and with no other
    // listener in the scene the active one becomes null.
    entity->SetActive(false);
    EXPECT_EQ(manager->GetActiveListener(), nullptr);
}

TEST_F(SoundComponentsTest, ListenerPhaseIsChosenOnceByPhysicsBodies)
{
    StartAudio();
    StepOf(0.02f);
    Entity* parent = ActiveEntity("parent");
    Entity* child = ActiveEntity("child");
    Parent(parent, child);
    // The body sits on the parent while the listener is on the child, so the search for a body has
    // to go up the hierarchy.
    AddTo<BodyStandIn>(parent);
    SoundListener* fixed = AddTo<SoundListener>(child);
    SoundListener* frame = AddTo<SoundListener>(ActiveEntity("free"));
    // Each listener gets its first call from the phase it will not end up in. Phase 1 (fixed
    // steps) and 2 (frames) must therefore come from the body search and not from whichever update
    // happened to run first.
    fixed->Update();
    frame->FixedUpdate();
    EXPECT_EQ(fixed->GetUpdatePhase(), 1);
    EXPECT_EQ(frame->GetUpdatePhase(), 2);
    // The fixed one moves only in fixed steps.
    TransformOf(parent)->SetLocalPosition(Vector3(0.0f, 1.0f, 0.0f));
    // In phase 1 a frame update does nothing: the parent has already moved to y = 1, yet the
    // listener's position stays at zero until FixedUpdate runs.
    fixed->Update();
    EXPECT_EQ(fixed->GetPosition(), Vector3::Zero);
    fixed->FixedUpdate();
    EXPECT_EQ(fixed->GetPosition(), Vector3(0.0f, 1.0f, 0.0f));
    // The later listener is the active one.
    EXPECT_EQ(manager->GetActiveListener(), frame);
}

TEST_F(SoundComponentsTest, ListenerHostsFiltersOnTheListenerGroupButNotAnEmittersOne)
{
    StartAudio();
    Entity* entity = ActiveEntity("ear");
    TestFilter* filter = AddTo<TestFilter>(entity);
    TestFilter* owned = AddTo<TestFilter>(entity);
    // Creates the unit before the listener is added, so the listener meets an effect that exists
    // and already has an owner.
    owned->GetEffect();
    // This emitter sits on no entity; it only provides an address that marks the filter as owned
    // by someone else.
    SoundEmitter stranger(MemoryCategory::Default, 0);
    owned->record.ownerEmitter = &stranger;
    LogCapture log;
    AddTo<SoundListener>(entity);
    AudioDsp* head = nullptr;
    // Index 0 is the head of the group's chain. With just one unit counted below, the free filter
    // must be the only one the listener took.
    ASSERT_EQ(manager->GetListenerGroup()->getDSP(0, &head), kAudioOk);
    EXPECT_EQ(head, filter->effect);
    int32_t count = 0;
    manager->GetListenerGroup()->getNumDSPs(&count);
    EXPECT_EQ(count, 1) << "the emitter's filter stays where it is";
    EXPECT_EQ(filter->record.ownerListener, entity->GetComponent<SoundListener>());
    // 0x200 is the same mode the other tests count as 512: one warning, for the filter that was
    // refused.
    EXPECT_EQ(CountMode(0x200), 1);
    // The emitter is a local and dies with this test body while the filter lives on in its entity,
    // so the pointer is cleared before it would dangle.
    owned->record.ownerEmitter = nullptr;
}

TEST_F(SoundComponentsTest, AddingAFilterInCodeReachesTheListenerAndTheEmitter)
{
    StartAudio();
    Entity* ear = ActiveEntity("ear");
    AddTo<SoundListener>(ear);
    // The filter comes after the listener, so the chain that was built when the listener was added
    // can't contain it.
    TestFilter* heard = static_cast<TestFilter*>(AddComponentWithRequirements(ear, 330, nullptr, nullptr));
    ASSERT_NE(heard, nullptr);
    AudioDsp* unit = nullptr;
    ASSERT_EQ(manager->GetListenerGroup()->getDSP(0, &unit), kAudioOk);
    EXPECT_EQ(unit, heard->effect) << "the component-added message re-attached the filters";

    SoundClip* clip = MakeClip(kRate / 10, 8000);
    Entity* speaker = ActiveEntity("speaker");
    SoundEmitter* emitter = AddTo<SoundEmitter>(speaker);
    emitter->SetClip(clip);
    // Playing first makes the emitter build its chain without a filter; the one added next has to
    // get in while the sound is running.
    emitter->Play(0.0);
    TestFilter* chained = static_cast<TestFilter*>(AddComponentWithRequirements(speaker, 330, nullptr, nullptr));
    ASSERT_NE(chained, nullptr);
    ASSERT_EQ(emitter->GetEffectGroup()->getDSP(0, &unit), kAudioOk);
    EXPECT_EQ(unit, chained->effect) << "the chain was rebuilt";
    emitter->Stop(true);
}

// ---- emitter data ----------------------------------------------------------------------------------

TEST_F(SoundComponentsTest, ConstructedAndResetEmittersDifferInPanLevel)
{
    // A bare constructor leaves the pan level curve at full level, whereas Reset puts it at 0.
    // Tests that want 3D sound from a reset emitter therefore have to raise the level themselves.
    SoundEmitter constructed(MemoryCategory::Default, 0);
    ASSERT_EQ(constructed.panLevelCurve.GetKeyCount(), 1u);
    EXPECT_EQ(constructed.panLevelCurve.GetKey(0).value, kAudioUnitLevel);
    SoundEmitter reset(MemoryCategory::Default, 0);
    reset.Reset();
    EXPECT_EQ(reset.panLevelCurve.GetKey(0).value, 0.0f);
    EXPECT_EQ(reset.spreadCurve.GetKey(0).value, 0.0f);
    EXPECT_EQ(reset.reverbSendCurve.GetKey(0).value, kAudioUnitLevel);
    // The default custom roll-off falls from full level at time 0 to silence at time 1, the end of
    // the unit axis that stands for maxDistance.
    ASSERT_EQ(reset.customRolloffCurve.GetKeyCount(), 2u);
    EXPECT_EQ(reset.customRolloffCurve.GetKey(0).value, kAudioUnitLevel);
    EXPECT_EQ(reset.customRolloffCurve.GetKey(1).time, kAudioUnitLevel);
    EXPECT_EQ(reset.customRolloffCurve.GetKey(1).value, 0.0f);
}

TEST_F(SoundComponentsTest, ConsistencyClampsEveryField)
{
    // Each row holds the values put in, then those wanted. In the first, priority 300 drops to 256
    // and a maxDistance of 0.5 below the minDistance of 1 becomes 1 plus a small gap, 1.01. In the
    // second, the maxDistance of 100 is fine and stays as it is.
    struct Row
    {
        int32_t priority;
        float volume, pitch, minDistance, maxDistance, panKey, reverbKey;
        int32_t wantPriority;
        float wantVolume, wantPitch, wantMax, wantPan, wantReverb;
    } rows[] = {
        {300, 2.0f, 9.0f, 1.0f, 0.5f, 2.0f, 3.0f, 256, 1.0f, kEmitterMaxPitch, 1.01f, 1.0f, kEmitterMaxReverbSend},
        {-5, -1.0f, -9.0f, 2.0f, 100.0f, -1.0f, -1.0f, 0, 0.0f, kEmitterMinPitch, 100.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows)
    {
        SoundEmitter emitter(MemoryCategory::Default, 0);
        emitter.priority = row.priority;
        emitter.volume = row.volume;
        emitter.pitch = row.pitch;
        emitter.minDistance = row.minDistance;
        emitter.maxDistance = row.maxDistance;
        emitter.SetPanLevel(0.0f);
        const Keyframe pan(0.0f, row.panKey), reverb(0.0f, row.reverbKey);
        // The keys go straight into the curves, past the setters, so CheckConsistency is what has
        // to bring the values into range.
        emitter.panLevelCurve.SetKeys(&pan, 1);
        emitter.reverbSendCurve.SetKeys(&reverb, 1);
        emitter.CheckConsistency();
        EXPECT_EQ(emitter.priority, row.wantPriority);
        EXPECT_EQ(emitter.volume, row.wantVolume);
        EXPECT_EQ(emitter.pitch, row.wantPitch);
        EXPECT_NEAR(emitter.maxDistance, row.wantMax, 1e-5f);
        EXPECT_EQ(emitter.panLevelCurve.GetKey(0).value, row.wantPan);
        EXPECT_EQ(emitter.reverbSendCurve.GetKey(0).value, row.wantReverb);
    }
}

TEST_F(SoundComponentsTest, StoredFormReadsBackThroughEveryPass)
{
    SoundEmitter emitter(MemoryCategory::Default, 0);
    emitter.Reset();
    emitter.clip = 0;
    emitter.startOnWake = false;
    emitter.volume = 0.5f;
    emitter.pitch = 1.5f;
    emitter.loop = true;
    emitter.priority = 7;
    emitter.minDistance = 2.0f;
    emitter.maxDistance = 40.0f;
    emitter.stereoPan = -0.25f;
    emitter.rolloffMode = kRolloffLinear;
    emitter.skipReverbSend = true;
    // The spread is stored as a fraction of a full circle: 90 / 360 = 0.25, the value the third
    // curve below has to hold.
    emitter.SetSpread(90.0f);

    // The expected bytes are put together by hand, so a field that is moved, added or padded
    // differently in Transfer shows up even if reading and writing still agree with each other.
    StoredBytes expected;
    expected.Put<int32_t>(0).Put<int64_t>(0);                         // entity
    expected.Put<uint8_t>(1).Pad();                                   // enabled
    // A reference takes an int32 and an int64; null ones are all zero.
    expected.Put<int32_t>(0).Put<int64_t>(0).Put<int32_t>(0).Put<int64_t>(0);   // two references
    // startOnWake is one byte padded to four, then come volume and pitch.
    expected.Put<uint8_t>(0).Pad().Put(0.5f).Put(1.5f);
    // Four flags in a row, with loop first, fill four bytes, so no padding is needed after them.
    expected.Put<uint8_t>(1).Put<uint8_t>(0).Put<uint8_t>(0).Put<uint8_t>(0);
    expected.Put<int32_t>(7).Put(1.0f).Put(2.0f).Put(40.0f).Put(-0.25f).Put<int32_t>(1);
    // Of these three flags the last is skipReverbSend; one byte of padding completes the four.
    expected.Put<uint8_t>(0).Put<uint8_t>(0).Put<uint8_t>(1).Pad();
    // A curve is stored as its key count, four floats for each key and three closing integers,
    // which are the same for all four curves here.
    auto curve = [&](std::initializer_list<Keyframe> keys) {
        expected.Put<uint32_t>(uint32_t(keys.size()));
        for (const Keyframe& key : keys)
            expected.Put(key.time).Put(key.value).Put(key.inSlope).Put(key.outSlope);
        expected.Put<int32_t>(2).Put<int32_t>(2).Put<int32_t>(4);
    };
    // The order is roll-off, pan level, spread and reverb send. The last one is at 1 because Reset
    // leaves the reverb send at full level.
    curve({Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)});
    curve({Keyframe(0.0f, 0.0f)});
    curve({Keyframe(0.0f, 0.25f)});
    curve({Keyframe(0.0f, 1.0f)});
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { emitter.Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);

    // An ASSERT in here returns from the lambda only; the calling test goes on with its next pass.
    auto check = [&](const SoundEmitter& back) {
        EXPECT_FALSE(back.startOnWake);
        EXPECT_EQ(back.volume, 0.5f);
        EXPECT_EQ(back.pitch, 1.5f);
        EXPECT_TRUE(back.loop);
        EXPECT_EQ(back.priority, 7);
        EXPECT_EQ(back.maxDistance, 40.0f);
        EXPECT_EQ(back.stereoPan, -0.25f);
        EXPECT_EQ(back.rolloffMode, kRolloffLinear);
        EXPECT_TRUE(back.skipReverbSend);
        ASSERT_EQ(back.spreadCurve.GetKeyCount(), 1u);
        EXPECT_EQ(back.spreadCurve.GetKey(0).value, 0.25f);
        EXPECT_EQ(back.customRolloffCurve.GetKeyCount(), 2u);
    };
    SoundEmitter plain(MemoryCategory::Default, 0);
    // The number of bytes read has to match the whole buffer, which catches a pass that stops
    // early even when the values it did read are right.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain.Transfer(pass); }), bytes.size());
    check(plain);
    // The writer stores the opposite byte order and the swapped reader turns it back, so both must
    // agree on the width of every field.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { emitter.Transfer(pass); });
    SoundEmitter swapped(MemoryCategory::Default, 0);
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped.Transfer(pass); }), bytes.size());
    check(swapped);
    SoundEmitter tree(MemoryCategory::Default, 0);
    ReadThroughLayoutTree(emitter, tree);
    check(tree);
    // Data written in the current version must not be marked as upgraded, even when it is read by
    // way of its layout tree.
    EXPECT_FALSE(tree.HasUpgradedData());
}

TEST_F(SoundComponentsTest, OlderStoredVersionsAreUpgraded)
{
    // In the second row the last key is stored at 50 with a maxDistance of 50, so it ends up at 50
    // / 50 = 1. The first row has no distance in its stored data; its 500 is never written.
    struct Row
    {
        int16_t version;
        float maxDistance;
        float wantLastKeyTime;
        int32_t wantPriority, wantMode;
    } rows[] = {
        {1, 500.0f, 1.0f, 128, kRolloffCustom},   // the legacy curve, nothing of version 4
        {2, 50.0f, 1.0f, 7, kRolloffLogarithmic}, // keys in distance units move onto the unit axis
        // A stored 0 scales by the consistent distance (min + gap) instead.
        {2, 0.0f, float(10.0 / (1.0 + kEmitterMinDistanceGap)), 7, kRolloffLogarithmic},
    };
    for (const Row& row : rows)
    {
        // The version has to be set before the form is written, because Transfer reads it to
        // choose the fields.
        OldEmitterForm::version = row.version;
        OldEmitterForm* form = MakeLoose<OldEmitterForm>();
        form->maxDistance = row.maxDistance;
        form->custom.AddKey(Keyframe(0.0f, 1.0f));
        // Places the last key at maxDistance, or at 10 if that is 0, so the third row still has a
        // curve with some length to scale.
        form->custom.AddKey(Keyframe(row.maxDistance > 0.0f ? row.maxDistance : 10.0f, 0.0f));
        form->pan.AddKey(Keyframe(0.0f, 1.0f));
        SoundEmitter emitter(MemoryCategory::Default, 0);
        // Fields the old data lacks keep their reset values. That is how the version 1 row arrives
        // at priority 128 although the form wrote a 7.
        emitter.Reset();
        ReadThroughLayoutTree(*form, emitter);
        emitter.CheckConsistency();
        EXPECT_TRUE(emitter.HasUpgradedData()) << row.version;
        EXPECT_EQ(emitter.priority, row.wantPriority) << row.version;
        EXPECT_EQ(emitter.rolloffMode, row.wantMode) << row.version;
        EXPECT_EQ(emitter.volume, 0.5f);
        const uint32_t count = emitter.customRolloffCurve.GetKeyCount();
        ASSERT_GE(count, 1u);
        EXPECT_FLOAT_EQ(emitter.customRolloffCurve.GetKey(count - 1).time, row.wantLastKeyTime) << row.version;
        // Dividing by a stored distance of 0 would turn the key at 0 into NaN and the one at 10
        // into infinity, so every time is checked.
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_TRUE(std::isfinite(emitter.customRolloffCurve.GetKey(i).time));
    }
    // The static outlives this test, so the next user finds version 1 again.
    OldEmitterForm::version = 1;
}

TEST_F(SoundComponentsTest, CurveSettersScaleToTheUnitAxisAndSkipEqualOrZeroLengthCurves)
{
    SoundEmitter emitter(MemoryCategory::Default, 0);
    emitter.Reset();
    KeyframeCurve curve;
    curve.AddKey(Keyframe(0.0f, 1.0f));
    curve.AddKey(Keyframe(20.0f, 0.0f));
    // The last key sits at 20, so each time is divided by 20 and the curve ends at 1.
    emitter.SetCustomRolloffCurve(curve);
    ASSERT_EQ(emitter.customRolloffCurve.GetKeyCount(), 2u);
    EXPECT_FLOAT_EQ(emitter.customRolloffCurve.GetKey(1).time, 1.0f);
    KeyframeCurve single;
    single.AddKey(Keyframe(0.0f, 0.5f));
    emitter.SetPanLevelCurve(single);
    ASSERT_EQ(emitter.panLevelCurve.GetKeyCount(), 1u);
    EXPECT_EQ(emitter.panLevelCurve.GetKey(0).time, 0.0f) << "a last key at 0 is not divided by";
    KeyframeCurve copy = emitter.GetCustomRolloffCurve();
    copy.AddKey(Keyframe(0.5f, 0.5f));
    EXPECT_EQ(emitter.customRolloffCurve.GetKeyCount(), 2u) << "getters give copies";

    float parameter = 0.0f;
    EXPECT_FALSE(emitter.SetSpatializerParameter(0, 1.0f)) << "no spatializer effect";
    EXPECT_FALSE(emitter.GetSpatializerParameter(0, parameter));

    LogCapture log;
    // NaN and infinity are both refused with a warning each, and the pitch keeps the value from
    // Reset.
    emitter.SetPitch(std::nanf(""));
    emitter.SetPitch(INFINITY);
    EXPECT_EQ(emitter.GetPitch(), kAudioUnitLevel);
    EXPECT_EQ(CountMode(512), 2);
    // 0.5 lies below the minDistance of 1. The setter raises it to exactly that distance, without
    // the gap CheckConsistency adds.
    emitter.SetMaxDistance(0.5f);
    EXPECT_EQ(emitter.GetMaxDistance(), emitter.GetMinDistance());
}

TEST_F(SoundComponentsTest, APitchTheClipCannotPlayIsRefusedOrClampedByTheKindOfClip)
{
    // A stored clip streamed from its file cannot play backwards; a clip fed
    // as a stream (a reader, a movie, a script stream) takes 0..MaxPitch.
    SoundClip* stored = MakeLoose<SoundClip>();
    stored->Reset();
    SoundClip* streamedFile = MakeLoose<SoundClip>();
    streamedFile->Reset();
    // Streaming is what separates this clip from the plain stored one, which accepts a negative
    // pitch.
    streamedFile->loadType = kSoundLoadStreaming;
    SoundClip* fed = MakeLoose<SoundClip>();
    fed->Reset();
    // Asking for the stream record is what turns a clip into a fed one; a plain Reset leaves it a
    // stored clip.
    fed->EnsureStreamRecord();
    SoundClip* fedSample = MakeLoose<SoundClip>();
    fedSample->Reset();
    // A fed clip that isn't created as a stream counts as a sample, so it may play backwards: -2
    // passes unchanged.
    fedSample->EnsureStreamRecord().createAsStream = false;
    // A file stream asked for -2 warns and stays at the unit level, while a fed stream clamps in
    // silence: -2 becomes 0 and a million becomes the maximum pitch.
    const struct
    {
        const char* name;
        SoundClip* clip;
        float asked, want;
        int warnings;
    } rows[] = {
        {"no clip", nullptr, -2.0f, -2.0f, 0},
        {"stored", stored, -2.0f, -2.0f, 0},
        {"streamed file, backwards", streamedFile, -2.0f, kAudioUnitLevel, 1},
        {"streamed file, forwards", streamedFile, 2.0f, 2.0f, 0},
        {"fed stream, backwards", fed, -2.0f, 0.0f, 0},
        {"fed stream, too fast", fed, 1.0e6f, kEmitterMaxPitch, 0},
        {"fed sample", fedSample, -2.0f, -2.0f, 0},
    };
    for (const auto& row : rows)
    {
        SoundEmitter emitter(MemoryCategory::Default, 0);
        // Gives each emitter the unit pitch to start from, the value a refused pitch leaves in
        // place.
        emitter.Reset();
        emitter.SetClip(row.clip);
        // A new capture for each row starts the count afresh; the row after the one that warns
        // expects 0.
        LogCapture log;
        emitter.SetPitch(row.asked);
        EXPECT_EQ(emitter.GetPitch(), row.want) << row.name;
        EXPECT_EQ(CountMode(512), row.warnings) << row.name;
    }
}

TEST_F(SoundComponentsTest, LegacyRolloffCurveEndsAtTheUnitTime)
{
    SoundEmitter emitter(MemoryCategory::Default, 0);
    emitter.Reset();
    emitter.maxDistance = 100.0f;
    // The curve falls off as one over the distance. At a maxDistance of 100 that leaves 1 / 100 =
    // 0.01 at the last key, whose time is scaled to 1.
    emitter.BuildLegacyRolloffCurve(1.0f, 0.0f, 1.0f);
    const uint32_t count = emitter.customRolloffCurve.GetKeyCount();
    ASSERT_GT(count, 2u);
    EXPECT_FLOAT_EQ(emitter.customRolloffCurve.GetKey(count - 1).time, 1.0f);
    EXPECT_FLOAT_EQ(emitter.customRolloffCurve.GetKey(0).value, 1.0f);
    EXPECT_NEAR(emitter.customRolloffCurve.GetKey(count - 1).value, 0.01f, 1e-4f);
}

// ---- spatial rules ---------------------------------------------------------------------------------

TEST_F(SoundComponentsTest, RolloffGainsFollowTheMode)
{
    // Logarithmic gives min / distance, 2 / 4 = 0.5, and full gain inside min. Linear gives (10 -
    // 5) / (10 - 0) = 0.5. Equal linear limits, a custom curve over a distance of 0 and the
    // unknown mode 7 all give a gain of 1 instead of dividing by zero or falling silent.
    struct Row
    {
        int32_t mode;
        float min, max, distance, want;
    } rows[] = {
        {kRolloffLogarithmic, 2.0f, 100.0f, 4.0f, 0.5f},   {kRolloffLogarithmic, 2.0f, 100.0f, 1.0f, 1.0f},
        {kRolloffLinear, 5.0f, 5.0f, 3.0f, 1.0f},         {kRolloffLinear, 0.0f, 10.0f, 5.0f, 0.5f},
        {kRolloffCustom, 0.0f, 0.0f, 3.0f, 1.0f},         {7, 1.0f, 10.0f, 50.0f, 1.0f},
    };
    for (const Row& row : rows)
    {
        SoundEmitter emitter(MemoryCategory::Default, 0);
        emitter.Reset();
        emitter.rolloffMode = row.mode;
        // The distances are written straight to the fields, since the setters could move limits
        // that are equal or zero.
        emitter.minDistance = row.min;
        emitter.maxDistance = row.max;
        EXPECT_FLOAT_EQ(emitter.ComputeRolloffGain(row.distance), row.want) << "mode " << row.mode;
    }
}

TEST_F(SoundComponentsTest, ReverbSendLevelsInMillibels)
{
    // Silence has no logarithm, so 0 maps to the floor of -10000.
    EXPECT_EQ(SoundEmitter::ReverbSendMillibels(0.0f), -10000);
    EXPECT_EQ(SoundEmitter::ReverbSendMillibels(1.0f), 0);
    // 0.1f lies just above a tenth: the integer part is one millibel short.
    EXPECT_NEAR(SoundEmitter::ReverbSendMillibels(0.1f), -2000, 1);
    // Above 1 the level rises in a straight line of 1000 for each unit: 0.0625 x 1000 = 62.5, cut
    // to 62. The logarithm used below 1 would give 52.
    EXPECT_EQ(SoundEmitter::ReverbSendMillibels(1.0625f), 62);
    // The straight line would reach 4000 here; the level stops at 100.
    EXPECT_EQ(SoundEmitter::ReverbSendMillibels(5.0f), 100);
}

TEST_F(SoundComponentsTest, DopplerFactorFollowsPanLevelAndRecession)
{
    StartAudio();
    StepOf(0.02f);
    AddTo<SoundListener>(ActiveEntity("ear"));
    SoundEmitter emitter(MemoryCategory::Default, 0);
    emitter.Reset();
    const Vector3 position(10.0f, 0.0f, 0.0f);
    // The emitter moves away from the listener at the speed of sound, the case in which the pitch
    // would sink to nothing.
    const Vector3 receding(float(kEmitterSpeedOfSound), 0.0f, 0.0f);
    // At a pan level of 0 the sound is flat, so movement must not change its pitch.
    EXPECT_EQ(emitter.ComputeDopplerFactor(position, receding, 0.0f), kAudioUnitLevel);
    const float b = 0.5f;
    // The full factor, held at a tiny positive value, and the neutral 1 are mixed by the pan
    // level: at 0.5 the result is just over 0.5.
    EXPECT_FLOAT_EQ(emitter.ComputeDopplerFactor(position, receding, b), kEmitterSmallPositive * b + (1.0f - b));
}

// ---- playback --------------------------------------------------------------------------------------

TEST_F(SoundComponentsTest, PlayRoutesThroughItsGroupsAndMixesThroughTheCaptureOutput)
{
    StartAudio();
    StepOf(0.02f);
    AddTo<SoundListener>(ActiveEntity("ear"));
    SoundClip* clip = MakeClip(kRate, 8000);
    Entity* entity = ActiveEntity("speaker");
    TestFilter* filter = AddTo<TestFilter>(entity);
    TestFilter* second = AddTo<TestFilter>(entity);
    SoundEmitter* emitter = AddTo<SoundEmitter>(entity);
    emitter->SetClip(clip);
    // Looping keeps the clip from running out while the test mixes, pauses and resumes it.
    emitter->loop = true;

    LogCapture log;
    emitter->Play(0.0);
    ASSERT_NE(emitter->GetPrimaryChannel(), nullptr);
    EXPECT_EQ(clip->GetPlayCount(), 1);
    // Checks the route upwards: the source group feeds the effect group, which feeds the
    // listener's volume group.
    AudioChannelGroup* parent = nullptr;
    emitter->GetSourceGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, emitter->GetEffectGroup());
    emitter->GetEffectGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetListenerVolumeGroup());
    AudioDsp* head = nullptr;
    emitter->GetEffectGroup()->getDSP(0, &head);
    EXPECT_EQ(head, second->GetEffect()) << "the last component's effect runs last";
    emitter->GetEffectGroup()->getDSP(1, &head);
    EXPECT_EQ(head, filter->effect);
    EXPECT_EQ(filter->record.ownerEmitter, emitter);

    manager->Update();
    EXPECT_TRUE(emitter->IsPlaying());
    AudioSystem* system = manager->GetEngineSystem();
    // Drops what was captured earlier, so the peak comes from the four blocks mixed next.
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(4), kAudioOk);
    const float* samples = system->capturedSamples();
    float peak = 0.0f;
    for (uint64_t i = 0; i < system->capturedSampleCount(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    EXPECT_GT(peak, 0.01f) << "the clip reaches the output";

    // Skipping the effects hangs the sources straight under the target.
    emitter->SetSkipEffects(true);
    emitter->GetSourceGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetListenerVolumeGroup());
    // With the listener's effects skipped as well, the sources move to the bypass group, which
    // doesn't lead through the listener's filters.
    emitter->SetSkipListenerEffects(true);
    emitter->GetSourceGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetBypassVolumeGroup());

    // Pause, then Play resumes the same channel.
    SoundChannel* channel = emitter->GetPrimaryChannel();
    emitter->Pause();
    EXPECT_FALSE(emitter->IsPlaying());
    emitter->Play(0.0);
    EXPECT_EQ(emitter->GetPrimaryChannel(), channel);
    EXPECT_FALSE(emitter->IsPaused());
    EXPECT_EQ(CountMode(1), 0);

    emitter->Stop(true);
    EXPECT_EQ(emitter->GetPrimaryChannel(), nullptr);
    // The node links the emitter into the list of playing ones; after a full stop it must be out,
    // or later updates would still visit it.
    EXPECT_FALSE(emitter->playingNode.IsInList());
    filter->record.ownerEmitter = nullptr;
    second->record.ownerEmitter = nullptr;
}

TEST_F(SoundComponentsTest, TheRolloffCallbackAndThePanFollowTheEmittersPlace)
{
    StartAudio();
    StepOf(0.02f);
    AddTo<SoundListener>(ActiveEntity("ear"));
    SoundClip* clip = MakeClip(kRate, 16000);
    Entity* entity = ActiveEntity("speaker");
    TransformOf(entity)->SetLocalPosition(Vector3(4.0f, 0.0f, 0.0f));
    SoundEmitter* emitter = AddTo<SoundEmitter>(entity);
    emitter->SetClip(clip);
    // Without this the pan level could be flat, and neither the distance nor the side would be
    // heard.
    emitter->SetPanLevel(kAudioUnitLevel);
    emitter->Play(0.0);
    manager->Update();
    SoundChannel* channel = emitter->GetPrimaryChannel();
    ASSERT_NE(channel, nullptr);
    void* userData = nullptr;
    // The user data of the engine channel is what the engine passes to the roll-off callback, so
    // the test calls the callback with the same pointer.
    ASSERT_EQ(channel->GetEngineChannel().getUserData(&userData), kAudioOk);
    AudioVector at{}, speed{};
    ASSERT_EQ(channel->GetEngineChannel().get3DAttributes(&at, &speed), kAudioOk);
    EXPECT_EQ(at.x, 4.0f);
    float panLevel = 0.0f;
    channel->GetEngineChannel().get3DPanLevel(&panLevel);
    EXPECT_EQ(panLevel, 1.0f);
    EXPECT_FLOAT_EQ(SoundEmitter::RolloffCallback(userData, 4.0f), 0.25f) << "min 1 over distance 4";
    EXPECT_EQ(SoundEmitter::RolloffCallback(nullptr, 4.0f), 1.0f);
    // An address the emitter never gave out: the callback has to notice that it isn't one of its
    // own and answer with full gain.
    int foreign = 0;
    EXPECT_EQ(SoundEmitter::RolloffCallback(&foreign, 4.0f), 1.0f);

    AudioSystem* system = manager->GetEngineSystem();
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(4), kAudioOk);
    const float* samples = system->capturedSamples();
    float left = 0.0f, right = 0.0f;
    // Samples are interleaved, left at even and right at odd places; the bound i + 1 keeps the
    // last pair whole.
    for (uint64_t i = 0; i + 1 < system->capturedSampleCount(); i += 2)
    {
        left = std::max(left, std::fabs(samples[i]));
        right = std::max(right, std::fabs(samples[i + 1]));
    }
    // 16000 / 32768 is about 0.488, and a quarter of it, about 0.122, should arrive on the right.
    const float level = 16000.0f / 32768.0f;
    EXPECT_NEAR(right, level * 0.25f, 0.02f) << "attenuated by the emitter's roll-off";
    EXPECT_LT(left, right * 0.1f) << "the emitter sits to the listener's right";
    emitter->Stop(true);
}

TEST_F(SoundComponentsTest, AListenerPauseMovesAScheduledStartAndAnEmitterPauseDoesNot)
{
    StartAudio();
    SoundClip* clip = MakeClip(kRate, 8000);
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->SetClip(clip);
    emitter->Play(2.0);
    // The start is only pending after Play; this call hands it to the channel, whose delay can
    // then be read.
    manager->StartScheduledSources();
    // The engine gives the 64-bit start time as two 32-bit halves, which are joined here.
    auto start = [&] {
        uint32_t high = 0, low = 0;
        emitter->GetPrimaryChannel()->GetDelay(kAudioDelayDspClockStart, high, low);
        return (uint64_t(high) << 32) | low;
    };
    const uint64_t scheduled = start();
    AudioSystem* system = manager->GetEngineSystem();
    emitter->Pause();
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);
    emitter->Resume();
    EXPECT_EQ(start(), scheduled);
    manager->SetListenerPause(true);
    // The clock goes on while the listener is paused. Its advance over the three blocks is exactly
    // how far the start has to move, so the sound keeps its distance to the end of the pause.
    const uint64_t before = manager->GetDSPClock();
    ASSERT_EQ(system->captureBlocks(3), kAudioOk);
    const uint64_t paused = manager->GetDSPClock() - before;
    // If the clock had stood still, the comparison below would hold without proving anything.
    ASSERT_GT(paused, 0u);
    manager->SetListenerPause(false);
    EXPECT_EQ(start(), scheduled + paused);
    emitter->Stop(true);
}

TEST_F(SoundComponentsTest, DistanceFiltersAndEffectActivityFollowTheEmitter)
{
    StartAudio();
    StepOf(0.02f);
    AddTo<SoundListener>(ActiveEntity("ear"));
    SoundClip* clip = MakeClip(kRate, 8000);
    Entity* entity = ActiveEntity("speaker");
    TransformOf(entity)->SetLocalPosition(Vector3(0.0f, 0.0f, 50.0f));
    TestDistanceFilter* filter = AddTo<TestDistanceFilter>(entity);
    SoundEmitter* emitter = AddTo<SoundEmitter>(entity);
    emitter->SetClip(clip);
    emitter->maxDistance = 100.0f;
    // The curve value is clamped to 0..1, then scaled and added to the base: 3 counts as 1 and
    // gives scale + base, -1 counts as 0 and leaves the base alone.
    struct Row
    {
        float curve, want;
    } rows[] = {{0.5f, float(0.5 * kEmitterFilterCurveScale + kEmitterFilterCurveBase)},
                {3.0f, float(kEmitterFilterCurveScale + kEmitterFilterCurveBase)},
                {-1.0f, float(kEmitterFilterCurveBase)}};
    emitter->Play(0.0);
    for (const Row& row : rows)
    {
        filter->curveValue = row.curve;
        emitter->UpdateAllChannels3D();
        // The emitter is 50 away with a maxDistance of 100, so the curve has to be asked at 0.5.
        EXPECT_FLOAT_EQ(filter->lastT, 0.5f);
        EXPECT_FLOAT_EQ(filter->cutoff, row.want) << row.curve;
    }

    // Effects of an emitter whose channels are all virtual go inactive only
    // while the manager's option is on.
    AudioDsp* effect = filter->GetEffect();
    ASSERT_NE(effect, nullptr);
    manager->Update();
    bool active = false;
    manager->virtualEffectsFlag = false;
    // The unit is switched off by hand, so a call that should change nothing can be told from one
    // that switches it on.
    effect->setActive(false);
    emitter->UpdateEffectActivity(false);
    effect->getActive(&active);
    EXPECT_FALSE(active) << "nothing changes while the option is off";
    emitter->UpdateEffectActivity(true);
    effect->getActive(&active);
    EXPECT_TRUE(active) << "forced: active, the option being off";
    manager->virtualEffectsFlag = true;
    emitter->UpdateEffectActivity(false);
    effect->getActive(&active);
    // Whether the channel is virtual is up to the mixer, so the test compares with the emitter's
    // own answer and not with a fixed value.
    EXPECT_EQ(active, !emitter->IsFullyVirtual());
    emitter->Stop(true);
}

TEST_F(SoundComponentsTest, AConfiguredSpatializerThatIsMissingWarnsAndTheEmitterPlaysWithoutIt)
{
    StartAudio();
    manager->spatializerName = "Absent Spatializer";
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    LogCapture log;
    emitter->SetUsePluginSpatializer(true);
    EXPECT_EQ(CountMode(512), 1);
    ASSERT_NE(emitter->GetSourceGroup(), nullptr) << "the groups are made all the same";
    emitter->PlayExtraClip(MakeClip(kRate / 10, 8000), 1.0f);
    EXPECT_EQ(emitter->GetExtraChannelCount(), 1u);
    emitter->Stop(true);
}

// A spatializer plug-in of the tests' own: it passes its input through and
// attenuates by distance in its own way, answering `result`.
struct TestSpatializerLog
{
    // A non-zero answer means the plug-in declines, and the emitter keeps its own roll-off gain; 0
    // makes it use the attenuation.
    int32_t result = 1;
    float attenuation = 0.5f;
    void* userData = nullptr;
    float distance = -1.0f;
    float gain = -1.0f;
} g_spatializer;

// Records what the host passed in and always writes an attenuation, even when the answer declines
// it, so a host that ignores the answer would show a wrong gain.
int32_t TestSpatializerAttenuation(void* userData, float distance, float gain, float* out)
{
    g_spatializer.userData = userData;
    g_spatializer.distance = distance;
    g_spatializer.gain = gain;
    *out = g_spatializer.attenuation;
    return g_spatializer.result;
}

// The host finds the attenuation callback in the spatializer data, so it has to be put there when
// the effect is created.
int32_t TestSpatializerCreate(PluginAudioEffectState* state)
{
    state->spatializerData->distanceAttenuation = &TestSpatializerAttenuation;
    return 0;
}

// Copies length frames of inChannels floats each, so any change in level comes from the host's
// gains and not from the plug-in.
int32_t TestSpatializerProcess(PluginAudioEffectState*, float* in, float* out, uint32_t length, int32_t inChannels,
                               int32_t)
{
    std::memcpy(out, in, sizeof(float) * length * uint32_t(inChannels));
    return 0;
}

void RegisterTestSpatializer()
{
    // Static, so the definition stays valid for as long as the registry may refer to it, and every
    // test that registers hands over the same one.
    static PluginAudioEffectDefinition definition = [] {
        PluginAudioEffectDefinition made{};
        made.structSize = sizeof(PluginAudioEffectDefinition);
        made.parameterStructSize = sizeof(PluginAudioParameterDefinition);
        made.flags = GANNET_AUDIO_EFFECT_SPATIALIZER;
        // Has to match the spatializerName a test gives the manager, since the effect is looked up
        // by this name.
        std::strcpy(made.name, "Own Spatializer");
        made.create = &TestSpatializerCreate;
        made.process = &TestSpatializerProcess;
        return made;
    }();
    static PluginAudioEffectDefinition* offered[1] = {&definition};
    // A real library handle, which the registry asks for the exports it does
    // not take from the record: the program's own, which has none of them.
    static void* const library = dlopen(nullptr, RTLD_NOW);
    NativePluginExports exports{};
    // A lambda without captures converts to a plain function pointer; it can still name the
    // offered array because that is static. It returns the number of definitions, 1.
    exports.audioEffects = [](void* definitions) {
        *static_cast<PluginAudioEffectDefinition***>(definitions) = offered;
        return int32_t(1);
    };
    RegisterNativePlugin(library, exports);
}

TEST_F(SoundComponentsTest, AWakeMakesOrDropsTheSpatializerWhenTheLoadedFlagDisagreesWithIt)
{
    RegisterTestSpatializer();
    StartAudio();
    manager->spatializerName = "Own Spatializer";
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->SetClip(MakeClip(kRate, 16000));
    emitter->Play(0.0);
    ASSERT_EQ(emitter->GetSpatializerEffect(), nullptr);

    // As a load writes the stored flag: the wake that follows builds what it asks for.
    emitter->usePluginSpatializer = true;
    emitter->WakeAfterLoad(0);
    ASSERT_NE(emitter->GetSpatializerEffect(), nullptr);
    EXPECT_NE(emitter->GetSpatializerData(), nullptr);
    // The opposite disagreement: the effect exists but the flag is off, so the wake has to drop
    // the effect together with its data.
    emitter->usePluginSpatializer = false;
    emitter->WakeAfterLoad(0);
    EXPECT_EQ(emitter->GetSpatializerEffect(), nullptr);
    EXPECT_EQ(emitter->GetSpatializerData(), nullptr);
    emitter->Stop(true);
}

// Reads by byte offset instead of by member name, which pins the layout that plug-ins are built
// against. The copy through memcpy avoids reading a float through an unrelated pointer type.
float ReadFloatAt(const PluginSpatializerData* data, size_t offset)
{
    float value = 0.0f;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(data) + offset, sizeof value);
    return value;
}

TEST_F(SoundComponentsTest, ASpatializerGetsThePlacementAndTheDistanceGainGoesBeforeOrAfterTheEffects)
{
    RegisterTestSpatializer();
    // The log is global, so values left by another test are cleared first.
    g_spatializer = TestSpatializerLog{};
    StartAudio();
    StepOf(0.02f);
    manager->spatializerName = "Own Spatializer";
    Entity* ear = ActiveEntity("ear");
    TransformOf(ear)->SetLocalPosition(Vector3(0.0f, 0.0f, -1.0f));
    SoundListener* listener = AddTo<SoundListener>(ear);
    Entity* entity = ActiveEntity("speaker");
    // Seen from the listener at (0, 0, -1) the emitter is 3 to the side and 4 ahead, a distance of
    // 5, which makes the roll-off gain 1 / 5 = 0.2.
    TransformOf(entity)->SetLocalPosition(Vector3(3.0f, 0.0f, 3.0f));
    SoundEmitter* emitter = AddTo<SoundEmitter>(entity);
    emitter->SetClip(MakeClip(kRate, 16000));
    emitter->SetPanLevel(0.5f);
    emitter->SetSpread(90.0f);
    emitter->SetStereoPan(-0.25f);
    emitter->SetUsePluginSpatializer(true);
    AudioDsp* spatializer = emitter->GetSpatializerEffect();
    ASSERT_NE(spatializer, nullptr);
    const PluginSpatializerData* data = emitter->GetSpatializerData();
    ASSERT_NE(data, nullptr);
    emitter->Play(0.0);
    manager->Update();
    // The listener is brought up to date before the channels, because its matrix goes into the
    // spatializer's data.
    listener->Update3D();
    emitter->UpdateAllChannels3D();
    SoundChannel* channel = emitter->GetPrimaryChannel();
    ASSERT_NE(channel, nullptr);

    // The pan stage writes the curve values into the block; the channel
    // itself is not panned, the plug-in does that.
    EXPECT_EQ(ReadFloatAt(data, 128), 0.5f);
    EXPECT_EQ(ReadFloatAt(data, 136), 90.0f);
    EXPECT_EQ(ReadFloatAt(data, 140), -0.25f);
    float panLevel = -1.0f;
    channel->GetEngineChannel().get3DPanLevel(&panLevel);
    EXPECT_EQ(panLevel, 0.0f);
    // The emitter's world matrix at 64, the listener's world-to-local at 0.
    Matrix4x4 world;
    TransformOf(entity)->CopyWorldMatrix(world);
    EXPECT_EQ(std::memcmp(data->sourceMatrix, world.m_Data, sizeof world.m_Data), 0);
    // The translation starts at element 12 of the column-major matrix, so this is the emitter's x.
    EXPECT_EQ(data->sourceMatrix[12], 3.0f);
    EXPECT_EQ(std::memcmp(data->listenerMatrix, listener->GetWorldToLocal().m_Data, sizeof world.m_Data), 0);
    EXPECT_FLOAT_EQ(data->listenerMatrix[14], 1.0f) << "the inverse of the listener's place";
    EXPECT_EQ(SoundEmitter::RolloffCallback(nullptr, 5.0f), 1.0f);

    // The plug-in refuses (a non-zero answer): the roll-off gain stands,
    // 1 / 5, weighed by the pan level: (0.2 - 1) x 0.5 + 1.
    AudioDspConnection* input = nullptr;
    ASSERT_EQ(spatializer->getInput(0, nullptr, &input), kAudioOk);
    // The last row lets the plug-in's 0.5 stand: (0.5 - 1) x 0.5 + 1 = 0.75. In the third,
    // skipping the effects overrules afterEffects, so the gain goes back to the channel.
    struct Row
    {
        bool afterEffects;
        bool skipEffects;
        int32_t pluginResult;
        float gain;   // what the distance leaves of the sound
        bool onInput; // on the spatializer's input and the source group, else on the channel
    } rows[] = {{false, false, 1, 0.6f, false},
                {true, false, 1, 0.6f, true},
                {true, true, 1, 0.6f, false},
                {true, false, 0, 0.75f, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.afterEffects) + std::to_string(row.skipEffects) +
                     std::to_string(row.pluginResult));
        g_spatializer.result = row.pluginResult;
        // Both switches are set before the 3D update, since they decide where the spatializer
        // hangs and so where the gain has to go.
        emitter->SetSkipEffects(row.skipEffects);
        emitter->SetSpatializeAfterEffects(row.afterEffects);
        emitter->UpdateAllChannels3D();
        float mix = -1.0f, group = -1.0f, voice = -1.0f;
        ASSERT_EQ(input->getMix(&mix), kAudioOk);
        ASSERT_EQ(emitter->GetSourceGroup()->getVolume(&group), kAudioOk);
        ASSERT_EQ(channel->GetEngineChannel().getVolume(&voice), kAudioOk);
        EXPECT_FLOAT_EQ(mix, row.onInput ? row.gain : 1.0f);
        EXPECT_FLOAT_EQ(group, row.onInput ? row.gain : 1.0f);
        EXPECT_FLOAT_EQ(voice, row.onInput ? 1.0f : row.gain);
        EXPECT_FLOAT_EQ(emitter->volume, 1.0f) << "the stored volume is the user's";
        // The spatializer heads the effect group only when it runs after effects that aren't
        // skipped; otherwise it heads the source group.
        AudioChannelGroup* holder = emitter->skipEffects || !emitter->spatializeAfterEffects
                                        ? emitter->GetSourceGroup()
                                        : emitter->GetEffectGroup();
        AudioDsp* head = nullptr;
        ASSERT_EQ(holder->getDSP(0, &head), kAudioOk);
        EXPECT_EQ(head, spatializer);
    }
    void* effectUserData = nullptr;
    spatializer->getUserData(&effectUserData);
    EXPECT_EQ(g_spatializer.userData, effectUserData);
    EXPECT_FLOAT_EQ(g_spatializer.distance, 5.0f);
    EXPECT_FLOAT_EQ(g_spatializer.gain, 0.2f) << "the plug-in sees the roll-off gain it may replace";

    // What the input lets through is what the spatializer hands on.
    AudioSystem* system = manager->GetEngineSystem();
    system->clearCaptured();
    ASSERT_EQ(system->captureBlocks(4), kAudioOk);
    float peak = 0.0f;
    for (uint64_t i = 0; i < system->capturedSampleCount(); ++i)
        peak = std::max(peak, std::fabs(system->capturedSamples()[i]));
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 16000.0f / 32768.0f * 0.75f * 0.75f + 0.01f) << "the gain twice: the input and the group";
    emitter->Stop(true);
}

TEST_F(SoundComponentsTest, StartTimesScheduleOnTheMixerClock)
{
    StartAudio();
    SoundClip* clip = MakeClip(kRate, 8000);
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->SetClip(clip);
    AudioSystem* system = manager->GetEngineSystem();
    // Moves the clock off zero, so a start counted from now differs from one counted from the
    // beginning.
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);
    const uint64_t clock = manager->GetDSPClock();
    ASSERT_GT(clock, 0u);
    // A negative time counts from now: -0.5 starts 24000 samples after the current clock. A
    // positive one is a point on the clock, moved on by the samples spent paused: 2.0 gives 96000
    // plus those.
    struct Row
    {
        double time;
        uint64_t want;
    } rows[] = {{-0.5, clock + 24000}, {2.0, manager->pausedDspSamples + 96000}};
    for (const Row& row : rows)
    {
        emitter->Play(row.time);
        EXPECT_TRUE(emitter->IsPlaying()) << "pending";
        manager->StartScheduledSources();
        uint32_t high = 0, low = 0;
        emitter->GetPrimaryChannel()->GetDelay(kAudioDelayDspClockStart, high, low);
        EXPECT_EQ((uint64_t(high) << 32) | low, row.want) << row.time;
        EXPECT_TRUE(emitter->scheduledStartSet);
        emitter->Stop(true);
    }
}

TEST_F(SoundComponentsTest, StoppingAnEmitterTellsEveryHolderOfItsPrimaryHandleThatTheChannelIsGone)
{
    StartAudio();
    SoundClip* clip = MakeClip(kRate, 8000);
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->SetClip(clip);
    emitter->Play(0.0);
    manager->StartScheduledSources();
    // A movie keeps the handle of its sound track's channel (and pauses or
    // loops the channel through it) until it is given another one.
    ASSERT_NE(emitter->GetPrimaryChannel(), nullptr);
    // Takes a reference of the test's own, so the handle itself outlives the channel and can be
    // looked at after the stop.
    SoundChannelHandle* held = SoundChannelHandle::NewReference(emitter->GetPrimaryChannel()->GetHandle());
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->target, nullptr);
    emitter->Stop(false);
    EXPECT_EQ(emitter->GetPrimaryChannel(), nullptr);
    EXPECT_EQ(held->target, nullptr) << "the stopped channel is no longer reached through the handle";
    SoundChannelHandle::Release(held);
    manager->Update();
}

TEST_F(SoundComponentsTest, AnEmitterLeftWithoutChannelsTakesItsFiltersOutOfTheChainUntilItPlaysAgain)
{
    StartAudio();
    SoundClip* clip = MakeClip(kRate, 8000);
    Entity* speaker = ActiveEntity("speaker");
    SoundEmitter* emitter = AddTo<SoundEmitter>(speaker);
    TestFilter* echo = AddTo<TestFilter>(speaker);
    emitter->SetClip(clip);
    // Looks through the whole effect group and compares units, so the place of the filter in the
    // chain doesn't matter.
    auto chained = [&] {
        int32_t count = 0;
        EXPECT_EQ(emitter->GetEffectGroup()->getNumDSPs(&count), kAudioOk);
        for (int32_t i = 0; i < count; ++i)
        {
            AudioDsp* unit = nullptr;
            if (emitter->GetEffectGroup()->getDSP(i, &unit) == kAudioOk && unit == echo->effect)
                return true;
        }
        return false;
    };
    emitter->Play(0.0);
    ASSERT_NE(echo->effect, nullptr);
    EXPECT_TRUE(chained());

    // An extra channel still sounds through the filters; the last one gone,
    // nothing (no echo's tail) sounds after the stop.
    emitter->PlayExtraClip(clip, 1.0f);
    // Stops the primary channel only; the extra one still needs the filters.
    emitter->Stop(false);
    EXPECT_TRUE(chained()) << "the extra channel still plays";
    emitter->Stop(true);
    EXPECT_FALSE(chained());
    // With no outputs left the unit is really unhooked from the mixer, not merely absent from this
    // group.
    int32_t outputs = -1;
    EXPECT_EQ(echo->effect->getNumOutputs(&outputs), kAudioOk);
    EXPECT_EQ(outputs, 0);

    emitter->Play(0.0);
    EXPECT_TRUE(chained()) << "the next play chains them again";
    emitter->Stop(true);

    // A filter the listener on the same entity holds is the listener's: an
    // idle emitter's stop (here by a new clip) leaves it in the listener's chain.
    Entity* ear = ActiveEntity("ear");
    AddTo<SoundListener>(ear);
    TestFilter* heard = static_cast<TestFilter*>(AddComponentWithRequirements(ear, 330, nullptr, nullptr));
    ASSERT_NE(heard, nullptr);
    SoundEmitter* idle = AddTo<SoundEmitter>(ear);
    // Setting a clip stops the emitter, though it never played. That stop must not take away a
    // filter on the same entity which the listener is using.
    idle->SetClip(clip);
    AudioDsp* unit = nullptr;
    ASSERT_EQ(manager->GetListenerGroup()->getDSP(0, &unit), kAudioOk);
    EXPECT_EQ(unit, heard->effect);
    manager->Update();
}

TEST_F(SoundComponentsTest, ExtraClipsPlayOnTheirOwnChannelsAndStopWithTheEmitter)
{
    StartAudio();
    SoundClip* clip = MakeClip(kRate / 10, 8000);
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->PlayExtraClip(clip, 0.5f);
    emitter->PlayExtraClip(clip, 0.5f);
    EXPECT_EQ(emitter->GetExtraChannelCount(), 2u);
    // Both extra channels use the same clip, and each of them counts as a play.
    EXPECT_EQ(clip->GetPlayCount(), 2);
    EXPECT_TRUE(emitter->IsPlaying());
    EXPECT_TRUE(emitter->playingNode.IsInList());
    emitter->Stop(false);
    EXPECT_EQ(emitter->GetExtraChannelCount(), 2u) << "Stop(false) leaves extra channels";
    emitter->Stop(true);
    EXPECT_EQ(emitter->GetExtraChannelCount(), 0u);
    EXPECT_FALSE(emitter->playingNode.IsInList());
    manager->Update();
}

TEST_F(SoundComponentsTest, AClipLessEmitterPlaysItsFirstFilterEffectDirectly)
{
    StartAudio();
    LogCapture log;
    SoundEmitter* bare = AddTo<SoundEmitter>(ActiveEntity("bare"));
    bare->Play(0.0);
    EXPECT_EQ(bare->GetPrimaryChannel(), nullptr);
    EXPECT_EQ(CountMode(512), 1) << "nothing to play";
    ASSERT_FALSE(log.Records().empty());
    EXPECT_NE(log.Records().back().message.find("\"bare\""), std::string::npos)
        << "the warning names the entity: " << log.Records().back().message;

    Entity* taken = ActiveEntity("taken");
    TestFilter* owned = AddTo<TestFilter>(taken);
    SoundEmitter* other = AddTo<SoundEmitter>(ActiveEntity("other"));
    owned->GetEffect();
    // Claims the effect for another emitter, so this entity has a filter but none that its own
    // emitter may play.
    owned->record.ownerEmitter = other;
    SoundEmitter* second = AddTo<SoundEmitter>(taken);
    second->Play(0.0);
    EXPECT_EQ(second->GetPrimaryChannel(), nullptr);
    EXPECT_EQ(CountMode(512), 2) << "the effect belongs to another emitter";
    owned->record.ownerEmitter = nullptr;

    Entity* entity = ActiveEntity("effect");
    TestFilter* filter = AddTo<TestFilter>(entity);
    SoundEmitter* emitter = AddTo<SoundEmitter>(entity);
    emitter->Play(0.0);
    SoundChannel* channel = emitter->GetPrimaryChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->IsAttached());
    EXPECT_EQ(filter->record.ownerEmitter, emitter);
    float frequency = 0.0f;
    channel->GetEngineChannel().getFrequency(&frequency);
    // There is no clip to give a rate, so the channel runs at the engine's output rate.
    EXPECT_EQ(frequency, float(GetEngineHostInfo().sampleRate));
    manager->Update();
    EXPECT_TRUE(emitter->IsPlaying());
    emitter->Stop(true);
    // Stopping gives the effect back, so another emitter could play it afterwards.
    EXPECT_EQ(filter->record.ownerEmitter, nullptr);
    manager->Update();
    EXPECT_EQ(CountMode(1), 0);
}

TEST_F(SoundComponentsTest, TimesWithoutAChannelAndInactiveEmitters)
{
    StartAudio();
    SoundClip* clip = MakeClip(4410, 100);
    // Replaces the rate from MakeClip so positions convert at 44100: 22050 samples make 0.5
    // seconds. That lies beyond the clip's 4410 frames, so without a channel a position isn't cut
    // to the clip's length.
    clip->frequency = 44100;
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    EXPECT_EQ(emitter->GetTimeSeconds(), 0.0f);
    // Without a clip there is no rate to turn seconds into samples, so the position stays 0.
    emitter->SetTimeSeconds(3.0f);
    EXPECT_EQ(emitter->GetTimeSamples(), 0u) << "no clip: position 0";
    emitter->SetClip(clip);
    emitter->SetTimeSamples(22050);
    EXPECT_FLOAT_EQ(emitter->GetTimeSeconds(), 0.5f);
    emitter->SetTimeSeconds(-1.0f);
    EXPECT_EQ(emitter->GetTimeSamples(), 0u);
    emitter->SetTimeSeconds(std::nanf(""));
    EXPECT_EQ(emitter->GetTimeSamples(), 0u);
    // The product is far too large for 32 bits and stops at the highest value, as converting such
    // a float directly would be undefined.
    emitter->SetTimeSeconds(1e30f);
    EXPECT_EQ(emitter->GetTimeSamples(), 0xFFFFFFFFu);
    EXPECT_TRUE(emitter->IsFullyVirtual());
    // Starts out as ones, so the zeros can only come from the call, which has to clear the buffer
    // when there is no channel.
    float data[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    emitter->GetOutputData(data, 8, 0);
    EXPECT_EQ(data[7], 0.0f);

    // This entity is not activated, unlike those from ActiveEntity, so Play has to refuse with a
    // warning although the clip is set.
    Entity* sleeping = MakeEntity("sleeping");
    SoundEmitter* inactive = AddTo<SoundEmitter>(sleeping);
    inactive->SetClip(clip);
    LogCapture log;
    inactive->Play(0.0);
    EXPECT_EQ(inactive->GetPrimaryChannel(), nullptr);
    EXPECT_EQ(CountMode(512), 1);
}
} // namespace

namespace
{
// A movie's decoder as the clip sees it: the sound's shape, and the channel
// an emitter hands over.
class MovieStandIn : public VideoAudioSource
{
public:
    int32_t GetAudioRate() const override { return kRate; }
    int32_t GetAudioChannels() const override { return 1; }
    float GetDurationSeconds() const override { return -1.0f; }
    void ForgetAudioClip(SoundClip*) override { forgotten = true; }
    // Keeps the channel behind the handle rather than the handle itself; a null handle clears it.
    // The count tells one hand-over from several.
    void SetChannel(SoundChannelHandle* handle) override
    {
        ++handOvers;
        channel = handle != nullptr ? handle->target : nullptr;
    }
    int handOvers = 0;
    SoundChannel* channel = nullptr;
    bool forgotten = false;
};

TEST_F(SoundComponentsTest, AMoviesSoundTrackChannelIsHandedToTheMovie)
{
    StartAudio();
    MovieStandIn movie;
    SoundClip* clip = MakeLoose<SoundClip>();
    clip->Reset();
    ASSERT_TRUE(clip->InitStream(nullptr, nullptr, &movie, false, false, 0));
    ASSERT_TRUE(clip->HasEngineSound());
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("screen"));
    emitter->SetClip(clip);
    emitter->Play(0.0);
    EXPECT_EQ(movie.handOvers, 1);
    ASSERT_NE(movie.channel, nullptr);
    EXPECT_EQ(movie.channel, emitter->GetPrimaryChannel()) << "the movie drives the emitter's channel";
    emitter->Stop(true);
    manager->Update();
    // Destroys the clip while the movie, a local of this test, is still alive, because the
    // unloading clip calls back into it.
    DestroySceneObject(clip);
    // The fixture keeps the loose objects in this list, so the clip is taken out or it would be
    // destroyed a second time.
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), clip), m_Objects.end());
    EXPECT_TRUE(movie.forgotten) << "an unloading clip tells its movie";
}
} // namespace
