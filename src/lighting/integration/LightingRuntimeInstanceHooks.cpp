#include "lighting/integration/LightingRuntimeInstanceHooks.h"

#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/EnvironmentCubeMaps.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/kernels/SolveRequests.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/InstanceComposeBlocks.h"

#include <cstring>

namespace lighting_runtime_instance_hooks
{
// The largest face edge an instance surface takes: six faces of it still
// count their texels in 31 bits.
constexpr int64_t kLargestInstanceFace = 8192;
constexpr int64_t kCubeFaces = 6;
// The input count of a cube block (its solve table's word 3).
constexpr uint32_t kCubeBlockInputCountByte = 12;
constexpr int32_t kCubeBlockHeaderBytes = 16;

const CubeMapCore* CubeMapOf(const void* data)
{
    return static_cast<const CubeMapCore*>(data);
}

bool IsPositivePowerOfTwo(int64_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The surface holds the six faces side by side as one run of texels: both
// extents are the face edge, the size the texels of all six. A face size of
// 0 asks for no surface; one the faces cannot be laid out from is refused.
bool SurfaceWords(const void* data, int32_t extents[2], int32_t* size)
{
    if (!data)
        return false;
    const int64_t face = CubeMapOf(data)->faceSize;
    if (face != 0 && (!IsPositivePowerOfTwo(face) || face > kLargestInstanceFace))
        return false;
    extents[0] = extents[1] = int32_t(face);
    *size = int32_t(kCubeFaces * face * face);
    return true;
}

// The compose's work is the cube map update's: the face size, the cube
// block's 8-byte words and, with that block, its extra records.
bool ComposeFacts(const void* data, int32_t* resolution, int32_t* furtherEntries, int32_t* items)
{
    const CubeMapCore* cubeMap = CubeMapOf(data);
    if (!ValidateCubeMapCore(cubeMap, false, "InstanceComposeFacts") || cubeMap->faceSize < 0 ||
        cubeMap->extraCount < 0 || cubeMap->cubeBlock.byteSize < 0)
        return false;
    *resolution = cubeMap->faceSize;
    const bool further = cubeMap->cubeBlock.data != nullptr;
    *furtherEntries = further ? int32_t((int64_t(cubeMap->cubeBlock.byteSize) + 7) / 8) : 0;
    *items = further ? cubeMap->extraCount : 0;
    return true;
}

// A keyed object is the lighting of one output key at the cube map's nodes.
int32_t KeyedSize(const void* data, int32_t precision)
{
    return GetLightingBufferSize(CubeMapOf(data), precision);
}

void* BuildKeyed(void* block, const void* data, int32_t precision)
{
    return CreateNodeValueBuffer(block, CubeMapOf(data), precision);
}

// A light's slot is its visibility at the nodes, one byte each, as the
// world sizes the slots it inserts: both modes give that size.
int32_t SlotSize(const void* data, int32_t mode)
{
    if (mode != 0 && mode != -1)
        return -1;
    return GetWorkspaceSize(CubeMapOf(data), 2);
}

// The outputs are the systems whose lighting the cube block is solved from.
bool HasOutputs(const void* data)
{
    return data && CubeMapOf(data)->cubeBlock.data != nullptr;
}

int32_t OutputKeyCount(const void* data)
{
    return HasOutputs(data) ? GetCubeMapInputCount(CubeMapOf(data)) : -1;
}

bool OutputKey(const void* data, int32_t index, uint32_t key[4])
{
    SystemId id = InvalidSystemId;
    const int32_t count = OutputKeyCount(data);
    if (index < 0 || index >= count)
        LightingReport(ReportSeverity::Error, "GetOutputKey: key %d of an instance with %d keys", index, count);
    else
        GetCubeMapInputId(&id, CubeMapOf(data), index);
    std::memcpy(key, &id, sizeof(id));
    return id != InvalidSystemId;
}

// The parameter buffer: one byte per node, built zero and reset to zero.
int32_t ParameterBufferSize(const void* data)
{
    return GetInputWorkspaceSize(CubeMapOf(data), -1);
}

void* CreateParameterBuffer(void* memory, const void* data)
{
    return ClearNodeBytes(static_cast<uint8_t*>(memory), CubeMapOf(data));
}

void ResetParameterBuffer(const void* data, void* buffer)
{
    ClearNodeBytes(static_cast<uint8_t*>(buffer), CubeMapOf(data));
}

// A cube map object's work block is the environment buffer its six faces
// of four floats update (the creation value its precision).
int32_t CubeWorkSize(int32_t faceSize, int32_t precision)
{
    return faceSize > 0 ? GetEnvironmentBufferSize(faceSize, precision) : -1;
}

// The buffer layer counts an environment buffer's level-0 texels, the
// update every entry it writes (all levels, the root and the spare, which
// the byte size already holds): the work block carries the update's count.
void* BuildCubeWork(void* block, int32_t faceSize, int32_t precision)
{
    LightingBuffer* buffer = CreateEnvironmentBuffer(block, faceSize, precision);
    if (buffer)
        buffer->texelCount = int32_t(GetEnvironmentEntryCount(faceSize));
    return buffer;
}

bool ComputeCube(void* workBlock, void* texels, int32_t faceSize)
{
    if (!workBlock || !texels)
    {
        LightingReport(ReportSeverity::Error, "ComputeLightingCube: no work block or no texels");
        return false;
    }
    return UpdateEnvironmentBuffer(static_cast<LightingBuffer*>(workBlock), static_cast<const float*>(texels),
                                   faceSize);
}

// The cube-map stage resamples the environment cube map onto the instance's
// faces through its transform; the resampling refuses what the stage must
// refuse (warnings, nothing written, elapsed untouched).
bool InstanceFromCubemap(void* cubemapBlock, void* workBuffer, int32_t* elapsed)
{
    const auto* block = static_cast<const LightingCubemapBlock*>(cubemapBlock);
    if (!block)
    {
        LightingReport(ReportSeverity::Warning, "ComputeInstanceFromCubemap: no cube-map block");
        return false;
    }
    CubeMapResampleRequest request;
    InitCubeMapResampleRequest(&request);
    request.sourceFaces = static_cast<const float*>(block->cubeTexels);
    request.sourceFaceSize = block->cubeFaceSize;
    std::memcpy(request.transform, block->transform, sizeof(request.transform));
    request.targetFaceSize = block->faceSize;
    std::memcpy(request.targetFaces, block->faces, sizeof(request.targetFaces));
    request.targetFormat = uint32_t(block->faceMode);
    request.channelOrder = block->modeParameter;
    request.outputScale = block->intensity;
    int32_t time = 0;
    if (!ResampleCubeMap(&request, workBuffer, &time))
        return false;
    if (elapsed)
        *elapsed = time;
    return true;
}

// The compose solves the instance's cube map into its six faces from the
// key outputs (one per input of the cube block, in order), matched by id and
// count when the instance asks for it, else as a solve input list.
bool ComposeOutput(void* composeBlock, void* workBuffer, int32_t* elapsed)
{
    constexpr const char* kOperation = "ComposeInstanceOutput";
    const auto* block = static_cast<const LightingComposeBlock*>(composeBlock);
    if (!block || !block->instanceData)
    {
        LightingReport(ReportSeverity::Error, "%s: no compose block or no instance data", kOperation);
        return false;
    }
    const CubeMapCore* cubeMap = CubeMapOf(block->instanceData);
    if (!ValidateCubeMapCore(cubeMap, false, kOperation))
        return false;
    const DataBlockRef& cube = cubeMap->cubeBlock;
    if (!cube.data || cube.byteSize < kCubeBlockHeaderBytes)
    {
        LightingReport(ReportSeverity::Error, "%s: the instance's cube map has no whole cube block", kOperation);
        return false;
    }
    // The solve reads one output per input of the cube block.
    const uint32_t inputs = ReadBlockWord(cube.data, kCubeBlockInputCountByte);
    if (inputs > 0 && (!block->outputs || block->outputCount < inputs))
    {
        LightingReport(ReportSeverity::Error, "%s: %u outputs for a cube map of %u inputs", kOperation,
                       block->outputs ? block->outputCount : 0u, inputs);
        return false;
    }
    CubeMapSolveRequest request{};
    request.cubeMap = cubeMap;
    request.inputBuffers = reinterpret_cast<LightingBuffer* const*>(const_cast<void* const*>(block->outputs));
    request.gatherByCount = block->instanceFlag;
    request.outputFormat = uint32_t(block->faceMode);
    std::memcpy(request.faceOutputs, block->faces, sizeof(request.faceOutputs));
    int32_t time = 0;
    if (!SolveCubeMap(&request, workBuffer, &time))
        return false;
    if (elapsed)
        *elapsed = time;
    return true;
}

// A cube map is solved from its systems' outputs, not from lights: there is
// nothing to bind, and the data is usable when it is a cube map.
bool PrepareSolveLights(const void* data, const void* const*, uint32_t)
{
    return ValidateCubeMapCore(CubeMapOf(data), false, "PrepareInstanceSolveLights");
}

// A system's parameter state is a byte buffer of its clusters (the size the
// world copies it by). A reset writes the value, clamped to 0..1 (NaN as 0)
// and quantised as a node's byte is, into every cluster; a state of another
// system or cluster count is refused.
bool ResetSystemState(const void* systemData, void* parameterState, float value)
{
    constexpr const char* kOperation = "ResetSystemParameterState";
    const auto* input = static_cast<const SystemInputData*>(systemData);
    if (!CheckSystemInput(input, kOperation))
        return false;
    auto* state = static_cast<ClusterByteBuffer*>(parameterState);
    const int32_t size = GetClusterByteBufferSize(input);
    if (!state || size < int32_t(sizeof(ClusterByteBuffer)) || state->systemId != input->id ||
        state->count != size - int32_t(sizeof(ClusterByteBuffer)))
    {
        LightingReport(ReportSeverity::Error, "%s: the parameter state is not the system's", kOperation);
        return false;
    }
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    std::memset(state->Data(), int(uint8_t(clamped * 255.0f)), size_t(state->count));
    return true;
}

// A system's parameter set to a value: the state keeps no per-cluster
// weights of its own, so every cluster takes the value as a reset writes it
// (clamped to 0..1, NaN as 0, quantised to a byte). Unforced and forced give
// the same bytes, so the state is written either way.
bool SetSystemValue(const void* systemData, void* parameterState, float value, bool)
{
    return ResetSystemState(systemData, parameterState, value);
}

void SetInstanceEntries(LightingIntegrationHooks& hooks, const LightingIntegrationHooks& from)
{
    hooks.getInstanceSurfaceWords = from.getInstanceSurfaceWords;
    hooks.instanceComposeFacts = from.instanceComposeFacts;
    hooks.lightingInstanceKeyedSize = from.lightingInstanceKeyedSize;
    hooks.buildLightingInstanceKeyed = from.buildLightingInstanceKeyed;
    hooks.lightingInstanceSlotSize = from.lightingInstanceSlotSize;
    hooks.lightingDataHasOutputs = from.lightingDataHasOutputs;
    hooks.lightingDataOutputKeyCount = from.lightingDataOutputKeyCount;
    hooks.lightingDataOutputKey = from.lightingDataOutputKey;
    hooks.instanceParameterBufferSize = from.instanceParameterBufferSize;
    hooks.createInstanceParameterBuffer = from.createInstanceParameterBuffer;
    hooks.resetInstanceParameterBuffer = from.resetInstanceParameterBuffer;
    hooks.lightingCubeWorkSize = from.lightingCubeWorkSize;
    hooks.buildLightingCubeWork = from.buildLightingCubeWork;
    hooks.computeLightingCube = from.computeLightingCube;
    hooks.computeInstanceFromCubemap = from.computeInstanceFromCubemap;
    hooks.composeInstanceOutput = from.composeInstanceOutput;
    hooks.prepareInstanceSolveLights = from.prepareInstanceSolveLights;
    hooks.resetSystemParameterState = from.resetSystemParameterState;
    hooks.setSystemParameterValue = from.setSystemParameterValue;
}
} // namespace lighting_runtime_instance_hooks

void InstallLightingRuntimeInstanceHooks()
{
    using namespace lighting_runtime_instance_hooks;
    LightingIntegrationHooks mine{};
    mine.getInstanceSurfaceWords = &SurfaceWords;
    mine.instanceComposeFacts = &ComposeFacts;
    mine.lightingInstanceKeyedSize = &KeyedSize;
    mine.buildLightingInstanceKeyed = &BuildKeyed;
    mine.lightingInstanceSlotSize = &SlotSize;
    mine.lightingDataHasOutputs = &HasOutputs;
    mine.lightingDataOutputKeyCount = &OutputKeyCount;
    mine.lightingDataOutputKey = &OutputKey;
    mine.instanceParameterBufferSize = &ParameterBufferSize;
    mine.createInstanceParameterBuffer = &CreateParameterBuffer;
    mine.resetInstanceParameterBuffer = &ResetParameterBuffer;
    mine.lightingCubeWorkSize = &CubeWorkSize;
    mine.buildLightingCubeWork = &BuildCubeWork;
    mine.computeLightingCube = &ComputeCube;
    mine.computeInstanceFromCubemap = &InstanceFromCubemap;
    mine.composeInstanceOutput = &ComposeOutput;
    mine.prepareInstanceSolveLights = &PrepareSolveLights;
    mine.resetSystemParameterState = &ResetSystemState;
    mine.setSystemParameterValue = &SetSystemValue;
    // Over the table in force: the data hooks already there stay.
    PatchLightingIntegrationHooks(&SetInstanceEntries, mine);
}

void UninstallLightingRuntimeInstanceHooks()
{
    using namespace lighting_runtime_instance_hooks;
    PatchLightingIntegrationHooks(&SetInstanceEntries, LeastLightingIntegrationHooks());
}
