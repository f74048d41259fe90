/*
 * Builds three-group mixers by hand and checks how they are stored, routed, silenced, woken and
 * blended. Most tests start from MakeMixer, which fills a constant data block, creates the
 * matching group and snapshot objects and ties them together by instance id. EnsureRuntime then
 * turns that block into engine channel groups, and the tests read those groups back through
 * GetRuntime. StartAudio has to come before a runtime can be expected. Failures are observed
 * through LogCapture, whose records add up for as long as one capture is in use.
 */
#include "MixerTestSupport.h"
#include "../components/AudioComponentsFixture.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "audio/components/SoundBehaviour.h"
#include "audio/components/SoundEmitter.h"
#include "audio/engine/SoundClip.h"
#include "audio/mixer/MixerRuntime.h"
#include "audio/mixer/SoundMixer.h"
#include "core/hash/Crc32.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Counts only the captured records of mode 1, so other log output does not disturb the
// expectations. The count is a running total: a test that expects 1 and later 2 means one new
// error in between.
int Errors()
{
    int count = 0;
    for (const auto& record : LogCapture::Records())
        count += record.mode == 1 ? 1 : 0;
    return count;
}

class SoundMixerTest : public AudioComponentsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterSoundBehaviourClass(kSoundBehaviourClassId);
        RegisterSoundBehaviourClass(kSoundEmitterClassId);
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
        for (int32_t id : {kSoundMixerClassId, kMixerGroupClassId, kMixerSnapshotClassId})
            RegisterMixerClasses(id);
    }

    // A mixer "Main" of three groups, Master > Music > Drums, the given mute and
    // solo bytes, one snapshot "Start" and one exposed parameter.
    SoundMixer* MakeMixer(const char* name, std::vector<std::pair<bool, bool>> muteSolo = {})
    {
        // The snapshot and the exposed parameter are found by name hash, so the table is built
        // before CRC32OfString is first called.
        BuildCrc32Table();
        SoundMixer* mixer = MakeLoose<SoundMixer>();
        mixer->Reset();
        mixer->SetName(name);
        MixerConstantData* d = AllocateMixerConstantData(GetMixerDataAllocator());
        MixerGroupRecord* g = Resize(d->groups, d->groupCount, 3);
        // A throwaway count for the arrays whose length is already held elsewhere: groupIds goes
        // with groupCount, snapshotIds with snapshotCount and exposedTargets with exposedCount.
        // Resize still needs a variable to write to.
        uint32_t shared = 0;
        MixerId* ids = Resize(d->groupIds, shared, 3);
        MixerGroup* objects[3];
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Gives -1, 0 and 1, so the first group has no parent and each later one hangs under
            // the group before it.
            g[i].parentIndex = int32_t(i) - 1;
            // Group i takes its volume from parameter i, which is why the snapshot below gets
            // three values.
            g[i].volumeParameter = i;
            if (i < muteSolo.size())
            {
                g[i].mute = muteSolo[i].first;
                g[i].solo = muteSolo[i].second;
            }
            objects[i] = MakeLoose<MixerGroup>();
            objects[i]->SetName(i == 0 ? "Master" : i == 1 ? "Music" : "Drums");
            objects[i]->mixer = mixer->GetInstanceId();
            objects[i]->WakeAfterLoad(4);
            // The id is copied only after WakeAfterLoad(4), because that call gives the group a
            // new id. Copied earlier, the block would hold an id that no group has.
            ids[i] = objects[i]->id;
            // The child lists repeat the chain that parentIndex describes, so the objects and the
            // block agree.
            if (i != 0)
                objects[i - 1]->children.push_back(objects[i]->GetInstanceId());
            groups.push_back(objects[i]);
        }
        mixer->masterGroup = objects[0]->GetInstanceId();
        // The names lie end to end, each with its terminator: 7 bytes for Master, 6 for Music and
        // 6 for Drums make 19. The last terminator is the one the literal adds itself.
        std::memcpy(Resize(d->groupNames, d->groupNamesSize, 19), "Master\0Music\0Drums", 19);
        MixerSnapshotRecord* s = Resize(d->snapshotRecords, d->snapshotCount, 1);
        s->nameHash = CRC32OfString("Start");
        Resize(s->values, s->valueCount, 3);
        Resize(d->snapshotIds, shared, 1);
        Resize(d->exposedNameHashes, d->exposedCount, 1)[0] = CRC32OfString("Volume");
        // Parameter 1 is the one given to Music as its volumeParameter in the loop above.
        Resize(d->exposedTargets, shared, 1)[0] = 1;
        mixer->SetConstantData(d);
        MixerSnapshot* snapshot = MakeLoose<MixerSnapshot>();
        snapshot->SetName("Start");
        snapshot->mixer = mixer->GetInstanceId();
        mixer->snapshots.push_back(snapshot->GetInstanceId());
        // The start snapshot is not set by hand. It is the first snapshot once these last calls
        // are done, so the list has to be filled before them.
        mixer->CheckConsistency();
        mixer->WakeAfterLoad(4);
        return mixer;
    }

    // MakeMixer appends here and does not clear. A test that builds a second mixer must copy or
    // clear the list first, or groups[0] to groups[2] still mean the first mixer.
    std::vector<MixerGroup*> groups;
};

TEST_F(SoundMixerTest, StoredFormRoundTripsAndRefusesMalformedConstantData)
{
    SoundMixer* mixer = MakeMixer("Main");
    EXPECT_EQ(mixer->startSnapshot, mixer->snapshots[0]);
    mixer->suspendThresholdDb = -40.0f;
    mixer->autoSuspend = false;
    mixer->updateMode = 1;
    // The same mixer is written in both byte orders; the loop below reads the first plainly and
    // the second through the swapping reader, and expects equal results.
    const std::vector<uint8_t> native = WriteWith([&](BinaryWriter& w) { mixer->Transfer(w); });
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { mixer->Transfer(w); });

    for (bool swapped : {false, true})
    {
        SoundMixer* back = MakeLoose<SoundMixer>();
        if (swapped)
            ReadWith<SwappedBinaryReader>(mirrored, [&](SwappedBinaryReader& r) { back->Transfer(r); },
                                          kTransferSwapBytes);
        else
            ReadWith(native, [&](BinaryReader& r) { back->Transfer(r); });
        EXPECT_EQ(back->masterGroup, mixer->masterGroup);
        EXPECT_EQ(back->snapshots.size(), 1u);
        EXPECT_EQ(back->suspendThresholdDb, -40.0f);
        EXPECT_FALSE(back->autoSuspend);
        EXPECT_EQ(back->updateMode, 1);
        ASSERT_NE(back->GetConstantData(), nullptr) << swapped;
        // The third id lies behind the group records and the repeated count, so it only matches if
        // everything before it was read at the right size.
        EXPECT_EQ(back->GetConstantData()->groupIds[2].data[1], groups[2]->id.data[1]);
    }

    // The group count repeated before the ids says 2: refused with one error.
    std::vector<uint8_t> damaged = native;
    // The group count 3 followed by the first group's parentIndex of -1. Together they mark where
    // the group array begins in the stored bytes.
    const std::vector<uint8_t> pattern = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    auto at = std::search(damaged.begin(), damaged.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, damaged.end());
    // Skips the 4 bytes of the count and three records of 16 bytes, which lands on the count
    // stored again before the ids.
    const size_t repeated = size_t(at - damaged.begin()) + 4 + 3 * 16;
    ASSERT_EQ(damaged[repeated], 3);
    damaged[repeated] = 2;
    // The ids are 16 bytes each, so bytes 32 to 48 after the count are the third one. Removing it
    // keeps the rest of the stream aligned, and the disagreement between the two counts is the
    // only damage.
    damaged.erase(damaged.begin() + long(repeated) + 4 + 32, damaged.begin() + long(repeated) + 4 + 48);
    LogCapture log;
    SoundMixer* bad = MakeLoose<SoundMixer>();
    ReadWith(damaged, [&](BinaryReader& r) { bad->Transfer(r); });
    EXPECT_EQ(bad->GetConstantData(), nullptr);
    EXPECT_EQ(Errors(), 1);
    // Audio is started first so that the refusal below comes from the absent constant data and not
    // from a silent engine.
    StartAudio();
    EXPECT_FALSE(bad->EnsureRuntime());

    // Without constant data the writer logs and writes an empty root.
    const std::vector<uint8_t> empty = WriteWith([&](BinaryWriter& w) { bad->Transfer(w); });
    EXPECT_EQ(Errors(), 2);
    EXPECT_LT(empty.size(), native.size());
}

TEST_F(SoundMixerTest, GroupsKeepLoadedIdsAndStoreEmptyChildrenAsACount)
{
    MixerGroup* group = MakeLoose<MixerGroup>();
    group->id = MixerId{{1, 2, 3, 0x01020304}};
    // Waking with 0 keeps the id that was loaded, while waking with 4, at the end of the test,
    // replaces it.
    group->WakeAfterLoad(0);
    EXPECT_EQ(group->id.data[3], 0x01020304u);
    const std::vector<uint8_t> native = WriteWith([&](BinaryWriter& w) { group->Transfer(w); });
    // The children come last: count 0 and nothing else.
    EXPECT_EQ(std::vector<uint8_t>(native.end() - 4, native.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { group->Transfer(w); });
    MixerGroup* back = MakeLoose<MixerGroup>();
    // Read without swapping, the last id word would come back as 0x04030201, so the value shows
    // that the id words are swapped too.
    ReadWith<SwappedBinaryReader>(mirrored, [&](SwappedBinaryReader& r) { back->Transfer(r); }, kTransferSwapBytes);
    EXPECT_EQ(back->id.data[3], 0x01020304u);
    group->WakeAfterLoad(4);
    EXPECT_NE(group->id.data[3], 0x01020304u);
}

TEST_F(SoundMixerTest, EmittersPlayThroughTheirMixerGroupAndMutesAndSolosSilenceSubtrees)
{
    StartAudio();
    SoundMixer* mixer = MakeMixer("Main");
    ASSERT_TRUE(mixer->EnsureRuntime());
    MixerRuntime* runtime = mixer->GetRuntime();
    // The topmost group of a mixer without an output group hangs under the manager's listener
    // volume group.
    AudioChannelGroup* parent = nullptr;
    ASSERT_EQ(runtime->groups[0]->getParentGroup(&parent), kAudioOk);
    EXPECT_EQ(parent, manager->GetListenerVolumeGroup());

    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->Play(0.0);
    // The group is set after Play, so the routing has to reach an emitter that was already told to
    // play. Its effect group must then sit under Music's engine group.
    emitter->SetOutputGroupId(groups[1]->GetInstanceId());
    ASSERT_NE(emitter->GetEffectGroup(), nullptr);
    ASSERT_EQ(emitter->GetEffectGroup()->getParentGroup(&parent), kAudioOk);
    EXPECT_EQ(parent, runtime->groups[1]);

    std::vector<InstanceId> found;
    mixer->FindMatchingGroups("", found);
    EXPECT_EQ(found, (std::vector<InstanceId>{groups[0]->GetInstanceId(), groups[1]->GetInstanceId(),
                                              groups[2]->GetInstanceId()}));
    // The vector still holds the earlier results here. Only Drums is expected afterwards, so a
    // search replaces the content and does not append to it.
    mixer->FindMatchingGroups("Drums", found);
    EXPECT_EQ(found, std::vector<InstanceId>{groups[2]->GetInstanceId()});

    // Exposed parameters by name.
    EXPECT_TRUE(mixer->SetExposedFloat("Volume", -12.0f));
    float value = 0.0f;
    EXPECT_TRUE(mixer->GetExposedFloat("Volume", &value));
    EXPECT_EQ(value, -12.0f);
    {
        LogCapture log;
        EXPECT_FALSE(mixer->SetExposedFloat("Nothing", 1.0f));
        EXPECT_EQ(log.Records().size(), 1u);
    }
    // The threshold is a linear amplitude: 1.0e-4 is 10^(-80/20), that is -80 dB. With automatic
    // suspending off it becomes 0.
    EXPECT_NEAR(mixer->SuspendThreshold(), 1.0e-4f, 1.0e-9f);
    mixer->autoSuspend = false;
    EXPECT_EQ(mixer->SuspendThreshold(), 0.0f);

    const struct
    {
        // One mute and solo pair for each group, from Master down. Muting Music silences Drums
        // below it but not Master. Soloing Drums silences both groups above it. Soloing Music
        // keeps Drums audible even though Drums has its own mute set.
        std::vector<std::pair<bool, bool>> muteSolo;
        std::vector<uint8_t> silenced;
    } cases[] = {
        {{{false, false}, {true, false}, {false, false}}, {0, 1, 1}},
        {{{false, false}, {false, false}, {false, true}}, {1, 1, 0}},
        {{{false, false}, {false, true}, {true, false}}, {1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        groups.clear();
        SoundMixer* m = MakeMixer("Case", c.muteSolo);
        ASSERT_TRUE(m->EnsureRuntime());
        EXPECT_EQ(std::vector<uint8_t>(m->GetRuntime()->silenced, m->GetRuntime()->silenced + 3), c.silenced);
        m->ReleaseRuntime();
    }
}

TEST_F(SoundMixerTest, PlayingAndPlayingAnExtraClipWakeTheSuspendedMixerTheEmitterFeeds)
{
    StartAudio();
    SoundMixer* mixer = MakeMixer("Main");
    ASSERT_TRUE(mixer->EnsureRuntime());
    MixerRuntime* runtime = mixer->GetRuntime();
    AudioDsp* head = nullptr;
    // The emitter feeds Music, but the state is read at the head of Master's group, so a pass
    // means that the whole mixer woke and not just the group being fed.
    ASSERT_EQ(runtime->groups[0]->getDSPHead(&head), kAudioOk);
    auto awake = [&] {
        bool active = false;
        EXPECT_EQ(head->getActive(&active), kAudioOk);
        return active;
    };
    SoundClip* clip = MakeLoose<SoundClip>();
    clip->Reset();
    ASSERT_TRUE(clip->CreateUserClip("Tone", 4800, 1, 48000, false));
    SoundEmitter* emitter = AddTo<SoundEmitter>(ActiveEntity("speaker"));
    emitter->SetOutputGroupId(groups[1]->GetInstanceId());
    emitter->SetClip(clip);

    // The start of the sound would be lost until the mixer's next update
    // noticed a channel playing in it.
    const struct
    {
        const char* how;
        // Both entries share one signature so that the loop can treat them alike. Play ignores the
        // clip argument and uses the one set on the emitter above.
        void (*play)(SoundEmitter*, SoundClip*);
    } starts[] = {
        {"Play", [](SoundEmitter* e, SoundClip*) { e->Play(0.0); }},
        {"PlayExtraClip", [](SoundEmitter* e, SoundClip* c) { e->PlayExtraClip(c, 1.0f); }},
    };
    for (const auto& start : starts)
    {
        // Each round stops the emitter and suspends the mixer again, so the second start cannot
        // pass on the wake of the first. No update runs before the check, which leaves the play
        // call as the only cause.
        emitter->Stop(true);
        runtime->SetSuspended(true);
        ASSERT_FALSE(awake());
        start.play(emitter, clip);
        EXPECT_TRUE(awake()) << start.how;
    }
    emitter->Stop(true);
    clip->AboutToDestroy();
}

TEST_F(SoundMixerTest, AnOutputCycleIsRefusedAndUnknownSnapshotsLeaveTheBlend)
{
    StartAudio();
    SoundMixer* first = MakeMixer("First");
    std::vector<MixerGroup*> firstGroups = groups;
    groups.clear();
    SoundMixer* second = MakeMixer("Second");
    // Second now feeds First's Music group. Sending First into Second's Drums would close the
    // loop, so that request leaves the output at 0 and logs one error.
    second->SetOutputGroup(firstGroups[1]->GetInstanceId());
    EXPECT_EQ(second->outputGroup, firstGroups[1]->GetInstanceId());
    LogCapture log;
    first->SetOutputGroup(groups[2]->GetInstanceId());
    EXPECT_EQ(first->outputGroup, 0);
    EXPECT_EQ(Errors(), 1);

    // Only Second is asked for a runtime here, yet First's is read below: a mixer needs the
    // runtime of the mixer it feeds.
    ASSERT_TRUE(second->EnsureRuntime());
    AudioChannelGroup* parent = nullptr;
    ASSERT_EQ(second->GetRuntime()->groups[0]->getParentGroup(&parent), kAudioOk);
    EXPECT_EQ(parent, first->GetRuntime()->groups[1]);

    MixerSnapshot* stranger = MakeLoose<MixerSnapshot>();
    stranger->SetName("Elsewhere");
    // The first entry is a valid snapshot of this mixer. One foreign entry is still enough to
    // refuse the whole transition, and the blend mode stays as it was.
    const SceneObject* list[2] = {ObjectRef::Get(second->snapshots[0]), stranger};
    const float weights[2] = {1.0f, 1.0f};
    const uint8_t blendBefore = second->GetRuntime()->blendMode;
    second->TransitionToWeightedSnapshots(list, weights, 2, 1.0f);
    EXPECT_EQ(second->GetRuntime()->blendMode, blendBefore);
    EXPECT_EQ(Errors(), 2);
}

} // namespace
