/*
 * Fills the table entries that write parameter bytes, size a surface set's work block and time a
 * system solve, and makes the memory a system's parameters live in. A parameter write runs in two
 * stages: a lookup turns the target into a byte pointer and an element count, then a writer fills
 * those bytes from the block. The timed solve and the size query reach the solve through the table
 * in force when they are called, so its solve and size entries must be filled by then. Parameter
 * memory is one allocation per system, which the system points into but the caller frees.
 */
#include "lighting/integration/LightingRuntimeParameterHooks.h"

#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/RuntimeQueries.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/world/LightingWorld.h"

#include <cstring>

namespace lighting_runtime_parameter_hooks
{
constexpr const char* kParametersLabel = "SystemParameters";
// The blend buffer's vectors start here; the word at 32 gives where its
// weight bytes start.
constexpr uint32_t kBlendVectorBytes = 16;
// The timed solve's output area: one texel per element of the widest
// surface encoding.
constexpr int64_t kTimedSolveTexelBytes = 8;

// Works in 64 bits so that sizes near the 31-bit limit can be added and compared before they are
// narrowed. 20 gives 32, and 32 stays 32.
int64_t RoundUp16(int64_t bytes)
{
    return (bytes + 15) & ~int64_t(15);
}

uint8_t QuantisedByte(float value)
{
    // Written so that NaN takes the lower bound, as a reset does.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // The cast truncates: 0.5 becomes 127.5 and is stored as 127, and only values that clamp to 1
    // reach 255.
    return uint8_t(clamped * 255.0f);
}

// The per-element bytes of a system's parameter state: the clusters of the
// state's own system, as a reset checks them.
uint8_t* SystemStateBytes(const void* systemData, void* parameterState, const char* operation, int32_t* count)
{
    const auto* input = static_cast<const SystemInputData*>(systemData);
    if (!CheckSystemInput(input, operation))
        return nullptr;
    auto* state = static_cast<ClusterByteBuffer*>(parameterState);
    const int32_t size = GetClusterByteBufferSize(input);
    // The null test comes first because the later terms read the state. Id and count must both
    // match, since the writers trust the returned count as the length they may fill.
    if (!state || size < int32_t(sizeof(ClusterByteBuffer)) || state->systemId != input->id ||
        state->count != size - int32_t(sizeof(ClusterByteBuffer)))
    {
        LightingReport(ReportSeverity::Error, "%s: the parameter state is not the system's", operation);
        return nullptr;
    }
    *count = state->count;
    return state->Data();
}

// The per-node bytes of an instance's parameter buffer.
uint8_t* InstanceBufferBytes(const void* instanceData, void* buffer, const char* operation, int32_t* count)
{
    if (!buffer)
    {
        LightingReport(ReportSeverity::Error, "%s: no parameter buffer", operation);
        return nullptr;
    }
    // The buffer's size: the cube map's nodes (its index block checked).
    const int32_t nodes = GetInputWorkspaceSize(static_cast<const CubeMapCore*>(instanceData), -1);
    // A negative count is a refusal. Zero nodes passes, and the writers then set no bytes.
    if (nodes < 0)
        return nullptr;
    *count = nodes;
    return static_cast<uint8_t*>(buffer);
}

void WriteBlockA(uint8_t* bytes, int32_t count, const void* block, const char* operation)
{
    // Null bytes mean the lookup refused the target, so the block is not looked at and no second
    // report is made here.
    if (!bytes)
        return;
    if (!block)
    {
        LightingReport(ReportSeverity::Error, "%s: no parameter block", operation);
        return;
    }
    std::memset(bytes, QuantisedByte(static_cast<const LightingParameterBlockA*>(block)->value), size_t(count));
}

void WriteBlockB(uint8_t* bytes, int32_t count, const void* block, const char* operation)
{
    if (!bytes)
        return;
    const auto* values = static_cast<const LightingParameterBlockB*>(block);
    // The count must match exactly, because the copy below reads that many bytes from the block's
    // values.
    if (!values || !values->values || values->count != count)
    {
        // The report shows -1 when the block or its values pointer is null, which tells that case
        // from a wrong count.
        LightingReport(ReportSeverity::Error, "%s: the parameter block holds %d values for %d elements", operation,
                       values && values->values ? values->count : -1, count);
        return;
    }
    std::memcpy(bytes, values->values, size_t(count));
}

// Each looks the bytes up first: their count is known only then.
constexpr char kApplySystemA[] = "ApplySystemParameterA";
constexpr char kApplySystemB[] = "ApplySystemParameterB";
constexpr char kApplyInstanceA[] = "ApplyInstanceParameterA";
constexpr char kApplyInstanceB[] = "ApplyInstanceParameterB";

// Lookup, writer and operation name are fixed at compile time, so each instance has the plain
// three-argument form a table entry takes. The names are arrays at namespace scope because a
// string literal cannot be a template argument.
template <auto Bytes, auto Write, const char* Operation>
void ApplyBlock(const void* data, void* target, const void* block)
{
    int32_t count = 0;
    // Kept as its own statement: the count is passed on by value, so the lookup must have finished
    // before the writer's arguments are read.
    uint8_t* bytes = Bytes(data, target, Operation, &count);
    Write(bytes, count, block, Operation);
}

// A surface set's work block: the workspace of its data's solve, then the
// timed solve's own output texels. -1 when the data has no solve.
int64_t TimedSolveWorkspaceBytes(const void* data)
{
    const int32_t workspace = GetLightingIntegrationHooks().systemInputWorkSize(data);
    return workspace > 0 ? RoundUp16(workspace) : -1;
}

int32_t WorkBlockSize(const void* data)
{
    if (!data)
        return -1;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    const int64_t workspace = TimedSolveWorkspaceBytes(data);
    const int32_t elements = hooks.systemInputElementCount(data);
    if (workspace < 0 || elements <= 0)
        return -1;
    // A workspace of 1000 bytes rounds to 1008 and 5 elements take 40 bytes, rounded to 48, so the
    // block is 1056 bytes. A sum beyond 31 bits gives -1 instead of wrapping.
    const int64_t size = workspace + RoundUp16(kTimedSolveTexelBytes * elements);
    return size <= 0x7FFFFFFF ? int32_t(size) : -1;
}

void InitSolveRequest(void* request)
{
    if (!request)
        return;
    auto* solve = static_cast<LightingSolveRequest*>(request);
    std::memset(solve, 0, sizeof(*solve));
    // Both factors multiply into the solve's scale, so leaving either at zero would scale the
    // solve by zero.
    solve->scale = 1.0f;
    solve->encodingFactor = 1.0f;
}

bool TimedSolve(void* request, uint32_t* ticks)
{
    constexpr const char* kOperation = "RunLightingTimedSolve";
    // Cleared before any check, so a refused request leaves 0 ticks.
    if (ticks)
        *ticks = 0;
    const auto* solve = static_cast<const LightingSolveRequest*>(request);
    if (!solve || !solve->data || !solve->workBlock)
    {
        LightingReport(ReportSeverity::Error, "%s: no request, no data or no work block", kOperation);
        return false;
    }
    const int64_t workspace = TimedSolveWorkspaceBytes(solve->data);
    // The size query also covers a missing element count and a block too large to size. The work
    // block's real size is not compared here: the caller must provide at least what WorkBlockSize
    // returns.
    if (workspace < 0 || WorkBlockSize(solve->data) < 0)
    {
        LightingReport(ReportSeverity::Error, "%s: the data has no solve to time", kOperation);
        return false;
    }
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    auto* work = static_cast<uint8_t*>(solve->workBlock);
    const void* results[1] = {solve->auxiliary};
    LightingSystemSolveBlock block{};
    block.data = solve->data;
    block.scale = solve->scale * solve->encodingFactor;
    block.parameter = kSystemSolveConstantParameter;
    block.workspace = work;
    block.results = results;
    // Without an auxiliary block the array holds one null, and a count of 0 keeps the solve from
    // reading it.
    block.resultCount = solve->auxiliary ? 1 : 0;
    block.texels = work + workspace;
    // The solve lays its texels out by its data, one after the other.
    block.rowPitch = 0;
    uint32_t cost = 0, written = 0;
    const uint64_t before = ReadPerformanceCounter();
    const bool solved = hooks.solveSystemInput(&block, &cost, &written);
    const uint64_t elapsed = ReadPerformanceCounter() - before;
    // Saturates instead of wrapping: 5000000000 ticks are stored as 4294967295, not 705032704.
    if (ticks)
        *ticks = elapsed < 0xFFFFFFFFull ? uint32_t(elapsed) : 0xFFFFFFFFu;
    // The ticks are written even when the solve fails, so the result decides whether they count.
    return solved;
}

// Install and uninstall both copy through this list, so an entry added to one must be listed here
// or it never reaches the table.
void SetParameterEntries(LightingIntegrationHooks& hooks, const LightingIntegrationHooks& from)
{
    hooks.applySystemParameterA = from.applySystemParameterA;
    hooks.applySystemParameterB = from.applySystemParameterB;
    hooks.applyInstanceParameterA = from.applyInstanceParameterA;
    hooks.applyInstanceParameterB = from.applyInstanceParameterB;
    hooks.lightingDataWorkBlockSize = from.lightingDataWorkBlockSize;
    hooks.initLightingSolveRequest = from.initLightingSolveRequest;
    hooks.runLightingTimedSolve = from.runLightingTimedSolve;
}
} // namespace lighting_runtime_parameter_hooks

void* MakeSystemParameters(LightingSystem* system, const void* systemData)
{
    using namespace lighting_runtime_parameter_hooks;
    const auto* input = static_cast<const SystemInputData*>(systemData);
    if (!system || !CheckSystemInput(input, "MakeSystemParameters"))
        return nullptr;
    const int32_t stateSize = GetClusterByteBufferSize(input);
    const int64_t clusters = int64_t(stateSize) - int64_t(sizeof(ClusterByteBuffer));
    // The size includes the buffer's header, so this catches both a system without clusters and a
    // negative size.
    if (clusters <= 0)
        return nullptr;
    const int64_t stateBytes = RoundUp16(stateSize);
    // The weights follow the vectors: 10 clusters put them 160 bytes past the vector offset, and
    // they take 10 bytes more.
    const int64_t weightsAt = kComposeBlendVectorOffset + kBlendVectorBytes * clusters;
    const int64_t targetBytes = RoundUp16(weightsAt + clusters);
    if (stateBytes + targetBytes > 0x7FFFFFFF)
        return nullptr;
    auto* block = static_cast<uint8_t*>(LightingRuntimeAllocate(uint32_t(stateBytes + targetBytes), 16, __FILE__,
                                                                __LINE__, kParametersLabel));
    if (!block)
        return nullptr;
    // Must precede the header writes below, which it would wipe. It also supplies the zero vectors
    // and weights, leaving only the count and the weight offset to fill in.
    std::memset(block, 0, size_t(stateBytes + targetBytes));
    ClusterByteBuffer* state = InitByteBuffer(input->id, int32_t(clusters), block);
    // The blend target: every cluster's vector and weight zero, so only the
    // parameter's weight moves the output.
    uint8_t* target = block + stateBytes;
    const uint32_t count = uint32_t(clusters);
    // The offset is counted from the target's start, not from the block's.
    const uint32_t weights = uint32_t(weightsAt);
    std::memcpy(target + kComposeArrayCountOffset, &count, sizeof(count));
    std::memcpy(target + kComposeBlendWeightOffsetWord, &weights, sizeof(weights));
    // The system is touched only once everything has succeeded, so each early return leaves its
    // old state in place.
    system->SetParameterState(state);
    system->SetParameterValue(0.0f);
    system->SetFollowOnTarget(target);
    return block;
}

void FreeSystemParameters(LightingSystem* system, void* parameters)
{
    if (!parameters)
        return;
    // Detaches only while the system still uses this block; pointers to another block stay. This
    // happens before the free, so the system is not left pointing at released memory.
    if (system && system->ParameterState() == parameters)
    {
        system->SetParameterState(nullptr);
        system->SetFollowOnTarget(nullptr);
    }
    LightingRuntimeFree(parameters, __FILE__, __LINE__, lighting_runtime_parameter_hooks::kParametersLabel);
}

void InstallLightingRuntimeParameterHooks()
{
    using namespace lighting_runtime_parameter_hooks;
    LightingIntegrationHooks mine{};
    mine.applySystemParameterA = &ApplyBlock<SystemStateBytes, WriteBlockA, kApplySystemA>;
    mine.applySystemParameterB = &ApplyBlock<SystemStateBytes, WriteBlockB, kApplySystemB>;
    mine.applyInstanceParameterA = &ApplyBlock<InstanceBufferBytes, WriteBlockA, kApplyInstanceA>;
    mine.applyInstanceParameterB = &ApplyBlock<InstanceBufferBytes, WriteBlockB, kApplyInstanceB>;
    mine.lightingDataWorkBlockSize = &WorkBlockSize;
    mine.initLightingSolveRequest = &InitSolveRequest;
    mine.runLightingTimedSolve = &TimedSolve;
    PatchLightingIntegrationHooks(&SetParameterEntries, mine);
}

void UninstallLightingRuntimeParameterHooks()
{
    using namespace lighting_runtime_parameter_hooks;
    PatchLightingIntegrationHooks(&SetParameterEntries, LeastLightingIntegrationHooks());
}
