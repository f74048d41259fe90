/*
 * Drives LightingManager::Update frame by frame and checks what it does with rebuild and upload
 * queues, texture sets and probe sets. The fixture joins a manager to a recording update manager
 * and a runtime world; tests fill the manager's maps and queues by hand, call Update, then read
 * recorded calls, logs and counters. Input blocks arrive in a shared receiver, rebuild notices at
 * a listening module and probe changes in a file-level counter. flagB gates the whole frame, while
 * the complete update flag makes it step until no system has work pending or a limit is reached.
 */
#include "LightingSceneFixture.h"
#include "RecordingLightingUpdateManager.h"

#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{
// Ids from different seeds differ in the first byte alone; the other fifteen are fixed at 0x41 to
// 0x4F. Sorted containers therefore order them by seed, which the expected rebuild order relies
// on.
Hash128 FrameId(uint8_t seed)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(i == 0 ? seed : 0x40 + i);
    return id;
}

// Rebuilds succeed for the ids it is told; inputs exist for the keys it is told.
class FrameTestManager : public LightingManager
{
public:
    // Logs the request before deciding the result, so a failed rebuild shows up in rebuilt as
    // well. The two expectations pin the arguments a frame passes: realtime on, emission not kept.
    bool RebuildSystemInput(const Hash128& systemId, bool realtimeEnabled, bool keepEmission) override
    {
        rebuilt.push_back(systemId);
        EXPECT_TRUE(realtimeEnabled);
        EXPECT_FALSE(keepEmission);
        return rebuildable.count(systemId) != 0;
    }
    // On a key without input it returns false and leaves both pointers untouched. Otherwise it
    // hands out the addresses of two members, which the tests recognise later inside the received
    // block.
    bool PrepareSystemInputUpload(const Hash128& key, void*& albedo, void*& emission) override
    {
        if (!withInput.count(key))
            return false;
        albedo = &albedoBuffer;
        emission = &emissionBuffer;
        return true;
    }
    std::vector<Hash128> rebuilt;
    std::set<Hash128, Hash128Order> rebuildable;
    std::set<Hash128, Hash128Order> withInput;
    int albedoBuffer = 0;
    int emissionBuffer = 0;
};

struct BlockReceiver : LightingInputReceiver
{
    void Receive(const void* block, uint32_t) override
    {
        // The block is read as three 64-bit values whatever size is passed, so a sender must
        // supply at least 24 bytes. The tests expect zero, then the albedo pointer, then the
        // emission pointer.
        uint64_t values[3];
        std::memcpy(values, block, sizeof(values));
        blocks.emplace_back(values, values + 3);
    }
    std::vector<std::vector<uint64_t>> blocks;
};

// A runtime system whose remaining work the test sets.
class CountingSystem : public LightingSystem
{
public:
    CountingSystem() : LightingSystem(0) {}
    // Stores the pass count of each call, so the vector's length tells how many complete updates
    // prepared this system and its entries tell with what argument.
    void PrepareCompleteUpdate(int32_t passes) override { prepared.push_back(passes); }
    std::vector<int32_t> prepared;
};

class ListeningModule : public ExternalModuleInterface
{
public:
    bool KeepsAudioRunningWhilePaused() override { return false; }
    void OnLightingRebuilt() override { ++told; }
    int told = 0;
};

// The event list takes a plain function, which cannot reach the fixture, so the count lives at
// file level and SetUp resets it for each test.
int g_ProbeEvents = 0;
void CountProbeEvent()
{
    ++g_ProbeEvents;
}

class LightingFrameUpdateTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        // The recording device replaces the base fixture's device so that texture uploads can be
        // counted; TearDown puts the old one back.
        SetMainGraphicsDevice(&recording);
        StartLightingIntegration();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        // Turns realtime lighting on for the tests. With this flag off, Update returns without
        // touching the queues or the update manager.
        settings->GetLightingParameters().flagB = true;
        manager = new FrameTestManager;
        manager->updater = &updater;
        // Unchanged worker share: the update manager stays.
        manager->workerThreadCount = manager->GetWorkerThreadCount(manager->processorCount);
        world = RuntimeLightingWorld::Create(LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
        updater.world = world;
        SetExternalModule(&listener);
        g_ProbeEvents = 0;
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Register(&CountProbeEvent, nullptr);
    }
    // Undoes SetUp while keeping pointers valid for whoever still holds them: callbacks go first,
    // then the world, the systems and objects, the manager, and last the integration and the
    // device.
    void TearDown() override
    {
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Unregister(&CountProbeEvent);
        SetExternalModule(nullptr);
        // The world's maps hold plain pointers to systems the fixture releases itself just below,
        // so they are emptied before the world is destroyed.
        for (int map : {LightingWorld::kSystemMap, LightingWorld::kProbeSetMap})
        {
            world->Map(map).Keys().Clear();
            world->Map(map).Values().Clear();
        }
        RuntimeLightingWorld::Destroy(world);
        for (HostLightingSystem* system : hostSystems)
            HostLightingSystem::Release(system);
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        // The objects in these maps were released above, so the entries are dropped before the
        // manager's destructor could meet them. The updater is a member of the fixture and must
        // not be deleted through the manager, hence the null.
        manager->systemById.clear();
        manager->probeSetById.clear();
        manager->updater = nullptr;
        delete manager;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        StopLightingIntegration();
        SetMainGraphicsDevice(&device);
        LightingSceneFixture::TearDown();
    }

    // A runtime system registered with the world under the id, its input
    // reaching the receiver.
    void AddHostSystem(const Hash128& id, const Hash128& key)
    {
        HostLightingSystem* system = HostLightingSystem::Create();
        ASSERT_NE(system, nullptr);
        hostSystems.push_back(system);
        system->SetInputReceiver(&receiver, 0);
        world->Map(LightingWorld::kSystemMap).Insert(ToLightingObjectId(id), system);
        // The system id and its input key are separate hashes: the rebuild queue works with the
        // id, while PrepareSystemInputUpload is asked with the key found through this map. The
        // tests pair id 1 with key 0x81 to keep them apart.
        manager->systemKeyBySystemId[id] = key;
    }
    // Goes into the manager's own map and not into the world, because the convergence check reads
    // pending work from systemById. The fixture keeps the pointer in objects for release in
    // TearDown.
    CountingSystem* AddCountingSystem(const Hash128& id, uint32_t pending)
    {
        CountingSystem* system = CreateLightingObject<CountingSystem>(__FILE__, __LINE__, "test");
        objects.push_back(system);
        system->SetPending(pending);
        manager->systemById[id] = system;
        return system;
    }
    LightmapTextureSet* AddTextureSet(const Hash128& lightmapId, int32_t users)
    {
        // The set is built by placement new in a tagged block, because Update itself disposes of
        // unused sets; a set made with plain new would not match that allocator.
        void* block =
            AllocateTagged(sizeof(LightmapTextureSet), kLightingManagerCategory, 16, __FILE__, __LINE__);
        LightmapTextureSet* set = new (block) LightmapTextureSet;
        // Both counters start from known values. A set with no users and an extra count of zero is
        // removed by the next Update; either counter above zero keeps it.
        set->extraCount.store(0);
        set->userCount.store(users);
        manager->textureSetByLightmapId[lightmapId] = set;
        return set;
    }
    // Counts the steps recorded since calls was last cleared, so a test that wants the steps of a
    // single frame clears the list first.
    size_t Steps() const { return size_t(std::count(updater.calls.begin(), updater.calls.end(), "Step")); }

    RecordingGraphicsDevice recording;
    BakedLightingSettings* settings = nullptr;
    FrameTestManager* manager = nullptr;
    RecordingLightingUpdateManager updater;
    RuntimeLightingWorld* world = nullptr;
    BlockReceiver receiver;
    ListeningModule listener;
    std::vector<HostLightingSystem*> hostSystems;
    std::vector<LightingObject*> objects;
};

TEST_F(LightingFrameUpdateTest, NothingRunsWithRealtimeLightingOffOrWithoutAnUpdateManager)
{
    InsertSortedUnique(manager->pendingInputRebuild, FrameId(1));
    InsertSortedUnique(manager->inputUploadQueue, FrameId(2));
    settings->GetLightingParameters().flagB = false;
    manager->Update();
    EXPECT_TRUE(updater.calls.empty());
    // With realtime lighting off, the frame does not even ask the runtime whether an update is in
    // progress.
    EXPECT_EQ(updater.progressQueries, 0);

    settings->GetLightingParameters().flagB = true;
    manager->updater = nullptr;
    manager->Update();
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_TRUE(manager->rebuilt.empty());
    // Both skipped frames leave the queued ids in place, so work waits for a frame that can run
    // instead of being lost.
    EXPECT_EQ(manager->pendingInputRebuild.Size(), 1u);
    EXPECT_EQ(manager->inputUploadQueue.Size(), 1u);
    EXPECT_EQ(manager->inputUploadCount, 0);
}

TEST_F(LightingFrameUpdateTest, ABusyRuntimeKeepsTheQueuesForTheNextFrameUnlessACompleteUpdateIsAsked)
{
    manager->rebuildable.insert(FrameId(1));
    InsertSortedUnique(manager->pendingInputRebuild, FrameId(1));
    // The runtime reports an unfinished update. An ordinary frame then backs off before rebuilding
    // or stepping, and the id stays queued.
    updater.inProgress = true;
    manager->Update();
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_TRUE(manager->rebuilt.empty());
    EXPECT_EQ(manager->pendingInputRebuild.Size(), 1u);

    // inProgress is still true here, so the rebuild and the step below show that a complete update
    // goes ahead regardless of the busy report.
    manager->SetCompleteUpdate(1);
    manager->Update();
    EXPECT_EQ(manager->rebuilt.size(), 1u);
    EXPECT_TRUE(manager->pendingInputRebuild.Size() == 0);
    EXPECT_EQ(Steps(), 1u) << "no systems: exactly one step";
}

TEST_F(LightingFrameUpdateTest, RebuiltInputsAreHandedOverOnceAfterTheEnvironmentLightsAndSettings)
{
    // Four cases in one frame: handed rebuilds and has input, unbuilt fails to rebuild, noRecord
    // rebuilds but has no input, and queued skips the rebuild and waits in the upload queue
    // already.
    const Hash128 handed = FrameId(1), unbuilt = FrameId(2), noRecord = FrameId(3), queued = FrameId(4);
    AddHostSystem(handed, FrameId(0x81));
    AddHostSystem(noRecord, FrameId(0x83));
    AddHostSystem(queued, FrameId(0x84));
    manager->withInput = {FrameId(0x81), FrameId(0x84)};
    manager->rebuildable = {handed, noRecord};
    // Inserted as 3, 2, 1 and expected back as 1, 2, 3, since the queue is kept sorted.
    for (const Hash128& id : {noRecord, unbuilt, handed})
        InsertSortedUnique(manager->pendingInputRebuild, id);
    // handed is in the upload queue before its rebuild adds it again. The queue holds unique ids,
    // so its receiver gets one block, not two.
    InsertSortedUnique(manager->inputUploadQueue, handed);
    InsertSortedUnique(manager->inputUploadQueue, queued);

    LogCapture log;
    manager->Update();

    EXPECT_EQ(manager->rebuilt, (std::vector<Hash128>{handed, unbuilt, noRecord}));
    EXPECT_TRUE(manager->pendingInputRebuild.Size() == 0);
    EXPECT_TRUE(manager->inputUploadQueue.Size() == 0);
    // The counter goes up once per frame that hands inputs over, not once per system: two blocks
    // are sent here and it reads 1.
    EXPECT_EQ(manager->inputUploadCount, 1);
    // handed (once, though queued twice) and queued; noRecord has no input.
    const uint64_t albedo = reinterpret_cast<uint64_t>(&manager->albedoBuffer);
    const uint64_t emission = reinterpret_cast<uint64_t>(&manager->emissionBuffer);
    ASSERT_EQ(receiver.blocks.size(), 2u);
    for (const auto& block : receiver.blocks)
        EXPECT_EQ(block, (std::vector<uint64_t>{0, albedo, emission}));
    int errors = 0;
    for (const auto& record : LogCapture::Records())
        if (record.mode & 1)
        {
            ++errors;
            EXPECT_NE(record.message.find(noRecord.ToText()), std::string::npos) << record.message;
        }
    EXPECT_EQ(errors, 1);

    // Environment, then settings, then the step.
    const auto at = [&](const std::string& name)
    { return std::find(updater.calls.begin(), updater.calls.end(), name) - updater.calls.begin(); };
    EXPECT_LT(at("AfterEnvironmentUpdate"), at("SetUpdateSettings"));
    EXPECT_LT(at("SetUpdateSettings"), at("Step"));
    EXPECT_EQ(updater.calls.back(), "Step");

    // Dropped: the next frame hands nothing over.
    receiver.blocks.clear();
    manager->Update();
    EXPECT_TRUE(receiver.blocks.empty());
    EXPECT_EQ(manager->inputUploadCount, 1) << "an empty queue counts no hand-over";
}

TEST_F(LightingFrameUpdateTest, ACompleteUpdateStepsUntilEverySystemHasConverged)
{
    CountingSystem* quick = AddCountingSystem(FrameId(1), 1);
    CountingSystem* slow = AddCountingSystem(FrameId(2), 3);
    // Stands in for the runtime's progress: each step takes one unit from a busy system. From 1
    // and 3 the pending counts go to 0 and 2, 0 and 1, then 0 and 0, which gives three steps.
    updater.onStep = [&]
    {
        for (CountingSystem* system : {quick, slow})
            if (system->Pending() > 0)
                system->SetPending(system->Pending() - 1);
    };
    manager->SetCompleteUpdate(1);
    manager->Update();
    EXPECT_EQ(Steps(), 3u);
    // Preparation happens once per frame, ahead of the stepping loop, so three steps still leave a
    // single entry.
    EXPECT_EQ(quick->prepared, std::vector<int32_t>{1});
    EXPECT_EQ(slow->prepared, std::vector<int32_t>{1});

    // Already converged: the check follows the step, so one step still runs.
    updater.calls.clear();
    manager->Update();
    EXPECT_EQ(Steps(), 1u);

    // Without the flag: one step, nothing prepared.
    updater.calls.clear();
    manager->SetCompleteUpdate(0);
    slow->SetPending(5);
    manager->Update();
    EXPECT_EQ(Steps(), 1u);
    // The two complete updates left one entry each. The last frame adds none, although the system
    // still had work pending.
    EXPECT_EQ(slow->prepared.size(), 2u);
}

TEST_F(LightingFrameUpdateTest, ASystemThatNeverConvergesStopsTheCompleteUpdateAtItsLimitWithOneWarning)
{
    // No onStep is set, so the second system's pending count stays at 1 and the step limit is what
    // ends the loop. The first system is idle and must stay out of the warning.
    AddCountingSystem(FrameId(1), 0);
    AddCountingSystem(FrameId(2), 1);
    manager->SetCompleteUpdate(1);
    LogCapture log;
    manager->Update();
    EXPECT_EQ(Steps(), size_t(kCompleteUpdateStepLimit));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& warning = LogCapture::Records()[0];
    EXPECT_EQ(warning.mode, 0x200u);
    EXPECT_NE(warning.message.find(FrameId(2).ToText()), std::string::npos);
    EXPECT_EQ(warning.message.find(FrameId(1).ToText()), std::string::npos)
        << "only the busy system is named";
    EXPECT_TRUE(manager->GetCompleteUpdate()) << "the next frame goes on";
}

TEST_F(LightingFrameUpdateTest, ChangedTexturesAreUploadedAndCountedAndUnusedSetsGoAfterTheirUploads)
{
    Texture2D* kept = CreateTextureInCode(4, 4, 0, "kept");
    Texture2D* released = CreateTextureInCode(4, 4, 0, "released");
    ASSERT_TRUE(kept && released);
    // The id is read while the texture exists. After Update the pointer dangles, so the check that
    // the texture is gone has to look it up by id.
    const InstanceId releasedId = InstanceIdOf(released);
    LightmapTextureSet* inUse = AddTextureSet(FrameId(1), 1);
    inUse->textureIds[0] = InstanceIdOf(kept);
    inUse->changed[0].store(1);
    inUse->changed[1].store(1); // no texture: counted, nothing uploaded
    LightmapTextureSet* unused = AddTextureSet(FrameId(2), 0);
    unused->textureIds[1] = releasedId;
    unused->changed[1].store(1);
    // This set has no users either, but its extra count of 1 keeps it alive through the frames
    // below.
    LightmapTextureSet* held = AddTextureSet(FrameId(3), 0);
    held->extraCount.store(1);

    recording.ClearCalls();
    manager->Update();
    EXPECT_EQ(recording.Count("UploadTexture2D"), 2u)
        << "both named textures, the released one before it goes";
    // Three changed flags across two sets add one to the count, because it counts frames with
    // changes, not slots or textures.
    EXPECT_EQ(manager->textureChangeCount, 1);
    EXPECT_TRUE(kept->IsReadable());
    // Update clears the flags it has handled; a flag left set would upload and announce the same
    // change again next frame.
    EXPECT_EQ(inUse->changed[0].load() + inUse->changed[1].load(), 0);
    EXPECT_EQ(manager->textureSetByLightmapId.count(FrameId(2)), 0u);
    EXPECT_EQ(FindLiveObject(releasedId), nullptr);
    EXPECT_EQ(manager->textureSetByLightmapId.count(FrameId(1)), 1u);
    EXPECT_EQ(manager->textureSetByLightmapId.count(FrameId(3)), 1u) << "a set still being written stays";
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(g_ProbeEvents, 0) << "textures alone raise no probe event";

    // A slot naming no texture still counts as a change.
    inUse->changed[2].store(1);
    recording.ClearCalls();
    manager->Update();
    EXPECT_EQ(manager->textureChangeCount, 2);
    EXPECT_EQ(recording.Count("UploadTexture2D"), 0u);

    // Nothing changed: no count, nobody told.
    manager->Update();
    EXPECT_EQ(manager->textureChangeCount, 2);
    EXPECT_EQ(listener.told, 2);
    // With both counters at zero the two remaining sets become unused and go in the next frame.
    // This also leaves the map empty for TearDown, which releases no texture sets.
    held->extraCount.store(0);
    inUse->userCount.store(0);
    manager->Update();
    EXPECT_TRUE(manager->textureSetByLightmapId.empty());
}

TEST_F(LightingFrameUpdateTest, NewProbeResultsAreTakenOnceAndAnnouncedOnTheProbeEventList)
{
    LightingProbeSet* fresh = LightingProbeSet::Create();
    LightingProbeSet* quiet = LightingProbeSet::Create();
    ASSERT_TRUE(fresh && quiet);
    objects.push_back(fresh);
    objects.push_back(quiet);
    manager->probeSetById[FrameId(1)] = fresh;
    manager->probeSetById[FrameId(2)] = quiet;
    fresh->MarkUpdated();
    manager->Update();
    // TakeUpdated reads the mark and clears it. False here means Update already consumed it, which
    // is why the second frame below announces nothing.
    EXPECT_FALSE(fresh->TakeUpdated()) << "taken by the frame";
    EXPECT_EQ(g_ProbeEvents, 1);
    EXPECT_EQ(listener.told, 1);

    manager->Update();
    EXPECT_EQ(g_ProbeEvents, 1);
    EXPECT_EQ(listener.told, 1);

    // Without a listening module the event list still hears of it.
    SetExternalModule(nullptr);
    quiet->MarkUpdated();
    // The module and the event list are told independently: with no module set, the newly marked
    // set still raises the event count from 1 to 2.
    manager->Update();
    EXPECT_EQ(g_ProbeEvents, 2);
}
} // namespace
