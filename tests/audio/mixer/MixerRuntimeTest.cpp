/*
 * Builds small mixers and runs them on an audio engine that renders into a capture buffer, then
 * compares the graph, the parameter values and the captured samples with what the constant data
 * asks for. Fixture owns the constant data, and MixerRuntimeTest owns the engine and the current
 * runtime. Make ties the two together: the runtime reads the data while it lives, so a hook
 * destroys it before the data is freed, and the engine is released last. The tests call Evaluate
 * after changing snapshots or overrides, and gains become audible once blocks are rendered, which
 * Heard does.
 */
#include "MixerTestSupport.h"
#include "audio/mixer/MixerRuntime.h"
#include "core/hash/Crc32.h"
#include "platform/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 256;

// Parameters: 0 master volume, 1 music volume, 2 music pitch, 3 send level,
// 4 low-pass level, 5 low-pass cutoff. Groups: Master, Music (its own fader),
// Music/Drums (a send to the receive on Master, a low-pass with a level).
// Snapshots "Loud" and "Quiet".
struct Fixture
{
    MixerConstantData* d = nullptr;
    uint32_t shared = 0;

    explicit Fixture(bool sendToNowhere = false)
    {
        // The snapshot and exposed names are stored as hashes, so the CRC table has to exist
        // before CRC32OfString runs below.
        BuildCrc32Table();
        d = AllocateMixerConstantData(GetMixerDataAllocator());
        MixerGroupRecord* g = Resize(d->groups, d->groupCount, 3);
        g[0].volumeParameter = 0;
        g[0].pitchParameter = 2;
        // Fields in order: parent, volume parameter, pitch parameter, three flags and a trailing
        // zero. Music hangs under group 0 and follows parameter 1; Drums hangs under Music and
        // follows parameter 0, like the master, whose parent keeps its default of none.
        g[1] = {0, 1, 2, false, false, false, 0};
        g[2] = {1, 0, 2, false, false, false, 0};
        MixerId* ids = Resize(d->groupIds, shared, 3);
        for (uint32_t i = 0; i < 3; ++i)
            ids[i] = MixerId{{i + 1, 0, 0, 0}};
        std::memcpy(Resize(d->groupNames, d->groupNamesSize, 19), "Master\0Music\0Drums", 19);

        MixerEffectRecord* e = Resize(d->effects, d->effectCount, 4);
        e[0].effectType = kMixerEffectFader;
        e[0].groupIndex = 1;
        e[1].effectType = kMixerEffectSend;
        e[1].groupIndex = 2;
        // The target is an index into the effects, not the groups: 2 is the receive below.
        e[1].sendTarget = sendToNowhere ? kMixerNoIndex : 2;
        e[1].levelParameter = 3;
        e[2].effectType = kMixerEffectReceive;
        e[2].groupIndex = 0;
        e[3].effectType = kAudioDspLowPass;
        e[3].groupIndex = 2;
        e[3].levelParameter = 4;
        Resize(e[3].parameterIndices, e[3].parameterCount, 1)[0] = 5;
        Resize(d->effectIds, shared, 4);
        d->sendBufferCount = 1;

        MixerSnapshotRecord* s = Resize(d->snapshotRecords, d->snapshotCount, 2);
        // Columns follow the parameter numbers: Quiet has -6 dB master, -12 dB music, pitch 1, the
        // send at -80, the low-pass level at 0 dB and its cutoff at 1000.
        const float values[2][6] = {{0, 0, 1, -80, 0, 5000}, {-6, -12, 1, -80, 0, 1000}};
        for (uint32_t j = 0; j < 2; ++j)
        {
            s[j].nameHash = CRC32OfString(j == 0 ? "Loud" : "Quiet");
            std::memcpy(Resize(s[j].values, s[j].valueCount, 6), values[j], sizeof values[j]);
        }
        Resize(d->snapshotIds, shared, 2);
        Resize(d->exposedNameHashes, d->exposedCount, 1)[0] = CRC32OfString("MusicVolume");
        Resize(d->exposedTargets, shared, 1)[0] = 1;
        EXPECT_EQ(FindMixerConstantDataFault(*d), nullptr);
    }
    // A runtime reads its constant data until it is destroyed: the test's
    // runtime made from this data goes first.
    ~Fixture()
    {
        if (beforeFree)
            beforeFree();
        FreeMixerConstantData(d, GetMixerDataAllocator());
    }
    std::function<void()> beforeFree;
};

class MixerRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->setDSPBufferSize(kBlock, 4), kAudioOk);
        ASSERT_EQ(system->setSoftwareFormat(kRate, kAudioFormatPcmFloat, 0, 8, 1), kAudioOk);
        ASSERT_EQ(system->init(32, 0, nullptr), kAudioOk);
        ASSERT_EQ(system->getMasterChannelGroup(&master), kAudioOk);
    }
    void TearDown() override
    {
        // The fixture is a local of the test body and is gone by now, so its hook has normally
        // destroyed the runtime already; whatever is left must go before the engine it was built
        // in.
        if (runtime)
            MixerRuntime::Destroy(runtime, system, GetMixerDataAllocator());
        EXPECT_EQ(system->release(), kAudioOk);
    }

    MixerRuntime* Make(Fixture& f, int32_t snapshot = 0)
    {
        runtime = MixerRuntime::Create(*f.d, system, GetMixerDataAllocator(), snapshot, true);
        f.beforeFree = [this, made = runtime]()
        {
            // The captured pointer guards against a second destroy: a test that destroyed the
            // runtime itself and set the member to null is left alone.
            if (runtime == made && runtime)
            {
                MixerRuntime::Destroy(runtime, system, GetMixerDataAllocator());
                runtime = nullptr;
            }
        };
        return runtime;
    }

    // A mono sound of one value in every frame, playing into group.
    AudioChannel Play(AudioChannelGroup* group, float value)
    {
        std::vector<float> data(48000, value);
        AudioCreateSoundInfo info;
        info.length = uint32_t(data.size() * 4);
        info.channels = 1;
        info.defaultFrequency = kRate;
        info.format = kAudioFormatPcmFloat;
        AudioSound* sound = nullptr;
        EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(data.data()),
                                      kAudioModeOpenMemory | kAudioModeOpenRaw | kAudioModeLoopNormal, &info, &sound),
                  kAudioOk);
        sounds.push_back(sound);
        AudioChannel channel;
        // Starts paused so that no block is rendered before the channel has moved to its group.
        EXPECT_EQ(system->playSound(-1, sound, true, &channel), kAudioOk);
        EXPECT_EQ(channel.setChannelGroup(group), kAudioOk);
        EXPECT_EQ(channel.setPaused(false), kAudioOk);
        return channel;
    }
    // The left sample of the last frame after blocks more blocks.
    float Heard(int32_t blocks = 2)
    {
        // Dropping earlier captures makes the last frame belong to the blocks rendered now. With
        // stereo output, 2 blocks give 2 x 256 x 2 = 1024 samples, and index 1022 is the left one
        // of the last frame. That frame lies past a one-block fader ramp.
        system->clearCaptured();
        EXPECT_EQ(system->captureBlocks(blocks), kAudioOk);
        return system->capturedSamples()[system->capturedSampleCount() - 2];
    }

    AudioSystem* system = nullptr;
    AudioChannelGroup* master = nullptr;
    MixerRuntime* runtime = nullptr;
    std::vector<AudioSound*> sounds;
};

TEST_F(MixerRuntimeTest, GraphFollowsTheTreeUnderAMutedHoldingGroup)
{
    Fixture f;
    MixerRuntime* r = Make(f);
    ASSERT_NE(r, nullptr);
    bool muted = false;
    ASSERT_EQ(r->holdingGroup->getMute(&muted), kAudioOk);
    EXPECT_TRUE(muted);
    const char* name = nullptr;
    ASSERT_EQ(r->holdingGroup->getName(&name), kAudioOk);
    EXPECT_STREQ(name, kMixerHoldingGroupName);
    AudioChannelGroup* parent = nullptr;
    ASSERT_EQ(r->groups[0]->getParentGroup(&parent), kAudioOk);
    EXPECT_EQ(parent, r->holdingGroup);
    ASSERT_EQ(r->groups[2]->getParentGroup(&parent), kAudioOk);
    EXPECT_EQ(parent, r->groups[1]);
    ASSERT_EQ(r->groups[2]->getName(&name), kAudioOk);
    EXPECT_STREQ(name, "Drums");

    // Only the master meters; the group with its own fader hands the gain to it.
    EXPECT_EQ(r->headFaderStates[0].flags & (kFaderMetering | kFaderApplyGain | kFaderMeasureOutput),
              kFaderMetering | kFaderApplyGain | kFaderMeasureOutput);
    // Music carries a fader among its effects, so its gain is applied there and a head fader would
    // apply it twice.
    EXPECT_EQ(r->headFaderStates[1].flags & kFaderApplyGain, 0u);
    EXPECT_EQ(r->headFaders[1], nullptr);
    EXPECT_NE(r->headFaders[2], nullptr);
    // Fader states are found by group: the fader is effect 0, yet its state is entry 1, the index
    // of Music.
    EXPECT_EQ(r->effectFaders[1].flags & kFaderApplyGain, kFaderApplyGain);

    // The send shares the receive's slice; levels start at the unit level.
    ASSERT_NE(r->effects[2].sideChain, nullptr);
    EXPECT_EQ(r->effects[1].sideChain, r->effects[2].sideChain);
    EXPECT_EQ(r->effects[3].level, 1.0f);
    EXPECT_EQ(r->effects[1].level, 0.0f);
    for (uint32_t e = 0; e < 4; ++e)
        EXPECT_NE(r->effects[e].effect, nullptr) << e;
    // The first evaluation sent everything.
    for (int32_t k = 0; k < r->parameterCount; ++k)
        EXPECT_EQ(r->appliedValues[k], f.d->snapshotRecords[0].values[k]);
    EXPECT_EQ(r->exposedOverrides[0], kMixerUnsetValue);
    EXPECT_EQ(r->effectFaders[1].targetGain, 1.0f);

    // Nothing is heard until the output is attached.
    AudioChannel channel = Play(r->groups[1], 0.5f);
    EXPECT_EQ(Heard(), 0.0f);
    r->AttachOutput(master);
    EXPECT_GT(std::fabs(Heard()), 0.0f);
    channel.stop();
}

TEST_F(MixerRuntimeTest, InitialSnapshotIsClampedAndASendWithoutReceiveIsLeftOut)
{
    // Two snapshots exist, so -3 is raised to 0 and 9 lowered to 1.
    for (auto [asked, used] : {std::pair{-3, 0}, {1, 1}, {9, 1}})
    {
        Fixture f;
        MixerRuntime* r = Make(f, asked);
        EXPECT_EQ(r->targetSnapshot, used) << asked;
        MixerRuntime::Destroy(r, system, GetMixerDataAllocator());
        // With the member at null the fixture's hook, which runs at the end of this pass, does
        // nothing.
        runtime = nullptr;
    }
    Fixture f(true);
    MixerRuntime* r = Make(f);
    EXPECT_EQ(r->effects[1].effect, nullptr);
    EXPECT_NE(r->effects[2].effect, nullptr);
}

TEST_F(MixerRuntimeTest, DestroyGivesEveryBlockBack)
{
    Fixture f;
    const uint64_t before = GetMixerDataAllocator().GetLiveBytes();
    // Created without Make, so neither the hook nor TearDown knows this runtime and the test must
    // destroy it.
    MixerRuntime* r = MixerRuntime::Create(*f.d, system, GetMixerDataAllocator(), 0, false);
    EXPECT_GT(GetMixerDataAllocator().GetLiveBytes(), before);
    MixerRuntime::Destroy(r, system, GetMixerDataAllocator());
    EXPECT_EQ(GetMixerDataAllocator().GetLiveBytes(), before);
}

TEST_F(MixerRuntimeTest, GroupGainReachesTheCaptureAndUnitGainIsBitIdentical)
{
    AudioChannel direct = Play(master, 0.5f);
    const float reference = Heard();
    direct.stop();
    ASSERT_NE(reference, 0.0f);

    Fixture f;
    MixerRuntime* r = Make(f);
    r->AttachOutput(master);
    AudioChannel channel = Play(r->groups[1], 0.5f);
    EXPECT_EQ(Heard(), reference);

    // Quiet: master -6 dB, music -12 dB, through the faders' one-block ramps.
    r->TransitionToSnapshot(1, 0.0f);
    r->Evaluate(0.0f, system, 0.0f);
    // The gains multiply, so the decibels add: -6 + -12 = -18 dB, a factor of about 0.126. By the
    // third block the ramps have ended.
    EXPECT_NEAR(Heard(3), reference * DecibelsToGain(-18.0f), 1e-5f);
    channel.stop();
}

// The low-pass sits in its group's chain with no connections of its own: its
// level cross-fades the unit's output (wet) with its input (dry) through the
// unit's wet and dry mix, and a level above zero leaves it running.
TEST_F(MixerRuntimeTest, AChainEffectsLevelCrossFadesItsWetAndDryMix)
{
    Fixture f;
    // Both snapshots otherwise hold 0 dB here, and the transition would leave the mix alone. The
    // change comes before Make, so the runtime is built from it.
    f.d->snapshotRecords[1].values[4] = -6.0f;
    MixerRuntime* r = Make(f);
    r->AttachOutput(master);
    ASSERT_NE(r->effects[3].effect, nullptr);
    EXPECT_TRUE(r->effects[3].inChain);
    float wet = 0.0f, dry = 0.0f;
    ASSERT_EQ(r->effects[3].effect->getWetDryMix(&wet, &dry), kAudioOk);
    EXPECT_EQ(wet, 1.0f);
    EXPECT_EQ(dry, 0.0f);

    r->TransitionToSnapshot(1, 0.0f);
    r->Evaluate(0.0f, system, 0.0f);
    const float level = DecibelsToGain(-6.0f);
    ASSERT_EQ(r->effects[3].effect->getWetDryMix(&wet, &dry), kAudioOk);
    EXPECT_FLOAT_EQ(wet, level);
    EXPECT_FLOAT_EQ(dry, 1.0f - level);
    bool bypass = true;
    ASSERT_EQ(r->effects[3].effect->getBypass(&bypass), kAudioOk);
    EXPECT_FALSE(bypass);
}

TEST_F(MixerRuntimeTest, LookUpsAnswerTheFirstMatchAndPathsListGroupsDepthFirst)
{
    Fixture f;
    EXPECT_EQ(MixerRuntime::FindSnapshot(*f.d, "Quiet"), 1);
    EXPECT_EQ(MixerRuntime::FindSnapshot(*f.d, "Nope"), -1);
    EXPECT_EQ(MixerRuntime::FindExposedParameter(*f.d, "MusicVolume"), 0);
    EXPECT_EQ(MixerRuntime::FindGroupById(*f.d, MixerId{{3, 0, 0, 0}}), 2);
    EXPECT_EQ(MixerRuntime::FindGroupById(*f.d, MixerId{{3, 0, 0, 1}}), -1);
    // The empty path lists the whole tree, and a path that matches a group brings the groups below
    // it too: Music gives 2 and 3. Case counts, so drums finds nothing.
    const struct
    {
        const char* text;
        std::vector<uint32_t> firstWords;
    } cases[] = {{"", {1, 2, 3}}, {"Music", {2, 3}}, {"Master/Music/Drums", {3}}, {"drums", {}}};
    for (const auto& c : cases)
    {
        std::vector<MixerId> ids;
        MixerRuntime::FindGroupsByPath(*f.d, c.text, ids);
        std::vector<uint32_t> words;
        for (const MixerId& id : ids)
            words.push_back(id.data[0]);
        EXPECT_EQ(words, c.firstWords) << c.text;
    }

    MixerRuntime* r = Make(f);
    EXPECT_EQ(r->GetGroupForOutput(MixerId{{9, 0, 0, 0}}), nullptr);
    EXPECT_EQ(r->GetGroupForOutput(MixerId{{2, 0, 0, 0}}), r->groups[1]);
    r->SetGroupSilenced(1, true);
    EXPECT_EQ(r->GetGroupForOutput(MixerId{{2, 0, 0, 0}}), r->holdingGroup);
}

TEST_F(MixerRuntimeTest, InterpolationTypes)
{
    // Values run from 2 to 10. Type 0 is linear, 2 + 8 x 0.25 = 4; type 2 squares t, so 0.5 gives
    // 2 + 8 x 0.25 = 4; type 3 takes its root, so 0.25 gives 2 + 8 x 0.5 = 6. Type 4 jumps as soon
    // as t leaves 0 and type 5 waits until 1. Type 1 clamps t, so 2.0 gives 10. The unknown type 9
    // answers 0.
    const struct
    {
        uint32_t type;
        float t;
        float expected;
    } cases[] = {{0, 0.25f, 4.0f}, {1, 0.5f, 6.0f},  {1, 2.0f, 10.0f}, {2, 0.5f, 4.0f}, {3, 0.25f, 6.0f},
                 {4, 0.0f, 2.0f},  {4, 0.01f, 10.0f}, {5, 0.99f, 2.0f}, {5, 1.0f, 10.0f}, {9, 0.5f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MixerInterpolate(c.type, 2.0f, 10.0f, c.t), c.expected) << c.type << " " << c.t;
    EXPECT_EQ(MixerInterpolate(9, 4.0f, 4.0f, 0.5f), 4.0f);
    EXPECT_EQ(DecibelsToGain(kMixerSilenceFloor), 0.0f);
    EXPECT_NEAR(DecibelsToGain(-6.0f), 0.501187f, 1e-5f);
}

TEST_F(MixerRuntimeTest, TransitionsBlendsAndExposedOverrides)
{
    Fixture f;
    MixerRuntime* r = Make(f);
    // After 0.5 of the 2 seconds music is a quarter of the way from 0 to -12 dB, which is -3.
    r->TransitionToSnapshot(1, 2.0f);
    r->Evaluate(0.5f, system, 0.0f);
    EXPECT_FLOAT_EQ(r->outputValues[1], -3.0f);
    // The same target with a new duration goes on from where it is.
    r->TransitionToSnapshot(1, 1.0f);
    // 0.25 of the new 1 second adds to the 0.25 already done, which makes progress 0.5 and -6 dB.
    r->Evaluate(0.25f, system, 0.0f);
    EXPECT_FLOAT_EQ(r->progress, 0.5f);
    EXPECT_FLOAT_EQ(r->outputValues[1], -6.0f);

    // An override wins; clearing it returns to the interpolated value.
    r->SetExposedParameter(0, -40.0f);
    r->Evaluate(0.0f, system, 0.0f);
    EXPECT_EQ(r->outputValues[1], -40.0f);
    EXPECT_EQ(r->GetExposedParameter(0), -40.0f);
    EXPECT_NEAR(r->effectFaders[1].targetGain, DecibelsToGain(-40.0f), 1e-6f);
    r->ClearExposedParameter(0);
    r->Evaluate(0.0f, system, 0.0f);
    EXPECT_FLOAT_EQ(r->outputValues[1], -6.0f);
    EXPECT_FLOAT_EQ(r->GetExposedParameter(0), -6.0f);

    // Negative and zero weights: a target of zeros.
    const int32_t snapshots[2] = {0, 1};
    const float none[2] = {0.0f, -1.0f};
    r->TransitionToBlend(snapshots, none, 2, 0.0f);
    r->Evaluate(0.0f, system, 0.0f);
    for (int32_t k = 0; k < r->parameterCount; ++k)
        EXPECT_EQ(r->outputValues[k], 0.0f) << k;
    // Weights are divided by their sum, giving 0.75 and 0.25: cutoff 0.75 x 5000 + 0.25 x 1000 =
    // 4000, music 0.25 x -12 = -3.
    const float weights[2] = {3.0f, 1.0f};
    r->TransitionToBlend(snapshots, weights, 2, 0.0f);
    r->Evaluate(0.0f, system, 0.0f);
    EXPECT_FLOAT_EQ(r->outputValues[5], 4000.0f);
    EXPECT_FLOAT_EQ(r->outputValues[1], -3.0f);
}

TEST_F(MixerRuntimeTest, AnIdleMixerIsSuspendedOnceItsCountdownDrainedAndWakesWhenSomethingPlays)
{
    Fixture f;
    MixerRuntime* r = Make(f);
    r->AttachOutput(master);
    AudioDsp* head = nullptr;
    ASSERT_EQ(r->groups[0]->getDSPHead(&head), kAudioOk);
    bool active = false;

    // A threshold of 0 never suspends.
    r->headFaderStates[0].keepAlive = 0;
    r->Evaluate(0.0f, system, 0.0f);
    ASSERT_EQ(head->getActive(&active), kAudioOk);
    EXPECT_TRUE(active);

    // The one-second countdown drains through the master's head fader.
    r->headFaderStates[0].keepAlive = kRate;
    r->Evaluate(0.0f, system, 0.5f);
    ASSERT_EQ(head->getActive(&active), kAudioOk);
    EXPECT_TRUE(active);
    // The countdown is in frames: 48000 / 256 is 187 whole blocks, and one more makes 188 x 256 =
    // 48128, enough to reach 0.
    Heard(int32_t(kRate / kBlock) + 1);
    EXPECT_EQ(r->headFaderStates[0].keepAlive, 0);
    // The countdown reaching 0 suspends nothing by itself; the next Evaluate does it and leaves -1
    // as the mark.
    r->Evaluate(0.0f, system, 0.5f);
    ASSERT_EQ(head->getActive(&active), kAudioOk);
    EXPECT_FALSE(active);
    EXPECT_EQ(r->headFaderStates[0].keepAlive, -1);

    // Output louder than the threshold keeps it awake.
    r->SetSuspended(false);
    r->headFaderStates[0].keepAlive = 0;
    r->headFaderStates[0].outputPower = 0.9f;
    r->Evaluate(0.0f, system, 0.5f);
    ASSERT_EQ(head->getActive(&active), kAudioOk);
    EXPECT_TRUE(active);

    // A playing channel anywhere below resets the countdown.
    r->headFaderStates[0].outputPower = 0.0f;
    // The channel plays in Drums, two levels below the master, and still sets the countdown back
    // to one second.
    AudioChannel channel = Play(r->groups[2], 0.25f);
    r->Evaluate(0.0f, system, 0.5f);
    EXPECT_EQ(r->headFaderStates[0].keepAlive, kRate);
    channel.stop();
}

} // namespace
