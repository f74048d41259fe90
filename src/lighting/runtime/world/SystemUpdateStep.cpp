/*
 * Runs one lighting step for a system: prepare its lights, solve direct light for each scheduled
 * key with a non-zero count, compose the outputs into the back result and swap the results.
 * UpdateSystemLighting drives this and gathers one changed flag from state bits, one-shot bytes
 * and output hashes; if it stays false and the front result is ready, the compose is skipped. The
 * one-shot bytes are cleared as they are read, so the order of reads, clears and early returns
 * decides whether a change reaches a later step. FeedChangeRecords updates the follow-on target
 * outside that step.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/kernels/LightListPreparation.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/WorldLightRegistries.h"
#include "lighting/runtime/world/WorldWorkspace.h"

#include <cstring>

namespace system_update_step_detail
{

constexpr const char* kSystemStepLabel = "SystemUpdateStep";

// Slots of a system's entry in statistics table 1.
constexpr int32_t kSystemTable = 1;
constexpr int32_t kDirectLightSlot = 1;
constexpr int32_t kComposeSlot = 3;
constexpr int32_t kLightPreparationSlot = 6;
// The solves' and the compose's whole microseconds in the statistics' unit.
constexpr double kSolveUnitsToStatistics = 1.0;
// State bits that say the system changed; bit 2 is cleared after each full step.
constexpr uint32_t kSystemChangedBits = 0x6;
// The test mask 0x6 also holds 0x2, which the step reads but does not clear itself.
constexpr uint32_t kSystemStepChangedBit = 0x4;
// The world's settings the step reads.
constexpr int kSystemIntensitySetting = 1;
constexpr int kOverrideFlag = 5;

// The id is copied from the first bytes of the data block, so the data must begin with it. Without
// data the id stays zeroed.
LightingObjectId SystemDataId(const LightingSystem& system)
{
    LightingObjectId id{};
    if (system.Data())
        std::memcpy(&id, system.Data(), sizeof(id));
    return id;
}

} // namespace system_update_step_detail

void RuntimeLightingWorld::SystemChanged(LightingSystem*, bool)
{
}

void RuntimeLightingWorld::FeedChangeRecords(LightingSystem* system, bool force)
{
    if (!system || system->ActiveSurfaceSet() || !system->Data() || !system->FollowOnTarget())
        return;
    const int32_t n = m_ChangeRecords.Count();
    if (n == 0)
        return;
    // The number of records is all that is compared, so an edit that keeps the count must come
    // with force to be passed on as a change.
    const bool changed = n != system->LastFedCount() || force;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // A provider takes the place of the record array, although the count above still comes from
    // the array.
    if (m_ChangeRecordProvider)
        hooks.updateTargetFromInterface(system->Data(), system->FollowOnTarget(), m_ChangeRecordProvider, changed);
    else
        hooks.updateTargetFromRecords(system->Data(), system->FollowOnTarget(), m_ChangeRecords.Begin(), n, changed);
    system->SetLastFedCount(n);
}

// Makes one call for each registry-A position, with null for an empty entry, so the indices passed
// match the map without gaps.
void RuntimeLightingWorld::PrepareSystemLights(LightingSystem* system)
{
    using namespace system_update_step_detail;
    if (!system || !system->Data())
        return;
    uint64_t ticks = 0;
    LightingIdMap<void*>& lights = m_Maps[kLightMapA];
    for (int32_t i = 0; i < lights.Count(); ++i)
    {
        const auto* entry = static_cast<const LightingLightEntry*>(lights.ValueAt(i));
        // The handle is the light's description already: a copy of its descriptor.
        const void* description = entry ? entry->handle : nullptr;
        // The counter is read right around the call, so the walk over the map stays out of the
        // time. Ticks are summed and converted once at the end.
        const uint64_t before = ReadPerformanceCounter();
        system->Operation22(description, i);
        ticks += ReadPerformanceCounter() - before;
    }
    if (m_Statistics)
    {
        const LightingObjectId id = SystemDataId(*system);
        m_Statistics->RecordKeyed(kSystemTable, {&id, kLightPreparationSlot, TicksToTime(ticks)});
    }
}

void RuntimeLightingWorld::UpdateSystemLighting(LightingSystem* system, LightingWorkerBlock* block)
{
    using namespace system_update_step_detail;
    using namespace world_workspace;
    if (!system || !block)
        return;
    // Without a handle array the step works with no lights. The visibility fill writes one entry
    // for each light of registries A, B and C, so the count must have been taken after the last
    // light was added.
    const uint32_t n = m_LightArray ? m_LightCount : 0;
    uintptr_t* visibility = EnsureVisibilityTable(*block, n);
    const LightingObjectId id = SystemDataId(*system);

    // A held system keeps its front result. Its changed bits and one-shot bytes are left alone, so
    // a change made during the hold is seen by the first step after it. The zero times replace
    // what an earlier step had recorded.
    if (system->HoldWord() != 0)
    {
        MarkResultCurrent(system->FrontResult());
        if (m_Statistics)
        {
            m_Statistics->RecordKeyed(kSystemTable, {&id, kComposeSlot, 0.0});
            m_Statistics->RecordKeyed(kSystemTable, {&id, kDirectLightSlot, 0.0});
        }
        return;
    }

    // The handles are taken first: without them the step leaves everything as
    // it was, changed bits and one-shot bytes included, for the next cycle.
    auto** handles = AllocateCountedArray<const RuntimeLight*>(n > 0 ? n : 1, 8, __FILE__, __LINE__, kSystemStepLabel);
    // One element is asked for even when there are no lights, so a null handle table means that
    // the allocation failed and not that the list is empty.
    if (!handles || !visibility)
    {
        FreeCountedArray(handles, __FILE__, __LINE__, kSystemStepLabel);
        LightingReport(ReportSeverity::Error, "The system lighting step has no memory for its light tables; "
                                              "the system is tried again next cycle");
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        handles[i] = static_cast<const RuntimeLight*>(m_LightArray[i]);

    // Comes before the flags are read, so any mark the preparation leaves on the system counts in
    // this step.
    PrepareSystemLights(system);
    bool changed = (system->LightTables().worldFlags & kSystemChangedBits) != 0 || system->DirtyByte() != 0;
    system->DirtyByte() = 0;
    // A parameter set, reset or applied since the last step: the compose
    // weighs the clusters by the new state.
    if (system->ParameterChangedByte() != 0 || system->StateChangedByte() != 0)
        changed = true;
    system->ParameterChangedByte() = 0;
    system->StateChangedByte() = 0;

    // The system's own description words for the registry-A lights.
    const LightingVector<uint32_t>& words = system->VisibilityWords();
    // The smaller count wins: 3 words and 5 lights give 3, so the solve is not told of words that
    // do not exist.
    const uint32_t wordCount = uint32_t(words.Count()) < uint32_t(m_Maps[kLightMapA].Count())
                                   ? uint32_t(words.Count())
                                   : uint32_t(m_Maps[kLightMapA].Count());
    const auto* data = static_cast<const LightingSystemData*>(system->Data());
    double sum = 0.0;
    // Solves once per scheduled key. A key whose count is zero is not solved again, but an output
    // block it already has still goes into the compose below.
    for (int32_t k = 0; k < m_Scheduling.Count(); ++k)
    {
        const LightingKeyCountMap::Entry& key = m_Scheduling.At(k);
        if (key.count == 0)
            continue;
        LightingOutputBuffer* output = OutputBufferOfArray(system->FindOrCreateKeyedBlock(key.key));
        // Refilled for each key, because a light takes part under its own key alone. The pointer
        // is passed by value, so visibility still points to the start of the table. The returned
        // change bits are not used; the output hashes below tell whether the result changed.
        FillSystemVisibility(*this, *system, key.key, visibility);
        DirectLightingInput input{data, nullptr, handles, n, output, nullptr,
                                  reinterpret_cast<const void* const*>(visibility)};
        input.descriptionWords = words.Begin();
        input.descriptionWordCount = wordCount;
        // The copies and the solve's three lists as this build lays them out
        // (its list entries hold pointers, so they are larger than 8 bytes).
        const uint32_t size = DirectLightingWorkBufferSize(handles, n);
        uint32_t capacity = 0;
        // The all-ones size is not treated as a real size: the solve is then called with a null
        // buffer and capacity 0.
        uint8_t* buffer = size < 0xFFFFFFFFu ? EnsureWorkBuffer(*block, size, capacity) : nullptr;
        int32_t elapsed = 0;
        // A refused solve leaves elapsed at 0; the step goes on.
        SolveSystemDirectLight(input, buffer, capacity, elapsed);
        sum += double(elapsed);
        // One output whose latest hash differs from its confirmed one is enough to make the whole
        // system compose again.
        if (output)
            changed |= output->latestHash != output->confirmedHash;
    }

    // The compose's inputs: every output buffer the system holds.
    const LightingVector<void*>& keyed = system->KeyedBlocks();
    // Counted after the solves, because FindOrCreateKeyedBlock may have added blocks in the loop.
    const uint32_t inputCount = uint32_t(keyed.Count());
    auto** inputs = AllocateCountedArray<const void*>(inputCount > 0 ? inputCount : 1, 8, __FILE__, __LINE__,
                                                      kSystemStepLabel);
    if (!inputs)
    {
        FreeCountedArray(handles, __FILE__, __LINE__, kSystemStepLabel);
        // The one-shot bytes were cleared above, so the dirty byte is set again to stand for all
        // of them; otherwise the next step could miss the change.
        system->DirtyByte() = 1;
        LightingReport(ReportSeverity::Error, "The system lighting step has no memory for its compose inputs; "
                                              "the system is tried again next cycle");
        return;
    }
    for (uint32_t i = 0; i < inputCount; ++i)
        inputs[i] = keyed[int32_t(i)];
    if (m_Statistics)
        m_Statistics->RecordKeyed(kSystemTable, {&id, kDirectLightSlot, sum * kSolveUnitsToStatistics});
    FreeCountedArray(handles, __FILE__, __LINE__, kSystemStepLabel);

    // The counter is stored at once, so a new light set is reported by one step, even if that step
    // then skips the compose.
    const bool lightSetChanged = m_ReportCounter != system->LastReportCounter();
    system->SetLastReportCounter(m_ReportCounter);
    changed |= system->ExtraChangeByte() != 0;
    // The target is fed when something changed and records exist. The force byte is cleared inside
    // this block, so a force request waits through steps that feed nothing, while the extra change
    // byte is dropped either way.
    if (system->FollowOnTarget() && m_ChangeRecords.Count() > 0 && changed)
    {
        const bool force = system->ForceByte() != 0 || lightSetChanged;
        const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
        if (m_ChangeRecordProvider)
            hooks.updateTargetFromInterface(data, system->FollowOnTarget(), m_ChangeRecordProvider, force);
        else
            hooks.updateTargetFromRecords(data, system->FollowOnTarget(), m_ChangeRecords.Begin(),
                                          m_ChangeRecords.Count(), force);
        system->ForceByte() = 0;
    }
    system->ExtraChangeByte() = 0;
    // An unchanged system still goes on to the compose when it has no front result or one that is
    // not ready. The skip records no compose time and swaps nothing.
    if (changed)
        SystemChanged(system, lightSetChanged);
    else if (const void* front = system->FrontResult(); front && IsOutputReady(front, ComposeArrayFormat(front)))
    {
        FreeCountedArray(inputs, __FILE__, __LINE__, kSystemStepLabel);
        return;
    }

    // Update runs before the array pointers are taken below, so the compose sees the arrays as
    // Update left them.
    LightingOutputBuffers* arrays = system->OutputBuffers();
    if (arrays)
        arrays->Update(data, m_Settings.flags[kOverrideFlag] != 0);
    OutputComposeInput compose{};
    compose.system = data;
    compose.inputs = inputs;
    compose.inputCount = inputCount;
    // Intensity 2.0 with a world setting of 0.5 puts 1.0 in each lane.
    const float q = system->Intensity() * m_Settings.floats[kSystemIntensitySetting];
    for (float& lane : compose.q)
        lane = q;
    compose.colour = arrays ? arrays->ColourArray() : nullptr;
    compose.emission = arrays ? arrays->EmissionArray() : nullptr;
    // A system's parameter state is its byte output array: one weight a cluster.
    compose.weight = system->ParameterState() ? system->ParameterState() : arrays ? arrays->WeightArray() : nullptr;
    compose.output = system->BackResult();
    compose.blend = system->FollowOnTarget();
    compose.light = system->ComposeLight();
    int32_t elapsed = 0;
    ComposeSystemOutput(compose, &elapsed);
    FreeCountedArray(inputs, __FILE__, __LINE__, kSystemStepLabel);

    system->SwapResults();
    // Reached after a compose and swap, so the early returns above leave this bit set for the next
    // step.
    system->LightTables().worldFlags &= ~kSystemStepChangedBit;
    if (m_Statistics)
        m_Statistics->RecordKeyed(kSystemTable, {&id, kComposeSlot, double(uint32_t(elapsed)) * kSolveUnitsToStatistics});
}
