/*
 * Brings one probe set up to date on one worker, either by a two-stage solve or by a single kernel
 * run, as a world flag decides. Both forms share one input block, built from the set's blob, its
 * coefficients and target, and the front results of the systems it references. The set carries its
 * state between calls: the update counter picks the stage, and the pending and second-stage bytes
 * say whether a started round must go on. The counter moves only when a call reaches its solve
 * stage, so an early return leaves the round where it was.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/WorldWorkspace.h"

#include <cstring>

namespace probe_set_step_detail
{

constexpr const char* kProbeStepLabel = "ProbeSetUpdateStep";
constexpr int32_t kProbeTable = 2;
constexpr int32_t kFirstSolveSlot = 0;
constexpr int32_t kContinuingSolveSlot = 1;
// The world's settings the update reads.
constexpr int kTwoStageFlag = 0;
constexpr int kProbeEnvironmentFlag = 2;
// An index into the float settings, while the flag of the same value above indexes the separate
// flag array.
constexpr int kStepDivisorSetting = 2;
constexpr int kDefaultParameterSetting = 4;
// The solves' costs in the statistics' unit.
constexpr double kProbeCostToStatistics = 1.0;

} // namespace probe_set_step_detail

void RuntimeLightingWorld::UpdateProbeSet(void* object, int32_t worker)
{
    using namespace probe_set_step_detail;
    auto* probeSet = static_cast<LightingProbeSet*>(object);
    if (!probeSet || !probeSet->Blob())
        return;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const void* blob = probeSet->Blob();
    const auto* const* lights = const_cast<const void* const*>(m_LightArray);
    // A missing array forces the count to 0, so the hooks are not handed a null pointer with a
    // stale count.
    const uint32_t n = m_LightArray ? m_LightCount : 0;
    // A period below 1 counts as 1; the stored value stays.
    const int32_t period = probeSet->UpdatePeriod() > 0 ? probeSet->UpdatePeriod() : 1;
    // The counter runs from 0 to period - 1: with period 3 it goes 0, 1, 2, 0. With period 1 it
    // stays at 0, so each call that gets this far is a full solve. The modulo also brings a
    // counter back in range after the period was lowered.
    const auto advance = [&] { probeSet->SetUpdateCounter((probeSet->UpdateCounter() + 1) % period); };
    // There can be fewer blocks than workers, since a block that could not be allocated is not in
    // the list. The index is therefore tested, and the two-stage solve gets a null workspace when
    // there is no block.
    LightingWorkerBlock* block = worker >= 0 && worker < m_WorkerBlocks.Count() ? m_WorkerBlocks[worker] : nullptr;
    LightingObjectId id{};
    // The blob starts with the set's id. Copying the bytes out makes no demand on the alignment of
    // the untyped data.
    std::memcpy(&id, blob, sizeof(id));

    // The shown results of the systems the set names: what its probes gather.
    LightingVector<LightingObject*>& named = probeSet->Referenced();
    const uint32_t namedCount = uint32_t(named.Count());
    // At least one entry is requested, so an empty set does not ask for zero bytes and a null
    // return can be read as out of memory. The count given to the solver stays 0 in that case.
    auto** results = AllocateCountedArray<const void*>(namedCount > 0 ? namedCount : 1, 8, __FILE__, __LINE__,
                                                       kProbeStepLabel);
    if (!results)
    {
        LightingReport(ReportSeverity::Error, "The probe set step has no memory for its inputs; "
                                              "the set is tried again next cycle");
        return;
    }
    for (uint32_t i = 0; i < namedCount; ++i)
    {
        auto* system = dynamic_cast<LightingSystem*>(named[int32_t(i)]);
        // An entry that is not a system keeps its place as null, so result i still belongs to
        // reference i.
        results[i] = system ? system->FrontResult() : nullptr;
    }
    // Frees the array on each of the returns below. The solve blocks only borrow the pointer,
    // which ends with this call.
    struct ResultsRelease
    {
        const void** results;
        ~ResultsRelease() { FreeCountedArray(results, __FILE__, __LINE__, kProbeStepLabel); }
    } release{results};

    // The sky the set's own input reads: the environment buffer of the cube
    // map registered under its id.
    const void* environment = nullptr;
    if (m_Settings.flags[kProbeEnvironmentFlag] != 0)
        if (const auto* cube = static_cast<const LightingCubeMap*>(m_Maps[kCubeMapMap].Find(id)))
            environment = cube->WorkBlock();
    LightingProbeSetBlock solve{};
    solve.data = blob;
    solve.results = results;
    solve.resultCount = int32_t(namedCount);
    solve.coefficients = probeSet->FloatCoefficients();
    solve.coefficientCount = probeSet->Coefficients();
    solve.target = probeSet->Target();
    solve.targetArgument = probeSet->TargetArgument();
    solve.kind = probeSet->SolveKind();
    for (int32_t i = 0; i < 3; ++i)
        solve.arguments[i] = probeSet->SolveArgument(i);

    if (m_Settings.flags[kTwoStageFlag] != 0)
    {
        // A refusal returns before the counter moves, so the next call retries the same stage.
        if (!hooks.prepareProbeSetLights(blob, 2, lights, n))
            return;
        const int32_t size = hooks.probeSetWorkSize(blob);
        uint32_t capacity = 0;
        solve.workspace = block && size > 0 ? world_workspace::EnsureWorkBuffer(*block, uint32_t(size), capacity) : nullptr;
        const float parameter = probeSet->Parameter() == kLightingProbeUnsetParameter
                                    ? m_Settings.floats[kDefaultParameterSetting]
                                    : probeSet->Parameter();
        const float scaled = parameter * kProbeSetParameterScale;
        const float divisor = m_Settings.floats[kStepDivisorSetting];
        // A divisor of 4 gives a factor of 0.25, and a zero setting gives 0 instead of an infinite
        // factor.
        solve.stepFactor = divisor != 0.0f ? 1.0f / divisor : 0.0f;
        solve.environment = environment;
        // While the set is pending, the constant replaces its own parameter. The buffer test below
        // still uses the scaled value, so being pending does not decide whether a buffer is made.
        solve.parameter = probeSet->PendingByte() != 0 ? kProbeSetPendingParameter : scaled;
        if (scaled > kProbeSetBufferThreshold && !probeSet->WorkBlock())
        {
            const int32_t bytes = hooks.probeSetBufferSize(blob);
            if (bytes > 0)
                if (void* buffer = LightingRuntimeAllocate(uint32_t(bytes), 16, __FILE__, __LINE__, kProbeStepLabel))
                {
                    // The buffer stays with the set and is made only once, so it is zeroed here
                    // and not again on later calls. If the allocation fails, the solve goes on
                    // with a null work buffer.
                    std::memset(buffer, 0, size_t(bytes));
                    probeSet->SetWorkBlock(buffer);
                }
        }
        solve.workBuffer = probeSet->WorkBlock();
        // Outputs that are current end the step only between rounds. Once a partial solve has set
        // the second-stage byte, the test is skipped until the full solve clears it. With period 4
        // and the counter at 1, a change gives partial solves at 1, 2 and 3, then the full solve
        // at 0.
        if (probeSet->PendingByte() == 0 && probeSet->SecondStageByte() == 0 && hooks.probeSetOutputsCurrent(&solve))
            return;
        // Both start at 0 because both slots are recorded below, though only one of the two solves
        // runs per call.
        int32_t firstCost = 0, continuingCost = 0;
        if (probeSet->UpdateCounter() != 0)
        {
            hooks.solveProbeSetPartial(&solve, &continuingCost);
            probeSet->SecondStageByte() = 1;
        }
        else
        {
            hooks.solveProbeSet(&solve, &firstCost);
            probeSet->PendingByte() = 0;
            probeSet->SecondStageByte() = 0;
            probeSet->SetSolvedWord(1);
        }
        advance();
        if (m_Statistics)
        {
            m_Statistics->RecordKeyed(kProbeTable, {&id, kFirstSolveSlot, double(uint32_t(firstCost)) * kProbeCostToStatistics});
            m_Statistics->RecordKeyed(kProbeTable,
                                      {&id, kContinuingSolveSlot, double(uint32_t(continuingCost)) * kProbeCostToStatistics});
        }
        return;
    }

    if (!hooks.prepareProbeSetLights(blob, 1, lights, n))
        return;
    LightingProbeSetBlock kernel{};
    // The hook fills the block before the set's values are copied in, so the copies win. Fields
    // not copied, such as the workspace and the step factor, keep what the hook gave them.
    hooks.initProbeSetKernelBlock(&kernel);
    kernel.data = solve.data;
    kernel.target = solve.target;
    kernel.targetArgument = solve.targetArgument;
    kernel.kind = solve.kind;
    std::memcpy(kernel.arguments, solve.arguments, sizeof(kernel.arguments));
    kernel.results = solve.results;
    kernel.resultCount = solve.resultCount;
    kernel.coefficients = solve.coefficients;
    kernel.coefficientCount = solve.coefficientCount;
    kernel.environment = environment;
    if (probeSet->PendingByte() == 0 && hooks.probeSetOutputsCurrent(&kernel))
        return;
    int32_t cost = 0;
    // This form has no partial solve. Off counter 0 it only marks the set pending, which makes the
    // following calls skip the current test and keep counting until the kernel runs at 0. Such
    // waiting calls record a cost of 0.
    if (probeSet->UpdateCounter() != 0)
        probeSet->PendingByte() = 1;
    else
    {
        if (kernel.kind == 4)
            hooks.runProbeSetKernelKind4(&kernel, &cost);
        else
            hooks.runProbeSetKernel(&kernel, &cost);
        probeSet->PendingByte() = 0;
        probeSet->SetSolvedWord(1);
    }
    advance();
    if (m_Statistics)
        m_Statistics->RecordKeyed(kProbeTable, {&id, kFirstSolveSlot, double(uint32_t(cost)) * kProbeCostToStatistics});
}
