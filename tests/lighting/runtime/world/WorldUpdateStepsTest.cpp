/*
 * Tests the single steps of a world update by calling them directly: volume jobs, feeding and
 * reporting change records, light preparation and the direct instance solve. The fixture installs
 * integration hooks that write what they receive into globals, and small subclasses record the
 * virtual calls the world makes on its objects. A test then compares these records with the
 * world's own counters and timing statistics. Since the hooks are process-wide, SetUp installs
 * them anew for each test, and two tests replace them with tables of their own.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace world_update_steps_test
{

// Filled by the hooks. The bake count is atomic because volume jobs run on several threads; the
// feed fields are plain, as the feeding test uses one thread.
struct StepsLog
{
    std::atomic<int> bakes{0};
    LightingBakeBlock lastBake{};
    int fromRecords = 0;
    int fromProvider = 0;
    int lastCount = 0;
    bool lastChanged = false;
};
// Global because the hooks are lambdas without captures and cannot reach the fixture.
StepsLog g_StepsLog;

class NotifiedVolume : public LightingVolume
{
public:
    using LightingVolume::LightingVolume;
    // Sums the values rather than counting calls, so the totals checked below also require each
    // notification to pass 1. Atomic, as three workers notify the same volume at once.
    void Operation5(int32_t value) override { notified += value; }
    std::atomic<int> notified{0};
};

class CountingSystem : public LightingSystem
{
public:
    CountingSystem() : LightingSystem(0) {}
    // Records the pointer and index in call order and does not call the base, so no light is
    // really prepared.
    void Operation22(const void* description, int32_t index) override { calls.push_back({description, index}); }
    std::vector<std::pair<const void*, int32_t>> calls;
};

class CountingInstance : public LightingInstance
{
public:
    CountingInstance() : LightingInstance(0) {}
    void Operation22(const void* description, int32_t index) override { calls.push_back({description, index}); }
    std::vector<std::pair<const void*, int32_t>> calls;
};

class StepsWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    // Appends a zeroed record; the tests that use it depend on the number of records, not on their
    // content.
    void AddChangeRecord() { m_ChangeRecords.PushBack(LightingChangeRecord{}); }
};

class WorldUpdateStepsTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        g_StepsLog.bakes = 0;
        g_StepsLog.fromRecords = g_StepsLog.fromProvider = 0;
        LightingIntegrationHooks table = RecordingHooks::Table();
        table.lightingDataHasSampleSet = [](const void*) { return true; };
        table.bakeVolume = [](const void* block, uint32_t* count) {
            // The increment gives the value 1 to exactly one thread, so lastBake has a single
            // writer even with many jobs running. Setting bakes back to 0 arms the capture again.
            if (++g_StepsLog.bakes == 1)
                g_StepsLog.lastBake = *static_cast<const LightingBakeBlock*>(block);
            *count = 5;
            return true;
        };
        table.updateTargetFromRecords = [](const void*, void*, const void*, int32_t count, bool changed) {
            ++g_StepsLog.fromRecords;
            g_StepsLog.lastCount = count;
            g_StepsLog.lastChanged = changed;
            return true;
        };
        table.updateTargetFromInterface = [](const void*, void*, void*, bool changed) {
            ++g_StepsLog.fromProvider;
            g_StepsLog.lastChanged = changed;
            return true;
        };
        SetLightingIntegrationHooks(&table);
        LightingWorldCreation creation{};
        // The world works with a pointer to the fixture's statistics, so it has to be destroyed
        // before they are.
        creation.statistics = &statistics;
        creation.creationByte = 3;
        world = CreateLightingObject<StepsWorld>(__FILE__, __LINE__, "test", creation);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        // Objects and world go before the statistics, and all of them before the base TearDown.
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        RuntimeLightingWorld::Destroy(world);
        // Destroyed by hand so that whatever the recorder holds is given up before the base
        // TearDown. The fresh object built in its place gives the member's own destructor
        // something valid to destroy later.
        statistics.~LightingTimingStats();
        new (&statistics) LightingTimingStats();
        LightingObjectsTest::TearDown();
    }

    // Puts a light entry with a 16-byte handle block into the given map. Both blocks come from the
    // runtime allocator, and the fixture never frees them itself: once inserted they are left to
    // the world.
    void AddLight(int map, uint32_t id)
    {
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "test");
        entry->key = 0;
        entry->layerMask = 1;
        entry->changed = 0;
        world->Map(map).Insert(LightingObjectId::FromWords(id, 0, 0, 0), entry);
    }

    // Looks up a timing under the id held in the first bytes of data, the blob the tests bind to
    // their system or instance. Where nothing was recorded under that id the result is 0, not a
    // failure.
    uint64_t SlotCount(int32_t table, int32_t slot)
    {
        LightingObjectId id;
        std::memcpy(static_cast<void*>(&id), data, sizeof(id));
        LightingStatistic statistic;
        return statistics.Keyed(table, id, slot, statistic) ? statistic.count : 0;
    }

    LightingTimingStats statistics;
    StepsWorld* world = nullptr;
    std::vector<LightingObject*> objects;
};

TEST_F(WorldUpdateStepsTest, VolumeJobsBakeNotifyListenersAndCountTheirWorkAtomically)
{
    // 2 x 3 x 4 gives the 24 cells expected in the bake block.
    LightingVolumeDescription description{};
    description.size[0] = 2;
    description.size[1] = 3;
    description.size[2] = 4;
    auto* listened = CreateLightingObject<NotifiedVolume>(__FILE__, __LINE__, "test", description);
    auto* quiet = CreateLightingObject<NotifiedVolume>(__FILE__, __LINE__, "test", description);
    objects.push_back(listened);
    objects.push_back(quiet);
    // Only the address matters: a volume with a listener set is notified, one without is not.
    int listener = 0;
    listened->SetListener(&listener);
    world->AddChangeRecord();
    world->AddChangeRecord();

    world->RunVolumeJob(listened);
    EXPECT_EQ(g_StepsLog.lastBake.records, world->ChangeRecords().Begin());
    EXPECT_EQ(g_StepsLog.lastBake.recordCount, 2);
    EXPECT_EQ(g_StepsLog.lastBake.provider, nullptr);
    EXPECT_EQ(g_StepsLog.lastBake.cells, listened->Cells());
    EXPECT_EQ(g_StepsLog.lastBake.cellCount, 24);
    EXPECT_EQ(g_StepsLog.lastBake.bakeFlag, 3);
    EXPECT_EQ(listened->notified, 1);
    EXPECT_EQ(world->WorkCounter(), 5u);

    // Six workers at once: every count arrives; only the listened volume is told.
    std::vector<std::thread> workers;
    // Even workers 0, 2 and 4 share the listened volume and odd ones the quiet volume, so jobs
    // overlap on the same volume as well as on the world's counter.
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
                world->RunVolumeJob(w % 2 ? quiet : listened);
        });
    for (std::thread& worker : workers)
        worker.join();
    // Each bake reports 5: one job before the threads and 6 x 200 in them make 1201 jobs, or 6005.
    // A lost update would leave the sum short.
    EXPECT_EQ(world->WorkCounter(), 5u * (1 + 6 * 200));
    // Three workers with 200 jobs each add 600 to the one notification from before.
    EXPECT_EQ(listened->notified, 1 + 3 * 200);
    EXPECT_EQ(quiet->notified, 0);

    // With a provider: no list, count 0.
    int provider = 0;
    world->SetChangeRecordProvider(&provider);
    // Lets the next bake be captured; otherwise lastBake would still show the very first job.
    g_StepsLog.bakes = 0;
    world->RunVolumeJob(quiet);
    EXPECT_EQ(g_StepsLog.lastBake.records, nullptr);
    EXPECT_EQ(g_StepsLog.lastBake.recordCount, 0);
    EXPECT_EQ(g_StepsLog.lastBake.provider, &provider);
}

TEST_F(WorldUpdateStepsTest, ChangeRecordsAreFedAsChangedOnlyWhenTheirNumberMovesOrWhenForced)
{
    auto* system = LightingSystem::Create(0);
    objects.push_back(system);
    system->Bind(data, 0, 0);
    int target = 0;

    // No target, then no records: nothing.
    world->AddChangeRecord();
    // Forcing does not override the two conditions: without a target, or with an empty list, the
    // hook is not reached even with true.
    world->FeedChangeRecords(system, true);
    system->SetFollowOnTarget(&target);
    world->ChangeRecords().Clear();
    world->FeedChangeRecords(system, true);
    EXPECT_EQ(g_StepsLog.fromRecords, 0);

    world->AddChangeRecord();
    world->AddChangeRecord();
    // The number of records has moved to 2, so they count as changed without being forced.
    world->FeedChangeRecords(system, false);
    EXPECT_EQ(g_StepsLog.fromRecords, 1);
    EXPECT_EQ(g_StepsLog.lastCount, 2);
    EXPECT_TRUE(g_StepsLog.lastChanged);
    // Still 2 records: they are fed again, but as unchanged. The flag affects what the hook is
    // told, not whether it is called.
    world->FeedChangeRecords(system, false);
    EXPECT_EQ(g_StepsLog.fromRecords, 2);
    EXPECT_FALSE(g_StepsLog.lastChanged);
    world->FeedChangeRecords(system, true);
    EXPECT_TRUE(g_StepsLog.lastChanged);

    int provider = 0;
    // With a provider set, the feed goes to the other hook. The world's own list still decides the
    // flag: a third record moves the number from 2 to 3.
    world->SetChangeRecordProvider(&provider);
    world->AddChangeRecord();
    world->FeedChangeRecords(system, false);
    EXPECT_EQ(g_StepsLog.fromProvider, 1);
    EXPECT_TRUE(g_StepsLog.lastChanged);
    EXPECT_EQ(system->LastFedCount(), 3);
}

TEST_F(WorldUpdateStepsTest, EveryRegistryALightIsPreparedInOrderAndTimed)
{
    // Two lights in map A and one in map B; the two calls expected below show that B's light is
    // left out.
    AddLight(LightingWorld::kLightMapA, 1);
    AddLight(LightingWorld::kLightMapA, 2);
    AddLight(LightingWorld::kLightMapB, 3);
    auto* system = CreateLightingObject<CountingSystem>(__FILE__, __LINE__, "test");
    auto* instance = CreateLightingObject<CountingInstance>(__FILE__, __LINE__, "test");
    objects.push_back(system);
    objects.push_back(instance);
    system->Bind(data, 0, 0);
    instance->BindData(data);
    world->PrepareSystemLights(system);
    world->PrepareInstanceLights(instance);
    for (const auto* calls : {&system->calls, &instance->calls})
    {
        ASSERT_EQ(calls->size(), 2u);
        for (int32_t i = 0; i < 2; ++i)
        {
            // The recorded pointer must be the entry's handle, not the entry, and the index its
            // position in the map.
            const auto* entry = static_cast<const LightingLightEntry*>(world->Map(LightingWorld::kLightMapA).ValueAt(i));
            EXPECT_EQ((*calls)[size_t(i)].first, entry->handle);
            EXPECT_EQ((*calls)[size_t(i)].second, i);
        }
    }
    // System and instance are bound to the same data and so share an id; their timings stay apart
    // because they lie in different tables, 1 and 3.
    EXPECT_EQ(SlotCount(1, 6), 1u);
    EXPECT_EQ(SlotCount(3, 3), 1u);
}

// Logs the first byte of the value before changing it, which shows whether the world hands the
// same 16 bytes from call to call. Starting at 0, the log reads begin 0, record 10, record 11, and
// the caller is left with 12.
class ThreadingListener : public LightingChangeListener
{
public:
    void ReceiveChanges(const void*, int32_t) override {}
    void ReceiveChangesFromProvider(void*) override {}
    void Notify(uint32_t, float) override {}
    void BeginReport(uint8_t value[16]) override
    {
        calls.push_back("begin " + std::to_string(value[0]));
        value[0] = uint8_t(value[0] + 10);
    }
    void ReportRecord(uint8_t value[16], const void* record) override
    {
        calls.push_back("record " + std::to_string(value[0]));
        // Copied, so the fields can be checked after the call has returned.
        records.push_back(*static_cast<const LightingChangeRecordFields*>(record));
        value[0] = uint8_t(value[0] + 1);
    }
    std::vector<std::string> calls;
    std::vector<LightingChangeRecordFields> records;
};

TEST_F(WorldUpdateStepsTest, ChangesAreReportedAsOneRecordPerChangedProbeSetThroughTheListener)
{
    // Starts from the recording table again, so the bake and feed hooks from SetUp are not part of
    // this one.
    LightingIntegrationHooks table = RecordingHooks::Table();
    // The blob's first byte is its report flags.
    table.probeSetReportFlags = [](const void* blob) { return uint32_t(*static_cast<const uint8_t*>(blob)); };
    table.prepareChangeRecord = [](void* record, const void*) {
        auto* fields = static_cast<LightingChangeRecordFields*>(record);
        fields->derived[0] = 0x5E;
        fields->flags = 0x3;
    };
    SetLightingIntegrationHooks(&table);
    ThreadingListener listener;
    world->SetChangeListener(&listener);

    // Nothing pending: no record, no listener call, the counter stays.
    world->SetChangesPending(false);
    uint8_t value[16] = {};
    world->ReportChanges(value);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(world->ReportCounter(), 0u);
    EXPECT_FALSE(world->ChangesReported());

    // Three cases: one probe set to be picked by its world flag, one by the report flags in its
    // blob, and one with neither, which must give no record. Byte 4 holds the distinct ids 1, 2
    // and 3.
    alignas(16) uint8_t flaggedBlob[32] = {0}, reportedBlob[32] = {2}, quietBlob[32] = {0};
    flaggedBlob[4] = 1;
    reportedBlob[4] = 2;
    quietBlob[4] = 3;
    auto add = [&](uint8_t* blob) {
        LightingProbeSet* probeSet = LightingProbeSet::Create();
        objects.push_back(probeSet);
        probeSet->SetBlob(blob, 0, 4);
        world->Map(LightingWorld::kProbeSetMap).Insert(LightingObjectId::FromWords(blob[4], 0, 0, 0), probeSet);
        return probeSet;
    };
    LightingProbeSet* flagged = add(flaggedBlob);
    flagged->SetWorldFlag(true);
    flagged->Report() = {{1, 2, 0, 4}, 7, 8, {0.5f, 0.25f}};
    LightingProbeSet* reported = add(reportedBlob);
    // An identity matrix except for the 3 in element 12, which the second record must carry over.
    float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    reported->SetTransform(moved);
    reported->Report() = {{0, 0, 5, 0}, 7, 8, {}};
    add(quietBlob);

    world->SetChangesPending(true);
    world->ReportChanges(value);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin 0", "record 10", "record 11"}));
    EXPECT_EQ(value[0], 12);
    ASSERT_EQ(listener.records.size(), 2u);
    const LightingChangeRecordFields& first = listener.records[0];
    EXPECT_EQ(first.data, flaggedBlob);
    EXPECT_EQ(first.objectFlags, 1u);
    EXPECT_EQ(first.w[1], 2u);
    EXPECT_EQ(first.w4, 4u);
    EXPECT_EQ(first.fifthSetting, 1.0f);
    // p and q both set: d1 keeps p (w2 is 2), d2 is 0 (w3 is 0).
    EXPECT_EQ(first.d1, 7u);
    EXPECT_EQ(first.d2, 0u);
    EXPECT_EQ(first.values[1], 0.25f);
    EXPECT_EQ(first.derived[0], 0x5E);
    // The hook set 0x3 and the world adds 0x4 for this record: 0x3 | 0x4 = 0x7. The second record
    // keeps the bare 0x3.
    EXPECT_EQ(first.flags, 0x7u);
    // The reverse of the first: its second word is 0 and its third is 5, so 7 is dropped from d1
    // and 8 is kept in d2.
    const LightingChangeRecordFields& second = listener.records[1];
    EXPECT_EQ(second.transform[12], 3.0f);
    EXPECT_EQ(second.flags, 0x3u);
    EXPECT_EQ(second.d1, 0u);
    EXPECT_EQ(second.d2, 8u);
    EXPECT_EQ(world->ChangeRecords().Count(), 2);
    EXPECT_EQ(world->ReportCounter(), 1u);
    EXPECT_TRUE(world->ChangesReported());
    EXPECT_FALSE(world->ChangesPending());
    // The listener is a local and the world lives until TearDown, so the pointer must not stay
    // behind.
    world->SetChangeListener(nullptr);
}

class MarkedInstance : public LightingInstance
{
public:
    MarkedInstance() : LightingInstance(0) {}
    void Operation8(int32_t value) override { marks += value; }
    // A recognisable value; the solve hook checks that it arrives in the solve block.
    float Operation9() override { return 0.5f; }
    int marks = 0;
};

int g_DirectSolves = 0;
bool g_DirectPrepared = true;

TEST_F(WorldUpdateStepsTest, TheInstanceDirectPathSolvesOnCounterZeroAndMarksTheInstance)
{
    LightingIntegrationHooks table = RecordingHooks::Table();
    table.instanceComposeFacts = [](const void*, int32_t* resolution, int32_t* entries, int32_t* items) {
        *resolution = 4;
        *entries = 2;
        *items = 1;
        return true;
    };
    // Reads a global, so the test can make the preparation fail partway through.
    table.prepareInstanceSolveLights = [](const void*, const void* const*, uint32_t) { return g_DirectPrepared; };
    table.solveInstanceCubemap = [](void* block, void* work, uint32_t* cost, bool* produced) {
        ++g_DirectSolves;
        EXPECT_NE(work, nullptr);
        EXPECT_EQ(static_cast<LightingInstanceSolveBlock*>(block)->value, 0.5f);
        *cost = 9;
        *produced = true;
        return true;
    };
    SetLightingIntegrationHooks(&table);
    g_DirectSolves = 0;
    g_DirectPrepared = true;
    auto* instance = CreateLightingObject<MarkedInstance>(__FILE__, __LINE__, "test");
    objects.push_back(instance);
    instance->BindData(data);
    // With an interval of 2, the first and third calls solve and the second does not.
    instance->SetUpdateInterval(2);
    // Starts without arrays. The first solve needs work memory, which the world allocates into the
    // block, and the test frees it at the end.
    LightingWorkerBlock block{nullptr, nullptr};

    world->UpdateInstanceDirect(instance, &block);
    // 96 x (16 / 4) + 8 x 2 rounded to 16 + 16 x 1.
    EXPECT_EQ(CountedArrayHeader(block.second)->count, 416u);
    EXPECT_EQ(g_DirectSolves, 1);
    EXPECT_EQ(instance->marks, 1);
    EXPECT_EQ(SlotCount(3, 0), 1u);
    // Counter 1: the need waits, pending.
    world->UpdateInstanceDirect(instance, &block);
    EXPECT_EQ(g_DirectSolves, 1);
    EXPECT_EQ(instance->LightTables().worldFlags & 1u, 1u);
    world->UpdateInstanceDirect(instance, &block);
    EXPECT_EQ(g_DirectSolves, 2);
    EXPECT_EQ(instance->LightTables().worldFlags & 1u, 0u);
    // A failed preparation stops: no solve, the counter stays.
    g_DirectPrepared = false;
    // Read just before the call, because a pass that goes through would move the counter on.
    const int32_t counter = instance->UpdateCounter();
    world->UpdateInstanceDirect(instance, &block);
    EXPECT_EQ(g_DirectSolves, 2);
    EXPECT_EQ(instance->UpdateCounter(), counter);
    // The block belongs to the test, not to the world, so both arrays are released here before
    // TearDown.
    FreeCountedArray(block.first, __FILE__, __LINE__, "test");
    FreeCountedArray(block.second, __FILE__, __LINE__, "test");
}

} // namespace world_update_steps_test
