/*
 * Runs the whole lighting update of a system: solving direct light per key, composing into the
 * back result, swapping it to the front, notifying and updating the follow-on target. SetUp builds
 * a row of eight unit cells and a world with one directional and one point light; MakeSystem then
 * binds systems to that layout with known output values. Hooks count their calls in atomics, so a
 * test can tell a composed step from a skipped one. Most tests call UpdateSystemLighting directly
 * with a worker block, one uses two threads of its own, and the last goes through Update and a
 * two-worker runner.
 */
#include "../../LightSceneFixtures.h"
#include "../../SystemLayoutWriter.h"
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace system_update_step_test
{

using light_scene_fixtures::LightSet;
using light_scene_fixtures::V;
using system_layout_writer::Quad;

constexpr uint32_t kStepCells = 8;
// Key of the directional light. The point light has key 0, so a solve has two separate blocks to
// fill.
constexpr uint32_t kSecondKey = 5;

class StepWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    // Can be called from two workers at once, hence the atomic members.
    void SystemChanged(LightingSystem*, bool lightSetChanged) override
    {
        ++changedCalls;
        lastLightSetChanged = lightSetChanged;
    }
    void SetReportCounter(uint32_t counter) { m_ReportCounter = counter; }
    void AddChangeRecord() { m_ChangeRecords.PushBack(LightingChangeRecord{}); }
    LightingWorldSettings& MutableSettings() { return m_Settings; }
    std::atomic<int> changedCalls{0};
    std::atomic<bool> lastLightSetChanged{false};
};

// A runtime data array of n elements of the format, 16-byte aligned.
struct StepArray
{
    std::vector<Quad> storage;
    // Storing 16-byte quads gives the alignment. Dividing by 16 and adding 1 rounds the size up
    // and leaves a spare quad when it already fits: 8 elements of 4 bytes take 32 bytes beyond the
    // header and get at least that.
    StepArray(uint32_t count, int32_t format, size_t elementSize)
        : storage((kComposeArrayHeaderSize + elementSize * count) / 16 + 1, Quad{})
    {
        std::memcpy(data() + kComposeArrayCountOffset, &count, 4);
        std::memcpy(data() + kComposeArrayFormatOffset, &format, 4);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    // Steps by four floats, so it fits only the arrays with 16-byte elements: the two results and
    // the light.
    const float* Element(uint32_t i) { return reinterpret_cast<const float*>(data() + kComposeArrayHeaderSize) + 4 * i; }
};

// Atomic: the steps of one test may run on two threads.
struct StepCounts
{
    std::atomic<int> finishes{0};
    std::atomic<int> targetsFromRecords{0};
    std::atomic<int> targetsFromInterface{0};
    std::atomic<bool> lastForce{false};
    std::atomic<int> notifications{0};

    void Reset()
    {
        // Atomics cannot be copied, so the struct is reset member by member and not by assigning a
        // fresh one.
        finishes = targetsFromRecords = targetsFromInterface = notifications = 0;
        lastForce = false;
    }
};
StepCounts g_StepCounts;

// The recording allocator behind a lock, for steps on two threads at once.
class LockedAllocator : public LightingRuntimeAllocator
{
public:
    // Holds a reference, so the inner allocator must outlive this one. Blocks pass through
    // unchanged, which lets one taken here be freed through the inner allocator later.
    explicit LockedAllocator(LightingRuntimeAllocator& inner) : m_Inner(inner) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inner.Allocate(size, alignment, file, line, label);
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Inner.Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Inner.Reallocate(block, size, alignment, file, line, label);
    }

private:
    LightingRuntimeAllocator& m_Inner;
    std::mutex m_Mutex;
};

class SystemUpdateStepTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        g_StepCounts.Reset();
        // Matches the 64 visibility bytes that MakeSystem passes for a slot.
        RecordingHooks::S().slotSize = 64;
        LightingIntegrationHooks table = RecordingHooks::Table();
        // A keyed block is an array header followed by four floats per cell, which is how Cells
        // reads it.
        table.lightingDataKeyedBlockSize = [](const void*, int32_t) {
            return int32_t(kComposeArrayHeaderSize + 16 * kStepCells);
        };
        table.buildLightingDataKeyedBlock = [](void* block, const void*, int32_t) {
            // Starts from zero, so a cell that no light reaches stays exactly 0.
            std::memset(block, 0, kComposeArrayHeaderSize + 16 * kStepCells);
            const uint32_t count = kStepCells;
            std::memcpy(static_cast<uint8_t*>(block) + kComposeArrayCountOffset, &count, 4);
            return block;
        };
        table.getColourOutputSize = [](const void*) { return int32_t(32 + 4 * kStepCells); };
        table.getHalfOutputSize = [](const void*) { return int32_t(32 + 8 * kStepCells); };
        table.getByteOutputSize = [](const void*) { return int32_t(32 + kStepCells); };
        // The change summed after the cells, in the second-to-last element's fourth lane.
        table.finishOutputArray = [](const void*, void* output) -> void* {
            ++g_StepCounts.finishes;
            float* cells = reinterpret_cast<float*>(static_cast<uint8_t*>(output) + kComposeArrayHeaderSize);
            float sum = 0;
            for (uint32_t i = 0; i < kStepCells; ++i)
                sum += cells[4 * i + 3];
            // Clears the two elements after the cells before writing the sum. The result arrays
            // are made with kStepCells + 2 elements for this; with fewer, the hook would write
            // past them.
            std::memset(cells + 4 * kStepCells, 0, 32);
            cells[4 * kStepCells + 3] = sum;
            // The end of the array: eight cells and two extra elements on.
            return cells + 4 * (kStepCells + 2);
        };
        table.updateTargetFromRecords = [](const void*, void*, const void*, int32_t, bool force) {
            ++g_StepCounts.targetsFromRecords;
            g_StepCounts.lastForce = force;
            return true;
        };
        table.updateTargetFromInterface = [](const void*, void*, void*, bool force) {
            ++g_StepCounts.targetsFromInterface;
            g_StepCounts.lastForce = force;
            return true;
        };
        SetLightingIntegrationHooks(&table);
        system_layout_writer::InstallFakeSystemHooks();

        system_layout_writer::LayoutPlan plan;
        // The root box spans x from 0 to 8, and cell t covers t to t + 1, so a cell index is also
        // its place along x.
        plan.rootMax[0] = float(kStepCells);
        for (uint32_t t = 0; t < kStepCells; ++t)
        {
            system_layout_writer::CellPlan cell;
            cell.min[0] = float(t);
            cell.max[0] = float(t + 1);
            // Two records per cell, with normals that differ slightly, the second tilted by 0.1 in
            // x.
            for (int r = 0; r < 2; ++r)
            {
                system_layout_writer::RecordPlan record;
                const float down[3] = {0.1f * float(r), 0.0f, -1.0f};
                system_layout_writer::EncodeNormal(down, record.normal);
                // The largest value is 60 x 3 + 20 = 200, so the coordinates fit in a byte.
                for (int k = 0; k < 4; ++k)
                    record.x[k] = record.y[k] = uint8_t(60 * k + 20 * r);
                cell.records.push_back(record);
            }
            plan.cells.push_back(cell);
        }
        layout = system_layout_writer::WriteLayout(plan);

        LightingWorldCreation creation{};
        creation.statistics = &statistics;
        // A virtual call made from SetUp, where the derived fixture's override is already in
        // effect.
        creation.jobRunner = MakeJobRunner();
        world = CreateLightingObject<StepWorld>(__FILE__, __LINE__, "test", creation);
        ASSERT_NE(world, nullptr);
        world->MutableSettings().floats[1] = 2.0f;
        world->SetKeyValue(kSecondKey, 1);

        // Registry A: a directional light of key 5; registry B: a point light of key 0.
        lights.Directional(V(0.2f, 0, -1));
        lights.Point(V(2, 0.5f, 1), 3);
        AddLight(LightingWorld::kLightMapA, 1, lights.handles[0], sizeof(DirectionalLightDescriptor), kSecondKey);
        AddLight(LightingWorld::kLightMapB, 2, lights.handles[1], sizeof(PointLightDescriptor), 0);
        // Both lights must be in their maps first: the array is sized and then filled from them,
        // and the tests expect two handles in it.
        world->SizeLightHandleArray();
        world->GatherLightHandles();
        // Both arrays start null and are made by the update. They belong to whoever holds the
        // block, so TearDown frees them before the block itself.
        block = static_cast<LightingWorkerBlock*>(LightingRuntimeAllocate(sizeof(LightingWorkerBlock), 16, __FILE__, __LINE__, "test"));
        *block = LightingWorkerBlock{nullptr, nullptr};
    }

    void TearDown() override
    {
        FreeCountedArray(block->first, __FILE__, __LINE__, "test");
        FreeCountedArray(block->second, __FILE__, __LINE__, "test");
        LightingRuntimeFree(block, __FILE__, __LINE__, "test");
        // Systems are released while the world is still there.
        for (LightingSystem* system : systems)
            LightingObject::Release(system);
        RuntimeLightingWorld::Destroy(world);
        // The world points at the statistics, so they are emptied only after it is destroyed.
        // Rebuilding the member in place leaves a live object for the fixture's destructor.
        statistics.~LightingTimingStats();
        new (&statistics) LightingTimingStats();
        // The hooks are global and would otherwise stay installed for the next test.
        SetSystemDirectLightHooks(nullptr);
        LightingObjectsTest::TearDown();
    }

    // The world's job runner; null: the world makes its one-worker default.
    virtual LightingJobRunner* MakeJobRunner() { return nullptr; }

    // The size has to be that of the concrete descriptor: the parameter is the common
    // RuntimeLight, and copying only that much would cut off the rest. Entry and descriptor are
    // runtime allocations handed over to the world's map; the fixture does not free them.
    void AddLight(int map, uint32_t id, const RuntimeLight* descriptor, size_t size, uint32_t key)
    {
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, "test");
        std::memcpy(entry->handle, descriptor, size);
        entry->key = key;
        // Shares bit 0 with the layer mask that MakeSystem gives a system; without a common bit
        // the light would not apply to it.
        entry->layerMask = 1;
        entry->changed = 0;
        world->Map(map).Insert(LightingObjectId::FromWords(id, 0, 0, 0), entry);
    }

    // A system over the layout with slots for both lights (visibility bytes
    // 0x80), output arrays fed from white colours, and two results.
    struct StepSystem
    {
        // Holds the memory the system points into, so it must stay in place for as long as the
        // system is stepped.
        system_layout_writer::FakeSystemData data;
        StepArray colour{kStepCells, 0, 4}, emission{kStepCells, 1, 8}, weight{kStepCells, 0, 1};
        // The results have two more elements than there are cells, for the values
        // finishOutputArray appends.
        StepArray front{kStepCells + 2, 0, 16}, back{kStepCells + 2, 0, 16}, light{kStepCells, 0, 16};
        LightingSystem* system = nullptr;
    };

    LightingSystem* MakeSystem(StepSystem& s, uint32_t id, uint32_t word)
    {
        // The id goes into the first byte and must stay below 256. It then equals FromWords(id, 0,
        // 0, 0), the key used for the system map below.
        s.data.id[0] = uint8_t(id);
        s.data.layout = layout.data();
        LightingSystem* system = LightingSystem::Create(0);
        systems.push_back(system);
        system->Bind(&s.data, 0, 0);
        // Id 1 is the directional light of registry A.
        system->LightTables().lightIds.PushBack(LightingObjectId::FromWords(1, 0, 0, 0));
        system->LightTables().layerMask = 1;
        alignas(16) uint8_t visibility[64];
        std::memset(visibility, 0x80, sizeof(visibility));
        // Slots 0 and 1, one for each light.
        system->SetSlotBlock(visibility, 0);
        system->SetSlotBlock(visibility, 1);
        // Selects how the visibility bytes are read, so two systems over the same bytes can end up
        // with different light.
        system->VisibilityWords().PushBack(word);
        // Bytes of 255 are full white, so the colour factor drops out of the expected result.
        std::memset(s.colour.data() + kComposeArrayHeaderSize, 255, 4 * kStepCells);
        for (uint32_t i = 0; i < kStepCells; ++i)
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<float*>(s.light.data() + kComposeArrayHeaderSize)[4 * i + c] = 0.5f;
        LightingOutputSource source{[](void*) { ++g_StepCounts.notifications; }, nullptr, s.colour.data(),
                                    s.emission.data(), s.weight.data(), 0};
        system->CreateOutputBuffers()->SetSource(source, &s.data);
        system->SetResults(s.front.data(), s.back.data());
        system->SetComposeLight(s.light.data());
        system->SetIntensity(1.5f);
        // Lets the world's own update cycle find the system; the direct calls do not depend on it.
        world->Map(LightingWorld::kSystemMap).Insert(LightingObjectId::FromWords(id, 0, 0, 0), system);
        s.system = system;
        return system;
    }

    // Returns -1 when nothing was recorded, so a check for at least 0 means that the slot was
    // written. In that case the count is left as the caller set it.
    double Slot(const StepSystem& s, int32_t slot, uint64_t* count = nullptr)
    {
        LightingObjectId id;
        std::memcpy(&id, s.data.id, sizeof(id));
        LightingStatistic statistic;
        if (!statistics.Keyed(1, id, slot, statistic))
            return -1.0;
        if (count)
            *count = statistic.count;
        return statistic.last;
    }

    // The lookup can create the block for a key that has none, so check BlockKeys before calling
    // this.
    static const float* Cells(LightingSystem* system, uint32_t key)
    {
        return reinterpret_cast<const float*>(static_cast<uint8_t*>(system->FindOrCreateKeyedBlock(key)) +
                                              kComposeArrayHeaderSize);
    }

    system_layout_writer::LayoutBlock layout;
    LightingTimingStats statistics;
    StepWorld* world = nullptr;
    LightSet lights;
    LightingWorkerBlock* block = nullptr;
    std::vector<LightingSystem*> systems;
};

TEST_F(SystemUpdateStepTest, SolvesEveryKeyInUseComposesIntoTheBackResultAndSwaps)
{
    StepSystem s;
    LightingSystem* system = MakeSystem(s, 10, 1);
    world->UpdateSystemLighting(system, block);

    // Both keys solved, in ascending order: key 0 lit by the point light, key 5 by the directional one.
    ASSERT_EQ(system->BlockKeys().Count(), 2);
    EXPECT_EQ(system->BlockKeys()[0], 0u);
    EXPECT_EQ(system->BlockKeys()[1], kSecondKey);
    const float* point = Cells(system, 0);
    const float* directional = Cells(system, kSecondKey);
    EXPECT_GT(point[0], 0.0f);
    // Cell 7 lies at x 7 to 8, far from the point light at x 2, while the directional light
    // reaches it as well.
    EXPECT_EQ(point[4 * 7], 0.0f);
    EXPECT_GT(directional[4 * 7], 0.0f);

    // The work buffer is exactly the solve's size; the table holds every light.
    const uint32_t n = 2;
    const RuntimeLight* handles[2] = {static_cast<const RuntimeLight*>(world->LightArray()[0]),
                                      static_cast<const RuntimeLight*>(world->LightArray()[1])};
    // The order of the two handles is the world's own, so the size is computed from the same array
    // the step used.
    EXPECT_EQ(CountedArrayHeader(block->second)->count, DirectLightingWorkBufferSize(handles, n));
    EXPECT_GE(CountedArrayHeader(block->first)->count, n);

    // The back result became the front one: Q x L + S through white colours.
    EXPECT_EQ(system->FrontResult(), s.back.data());
    EXPECT_EQ(system->BackResult(), s.front.data());
    for (uint32_t i = 0; i < kStepCells; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(s.back.Element(i)[c], 1.5f * 2.0f * 0.5f + point[4 * i + c] + directional[4 * i + c], 1e-5)
                << "cell " << i << " lane " << c;
    EXPECT_EQ(g_StepCounts.finishes, 1);
    EXPECT_EQ(g_StepCounts.notifications, 1);
    // These values vary from run to run, so only their presence is checked.
    EXPECT_GE(Slot(s, 1), 0.0);
    EXPECT_GE(Slot(s, 3), 0.0);
    EXPECT_GE(Slot(s, 6), 0.0);
    EXPECT_EQ(RecordedReports::Count(16), 0);
}

TEST_F(SystemUpdateStepTest, AHoldWordOnlyMarksTheFrontResultAndRecordsZero)
{
    StepSystem s;
    LightingSystem* system = MakeSystem(s, 11, 0);
    system->SetHoldWord(1);
    world->UpdateSystemLighting(system, block);
    uint32_t flag;
    // The step writes its mark into the array header of the result already in front and leaves the
    // cells to themselves.
    std::memcpy(&flag, s.front.data() + kComposeArrayCurrentOffset, 4);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(system->BlockKeys().Count(), 0);
    EXPECT_EQ(system->FrontResult(), s.front.data());
    EXPECT_EQ(g_StepCounts.finishes, 0);
    EXPECT_EQ(Slot(s, 1), 0.0);
    EXPECT_EQ(Slot(s, 3), 0.0);
    // Starts at 1 because Slot does not touch it without an entry: reading 0 shows that slot 6
    // exists and has a count of 0.
    uint64_t count = 1;
    Slot(s, 6, &count);
    EXPECT_EQ(count, 0u);

    // Without a front result the mark is refused and reported.
    system->SetResults(nullptr, s.back.data());
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(RecordedReports::Count(16), 1);
}

TEST_F(SystemUpdateStepTest, AnUnchangedSystemWithAReadyOutputIsNotComposedAgain)
{
    StepSystem s;
    LightingSystem* system = MakeSystem(s, 12, 0);
    // Each result is composed once from zero (changed), then once more from
    // its own values (change 0): from then on the front result is ready.
    for (int step = 0; step < 3; ++step)
        world->UpdateSystemLighting(system, block);
    EXPECT_EQ(g_StepCounts.finishes, 3);
    // Kept to show that the fourth call neither composes nor swaps.
    void* front = system->FrontResult();
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(g_StepCounts.finishes, 3);
    EXPECT_EQ(g_StepCounts.notifications, 3);
    EXPECT_EQ(system->FrontResult(), front);
    // One change over four calls: the first one, when the system met its lights.
    EXPECT_EQ(world->changedCalls, 1);

    // A dirty byte makes the step run again, and it is consumed.
    system->DirtyByte() = 1;
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(g_StepCounts.finishes, 4);
    EXPECT_EQ(system->DirtyByte(), 0);
    // The forced step composes into the back result and swaps, so another array is in front.
    EXPECT_NE(system->FrontResult(), front);
}

TEST_F(SystemUpdateStepTest, ANewReportCounterForcesTheFollowOnTargetUpdate)
{
    StepSystem s;
    LightingSystem* system = MakeSystem(s, 13, 0);
    // The compose reads the follow-on target as its blend array: an empty one.
    alignas(16) uint32_t target[16] = {};
    system->SetFollowOnTarget(target);
    // No change record: no target update.
    world->UpdateSystemLighting(system, block);
    // A target alone is not enough; the update also needs a change record or the change interface.
    EXPECT_EQ(g_StepCounts.targetsFromRecords, 0);

    world->AddChangeRecord();
    // The system has not yet seen counter 7, and that difference is what forces the update. The
    // step then stores 7, so the later calls are no longer forced by it.
    world->SetReportCounter(7);
    // Makes the light set count as changed, so the step runs although the system is otherwise
    // settled. The step clears it, which is why it is set again before each further call.
    system->ExtraChangeByte() = 1;
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(g_StepCounts.targetsFromRecords, 1);
    EXPECT_TRUE(g_StepCounts.lastForce);
    EXPECT_TRUE(world->lastLightSetChanged);
    EXPECT_EQ(system->LastReportCounter(), 7u);
    EXPECT_EQ(system->ExtraChangeByte(), 0);

    // The same counter, a force byte, and the change interface installed.
    int changeInterface = 0;
    // The recording hook ignores its arguments, so the address of a local will do. With an
    // interface installed, the target is updated through it and no longer from the records.
    world->SetChangeRecordProvider(&changeInterface);
    system->ExtraChangeByte() = 1;
    // The counter is still 7, so this byte is the only thing that can force the update, and it is
    // cleared by the step.
    system->ForceByte() = 1;
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(g_StepCounts.targetsFromInterface, 1);
    EXPECT_TRUE(g_StepCounts.lastForce);
    EXPECT_EQ(system->ForceByte(), 0);
    // Same counter and no force byte: the target is updated once more, but not forced.
    system->ExtraChangeByte() = 1;
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(g_StepCounts.targetsFromInterface, 2);
    EXPECT_FALSE(g_StepCounts.lastForce);
    // The world lives on until TearDown, so it must drop the pointer before the local goes out of
    // scope.
    world->SetChangeRecordProvider(nullptr);
}

TEST_F(SystemUpdateStepTest, TwoSystemsOnTwoWorkersEachSeeTheirOwnVisibilityWords)
{
    // Word 0 reads the visibility bytes as nibble bits, any other word as
    // shading bytes: the two systems' directional light differs.
    StepSystem a, b, alone;
    LightingSystem* first = MakeSystem(a, 20, 0);
    LightingSystem* second = MakeSystem(b, 21, 1);
    // The update keeps its arrays in the worker block, so two threads cannot share one.
    LightingWorkerBlock* other =
        static_cast<LightingWorkerBlock*>(LightingRuntimeAllocate(sizeof(LightingWorkerBlock), 16, __FILE__, __LINE__, "test"));
    *other = LightingWorkerBlock{nullptr, nullptr};
    // The steps allocate on both threads, and the fixture's allocator has no lock of its own in
    // use here.
    LockedAllocator locked(allocator);
    SetLightingRuntimeAllocator(&locked);
    for (int round = 0; round < 20; ++round)
    {
        // Without a dirty byte the later rounds would find a ready output and skip the step, and
        // nothing would overlap.
        first->DirtyByte() = second->DirtyByte() = 1;
        std::thread worker([&] { world->UpdateSystemLighting(second, other); });
        world->UpdateSystemLighting(first, block);
        worker.join();
    }
    // Put back before the wrapper goes out of scope, once no worker is running.
    SetLightingRuntimeAllocator(&allocator);
    const float* own = Cells(first, kSecondKey);
    const float* others = Cells(second, kSecondKey);
    EXPECT_NE(own[0], others[0]);
    // Each equals the same system stepped on its own.
    LightingSystem* reference = MakeSystem(alone, 22, 1);
    world->UpdateSystemLighting(reference, block);
    // Compared bit by bit: the same inputs must give the same floats, so a word picked up from the
    // other thread would show.
    EXPECT_EQ(std::memcmp(Cells(reference, kSecondKey), others, 16 * kStepCells), 0);
    // The shared descriptor kept its own word.
    const auto* shared = static_cast<const LightingLightEntry*>(world->Map(LightingWorld::kLightMapA).ValueAt(0));
    // Had a step written its system's word into the descriptor, which both threads read, the two
    // systems would disturb each other.
    EXPECT_EQ(static_cast<const DirectionalLightDescriptor*>(shared->handle)->visibilityMode, 0u);
    FreeCountedArray(other->first, __FILE__, __LINE__, "test");
    FreeCountedArray(other->second, __FILE__, __LINE__, "test");
    LightingRuntimeFree(other, __FILE__, __LINE__, "test");
}

// Every worker on a thread of its own; the run returns once all are done.
class TwoThreadRunner : public LightingJobRunner
{
public:
    int32_t WorkerCount() override { return 2; }
    void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) override
    {
        // Worker 1 gets a new thread and worker 0 runs on the calling one. The join has to come
        // before the return, since both use the caller's contexts and job.
        std::thread second([&] { job.run(&contexts[1], job.user); });
        job.run(&contexts[0], job.user);
        second.join();
    }
};

class SystemUpdateCycleTest : public SystemUpdateStepTest
{
protected:
    LightingJobRunner* MakeJobRunner() override
    {
        // Made through the runtime's object creation and passed to the world with the creation
        // data; the fixture keeps no pointer to it.
        return CreateLightingObject<TwoThreadRunner>(__FILE__, __LINE__, "test");
    }
};

TEST_F(SystemUpdateCycleTest, TheUpdateCycleStepsEverySystemWithPendingUpdatesOnItsWorkers)
{
    StepSystem a, b;
    LightingSystem* first = MakeSystem(a, 30, 0);
    LightingSystem* second = MakeSystem(b, 31, 1);
    world->MutableSettings().flags[4] = 1;
    LockedAllocator locked(allocator);
    SetLightingRuntimeAllocator(&locked);
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        // Set again in each cycle: the count of pending updates makes the cycle take up a system,
        // and the dirty byte keeps the step from being skipped as ready.
        first->LightTables().pendingUpdates = second->LightTables().pendingUpdates = 1;
        first->DirtyByte() = second->DirtyByte() = 1;
        world->Update();
    }
    SetLightingRuntimeAllocator(&allocator);
    // Two systems over three cycles give six composes, so no system was missed or stepped twice.
    EXPECT_EQ(g_StepCounts.finishes, 6);
    // Three swaps each: the back results are in front.
    EXPECT_EQ(first->FrontResult(), a.back.data());
    EXPECT_EQ(second->FrontResult(), b.back.data());
    EXPECT_GT(Cells(first, 0)[0], 0.0f);
    // One block per worker, as the runner reports two.
    ASSERT_EQ(world->WorkerBlocks().Count(), 2);
    EXPECT_EQ(RecordedReports::Count(16), 0);
}

} // namespace system_update_step_test
