/*
 * Exercises the system as owner and coordinator of states, keyed blocks, slots and surface sets. A
 * subclass logs the operations the system calls on itself, so their order and number can be
 * checked. Blocks are sized by the hook queries, and a size below one must lead to a report and no
 * allocation. Surface sets may be borrowed or owned: those made through the fixture are released
 * by it, so a system must not own them when it ends. The usual order is Bind, create, Unload,
 * Release.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/objects/LightingSystem.h"

#include <algorithm>

namespace
{

// Counts the operations the world's update implements.
class CountingSystem : public LightingSystem
{
public:
    using LightingSystem::LightingSystem;
    bool Operation11() override { return Log("11"); }
    bool Operation17() override { return Log("17"); }
    bool Operation18() override { return Log("18"); }
    bool Operation19() override { return Log("19"); }
    bool Operation20() override { return Log("20"); }
    // Returns true so that the calling code sees each operation succeed.
    bool Log(const char* op)
    {
        operations.push_back(op);
        return true;
    }
    int Count(const char* op) const { return int(std::count(operations.begin(), operations.end(), op)); }
    // Frees the object as the derived type that Make created, including the log it carries.
    void Release() override { DestroyAndFree(this, __FILE__, __LINE__, "test"); }
    std::vector<std::string> operations;
};

class SystemTest : public LightingObjectsTest
{
protected:
    CountingSystem* Make() { return CreateLightingObject<CountingSystem>(__FILE__, __LINE__, "test", 14); }
    // Keeps every set it makes for release in TearDown. A set meant to be owned by the system is
    // created directly instead.
    LightingSurfaceSet* Set()
    {
        sets.push_back(LightingSurfaceSet::Create(data, nullptr, 0, false));
        return sets.back();
    }
    void TearDown() override
    {
        // Runs after the test body, by which time the systems that refer to these sets have been
        // released.
        for (LightingSurfaceSet* set : sets)
            LightingObject::Release(set);
        LightingObjectsTest::TearDown();
    }
    std::vector<LightingSurfaceSet*> sets;
};

} // namespace

TEST_F(SystemTest, ConstructionValuesAndFactory)
{
    LightingSystem* system = LightingSystem::Create(14);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(allocator.calls[0].alignment, 8u);
    // All words set to ones is the identity before any binding, and the data identity starts the
    // same way.
    EXPECT_EQ(system->Id(), LightingObjectId::FromWords(~0u, ~0u, ~0u, ~0u));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(system->DataId()[i], ~0u);
    EXPECT_EQ(system->SecondValue(), 1u);
    EXPECT_TRUE(system->OwnsStates());
    EXPECT_EQ(system->CreationParameter(), 14);
    EXPECT_EQ(system->StateFlags(), 0u);
    EXPECT_EQ(system->PerFrameCount(), 0u);
    // Room for 4 slots is set aside at construction, so slots 0 to 3 need no list growth later.
    EXPECT_EQ(system->SlotBlocks().Capacity(), 4);
    EXPECT_EQ(system->SlotValues().Capacity(), 4);
    EXPECT_EQ(system->SlotTags().Capacity(), 4);
    EXPECT_EQ(system->SlotOwned().Capacity(), 4);
    EXPECT_EQ(system->SurfaceSetCount(), 0);
    LightingObject::Release(system);

    allocator.failAt = allocator.allocations + 1;
    EXPECT_EQ(LightingSystem::Create(14), nullptr);
}

TEST_F(SystemTest, SurfaceSetListsAreRefusedSortedAndJoined)
{
    CountingSystem* system = Make();
    // One more than the 16 sets a system accepts.
    LightingSurfaceSet* list[17];
    for (LightingSurfaceSet*& set : list)
        set = Set();

    // Refusals leave the (empty) list as it was.
    EXPECT_FALSE(system->SetSurfaceSets(list, 0, 0));
    EXPECT_FALSE(system->SetSurfaceSets(list, 17, 0));
    ASSERT_EQ(RecordedReports::Count(8), 2);
    // The report names both the count given and the limit.
    EXPECT_NE(RecordedReports::All().back().text.find("17"), std::string::npos);
    EXPECT_NE(RecordedReports::All().back().text.find("16"), std::string::npos);
    EXPECT_FALSE(system->SetSurfaceSets(list, 3, 3)) << "active index outside the list";
    EXPECT_EQ(system->SurfaceSetCount(), 0);

    // Moves list[0] away from the state a newcomer gets, so the effect of joining can be seen:
    // full update comes on and slot 1 reads as not updated.
    list[0]->SetFullUpdate(false);
    list[0]->ResetSlot(1, 1);
    ASSERT_TRUE(system->SetSurfaceSets(list, 3, 1));
    EXPECT_EQ(system->SurfaceSetCount(), 3);
    // The system keeps its sets in ascending address order, whatever order the caller uses.
    for (int i = 1; i < 3; ++i)
        EXPECT_LT(system->SurfaceSet(i - 1), system->SurfaceSet(i));
    // The active index refers to the caller's list. It has to be resolved to a pointer that
    // survives the sorting, or another set could become active.
    EXPECT_EQ(system->ActiveSurfaceSet(), list[1]);
    EXPECT_TRUE(list[0]->FullUpdate());
    EXPECT_FALSE(list[0]->IsUpdated(1));
    // Operation 11 runs when the active set changes; the repeated list below leaves its count at
    // 1.
    EXPECT_EQ(system->Count("11"), 1);

    // The same list again: no change of the active set, no newcomers.
    list[0]->SetFullUpdate(false);
    ASSERT_TRUE(system->SetSurfaceSets(list, 3, 1));
    EXPECT_EQ(system->Count("11"), 1);
    EXPECT_FALSE(list[0]->FullUpdate());
    // Only the active index changes.
    ASSERT_TRUE(system->SetSurfaceSets(list, 3, 2));
    EXPECT_EQ(system->Count("11"), 2);
    EXPECT_EQ(system->ActiveSurfaceSet(), list[2]);
    // A newcomer joins; the kept ones are not touched.
    list[1]->SetFullUpdate(false);
    LightingSurfaceSet* next[2] = {list[1], list[5]};
    // This replaces the whole list with list[5]. In the next call list[5] is therefore the one
    // kept, and list[1] joins anew although it was a member earlier.
    ASSERT_TRUE(system->SetSingleSurfaceSet(list[5]));
    EXPECT_TRUE(list[5]->FullUpdate());
    // Turned off again so that a wrong reset of a kept set would show.
    list[5]->SetFullUpdate(false);
    ASSERT_TRUE(system->SetSurfaceSets(next, 2, 1));
    EXPECT_FALSE(list[5]->FullUpdate());
    EXPECT_TRUE(list[1]->FullUpdate());

    system->SetOwnsSurfaceSets(true);
    // A system that owns its sets refuses a new list and keeps the two it has.
    EXPECT_FALSE(system->SetSurfaceSets(list, 1, 0));
    EXPECT_EQ(system->SurfaceSetCount(), 2);
    // Ownership is given up before the end because the fixture releases these sets itself;
    // otherwise they would be released twice.
    system->SetOwnsSurfaceSets(false);
    system->ClearSurfaceSets();
    EXPECT_EQ(system->SurfaceSetCount(), 0);
    LightingObject::Release(system);
}

TEST_F(SystemTest, BlocksAreBuiltThroughTheDataQueriesAndFreedOnUnload)
{
    CountingSystem* system = Make();
    system->Bind(data, 5, 2);
    // Binding sets the in-use flag and leaves the released flag clear. Unload and Rekey raise the
    // released flag.
    EXPECT_EQ(system->StateFlags() & (kLightingSystemInUse | kLightingSystemReleased), kLightingSystemInUse);
    system->CreateStates();
    EXPECT_EQ(system->StateSize(), 64);
    EXPECT_NE(system->StateA(), nullptr);
    EXPECT_NE(system->StateB(), nullptr);
    // The states are the results: A shown first, B composed first.
    EXPECT_EQ(system->FrontResult(), system->StateA());
    EXPECT_EQ(system->BackResult(), system->StateB());
    // Creating the states runs 19 before 17. The unload below runs their counterparts 20 and 18,
    // again in this order.
    EXPECT_EQ(system->operations, (std::vector<std::string>{"19", "17"}));
    system->CreateAuxiliaryBlock();
    system->CreateExtraBlockA();
    system->CreateExtraBlockB();
    EXPECT_NE(system->AuxiliaryBlock(), nullptr);
    EXPECT_NE(system->ExtraBlockA(), nullptr);
    EXPECT_NE(system->ExtraBlockB(), nullptr);
    ASSERT_NE(system->CreateOutputBuffers(), nullptr);
    // A second call returns the existing buffers and makes no new ones.
    EXPECT_EQ(system->CreateOutputBuffers(), system->OutputBuffers());
    void* keyed = system->FindOrCreateKeyedBlock(3);
    EXPECT_EQ(system->FindOrCreateKeyedBlock(3), keyed);
    EXPECT_NE(system->FindOrCreateKeyedBlock(4), keyed);
    // The hook runs once for each new key. The repeated request for key 3 finds its block and
    // skips it.
    EXPECT_EQ(RecordingHooks::Count("keyed"), 2);
    // Key and block leave together; the remaining key 4 moves to the front.
    system->RemoveKeyedBlock(3);
    EXPECT_EQ(system->BlockKeys().Count(), 1);
    EXPECT_EQ(system->BlockKeys()[0], 4u);
    system->SetBlock(system->AllocateBlock(8));

    // With the keep flag state A survives; state B and the rest go.
    void* stateA = system->StateA();
    // Empties the log so that the comparison below sees the unload alone.
    system->operations.clear();
    system->Unload(true);
    EXPECT_EQ(system->StateA(), stateA);
    EXPECT_EQ(system->StateB(), nullptr);
    // No result outlives its state.
    EXPECT_EQ(system->FrontResult(), nullptr);
    EXPECT_EQ(system->BackResult(), nullptr);
    EXPECT_EQ(system->AuxiliaryBlock(), nullptr);
    EXPECT_EQ(system->Block(), nullptr);
    EXPECT_EQ(system->KeyedBlocks().Count(), 0);
    EXPECT_EQ(system->operations, (std::vector<std::string>{"20", "18"}));
    EXPECT_NE(system->StateFlags() & kLightingSystemReleased, 0u);

    // A second unload without the keep flag now frees state A too.
    system->Unload(false);
    EXPECT_EQ(system->StateA(), nullptr);
    // Both extra blocks are let go first, so the null checks below can only mean that creation was
    // refused.
    system->ReleaseExtraBlockA();
    system->ReleaseExtraBlockB();
    // Extra block A only without an active surface set.
    system->SetSingleSurfaceSet(Set());
    system->CreateExtraBlockA();
    EXPECT_EQ(system->ExtraBlockA(), nullptr);
    // With this section reported as absent, extra block B is not made.
    RecordingHooks::S().sections[1] = false;
    system->CreateExtraBlockB();
    EXPECT_EQ(system->ExtraBlockB(), nullptr);
    LightingObject::Release(system);
}

TEST_F(SystemTest, RekeyTakesAnOutsideStateWithoutOwningIt)
{
    CountingSystem* system = Make();
    system->Bind(data, 1, 1);
    system->CreateStates();
    // Gives Rekey a pending value to clear.
    system->SetPending(3);
    // Lives on the stack, so handing it to the allocator would be an error. It must stay valid
    // until the system is released.
    alignas(16) uint8_t outside[64];
    const LightingObjectId id = LightingObjectId::FromWords(1, 2, 3, 4);
    // Takes over the identity, state A and the second value at once. The system's own states go,
    // and with state B gone the back result must be null too.
    system->Rekey(id, outside, 9);
    EXPECT_EQ(system->Id(), id);
    EXPECT_EQ(system->StateA(), outside);
    EXPECT_FALSE(system->OwnsStates());
    EXPECT_EQ(system->StateB(), nullptr);
    EXPECT_EQ(system->BackResult(), nullptr);
    EXPECT_EQ(system->Pending(), 0u);
    EXPECT_EQ(system->SecondValue(), 9u);
    EXPECT_EQ(system->StateFlags() & (kLightingSystemInUse | kLightingSystemReleased), kLightingSystemReleased);
    // The outside state is neither freed by an unload nor by the destructor.
    system->Unload(false);
    LightingObject::Release(system);
}

TEST_F(SystemTest, SizeQueriesBelowOneMakeNoBlock)
{
    CountingSystem* system = Make();
    system->Bind(data, 1, 1);
    RecordingHooks::State& s = RecordingHooks::S();
    // Every size query used below answers -1, and none of the five creations may reach the
    // allocator.
    s.stateSize = s.outputArraySize = s.extraSize = s.keyedSize = -1;
    const int before = allocator.allocations;
    system->CreateStates();
    system->CreateAuxiliaryBlock();
    system->CreateExtraBlockA();
    system->CreateExtraBlockB();
    EXPECT_EQ(system->FindOrCreateKeyedBlock(1), nullptr);
    EXPECT_EQ(allocator.allocations, before);
    EXPECT_EQ(system->StateB(), nullptr);
    EXPECT_EQ(system->StateA(), nullptr);
    // The key of a failed block is not recorded; a key without a block would break the pairing of
    // the two lists.
    EXPECT_EQ(system->BlockKeys().Count(), 0);
    // One report for each of the five creations.
    EXPECT_EQ(RecordedReports::Count(16), 5);
    // The identity is still all ones, so its text contains ffffffff.
    EXPECT_NE(RecordedReports::All()[0].text.find("ffffffff"), std::string::npos) << "names the system";
    LightingObject::Release(system);
}

TEST_F(SystemTest, SlotBlocksAndValues)
{
    CountingSystem* system = Make();
    system->Bind(data, 1, 1);
    uint8_t source[16];
    for (int i = 0; i < 16; ++i)
        source[i] = uint8_t(i + 1);

    // A slot past the lists grows them with empty entries.
    ASSERT_TRUE(system->SetSlotBlock(source, 2));
    ASSERT_EQ(system->SlotBlocks().Count(), 3);
    EXPECT_EQ(system->SlotTags()[0], -1);
    EXPECT_EQ(system->SlotBlocks()[0], nullptr);
    EXPECT_EQ(system->SlotTags()[2], 0);
    EXPECT_EQ(system->SlotOwned()[2], 1);
    EXPECT_EQ(std::memcmp(system->SlotBlocks()[2], source, 16), 0);
    void* owned = system->SlotBlocks()[2];
    source[0] = 99;
    // The slot already owns its block, so the new contents are copied into it and the address
    // stays the same.
    ASSERT_TRUE(system->SetSlotBlock(source, 2));
    EXPECT_EQ(system->SlotBlocks()[2], owned) << "an owned block is reused";
    EXPECT_EQ(static_cast<uint8_t*>(owned)[0], 99);

    // Owned slots ignore values.
    EXPECT_FALSE(system->SetSlotValue({{1, 2, 3, 4}}, 2));
    // The value was turned away before the write hook was reached.
    EXPECT_EQ(RecordingHooks::Count("slotWrite"), 0);

    // Back to a default block.
    ASSERT_TRUE(system->SetSlotBlock(nullptr, 2));
    EXPECT_EQ(system->SlotTags()[2], -1);
    EXPECT_EQ(system->SlotOwned()[2], 0);
    EXPECT_NE(system->SlotBlocks()[2], nullptr);
    EXPECT_EQ(allocator.calls.back().size, 8u);

    EXPECT_TRUE(system->SetSlotValue({{1, 2, 3, 4}}, 2));
    // An equal value writes nothing, so the count stays at 1. Changing the last word from 4 to 5
    // is enough for a second write.
    EXPECT_TRUE(system->SetSlotValue({{1, 2, 3, 4}}, 2));
    EXPECT_EQ(RecordingHooks::Count("slotWrite"), 1);
    EXPECT_TRUE(system->SetSlotValue({{1, 2, 3, 5}}, 2));
    EXPECT_EQ(RecordingHooks::Count("slotWrite"), 2);

    // A negative slot is refused; a failed size keeps the old block.
    EXPECT_FALSE(system->SetSlotBlock(source, -1));
    EXPECT_FALSE(system->SetSlotValue({{1, 1, 1, 1}}, -3));
    EXPECT_EQ(RecordedReports::Count(16), 2);
    void* kept = system->SlotBlocks()[2];
    RecordingHooks::S().slotSize = -1;
    // The size is queried before the old block is given up, so a failure leaves the slot usable
    // and still not owned.
    EXPECT_FALSE(system->SetSlotBlock(source, 2));
    EXPECT_EQ(system->SlotBlocks()[2], kept);
    EXPECT_EQ(system->SlotOwned()[2], 0);
    LightingObject::Release(system);
}

TEST_F(SystemTest, SlotListsThatCannotGrowStayTheSameLength)
{
    CountingSystem* system = Make();
    system->Bind(data, 1, 1);
    uint8_t source[16] = {};
    // Past the room for 4: the blocks and values grow, the tags cannot.
    allocator.failAt = allocator.allocations + 3;
    EXPECT_FALSE(system->SetSlotBlock(source, 10));
    // Entries with the same index belong together across the four lists, so after a failed growth
    // all of them must be back at one length.
    EXPECT_EQ(system->SlotBlocks().Count(), system->SlotTags().Count());
    EXPECT_EQ(system->SlotValues().Count(), system->SlotOwned().Count());
    EXPECT_EQ(system->SlotBlocks().Count(), system->SlotOwned().Count());
    // A later slot inside the blocks' old growth is grown again, not written past the tags.
    ASSERT_TRUE(system->SetSlotBlock(source, 7));
    EXPECT_EQ(system->SlotTags().Count(), 8);
    EXPECT_EQ(system->SlotTags()[7], 0);
    LightingObject::Release(system);
}

TEST_F(SystemTest, CountArrayListQueryAndIdleness)
{
    // Lets the test set the busy answer by hand and count the surface updates.
    class BusySet : public LightingSurfaceSet
    {
    public:
        using LightingSurfaceSet::LightingSurfaceSet;
        bool IsBusy() override { return busy; }
        void UpdateSurfaces() override { ++updates; }
        bool busy = false;
        int updates = 0;
    };
    CountingSystem* system = Make();
    LightingVector<uint32_t> list;
    list.PushBack(1);
    // Without an active set the query has nothing to run on; it succeeds without reaching the
    // hook.
    EXPECT_TRUE(system->RunListQuery(list));
    EXPECT_EQ(RecordingHooks::S().lastListData, nullptr) << "no active set";

    auto* set = CreateLightingObject<BusySet>(__FILE__, __LINE__, "test", data, nullptr, 0, false);
    system->SetSingleSurfaceSet(set);
    // The length comes from the hook's count of 3, and the entries start at 0.
    system->ResizeCountArray();
    ASSERT_NE(system->CountArray(), nullptr);
    EXPECT_EQ(CountedArrayHeader(system->CountArray())->count, 3u);
    EXPECT_EQ(allocator.calls.back().alignment, 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system->CountArray()[i], 0u);
    uint32_t* array = system->CountArray();
    const int before = allocator.allocations;
    // The length is unchanged, so the array is kept without an allocation.
    system->ResizeCountArray();
    EXPECT_EQ(system->CountArray(), array);
    EXPECT_EQ(allocator.allocations, before);
    // A different count makes the next call provide an array of 5.
    RecordingHooks::S().referencedCount = 5;
    system->ResizeCountArray();
    EXPECT_EQ(CountedArrayHeader(system->CountArray())->count, 5u);

    EXPECT_TRUE(system->RunListQuery(list));
    EXPECT_EQ(RecordingHooks::S().lastListData, data);
    EXPECT_EQ(system->ListResult(), 7u);

    // Idleness needs both a set that is not busy and no pending value. Each is broken in turn
    // below while the other holds.
    EXPECT_TRUE(system->IsIdle());
    set->busy = true;
    EXPECT_FALSE(system->IsIdle());
    set->busy = false;
    system->SetPending(1);
    EXPECT_FALSE(system->IsIdle());
    EXPECT_FALSE(system->HasNoPending());

    // Static so that the lambda can use it without a capture, which it needs to convert to a plain
    // function pointer.
    static uint64_t clock = 100;
    // Each reading is 25 ticks after the last, at a million ticks a second. The two readings
    // around the update, 125 and 150, therefore differ by 25 microseconds.
    SetPerformanceCounterSource([] { return clock += 25; }, [] { return uint64_t(1000000); });
    EXPECT_EQ(system->MeasureSurfaceSetUpdate(), 25u);
    // Takes the test's clock out again, because the source is global and would affect later tests.
    SetPerformanceCounterSource(nullptr, nullptr);
    EXPECT_EQ(system->UpdateTime(), 25u);
    EXPECT_EQ(set->updates, 1);

    // The system goes first, since it still points at the set, which it does not own.
    LightingObject::Release(system);
    LightingObject::Release(set);
}

TEST_F(SystemTest, OwnedSurfaceSetsGoWithTheSystem)
{
    CountingSystem* system = Make();
    // Not made through the fixture, so the system's unload has to release it.
    ASSERT_TRUE(system->SetSingleSurfaceSet(LightingSurfaceSet::Create(data, nullptr, 0, false)));
    system->SetOwnsSurfaceSets(true);
    system->Unload(false);
    EXPECT_EQ(system->SurfaceSetCount(), 0);
    // The comma expression drops ownership before the new set is given, as an owning system would
    // refuse it. Releasing the system then covers the destructor's path.
    ASSERT_TRUE((system->SetOwnsSurfaceSets(false), system->SetSingleSurfaceSet(LightingSurfaceSet::Create(data, nullptr, 0, false))));
    system->SetOwnsSurfaceSets(true);
    LightingObject::Release(system);

    // A shorter list leaves nothing of the longer one behind to be released.
    CountingSystem* shrinking = Make();
    // These three belong to the fixture. If shrinking the list left pointers to them behind, the
    // system would release them as its own and TearDown would do so again.
    LightingSurfaceSet* borrowed[3] = {Set(), Set(), Set()};
    ASSERT_TRUE(shrinking->SetSurfaceSets(borrowed, 3, 0));
    ASSERT_TRUE(shrinking->SetSingleSurfaceSet(LightingSurfaceSet::Create(data, nullptr, 0, false)));
    shrinking->SetOwnsSurfaceSets(true);
    LightingObject::Release(shrinking);
}
