/*
 * Steps one system through RuntimeLightingWorld::SolveSystemInputs and checks when its selected
 * input gets a full solve, a partial one or none. The hooks log their calls in a global and return
 * fixed costs, so the statistics can be checked as exact numbers. The system, its surface set and
 * the input data share one id, written at the start of the data, and the statistics are looked up
 * under it. Unlike the probe set's counter, the system's counter also moves on calls that solve
 * nothing.
 */
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace system_inputs_step_test
{

struct InputsLog
{
    std::vector<std::string> calls;
    bool current = false;
    // Answer of the full solve hook alone; the partial one reports success in any case.
    bool solves = true;
    bool further = true;
    int32_t workSize = 128;
    LightingSystemSolveBlock last{};
};
InputsLog g_InputsLog;

class InputsWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    // Counts the callback, which lets a test tell a successful full solve from a failed one.
    void SelectedInputSolved(LightingSystem*) override { ++selectedSolves; }
    LightingWorldSettings& MutableSettings() { return m_Settings; }
    void SetMode(int32_t mode) { m_Parameters[1] = mode; }
    int selectedSolves = 0;
};

class SystemInputsStepTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        g_InputsLog = InputsLog{};
        LightingIntegrationHooks table = RecordingHooks::Table();
        // The divisor for slot 5: the third output of 5 over 10 elements gives 0.5.
        table.systemInputElementCount = [](const void*) { return 10; };
        table.systemInputWorkSize = [](const void*) { return g_InputsLog.workSize; };
        table.systemInputFurtherValues = [](const void*, float values[3]) {
            values[0] = 1.0f;
            values[1] = 0.0f;
            values[2] = 2.0f;
            return g_InputsLog.further;
        };
        table.systemInputOutputsCurrent = [](const void*) { return g_InputsLog.current; };
        table.solveSystemInput = [](void* block, uint32_t* cost, uint32_t* third) {
            g_InputsLog.calls.push_back("full");
            g_InputsLog.last = *static_cast<LightingSystemSolveBlock*>(block);
            *cost = 6;
            *third = 5;
            return g_InputsLog.solves;
        };
        table.solveSystemInputPartial = [](void* block, uint32_t* cost) {
            g_InputsLog.calls.push_back("partial");
            g_InputsLog.last = *static_cast<LightingSystemSolveBlock*>(block);
            *cost = 3;
            return true;
        };
        SetLightingIntegrationHooks(&table);
        LightingWorldCreation creation{};
        creation.statistics = &statistics;
        world = CreateLightingObject<InputsWorld>(__FILE__, __LINE__, "test", creation);
        ASSERT_NE(world, nullptr);
        // The input's id is read from the start of its data, so it has to be there before the
        // system and the surface set are made from it.
        std::memcpy(static_cast<void*>(inputData), &inputId, sizeof(inputId));
        system = LightingSystem::Create(0);
        system->Bind(inputData, 0, 0);
        set = LightingSurfaceSet::Create(inputData, nullptr, 0, false);
    }
    void TearDown() override
    {
        // The system lets go of the surface set before the test releases its own reference to it.
        system->ClearSurfaceSets();
        LightingObject::Release(set);
        LightingObject::Release(system);
        RuntimeLightingWorld::Destroy(world);
        // Destroyed and rebuilt in place once the world that points at it is gone. What it holds
        // is given up before the base TearDown runs, and the member is a live object again when
        // the fixture's own destructor reaches it.
        statistics.~LightingTimingStats();
        new (&statistics) LightingTimingStats();
        LightingObjectsTest::TearDown();
    }

    std::vector<std::string> Run(int n)
    {
        g_InputsLog.calls.clear();
        for (int i = 0; i < n; ++i)
            world->SolveSystemInputs(system, 0);
        return g_InputsLog.calls;
    }

    LightingStatistic Slot(int32_t slot)
    {
        LightingStatistic statistic;
        statistics.Keyed(1, inputId, slot, statistic);
        return statistic;
    }

    LightingObjectId inputId = LightingObjectId::FromWords(77, 0, 0, 0);
    alignas(16) uint8_t inputData[64] = {};
    LightingTimingStats statistics;
    InputsWorld* world = nullptr;
    LightingSystem* system = nullptr;
    LightingSurfaceSet* set = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(SystemInputsStepTest, WithoutInputsOnlyTheCounterMoves)
{
    system->SetUpdatePeriod(3);
    EXPECT_EQ(Run(2), Calls{});
    // No surface set was added, so there is nothing to solve, yet the counter goes 0, 1, 2 and
    // wraps to 0 on the third call.
    EXPECT_EQ(system->UpdateCounter(), 2);
    Run(1);
    EXPECT_EQ(system->UpdateCounter(), 0);
    // A period of 0 counts as 1 (no division by zero).
    system->SetUpdatePeriod(0);
    Run(2);
    EXPECT_EQ(system->UpdateCounter(), 0);
    EXPECT_EQ(system->UpdatePeriod(), 0);
}

TEST_F(SystemInputsStepTest, FullSolvesOnCounterZeroPartialOnesBetweenAndOnlyWhenDue)
{
    ASSERT_TRUE(system->SetSingleSurfaceSet(set));
    // With the period left as created, the counter is back at 0 after a call, so both solves are
    // full.
    EXPECT_EQ(Run(2), (Calls{"full", "full"}));
    system->SetUpdatePeriod(3);
    system->SetUpdateCounter(0);
    // Counters 0, 1, 2, 0; the last full solve leaves the counter at 1.
    EXPECT_EQ(Run(4), (Calls{"full", "partial", "partial", "full"}));
    EXPECT_EQ(system->UpdateFlags(), 0x4u);

    // Outputs current, nothing flagged or dirty: no solve, the counter still moves.
    g_InputsLog.current = true;
    EXPECT_EQ(Run(1), Calls{});
    // From 1 to 2 although nothing was solved.
    EXPECT_EQ(system->UpdateCounter(), 2);
    // A partial solve left pending or a dirty input makes it due again.
    system->SetUpdateFlags(0x1);
    // Flag 0x1 makes the call due at counter 2, so the solve is a partial one, and the counter
    // wraps to 0.
    EXPECT_EQ(Run(1), (Calls{"partial"}));
    EXPECT_EQ(system->UpdateCounter(), 0);
    set->DirtyByte() = 1;
    // Clearing the flags leaves the dirty byte as the one reason for the solve that follows.
    system->SetUpdateFlags(0);
    EXPECT_EQ(Run(1), (Calls{"full"}));
    EXPECT_EQ(set->DirtyByte(), 0);
    // No work (size -1): nothing is solved and the workspace is not grown.
    g_InputsLog.workSize = -1;
    // Dirty again, so the calls would be due; the work size alone holds them back.
    set->DirtyByte() = 1;
    EXPECT_EQ(Run(3), Calls{});
}

TEST_F(SystemInputsStepTest, AFullSolveMarksItsOutputsOnlyOnSuccessButAlwaysSettlesTheFlags)
{
    ASSERT_TRUE(system->SetSingleSurfaceSet(set));
    world->SetMode(1);
    Run(1);
    // In mode 1 a full solve marks slots 0, 1 and 3 and leaves slot 2 unmarked.
    EXPECT_TRUE(set->IsUpdated(0));
    EXPECT_TRUE(set->IsUpdated(1));
    EXPECT_FALSE(set->IsUpdated(2));
    EXPECT_TRUE(set->IsUpdated(3));
    EXPECT_EQ(world->selectedSolves, 1);

    set->ResetSlots();
    g_InputsLog.solves = false;
    set->DirtyByte() = 1;
    // Sets up a due call with a dirty input and both low flags, to show that a failed solve still
    // clears them and leaves 0x4.
    system->SetUpdateFlags(0x3);
    Run(1);
    EXPECT_FALSE(set->IsUpdated(0));
    EXPECT_EQ(world->selectedSolves, 1);
    EXPECT_EQ(set->DirtyByte(), 0);
    EXPECT_EQ(system->UpdateFlags(), 0x4u);

    // Costs under the selected input's id: slots 0, 4 and 5 (third output / elements).
    EXPECT_EQ(Slot(0).last, 6.0);
    EXPECT_EQ(Slot(5).last, 0.5);
    EXPECT_EQ(Slot(4).last, 0.0);
}

TEST_F(SystemInputsStepTest, TheParameterAndTheScaleFollowTheWorldsSettings)
{
    ASSERT_TRUE(system->SetSingleSurfaceSet(set));
    world->MutableSettings().floats[0] = 2.0f;
    world->MutableSettings().floats[3] = 3.0f;
    world->MutableSettings().floats[4] = 0.3f;
    const struct
    {
        // Modes 2 and 6 multiply both settings, 2 x 3 = 6; modes 0 and 5 use the first one alone,
        // 2.
        int32_t mode;
        float scale;
    } modes[] = {{0, 2.0f}, {2, 6.0f}, {6, 6.0f}, {5, 2.0f}};
    for (const auto& m : modes)
    {
        world->SetMode(m.mode);
        Run(1);
        EXPECT_FLOAT_EQ(g_InputsLog.last.scale, m.scale) << m.mode;
        EXPECT_FLOAT_EQ(g_InputsLog.last.parameter, 0.3f) << m.mode;
        // The hook offers further values whatever the mode, so it is the world that asks for or
        // passes them in mode 2 alone.
        EXPECT_EQ(g_InputsLog.last.hasFurtherValues, m.mode == 2 ? 1 : 0) << m.mode;
    }
    system->SetParameter(0.8f);
    Run(1);
    EXPECT_FLOAT_EQ(g_InputsLog.last.parameter, 0.8f);
    // A dirty input overrides even a parameter set on the system: the constant is used in place of
    // 0.8.
    set->DirtyByte() = 1;
    Run(1);
    EXPECT_FLOAT_EQ(g_InputsLog.last.parameter, kSystemSolveConstantParameter);
}

} // namespace system_inputs_step_test
