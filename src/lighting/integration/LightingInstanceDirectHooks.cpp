/*
 * Answers two of the runtime's integration hooks for instances: whether the results a solve reads
 * are current, and the cube-map solve itself. Both receive an opaque pointer to a
 * LightingInstanceSolveBlock. Installing and uninstalling go through the same patch function,
 * which copies just these two entries, so the rest of the table stays as it is. Successful solves
 * are added to one atomic counter shared by the workers.
 */
#include "lighting/integration/LightingInstanceDirectHooks.h"

#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/kernels/SolveRequests.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/InstanceCubeMapFile.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/world/LightingWorld.h"

#include <atomic>
#include <cstring>

namespace lighting_instance_direct_hooks
{
constexpr const char* kSolveOperation = "SolveInstanceCubemap";
// Bounds the fixed array of candidates in SolveCubemap, so an input count must be checked against
// it before the array is filled.
constexpr int32_t kMaxDirectInputs = int32_t(kInstanceCubeMapLargestInputCount);

std::atomic<uint64_t> g_Solves{0};

// Every result the solve reads and the sky report themselves current.
bool OutputsCurrent(const void* solveBlock)
{
    if (!solveBlock)
        return false;
    const auto& block = *static_cast<const LightingInstanceSolveBlock*>(solveBlock);
    return AreLightingOutputsCurrent(block.results, block.resultCount, block.environment);
}

// Both out parameters are optional. They are reset before the first check, so a refused solve
// reports cost 0 and nothing produced.
bool SolveCubemap(void* solveBlock, void* workBuffer, uint32_t* cost, bool* produced)
{
    if (cost)
        *cost = 0;
    if (produced)
        *produced = false;
    if (!solveBlock)
        return false;
    const auto& block = *static_cast<const LightingInstanceSolveBlock*>(solveBlock);
    const auto* cubeMap = static_cast<const CubeMapCore*>(block.data);
    if (!ValidateCubeMapCore(cubeMap, false, kSolveOperation))
        return false;
    // A missing cube block becomes -1, so the one range test below covers it together with a count
    // too large for the array.
    const int32_t inputs = cubeMap->cubeBlock.data ? GetCubeMapInputCount(cubeMap) : -1;
    if (inputs < 0 || inputs > kMaxDirectInputs)
    {
        LightingReport(ReportSeverity::Error, "%s: the instance's cube map has no usable cube block", kSolveOperation);
        return false;
    }
    // Each input takes the offered result of its id, or none.
    LightingBuffer* candidates[kMaxDirectInputs] = {};
    // A result is recognised by its leading bytes, which are compared with the input's system id.
    // The search does not stop at a match, so of two results with the same id the later one is
    // used. An input without a match keeps its null entry.
    for (int32_t i = 0; i < inputs; ++i)
    {
        SystemId id = InvalidSystemId;
        GetCubeMapInputId(&id, cubeMap, i);
        for (int32_t k = 0; k < block.resultCount; ++k)
            if (block.results && block.results[k] && std::memcmp(block.results[k], &id, sizeof(id)) == 0)
                candidates[i] = static_cast<LightingBuffer*>(const_cast<void*>(block.results[k]));
    }
    CubeMapSolveRequest request{};
    request.cubeMap = cubeMap;
    request.inputBuffers = candidates;
    request.environmentBuffer = static_cast<LightingBuffer*>(const_cast<void*>(block.environment));
    request.outputFormat = uint32_t(block.faceMode);
    std::memcpy(request.faceOutputs, block.faces, sizeof(request.faceOutputs));
    int32_t elapsed = 0;
    const bool solved = SolveCubeMap(&request, workBuffer, &elapsed);
    if (cost)
        *cost = elapsed > 0 ? uint32_t(elapsed) : 0;
    if (produced)
        *produced = solved;
    // Relaxed order is enough, since the counter publishes no other data.
    if (solved)
        g_Solves.fetch_add(1, std::memory_order_relaxed);
    return solved;
}

void SetDirectEntries(LightingIntegrationHooks& hooks, const LightingIntegrationHooks& from)
{
    hooks.instanceOutputsCurrent = from.instanceOutputsCurrent;
    hooks.solveInstanceCubemap = from.solveInstanceCubemap;
}
} // namespace lighting_instance_direct_hooks

void InstallLightingInstanceDirectHooks()
{
    using namespace lighting_instance_direct_hooks;
    // The other entries of this table stay empty; they never reach the table in force, because
    // SetDirectEntries does not copy them.
    LightingIntegrationHooks mine{};
    mine.instanceOutputsCurrent = &OutputsCurrent;
    mine.solveInstanceCubemap = &SolveCubemap;
    PatchLightingIntegrationHooks(&SetDirectEntries, mine);
}

void UninstallLightingInstanceDirectHooks()
{
    using namespace lighting_instance_direct_hooks;
    PatchLightingIntegrationHooks(&SetDirectEntries, LeastLightingIntegrationHooks());
}

uint64_t InstanceCubeMapSolveCount()
{
    return lighting_instance_direct_hooks::g_Solves.load(std::memory_order_relaxed);
}
