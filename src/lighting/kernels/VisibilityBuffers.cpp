/*
 * Validates arguments and forwards them to DirectionalVisibilityApi for two kinds of output: a
 * byte per cluster of a system and a bit per node of a cube map. A call first builds a short-lived
 * target holding just the element count, and the target's type tells the workspace code which
 * layout is meant. Callers ask for the size, create the workspace in their own memory, then blend
 * into it as often as the direction changes. Nothing is kept here between calls, so the same
 * system or cube map and the same visibility data have to be passed again.
 */
#include "lighting/kernels/VisibilityBuffers.h"

#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/RuntimeChecks.h"

namespace visibility_buffers_detail
{
// A plain cast that checks nothing; callers reach it only after a target helper has passed the
// same pointer through ValidateVisibilityData.
const DirectionalVisibilityData* AsVisibilityBlock(const void* visibility)
{
    return static_cast<const DirectionalVisibilityData*>(visibility);
}

// The system's cluster count as the byte target's element count.
bool SystemVisibilityTarget(const SystemInputData* system, const void* visibility, const char* op,
                            VisibilityByteTarget* target)
{
    // The system has to pass before its cluster count is read below. On failure the target is left
    // as it was.
    if (!CheckSystemInput(system, op) || !ValidateVisibilityData(visibility, false, op))
        return false;
    // A negative result means the count was refused; zero clusters is accepted and gives an empty
    // target.
    const int32_t clusters = FitSize(InputClusterCount(*system), op);
    if (clusters < 0)
        return false;
    target->elementCount = clusters;
    return true;
}

// requireFormat goes straight to the validator: sizing and creating a state pass true,
// ApplyVisibility passes false.
bool CubeMapVisibilityTarget(const CubeMapCore* cubeMap, const void* visibility, bool requireFormat,
                             const char* op, VisibilityBitTarget* target)
{
    if (!CheckCubeMapIndexBlock(cubeMap, op) || !ValidateVisibilityData(visibility, requireFormat, op))
        return false;
    const int32_t nodes = GetCubeMapNodeCount(cubeMap);
    if (nodes < 0)
        return false;
    target->elementCount = nodes;
    return true;
}
} // namespace visibility_buffers_detail

using namespace visibility_buffers_detail;

int32_t GetVisibilityBufferSize(const SystemInputData* system, const void* visibility)
{
    VisibilityByteTarget target{};
    if (!SystemVisibilityTarget(system, visibility, "GetVisibilityBufferSize", &target))
        return -1;
    return DirectionalVisibilityApi::GetWorkspaceSize(&target, AsVisibilityBlock(visibility));
}

// No size comes with memory, so the caller has to provide at least what GetVisibilityBufferSize
// returns for the same system and data.
VisibilityWorkspace* CreateVisibilityBuffer(void* memory, const SystemInputData* system, const void* visibility)
{
    const char* op = "CreateVisibilityBuffer";
    VisibilityByteTarget target{};
    if (!SystemVisibilityTarget(system, visibility, op, &target) || !ValidatePointerArgument(memory, "memory", op))
        return nullptr;
    return DirectionalVisibilityApi::InitWorkspace(memory, &target, AsVisibilityBlock(visibility));
}

// workMemory is the output, with one byte per cluster: a system of 500 clusters needs 500 bytes.
bool UpdateVisibilityBuffer(const float point[4], const SystemInputData* system, const void* visibility,
                            void* visibilityBuffer, void* workMemory)
{
    const char* op = "UpdateVisibilityBuffer";
    VisibilityByteTarget target{};
    if (!SystemVisibilityTarget(system, visibility, op, &target) || !ValidateVisibilityBuffer(visibilityBuffer, op) ||
        !ValidatePointerArgument(workMemory, "workMemory", op) || !ValidatePointerArgument(point, "point", op))
        return false;
    return DirectionalVisibilityApi::Blend(&target, AsVisibilityBlock(visibility),
                                           static_cast<VisibilityWorkspace*>(visibilityBuffer),
                                           static_cast<uint8_t*>(workMemory), point);
}

int32_t GetVisibilityWorkSize(const CubeMapCore* cubeMap, const void* visibility)
{
    VisibilityBitTarget target{};
    if (!CubeMapVisibilityTarget(cubeMap, visibility, true, "GetVisibilityWorkSize", &target))
        return -1;
    return DirectionalVisibilityApi::GetWorkspaceSize(&target, AsVisibilityBlock(visibility));
}

VisibilityWorkspace* CreateVisibilityState(void* memory, const CubeMapCore* cubeMap, const void* visibility)
{
    const char* op = "CreateVisibilityState";
    VisibilityBitTarget target{};
    if (!CubeMapVisibilityTarget(cubeMap, visibility, true, op, &target) ||
        !ValidatePointerArgument(memory, "memory", op))
        return nullptr;
    return DirectionalVisibilityApi::InitWorkspace(memory, &target, AsVisibilityBlock(visibility));
}

// visibilityState is the workspace made by CreateVisibilityState, and Blend may change it, so it
// is not a const input.
bool ApplyVisibility(const float vector[4], const CubeMapCore* cubeMap, const void* visibility,
                     void* visibilityState, uint8_t* output)
{
    const char* op = "ApplyVisibility";
    VisibilityBitTarget target{};
    if (!CubeMapVisibilityTarget(cubeMap, visibility, false, op, &target) ||
        !ValidateVisibilityBuffer(visibilityState, op) ||
        !ValidatePointerArgument(output, "output", op) || !ValidatePointerArgument(vector, "vector", op))
        return false;
    return DirectionalVisibilityApi::Blend(&target, AsVisibilityBlock(visibility),
                                           static_cast<VisibilityWorkspace*>(visibilityState), output, vector);
}
