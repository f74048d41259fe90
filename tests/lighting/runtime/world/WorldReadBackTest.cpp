/*
 * Exercises the calls of a lighting world that look something up by id and then read, copy or
 * change it. The fixture installs a hook table, creates a counting subclass of the world and
 * offers helpers that insert lights, systems and instances straight into its maps, so a test
 * starts from known content before it sends requests. Results come back through fields of request
 * structs, and several tests fill those fields with junk first to see them overwritten. Copies
 * handed out belong to the caller and are freed in the test, while records stay in the fixture's
 * list and are released before the world is destroyed.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/RuntimeString.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace world_read_back_test
{

LightingObjectId ReadBackId(uint32_t id)
{
    // Just the first of the four words varies, so ids made here order by their number, and an id
    // that differs in a later word can be built by hand to test full comparison.
    return LightingObjectId::FromWords(id, 0, 0, 0);
}

// A world that behaves like its base but lets a test see announcements and edit settings. The
// inherited constructors let CreateLightingObject build it from a LightingWorldCreation.
class ReadBackWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    bool SettingsChanging() override
    {
        // Counts first and then passes on the base result, so the override observes the
        // announcement without altering what the caller gets back.
        ++settingsChanges;
        return RuntimeLightingWorld::SettingsChanging();
    }
    LightingWorldSettings& MutableSettings() { return m_Settings; }
    int settingsChanges = 0;
};

// Holds one world per test plus the list of objects the test must release itself. Whatever is
// created outside the world and not put in that list, or freed in the test body, is left over at
// the end.
class WorldReadBackTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        LightingIntegrationHooks table = RecordingHooks::Table();
        // The answers 12, 6, 10 and 5 are all different, so the size of a copy tells which hook
        // was asked and for which item. They also stay below the 16 bytes of a slot block, so a
        // copy can be told from the whole slot.
        table.systemDataSize = [](const void*, int32_t item) { return item == 2 ? 12 : 6; };
        table.instanceDataSize = [](const void*, int32_t item) { return item == 2 ? 10 : 5; };
        table.lightingDataHasSampleSet = [](const void*) { return true; };
        SetLightingIntegrationHooks(&table);
        world = CreateLightingObject<ReadBackWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // the world without a null check.
        ASSERT_NE(world, nullptr);
        // Places id 10 in the first bytes of the shared data. Surface sets created from this data
        // are matched to the system inserted under systemId through it; the surface set test
        // prepares a second data block in the same way for id 11.
        std::memcpy(data, &systemId, sizeof(systemId));
    }
    void TearDown() override
    {
        // Records go first, then the world, and the base fixture last, when both have given their
        // memory back. Light entries made by AddLight are not in this list, since no pointer to
        // them is kept outside the world's map.
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        RuntimeLightingWorld::Destroy(world);
        LightingObjectsTest::TearDown();
    }

    void AddLight(int map, uint32_t id)
    {
        // The entry is raw memory from the runtime allocator and no constructor runs, so its
        // fields are set by hand below. The handle is a separate 16-byte block of its own.
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "test");
        entry->key = 0;
        entry->layerMask = 1;
        entry->changed = 0;
        world->Map(map).Insert(ReadBackId(id), entry);
    }

    // A record that knows one registry-A light, with slots A then B filled
    // with the byte.
    template <class Record>
    Record* AddRecord(int map, const LightingObjectId& id, uint8_t fill)
    {
        Record* record;
        // Systems and instances are created and bound through different calls. With if constexpr
        // the branch not taken is not instantiated, so neither type needs the other's binding
        // method.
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
        // Listed before anything else is done with it, so that TearDown releases it whatever the
        // rest of the test does. The map insert below does not replace this.
        objects.push_back(record);
        // Light 1 becomes the record's single registry-A light, which fixes the slot layout the
        // tests rely on: slot 0 is light 1, and the first registry-B light follows at slot 1.
        // Adding another id here would move the B slots up.
        record->LightTables().lightIds.PushBack(ReadBackId(1));
        alignas(16) uint8_t block[16];
        std::memset(block, fill, sizeof(block));
        // The block is a local that ends with this function, yet the tests later read the fill
        // byte back from the record, so the slots have to hold their own copy of the bytes.
        record->SetSlotBlock(block, 0);
        record->SetSlotBlock(block, 1);
        world->Map(map).Insert(id, record);
        return record;
    }

    LightingObjectId systemId = ReadBackId(10);
    ReadBackWorld* world = nullptr;
    std::vector<LightingObject*> objects;
};

// Asks for ids that were never inserted. The output fields start as non-null pointers and nonzero
// counts, so the checks show that a failed lookup clears them and does not merely leave them
// alone. The address of dummy serves as a recognisable wrong pointer and is not meant to be read.
TEST_F(WorldReadBackTest, UnknownIdsGiveEmptyOutputsAndAllocateNothing)
{
    // Taken after SetUp, so the blocks of the world itself are part of the baseline and the
    // comparison at the end sees just what the lookups leave behind.
    const int64_t before = allocator.LiveBlocks();
    int dummy = 0;
    LightingProbeCoefficientsRequest coefficients{ReadBackId(5), reinterpret_cast<SHChannel9*>(&dummy), nullptr,
                                                  nullptr, 3, 3};
    world->GetProbeSetCoefficients(coefficients);
    EXPECT_EQ(coefficients.red, nullptr);
    EXPECT_EQ(coefficients.count, 0);
    EXPECT_EQ(coefficients.probes, 0);
    LightingCubeMapRequest cube{ReadBackId(5), true, 9, &dummy};
    world->GetEnvironmentCubeMap(cube);
    EXPECT_EQ(cube.faceSize, 0);
    EXPECT_EQ(cube.copy, nullptr);
    LightingLightDataRequest light{ReadBackId(5), ReadBackId(1), &dummy, 4};
    world->CopyInstanceLightData(light);
    EXPECT_EQ(light.copy, nullptr);
    EXPECT_EQ(light.size, 0);
    LightingInstance* instance = reinterpret_cast<LightingInstance*>(&dummy);
    EXPECT_FALSE(world->FindInstance(ReadBackId(5), instance));
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).IndexOf(ReadBackId(5)), -1);
    EXPECT_EQ(allocator.LiveBlocks(), before);
}

// Inserts id 30 before id 20 and expects positions 1 and 0, so a position follows id order and not
// insertion order. A position found earlier can therefore shift when a smaller id is inserted.
TEST_F(WorldReadBackTest, FindsObjectsAndTheirPositions)
{
    AddRecord<LightingSystem>(LightingWorld::kSystemMap, ReadBackId(30), 0);
    AddRecord<LightingSystem>(LightingWorld::kSystemMap, ReadBackId(20), 0);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, ReadBackId(7), 0);
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).IndexOf(ReadBackId(20)), 0);
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).IndexOf(ReadBackId(30)), 1);
    // Equal in the first word only: not found.
    EXPECT_EQ(world->Map(LightingWorld::kSystemMap).IndexOf(LightingObjectId::FromWords(20, 1, 0, 0)), -1);
    LightingInstance* found = nullptr;
    EXPECT_TRUE(world->FindInstance(ReadBackId(7), found));
    EXPECT_EQ(found, instance);
}

// An assignment is all or nothing: the list must be non-empty, its sets must share one system id,
// and that system must be in the world. The refused calls return false, add one report each and
// leave the system's sets as they were.
TEST_F(WorldReadBackTest, AssignsSurfaceSetsOfOneKnownSystemOnly)
{
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, systemId, 0);
    alignas(16) uint8_t otherData[64] = {};
    const LightingObjectId otherId = ReadBackId(11);
    std::memcpy(otherData, &otherId, sizeof(otherId));
    LightingSurfaceSet* mine = LightingSurfaceSet::Create(data, nullptr, 0, false);
    LightingSurfaceSet* second = LightingSurfaceSet::Create(data, nullptr, 0, false);
    LightingSurfaceSet* other = LightingSurfaceSet::Create(otherData, nullptr, 0, false);
    objects.push_back(mine);
    objects.push_back(second);
    objects.push_back(other);

    // The first set belongs to the known system and the second to id 11. The count of 0 checked
    // after the call shows that the valid first set is not applied on its own.
    LightingSurfaceSet* mixed[2] = {mine, other};
    RecordedReports::All().clear();
    EXPECT_FALSE(world->AssignSystemInputs(mixed, 0, 0));
    EXPECT_FALSE(world->AssignSystemInputs(mixed, 2, 0));
    EXPECT_EQ(RecordedReports::Count(8), 2);
    EXPECT_EQ(system->SurfaceSetCount(), 0);

    LightingSurfaceSet* unknown[1] = {other};
    EXPECT_FALSE(world->AssignSystemInputs(unknown, 1, 0));
    // Fatal on mismatch, because the next line takes the last report and back() on an empty list
    // is undefined.
    ASSERT_EQ(RecordedReports::Count(8), 3);
    EXPECT_NE(RecordedReports::All().back().text.find(FormatIdentifier128(otherId).CStr()), std::string::npos);

    LightingSurfaceSet* both[2] = {mine, second};
    // The last argument is an index into the list: 1 picks the second set as the active one.
    EXPECT_TRUE(world->AssignSystemInputs(both, 2, 1));
    EXPECT_EQ(system->SurfaceSetCount(), 2);
    EXPECT_EQ(system->ActiveSurfaceSet(), second);
    EXPECT_TRUE(world->ClearSystemInputs(systemId));
    EXPECT_EQ(system->SurfaceSetCount(), 0);
    EXPECT_FALSE(world->ClearSystemInputs(otherId));
    EXPECT_EQ(RecordedReports::Count(16), 0);
}

// Follows the count of announcements through writes to both registries. Equal bytes give false and
// no announcement; changed registry-B bytes give true and one announcement; changed registry-A
// bytes give true without one. SetLightVisibility takes system and instance ids and lights of
// either registry.
TEST_F(WorldReadBackTest, VisibilityChangesAreStoredAndAnnouncedOnlyWhenTheyChangeSomething)
{
    AddLight(LightingWorld::kLightMapA, 1);
    AddLight(LightingWorld::kLightMapB, 2);
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, systemId, 0x11);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, ReadBackId(7), 0x11);
    alignas(16) uint8_t same[16], changed[16];
    std::memset(same, 0x11, sizeof(same));
    std::memset(changed, 0x22, sizeof(changed));

    // Registry B of the system: slot 1 (after its one A slot).
    EXPECT_FALSE(world->SetSystemLightVisibilityB({systemId, ReadBackId(2), same}));
    EXPECT_EQ(world->settingsChanges, 0);
    EXPECT_TRUE(world->SetSystemLightVisibilityB({systemId, ReadBackId(2), changed}));
    EXPECT_EQ(world->settingsChanges, 1);
    EXPECT_EQ(static_cast<const uint8_t*>(system->SlotBlocks()[1])[0], 0x22);
    // The bytes are already 0x22 from the call above, so the general call finds the same
    // registry-B slot, sees no difference and returns false.
    EXPECT_FALSE(world->SetLightVisibility({systemId, ReadBackId(2), changed}));
    EXPECT_EQ(world->settingsChanges, 1);

    // Registry A of the system: slot 0, stored without the announcement.
    EXPECT_TRUE(world->SetLightVisibility({systemId, ReadBackId(1), changed}));
    EXPECT_EQ(static_cast<const uint8_t*>(system->SlotBlocks()[0])[0], 0x22);
    EXPECT_EQ(world->settingsChanges, 1);

    // An instance: B announced once, A stored.
    EXPECT_TRUE(world->SetLightVisibility({ReadBackId(7), ReadBackId(2), changed}));
    // The count stands at 2 here, one from the system and one from the instance. This repeat
    // writes equal bytes and must not raise it to 3.
    EXPECT_FALSE(world->SetLightVisibility({ReadBackId(7), ReadBackId(2), changed}));
    EXPECT_EQ(world->settingsChanges, 2);
    EXPECT_TRUE(world->SetLightVisibility({ReadBackId(7), ReadBackId(1), changed}));
    EXPECT_EQ(static_cast<const uint8_t*>(instance->SlotBlocks()[0])[0], 0x22);
    EXPECT_EQ(world->settingsChanges, 2);
}

// CopyInstanceLightData is called with system ids as well as instance ids and must pick the size
// hook by the kind of object and the item by the light's registry.
TEST_F(WorldReadBackTest, CopiesLightDataUnalignedWithTheSizeOfItsRegistry)
{
    AddLight(LightingWorld::kLightMapA, 1);
    AddLight(LightingWorld::kLightMapB, 2);
    AddRecord<LightingSystem>(LightingWorld::kSystemMap, systemId, 0x31);
    AddRecord<LightingInstance>(LightingWorld::kInstanceMap, ReadBackId(7), 0x41);
    const struct
    {
        LightingObjectId object;
        uint32_t light;
        int32_t size;
        uint8_t byte;
    } cases[] = {
        {systemId, 1, 12, 0x31},           // system, registry A: SystemDataSize item 2
        {systemId, 2, 6, 0x31},            // system, registry B: item 0
        {ReadBackId(7), 1, 10, 0x41},      // instance, A: InstanceDataSize item 2
        {ReadBackId(7), 2, 5, 0x41},       // instance, B: item 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        LightingLightDataRequest request{c.object, ReadBackId(c.light), nullptr, 0};
        world->CopyInstanceLightData(request);
        ASSERT_NE(request.copy, nullptr);
        EXPECT_EQ(request.size, c.size);
        // Checks the last byte of the copy, index 11 for a size of 12, so a copy that stops short
        // is noticed.
        EXPECT_EQ(static_cast<const uint8_t*>(request.copy)[c.size - 1], c.byte);
        // These copies are released with the unaligned free, unlike the other read-back results,
        // which go to LightingRuntimeFree. The two must not be swapped.
        LightingRuntimeFreeUnaligned(request.copy, __FILE__, __LINE__, "test");
    }
    // Light 3 is in neither map, so even a known system gives no copy.
    LightingLightDataRequest unknownLight{systemId, ReadBackId(3), nullptr, 0};
    world->CopySystemLightData(unknownLight);
    EXPECT_EQ(unknownLight.copy, nullptr);
}

// Reads a probe set back as three arrays of nine coefficients per probe. With 4 stored
// coefficients the other five entries must be zero; with 12 the count is capped at 9 and the last
// three are skipped, though the stride through the source stays 12.
TEST_F(WorldReadBackTest, ReadsProbeCoefficientsAsFloatsAndAsBytes)
{
    // This setting scales the byte form alone: the expected values below multiply decoded bytes by
    // 2.0 and take floats unchanged.
    world->MutableSettings().floats[0] = 2.0f;
    const int32_t probes = RecordingHooks::S().probeCount;
    uint8_t blob[16] = {};
    struct Case
    {
        int32_t d;
        bool bytes;
    };
    for (const Case c : {Case{4, false}, Case{12, false}, Case{4, true}, Case{12, true}})
    {
        SCOPED_TRACE(testing::Message() << c.d << (c.bytes ? " bytes" : " floats"));
        auto* probeSet = LightingProbeSet::Create();
        objects.push_back(probeSet);
        probeSet->SetBlob(blob, 0, c.d);
        std::vector<float> floats(size_t(probes) * 3 * size_t(c.d));
        std::vector<uint8_t> bytes(floats.size());
        for (size_t i = 0; i < floats.size(); ++i)
        {
            floats[i] = float(i) * 0.5f;
            // The cast wraps: index 36 gives 255 and index 37 gives 262, stored as 6. The bytes
            // thus cover high and low values without a separate table.
            bytes[i] = uint8_t(i * 7 + 3);
        }
        probeSet->UseCoefficients(c.bytes ? nullptr : floats.data(), c.bytes ? bytes.data() : nullptr);
        // Gives ids 54, 62, 154 and 162, so the four cases do not collide in the one map they
        // share.
        const LightingObjectId id = ReadBackId(uint32_t(50 + c.d + (c.bytes ? 100 : 0)));
        world->Map(LightingWorld::kProbeSetMap).Insert(id, probeSet);

        LightingProbeCoefficientsRequest request{id, nullptr, nullptr, nullptr, 0, 0};
        world->GetProbeSetCoefficients(request);
        ASSERT_NE(request.red, nullptr);
        EXPECT_EQ(request.probes, probes);
        EXPECT_EQ(request.count, c.d < 9 ? c.d : 9);
        SHChannel9* channels[3] = {request.red, request.green, request.blue};
        for (int32_t p = 0; p < probes; ++p)
            for (int ch = 0; ch < 3; ++ch)
                for (int j = 0; j < 9; ++j)
                {
                    // Source order is probe, then channel, then coefficient. For 4 coefficients,
                    // probe 1, channel 2, coefficient 3 lies at 12 + 8 + 3 = 23, which holds 11.5
                    // as a float and 164 as a byte.
                    const size_t at = size_t(p) * 3 * size_t(c.d) + size_t(ch) * size_t(c.d) + size_t(j);
                    float expected = 0.0f;
                    if (j < c.d && !c.bytes)
                        expected = floats[at];
                    else if (j < c.d)
                    {
                        // Stepping back by j reaches the channel's leading byte, which scales the
                        // other coefficients too. In the example above that is index 20 with byte
                        // 143: its root is about 0.561, and squared and doubled it gives about
                        // 0.629. Coefficient 3 is then 164 less the bias, times 0.629 and the byte
                        // factor.
                        const float root = float(bytes[at - size_t(j)]) / 255.0f;
                        const float first = root * root * 2.0f;
                        expected = j == 0 ? first : (float(bytes[at]) - kProbeByteBias) * first * kProbeByteFactor;
                    }
                    ASSERT_FLOAT_EQ(channels[ch][p].coefficients[j], expected) << p << " " << ch << " " << j;
                }
        // Red, green and blue are three separate blocks, so each is freed on its own.
        for (SHChannel9* channel : channels)
            LightingRuntimeFree(channel, __FILE__, __LINE__, "test");
    }
}

// The world's environment cube maps go with it (the allocator's check at the
// end of the test).
TEST_F(WorldReadBackTest, EnvironmentCubeMapsAndPointerPairs)
{
    // 384 bytes: six faces of 2 by 2 texels make 24 texels, at 16 bytes each. The fill below wraps
    // after 256.
    std::vector<uint8_t> faces(96 * 4, 0);
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = uint8_t(i);
    ASSERT_TRUE(world->SetEnvironmentCubeMap(ReadBackId(9), 2, faces.data()));
    // With the flag false the request is a size query: the face size is filled in and no copy is
    // made.
    LightingCubeMapRequest sizeOnly{ReadBackId(9), false, 0, nullptr};
    world->GetEnvironmentCubeMap(sizeOnly);
    EXPECT_EQ(sizeOnly.faceSize, 2);
    EXPECT_EQ(sizeOnly.copy, nullptr);
    LightingCubeMapRequest copied{ReadBackId(9), true, 0, nullptr};
    world->GetEnvironmentCubeMap(copied);
    ASSERT_NE(copied.copy, nullptr);
    EXPECT_EQ(std::memcmp(copied.copy, faces.data(), faces.size()), 0);
    LightingRuntimeFree(copied.copy, __FILE__, __LINE__, "test");

    LightingVector<void*> first, second;
    LightingWorld::InitPointerPair(first, second);
    EXPECT_EQ(first.Capacity(), 4);
    EXPECT_EQ(second.Capacity(), 4);
    LightingWorld::DestroyPointerPair(first, second);
    EXPECT_EQ(first.Capacity(), 0);
    // The second array's memory cannot be had: reported, that array left empty.
    RecordedReports::All().clear();
    // Counts from the current allocation: the next one, for the first array, succeeds, and the one
    // after it, for the second array, fails. Setting failAt back to 0 afterwards ends the forced
    // failure.
    allocator.failAt = allocator.allocations + 2;
    LightingWorld::InitPointerPair(first, second);
    allocator.failAt = 0;
    EXPECT_EQ(first.Capacity(), 4);
    EXPECT_EQ(second.Capacity(), 0);
    bool named = false;
    // Looks through the whole list, so further reports do not matter. The 32 bytes in the text are
    // four pointers of 8 bytes, the capacity checked above.
    for (const auto& report : RecordedReports::All())
        named |= report.severity == 16 && report.text.find("pointer array of 32 bytes") != std::string::npos;
    EXPECT_TRUE(named);
    // One array is filled and the other empty at this point, so the destroy call has to cope with
    // a half-built pair.
    LightingWorld::DestroyPointerPair(first, second);
}

// Counters at namespace scope, because the hooks are plain function pointers and a lambda with
// captures would not convert to one.
int g_SystemApplied = 0;
int g_InstanceApplied = 0;
int g_ValueWrites = 0;

TEST_F(WorldReadBackTest, ParameterBlocksAndValuesReachOnlyObjectsThatHoldAParameterState)
{
    // Starts from a fresh recording table, so the size hooks that SetUp added are no longer in
    // force in this test.
    LightingIntegrationHooks table = RecordingHooks::Table();
    table.applySystemParameterA = [](const void*, void*, const void*) { ++g_SystemApplied; };
    table.applyInstanceParameterA = [](const void*, void*, const void*) { ++g_InstanceApplied; };
    table.setSystemParameterValue = [](const void*, void*, float, bool) { return ++g_ValueWrites > 0; };
    SetLightingIntegrationHooks(&table);
    // The counters outlive a single test run, so they are cleared here before anything can call
    // the hooks.
    g_SystemApplied = g_InstanceApplied = g_ValueWrites = 0;
    int state = 0, buffer = 0;
    auto* withState = AddRecord<LightingSystem>(LightingWorld::kSystemMap, systemId, 0);
    withState->SetParameterState(&state);
    auto* without = AddRecord<LightingSystem>(LightingWorld::kSystemMap, ReadBackId(11), 0);
    auto* instance = AddRecord<LightingInstance>(LightingWorld::kInstanceMap, ReadBackId(7), 0);
    instance->SetParameterBuffer(&buffer);
    AddRecord<LightingInstance>(LightingWorld::kInstanceMap, ReadBackId(8), 0);

    const uint32_t block[4] = {1, 2, 3, 4};
    // Four records are in the world, but just one system has a parameter state and one instance a
    // parameter buffer, so the result is 2 and each hook runs once.
    EXPECT_EQ(world->ApplyToAllA(block), 2);
    EXPECT_EQ(g_SystemApplied, 1);
    EXPECT_EQ(g_InstanceApplied, 1);
    EXPECT_EQ(withState->StateChangedByte(), 1);
    EXPECT_EQ(without->StateChangedByte(), 0);

    world->SetSystemParameter(systemId, 0.5f);
    EXPECT_EQ(g_ValueWrites, 1);
    EXPECT_EQ(withState->ValueWrittenByte(), 1);
    EXPECT_EQ(withState->ParameterChangedByte(), 1);
    // Both flags are cleared by hand so that the repeated write of 0.5 can be seen to leave them
    // at 0; otherwise the 1 from the first write would hide the difference.
    withState->ValueWrittenByte() = withState->ParameterChangedByte() = 0;
    // The same value: nothing.
    world->SetSystemParameter(systemId, 0.5f);
    EXPECT_EQ(g_ValueWrites, 1);
    EXPECT_EQ(withState->ValueWrittenByte(), 0);
    EXPECT_EQ(withState->ParameterChangedByte(), 0);
    // Id 11 has no parameter state, so the value does not reach the hook and the count stays at 1.
    // Marking the parameter as changed, by contrast, works without a state.
    world->SetSystemParameter(ReadBackId(11), 0.7f);
    EXPECT_EQ(g_ValueWrites, 1);
    world->MarkSystemParameterChanged(ReadBackId(11));
    EXPECT_EQ(without->ParameterChangedByte(), 1);
}


// The second set adds to the first: floats scaled by s2 unless only the
// first set's 8-bit form and a second 8-bit form exist; bytes scaled by s1 x s2.
TEST_F(WorldReadBackTest, TheSecondCoefficientSetAddsInTheFormTheFirstSetChooses)
{
    RecordingHooks::S().probeCount = 2;
    uint8_t blob[16] = {};
    // The sets differ in length on purpose, so each needs its own stride. Coefficient 3 comes from
    // the first set alone and entries 4 to 8 stay zero.
    const int32_t d = 4, e = 3;
    const float s1 = 0.5f, s2 = 3.0f;
    std::vector<float> firstFloats(2 * 3 * d, 0.25f), secondFloats(2 * 3 * e);
    std::vector<uint8_t> firstBytes(2 * 3 * d, 200), secondBytes(2 * 3 * e);
    for (size_t i = 0; i < secondFloats.size(); ++i)
    {
        secondFloats[i] = float(i + 1);
        // Since a channel has three coefficients, i % 3 is the coefficient index and each channel
        // reads 90, 130, 170.
        secondBytes[i] = uint8_t(40 * (i % 3) + 90);
    }
    // Expects a pointer to the channel's leading byte, not to the coefficient itself, because that
    // byte sets the range of the others.
    const auto byteValue = [](const uint8_t* b, int32_t j, float scale) {
        const float root = float(b[0]) * kProbeByteScale;
        const float first = root * root * scale;
        return j == 0 ? first : (float(b[j]) - kProbeByteBias) * first * kProbeByteFactor;
    };
    struct Case
    {
        const char* name;
        bool firstBytes, secondFloats, secondBytes;
        bool expectFloats;
    };
    const Case cases[] = {
        {"float first, both second", false, true, true, true},
        {"byte first, both second", true, true, true, false},
        {"byte first, float second", true, true, false, true},
        {"byte first, byte second", true, false, true, false},
    };
    uint32_t next = 70;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* probeSet = LightingProbeSet::Create();
        objects.push_back(probeSet);
        probeSet->SetBlob(blob, 0, d);
        probeSet->UseCoefficients(c.firstBytes ? nullptr : firstFloats.data(),
                                  c.firstBytes ? firstBytes.data() : nullptr);
        probeSet->UseSecondCoefficients(c.secondFloats ? secondFloats.data() : nullptr,
                                        c.secondBytes ? secondBytes.data() : nullptr, e, s1, s2);
        const LightingObjectId id = ReadBackId(next++);
        world->Map(LightingWorld::kProbeSetMap).Insert(id, probeSet);
        LightingProbeCoefficientsRequest request{id, nullptr, nullptr, nullptr, 0, 0};
        world->GetProbeSetCoefficients(request);
        ASSERT_NE(request.red, nullptr);
        // The reported count is the second set's 3, although entry 3 still carries a value from
        // the first set.
        EXPECT_EQ(request.count, e);
        SHChannel9* channels[3] = {request.red, request.green, request.blue};
        for (int32_t p = 0; p < 2; ++p)
            for (int ch = 0; ch < 3; ++ch)
                for (int j = 0; j < 9; ++j)
                {
                    const size_t first = size_t(p) * 3 * d + size_t(ch) * d;
                    const size_t second = size_t(p) * 3 * e + size_t(ch) * e;
                    float expected = 0.0f;
                    if (j < d)
                        expected += c.firstBytes ? byteValue(&firstBytes[first], j, 1.0f) : firstFloats[first + j];
                    // As floats, probe 1, channel 2 starts at 9 + 6 = 15, where 16 is stored: 16 x
                    // 3 = 48 is added to the first set's value. As bytes the scale is 0.5 x 3 =
                    // 1.5, so s1 matters in this form alone.
                    if (j < e)
                        expected += c.expectFloats ? secondFloats[second + j] * s2
                                                   : byteValue(&secondBytes[second], j, s1 * s2);
                    ASSERT_FLOAT_EQ(channels[ch][p].coefficients[j], expected) << p << " " << ch << " " << j;
                }
        for (SHChannel9* channel : channels)
            LightingRuntimeFree(channel, __FILE__, __LINE__, "test");
    }
}

// Every copy is the caller's own 16-byte aligned block of the size its
// query gives; a missing part or system gives no copy and allocates nothing.
TEST_F(WorldReadBackTest, CopiesASystemsBlocksWithTheirDataGivenSizes)
{
    // 80 bytes leave room for three 16-byte elements after the two leading parts. The size is set
    // before the keyed block is created, and the last check depends on a fourth element not
    // fitting.
    RecordingHooks::S().keyedSize = 16 + 16 + 3 * 16;
    auto* system = AddRecord<LightingSystem>(LightingWorld::kSystemMap, systemId, 0);
    auto* bare = AddRecord<LightingSystem>(LightingWorld::kSystemMap, ReadBackId(11), 0);
    system->CreateStates();
    system->CreateAuxiliaryBlock();
    LightingOutputBuffers* parts = system->CreateOutputBuffers();
    ASSERT_NE(parts, nullptr);
    const uint8_t source[4] = {};
    parts->SetSource(LightingOutputSource{nullptr, nullptr, source, source, source, 0}, system->Data());
    alignas(16) uint8_t parameterState[64];
    for (size_t i = 0; i < sizeof(parameterState); ++i)
        parameterState[i] = uint8_t(i * 3);
    system->SetParameterState(parameterState);
    std::memset(system->StateA(), 0x5A, size_t(system->StateSize()));
    std::memset(system->AuxiliaryBlock(), 0x6B, 48);
    void* keyed = system->FindOrCreateKeyedBlock(9);
    ASSERT_NE(keyed, nullptr);
    LightingOutputBuffer* output = OutputBufferOfArray(keyed);
    output->elementCount = 3;
    output->format = 0;
    for (int i = 0; i < 48; ++i)
        output->Elements()[i] = uint8_t(i + 1);

    // Into the caller's buffer: only when it holds the whole state.
    std::vector<uint8_t> buffer(64, 0);
    // One byte short of the 64-byte state: the call returns 0 and the buffer keeps its zero, so
    // nothing is written in part.
    EXPECT_EQ(world->CopySystemData(systemId, buffer.data(), 63), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(world->CopySystemData(systemId, buffer.data(), 64), 64);
    EXPECT_EQ(buffer[63], 0x5A);
    EXPECT_EQ(world->CopySystemData(ReadBackId(11), buffer.data(), 64), 0);

    struct Part
    {
        const char* name;
        void (LightingWorld::*copy)(LightingSystemCopyRequest&);
        const void* block;
        int32_t size;
    };
    const RecordingHooks::State& sizes = RecordingHooks::S();
    // One row per copy call, with the block it must match and the size its hook state gives, so
    // the same checks run over six member function pointers.
    const Part partsToCopy[] = {
        {"data", &LightingWorld::CopySystemDataNew, system->StateA(), sizes.stateSize},
        {"colour", &LightingWorld::CopySystemPartA, parts->ColourArray(), sizes.colourSize},
        {"emission", &LightingWorld::CopySystemPartB, parts->EmissionArray(), sizes.halfSize},
        {"weight", &LightingWorld::CopySystemPartC, parts->WeightArray(), sizes.byteSize},
        {"auxiliary", &LightingWorld::CopySystemPartD, system->AuxiliaryBlock(), sizes.outputArraySize},
        {"parameter state", &LightingWorld::CopySystemParameterState, parameterState, sizes.byteSize},
    };
    for (const Part& part : partsToCopy)
    {
        SCOPED_TRACE(part.name);
        // Stops before the comparison, where a null block would make memcmp undefined.
        ASSERT_NE(part.block, nullptr);
        LightingSystemCopyRequest request{systemId, nullptr, 0};
        (world->*part.copy)(request);
        ASSERT_NE(request.copy, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(request.copy) % 16, 0u);
        EXPECT_EQ(request.size, part.size);
        EXPECT_EQ(std::memcmp(request.copy, part.block, size_t(part.size)), 0);
        LightingRuntimeFree(request.copy, __FILE__, __LINE__, "test");

        // Taken after the successful copy is freed, so the refused requests that follow must leave
        // the number of live blocks as it is.
        const int64_t before = allocator.LiveBlocks();
        for (const LightingObjectId& id : {bare->Id(), ReadBackId(99)})
        {
            // Starts with a non-null pointer and a size of 5, so a refusal has to reset both.
            LightingSystemCopyRequest none{id, &buffer, 5};
            (world->*part.copy)(none);
            EXPECT_EQ(none.copy, nullptr);
            EXPECT_EQ(none.size, 0);
        }
        EXPECT_EQ(allocator.LiveBlocks(), before);
    }

    LightingKeyOutputRequest selected{systemId, 9, 0, nullptr, 0};
    world->CopySelectedInputOutput(selected);
    EXPECT_EQ(selected.count, 3u);
    ASSERT_EQ(selected.size, 48);
    EXPECT_EQ(std::memcmp(selected.copy, output->Elements(), 48), 0);
    LightingRuntimeFree(selected.copy, __FILE__, __LINE__, "test");
    // An unknown key, and a count that passes the keyed block: no copy.
    for (const auto& [key, count] : {std::pair<uint32_t, uint32_t>{8, 3}, {9, 4}})
    {
        // Changes the count in the header while the block keeps its 80 bytes. Four elements would
        // need 32 + 64 = 96, so key 9 is refused for its size, and key 8 because no block was
        // created for it.
        output->elementCount = count;
        LightingKeyOutputRequest refused{systemId, key, 7, &buffer, 7};
        world->CopySelectedInputOutput(refused);
        EXPECT_EQ(refused.count, 0u);
        EXPECT_EQ(refused.copy, nullptr);
    }
}

} // namespace world_read_back_test
