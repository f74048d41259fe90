/*
 * Steps one probe set through RuntimeLightingWorld::UpdateProbeSet and checks which solver hook a
 * call reaches. The fixture replaces integration hooks with lambdas that write a label, and for
 * the two solves a copy of the block, into one global log; Run drives the update and returns the
 * labels. Switches in the same log set what the hooks answer: whether the outputs are current,
 * whether the preparation works, how large the work buffer is. Settings flag 0 selects the
 * two-stage form (solve, then partial); the kernel form is tested without it.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace probe_set_update_step_test
{

// The hook lambdas capture nothing, so what they record and what they answer has to live in a
// global.
struct ProbeLog
{
    std::vector<std::string> calls;
    bool outputsCurrent = false;
    bool prepared = true;
    int32_t bufferSize = 64;
    // Copied inside the hook, so a test can read it after the update has returned.
    LightingProbeSetBlock last{};
};
ProbeLog g_ProbeLog;

class ProbeStepWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    LightingWorldSettings& MutableSettings() { return m_Settings; }
};

class ProbeSetUpdateStepTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        // Without this reset, calls and switches from an earlier test would carry over.
        g_ProbeLog = ProbeLog{};
        LightingIntegrationHooks table = RecordingHooks::Table();
        table.prepareProbeSetLights = [](const void*, int32_t stage, const void* const*, uint32_t) {
            g_ProbeLog.calls.push_back("prepare" + std::to_string(stage));
            return g_ProbeLog.prepared;
        };
        table.probeSetWorkSize = [](const void*) { return 256; };
        table.probeSetBufferSize = [](const void*) { return g_ProbeLog.bufferSize; };
        table.probeSetOutputsCurrent = [](const void*) { return g_ProbeLog.outputsCurrent; };
        table.solveProbeSet = [](void* block, int32_t* cost) {
            g_ProbeLog.calls.push_back("solve");
            g_ProbeLog.last = *static_cast<LightingProbeSetBlock*>(block);
            *cost = 4;
            return true;
        };
        table.solveProbeSetPartial = [](void* block, int32_t* cost) {
            g_ProbeLog.calls.push_back("partial");
            g_ProbeLog.last = *static_cast<LightingProbeSetBlock*>(block);
            *cost = 2;
            return true;
        };
        table.runProbeSetKernel = [](void*, int32_t*) {
            g_ProbeLog.calls.push_back("kernel");
            return true;
        };
        table.runProbeSetKernelKind4 = [](void*, int32_t*) {
            g_ProbeLog.calls.push_back("kernel4");
            return true;
        };
        SetLightingIntegrationHooks(&table);
        world = CreateLightingObject<ProbeStepWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
        probeSet = LightingProbeSet::Create();
        probeSet->SetBlob(blob, 0, 4);
    }
    void TearDown() override
    {
        LightingObject::Release(probeSet);
        RuntimeLightingWorld::Destroy(world);
        LightingObjectsTest::TearDown();
    }

    // Runs the update n times, returning the calls after the preparations.
    std::vector<std::string> Run(int n)
    {
        g_ProbeLog.calls.clear();
        for (int i = 0; i < n; ++i)
            world->UpdateProbeSet(probeSet, 0);
        std::vector<std::string> solves;
        // Searching from position 0 backwards can match only at the start, so "prepare0" is
        // dropped while "partial" stays.
        for (const std::string& call : g_ProbeLog.calls)
            if (call.rfind("prepare", 0) != 0)
                solves.push_back(call);
        return solves;
    }

    alignas(16) uint8_t blob[32] = {};
    ProbeStepWorld* world = nullptr;
    LightingProbeSet* probeSet = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(ProbeSetUpdateStepTest, TheTwoStageFormSolvesFirstOnCounterZeroAndContinuesBetween)
{
    world->MutableSettings().flags[0] = 1;
    probeSet->SetUpdatePeriod(3);
    // The counter runs 0, 1, 2, 0, 1, 2: a solve at 0, a partial at 1 and 2. The sixth call wraps
    // it to 0, which is why the one call still due below is a solve.
    EXPECT_EQ(Run(6), (Calls{"solve", "partial", "partial", "solve", "partial", "partial"}));
    EXPECT_EQ(probeSet->SolvedWord(), 1u);
    EXPECT_EQ(probeSet->SecondStageByte(), 1);
    // The last continuing solve left the second-stage byte: one more call is due, then nothing.
    g_ProbeLog.outputsCurrent = true;
    EXPECT_EQ(Run(1), (Calls{"solve"}));
    EXPECT_EQ(Run(3), Calls{});
    // That one solve moved the counter from 0 to 1, and the three calls with nothing due left it
    // there.
    EXPECT_EQ(probeSet->UpdateCounter(), 1);

    // A period of 0 counts as 1: every due call is a first solve.
    g_ProbeLog.outputsCurrent = false;
    probeSet->SetUpdatePeriod(0);
    probeSet->SetUpdateCounter(0);
    EXPECT_EQ(Run(2), (Calls{"solve", "solve"}));
    // The 0 is replaced when it is used and is not written back.
    EXPECT_EQ(probeSet->UpdatePeriod(), 0);
}

TEST_F(ProbeSetUpdateStepTest, AnUnsetParameterTakesTheWorldsDefaultAndABufferIsMadeAboveTheThreshold)
{
    world->MutableSettings().flags[0] = 1;
    world->MutableSettings().floats[4] = 0.25f;
    Run(1);
    EXPECT_FLOAT_EQ(g_ProbeLog.last.parameter, 0.25f * kProbeSetParameterScale);
    // A parameter of 0.25 makes no work block and 0.75 below makes one, so the threshold lies
    // between them.
    EXPECT_EQ(probeSet->WorkBlock(), nullptr);
    EXPECT_NE(g_ProbeLog.last.workspace, nullptr);

    probeSet->SetParameter(0.75f);
    Run(1);
    EXPECT_FLOAT_EQ(g_ProbeLog.last.parameter, 0.75f * kProbeSetParameterScale);
    ASSERT_NE(probeSet->WorkBlock(), nullptr);
    for (int i = 0; i < g_ProbeLog.bufferSize; ++i)
        ASSERT_EQ(static_cast<const uint8_t*>(probeSet->WorkBlock())[i], 0);
    EXPECT_EQ(g_ProbeLog.last.workBuffer, probeSet->WorkBlock());
    // Pending: the constant instead of the parameter.
    probeSet->PendingByte() = 1;
    Run(1);
    EXPECT_FLOAT_EQ(g_ProbeLog.last.parameter, kProbeSetPendingParameter);
    // The solve consumes the pending byte, so the constant replaces the parameter for one solve.
    EXPECT_EQ(probeSet->PendingByte(), 0);

    // A failed preparation stops before any solve, and the counter stays.
    g_ProbeLog.prepared = false;
    const int32_t counter = probeSet->UpdateCounter();
    EXPECT_EQ(Run(2), Calls{});
    EXPECT_EQ(probeSet->UpdateCounter(), counter);
}

TEST_F(ProbeSetUpdateStepTest, TheKernelFormRunsOnCounterZeroByKindAndOnlyMarksPendingBetween)
{
    probeSet->SetUpdatePeriod(2);
    // At counter 0 the kernel runs, at counter 1 only the pending byte is set. Four calls end on
    // such a marking call, so the byte is 1 and the counter is back at 0 for the kind 4 run below.
    EXPECT_EQ(Run(4), (Calls{"kernel", "kernel"}));
    EXPECT_EQ(probeSet->PendingByte(), 1);
    probeSet->SetSolveKind(4);
    EXPECT_EQ(Run(1), (Calls{"kernel4"}));
    EXPECT_EQ(probeSet->PendingByte(), 0);
    EXPECT_EQ(probeSet->SolvedWord(), 1u);
    // Current outputs and nothing pending: no solve was due, the counter stays.
    g_ProbeLog.outputsCurrent = true;
    const int32_t counter = probeSet->UpdateCounter();
    EXPECT_EQ(Run(3), Calls{});
    EXPECT_EQ(probeSet->UpdateCounter(), counter);
}

} // namespace probe_set_update_step_test
