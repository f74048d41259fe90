#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataObjects.h"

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
        SetLightingIntegrationHooks(nullptr);
    }
};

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
    EXPECT_EQ(4, hooks.getProbeCoefficientCount(&blob));
    blob.field20 = 9;
    EXPECT_EQ(9, hooks.getProbeCoefficientCount(&blob));

    EXPECT_EQ(-1, hooks.getProbeCount(nullptr));
    EXPECT_EQ(-1, hooks.getProbeCoefficientCount(nullptr));
    EXPECT_EQ(-1, hooks.lightingDataSectionCount(nullptr));
    EXPECT_FALSE(hooks.checkLightingBlob(nullptr, 1));
    EXPECT_EQ(1, g_DataHookReports);
}

TEST_F(LightingRuntimeDataHooksTest, ASystemsItemSizesComeFromItsInput)
{
    // Six points and two clusters.
    DataBlockFixtures::BlockWriter core = DataBlockFixtures::InputCoreBlock();
    std::vector<uint8_t> bytes = core.Bytes();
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
    input.core = {};
}
} // namespace
