/*
 * Solves the surface sets of one system, spreading the work over its update period. Each input
 * with data and a positive work size gets its own solve block and is skipped if nothing marks it
 * due. Due inputs get a partial solve while the counter is not 0 and a full one when it is. The
 * system's update flags carry unfinished work from one call to the next, and the costs of all
 * inputs are summed and recorded under the id of the active surface set.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/WorldWorkspace.h"

#include <cstring>

namespace system_inputs_step_detail
{

constexpr int32_t kInputsTable = 1;
constexpr int32_t kFullSolveSlot = 0;
constexpr int32_t kPartialSolveSlot = 4;
constexpr int32_t kThirdOutputSlot = 5;
// These three are bits of the system's update flags, so they combine and must stay distinct.
constexpr uint32_t kPartialPending = 0x1;
constexpr uint32_t kForced = 0x2;
constexpr uint32_t kSolved = 0x4;
// The world's settings the solve reads.
constexpr int kInputsEnvironmentFlag = 2;
constexpr int kInputsBaseScale = 0;
constexpr int kInputsModeScale = 3;
constexpr int kInputsDefaultParameter = 4;
// The creation parameter that is the systems' mode.
constexpr int kSystemModeParameter = 1;

} // namespace system_inputs_step_detail

void RuntimeLightingWorld::SelectedInputSolved(LightingSystem*)
{
}

void RuntimeLightingWorld::SolveSystemInputs(LightingSystem* system, int32_t worker)
{
    using namespace system_inputs_step_detail;
    if (!system)
        return;
    // A period below 1 counts as 1; the stored value stays.
    const int32_t period = system->UpdatePeriod() > 0 ? system->UpdatePeriod() : 1;
    const auto advance = [&] { system->SetUpdateCounter((system->UpdateCounter() + 1) % period); };
    const int32_t inputs = system->SurfaceSetCount();
    if (inputs == 0)
    {
        // A system without inputs still counts on, so its place in the period does not depend on
        // when inputs are added.
        advance();
        return;
    }
    LightingWorkerBlock* block = worker >= 0 && worker < m_WorkerBlocks.Count() ? m_WorkerBlocks[worker] : nullptr;
    // A failed query ends the step with the counter unmoved.
    if (!system->RunListQuery(m_UpdateIds))
        return;

    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int32_t mode = m_Parameters[kSystemModeParameter];
    const float modeScale = mode == 2 || mode == 6 ? m_Settings.floats[kInputsModeScale] : 1.0f;
    const float parameter = system->Parameter() == kLightingSystemUnsetParameter
                                ? m_Settings.floats[kInputsDefaultParameter]
                                : system->Parameter();
    const void* environment = nullptr;
    if (m_Settings.flags[kInputsEnvironmentFlag] != 0)
        if (const auto* cube = static_cast<const LightingCubeMap*>(m_Maps[kCubeMapMap].Find(system->Id())))
            environment = cube->WorkBlock();
    uint64_t total = 0;
    uint32_t fullCost = 0, partialCost = 0, thirdOutput = 0;
    for (int32_t i = 0; i < inputs; ++i)
    {
        LightingSurfaceSet* input = system->SurfaceSet(i);
        const void* data = input ? input->Data() : nullptr;
        if (!data)
            continue;
        const int32_t elements = hooks.systemInputElementCount(data);
        // Elements are counted before any skip below, so the total covers inputs that are not
        // solved in this call. A negative count adds nothing.
        total += elements > 0 ? uint64_t(elements) : 0;
        // A work size of -1 (or 0) means no work for this step.
        const int32_t size = hooks.systemInputWorkSize(data);
        if (size <= 0)
            continue;
        uint32_t capacity = 0;
        LightingSystemSolveBlock solve{};
        solve.data = data;
        solve.workspace = block ? world_workspace::EnsureWorkBuffer(*block, uint32_t(size), capacity) : nullptr;
        solve.outputs = system->OutputBuffers();
        solve.mode = mode;
        solve.scale = m_Settings.floats[kInputsBaseScale] * modeScale;
        const bool forced = (system->UpdateFlags() & kForced) != 0;
        // A dirty input or a forced system is solved with the constant in place of the system's
        // own or default parameter.
        solve.parameter = input->DirtyByte() != 0 || forced ? kSystemSolveConstantParameter : parameter;
        solve.firstValue = system->Value();
        if (mode == 1 || mode == 2)
            solve.hasFurtherValues = hooks.systemInputFurtherValues(data, solve.furtherValues) ? 1 : 0;
        solve.environment = environment;
        // The system's shown result is what its surfaces gather.
        const void* results[1] = {system->FrontResult()};
        solve.results = results;
        solve.resultCount = results[0] ? 1 : 0;
        solve.texels = input->SlotTexels(0);
        solve.rowPitch = input->SlotRowPitch(0);
        solve.solverState = system->SolverState();
        // The hook compares against the filled block, so this test has to follow the assignments
        // above. It is asked only when no flag or dirty byte has settled the matter.
        const bool due = (system->UpdateFlags() & (kPartialPending | kForced)) != 0 || input->DirtyByte() != 0 ||
                         !hooks.systemInputOutputsCurrent(&solve);
        if (!due)
            continue;
        if (system->UpdateCounter() != 0)
        {
            uint32_t cost = 0;
            hooks.solveSystemInputPartial(&solve, &cost);
            partialCost += cost;
            // Keeps the system due on the next calls until a full solve clears the bit. With
            // period 4, a change found at counter 2 gives partial solves at 2 and 3 and the full
            // solve at 0.
            system->SetUpdateFlags(system->UpdateFlags() | kPartialPending);
            continue;
        }
        uint32_t cost = 0, third = 0;
        system->CountSolve();
        if (hooks.solveSystemInput(&solve, &cost, &third))
        {
            input->ResetSlot(0, 1);
            // Slot 0 is reset after any successful solve, slots 1 to 3 only when their further
            // value is not 0. Values of 0, 0.5 and 0 reset slots 0 and 2.
            for (int32_t slot = 1; slot < 4; ++slot)
                if (solve.hasFurtherValues && solve.furtherValues[slot - 1] != 0.0f)
                    input->ResetSlot(slot, 1);
            if (i == system->ActiveIndex())
                SelectedInputSolved(system);
        }
        fullCost += cost;
        thirdOutput += third;
        input->DirtyByte() = 0;
        // Flags of 0x3 become 0x4: both request bits go and the solved bit is set, while other
        // bits stay as they were.
        system->SetUpdateFlags((system->UpdateFlags() & ~(kPartialPending | kForced)) | kSolved);
    }
    // Reached even when no input was due, so the counter measures calls and not solves.
    advance();
    LightingSurfaceSet* selected = system->ActiveSurfaceSet();
    if (m_Statistics && selected && selected->Data())
    {
        LightingObjectId id{};
        std::memcpy(&id, selected->Data(), sizeof(id));
        m_Statistics->RecordKeyed(kInputsTable, {&id, kFullSolveSlot, double(fullCost) * kSystemSolveCostFactor});
        m_Statistics->RecordKeyed(kInputsTable, {&id, kPartialSolveSlot, double(partialCost) * kSystemSolveCostFactor});
        // The third output is recorded as a share of all elements: 50 out of 200 gives 0.25. With
        // no elements it is 0, which avoids dividing by zero.
        m_Statistics->RecordKeyed(kInputsTable,
                                  {&id, kThirdOutputSlot, total ? double(thirdOutput) / double(total) : 0.0});
    }
}
