/*
 * Tests how a lighting world registers systems, probe sets, instances and volumes and joins them
 * to one another. The fixture installs hooks that read names and keys from the first two words of
 * an object's data, so a test sets up links by writing small word arrays. Objects are made and
 * bound first, then given to the world, and the tests read the slots, tables and links that
 * result. The fixture's vectors hold the objects and surface sets until TearDown, while light
 * entries are left to the world's maps. Later tests lay BindingHooks over the fixture's hooks to
 * watch links and parameter buffers being made.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace world_add_system_test
{

// Puts the number in the first word and zeroes the rest, the same shape NamedSystem writes, so an
// id read from a blob compares equal to one made here.
LightingObjectId AddId(uint32_t id)
{
    return LightingObjectId::FromWords(id, 0, 0, 0);
}

// Every data blob names the systems its first two words give (0: none).
bool NamedSystem(const void* data, int32_t index, uint32_t id[4])
{
    // Copies eight bytes whatever the index, so each blob handed to the hooks must hold at least
    // two words. The index test comes first in the condition below, which keeps words[index]
    // inside the array. For a blob {30, 20}, index 0 gives id 30, index 1 gives id 20 and index 2
    // gives false.
    uint32_t words[2];
    std::memcpy(words, data, sizeof(words));
    if (index >= 2 || words[index] == 0)
        return false;
    id[0] = words[index];
    id[1] = id[2] = id[3] = 0;
    return true;
}

// Gives each test a world that already holds two A lights and one B light, so a record added to it
// should come out with three slots: 0 and 1 for A, 2 for B.
class WorldAddSystemTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        LightingIntegrationHooks table = RecordingHooks::Table();
        table.systemDataSize = [](const void*, int32_t item) { return item == 2 ? 24 : 4; };
        // Reports two names for every system, even when a word is 0. The false from NamedSystem
        // then marks the unused one, and the tests expect such a name to leave no entry in the
        // referenced list.
        table.getReferencedSystemCount = [](const void*, int32_t) { return 2; };
        table.getReferencedSystemId = [](const void* data, int32_t, int32_t index, uint32_t id[4]) {
            return NamedSystem(data, index, id);
        };
        table.instanceDataSize = [](const void*, int32_t item) { return item == 2 ? 20 : 4; };
        table.lightingDataHasSampleSet = [](const void*) { return true; };
        table.lightingDataHasOutputs = [](const void*) { return true; };
        table.lightingDataOutputKeyCount = [](const void*) { return 2; };
        // Output keys come from the same two words as the referenced names, so one data array
        // decides both what an instance is keyed to and which systems it names.
        table.lightingDataOutputKey = NamedSystem;
        SetLightingIntegrationHooks(&table);
        LightingWorldCreation creation{};
        // The registration test looks for this 9 in CreationParameter() to see that the world
        // hands its creation value on to a system.
        creation.parameters[4] = 9;
        world = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test", creation);
        ASSERT_NE(world, nullptr);
        for (uint32_t id : {1u, 2u})
            AddLight(LightingWorld::kLightMapA, id);
        AddLight(LightingWorld::kLightMapB, 3);
    }
    // The world's maps still list the objects when they are released here. That works because
    // Destroy does not release registered objects, so the fixture must drop its own references,
    // and the base teardown has to come last.
    void TearDown() override
    {
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        for (LightingObject* set : sets)
            LightingObject::Release(set);
        RuntimeLightingWorld::Destroy(world);
        LightingObjectsTest::TearDown();
    }

    void AddLight(int map, uint32_t id)
    {
        // Entry and handle come from the runtime allocator because the world takes them over with
        // the map entry; nothing in the fixture frees them.
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "test");
        entry->key = 0;
        entry->layerMask = 1;
        entry->changed = 0;
        world->Map(map).Insert(AddId(id), entry);
    }

    // A system whose active input names the systems a and b.
    struct Named
    {
        // Zeroed, so words a test leaves alone name no system. The surface set is made over this
        // memory, so a Named must outlive the use of its system's input.
        alignas(16) uint32_t words[16] = {};
    };
    // Fills the input before the surface set is made over it. System and set go into the fixture's
    // vectors as soon as they exist, so TearDown still releases them when a later assertion ends
    // the test early.
    LightingSystem* MakeSystem(uint32_t id, Named& input, uint32_t a, uint32_t b)
    {
        input.words[0] = a;
        input.words[1] = b;
        LightingSystem* system = LightingSystem::Create(0);
        objects.push_back(system);
        system->SetId(AddId(id));
        system->Bind(data, 0, 0);
        LightingSurfaceSet* set = LightingSurfaceSet::Create(input.words, nullptr, 0, false);
        sets.push_back(set);
        system->SetSingleSurfaceSet(set);
        return system;
    }

    RuntimeLightingWorld* world = nullptr;
    std::vector<LightingObject*> objects;
    std::vector<LightingObject*> sets;
};

TEST_F(WorldAddSystemTest, ASystemIsRegisteredWithItsLightSlotsAndFlags)
{
    Named input;
    LightingSystem* system = MakeSystem(10, input, 0, 0);
    ASSERT_TRUE(world->AddSystem(system));
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).Find(AddId(10)), system);
    EXPECT_EQ(system->CreationParameter(), 9);
    // A reference to the system's own tables, so the checks after the second AddSystem read the
    // new state through the same name.
    const LightingLightTables& tables = system->LightTables();
    EXPECT_EQ(tables.lightBytes.Count(), 2);
    EXPECT_EQ(tables.lightBytes[1], 0);
    // Three slots for two A lights and one B light, while the per-light ids, values and bytes
    // count A lights alone. The A slots hold buffers; the B slot starts as null.
    ASSERT_EQ(system->SlotBlocks().Count(), 3);
    EXPECT_NE(system->SlotBlocks()[0], nullptr);
    EXPECT_NE(system->SlotBlocks()[1], nullptr);
    EXPECT_EQ(system->SlotBlocks()[2], nullptr);
    ASSERT_EQ(tables.lightIds.Count(), 2);
    EXPECT_EQ(tables.lightIds[0], LightingObjectId{});
    EXPECT_EQ(tables.lightValues[1], 0xFFFFFFFFu);
    // Masked before comparing, so further flags in worldFlags do not fail the test.
    EXPECT_EQ(tables.worldFlags & LightingWorld::kRegisteredSystemFlags, LightingWorld::kRegisteredSystemFlags);

    // Added again: the same object, its slots made anew (not doubled).
    ASSERT_TRUE(world->AddSystem(system));
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).Count(), 1);
    EXPECT_EQ(system->SlotBlocks().Count(), 3);
    EXPECT_EQ(tables.lightIds.Count(), 2);
    EXPECT_EQ(tables.lightBytes.Count(), 2);
}

TEST_F(WorldAddSystemTest, ANewSystemIsLinkedWithEveryObjectThatNamesIt)
{
    Named firstInput, secondInput;
    LightingSystem* first = MakeSystem(10, firstInput, 20, 0);
    ASSERT_TRUE(world->AddSystem(first));
    // The first names 20, not there yet.
    ASSERT_EQ(first->LightTables().referenced.Count(), 1);
    EXPECT_EQ(first->LightTables().referenced[0], nullptr);

    alignas(16) uint32_t probeBlob[8] = {30, 20};
    LightingProbeSet* probeSet = LightingProbeSet::Create();
    objects.push_back(probeSet);
    probeSet->SetBlob(probeBlob, 0, 4);
    // Inserted straight into the map, as the instance is below, so neither has been through its
    // Add method and both reference lists start empty. What they hold at the end must come from
    // AddSystem(second).
    world->Map(LightingWorld::kProbeSetMap).Insert(AddId(40), probeSet);
    alignas(16) uint32_t instanceData[8] = {20, 0};
    LightingInstance* instance = LightingInstance::Create();
    objects.push_back(instance);
    instance->BindData(instanceData);
    world->Map(LightingWorld::kInstanceMap).Insert(AddId(50), instance);

    // The second is 20 and names 10.
    LightingSystem* second = MakeSystem(20, secondInput, 10, 0);
    ASSERT_TRUE(world->AddSystem(second));
    // Links form in both directions: the newcomer finds system 10, which it names, and fills the
    // gap that system 10 kept for it.
    EXPECT_EQ(second->LightTables().referenced[0], first);
    EXPECT_EQ(first->LightTables().referenced[0], second);
    // The blob {30, 20} yields two entries, with null for 30 because no such system is registered.
    // The instance's {20, 0} yields one, since its 0 names nothing.
    ASSERT_EQ(probeSet->Referenced().Count(), 2);
    EXPECT_EQ(probeSet->Referenced()[1], second);
    EXPECT_EQ(probeSet->Referenced()[0], nullptr);
    EXPECT_TRUE(probeSet->WorldFlag());
    ASSERT_EQ(instance->LightTables().referenced.Count(), 1);
    EXPECT_EQ(instance->LightTables().referenced[0], second);
    EXPECT_EQ(instance->LightTables().worldFlags & kLightingRecordInstanceChanged, kLightingRecordInstanceChanged);
}

TEST_F(WorldAddSystemTest, AProbeSetGetsItsTablesAndItsNamedSystems)
{
    Named input;
    LightingSystem* system = MakeSystem(20, input, 0, 0);
    ASSERT_TRUE(world->AddSystem(system));
    // The blob's head is its id; it names system 20 (its second word).
    alignas(16) uint32_t blob[8] = {60, 20};
    LightingProbeSet* probeSet = LightingProbeSet::Create();
    objects.push_back(probeSet);
    probeSet->SetBlob(blob, 0, 4);
    ASSERT_TRUE(probeSet->AllocateCoefficients(true));
    // Cleared because the earlier AddSystem may have set it; only then does the check below show
    // that AddProbeSet marks the world.
    world->SetChangesPending(false);
    ASSERT_TRUE(world->AddProbeSet(probeSet));
    EXPECT_TRUE(world->ChangesPending());
    // The id is the first four words of the blob, so word 20 is part of it as well as a system
    // name.
    EXPECT_EQ(world->Map(LightingWorld::kProbeSetMap).Find(LightingObjectId::FromWords(60, 20, 0, 0)), probeSet);
    const int32_t probes = RecordingHooks::S().probeCount, sections = RecordingHooks::S().sectionCount;
    ASSERT_NE(probeSet->WorkArray(), nullptr);
    // The work array must serve probes and sections alike, so it is as long as the larger of the
    // two counts.
    EXPECT_EQ(CountedArrayHeader(probeSet->WorkArray())->count, uint32_t(probes > sections ? probes : sections));
    const auto* offsets = static_cast<const uint32_t*>(probeSet->CountedArray(0));
    const auto* indices = static_cast<const uint32_t*>(probeSet->CountedArray(1));
    ASSERT_NE(offsets, nullptr);
    // Offsets advance by the stride, so entry 3 is three strides in, and the last index equals its
    // own position.
    EXPECT_EQ(offsets[3], 3u * uint32_t(probeSet->Stride()));
    EXPECT_EQ(indices[probes - 1], uint32_t(probes - 1));
    ASSERT_EQ(probeSet->Referenced().Count(), 2);
    // Word 0 of the blob, 60, is also read as a system name. No system 60 exists, so that entry
    // stays null, and system 20 lands at index 1.
    EXPECT_EQ(probeSet->Referenced()[0], nullptr);
    EXPECT_EQ(probeSet->Referenced()[1], system);
    // Added again: one entry, tables made anew, links kept.
    ASSERT_TRUE(world->AddProbeSet(probeSet));
    EXPECT_EQ(world->Map(LightingWorld::kProbeSetMap).Count(), 1);
    EXPECT_EQ(probeSet->Referenced().Count(), 2);
}

TEST_F(WorldAddSystemTest, AnInstanceGetsItsSlotsItsKeyedSystemsAndItsNamedSystems)
{
    Named input;
    LightingSystem* system = MakeSystem(20, input, 0, 0);
    ASSERT_TRUE(world->AddSystem(system));
    // Its data names (and keys) systems 20 and 30.
    alignas(16) uint32_t instanceData[8] = {20, 30};
    LightingInstance* instance = LightingInstance::Create();
    objects.push_back(instance);
    instance->SetId(AddId(70));
    instance->BindData(instanceData);
    ASSERT_TRUE(world->AddInstance(instance));
    EXPECT_EQ(world->Map(LightingWorld::kInstanceMap).Find(AddId(70)), instance);
    ASSERT_EQ(instance->SlotBlocks().Count(), 3);
    EXPECT_NE(instance->SlotBlocks()[1], nullptr);
    EXPECT_EQ(instance->SlotBlocks()[2], nullptr);
    EXPECT_EQ(instance->LightTables().lightBytes.Count(), 2);
    // One bound output per key, in key order: key 20 finds the system, while key 30 keeps a null
    // place that a later system could fill.
    ASSERT_EQ(instance->BoundOutputs().Count(), 2);
    EXPECT_EQ(instance->BoundOutputs()[0], system);
    EXPECT_EQ(instance->BoundOutputs()[1], nullptr);
    EXPECT_EQ(instance->EntryCount(), 2);
    ASSERT_EQ(instance->LightTables().referenced.Count(), 2);
    EXPECT_EQ(instance->LightTables().referenced[0], system);
    ASSERT_NE(instance->CountedArray(0), nullptr);
    EXPECT_EQ(CountedArrayHeader(instance->CountedArray(1))->count, 2u);
    // Added again: one entry, the slots made anew.
    ASSERT_TRUE(world->AddInstance(instance));
    EXPECT_EQ(world->Map(LightingWorld::kInstanceMap).Count(), 1);
    EXPECT_EQ(instance->SlotBlocks().Count(), 3);
    EXPECT_EQ(instance->BoundOutputs().Count(), 2);
}


// The binding's data-given parts: element counts, parameter buffers and
// volume links, each call recorded.
struct BindingHooks
{
    // Function statics rather than members, because the hooks are plain function pointers and
    // their lambdas can capture nothing.
    static int& ParameterBuffersMade()
    {
        static int made = 0;
        return made;
    }
    static const void*& LinkedCells()
    {
        static const void* cells = nullptr;
        return cells;
    }
    static void Install(int32_t parameterBufferSize)
    {
        // The statics outlive a test, so each Install starts them afresh; otherwise counts would
        // carry over from the test before.
        ParameterBuffersMade() = 0;
        LinkedCells() = nullptr;
        // Static so the captureless lambda can read it. The assignment stands apart from the
        // declaration because a static's initialiser runs once only, and a later Install with
        // another size would be ignored.
        static int32_t size;
        size = parameterBufferSize;
        // Starts from the table in force, so the fixture's key and name hooks stay. Install must
        // therefore run after SetUp.
        LightingIntegrationHooks table = GetLightingIntegrationHooks();
        table.systemInputElementCount = [](const void*) { return 77; };
        table.instanceParameterBufferSize = [](const void*) { return size; };
        table.createInstanceParameterBuffer = [](void* memory, const void*) {
            ++ParameterBuffersMade();
            return memory;
        };
        // Writes the three sizes at the start of the link, so the test can read them back, and
        // notes the cells pointer to compare with the volume's own.
        table.createVolumeLink = [](void* memory, const void* cells, int32_t x, int32_t y, int32_t z, const float*) {
            LinkedCells() = cells;
            const int32_t sizes[3] = {x, y, z};
            std::memcpy(memory, sizes, sizeof(sizes));
            return memory;
        };
        SetLightingIntegrationHooks(&table);
    }
};

// A system whose selected input's data starts with its own id.
struct ServingInput
{
    alignas(16) uint32_t words[16] = {};
};

TEST_F(WorldAddSystemTest, InstanceKeysLinkToTheSelectedInputOfTheirSystemOrToAVolume)
{
    BindingHooks::Install(48);
    LightingWorldCreation creation{};
    // These two values should come back as the last two words of the key link. The fixture's world
    // was created without them, so this test needs a world of its own.
    creation.further[0] = 5;
    creation.further[1] = 6;
    auto* scheduled = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test", creation);
    ASSERT_NE(scheduled, nullptr);

    ServingInput input;
    input.words[0] = 20;
    LightingSystem* served = LightingSystem::Create(0);
    objects.push_back(served);
    served->SetId(AddId(20));
    served->Bind(data, 0, 0);
    served->SetOutputKind(3);
    // The 2 returns in the expected link twice: as word 4, and through LightingEncodingTexelSize
    // in word 1.
    LightingSurfaceSet* set = LightingSurfaceSet::Create(input.words, nullptr, 2, false);
    sets.push_back(set);
    served->SetSingleSurfaceSet(set);
    ASSERT_TRUE(scheduled->AddSystem(served));
    // System 30 has no selected input; a volume carries its id.
    LightingSystem* bare = LightingSystem::Create(0);
    objects.push_back(bare);
    bare->SetId(AddId(30));
    bare->Bind(data, 0, 0);
    ASSERT_TRUE(scheduled->AddSystem(bare));
    LightingVolumeDescription description{AddId(30), {0, 0, 0, 0}, {1, 1, 1, 0}, {2, 3, 4}};
    LightingVolume* volume = LightingVolume::Create(description);
    objects.push_back(volume);
    ASSERT_TRUE(scheduled->AddVolume(volume));
    ASSERT_TRUE(scheduled->AddVolume(volume));
    EXPECT_EQ(scheduled->Map(LightingWorld::kVolumeMap).Count(), 1);

    alignas(16) uint32_t instanceData[8] = {20, 30};
    LightingInstance* instance = LightingInstance::Create();
    objects.push_back(instance);
    instance->SetId(AddId(70));
    instance->BindData(instanceData);
    ASSERT_TRUE(scheduled->AddInstance(instance));
    ASSERT_EQ(instance->EntryCount(), 2);
    const auto* link = static_cast<const int32_t*>(instance->EntryFirst(0));
    ASSERT_NE(link, nullptr);
    // The 77 is the element count from BindingHooks, and 5 and 6 are the creation values set
    // above.
    const int32_t expected[LightingWorld::kInstanceKeyLinkWords] = {77, LightingEncodingTexelSize(2), 0, 0, 2, 5, 6};
    EXPECT_EQ(std::memcmp(link, expected, sizeof(expected)), 0);
    // A key served by a system fills the first half of its entry; one served by a volume fills the
    // second. Status carries the system's output kind, 3 here, and is 0 for the volume.
    EXPECT_EQ(instance->EntrySecond(0), nullptr);
    EXPECT_EQ(instance->EntryStatus(0), 3u);
    EXPECT_EQ(instance->EntryFirst(1), nullptr);
    const auto* volumeLink = static_cast<const int32_t*>(instance->EntrySecond(1));
    ASSERT_NE(volumeLink, nullptr);
    EXPECT_EQ(volumeLink[0], 2);
    EXPECT_EQ(volumeLink[2], 4);
    EXPECT_EQ(BindingHooks::LinkedCells(), volume->Cells());
    EXPECT_EQ(instance->EntryStatus(1), 0u);
    ASSERT_NE(instance->ParameterBuffer(), nullptr);
    // Two keys were linked, yet the instance gets a single parameter buffer.
    EXPECT_EQ(BindingHooks::ParameterBuffersMade(), 1);
    // The volume leaves (kept registered): no link into its cells is left.
    const LightingCommandArgsE removal{AddId(30), 1};
    ASSERT_TRUE(scheduled->RemoveVolume(&removal));
    EXPECT_EQ(instance->EntrySecond(1), nullptr);
    EXPECT_NE(instance->EntryFirst(0), nullptr);
    // The world releases none of its objects: they go with the test.
    RuntimeLightingWorld::Destroy(scheduled);
}

TEST_F(WorldAddSystemTest, BindingAnOutputReachesOnlyTheKeysThatNameItsSelectedInput)
{
    BindingHooks::Install(48);
    // Keys 40 and 41: no system is registered under either.
    alignas(16) uint32_t keyed[8] = {40, 41};
    alignas(16) uint32_t other[8] = {42, 0};
    LightingInstance* instances[2];
    for (int i = 0; i < 2; ++i)
    {
        instances[i] = LightingInstance::Create();
        objects.push_back(instances[i]);
        instances[i]->SetId(AddId(80 + uint32_t(i)));
        instances[i]->BindData(i == 0 ? keyed : other);
        ASSERT_TRUE(world->AddInstance(instances[i]));
        // Cleared after AddInstance, so a flag seen later can only come from binding.
        instances[i]->LightTables().worldFlags = 0;
    }
    ASSERT_EQ(instances[0]->BoundOutputs().Count(), 2);
    EXPECT_EQ(instances[0]->BoundOutputs()[1], nullptr);

    // Without a selected input nothing is bound.
    LightingSystem* system = LightingSystem::Create(0);
    objects.push_back(system);
    system->SetId(AddId(41));
    system->Bind(data, 0, 0);
    // The id 41 matches a key, but the system has no surface set yet, so the match alone must not
    // bind it.
    world->BindOutputToInstances(system);
    EXPECT_EQ(instances[0]->BoundOutputs()[1], nullptr);

    struct Case
    {
        uint32_t kind;
        bool parameterBuffer;
    };
    // The input outlives the loop: the last binding below reads the set made over it.
    ServingInput input;
    input.words[0] = 41;
    // Kind 0 binds without a parameter buffer and kind 4 asks for one.
    for (const Case c : {Case{0, false}, Case{4, true}})
    {
        SCOPED_TRACE(c.kind);
        LightingSurfaceSet* set = LightingSurfaceSet::Create(input.words, nullptr, 0, false);
        sets.push_back(set);
        system->SetSingleSurfaceSet(set);
        system->SetOutputKind(c.kind);
        world->BindOutputToInstances(system);
        EXPECT_EQ(instances[0]->BoundOutputs()[0], nullptr);
        EXPECT_EQ(instances[0]->BoundOutputs()[1], system);
        EXPECT_EQ(instances[0]->LightTables().worldFlags & kLightingRecordInstanceChanged,
                  kLightingRecordInstanceChanged);
        EXPECT_NE(instances[0]->EntryFirst(1), nullptr);
        EXPECT_EQ(instances[0]->EntryFirst(0), nullptr);
        EXPECT_EQ(instances[0]->EntryStatus(1), c.kind);
        EXPECT_EQ(instances[0]->ParameterBuffer() != nullptr, c.parameterBuffer);
        // Its only key is 42, so its flags stay 0 and its entry stays empty.
        EXPECT_EQ(instances[1]->LightTables().worldFlags, 0u);
        EXPECT_EQ(instances[1]->EntryFirst(0), nullptr);
    }
    // Bound again with a buffer present: none is made twice.
    world->BindOutputToInstances(system);
    // One in all: kind 0 made none, kind 4 made the first, and this last binding finds it already
    // there.
    EXPECT_EQ(BindingHooks::ParameterBuffersMade(), 1);
}

// A system that arrives with a selected input is bound to the instance keys
// that name it; one added again (already registered) is not bound anew.
TEST_F(WorldAddSystemTest, AddingANewSystemBindsItToTheInstanceKeysThatNameIt)
{
    BindingHooks::Install(48);
    alignas(16) uint32_t keyed[8] = {40, 41};
    LightingInstance* instance = LightingInstance::Create();
    objects.push_back(instance);
    instance->SetId(AddId(80));
    instance->BindData(keyed);
    ASSERT_TRUE(world->AddInstance(instance));
    ASSERT_EQ(instance->BoundOutputs().Count(), 2);

    ServingInput input;
    // Equals the instance's second key, so the system should land at index 1 and leave index 0,
    // key 40, null.
    input.words[0] = 41;
    LightingSurfaceSet* set = LightingSurfaceSet::Create(input.words, nullptr, 0, false);
    sets.push_back(set);
    LightingSystem* system = LightingSystem::Create(0);
    objects.push_back(system);
    system->SetId(AddId(41));
    system->Bind(data, 0, 0);
    system->SetSingleSurfaceSet(set);
    ASSERT_TRUE(world->AddSystem(system));
    EXPECT_EQ(instance->BoundOutputs()[0], nullptr);
    EXPECT_EQ(instance->BoundOutputs()[1], system);
    EXPECT_NE(instance->EntryFirst(1), nullptr);

    // Emptied by hand so that a second binding would show. It staying null proves that AddSystem
    // skips the binding for a system already registered.
    instance->BoundOutputs()[1] = nullptr;
    ASSERT_TRUE(world->AddSystem(system));
    EXPECT_EQ(instance->BoundOutputs()[1], nullptr);
}

} // namespace world_add_system_test
