#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeVolumeHooks.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A light volume baked by the world's update through the integration's
// hooks: each cell takes the probe lighting that the world's change records
// give at its centre.
namespace volume_hooks_test
{

std::vector<std::string> g_Reports;
bool KeepReport(int32_t, int32_t, const char* text)
{
    g_Reports.push_back(text);
    return true;
}

// Two probes (the second one empty) of four coefficients a channel, in a
// 2 x 2 x 2 box at (4, 0, 0); the probes' positions as the fifth block
// unless left out.
struct ProbeBlob
{
    explicit ProbeBlob(uint64_t id, bool positions = true)
    {
        probeBytes = DataBlockFixtures::ProbeDataBlock().Bytes();
        probeBytes.resize(probeBytes.size() + DataBlockRef::kPayloadSlack, 0);
        InitProbeSetHeader(core);
        core.id = SystemId{id, 0x77};
        core.probeCount = 2;
        core.field20 = 4;
        core.origin[0] = 4.0f;
        core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 2.0f;
        core.probeData.data = probeBytes.data();
        core.probeData.byteSize = int32_t(probeBytes.size() - DataBlockRef::kPayloadSlack);
        core.probeData.blockType = 5;
        if (positions)
        {
            // u32 count, 12 bytes, then a position of four floats a probe.
            const float at[2][4] = {{5.0f, 1.0f, 1.0f, 1.0f}, {4.5f, 0.5f, 0.5f, 1.0f}};
            positionBytes.assign(16 + sizeof(at) + DataBlockRef::kPayloadSlack, 0);
            const uint32_t count = 2;
            std::memcpy(positionBytes.data(), &count, sizeof(count));
            std::memcpy(positionBytes.data() + 16, at, sizeof(at));
            core.fifthBlock.data = positionBytes.data();
            core.fifthBlock.byteSize = int32_t(16 + sizeof(at));
            core.fifthBlock.blockType = 22;
        }
    }
    ~ProbeBlob()
    {
        core.probeData = {};
        core.fifthBlock = {};
    }
    std::vector<uint8_t> probeBytes;
    std::vector<uint8_t> positionBytes;
    ProbeSetCore core;
};

class LightingRuntimeVolumeHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartLightingIntegration();
        InstallLightingRuntimeDataHooks();
        InstallLightingRuntimeVolumeHooks();
        InstallRuntimeLightingWorldFactory();
        g_Reports.clear();
        RegisterReportHandler(&KeepReport, 8 | 16);
        LightingContextSettings settings{};
        // Four coefficients a channel in a volume's cells, no fourth channel.
        settings.words[6] = 4;
        context = WorldLightingContext::Create(settings, nullptr);
        ASSERT_NE(nullptr, context);
        world = dynamic_cast<LightingWorld*>(context->World());
        ASSERT_NE(nullptr, world);
    }
    void TearDown() override
    {
        if (context)
        {
            context->StopWorld();
            LightingObject::Release(context);
        }
        UnregisterReportHandler(&KeepReport, 8 | 16);
        SetLightingWorldFactory(nullptr);
        UninstallLightingRuntimeVolumeHooks();
        UninstallLightingRuntimeDataHooks();
        StopLightingIntegration();
    }
    // A probe set of the blob lit by the coefficients (12 floats a probe:
    // red, green, blue), placed by the transform.
    LightingProbeSet* AddProbeSet(ProbeBlob& blob, float* coefficients, const float placement[16] = nullptr)
    {
        LightingProbeSet* probeSet = context->CreateProbeSet(&blob.core, false, 0, 4, coefficients);
        if (!probeSet)
            return nullptr;
        if (placement)
            probeSet->SetTransform(placement);
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::ProbeSet, probeSet));
        return probeSet;
    }
    LightingVolume* AddVolume(uint64_t id, const float minimum[3], const float maximum[3], int32_t x)
    {
        LightingVolumeDescription description{};
        description.id = LightingObjectId::FromWords(uint32_t(id), 0, 0, 0);
        for (int k = 0; k < 3; ++k)
        {
            description.boxMinimum[k] = minimum[k];
            description.boxMaximum[k] = maximum[k];
        }
        description.size[0] = x;
        description.size[1] = description.size[2] = 1;
        LightingVolume* volume = context->CreateVolume(description, false);
        EXPECT_NE(nullptr, volume);
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::Volume, volume));
        return volume;
    }
    void Step(int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
        {
            context->Update();
            context->FlushWorld();
        }
    }

    WorldLightingContext* context = nullptr;
    LightingWorld* world = nullptr;
};

TEST_F(LightingRuntimeVolumeHooksTest, EachCellTakesTheProbeLightingOfTheSetAroundItsCentre)
{
    // Set a lights (5, 1, 1) where it lies; set b is the same box placed 10
    // further along x, so it lights (15, 1, 1). Their second probes are
    // empty: each cell takes its set's first probe whole.
    ProbeBlob a(0x41), b(0x42);
    float lightA[24] = {0.5f, 0.1f, 0.2f, 0.3f, 0.25f, 0.0f, 0.0f, 0.0f, 1.0f, -0.5f, 0.0f, 0.5f};
    float lightB[24] = {2.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f};
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    ASSERT_NE(nullptr, AddProbeSet(a, lightA));
    ASSERT_NE(nullptr, AddProbeSet(b, lightB, moved));
    const float minimum[3] = {0.0f, 0.0f, 0.0f}, maximum[3] = {20.0f, 2.0f, 2.0f};
    LightingVolume* volume = AddVolume(0x60, minimum, maximum, 2);
    ASSERT_NE(nullptr, volume);
    Step(2);

    EXPECT_EQ(2, world->ChangeRecords().Count());
    // The first cell through the context's query, the second read directly.
    float r[9], g[9], bl[9];
    ASSERT_TRUE(context->VolumeCoefficients(volume->Id(), r, g, bl));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(lightA[k], r[k]) << k;
        EXPECT_FLOAT_EQ(lightA[4 + k], g[k]) << k;
        EXPECT_FLOAT_EQ(lightA[8 + k], bl[k]) << k;
    }
    EXPECT_EQ(0.0f, r[4]);
    const LightingVolumeCell& second = volume->Cells()[1];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(lightB[4 * c + k], second.channels[c][k]) << c << " " << k;
    ASSERT_EQ(1, second.recordCount);
    EXPECT_EQ(1u, second.records[0].a);
    // Two cells a bake, one bake a cycle.
    EXPECT_EQ(4u, world->WorkCounter());
    EXPECT_TRUE(g_Reports.empty()) << g_Reports.front();

    // New light in the probes' storage reaches the cells on the next cycle.
    lightA[0] = 0.75f;
    Step(1);
    ASSERT_TRUE(context->VolumeCoefficients(volume->Id(), r, g, bl));
    EXPECT_FLOAT_EQ(0.75f, r[0]);
}

TEST_F(LightingRuntimeVolumeHooksTest, ABadBlockOrAProbeSetWithoutPositionsLightsNothingWithOneReport)
{
    ProbeBlob unplaced(0x43, false);
    float light[24] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_NE(nullptr, AddProbeSet(unplaced, light));
    const float minimum[3] = {4.0f, 0.0f, 0.0f}, maximum[3] = {6.0f, 2.0f, 2.0f};
    LightingVolume* volume = AddVolume(0x61, minimum, maximum, 1);
    ASSERT_NE(nullptr, volume);
    Step(3);
    float r[9], g[9], b[9];
    ASSERT_TRUE(context->VolumeCoefficients(volume->Id(), r, g, b));
    EXPECT_EQ(0.0f, r[0]);
    EXPECT_EQ(0u, world->WorkCounter());
    ASSERT_EQ(1u, g_Reports.size());
    EXPECT_NE(std::string::npos, g_Reports[0].find("cannot be interpolated")) << g_Reports[0];

    // Blocks the bake refuses, told once: its count stays 0.
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    LightingBakeBlock noCells{};
    noCells.cellCount = 3;
    LightingBakeBlock noRecords{};
    noRecords.recordCount = 2;
    const LightingBakeBlock* const bad[] = {nullptr, &noCells, &noRecords};
    for (const LightingBakeBlock* block : bad)
    {
        uint32_t count = 7;
        EXPECT_FALSE(hooks.bakeVolume(block, &count));
        EXPECT_EQ(0u, count);
    }
    ASSERT_EQ(2u, g_Reports.size());
    EXPECT_NE(std::string::npos, g_Reports[1].find("bake block")) << g_Reports[1];
}

// Far out (finite values): the box at 10^25 has no width along x in
// floats, and its probes lie 10^25 away from it.
TEST_F(LightingRuntimeVolumeHooksTest, AFarOutProbeSetGetsNoVolumeAndLightsNoCell)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ProbeBlob sound(0x44), far(0x45), strayProbe(0x46);
    far.core.origin[0] = 1e25f;
    // The probes' second position lies far outside a box left where it was.
    float stray[4] = {50.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(strayProbe.positionBytes.data() + 32, stray, sizeof(stray));
    EXPECT_NE(nullptr, CreateProbeSetVolume(*context, &sound.core, identity));
    EXPECT_TRUE(g_Reports.empty()) << g_Reports.front();
    for (ProbeBlob* blob : {&far, &strayProbe})
    {
        g_Reports.clear();
        EXPECT_EQ(nullptr, CreateProbeSetVolume(*context, &blob->core, identity));
        ASSERT_EQ(1u, g_Reports.size());
        EXPECT_NE(std::string::npos, g_Reports[0].find("no light volume")) << g_Reports[0];
    }

    // A volume over the same place baked from the set: its weights there are
    // not finite, so the set cannot be interpolated and the cells read 0.
    g_Reports.clear();
    float light[24] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_NE(nullptr, AddProbeSet(far, light));
    const float minimum[3] = {1e25f, 0.0f, 0.0f}, maximum[3] = {1e25f, 2.0f, 2.0f};
    LightingVolume* volume = AddVolume(0x62, minimum, maximum, 2);
    ASSERT_NE(nullptr, volume);
    Step(3);
    for (int32_t i = 0; i < volume->CellCount(); ++i)
    {
        const LightingVolumeCell& cell = volume->Cells()[i];
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(0.0f, cell.channels[c][k]) << i << " " << c << " " << k;
        EXPECT_EQ(0, cell.recordCount);
    }
    EXPECT_EQ(0u, world->WorkCounter());
    ASSERT_EQ(1u, g_Reports.size());
    EXPECT_NE(std::string::npos, g_Reports[0].find("cannot be interpolated")) << g_Reports[0];
}

} // namespace volume_hooks_test
