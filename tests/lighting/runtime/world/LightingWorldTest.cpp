/*
 * Builds lighting worlds through their factory functions and checks the values they start with,
 * what a reset empties, how keys and steps behave, and how creation copes with failing
 * allocations. A recording allocator runs underneath: most world tests read its live block count
 * before and after, so ownership is proved by the balance rather than by looking into the world.
 * The tests on WorldTest hand a filled creation struct to Create, which takes over its helper
 * objects when it succeeds. Those on ContextWorldTest go through a context and its settings words
 * instead, and look for leftover blocks at teardown.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <cstring>

namespace
{

// Reports a chosen worker count, which decides how many contexts and blocks the world makes. Run
// drops the job, so a test that needs work to happen has to use the default runner.
class CountingRunner : public LightingJobRunner
{
public:
    explicit CountingRunner(int32_t workers) : m_Workers(workers) {}
    int32_t WorkerCount() override { return m_Workers; }
    void Run(LightingWorkerContext*, const LightingJobDescription&) override {}

private:
    int32_t m_Workers;
};

// Lets work go on forever. It also fills the extension slot of the creation struct, where the
// tests need just a live object the world has to release.
class QuietStop : public LightingStopQuery
{
public:
    void UpdateStarting() override {}
    bool ShouldStop() override { return false; }
};

// Notes each key passed to Operation4, so a test can see which removals reached the system and how
// often.
class KeyedSystem : public LightingSystem
{
public:
    KeyedSystem() : LightingSystem(0) {}
    bool Operation4(uint32_t key) override
    {
        keys.push_back(key);
        return true;
    }
    std::vector<uint32_t> keys;
};

class WorldTest : public LightingObjectsTest
{
protected:
    // Each call allocates fresh helpers, two or three with a stop query or runner and one at the
    // least. They belong to the world once Create succeeds; if it returns null the caller must
    // release them. Zero workers leaves the runner null, which asks the world for its default one.
    LightingWorldCreation Creation(int32_t workers, bool withStop = true)
    {
        LightingWorldCreation creation{};
        for (int i = 0; i < 5; ++i)
            creation.parameters[i] = 10 + i;
        creation.creationByte = 1;
        creation.jobRunner = workers > 0 ? CreateLightingObject<CountingRunner>(__FILE__, __LINE__, "test", workers) : nullptr;
        creation.stopQuery = withStop ? CreateLightingObject<QuietStop>(__FILE__, __LINE__, "test") : nullptr;
        creation.extension = CreateLightingObject<QuietStop>(__FILE__, __LINE__, "test");
        creation.further[0] = 12;
        creation.further[1] = 13;
        return creation;
    }
    // A light entry with its descriptor copy, as the light registries keep them.
    LightingLightEntry* Light()
    {
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        // The handle is a block of its own, so a map that frees the entry alone leaves one live
        // block behind and breaks the balance.
        entry->handle = LightingRuntimeAllocate(64, 16, __FILE__, __LINE__, "test");
        return entry;
    }
};

} // namespace

// Word i holds 100 + i, so each result names the word it came from: parameters[0] is 105 and thus
// word 5, parameters[4] is 114 and thus word 14.
TEST(WorldCreation, SettingsWordsInTheirOrder)
{
    uintptr_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = uintptr_t(100 + i);
    // Wider than a byte on purpose: creationByte keeps the low eight bits, 0x34, and drops 0x12.
    words[15] = 0x1234;
    const LightingWorldCreation c = LightingWorldCreationFromSettings(words);
    const int32_t expected[5] = {105, 102, 103, 104, 114};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.parameters[i], expected[i]);
    EXPECT_EQ(c.creationByte, 0x34);
    // The pointers are just numbers here and are compared as such; following one would crash.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.statistics), 108u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.extension), 111u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.jobRunner), 109u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.stopQuery), 110u);
    EXPECT_EQ(c.further[0], 112);
    EXPECT_EQ(c.further[1], 113);
}

TEST_F(WorldTest, ConstructionValues)
{
    // Read before Creation runs, so the three helpers count too and Destroy must free them to get
    // back to this number.
    const int start = allocator.LiveBlocks();
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(Creation(3));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->ReleaseList().Capacity(), 4);
    EXPECT_EQ(world->ReleaseLock().SpinCount(), 4000);
    const LightingWorldSettings& s = world->Settings();
    EXPECT_EQ(s.stepLimit, 1);
    const float floats[6] = {1.0f, kLightingWorldSettingC1, 1.0f, kLightingWorldSettingC2, 1.0f, 0.0f};
    const uint8_t flags[6] = {0, 0, 1, 1, 1, 0};
    // Compared byte for byte, so the floats must match exactly, with no tolerance.
    EXPECT_EQ(std::memcmp(s.floats, floats, sizeof(floats)), 0);
    EXPECT_EQ(std::memcmp(s.flags, flags, sizeof(flags)), 0);
    for (int map = 0; map < LightingWorld::kMapCount; ++map)
        EXPECT_EQ(world->Map(map).Count(), 0);
    // A new tree already holds one node, key 0 with count -1. Reset returns to this state and
    // RemoveKey(0) leaves it alone.
    ASSERT_EQ(world->SchedulingTree().Count(), 1);
    EXPECT_EQ(world->SchedulingTree().At(0).key, 0u);
    EXPECT_EQ(world->SchedulingTree().At(0).count, -1);
    EXPECT_EQ(world->ChangeRecords().Capacity(), 4);
    EXPECT_EQ(world->CommandRing().Capacity(), 16384u);
    EXPECT_EQ(world->CommandRing().Alignment(), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(world->CommandRing().Data()) % 16, 0u);
    EXPECT_TRUE(world->ChangesPending());
    EXPECT_FALSE(world->IsThreaded());
    EXPECT_EQ(world->CreationParameter(4), 14);
    EXPECT_EQ(world->CreationByte(), 1);
    EXPECT_EQ(world->FurtherParameter(1), 13);
    EXPECT_NE(world->BlockFormat(), nullptr);
    // Descriptor sizes by the kind in the first word, as the list preparation
    // lays the descriptions out; an unknown kind is 0.
    const struct
    {
        uint32_t kind;
        uint32_t size;
    } kinds[] = {{0, 96}, {1, 64}, {2, 64}, {5, 144}, {6, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& entry : kinds)
        EXPECT_EQ(world->BlockFormat()->DescriptorSize(&entry.kind), entry.size) << entry.kind;

    // One context {world, stop query, i} and one zeroed block per worker.
    ASSERT_EQ(world->WorkerCount(), 3);
    // Asserted rather than expected, because the loop below indexes three contexts and blocks.
    ASSERT_EQ(world->WorkerBlocks().Count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(world->WorkerContexts()[i].world, world);
        EXPECT_EQ(world->WorkerContexts()[i].stopQuery, world->StopQuery());
        EXPECT_EQ(world->WorkerContexts()[i].index, i);
        EXPECT_EQ(world->WorkerBlocks()[i]->first, nullptr);
        EXPECT_EQ(world->WorkerBlocks()[i]->second, nullptr);
    }
    // Everything goes with the world, the owned buffers of its worker blocks too.
    // (the system steps' visibility table and work buffer, counted arrays).
    world->WorkerBlocks()[1]->first = AllocateCountedArrayBlock(4, sizeof(uintptr_t), 16, __FILE__, __LINE__, "test");
    world->WorkerBlocks()[2]->second = AllocateCountedArrayBlock(64, 1, 16, __FILE__, __LINE__, "test");
    // The maps take ownership of light entries: the test frees neither the entries nor their
    // handles, and the final balance requires the world to do so.
    world->Map(5).Insert(LightingObjectId::FromWords(1, 0, 0, 0), Light());
    world->Map(7).Insert(LightingObjectId::FromWords(2, 0, 0, 0), Light());
    world->SetLightArray(static_cast<void**>(AllocateCountedArrayBlock(2, sizeof(void*), 16, __FILE__, __LINE__, "test")));
    world->ChangeRecords().PushBack(LightingChangeRecord{});
    RuntimeLightingWorld::Destroy(world);
    EXPECT_EQ(allocator.LiveBlocks(), start);
}

TEST_F(WorldTest, WithoutAJobRunnerADefaultOneServes)
{
    // Both runner and stop query are null. The first is replaced by a default with one worker, the
    // second stays null and reaches the context that way.
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(Creation(0, false));
    ASSERT_NE(world->JobRunner(), nullptr);
    EXPECT_EQ(world->WorkerCount(), 1);
    EXPECT_EQ(world->WorkerContexts()[0].stopQuery, nullptr);
    int ran = 0;
    // The lambda captures nothing so that it converts to a plain function pointer; the counter
    // travels through the user pointer. Reading it right after Run relies on the job being
    // finished when Run returns.
    world->JobRunner()->Run(world->WorkerContexts(), {[](LightingWorkerContext*, void* user) { ++*static_cast<int*>(user); }, &ran});
    EXPECT_EQ(ran, 1);
    RuntimeLightingWorld::Destroy(world);
}

TEST_F(WorldTest, ResetsEmptyWhatTheyOwn)
{
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(Creation(2));
    // Null values are stored on purpose: Reset has to empty these maps without following what they
    // hold.
    for (int map : {0, 2, 3, 4})
        world->Map(map).Insert(LightingObjectId::FromWords(uint32_t(map), 0, 0, 0), nullptr);
    // Map 1 is the one Reset keeps, so its entry is still there for Destroy to deal with.
    world->Map(1).Insert(LightingObjectId::FromWords(9, 0, 0, 0), nullptr);
    world->Map(6).Insert(LightingObjectId::FromWords(6, 0, 0, 0), Light());
    // Adds a second node to the tree, which Reset must remove while keeping the one for key 0.
    world->SetKeyValue(5, 2);
    class Listener : public LightingChangeListener
    {
        void ReceiveChanges(const void*, int32_t) override {}
        void ReceiveChangesFromProvider(void*) override {}
        void Notify(uint32_t, float) override {}
    } listener;
    // The listener lives on the stack and is merely pointed at; Reset forgets the pointer and must
    // not free it.
    world->SetChangeListener(&listener);
    world->WorkList().PushBack({1, nullptr});
    world->SetUpdateState(4);
    world->SetLightCount(3);
    // The array passes to the world, so Reset has to free it as well as clear the pointer.
    world->SetLightArray(static_cast<void**>(AllocateCountedArrayBlock(2, sizeof(void*), 16, __FILE__, __LINE__, "test")));

    world->Reset();
    for (int map : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(world->Map(map).Count(), 0) << map;
    EXPECT_EQ(world->Map(1).Count(), 1) << "the cube maps stay";
    ASSERT_EQ(world->SchedulingTree().Count(), 1);
    EXPECT_EQ(world->SchedulingTree().At(0).count, -1);
    EXPECT_EQ(world->ChangeListener(), nullptr);
    EXPECT_EQ(world->WorkList().Count(), 0);
    EXPECT_EQ(world->UpdateState(), 0);
    EXPECT_EQ(world->LightCount(), 0u);
    EXPECT_EQ(world->LightArray(), nullptr);
    RuntimeLightingWorld::Destroy(world);
}

TEST_F(WorldTest, SchedulingKeys)
{
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(Creation(1));
    KeyedSystem a, b;
    world->Map(0).Insert(LightingObjectId::FromWords(1, 0, 0, 0), &a);
    world->Map(0).Insert(LightingObjectId::FromWords(2, 0, 0, 0), &b);
    world->SetKeyValue(7, 3);
    // Setting a key again overwrites its count, 3 then 5, and adds no node: the tree holds keys 0
    // and 7, two in all.
    world->SetKeyValue(7, 5);
    ASSERT_NE(world->SchedulingTree().Find(7), nullptr);
    EXPECT_EQ(world->SchedulingTree().Find(7)->count, 5);
    EXPECT_EQ(world->SchedulingTree().Count(), 2);

    // Key 0 cannot be removed: the tree keeps both nodes and the systems hear nothing.
    world->RemoveKey(0);
    EXPECT_TRUE(a.keys.empty());
    EXPECT_EQ(world->SchedulingTree().Count(), 2);
    // Removing a real key first has to reach every system in map 0, once each, and the node is
    // gone afterwards.
    world->RemoveKey(7);
    EXPECT_EQ(a.keys, std::vector<uint32_t>{7});
    EXPECT_EQ(b.keys, std::vector<uint32_t>{7});
    EXPECT_EQ(world->SchedulingTree().Find(7), nullptr);
    // Both systems are on the stack, so the map is emptied before the world goes. Keys and values
    // are separate arrays and have to be cleared together to stay matched.
    world->Map(0).Keys().Clear();
    world->Map(0).Values().Clear();
    RuntimeLightingWorld::Destroy(world);
}

TEST_F(WorldTest, StepsCloseThemselves)
{
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(Creation(1));
    // With no worker thread the request runs the step inside the call, so nothing is pending when
    // it returns.
    world->RequestStep();
    EXPECT_EQ(world->PendingSteps(), 0) << "unthreaded: the step ran at once";
    EXPECT_TRUE(world->StepFinished());
    EXPECT_FALSE(world->StopWorker()) << "no worker runs";
    RuntimeLightingWorld::Destroy(world);
}

TEST_F(WorldTest, EveryAllocationMayFail)
{
    int total = 0;
    {
        const LightingWorldCreation creation = Creation(2);
        // Read after Creation, so total covers the allocations of the world alone and not those of
        // its helpers.
        const int before = allocator.allocations;
        RuntimeLightingWorld::Destroy(RuntimeLightingWorld::Create(creation));
        total = allocator.allocations - before;
    }
    // Guards the loop below: a total near zero would let it pass without trying much.
    ASSERT_GT(total, 10);
    for (int failing = 1; failing <= total; ++failing)
    {
        // Cleared each round, so a report counted below belongs to this round's failure.
        RecordedReports::All().clear();
        const LightingWorldCreation creation = Creation(2);
        const int start = allocator.LiveBlocks();
        // failAt is a running number, not an offset: with 50 allocations made so far and failing
        // at 3, the 53rd is refused.
        allocator.failAt = allocator.allocations + failing;
        RuntimeLightingWorld* world = RuntimeLightingWorld::Create(creation);
        // Switched off before the world is used, so exactly one allocation fails per round.
        allocator.failAt = 0;
        if (world)
        {
            // A list, block or runner that could not be had is reported; the world goes on.
            EXPECT_GE(RecordedReports::Count(16), 1) << "allocation " << failing;
            // A world that lacks one of its parts must still survive a step, a reset and its
            // destruction.
            world->RequestStep();
            world->Reset();
            RuntimeLightingWorld::Destroy(world);
        }
        else
        {
            // Create returned null and took nothing over, so the helpers are still the test's to
            // release.
            LightingObject::Release(creation.jobRunner);
            LightingObject::Release(creation.stopQuery);
            LightingObject::Release(creation.extension);
        }
        // The three helpers were already live when start was read and are gone on either path,
        // hence three fewer.
        EXPECT_EQ(allocator.LiveBlocks(), start - 3) << "allocation " << failing;
    }
}

// A probe world first shows which allocation belongs to the default runner; a second world, built
// the same way, then has that one refused.
TEST_F(WorldTest, AWorldWithoutAnyJobRunnerDoesNoWork)
{
    const LightingWorldCreation creation = Creation(0, false);
    // The world's own block, then its lists; the default runner comes after them.
    int runnerAllocation = 0;
    {
        const int before = allocator.allocations;
        RuntimeLightingWorld* probe = RuntimeLightingWorld::Create(creation);
        // Finds the first call with the runner's label and turns its index into a count from 1. If
        // 20 calls came before and the match is at index 27, the result is 8, the eighth
        // allocation of Create.
        for (size_t i = size_t(before); i < allocator.calls.size(); ++i)
            if (allocator.calls[i].label == "ScheduledLightingWorld" && runnerAllocation == 0)
                runnerAllocation = int(i) + 1 - before;
        probe->~RuntimeLightingWorld();
        LightingRuntimeFree(probe, __FILE__, __LINE__, "test");
    }
    ASSERT_GT(runnerAllocation, 0);
    RecordedReports::All().clear();
    // The first creation's extension went to the probe world, so a new one is needed. It is made
    // before failAt is worked out, which keeps its own allocation out of the count.
    const LightingWorldCreation again = Creation(0, false);
    allocator.failAt = allocator.allocations + runnerAllocation;
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(again);
    allocator.failAt = 0;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->JobRunner(), nullptr);
    EXPECT_EQ(world->WorkerCount(), 0);
    EXPECT_GE(RecordedReports::Count(16), 1);
    // With no workers the step has nothing to run on, yet it must still count as finished, or a
    // caller waiting for it would hang.
    world->RequestStep();
    EXPECT_TRUE(world->StepFinished());
    RuntimeLightingWorld::Destroy(world);
}

TEST_F(WorldTest, MeasureSystemUpdateRecordsUnderTheDataId)
{
    // Static so that the hook, a lambda without captures, can write to it.
    static LightingSolveRequest seen;
    LightingIntegrationHooks hooks = RecordingHooks::Table();
    hooks.runLightingTimedSolve = [](void* request, uint32_t* ticks) {
        // Copies the whole request, so the checks below do not depend on how long the caller keeps
        // it. The tick value written next has its top bit set: read as signed it would be -16
        // instead of 4294967280.
        seen = *static_cast<LightingSolveRequest*>(request);
        *ticks = 0xFFFFFFF0u;
        return true;
    };
    SetLightingIntegrationHooks(&hooks);
    LightingTimingStats* stats = CreateLightingObject<LightingTimingStats>(__FILE__, __LINE__, "test");
    LightingWorldCreation creation = Creation(1);
    creation.statistics = stats;
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(creation);

    const LightingObjectId dataId = LightingObjectId::FromWords(5, 6, 7, 8);
    // The id at the start of the data is the key under which the measurement is stored.
    std::memcpy(data, &dataId, sizeof(dataId));
    LightingSystem* system = LightingSystem::Create(0);
    // Without a surface set there is nothing to solve, and no entry may appear under the id.
    world->MeasureSystemUpdate(system);
    EXPECT_EQ(stats->KeyedIndex(1, dataId), -1) << "no active surface set";

    LightingSurfaceSet* set = LightingSurfaceSet::Create(data, nullptr, 6, false);
    system->SetSingleSurfaceSet(set);
    world->MeasureSystemUpdate(system);
    // Same pointer, not equal contents: the solve works on the caller's data directly.
    EXPECT_EQ(seen.data, data);
    EXPECT_EQ(seen.encodingFactor, world->Settings().floats[2]);
    LightingStatistic statistic;
    ASSERT_TRUE(stats->Keyed(1, dataId, 2, statistic));
    EXPECT_EQ(statistic.count, 1u);
    EXPECT_DOUBLE_EQ(statistic.last, TicksToTime(0xFFFFFFF0u)) << "the ticks read without sign";

    // The system goes first because it still refers to the set.
    LightingObject::Release(system);
    LightingObject::Release(set);
    RuntimeLightingWorld::Destroy(world);
    // The world does not own its statistics, so they outlive it and are taken down by hand,
    // destructor first and then the block.
    stats->~LightingTimingStats();
    LightingRuntimeFree(stats, __FILE__, __LINE__, "test");
}

namespace
{
// Stands in for raw object data: 64 bytes aligned to 16, with the id in the first word and zeros
// after it.
struct alignas(16) ContextWorldBlob
{
    uint32_t words[16] = {};
    explicit ContextWorldBlob(uint32_t id) { words[0] = id; }
};

// Installs the allocator and the world factory for each test and removes both afterwards. The live
// count must then be zero, so a test has to release its context before it ends.
class ContextWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLightingRuntimeAllocator(&allocator);
        InstallRuntimeLightingWorldFactory();
    }
    void TearDown() override
    {
        SetLightingWorldFactory(nullptr);
        SetLightingRuntimeAllocator(nullptr);
        EXPECT_EQ(allocator.LiveBlocks(), 0);
        EXPECT_EQ(allocator.strayFrees, 0);
    }
    RecordingAllocator allocator;
};

TEST_F(ContextWorldTest, TheContextsWorldIsBuiltFromItsSettingsWords)
{
    // Lives on the stack and is declared before the context, so it outlasts it; neither context
    // nor world may free it.
    LightingTimingStats statistics;
    LightingContextSettings settings{};
    for (int i = 0; i < 16; ++i)
        settings.words[i] = uintptr_t(20 + i);
    settings.words[0] = 0;
    settings.words[1] = 0;
    // Words 8 to 11 are read as pointers, so the filler numbers must give way to a real address or
    // null before anything follows them.
    settings.words[8] = reinterpret_cast<uintptr_t>(&statistics);
    settings.words[9] = 0;
    settings.words[10] = 0;
    settings.words[11] = 0;
    settings.words[15] = 0x1FF;
    WorldLightingContext* context = WorldLightingContext::Create(settings, nullptr);
    ASSERT_NE(context, nullptr);
    // The cast yields null unless the installed factory built the runtime type.
    auto* world = dynamic_cast<RuntimeLightingWorld*>(context->World());
    ASSERT_NE(world, nullptr);
    // Source word of each parameter: the first comes from word 5 and must be 25, the last from
    // word 14 and must be 34.
    const int order[5] = {5, 2, 3, 4, 14};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(world->CreationParameter(i), int32_t(20 + order[i]));
    EXPECT_EQ(world->CreationByte(), 0xFF);
    EXPECT_EQ(world->Statistics(), &statistics);
    EXPECT_EQ(world->FurtherParameter(0), 32);
    EXPECT_EQ(world->FurtherParameter(1), 33);
    // Word 9 was null, so the default runner has to have been put in.
    EXPECT_NE(world->JobRunner(), nullptr);
    context->Update();
    LightingObject::Release(context);
}

TEST_F(ContextWorldTest, AContextWithEveryKindOfObjectIsDestroyedAfterItsWorld)
{
    // The world goes before the objects its registries point at; it must
    // not touch them on its way out.
    LightingContextSettings settings{};
    settings.words[7] = 1;
    WorldLightingContext* context = WorldLightingContext::Create(settings, nullptr);
    ASSERT_NE(context, nullptr);
    auto* world = static_cast<LightingWorld*>(context->World());
    ContextWorldBlob system(1), instance(2);
    LightingSystem* made = context->CreateSystem(LightingObjectId::FromWords(1, 0, 0, 0), &system, 0);
    ASSERT_NE(made, nullptr);
    // The test registers the objects itself, so the world holds pointers to things the context
    // owns.
    world->Map(LightingWorld::kSystemMap).Insert(made->Id(), made);
    LightingVolumeDescription volume{};
    volume.id = LightingObjectId::FromWords(3, 0, 0, 0);
    volume.size[0] = volume.size[1] = volume.size[2] = 2;
    LightingVolume* madeVolume = context->CreateVolume(volume, false);
    ASSERT_NE(madeVolume, nullptr);
    world->Map(LightingWorld::kVolumeMap).Insert(volume.id, madeVolume);
    // Without an integration instances and probe sets refuse their data.
    EXPECT_EQ(context->CreateInstance(&instance), nullptr);
    context->Update();
    // Releasing the context takes down world and objects together; teardown then checks that no
    // block is left.
    LightingObject::Release(context);
}
} // namespace
