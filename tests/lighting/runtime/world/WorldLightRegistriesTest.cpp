/*
 * Tests the world's light registries A, B and C and the upkeep of the records that depend on them.
 * Lights and records are mostly put straight into the world's maps, so each test chooses how many
 * lights a record knows and how many slots it holds. The tests then fill visibility tables, gather
 * handles, set or remove lights, or remove objects, and read what is left in slots, reference
 * lists and queues. A record's slots run through the A lights first and then the B lights, and
 * most expectations rest on that order. A derived fixture swaps in a world with known descriptor
 * sizes to test SetLight.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/WorldLightRegistries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
LightingObjectId RegistryId(uint32_t id)
{
    return LightingObjectId::FromWords(id, 0, 0, 0);
}

// Replaces the handle preparation with a counter, so a test can see that GatherLightHandles runs
// it once per call.
class HandleLogWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    bool PrepareLightHandles() override
    {
        ++prepared;
        return true;
    }
    int prepared = 0;
};

// The world starts without lights or records. Objects listed in the vector are released by
// TearDown, while light entries belong to the world once AddLight has inserted them.
class WorldLightRegistriesTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        LightingIntegrationHooks table = RecordingHooks::Table();
        table.lightingDataHasSampleSet = [](const void*) { return true; };
        table.lightingDataHasOutputs = [](const void*) { return true; };
        table.lightingDataOutputKeyCount = [](const void*) { return 3; };
        // Keys are 40, 41 and 42 for indices 0 to 2, whatever the data. Clearing all 16 bytes
        // first makes them equal to RegistryId values, whose last three words are zero.
        table.lightingDataOutputKey = [](const void*, int32_t index, uint32_t key[4]) {
            std::memset(key, 0, 16);
            key[0] = 40 + uint32_t(index);
            return true;
        };
        SetLightingIntegrationHooks(&table);
        world = CreateLightingObject<HandleLogWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        RuntimeLightingWorld::Destroy(world);
        LightingObjectsTest::TearDown();
    }

    // Bypasses SetLight, so records already in the world gain no slot for the light. The entry is
    // returned so that a test can compare its handle. Tests add ids in rising order within a map,
    // so insertion order and id order agree.
    LightingLightEntry* AddLight(int map, uint32_t id, uint32_t key, uint32_t mask, uint8_t changed = 0)
    {
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "test");
        entry->key = key;
        entry->layerMask = mask;
        entry->changed = changed;
        world->Map(map).Insert(RegistryId(id), entry);
        return entry;
    }

    // A bound system that knows aIds registry-A lights and holds slots
    // per-light blocks, each tagged with its slot number in its first word.
    template <class Record>
    Record* AddRecord(int map, uint32_t id, int32_t aIds, int32_t slots)
    {
        Record* record;
        // A compile-time branch, because each type is bound through a method of its own: Bind for
        // systems, BindData for instances.
        if constexpr (std::is_same_v<Record, LightingSystem>)
        {
            record = LightingSystem::Create(0);
            record->Bind(data, 0, 0);
        }
        else
        {
            record = LightingInstance::Create();
            record->BindData(data);
        }
        objects.push_back(record);
        for (int32_t i = 0; i < aIds; ++i)
        {
            // These ids, 100 and up, match no registered light. The tests look at how many there
            // are, which is what tells a record's A slots from its B slots.
            record->LightTables().lightIds.PushBack(RegistryId(100 + uint32_t(i)));
            record->LightTables().lightValues.PushBack(uint32_t(i));
        }
        for (int32_t slot = 0; slot < slots; ++slot)
        {
            // The block is gone after each pass, so the record has to hold a copy of its own.
            // SlotTags reads the number back from that copy.
            alignas(16) uint32_t block[4] = {uint32_t(slot), 0, 0, 0};
            record->SetSlotBlock(block, slot);
        }
        world->Map(map).Insert(RegistryId(id), record);
        return record;
    }

    // Shows which blocks survived a removal and in what order. It reads through each slot, so it
    // suits records from AddRecord; a null slot, such as one a new B light brings, would break it.
    template <class Record>
    static std::vector<uint32_t> SlotTags(const Record& record)
    {
        std::vector<uint32_t> tags;
        for (int32_t i = 0; i < record.SlotBlocks().Count(); ++i)
            tags.push_back(*static_cast<const uint32_t*>(record.SlotBlocks()[i]));
        return tags;
    }

    // Gives the address as an integer because a visibility table holds either a slot address or a
    // marker such as kLightLeftOut in the same entry.
    static uintptr_t Slot(const LightingSystem& system, int32_t i)
    {
        return reinterpret_cast<uintptr_t>(system.SlotBlocks()[i]);
    }

    HandleLogWorld* world = nullptr;
    std::vector<LightingObject*> objects;
};

TEST_F(WorldLightRegistriesTest, VisibilityTablesListALightsThenBThenC)
{
    // Six lights make six table entries: A at 0 and 1, B at 2 and 3, C at 4 and 5. With key 7 and
    // layer mask 0x3, light 1 passes (0x1 & 0x3), light 2 fails on its key, light 3 passes (0x2 &
    // 0x3) and light 4 fails (0x4 & 0x3 is 0).
    AddLight(LightingWorld::kLightMapA, 1, 7, 0x1);
    AddLight(LightingWorld::kLightMapA, 2, 8, 0x1);
    AddLight(LightingWorld::kLightMapB, 3, 7, 0x2, 1);
    AddLight(LightingWorld::kLightMapB, 4, 7, 0x4);
    AddLight(LightingWorld::kLightMapC, 5, 7, 0x1);
    AddLight(LightingWorld::kLightMapC, 6, 7, 0x8);
    // Two A ids and four slots cover the A and B lights exactly. C lights have no slot in a
    // record.
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 2, 4);
    system->LightTables().layerMask = 0x3;
    uintptr_t table[6] = {};
    // A1 has another key, B2 and C2 no common layer bit.
    EXPECT_EQ(FillSystemVisibility(*world, *system, 7, table), 1);
    const uintptr_t expected[6] = {Slot(*system, 0), kLightLeftOut, Slot(*system, 2), kLightLeftOut,
                                   kLightVisibleEverywhere, kLightLeftOut};
    EXPECT_EQ(std::memcmp(table, expected, sizeof(table)), 0);
    // Changed flags count whether the light takes part or not.
    EXPECT_EQ(FillSystemVisibility(*world, *system, 99, table), 1);
    for (uintptr_t entry : table)
        EXPECT_EQ(entry, kLightLeftOut);

    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 11, 2, 4);
    // A narrower mask than the system's: light 3 has 0x2, shares no bit with 0x1 and drops out at
    // entry 2, where the system saw it.
    instance->LightTables().layerMask = 0x1;
    uintptr_t instanceTable[6] = {};
    // The instance version returns the end of what it wrote, six entries on, instead of a count of
    // changed lights.
    EXPECT_EQ(FillInstanceVisibility(*world, *instance, 7, instanceTable), instanceTable + 6);
    EXPECT_EQ(instanceTable[0], reinterpret_cast<uintptr_t>(instance->SlotBlocks()[0]));
    EXPECT_EQ(instanceTable[2], kLightLeftOut);
    EXPECT_EQ(instanceTable[4], kLightVisibleEverywhere);
}

TEST_F(WorldLightRegistriesTest, ARecordMadeBeforeItsLightsLeavesThemOut)
{
    AddLight(LightingWorld::kLightMapA, 1, 7, 0x1);
    AddLight(LightingWorld::kLightMapA, 2, 7, 0x1);
    AddLight(LightingWorld::kLightMapB, 3, 7, 0x1);
    AddLight(LightingWorld::kLightMapC, 4, 7, 0x1);
    // Knows one A light and holds one slot: A2 and B1 lie past its tables.
    auto* short1 = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 1, 1);
    // With no ids and no slots at all, the A and B entries must still be written as left out
    // rather than read past the tables.
    auto* empty = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 11, 0, 0);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 12, 1, 1);
    uintptr_t table[4] = {};
    FillSystemVisibility(*world, *short1, 7, table);
    // The C light stays visible even for a short record because it needs no slot. The layer mask
    // is left at its default, which must share bit 0x1 for light 1 to take part.
    const uintptr_t expected[4] = {Slot(*short1, 0), kLightLeftOut, kLightLeftOut, kLightVisibleEverywhere};
    EXPECT_EQ(std::memcmp(table, expected, sizeof(table)), 0);
    FillSystemVisibility(*world, *empty, 7, table);
    const uintptr_t none[4] = {kLightLeftOut, kLightLeftOut, kLightLeftOut, kLightVisibleEverywhere};
    EXPECT_EQ(std::memcmp(table, none, sizeof(table)), 0);
    FillInstanceVisibility(*world, *instance, 7, table);
    EXPECT_EQ(table[1], kLightLeftOut);
    EXPECT_EQ(table[2], kLightLeftOut);
}

TEST_F(WorldLightRegistriesTest, TheHandleArrayGrowsOnlyAndGathersInRegistryOrder)
{
    LightingLightEntry* a = AddLight(LightingWorld::kLightMapA, 1, 0, 1);
    LightingLightEntry* b = AddLight(LightingWorld::kLightMapB, 2, 0, 1);
    LightingLightEntry* c = AddLight(LightingWorld::kLightMapC, 3, 0, 1);
    world->SizeLightHandleArray();
    ASSERT_NE(world->LightArray(), nullptr);
    EXPECT_EQ(world->LightCount(), 3u);
    EXPECT_EQ(CountedArrayHeader(world->LightArray())->count, 3u);
    // Returns one past the last handle written. The entries must follow A, then B, then C, in line
    // with the order of the visibility tables.
    void** end = world->GatherLightHandles();
    EXPECT_EQ(world->prepared, 1);
    EXPECT_EQ(end, world->LightArray() + 3);
    EXPECT_EQ(world->LightArray()[0], a->handle);
    EXPECT_EQ(world->LightArray()[1], b->handle);
    EXPECT_EQ(world->LightArray()[2], c->handle);

    // Remembered to show that the array is neither freed nor moved when fewer lights need it: the
    // count falls to 0 while the storage stays.
    void** storage = world->LightArray();
    world->RemoveLightA(RegistryId(1));
    world->RemoveLightB(RegistryId(2));
    world->RemoveLightC(RegistryId(3));
    world->SizeLightHandleArray();
    EXPECT_EQ(world->LightArray(), storage);
    EXPECT_EQ(world->LightCount(), 0u);
    // With no lights nothing is written, so the end equals the start.
    EXPECT_EQ(world->GatherLightHandles(), storage);
}

TEST_F(WorldLightRegistriesTest, RemovingALightShiftsTheSlotsOfRecordsThatHoldIt)
{
    AddLight(LightingWorld::kLightMapA, 1, 0, 1);
    AddLight(LightingWorld::kLightMapA, 2, 0, 1);
    AddLight(LightingWorld::kLightMapB, 3, 0, 1);
    AddLight(LightingWorld::kLightMapB, 4, 0, 1);
    // In the full record slots 0 and 1 are A, and 2 and 3 are B. The shorter one knows one A
    // light, so its slot 0 is A and its slot 1 is already B.
    auto* full = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 2, 4);
    auto* shorter = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 11, 1, 2);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 12, 2, 4);

    // An unregistered id: nothing changes, the world is not marked.
    world->RemoveLightA(RegistryId(9));
    world->RemoveLightB(RegistryId(9));
    world->RemoveLightC(RegistryId(9));
    EXPECT_FALSE(world->Changed());
    EXPECT_EQ(world->Map(LightingWorld::kLightMapA).Count(), 2);
    EXPECT_EQ(SlotTags(*full), (std::vector<uint32_t>{0, 1, 2, 3}));

    // The second A light: the shorter record does not hold it.
    const int frees = allocator.frees;
    // Light 2 has index 1 among the A lights, so records that know two drop slot 1 and close the
    // gap. The shorter record knows one, so its slot 1 is a B block and must not be taken for
    // light 2.
    world->RemoveLightA(RegistryId(2));
    EXPECT_TRUE(world->Changed());
    EXPECT_EQ(SlotTags(*full), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(full->LightTables().lightIds.Count(), 1);
    EXPECT_EQ(SlotTags(*instance), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(SlotTags(*shorter), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(shorter->LightTables().lightIds.Count(), 1);
    // Two slot blocks, the light's copy and the entry.
    EXPECT_EQ(allocator.frees - frees, 4);

    // The first B light: only later B slots move.
    world->RemoveLightB(RegistryId(3));
    EXPECT_EQ(SlotTags(*full), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(SlotTags(*shorter), (std::vector<uint32_t>{0}));
    EXPECT_EQ(SlotTags(*instance), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(world->Map(LightingWorld::kLightMapB).Count(), 1);
}

TEST_F(WorldLightRegistriesTest, ForgettingAnObjectClearsItsFirstReferencePerRecord)
{
    // Not registered in any map, so ForgetObject has to find it by walking the reference lists of
    // the records.
    LightingObject* target = LightingSystem::Create(0);
    objects.push_back(target);
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 0, 0);
    system->LightTables().referenced.PushBack(target);
    // Listed twice on purpose: the search in a record stops at its first match, so the second
    // entry keeps the pointer.
    system->LightTables().referenced.PushBack(target);
    LightingProbeSet* probeSet = LightingProbeSet::Create();
    objects.push_back(probeSet);
    probeSet->Referenced().PushBack(target);
    world->Map(LightingWorld::kProbeSetMap).Insert(RegistryId(20), probeSet);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 12, 0, 0);
    instance->LightTables().referenced.PushBack(target);
    // Instances keep a value beside each reference. It must go back to 0 together with the
    // pointer, or it would describe an object no longer there.
    instance->LightTables().referencedValues.PushBack(5);

    world->ForgetObject(target);
    EXPECT_EQ(system->LightTables().referenced[0], nullptr);
    EXPECT_EQ(system->LightTables().referenced[1], target);
    EXPECT_EQ(probeSet->Referenced()[0], nullptr);
    EXPECT_TRUE(probeSet->WorldFlag());
    EXPECT_EQ(instance->LightTables().referenced[0], nullptr);
    EXPECT_EQ(instance->LightTables().referencedValues[0], 0u);
    EXPECT_EQ(instance->LightTables().worldFlags & kLightingRecordInstanceChanged, kLightingRecordInstanceChanged);
}

TEST_F(WorldLightRegistriesTest, UnbindingAnOutputFreesTheBuffersOfItsKey)
{
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 12, 0, 0);
    // Three entries, one for each key the hook reports, each with two blocks and a status of 9 so
    // that a cleared entry can be told from an untouched one.
    for (int i = 0; i < 3; ++i)
    {
        instance->AddEntryBlocks(instance->AllocateBlock(16), instance->AllocateBlock(16));
        instance->SetEntryStatus(i, 9);
    }
    int output = 0;
    instance->BoundOutputs().PushBack(&output);
    const int frees = allocator.frees;
    // The two arguments act separately. The pointer finds the bound output, at index 0 here, and
    // the id finds the entry by key: 41 is the second key, so entry 1 loses its two blocks while
    // entries 0 and 2 keep theirs.
    world->UnbindInstanceOutput(&output, RegistryId(41));
    EXPECT_EQ(instance->BoundOutputs()[0], nullptr);
    EXPECT_EQ(allocator.frees - frees, 2);
    EXPECT_EQ(instance->EntryFirst(1), nullptr);
    EXPECT_EQ(instance->EntrySecond(1), nullptr);
    EXPECT_EQ(instance->EntryStatus(1), 0u);
    EXPECT_EQ(instance->EntryStatus(0), 9u);
    EXPECT_NE(instance->EntryFirst(2), nullptr);
}

TEST_F(WorldLightRegistriesTest, BookkeepingPassesOverEveryRecord)
{
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 0, 0);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 12, 0, 0);
    AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 13, 0, 0);
    LightingProbeSet* probeSet = LightingProbeSet::Create();
    objects.push_back(probeSet);
    // Binds data so that the size sums further down have something above zero to add.
    probeSet->SetBlob(data, 0, 4);
    world->Map(LightingWorld::kProbeSetMap).Insert(RegistryId(20), probeSet);

    // The result is 2 although four records are registered, so it must not be read as the number
    // of records marked.
    EXPECT_EQ(world->MarkAllChanged(), 2);
    EXPECT_TRUE(world->Changed());
    EXPECT_EQ(system->LightTables().worldFlags, kLightingRecordSystemChanged);
    EXPECT_EQ(instance->LightTables().worldFlags, kLightingRecordInstanceChanged);
    EXPECT_TRUE(probeSet->WorldFlag());

    world->SetUpdateCounts(2);
    world->SetKeyValue(5, 1);
    // One pass more than the count of 2, so the counters go 2, 1, 0 and must then stay at 0
    // instead of turning negative. The value under key 5 goes from 1 to 0 and stays there too,
    // while the root key keeps its count.
    for (int i = 0; i < 3; ++i)
        world->CountDownUpdates();
    EXPECT_EQ(system->LightTables().pendingUpdates, 0);
    EXPECT_EQ(instance->LightTables().pendingUpdates, 0);
    EXPECT_EQ(probeSet->PendingUpdates(), 0);
    EXPECT_EQ(world->SchedulingTree().Find(5)->count, 0);
    EXPECT_EQ(world->SchedulingTree().Find(LightingWorld::kSchedulingRootKey)->count,
              LightingWorld::kSchedulingRootCount);

    EXPECT_EQ(world->SumProbeSetResultSizes(), probeSet->ResultSize());
    EXPECT_EQ(world->SumProbeSetSectionSizes(), probeSet->SectionSize());
    EXPECT_GT(world->SumProbeSetSectionSizes(), 0);

    LightingScratchBuffer first, second;
    first.capacity = 100;
    second.capacity = 28;
    world->Workspaces().PushBack(&first);
    // A null workspace is allowed and adds nothing, so the sum is 100 + 28 = 128.
    world->Workspaces().PushBack(nullptr);
    world->Workspaces().PushBack(&second);
    EXPECT_EQ(world->WorkspaceBytes(), 128);
    // The buffers live on the stack, so the list is emptied before they go out of scope and before
    // TearDown destroys the world.
    world->Workspaces().Clear();
}

TEST_F(WorldLightRegistriesTest, UnqueueingNeverTouchesClaimedItems)
{
    int a = 0, b = 0;
    LightingVector<LightingWorkItem>& list = world->WorkList();
    for (void* object : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&a),
                         static_cast<void*>(&b)})
        list.PushBack({1, object});
    world->SetClaimedItems(1);
    // The list is a, b, a, b with the first item claimed. The search starts behind the claimed
    // items, so index 2 goes and a, b, b is left.
    world->UnqueueWork(&a);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].object, &a);
    EXPECT_EQ(list[1].object, &b);
    EXPECT_EQ(list[2].object, &b);
    // The one remaining a is claimed, so this call finds nothing to take out.
    world->UnqueueWork(&a);
    EXPECT_EQ(list.Count(), 3);
    world->SetClaimedItems(0);
}

TEST_F(WorldLightRegistriesTest, ClearingLightsFreesEntriesAndReleasesCubeMaps)
{
    AddLight(LightingWorld::kLightMapA, 1, 0, 1);
    AddLight(LightingWorld::kLightMapC, 2, 0, 1);
    // Not added to the fixture's vector: the map entry takes over the creation reference, and
    // ClearLights is what gives it up.
    LightingCubeMap* cube = LightingCubeMap::Create(2, 0);
    world->Map(LightingWorld::kCubeMapMap).Insert(RegistryId(30), cube);
    world->ClearLights();
    EXPECT_EQ(world->Map(LightingWorld::kLightMapA).Count(), 0);
    EXPECT_EQ(world->Map(LightingWorld::kLightMapC).Count(), 0);
    EXPECT_EQ(world->Map(LightingWorld::kCubeMapMap).Count(), 0);
}
} // namespace

namespace
{
// Sizes kinds 1 to 3 (16, 32 and 48 bytes); any other kind is unknown.
class SizedBlockFormat : public LightingBlockFormat
{
public:
    // Reads the kind from the descriptor's first word, so kind 2 gives 32 bytes. A size of 0 means
    // the kind is unknown, and SetLight refuses the light on it.
    uint32_t DescriptorSize(const void* descriptor) const override
    {
        uint32_t kind;
        std::memcpy(&kind, descriptor, sizeof(kind));
        return kind >= 1 && kind <= 3 ? 16 * kind : 0;
    }
};

class SizedWorld : public RuntimeLightingWorld
{
public:
    explicit SizedWorld(const LightingWorldCreation& creation) : RuntimeLightingWorld(creation)
    {
        // The format already in place is released first; overwriting the pointer would lose that
        // reference. SetLight then takes its sizes from the new format.
        LightingObject::Release(m_BlockFormat);
        m_BlockFormat = CreateLightingObject<SizedBlockFormat>(__FILE__, __LINE__, "test");
    }
};

// Runs the same fixture with a SizedWorld in place of the base world. Tests here must use sized,
// because world is null after SetUp.
class WorldSetLightTest : public WorldLightRegistriesTest
{
protected:
    void SetUp() override
    {
        WorldLightRegistriesTest::SetUp();
        LightingIntegrationHooks table = RecordingHooks::Table();
        table.lightingDataHasSampleSet = [](const void*) { return true; };
        // Only item 2 has a size, 24 bytes for systems and 40 for instances, which is what an A
        // light's slot buffer is made from.
        table.systemDataSize = [](const void*, int32_t item) { return item == 2 ? 24 : -1; };
        table.instanceDataSize = [](const void*, int32_t item) { return item == 2 ? 40 : -1; };
        SetLightingIntegrationHooks(&table);
        RuntimeLightingWorld::Destroy(world);
        // Nulled so that the base TearDown does not destroy the same world a second time.
        world = nullptr;
        sized = CreateLightingObject<SizedWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
    }
    void TearDown() override
    {
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        // The base TearDown walks the same vector, so without this each object would be released
        // twice.
        objects.clear();
        RuntimeLightingWorld::Destroy(sized);
        WorldLightRegistriesTest::TearDown();
    }
    uint32_t Set(uint32_t id, uint32_t kind, uint8_t registryB, uint32_t key = 7, uint8_t changed = 0)
    {
        // Twelve words are 48 bytes, enough for kind 3, the largest size the format knows. The id
        // in word 1 lets a test recognise the stored copy through the entry's handle.
        alignas(16) uint32_t descriptor[12] = {kind, id, key};
        return sized->SetLight({RegistryId(id), descriptor, key, 0x3, registryB, changed});
    }
    // Null when the light is not in that registry, so it also serves to check that a light has
    // left one.
    const LightingLightEntry* Entry(int map, uint32_t id)
    {
        return static_cast<const LightingLightEntry*>(sized->Map(map).Find(RegistryId(id)));
    }
    SizedWorld* sized = nullptr;
};

TEST_F(WorldSetLightTest, LightsGoToTheirRegistryAndRecordsGainTheirSlots)
{
    LightingSystem* system = LightingSystem::Create(0);
    system->Bind(data, 0, 0);
    objects.push_back(system);
    // The records are registered before any light exists, so every slot they hold later was given
    // by SetLight.
    sized->Map(LightingWorld::kSystemMap).Insert(RegistryId(50), system);
    LightingInstance* instance = LightingInstance::Create();
    instance->BindData(data);
    objects.push_back(instance);
    sized->Map(LightingWorld::kInstanceMap).Insert(RegistryId(60), instance);

    // Kind 2 lands in A, kind 1 with the registryB flag in B, and kind 3 in C. The result is 1 for
    // the light set as changed and 0 for the others.
    EXPECT_EQ(Set(2, 2, 0, 7, 1), 1u);
    EXPECT_EQ(Set(3, 1, 1), 0u);
    EXPECT_EQ(Set(4, 3, 0), 0u);
    ASSERT_NE(Entry(LightingWorld::kLightMapA, 2), nullptr);
    ASSERT_NE(Entry(LightingWorld::kLightMapB, 3), nullptr);
    ASSERT_NE(Entry(LightingWorld::kLightMapC, 4), nullptr);
    const LightingLightEntry* a = Entry(LightingWorld::kLightMapA, 2);
    EXPECT_EQ(a->key, 7u);
    EXPECT_EQ(a->layerMask, 0x3u);
    EXPECT_EQ(a->changed, 1);
    EXPECT_EQ(static_cast<const uint32_t*>(a->handle)[1], 2u);
    // The A light brought a 24-byte visibility buffer, a zero id, -1 and a
    // byte; the B light a null pointer after it.
    ASSERT_EQ(system->SlotBlocks().Count(), 2);
    EXPECT_NE(system->SlotBlocks()[0], nullptr);
    EXPECT_EQ(system->SlotBlocks()[1], nullptr);
    EXPECT_EQ(system->LightTables().lightIds.Count(), 1);
    EXPECT_EQ(system->LightTables().lightValues[0], 0xFFFFFFFFu);
    EXPECT_EQ(system->LightTables().lightBytes.Count(), 1);
    ASSERT_EQ(instance->SlotBlocks().Count(), 2);
    EXPECT_EQ(instance->SlotBlocks()[1], nullptr);

    // The same kind again only copies the descriptor.
    Set(2, 2, 0, 9);
    // Entry address and slot count are unchanged, so the entry is updated in place and pointers to
    // it stay good.
    EXPECT_EQ(Entry(LightingWorld::kLightMapA, 2), a);
    EXPECT_EQ(a->key, 9u);
    EXPECT_EQ(system->SlotBlocks().Count(), 2);
    // Another kind under a C light's id moves it to A: every system gains a slot.
    Set(4, 2, 0);
    EXPECT_EQ(Entry(LightingWorld::kLightMapC, 4), nullptr);
    ASSERT_NE(Entry(LightingWorld::kLightMapA, 4), nullptr);
    // Two A lights and one B light now make three slots, and the second A light adds an id.
    EXPECT_EQ(system->SlotBlocks().Count(), 3);
    EXPECT_EQ(system->LightTables().lightIds.Count(), 2);

    // RemoveLight is given no registry and has to find the light by its id. Removing an A light
    // takes one slot from each record that holds it.
    sized->RemoveLight(RegistryId(2));
    EXPECT_EQ(system->SlotBlocks().Count(), 2);
    sized->RemoveAllLights();
    for (int map = LightingWorld::kLightMapA; map <= LightingWorld::kLightMapC; ++map)
        EXPECT_EQ(sized->Map(map).Count(), 0);
    // Removing all lights must empty the records as well as the maps, or their slots would no
    // longer line up with lights added later.
    EXPECT_EQ(system->SlotBlocks().Count(), 0);
    EXPECT_EQ(system->LightTables().lightIds.Count(), 0);
    EXPECT_EQ(system->LightTables().lightBytes.Count(), 0);
    EXPECT_EQ(instance->SlotBlocks().Count(), 0);
}

TEST_F(WorldSetLightTest, AKindTheBlockFormatDoesNotKnowIsRefused)
{
    // Taken beforehand so that the check counts just the report made by the refused light.
    const int errors = RecordedReports::Count(16);
    // Set as changed, yet the result is 0, because a refused light is never stored.
    EXPECT_EQ(Set(5, 9, 0, 7, 1), 0u);
    EXPECT_EQ(RecordedReports::Count(16), errors + 1);
    for (int map = LightingWorld::kLightMapA; map <= LightingWorld::kLightMapC; ++map)
        EXPECT_EQ(sized->Map(map).Count(), 0);
    // An existing light stays when its replacement is refused.
    Set(6, 1, 1);
    // The size is looked up before the old entry is given up, so a failed replacement leaves light
    // 6 as it was.
    Set(6, 9, 1);
    EXPECT_NE(Entry(LightingWorld::kLightMapB, 6), nullptr);
}
} // namespace

namespace
{
TEST_F(WorldLightRegistriesTest, RemovalsUnqueueForgetAndHandTheObjectBack)
{
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 0, 0);
    auto* other = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 11, 0, 0);
    other->LightTables().referenced.PushBack(system);
    world->UpdateIds().PushBack(system->Id().Word(0));
    world->SetUpdateState(4);
    world->WorkList().PushBack({1, system});
    world->WorkList().PushBack({1, other});
    world->WorkList().PushBack({1, system});
    // The list is system, other, system, and the first item counts as claimed, so the item at
    // index 2 is the one to go.
    world->SetClaimedItems(1);

    // Kept: still registered, no longer pointed at.
    LightingCommandArgsE kept{RegistryId(10), 1};
    EXPECT_TRUE(world->RemoveSystem(&kept));
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).Find(RegistryId(10)), system);
    EXPECT_EQ(other->LightTables().referenced[0], nullptr);
    // The claimed item stays, the first unclaimed one of the system goes.
    ASSERT_EQ(world->WorkList().Count(), 2);
    EXPECT_EQ(world->WorkList()[0].object, system);
    EXPECT_EQ(world->WorkList()[1].object, other);
    EXPECT_EQ(world->ReleaseList().Count(), 0);

    LightingCommandArgsE removed{RegistryId(10), 0};
    EXPECT_TRUE(world->RemoveSystem(&removed));
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).Find(RegistryId(10)), nullptr);
    ASSERT_EQ(world->ReleaseList().Count(), 1);
    EXPECT_EQ(world->ReleaseList()[0], system);
    // The id is no longer registered, so a repeated removal reports false and adds nothing to the
    // release list.
    EXPECT_FALSE(world->RemoveSystem(&removed));
    // The system is also in the fixture's vector, which holds the reference to release. The lists,
    // the claimed count and the update state are reset so that nothing from this part reaches the
    // next one or TearDown.
    world->ReleaseList().Clear();
    world->WorkList().Clear();
    world->SetClaimedItems(0);
    world->SetUpdateState(0);

    // The other kinds the same way.
    LightingProbeSet* probeSet = LightingProbeSet::Create();
    objects.push_back(probeSet);
    world->Map(LightingWorld::kProbeSetMap).Insert(RegistryId(20), probeSet);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, 30, 0, 0);
    LightingVolumeDescription description{};
    description.size[0] = description.size[1] = description.size[2] = 1;
    LightingVolume* volume = LightingVolume::Create(description);
    objects.push_back(volume);
    world->Map(LightingWorld::kVolumeMap).Insert(RegistryId(40), volume);
    // Cleared so that the later check shows the removals themselves mark the world.
    world->SetChangesPending(false);
    for (uint32_t id : {20u, 30u, 40u})
    {
        // Removal goes in the order 20, 30, 40, and the release list keeps it, so the instance is
        // expected at index 1.
        LightingCommandArgsE arguments{RegistryId(id), 0};
        EXPECT_TRUE(id == 20 ? world->RemoveProbeSet(&arguments)
                             : id == 30 ? world->RemoveInstance(&arguments) : world->RemoveVolume(&arguments));
    }
    EXPECT_TRUE(world->ChangesPending());
    ASSERT_EQ(world->ReleaseList().Count(), 3);
    EXPECT_EQ(world->ReleaseList()[1], instance);
    world->ReleaseList().Clear();
}
} // namespace

namespace
{
TEST_F(WorldLightRegistriesTest, EnvironmentCubeMapsAreCopiedRemadeAndRemoved)
{
    const LightingObjectId id = RegistryId(70);
    // Six faces of 4 by 4 texels with four floats each: 96 texels, so index 95 below is the last
    // one and shows that the whole image was copied.
    std::vector<float> faces(6 * 4 * 4 * 4, 2.0f);
    ASSERT_TRUE(world->SetEnvironmentCubeMap(id, 4, faces.data()));
    auto* cube = static_cast<LightingCubeMap*>(world->Map(LightingWorld::kCubeMapMap).Find(id));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->Texels()[95].v[3], 2.0f);
    faces.assign(faces.size(), 3.0f);
    ASSERT_TRUE(world->SetEnvironmentCubeMap(id, 4, faces.data()));
    // With the same face size the cube map object is kept and its texels are overwritten, so
    // pointers to it stay valid.
    EXPECT_EQ(world->Map(LightingWorld::kCubeMapMap).Find(id), cube);
    EXPECT_EQ(cube->Texels()[0].v[0], 3.0f);
    std::vector<float> small(6 * 2 * 2 * 4, 5.0f);
    ASSERT_TRUE(world->SetEnvironmentCubeMap(id, 2, small.data()));
    // Another face size makes a new object, so the pointer is fetched again. Six faces of 2 by 2
    // give 24 texels, with index 23 the last.
    cube = static_cast<LightingCubeMap*>(world->Map(LightingWorld::kCubeMapMap).Find(id));
    EXPECT_EQ(cube->FaceSize(), 2);
    EXPECT_EQ(cube->Texels()[23].v[3], 5.0f);

    // A face size below 1, or one whose bytes pass 32 bits, keeps the entry.
    const int errors = RecordedReports::Count(16);
    EXPECT_FALSE(world->SetEnvironmentCubeMap(id, 0, small.data()));
    // 16384 squared times 6 faces times 16 bytes is 25769803776, far above 32 bits. The size has
    // to be refused before any texel is read, since the buffer passed holds only 96 floats.
    EXPECT_FALSE(world->SetEnvironmentCubeMap(id, 1 << 14, small.data()));
    EXPECT_EQ(RecordedReports::Count(16), errors + 2);
    EXPECT_EQ(world->Map(LightingWorld::kCubeMapMap).Find(id), cube);

    auto* lit = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 10, 0, 0);
    // Systems refer to a cube map by id and probe sets by pointer, so the removal has to find both
    // kinds of user. The system without this id must keep its flags at 0.
    lit->LightTables().environmentId = id;
    auto* unlit = AddRecord<LightingSystem>(LightingWorld::kSystemMap, 11, 0, 0);
    LightingProbeSet* probeSet = LightingProbeSet::Create();
    objects.push_back(probeSet);
    probeSet->Referenced().PushBack(cube);
    world->Map(LightingWorld::kProbeSetMap).Insert(RegistryId(20), probeSet);
    world->RemoveEnvironmentCubeMap(id);
    EXPECT_EQ(world->Map(LightingWorld::kCubeMapMap).Count(), 0);
    EXPECT_EQ(lit->LightTables().worldFlags, kLightingRecordSystemChanged);
    EXPECT_EQ(unlit->LightTables().worldFlags, 0u);
    EXPECT_TRUE(probeSet->WorldFlag());
    EXPECT_EQ(probeSet->Referenced()[0], nullptr);
    // The id is gone by now; removing it again must simply do nothing.
    world->RemoveEnvironmentCubeMap(id);
}
} // namespace
