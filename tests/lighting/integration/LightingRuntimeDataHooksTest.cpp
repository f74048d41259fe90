/*
 * Installs the runtime data hooks and calls them through the hook tables on small hand-built
 * blocks. The tests cover block checks, counts and sizes, the building of headed arrays, the
 * finish that sums parents and the lightmap solve. Blocks lie in vectors or on the stack, with
 * sizes that leave out the zero slack behind them, and the tests clear the references before the
 * objects holding them are destroyed. A counting report handler shows which refusals are reported
 * and which are silent.
 */
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "SystemCoreLayout.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "lighting/writer/LoadableLightingData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
int g_DataHookReports = 0;

bool CountDataHookReport(int32_t, int32_t, const char*)
{
    ++g_DataHookReports;
    return true;
}

// A probe-set section: magic, version and entry count, then zeros.
struct HookSection
{
    std::vector<uint32_t> words;

    HookSection(uint32_t version, uint32_t entries) : words(8, 0)
    {
        words[0] = kProbeSetBlockMagic;
        words[1] = version;
        words[2] = entries;
    }
    // The reference points into words, so the section has to outlive it, and the object holding it
    // must be cleared before its own destructor runs.
    DataBlockRef As(uint16_t type)
    {
        DataBlockRef block;
        block.data = words.data();
        block.byteSize = int32_t(4 * words.size());
        block.blockType = type;
        return block;
    }
};

class LightingRuntimeDataHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallLightingRuntimeDataHooks();
        RegisterReportHandler(&CountDataHookReport, 0xFF);
        g_DataHookReports = 0;
    }
    void TearDown() override
    {
        UnregisterReportHandler(&CountDataHookReport, 0xFF);
        UninstallLightingRuntimeDataHooks();
    }
};

// Form 1 depends on the probe data and form 8 on the solve table, each with its own type and
// version 30. The section count comes from the probe data if that is whole, otherwise from the
// solve table, and is -1 if neither is.
TEST_F(LightingRuntimeDataHooksTest, ProbeBlobsAreCheckedPerSectionAndCountedFromTheirFirstWholeSection)
{
    HookSection probeData(30, 7);
    HookSection solveTable(30, 5);
    HookSection oldProbeData(29, 7);
    struct Case
    {
        const char* name;
        DataBlockRef probeData;
        DataBlockRef solveTable;
        bool floatForm;
        bool byteForm;
        int32_t sections;
    };
    // With both sections whole the count is 7, from the probe data. With probe data of version 29
    // it falls back to the solve table's 5. Probe data marked as type 24 is refused although its
    // content is good.
    const Case cases[] = {
        {"probe data only", probeData.As(5), {}, true, false, 7},
        {"solve table only", {}, solveTable.As(24), false, true, 5},
        {"both", probeData.As(5), solveTable.As(24), true, true, 7},
        {"probe data of another version", oldProbeData.As(5), solveTable.As(24), false, true, 5},
        {"probe data of the solve table's type", probeData.As(24), {}, false, false, -1},
        {"neither", {}, {}, false, false, -1},
    };
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    for (const Case& c : cases)
    {
        ProbeSetCore blob;
        blob.probeData = c.probeData;
        blob.solveTable = c.solveTable;
        g_DataHookReports = 0;
        EXPECT_EQ(c.floatForm, hooks.checkLightingBlob(&blob, 1)) << c.name;
        EXPECT_EQ(c.byteForm, hooks.checkLightingBlob(&blob, 8)) << c.name;
        // Each refusal reports once; the section count never does.
        EXPECT_EQ(int(!c.floatForm) + int(!c.byteForm), g_DataHookReports) << c.name;
        EXPECT_EQ(c.sections, hooks.lightingDataSectionCount(&blob)) << c.name;
        EXPECT_EQ(int(!c.floatForm) + int(!c.byteForm), g_DataHookReports) << c.name;
        // The sections belong to the HookSection locals, so the blob must not hold them when it is
        // destroyed at the end of the pass.
        blob.probeData = {};
        blob.solveTable = {};
    }
}

TEST_F(LightingRuntimeDataHooksTest, ProbeAndCoefficientCountsComeFromTheHeaderAndANullBlobHasNone)
{
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    ProbeSetCore blob;
    InitProbeSetHeader(blob);
    blob.probeCount = 12;
    EXPECT_EQ(12, hooks.getProbeCount(&blob));
    // A freshly initialised header gives 4 coefficients; changing field20 to 9 changes the answer,
    // so the value is read and not fixed.
    EXPECT_EQ(4, hooks.getProbeCoefficientCount(&blob));
    blob.field20 = 9;
    EXPECT_EQ(9, hooks.getProbeCoefficientCount(&blob));

    EXPECT_EQ(-1, hooks.getProbeCount(nullptr));
    EXPECT_EQ(-1, hooks.getProbeCoefficientCount(nullptr));
    EXPECT_EQ(-1, hooks.lightingDataSectionCount(nullptr));
    EXPECT_FALSE(hooks.checkLightingBlob(nullptr, 1));
    // Of the four calls with null only the blob check reports. The counts answer -1 silently.
    EXPECT_EQ(1, g_DataHookReports);
}

TEST_F(LightingRuntimeDataHooksTest, ASystemsItemSizesComeFromItsInput)
{
    // Six points and two clusters.
    DataBlockFixtures::BlockWriter core = DataBlockFixtures::InputCoreBlock();
    std::vector<uint8_t> bytes = core.Bytes();
    // The slack lies behind the block and is not part of it, so byteSize takes it off again.
    bytes.resize(bytes.size() + DataBlockRef::kPayloadSlack, 0);
    SystemInputData input;
    input.id = SystemId{1, 2};
    input.core.data = bytes.data();
    input.core.byteSize = int32_t(bytes.size() - DataBlockRef::kPayloadSlack);
    input.core.blockType = 4;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const struct
    {
        int32_t item;
        int32_t size;
    } cases[] = {{0, 4}, {1, 4}, {2, 32}, {3, 0}, {4, 4}, {5, 4}, {6, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.size, hooks.systemDataSize(&input, c.item)) << c.item;
    EXPECT_EQ(0, g_DataHookReports);
    // Data that is not a system input has no visibility size.
    input.core.blockType = 6;
    EXPECT_EQ(-1, hooks.systemDataSize(&input, 2));
    EXPECT_EQ(1, g_DataHookReports);
    // The bytes belong to the local vector, so the input gives up its reference before it is
    // destroyed.
    input.core = {};
}

// A block's bytes with the zero slack the kernels read past the end.
struct HookBlock
{
    std::vector<uint8_t> bytes;

    explicit HookBlock(const DataBlockFixtures::BlockWriter& writer) : bytes(writer.Bytes())
    {
        // The slack is added to the bytes but not to size, which keeps the length the writer
        // produced. A size taken from the vector would make the block look longer than it is.
        bytes.resize(bytes.size() + DataBlockRef::kPayloadSlack + 16, 0);
        type = writer.type;
        size = int32_t(writer.Size());
    }
    DataBlockRef Ref()
    {
        DataBlockRef block;
        block.data = bytes.data();
        block.byteSize = size;
        block.blockType = type;
        return block;
    }
    uint16_t type;
    int32_t size;
};

// Copies the word out, so the offset need not be aligned and the block may be of any type.
uint32_t HookWord(const void* block, size_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(block) + offset, sizeof(word));
    return word;
}

// The sizes are a 32-byte header plus elements. For two clusters the colour output is 8 + 32 = 40
// bytes, the half output 48 and the byte output 34. By format, an element takes 16 bytes, 8 bytes
// or nothing, and the state holds three elements where the arrays hold two.
TEST_F(LightingRuntimeDataHooksTest, ASystemsArraysHoldOneElementPerClusterInTheirFormat)
{
    // Two clusters.
    HookBlock core(DataBlockFixtures::InputCoreBlock());
    SystemInputData input;
    input.id = SystemId{0x11, 0x22};
    input.core = core.Ref();
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    EXPECT_EQ(2 * 4 + 32, hooks.getColourOutputSize(&input));
    EXPECT_EQ(2 * 8 + 32, hooks.getHalfOutputSize(&input));
    EXPECT_EQ(2 + 32, hooks.getByteOutputSize(&input));
    const struct
    {
        int32_t format;
        int32_t array;
        int32_t state;
    } cases[] = {{0, 2 * 16 + 32, 3 * 16 + 32}, {1, 2 * 8 + 32, 3 * 8 + 32}, {2, 32, 32}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.array, hooks.systemOutputArraySize(&input, c.format)) << c.format;
        EXPECT_EQ(c.array, hooks.lightingDataKeyedBlockSize(&input, c.format)) << c.format;
        EXPECT_EQ(c.state, hooks.lightingDataStateSize(&input, c.format)) << c.format;
    }
    EXPECT_EQ(0, g_DataHookReports);

    // The keyed block as the solve reads it from byte 16: two elements, no
    // hash confirmed or solved yet, the format; the state is the cluster
    // lighting buffer: one leaf, one parent and the spare.
    alignas(16) uint8_t keyed[128];
    // The pattern makes writes visible: a zero found later was put there by the builder, and a
    // remaining 0xCD was left alone.
    std::memset(keyed, 0xCD, sizeof(keyed));
    ASSERT_EQ(keyed, hooks.buildLightingDataKeyedBlock(keyed, &input, 1));
    EXPECT_EQ(2u, HookWord(keyed, 16));
    EXPECT_EQ(0u, HookWord(keyed, 20));
    EXPECT_EQ(0u, HookWord(keyed, 24));
    EXPECT_EQ(1u, HookWord(keyed, 28));
    EXPECT_EQ(0, std::memcmp(keyed, &input.id, 16));
    for (int i = 32; i < 32 + 2 * 8; ++i)
        EXPECT_EQ(0, keyed[i]) << i;
    // Byte 48 is the first one past the two 8-byte elements. If it changed, the builder wrote
    // beyond the size it reports.
    EXPECT_EQ(0xCD, keyed[32 + 2 * 8]);

    alignas(16) uint8_t state[128];
    std::memset(state, 0xCD, sizeof(state));
    ASSERT_EQ(state, hooks.buildLightingDataState(state, &input, 0));
    // The count word says 2 although three elements are cleared, because the spare is not counted.
    // The word at 20 holds the total of 32 + 48 = 80 bytes.
    EXPECT_EQ(2u, HookWord(state, 16));
    EXPECT_EQ(32u + 3 * 16, HookWord(state, 20));
    EXPECT_EQ(0u, HookWord(state, 28));
    // The fourth lane of the third element, the spare.
    EXPECT_EQ(0.0f, reinterpret_cast<const float*>(state + 32)[4 * 2 + 3]);
    EXPECT_EQ(0xCD, state[32 + 3 * 16]);
    alignas(16) uint8_t array[128];
    ASSERT_EQ(array, hooks.buildSystemOutputArray(array, &input, 0));
    EXPECT_EQ(2u, HookWord(array, 16));

    // Data that is not a system input builds nothing and has no size.
    const int reports = g_DataHookReports;
    // The bytes stay as they were and only the type changes, so the refusals below come from the
    // type check.
    input.core.blockType = 6;
    EXPECT_EQ(-1, hooks.getColourOutputSize(&input));
    EXPECT_EQ(-1, hooks.lightingDataStateSize(&input, 0));
    EXPECT_EQ(nullptr, hooks.buildLightingDataState(state, &input, 0));
    EXPECT_EQ(nullptr, hooks.buildLightingDataKeyedBlock(keyed, &input, 0));
    EXPECT_GT(g_DataHookReports, reports);
    EXPECT_EQ(-1, hooks.getByteOutputSize(nullptr));
    input.core = {};
}

// The three kinds of data keep their system ids in different blocks, and the hook does not work
// out the kind from the data: the caller names it. The index has to be below the count.
TEST_F(LightingRuntimeDataHooksTest, ReferencedSystemsAreReadAsTheCallerSaysTheDataIs)
{
    HookBlock radiosityBlock(DataBlockFixtures::RadiosityLikeBlock(1));
    RadiosityCore radiosity;
    radiosity.width = 64;
    radiosity.height = 32;
    radiosity.layoutKey = int32_t(0x5A5A0001);
    radiosity.radiosityBlock = radiosityBlock.Ref();

    HookBlock probeBlock(DataBlockFixtures::ProbeDataBlock());
    ProbeSetCore probeSet;
    probeSet.probeData = probeBlock.Ref();

    HookBlock indexBlock(DataBlockFixtures::IndexBlock());
    CubeMapCore cubeMap;
    cubeMap.indexBlock = indexBlock.Ref();

    struct Case
    {
        const char* name;
        const void* data;
        int32_t kind;
        int32_t count;
        SystemId first;
    };
    const Case cases[] = {
        {"radiosity", &radiosity, kLightingSurfaceSetData, 2, {0x0102030405060708ull, 0x1112131415161718ull}},
        {"probe set", &probeSet, kLightingProbeSetData, 1, {0x0807060504030201ull, 0x1817161514131211ull}},
        {"cube map", &cubeMap, kLightingInstanceData, 2, {0x0102030405060708ull, 0x1112131415161718ull}},
    };
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    for (const Case& c : cases)
    {
        g_DataHookReports = 0;
        EXPECT_EQ(c.count, hooks.getReferencedSystemCount(c.data, c.kind)) << c.name;
        uint32_t id[4] = {};
        EXPECT_TRUE(hooks.getReferencedSystemId(c.data, c.kind, 0, id)) << c.name;
        EXPECT_EQ(0, std::memcmp(id, &c.first, 16)) << c.name;
        EXPECT_EQ(0, g_DataHookReports) << c.name;
        // Past the last id: the invalid id, reported.
        EXPECT_FALSE(hooks.getReferencedSystemId(c.data, c.kind, c.count, id)) << c.name;
        EXPECT_EQ(0, std::memcmp(id, &InvalidSystemId, 16)) << c.name;
        EXPECT_EQ(1, g_DataHookReports) << c.name;
    }
    // A probe set read as surface data has no radiosity block; an unknown kind names nothing.
    g_DataHookReports = 0;
    EXPECT_EQ(-1, hooks.getReferencedSystemCount(&probeSet, kLightingSurfaceSetData));
    EXPECT_EQ(-1, hooks.getReferencedSystemCount(&cubeMap, 7));
    EXPECT_EQ(-1, hooks.getReferencedSystemCount(nullptr, kLightingInstanceData));
    // Three calls are refused but only two reports are counted, so one of the refusals is silent.
    EXPECT_EQ(2, g_DataHookReports);

    radiosity.radiosityBlock = {};
    probeSet.probeData = {};
    cubeMap.indexBlock = {};
}

// Two leaves of one record each and a parent of both (weights 255 and 51).
system_core_layout::Plan TwoLeavesAndTheirParent()
{
    system_core_layout::Plan plan;
    plan.leaves.resize(2);
    for (system_core_layout::Leaf& leaf : plan.leaves)
        leaf.records.assign(4, system_core_layout::PointWord(0x40, 0x40, 0x40, 0x80));
    plan.parents.push_back({{255, 51}});
    return plan;
}

TEST_F(LightingRuntimeDataHooksTest, TheSolveLaysOutASystemByItsCoreBlockAndTheFinishSumsItsParents)
{
    system_core_layout::StoredInput stored(system_core_layout::Write(TwoLeavesAndTheirParent()), SystemId{5, 6});
    SystemInputData& input = stored.input;
    const auto* system = reinterpret_cast<const LightingSystemData*>(&input);
    const SystemDirectLightHooks& solve = GetSystemDirectLightHooks();
    const unsigned char* layout = solve.systemLayout(system);
    // The layout is the input's own core block, checked and not copied, so it is valid only as
    // long as the input's bytes are.
    ASSERT_EQ(input.core.data, layout);
    EXPECT_EQ(4, solve.systemDataSize(system, 0));
    EXPECT_EQ(32, solve.systemDataSize(system, 2));
    EXPECT_EQ(0, g_DataHookReports);

    // A result of the system: the composed cells, then the finish.
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // Two leaves, one parent and a spare make four cells of 16 bytes behind the 32-byte header, 96
    // bytes in all. That is the size of the float array below, whose cells start at index 8.
    ASSERT_EQ(32 + 4 * 16, hooks.lightingDataStateSize(&input, 0));
    alignas(16) float result[8 + 4 * 4];
    ASSERT_NE(nullptr, hooks.buildLightingDataState(result, &input, 0));
    // The parent starts as 7s and the spare gets a 9, so the checks fail unless the finish
    // overwrites the one and clears the other.
    const float cells[3][4] = {{1, 2, 3, 0.5f}, {10, 20, 30, 40}, {7, 7, 7, 7}};
    std::memcpy(result + 8, cells, sizeof(cells));
    result[8 + 12] = 9.0f;
    // The returned pointer is the end of the four cells, just past the spare.
    EXPECT_EQ(result + 8 + 16, hooks.finishOutputArray(layout, result));
    // First lane 1 + 0.2 * 10 = 3, fourth lane 0.5 + 0.2 * 40 = 8.5.
    const float parent[4] = {3, 6, 9, 8.5f};
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_NEAR(parent[lane], result[8 + 8 + lane], 1e-5f) << lane;
        EXPECT_EQ(0.0f, result[8 + 12 + lane]) << lane;
    }
    // Settled is read from the root, the last entry before the spare, though
    // the count word says the three cells.
    EXPECT_FALSE(IsOutputReady(result, 0));
    // Index 8 + 11 is the fourth lane of the parent, which was 8.5. Once it is 0 the output counts
    // as ready, even though the second leaf's fourth lane is raised to 100.
    result[8 + 11] = 0.0f;
    result[8 + 7] = 100.0f;
    EXPECT_TRUE(IsOutputReady(result, 0));

    // Boxes beyond the block: no layout, and one report.
    system_core_layout::Plan shifted = TwoLeavesAndTheirParent();
    shifted.groupOffsetShift = 64;
    system_core_layout::StoredInput beyond(system_core_layout::Write(shifted), SystemId{5, 6});
    EXPECT_EQ(nullptr, solve.systemLayout(reinterpret_cast<const LightingSystemData*>(&beyond.input)));
    EXPECT_EQ(1, g_DataHookReports);
    // A hierarchy whose leaves and parents are not the cells would let the
    // compose write past the result.
    stored.Bytes()[SystemLightingLayoutOffsets::kCellCount] = 4;
    EXPECT_EQ(nullptr, solve.systemLayout(system));
    EXPECT_EQ(2, g_DataHookReports);
}

TEST_F(LightingRuntimeDataHooksTest, AnInstancesItemSizesComeFromItsCubeMapsNodes)
{
    // Two nodes.
    HookBlock indexBlock(DataBlockFixtures::IndexBlock());
    CubeMapCore cubeMap;
    cubeMap.indexBlock = indexBlock.Ref();
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const struct
    {
        int32_t item;
        int32_t size;
    } cases[] = {{0, 2}, {2, 2}, {3, 0}, {5, 2}, {6, 0}};
    // The items that have a size take one byte for each of the two nodes; items 3 and 6 give 0
    // without a report.
    for (const auto& c : cases)
        EXPECT_EQ(c.size, hooks.instanceDataSize(&cubeMap, c.item)) << c.item;
    EXPECT_EQ(0, g_DataHookReports);
    cubeMap.indexBlock = {};
    // Without an index block there are no nodes to count, so the answer is -1 with a report,
    // unlike the silent 0 of an item with no size.
    EXPECT_EQ(-1, hooks.instanceDataSize(&cubeMap, 2));
    EXPECT_EQ(1, g_DataHookReports);
}

// The centre is the origin plus half of the three axes: x is 1 + 4 / 2 = 3, y is 2 / 2 = 1 and z
// is 6 / 2 = 3.
TEST_F(LightingRuntimeDataHooksTest, AProbeSetsChangeRecordCarriesItsVolumeWhenItHoldsProbes)
{
    ProbeSetCore probeSet;
    InitProbeSetHeader(probeSet);
    probeSet.probeCount = 3;
    probeSet.origin[0] = 1.0f;
    probeSet.axes[0][0] = 4.0f;
    probeSet.axes[1][1] = 2.0f;
    probeSet.axes[2][2] = 6.0f;
    uint8_t octree[16] = {};
    struct Case
    {
        const char* name;
        int32_t probes;
        uint16_t compressedType;
        uint32_t flagsBefore;
        uint32_t flagsAfter;
        bool derived;
    };
    // In the grid row the octree bit is cleared and the unrelated bit 0x4 survives. In the empty
    // row only the probes bit is cleared: the octree bit stays as it was, and nothing is derived.
    const Case cases[] = {
        {"grid", 3, 18, 0x4 | kProbeChangeOctree, 0x4 | kProbeChangeHasProbes, true},
        {"octree", 3, 17, 0, kProbeChangeHasProbes | kProbeChangeOctree, true},
        {"empty", 0, 17, kProbeChangeHasProbes | kProbeChangeOctree, kProbeChangeOctree, false},
    };
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    for (const Case& c : cases)
    {
        probeSet.probeCount = c.probes;
        probeSet.compressedData.data = octree;
        probeSet.compressedData.blockType = c.compressedType;
        // Starts as zeros, so the empty row can recognise derived values that were not written.
        LightingChangeRecordFields fields{};
        fields.flags = c.flagsBefore;
        hooks.prepareChangeRecord(&fields, &probeSet);
        EXPECT_EQ(c.flagsAfter, fields.flags) << c.name;
        // The blob's report flags are the record's two bits.
        EXPECT_EQ(c.flagsAfter & (kProbeChangeHasProbes | kProbeChangeOctree) & (c.probes > 0 ? 3u : 0u),
                  hooks.probeSetReportFlags(&probeSet))
            << c.name;
        ProbeSetChangeDerived derived;
        std::memcpy(&derived, fields.derived, sizeof(derived));
        EXPECT_EQ(c.derived ? 3.0f : 0.0f, derived.centre[0]) << c.name;
        EXPECT_EQ(c.derived ? 1.0f : 0.0f, derived.centre[1]) << c.name;
        EXPECT_EQ(c.derived ? 3.0f : 0.0f, derived.centre[2]) << c.name;
        EXPECT_EQ(c.derived ? 6.0f : 0.0f, derived.edges[2][2]) << c.name;
    }
    // The octree bytes are on the stack, so the reference is dropped before the probe set is
    // destroyed.
    probeSet.compressedData = {};
}
} // namespace

namespace
{
using system_core_layout::UniformResult;
} // namespace

// The lightmap solve of a system input: the radiosity block's records give
// every texel its leaf's light from the system's result; a block whose
// records reach past it is refused with a report and writes nothing, and an
// input list that names another system gathers no light.
TEST_F(LightingRuntimeDataHooksTest, TheLightmapSolveGathersTheSystemsResultThroughCheckedRecords)
{
    constexpr uint16_t kSide = 8;
    uint8_t id[16];
    for (int i = 0; i < 16; ++i)
        id[i] = uint8_t(0x30 + i);
    const lighting_data_builder::Block lit = loadable_lighting_data::LitRadiosityBlock(id, kSide, kSide);
    const std::vector<uint8_t> good(lit.data(), lit.data() + lit.size);
    std::vector<uint8_t> overrun = good;
    // Four times the block's length lies past its end whatever the block's size. It replaces the
    // offset at byte 16 of the first record, which begins after the 32-byte header.
    const int32_t farOffset = int32_t(good.size()) * 4;
    std::memcpy(overrun.data() + 32 + 16, &farOffset, 4);
    std::vector<uint8_t> foreign = good;
    // The input list follows the 32-byte records. Flipping the bits of one id byte is certain to
    // change the id, so it no longer matches the result.
    foreign[32 + 32 * loadable_lighting_data::kLitLeafCount] ^= 0xFF;
    const struct
    {
        const char* name;
        const std::vector<uint8_t>* block;
        bool solves;
        bool lights;
    } cases[] = {{"whole", &good, true, true},
                 {"a record past the block", &overrun, false, false},
                 {"another system's input", &foreign, true, false}};

    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    std::vector<uint8_t> result = UniformResult(id, int32_t(loadable_lighting_data::kLitLeafCount) + 2, 0.5f);
    for (const auto& c : cases)
    {
        std::vector<uint8_t> stored(*c.block);
        // Each case works on its own copy with slack behind it, while byteSize keeps the length
        // without the slack. The record check must measure against that length.
        stored.resize(stored.size() + DataBlockRef::kPayloadSlack + 16, 0);
        RadiosityCore radiosity;
        radiosity.id = SystemId{};
        radiosity.width = kSide;
        radiosity.height = kSide;
        radiosity.radiosityBlock.data = stored.data();
        radiosity.radiosityBlock.byteSize = int32_t(c.block->size());
        radiosity.radiosityBlock.blockType = 1;
        EXPECT_EQ(kSide * kSide, hooks.systemInputElementCount(&radiosity)) << c.name;
        const int32_t size = hooks.systemInputWorkSize(&radiosity);
        ASSERT_GT(size, 0) << c.name;
        // The work size is in bytes. Dividing by 8 rounds down, so the added words cover the
        // remainder: 100 bytes give 12 + 2 words, or 112 bytes.
        std::vector<uint64_t> workspace(size_t(size) / 8 + 2, 0);
        // Zeroed, so a texel that is not zero afterwards was written by the solve.
        std::vector<uint32_t> texels(size_t(kSide) * kSide, 0);
        const void* results[1] = {result.data()};
        LightingSystemSolveBlock block{};
        block.data = &radiosity;
        block.workspace = workspace.data();
        block.results = results;
        block.resultCount = 1;
        block.texels = texels.data();
        // The pitch is in bytes: 8 texels of 4 bytes make 32.
        block.rowPitch = kSide * 4;
        g_DataHookReports = 0;
        uint32_t cost = 0, written = 0;
        EXPECT_EQ(c.solves, hooks.solveSystemInput(&block, &cost, &written)) << c.name;
        size_t lit = 0;
        // The top byte is masked off, so a texel counts as lit only if one of its lower three
        // bytes is set. The foreign case solves without a report and still has 0 lit texels, where
        // the whole block has 64.
        for (uint32_t texel : texels)
            lit += (texel & 0x00FFFFFFu) != 0 ? 1 : 0;
        EXPECT_EQ(c.lights ? texels.size() : 0u, lit) << c.name;
        if (c.solves)
            EXPECT_EQ(0, g_DataHookReports) << c.name;
        else
            EXPECT_GT(g_DataHookReports, 0) << c.name;
        // The stored bytes are a local of this pass, so the core lets go of them before both are
        // destroyed.
        radiosity.radiosityBlock = {};
    }
}
