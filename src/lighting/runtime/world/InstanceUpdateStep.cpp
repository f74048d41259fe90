/*
 * Brings one instance's lighting outputs up to date, using a worker block's scratch memory.
 * UpdateInstance chooses between a direct solve done by one hook and a staged path that gathers
 * light per output key, fills or clears the six faces, and composes the result. Both paths do the
 * heavy work when the instance's update counter is 0; work found due at another count is
 * remembered in the pending bit of worldFlags. The counter then advances modulo the update
 * interval, which spreads the cost over several cycles. Timings go to statistics table 3 when
 * statistics exist.
 */
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/kernels/InstanceComposeBlocks.h"
#include "lighting/runtime/kernels/InstanceDirectLight.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/WorldLightRegistries.h"
#include "lighting/runtime/world/WorldWorkspace.h"

#include <cstring>

namespace instance_update_step_detail
{

constexpr const char* kInstanceStepLabel = "InstanceUpdateStep";

// Slots of an instance's entry in statistics table 3.
constexpr int32_t kInstanceTable = 3;
// The direct path records its cost in this slot as well.
constexpr int32_t kComposeStageSlot = 0;
constexpr int32_t kGatherSlot = 1;
constexpr int32_t kCubemapSlot = 2;
constexpr int32_t kInstanceLightPreparationSlot = 3;
constexpr double kInstanceUnitsToStatistics = 1.0;
// The world's settings the step reads.
constexpr int kGatherFlag = 0;
// When set, the staged path skips the gather and the environment cube map and composes without
// keyed outputs.
constexpr int kDirectOnlyFlag = 1;
constexpr int kEnvironmentFlag = 2;
constexpr int kInstanceOverrideFlag = 5;
constexpr int kBaseScaleSetting = 0;
constexpr int kModeScaleSetting = 3;
// The creation parameters that are the faces' encoding and its parameter.
constexpr int kFaceModeParameter = 2;
constexpr int kModeParameterParameter = 3;
// The scale factor of the face modes that do not take the mode scale.
constexpr float kInstanceFaceScale = 1.0f;
// Set while an update is owed; it survives from call to call in the instance's worldFlags.
constexpr uint32_t kInstancePendingBit = 0x1;
// The most named systems whose results the direct solve is handed; a cube
// map's inputs beyond them read nothing.
constexpr int32_t kDirectResultCapacity = 64;

// Takes the id from the first bytes of the instance's data, or gives a zero id when there is no
// data. It keys the statistics; the cube map lookup uses instance->Id() instead.
LightingObjectId InstanceDataId(const LightingInstance& instance)
{
    LightingObjectId id{};
    if (instance.Data())
        std::memcpy(&id, instance.Data(), sizeof(id));
    return id;
}

// Bytes per texel of a face mode: 0 -> 8; 2, 4, 5, 6 -> 4; every other -> 1.
uint32_t FaceTexelBytes(int32_t mode)
{
    if (mode == 0)
        return 8;
    if (mode == 2 || mode == 4 || mode == 5 || mode == 6)
        return 4;
    return 1;
}

// Uses the first extent as the edge length. No data or a refusing hook gives 0, which makes the
// staged path skip clearing the faces.
int32_t InstanceFaceSize(const LightingInstance& instance)
{
    int32_t extents[2] = {0, 0}, size = 0;
    if (!instance.Data() || !GetLightingIntegrationHooks().getInstanceSurfaceWords(instance.Data(), extents, &size))
        return 0;
    return extents[0];
}

// A null result counts as not ready; otherwise the format to check against is read from the result
// itself.
bool ResultReady(const void* result)
{
    return result && IsOutputReady(result, ComposeArrayFormat(result));
}

} // namespace instance_update_step_detail

void RuntimeLightingWorld::UpdateInstanceDirect(LightingInstance* instance, LightingWorkerBlock* block)
{
    using namespace instance_update_step_detail;
    if (!instance || !block)
        return;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // A size of -1 asks for nothing: the workspace keeps what it has.
    const int32_t size = ComposeWorkSize(instance->Data());
    uint32_t capacity = 0;
    uint8_t* buffer = size > 0 ? world_workspace::EnsureWorkBuffer(*block, uint32_t(size), capacity)
                               : static_cast<uint8_t*>(block->second);
    // Returning here leaves the counter and the pending bit as they were, so the next call meets
    // the same state. Without a light array the hook is told of 0 lights.
    if (!hooks.prepareInstanceSolveLights(instance->Data(), const_cast<const void* const*>(m_LightArray),
                                          m_LightArray ? m_LightCount : 0))
        return;
    const bool directOnly = m_Settings.flags[kDirectOnlyFlag] != 0;
    LightingInstanceSolveBlock solve{};
    solve.data = instance->Data();
    solve.firstArgument = instance->SolveArgument(0);
    solve.thirdArgument = directOnly ? instance->SolveArgument(2) : 0u;
    solve.faceMode = m_Parameters[kFaceModeParameter];
    solve.modeParameter = m_Parameters[kModeParameterParameter];
    // Face modes 2 and 6 alone take the mode scale: with a base of 2.0 and a mode scale of 0.5,
    // mode 6 gets intensity 1.0 and mode 0 gets 2.0.
    const float scale = solve.faceMode == 2 || solve.faceMode == 6 ? m_Settings.floats[kModeScaleSetting] : 1.0f;
    solve.intensity = m_Settings.floats[kBaseScaleSetting] * scale;
    solve.value = instance->Operation9();
    for (int32_t face = 0; face < 6; ++face)
        solve.faceValues[face] = instance->Operation6(face);
    // The environment stays null when the flag is off, in direct-only mode, or when no cube map is
    // registered under the instance's id.
    if (m_Settings.flags[kEnvironmentFlag] != 0 && !directOnly)
        if (const auto* cube = static_cast<const LightingCubeMap*>(m_Maps[kCubeMapMap].Find(instance->Id())))
            solve.environment = cube->WorkBlock();
    // The shown results of the systems the data names: what the solve gathers.
    const LightingVector<LightingObject*>& referenced = instance->LightTables().referenced;
    const void* results[kDirectResultCapacity] = {};
    int32_t resultCount = 0;
    // Null references are skipped and the results packed together, so a list of A, null, B gives
    // two entries. The capacity limits the stored results, not the positions visited.
    for (int32_t i = 0; i < referenced.Count() && resultCount < kDirectResultCapacity; ++i)
        if (const auto* system = static_cast<const LightingSystem*>(referenced[i]))
            results[resultCount++] = system->FrontResult();
    solve.results = results;
    solve.resultCount = resultCount;
    for (int32_t face = 0; face < 6; ++face)
        solve.faces[face] = instance->FaceTexels(face);
    uint32_t& flags = instance->LightTables().worldFlags;
    uint32_t cost = 0;
    // An owed update goes ahead without asking the hook whether the outputs are current.
    if ((flags & kInstancePendingBit) != 0 || !hooks.instanceOutputsCurrent(&solve))
    {
        if (instance->UpdateCounter() != 0)
            flags |= kInstancePendingBit;
        else
        {
            bool produced = false;
            // Operation8(1) follows only a solve that returns true. The pending bit is cleared
            // after either outcome, so a later solve depends on instanceOutputsCurrent again.
            if (hooks.solveInstanceCubemap(&solve, buffer, &cost, &produced))
                instance->Operation8(1);
            flags &= ~kInstancePendingBit;
        }
    }
    // Raised to at least 1, since a remainder by 0 is undefined. An interval of 3 walks the
    // counter through 0, 1, 2 and back to 0.
    const int32_t interval = instance->UpdateInterval() > 0 ? instance->UpdateInterval() : 1;
    instance->SetUpdateCounter((instance->UpdateCounter() + 1) % interval);
    if (m_Statistics)
    {
        // Recorded on each call that gets this far; the cost is 0 when no solve ran.
        const LightingObjectId id = InstanceDataId(*instance);
        m_Statistics->RecordKeyed(kInstanceTable, {&id, kComposeStageSlot, double(cost) * kInstanceUnitsToStatistics});
    }
}

// The object must be a LightingInstance, as the cast is unchecked. The staged path needs the
// gather flag, data and a sample set in that data; with any of them lacking, the direct solve
// runs.
void RuntimeLightingWorld::UpdateInstance(void* object, LightingWorkerBlock* block)
{
    using namespace instance_update_step_detail;
    auto* instance = static_cast<LightingInstance*>(object);
    if (!instance)
        return;
    if (m_Settings.flags[kGatherFlag] != 0 && instance->Data() &&
        GetLightingIntegrationHooks().lightingDataHasSampleSet(instance->Data()))
        UpdateInstanceLighting(instance, block);
    else
        UpdateInstanceDirect(instance, block);
}

// Makes one Operation22 call per entry of light map A, passing the entry's position along with its
// handle. Instances without a sample set are left alone.
void RuntimeLightingWorld::PrepareInstanceLights(LightingInstance* instance)
{
    using namespace instance_update_step_detail;
    if (!instance || !instance->Data() || !GetLightingIntegrationHooks().lightingDataHasSampleSet(instance->Data()))
        return;
    uint64_t ticks = 0;
    LightingIdMap<void*>& lights = m_Maps[kLightMapA];
    for (int32_t i = 0; i < lights.Count(); ++i)
    {
        const auto* entry = static_cast<const LightingLightEntry*>(lights.ValueAt(i));
        const uint64_t before = ReadPerformanceCounter();
        // An empty entry is still passed, as a null handle, so the index matches the map position
        // for every light.
        instance->Operation22(entry ? entry->handle : nullptr, i);
        ticks += ReadPerformanceCounter() - before;
    }
    if (m_Statistics)
    {
        const LightingObjectId id = InstanceDataId(*instance);
        m_Statistics->RecordKeyed(kInstanceTable, {&id, kInstanceLightPreparationSlot, TicksToTime(ticks)});
    }
}

// Tests for change first, then defers or runs the stages in the order gather, faces, compose. Each
// exit after the argument check advances the counter, and the exits that leave work undone set the
// pending bit first.
void RuntimeLightingWorld::UpdateInstanceLighting(LightingInstance* instance, LightingWorkerBlock* block)
{
    using namespace instance_update_step_detail;
    using namespace world_workspace;
    if (!instance || !block)
        return;
    const bool directOnly = m_Settings.flags[kDirectOnlyFlag] != 0;
    const LightingObjectId id = InstanceDataId(*instance);
    // A reference, so each change below lands in the instance itself.
    uint32_t& flags = instance->LightTables().worldFlags;
    const int32_t interval = instance->UpdateInterval() > 0 ? instance->UpdateInterval() : 1;
    const auto advance = [&] { instance->SetUpdateCounter((instance->UpdateCounter() + 1) % interval); };

    // The change test.
    bool stale = false;
    LightingCubeMap* cube = nullptr;
    if (m_Settings.flags[kEnvironmentFlag] != 0 && !directOnly)
    {
        cube = static_cast<LightingCubeMap*>(m_Maps[kCubeMapMap].Find(instance->Id()));
        // An instance without a cube map is not stale on that account; one whose work block is
        // missing or not ready is.
        if (cube)
            stale = !ResultReady(cube->WorkBlock());
    }
    const LightingVector<LightingObject*>& referenced = instance->LightTables().referenced;
    // One referenced system whose front result is missing or not ready is enough to make the
    // instance stale; null references do not count.
    for (int32_t i = 0; i < referenced.Count(); ++i)
        if (const auto* system = static_cast<const LightingSystem*>(referenced[i]))
            stale |= !ResultReady(system->FrontResult());
    // Nothing is owed and every input is ready, so only the counter moves.
    if ((flags & kInstancePendingBit) == 0 && !stale)
    {
        advance();
        return;
    }
    // Work is due but this is not the instance's turn. With an interval of 4 and a change found at
    // count 2, the bit is set, the counter goes to 3 and then 0, and the stages run two calls
    // later. Zeros are recorded for the stages meanwhile.
    if (instance->UpdateCounter() != 0)
    {
        flags |= kInstancePendingBit;
        if (m_Statistics)
            for (int32_t slot : {kGatherSlot, kCubemapSlot, kComposeStageSlot})
                m_Statistics->RecordKeyed(kInstanceTable, {&id, slot, 0.0});
        advance();
        return;
    }

    // The arrays first: without them the instance stays pending for the next cycle.
    const uint32_t n = m_LightArray ? m_LightCount : 0;
    const LightingVector<void*>& keyed = instance->KeyedObjects();
    // At least one element is requested, so a null return means a failed allocation and not an
    // empty light list.
    auto** handles = AllocateCountedArray<const RuntimeLight*>(n > 0 ? n : 1, 8, __FILE__, __LINE__, kInstanceStepLabel);
    uintptr_t* visibility = EnsureVisibilityTable(*block, n);
    if (!handles || !visibility)
    {
        FreeCountedArray(handles, __FILE__, __LINE__, kInstanceStepLabel);
        // The bit keeps the work owed while the counter moves on, so the stages are tried again
        // when the counter is next 0.
        flags |= kInstancePendingBit;
        LightingReport(ReportSeverity::Error, "The instance lighting step has no memory for its light tables; "
                                              "the instance is tried again next cycle");
        advance();
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        handles[i] = static_cast<const RuntimeLight*>(m_LightArray[i]);

    // Stage 1: the gather of every output key in use.
    if (!directOnly)
    {
        PrepareInstanceLights(instance);
        const LightingVector<uint32_t>& words = instance->VisibilityWords();
        const uint32_t aCount = uint32_t(m_Maps[kLightMapA].Count());
        double sum = 0.0;
        for (int32_t k = 0; k < m_Scheduling.Count(); ++k)
        {
            // A key whose use count is 0 stays in the map but gets no gather.
            const LightingKeyCountMap::Entry& key = m_Scheduling.At(k);
            if (key.count == 0)
                continue;
            DirectLightingInput input{nullptr, static_cast<const LightingInstanceData*>(instance->Data()), handles, n,
                                      OutputBufferOfArray(instance->FindOrCreateKeyedObject(key.key)), nullptr,
                                      reinterpret_cast<const void* const*>(visibility)};
            input.descriptionWords = words.Begin();
            // Limited to the lights in map A: five words with three lights pass three.
            input.descriptionWordCount = uint32_t(words.Count()) < aCount ? uint32_t(words.Count()) : aCount;
            // One table serves all keys and input already points at it, so it must be refilled for
            // this key before the compute call.
            FillInstanceVisibility(*this, *instance, key.key, visibility);
            const uint32_t size = InstanceDirectLightWorkBufferSize(handles, n);
            uint32_t capacity = 0;
            // A size of 0xFFFFFFFF asks for no buffer; the compute call then gets null with a
            // capacity of 0.
            uint8_t* buffer = size < 0xFFFFFFFFu ? EnsureWorkBuffer(*block, size, capacity) : nullptr;
            int32_t elapsed = 0;
            ComputeInstanceDirectLight(input, buffer, capacity, elapsed);
            sum += double(elapsed);
        }
        if (m_Statistics)
            m_Statistics->RecordKeyed(kInstanceTable, {&id, kGatherSlot, sum * kInstanceUnitsToStatistics});
    }
    // The gather was the last reader of the handles. The visibility table came from the worker
    // block and is not freed here.
    FreeCountedArray(handles, __FILE__, __LINE__, kInstanceStepLabel);

    const int32_t faceMode = m_Parameters[kFaceModeParameter];
    const int32_t modeParameter = m_Parameters[kModeParameterParameter];
    const float scale = faceMode == 2 || faceMode == 6 ? m_Settings.floats[kModeScaleSetting] : kInstanceFaceScale;
    const float intensity = m_Settings.floats[kBaseScaleSetting] * scale;
    // Counted after the gather, because FindOrCreateKeyedObject can create objects while it runs.
    // Direct-only mode composes none of them.
    const uint32_t outputCount = directOnly ? 0u : uint32_t(keyed.Count());
    auto** outputs = AllocateCountedArray<const void*>(outputCount > 0 ? outputCount : 1, 8, __FILE__, __LINE__,
                                                       kInstanceStepLabel);
    if (!outputs)
    {
        // The gather has already run by now, but the whole update stays owed and will repeat it.
        flags |= kInstancePendingBit;
        LightingReport(ReportSeverity::Error, "The instance lighting step has no memory for its compose outputs; "
                                              "the instance is tried again next cycle");
        advance();
        return;
    }
    for (uint32_t i = 0; i < outputCount; ++i)
        outputs[i] = keyed[int32_t(i)];
    LightingComposeBlock compose;
    // Must come before the assignments: the fields that direct-only mode skips keep what this call
    // gives them.
    InitComposeBlock(compose);
    compose.instanceData = instance->Data();
    if (!directOnly)
    {
        compose.outputs = outputs;
        compose.outputCount = outputCount;
    }
    compose.faceMode = faceMode;
    compose.modeParameter = modeParameter;
    compose.intensity = intensity;
    compose.instanceFlag = instance->ComposeFlag() ? 1 : 0;
    for (int32_t face = 0; face < 6; ++face)
        compose.faces[face] = instance->FaceTexels(face);
    if (!directOnly)
    {
        // The override flag replaces the instance's own first value with 0; the second value is
        // taken regardless.
        compose.composeValue1 = m_Settings.flags[kInstanceOverrideFlag] != 0 ? 0u : instance->ComposeValue(0);
        compose.composeValue2 = instance->ComposeValue(1);
        // The instance has a single float for this, repeated in every lane.
        for (float& lane : compose.composeFloat)
            lane = instance->ComposeFloat();
    }

    // Stage 2: the faces from the environment cube map, or cleared.
    const int32_t faceSize = InstanceFaceSize(*instance);
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    if (cube && !directOnly)
    {
        // When neither condition holds, a referenced system caused the update and the cube map is
        // ready, so the faces keep their present texels.
        if ((flags & kInstancePendingBit) != 0 || !ResultReady(cube->WorkBlock()))
        {
            LightingCubemapBlock faces;
            InitCubemapBlock(faces);
            faces.cubeTexels = cube->Texels();
            faces.cubeFaceSize = cube->FaceSize();
            std::memcpy(faces.transform, instance->Transform(), sizeof(faces.transform));
            faces.faceSize = faceSize;
            std::memcpy(faces.faces, compose.faces, sizeof(faces.faces));
            faces.faceMode = faceMode;
            faces.modeParameter = modeParameter;
            faces.intensity = intensity;
            // A size of -1 asks for nothing: the stage refuses the missing buffer.
            const int32_t size = CubemapWorkSize(faces);
            uint32_t capacity = 0;
            uint8_t* buffer = size > 0 ? EnsureWorkBuffer(*block, uint32_t(size), capacity) : nullptr;
            int32_t elapsed = 0;
            // The hook's result is not consulted; the compose below runs in either case.
            hooks.computeInstanceFromCubemap(&faces, buffer, &elapsed);
            if (m_Statistics)
                m_Statistics->RecordKeyed(kInstanceTable,
                                          {&id, kCubemapSlot, double(uint32_t(elapsed)) * kInstanceUnitsToStatistics});
        }
    }
    else if (faceSize > 0)
    {
        // Widened before multiplying. A face size of 16 clears 2048 bytes in mode 0, 1024 in mode
        // 2 and 256 in mode 1.
        const size_t bytes = size_t(faceSize) * size_t(faceSize) * FaceTexelBytes(faceMode);
        for (void* face : compose.faces)
            if (face)
                std::memset(face, 0, bytes);
    }

    // Stage 0: the compose. The second list's objects take the face scale first.
    LightingVector<void*>& scaled = instance->ScaledObjects();
    const int32_t referencedCount = instance->LightTables().referenced.Count();
    // Bounded by both lists, since the scaled objects need not be as many as the references.
    for (int32_t i = 0; i < referencedCount && i < scaled.Count(); ++i)
        if (auto* object = static_cast<LightingComposeScaled*>(scaled[i]))
            object->scale = scale;
    compose.referencedObjects = scaled.Count() > 0 ? scaled.Begin() : nullptr;
    // The first further list is passed in both modes, the other two only outside direct-only mode.
    compose.furtherList1 = instance->FurtherList(0);
    if (!directOnly)
    {
        compose.furtherList2 = instance->FurtherList(1);
        compose.furtherList3 = instance->FurtherList(2);
    }
    const int32_t size = ComposeWorkSize(instance->Data());
    uint32_t capacity = 0;
    uint8_t* buffer = size > 0 ? EnsureWorkBuffer(*block, uint32_t(size), capacity) : nullptr;
    int32_t elapsed = 0;
    // Operation8(1) is called only when the compose reports success.
    if (hooks.composeInstanceOutput(&compose, buffer, &elapsed))
        instance->Operation8(1);
    if (m_Statistics)
        m_Statistics->RecordKeyed(kInstanceTable, {&id, kComposeStageSlot, double(uint32_t(elapsed)) * kInstanceUnitsToStatistics});
    // Cleared only now, because the face stage still reads the bit to decide whether to recompute.
    flags &= ~kInstancePendingBit;
    // Freed after the compose, which reads the array through compose.outputs.
    FreeCountedArray(outputs, __FILE__, __LINE__, kInstanceStepLabel);
    advance();
}
