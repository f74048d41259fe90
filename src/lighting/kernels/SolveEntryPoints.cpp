/*
 * Checks requests to solve radiosity textures, light probes and cube maps, matches the caller's
 * input buffers to the inputs the solve data lists, and then runs a kernel or adds up how much the
 * inputs changed. The scratch memory has two parts: pointers to the matched inputs come first, and
 * the working memory follows at the next multiple of 16 bytes. Validation fills the pointer part,
 * so it has to succeed before a kernel or a change sum runs. Radiosity and cube-map kernels come
 * from a replaceable global table, while the probe update functions are called directly.
 */
#include "lighting/kernels/SolveEntryPoints.h"

#include "core/system/SystemClock.h"
#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/ProbeUpdate.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>

namespace solve_entry_detail
{
// Texts with %s take the name of the entry point so that several can share them. Texts without a
// placeholder are themselves passed as the argument of a "%s" format.
const char* const kBadArguments = "%s: missing request, scratch, output, change accumulators or solve data";
const char* const kBadFormat = "%s: texel format code %u is not an output format";
const char* const kBadByteOrder = "%s: byte-order flag %u is neither 0 nor 1";
const char* const kWrongInput = "%s: an input buffer belongs to another system";
const char* const kWrongEnvironment = "%s: the environment buffer has the wrong number of entries";
const char* const kInputError = "%s: the input buffers do not match the solve's input list (code %d)";
const char* const kNoBounceData = "SolveRadiosity: a bounce output was asked for but the radiosity data has no bounce data";
const char* const kNoKernel = "%s: no kernel is installed for this solve";
const char* const kProbeArguments = "%s: missing request, scratch, probe set or solve table";
const char* const kProbeVersion = "SolveProbes: the probe solve table is not version 30";
const char* const kProbeNoOutput = "SolveProbes: neither a coefficient output nor a packed output was given";
const char* const kProbeTwoOutputs = "SolveProbes: both a coefficient output and a packed output were given";
const char* const kProbePackedOrder = "SolveProbes: packed output holds first-order harmonics only";
const char* const kProbeCoefficients = "SolveProbes: coefficient count %u is neither 4 nor 9";
const char* const kProbeNoAccumulators = "SolveProbes: an update threshold needs the group accumulators";
const char* const kProbeShAlignment = "SolveProbes: the coefficient output is not 16-byte aligned";
const char* const kProbePackedAlignment = "SolveProbes: the packed output is not 4-byte aligned";
const char* const kProbeLayout = "SolveProbes: solve table layout %u is not supported";
const char* const kAccumulateNoAccumulators = "AccumulateProbeInputChange: missing group accumulators";
const char* const kCubeArguments = "SolveCubeMap: missing request, scratch or cube map data";
const char* const kCubeFace = "SolveCubeMap: face output %d is missing";

// The offset is in bytes. Copying the word out keeps the read valid at any alignment, but the
// caller must know that the table reaches that far.
uint32_t EntryTableWord(const void* table, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(table) + offset, 4);
    return v;
}

uint16_t EntryTableHalf(const uint8_t* at)
{
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

bool IsOutputFormat(uint32_t code)
{
    // Codes 1 and 3 are refused, as is everything above 6.
    return code == 0 || code == 2 || code == 4 || code == 5 || code == 6;
}

// The input-match codes turned into the caller's reports.
bool ReportMatchCode(int32_t code, const char* name)
{
    // Code 0 is a match. Codes 1 and 2 have texts of their own, and any other code is printed as a
    // number.
    if (code == 0)
        return true;
    if (code == 1)
        LightingReport(ReportSeverity::Error, kWrongInput, name);
    else if (code == 2)
        LightingReport(ReportSeverity::Error, kWrongEnvironment, name);
    else
        LightingReport(ReportSeverity::Error, kInputError, name, code);
    return false;
}

// The begin and end profiling hooks around a kernel, with a fixed descriptor.
struct EntryProfileScope
{
    // Calls the begin hook if one is installed and keeps its result for the end hook. Both hooks
    // are optional and tested separately, so the end hook may receive a null marker.
    explicit EntryProfileScope(const char* descriptor)
        : marker(g_KernelProfileBegin ? g_KernelProfileBegin(descriptor) : nullptr)
    {
    }
    ~EntryProfileScope()
    {
        if (g_KernelProfileEnd)
            g_KernelProfileEnd(marker);
    }
    // A copy would run the end hook a second time for one begin.
    EntryProfileScope(const EntryProfileScope&) = delete;
    EntryProfileScope& operator=(const EntryProfileScope&) = delete;
    void* marker;
};

// Does nothing when the caller did not ask for the time.
void StoreElapsed(int32_t* outTime, uint64_t start)
{
    if (outTime)
        *outTime = solve_entry::ElapsedTime(start, ReadHighResolutionCounter(), CounterFrequency());
}

// c_j of every matched input: 0 when absent or stale, else the fourth value
// of its root entry.
void InputChanges(LightingBuffer* const* matched, uint32_t count, float* changes)
{
    for (uint32_t j = 0; j < count; ++j)
    {
        const LightingBuffer* b = matched[j];
        // Set before the tests, so that a skipped input still has a defined value in the weighted
        // sums.
        changes[j] = 0.0f;
        if (!b || b->excludeChangeLane != 0)
            continue;
        // The root is the entry before the last, so index 8 of 10. A buffer with fewer than two
        // entries has none and counts as unchanged.
        const int32_t entries = GetEntryCount(*b);
        if (entries < 2)
            continue;
        float root[4];
        ReadLightingEntry(*b, entries - 2, root);
        changes[j] = root[3];
    }
}

// Start of the working memory behind the pointer table. The count must be the one the inputs were
// matched with, or the two parts overlap. The result is 16-byte aligned if scratch is.
uint8_t* WorkSpace(void* scratch, uint32_t inputs)
{
    return static_cast<uint8_t*>(scratch) + solve_entry::InputSlotBytes(inputs);
}

// The default kernels: the texture gathers and the cube-map gathers.
template <bool Bounce, bool Fast>
bool GatherRadiosity(const RadiositySolveRequest& request, const void* solveTable, LightingBuffer* const* inputs,
                     void* workSpace, int32_t* stats)
{
    // The table's width serves as stride for both outputs, so rows follow one another without
    // gaps.
    const uint16_t width = texture_gather::TextureWidth(solveTable);
    // A local that the task points to, so the task must not be used after this call returns.
    const TextureGatherObject object{solveTable, uint16_t(Fast ? 1 : 0), request.radiosityCore->bounceFlag};
    // Value-initialised, so fields not assigned below are zero.
    TextureGatherTask task{};
    task.object = &object;
    task.encoding = request.outputFormat;
    task.channelOrder = int32_t(request.byteOrderFlag);
    task.outputScale = 1.0f;
    task.rowStride = width;
    task.directionMapStride = width;
    task.outputTexels = static_cast<uint8_t*>(request.output);
    task.directionMaps[0] = static_cast<uint8_t*>(request.bounceOutput);
    task.recordChange = request.changeAccumulators;
    // The kernel gets a local counter, which lets stats be null. The count is passed on even when
    // the kernel fails.
    int32_t written = 0;
    bool ok;
    // Both conditions are template constants, so each instance can make just one of the four
    // calls.
    if (Bounce)
        ok = Fast ? SolveTextureGatherFastDirectional(&task, solveTable, inputs, workSpace, &written)
                  : SolveTextureGatherDirectional(&task, solveTable, inputs, workSpace, &written);
    else
        ok = Fast ? SolveTextureGatherFast(&task, solveTable, inputs, workSpace, &written)
                  : SolveTextureGather(&task, solveTable, inputs, workSpace, &written);
    if (stats)
        *stats = written;
    return ok;
}

// Cube-map counterpart of the adapter above: it copies the six face pointers and the format into a
// task and passes the texel count back through outputSlot, which may be null.
template <bool Fast>
bool GatherCubeMap(const void* table, const CubeMapSolveRequest& request, void* workSpace,
                   LightingBuffer* const* inputs, int32_t* outputSlot)
{
    CubemapGatherTask task{};
    task.encoding = request.outputFormat;
    task.outputScale = 1.0f;
    for (int f = 0; f < 6; ++f)
        task.faces[f] = static_cast<uint8_t*>(request.faceOutputs[f]);
    int32_t texels = 0;
    const bool ok = Fast ? SolveCubemapGatherFast(table, &task, workSpace, inputs, &texels)
                         : SolveCubemapGather(table, &task, workSpace, inputs, &texels);
    if (outputSlot)
        *outputSlot = texels;
    return ok;
}

// The order must agree with the index sums in the solves. Radiosity uses 2 for a bounce output
// plus 1 for the fast form. Cube maps use 0 and 1 when inputs are gathered by count and 2 and 3
// when they are matched. Both cube-map pairs name the same functions, as the difference lies in
// how the inputs were found.
const SolveKernelTable kDefaultKernels = {
    {GatherRadiosity<false, false>, GatherRadiosity<false, true>, GatherRadiosity<true, false>,
     GatherRadiosity<true, true>},
    {GatherCubeMap<false>, GatherCubeMap<true>, GatherCubeMap<false>, GatherCubeMap<true>},
};

// The table the solves read. It starts as a copy, so the defaults stay available after an entry is
// replaced.
SolveKernelTable g_SolveKernels = kDefaultKernels;

bool ProbeTableReady(const ProbeSolveRequest* request, void* scratch, const char* name)
{
    // The tests run from left to right, so each pointer is known to be set before it is followed.
    if (!request || !scratch || !request->probeSet || !request->probeSet->solveTable.data)
    {
        LightingReport(ReportSeverity::Error, kProbeArguments, name);
        return false;
    }
    return true;
}
} // namespace solve_entry_detail

namespace solve_entry
{
// Rounds the pointer table up to a multiple of 16. With 8-byte pointers three inputs take 24
// bytes, and 24 + 15 = 39 is cut to 32. No inputs take 0 bytes.
uint32_t InputSlotBytes(uint32_t inputCount)
{
    return (inputCount * uint32_t(sizeof(void*)) + 15u) & ~15u;
}

// Converts a counter difference to the caller's time unit, rounded by the offset. A zero frequency
// counts as no time passed, which avoids a division by zero. The subtraction is unsigned, so end
// must not come before start.
int32_t ElapsedTime(uint64_t start, uint64_t end, uint64_t frequency)
{
    const double t = (frequency ? double(end - start) / double(frequency) : 0.0) * kTimeScale;
    // Tested before the conversion, as a value that does not fit an int32_t has no defined result.
    if (t > kTimeLimit)
        return -1;
    return int32_t(t + kTimeRoundingOffset);
}
} // namespace solve_entry

// Gives write access to the table in use, so a change affects later radiosity and cube-map solves.
// An entry set to null makes the solves that select it report an error and return false.
SolveKernelTable& SolveKernels()
{
    return solve_entry_detail::g_SolveKernels;
}

// Read-only. Assigning it to SolveKernels() restores the defaults.
const SolveKernelTable& DefaultSolveKernels()
{
    return solve_entry_detail::kDefaultKernels;
}

// Checks the request and fills matchedInputs, which needs room for one pointer per input of the
// solve data. It reports a failure under the given name.
bool ValidateRadiositySolveRequest(const RadiositySolveRequest* request, LightingBuffer** matchedInputs,
                                   const char* name)
{
    using namespace solve_entry_detail;
    // A missing request or core becomes a null table here, so the one test below covers them all.
    const void* table = request && request->radiosityCore ? request->radiosityCore->radiosityBlock.data : nullptr;
    // The table is tested before its input count at byte 12 is read. A null input list is accepted
    // when that count is 0.
    if (!request || !matchedInputs || !request->changeAccumulators || !table || !request->output ||
        (!request->inputBuffers && EntryTableWord(table, 12) != 0))
    {
        LightingReport(ReportSeverity::Error, kBadArguments, name);
        return false;
    }
    if (!IsOutputFormat(request->outputFormat))
    {
        LightingReport(ReportSeverity::Error, kBadFormat, name, request->outputFormat);
        return false;
    }
    // The flag is checked only where format 2 or a bounce output is requested. In other cases any
    // value passes.
    if ((request->outputFormat == 2 || request->bounceOutput) && request->byteOrderFlag > 1)
    {
        LightingReport(ReportSeverity::Error, kBadByteOrder, name, request->byteOrderFlag);
        return false;
    }
    return ReportMatchCode(MatchInputList(table, InputTableLayout::Solve, request->inputBuffers,
                                          request->environmentBuffer, matchedInputs),
                           name);
}

// Runs the radiosity kernel chosen by the bounce output and the block's variant. A refused call
// leaves outTime and stats as they were. Once the kernel has run, the time is stored whether it
// succeeded or not.
bool SolveRadiosity(const RadiositySolveRequest* request, void* scratch, int32_t* outTime, int32_t* stats)
{
    using namespace solve_entry_detail;
    // Read first, so the time includes validation and input matching.
    const uint64_t start = ReadHighResolutionCounter();
    LightingBuffer** matched = static_cast<LightingBuffer**>(scratch);
    if (!scratch)
    {
        LightingReport(ReportSeverity::Error, kBadArguments, "SolveRadiosity");
        return false;
    }
    // Fills the start of scratch with the matched inputs that the kernel reads.
    if (!ValidateRadiositySolveRequest(request, matched, "SolveRadiosity"))
        return false;
    const DataBlockRef& block = request->radiosityCore->radiosityBlock;
    const uint32_t inputs = EntryTableWord(block.data, 12);
    KernelFloatScope floatScope;
    // Declared after the float scope and so destroyed before it, which means the end hook still
    // runs inside that scope.
    EntryProfileScope profile("SolveRadiosity");
    const bool bounce = request->bounceOutput != nullptr;
    if (bounce && request->radiosityCore->bounceFlag == 0)
    {
        LightingReport(ReportSeverity::Error, "%s", kNoBounceData);
        return false;
    }
    // For example a bounce output with variant 0 picks entry 2, and no bounce output with a
    // non-zero variant picks entry 1.
    const RadiositySolveKernel kernel = g_SolveKernels.radiosity[(bounce ? 2 : 0) + (block.variant != 0 ? 1 : 0)];
    if (!kernel)
    {
        LightingReport(ReportSeverity::Error, kNoKernel, "SolveRadiosity");
        return false;
    }
    const bool result = kernel(*request, block.data, matched, WorkSpace(scratch, inputs), stats);
    StoreElapsed(outTime, start);
    return result;
}

// Adds to each record's accumulator the weighted change of the solve's inputs, without solving
// anything. It shares the solve's validation, so an output and a valid format are required
// although no texel is written. outStats is merely set to 0.
bool AccumulateRadiosityInputChange(const RadiositySolveRequest* request, void* scratch, int32_t* outTime,
                                    int32_t* outStats)
{
    using namespace solve_entry_detail;
    const uint64_t start = ReadHighResolutionCounter();
    // Cleared before any check, so a refused call reports 0.
    if (outTime)
        *outTime = 0;
    if (outStats)
        *outStats = 0;
    LightingBuffer** matched = static_cast<LightingBuffer**>(scratch);
    if (!scratch)
    {
        LightingReport(ReportSeverity::Error, kBadArguments, "AccumulateRadiosityInputChange");
        return false;
    }
    if (!ValidateRadiositySolveRequest(request, matched, "AccumulateRadiosityInputChange"))
        return false;
    KernelFloatScope floatScope;
    const uint8_t* table = static_cast<const uint8_t*>(request->radiosityCore->radiosityBlock.data);
    const uint32_t records = EntryTableWord(table, 8);
    const uint32_t inputs = EntryTableWord(table, 12);
    // The working memory must hold one float per input behind the pointers.
    float* changes = reinterpret_cast<float*>(WorkSpace(scratch, inputs));
    InputChanges(matched, inputs, changes);
    for (uint32_t r = 0; r < records; ++r)
    {
        const uint8_t* record = table + solve_entry::kSolveHeaderBytes + solve_entry::kSolveRecordBytes * r;
        const uint32_t c1 = EntryTableHalf(record + 8);
        const uint32_t c2 = EntryTableHalf(record + 12);
        // The offset counts from the record itself, not from the start of the table.
        const uint32_t offset = EntryTableWord(record, 16);
        // The record's data begins with c1 16-bit values, and what follows starts at the next
        // multiple of 4. The input weights come after another 4 * c1 + 2 * c2 bytes. If the data
        // starts on a multiple of 4 with c1 = 3 and c2 = 5, the first part ends at 6, is rounded
        // up to 8, and the weights start at 8 + 12 + 10 = 30.
        const uintptr_t p = (uintptr_t(record + offset + 2 * c1) + 3u) & ~uintptr_t(3);
        const uint8_t* weights = reinterpret_cast<const uint8_t*>(p) + 2 * (c2 + 2 * c1);
        // Summed in raw 16-bit weight units. The scale is applied once below.
        float w = 0.0f;
        for (uint32_t j = 0; j < inputs; ++j)
            w += float(EntryTableHalf(weights + 2 * j)) * changes[j];
        // Adds to the existing value, so changes from several calls pile up until something else
        // resets them.
        request->changeAccumulators[r] += w * solve_entry::kChangeWeightScale;
    }
    StoreElapsed(outTime, start);
    return true;
}

// Checks what both probe functions need and writes the matched inputs to the start of scratch.
// Outputs, table version and accumulators are left to the callers.
bool ValidateProbeSolveRequest(const ProbeSolveRequest* request, void* scratch, const char* name)
{
    using namespace solve_entry_detail;
    if (!ProbeTableReady(request, scratch, name))
        return false;
    const void* table = request->probeSet->solveTable.data;
    // As for radiosity, the list may be null when the table names no inputs.
    if (!request->inputBuffers && EntryTableWord(table, 12) != 0)
    {
        LightingReport(ReportSeverity::Error, kProbeArguments, name);
        return false;
    }
    return ReportMatchCode(MatchInputList(table, InputTableLayout::ProbeSet, request->inputBuffers,
                                          request->environmentBuffer, static_cast<LightingBuffer**>(scratch)),
                           name);
}

// Updates probes into exactly one of two outputs. Refused calls return false with outTime and
// outStats at 0 if they were given. The number the update function returns goes to outStats and
// does not affect the result.
bool SolveProbes(const ProbeSolveRequest* request, void* scratch, int32_t* outTime, int32_t* outStats)
{
    using namespace solve_entry_detail;
    const uint64_t start = ReadHighResolutionCounter();
    if (outTime)
        *outTime = 0;
    if (outStats)
        *outStats = 0;
    if (!ValidateProbeSolveRequest(request, scratch, "SolveProbes"))
        return false;
    const DataBlockRef& block = request->probeSet->solveTable;
    if (EntryTableWord(block.data, 4) != probe_update::kSolveTableVersion)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbeVersion);
        return false;
    }
    if (!request->shOutput && !request->packedOutput)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbeNoOutput);
        return false;
    }
    if (request->shOutput && request->packedOutput)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbeTwoOutputs);
        return false;
    }
    // Tested before the general count check so that a packed request for nine coefficients gets
    // its own message. A packed request therefore passes with four.
    if (request->packedOutput && request->coefficientCount == 9)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbePackedOrder);
        return false;
    }
    if (request->coefficientCount != 4 && request->coefficientCount != 9)
    {
        LightingReport(ReportSeverity::Error, kProbeCoefficients, request->coefficientCount);
        return false;
    }
    // A threshold of 0 or less does not need the accumulators, so they may be null then.
    if (request->updateThreshold > 0.0f && !request->groupAccumulators)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbeNoAccumulators);
        return false;
    }
    // The layout and alignment checks come before the input hash, so that a
    // refused call leaves the stored hash (and every accumulator) as it was.
    const bool vectorised = block.variant == 1 || block.variant == 5;
    if (block.variant != 0 && !vectorised)
    {
        LightingReport(ReportSeverity::Error, kProbeLayout, uint32_t(block.variant));
        return false;
    }
    // Alignment matters only to the vectorised update. An address ending in hex 8 leaves 8 after
    // the mask and is refused.
    if (vectorised && request->shOutput && (reinterpret_cast<uintptr_t>(request->shOutput) & 15u) != 0)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbeShAlignment);
        return false;
    }
    if (vectorised && request->packedOutput && (reinterpret_cast<uintptr_t>(request->packedOutput) & 3u) != 0)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbePackedAlignment);
        return false;
    }
    const uint32_t groups = EntryTableWord(block.data, 8);
    const uint32_t inputs = EntryTableWord(block.data, 12);
    LightingBuffer* const* matched = static_cast<LightingBuffer* const*>(scratch);
    float threshold = request->updateThreshold;
    // The hash lies directly behind the group values, so the accumulator array has to be longer
    // than the group count. The threshold is tested first, which keeps a null array from being
    // touched. When the hash call returns true, the forced threshold replaces the caller's for
    // this call.
    if (threshold > 0.0f &&
        UpdateInputHash(matched, int32_t(inputs), reinterpret_cast<uint32_t*>(request->groupAccumulators + groups)))
        threshold = solve_entry::kForcedUpdateThreshold;
    uint8_t* work = WorkSpace(scratch, inputs);
    // Receives the local threshold, since the one in the request may have been replaced above.
    const int32_t updated = vectorised ? UpdateProbesVectorised(*request, work, matched, threshold)
                                       : UpdateProbesScalar(*request, work, matched, threshold);
    if (outStats)
        *outStats = updated;
    StoreElapsed(outTime, start);
    return true;
}

// Probe counterpart of the radiosity change sum, with one accumulator per group. It needs no
// output and does not look at the coefficient count. It neither reads nor updates the input hash,
// and outStats stays 0.
bool AccumulateProbeInputChange(const ProbeSolveRequest* request, void* scratch, int32_t* outTime,
                                int32_t* outStats)
{
    using namespace solve_entry_detail;
    const uint64_t start = ReadHighResolutionCounter();
    if (outTime)
        *outTime = 0;
    if (outStats)
        *outStats = 0;
    if (!ValidateProbeSolveRequest(request, scratch, "AccumulateProbeInputChange"))
        return false;
    const uint8_t* table = static_cast<const uint8_t*>(request->probeSet->solveTable.data);
    if (EntryTableWord(table, 4) != probe_update::kSolveTableVersion)
    {
        LightingReport(ReportSeverity::Error, "%s", kProbeVersion);
        return false;
    }
    if (!request->groupAccumulators)
    {
        LightingReport(ReportSeverity::Error, "%s", kAccumulateNoAccumulators);
        return false;
    }
    const uint32_t groups = EntryTableWord(table, 8);
    const uint32_t inputs = EntryTableWord(table, 12);
    LightingBuffer* const* matched = static_cast<LightingBuffer* const*>(scratch);
    float* changes = reinterpret_cast<float*>(WorkSpace(scratch, inputs));
    // An input without a usable change value counts as 0 here and so drops out of every group's
    // sum.
    InputChanges(matched, inputs, changes);
    for (uint32_t g = 0; g < groups; ++g)
    {
        const uint8_t* record = table + probe_update::kHeaderBytes + probe_update::kGroupRecordBytes * g;
        const uint32_t entries = EntryTableHalf(record + 2);
        const uint32_t slots = EntryTableHalf(record + 4);
        // This offset too is relative to the group's own record.
        const uint8_t* data = record + EntryTableWord(record, 8);
        // The data begins with one 16-bit value per entry, padded to a multiple of 4. With aligned
        // data, 4 entries and 6 slots, that part ends at 8, and the weights start at 8 + 16 + 12 =
        // 36.
        const uintptr_t s = (uintptr_t(data + 2 * entries) + 3u) & ~uintptr_t(3);
        // The second per-input array: the group's change weight per input.
        const uint8_t* weights = reinterpret_cast<const uint8_t*>(s) + 4 * entries + 2 * slots;
        float w = 0.0f;
        for (uint32_t j = 0; j < inputs; ++j)
            w += float(EntryTableHalf(weights + 2 * j)) * changes[j];
        // Adds to what earlier calls left, one value per group.
        request->groupAccumulators[g] += w * solve_entry::kChangeWeightScale;
    }
    StoreElapsed(outTime, start);
    return true;
}

// Solves all six faces of a cube map in one kernel call. As with radiosity, a refused call leaves
// outTime unchanged, while a kernel that fails still has its time stored.
bool SolveCubeMap(const CubeMapSolveRequest* request, void* scratch, int32_t* outTime)
{
    using namespace solve_entry_detail;
    const uint64_t start = ReadHighResolutionCounter();
    if (!request || !scratch || !request->cubeMap || !request->cubeMap->cubeBlock.data)
    {
        LightingReport(ReportSeverity::Error, "%s", kCubeArguments);
        return false;
    }
    // All faces must be present, as the kernel gets all six. The first missing one is reported by
    // its index.
    for (int f = 0; f < 6; ++f)
        if (!request->faceOutputs[f])
        {
            LightingReport(ReportSeverity::Error, kCubeFace, f);
            return false;
        }
    if (!IsOutputFormat(request->outputFormat))
    {
        LightingReport(ReportSeverity::Error, kBadFormat, "SolveCubeMap", request->outputFormat);
        return false;
    }
    const DataBlockRef& block = request->cubeMap->cubeBlock;
    const uint32_t inputs = EntryTableWord(block.data, 12);
    // The count comes from the block, whose pointer was tested at the top. A null list is fine if
    // there is nothing to match.
    if (!request->inputBuffers && inputs != 0)
    {
        LightingReport(ReportSeverity::Error, "%s", kCubeArguments);
        return false;
    }
    LightingBuffer** matched = static_cast<LightingBuffer**>(scratch);
    KernelFloatScope floatScope;
    EntryProfileScope profile("SolveCubeMap");
    const int32_t fast = block.variant != 0 ? 1 : 0;
    int32_t index;
    // Two ways to fill the pointer table. This one does not use the environment buffer, and a
    // failure returns without a report from here.
    if (request->gatherByCount != 0)
    {
        if (!GatherInputBuffers(block.data, request->inputBuffers, matched))
            return false;
        index = fast;
    }
    else
    {
        if (!ReportMatchCode(MatchInputList(block.data, InputTableLayout::Solve, request->inputBuffers,
                                            request->environmentBuffer, matched),
                             "SolveCubeMap"))
            return false;
        // The upper half of the table belongs to matched inputs: 2 for variant 0 and 3 for any
        // other.
        index = 2 + fast;
    }
    const CubeMapSolveKernel kernel = g_SolveKernels.cubeMap[index];
    if (!kernel)
    {
        LightingReport(ReportSeverity::Error, kNoKernel, "SolveCubeMap");
        return false;
    }
    // Gives the kernel a place for its texel count. The value is dropped, as this function has no
    // parameter to return it.
    int32_t outputSlot = 0;
    const bool result = kernel(block.data, *request, WorkSpace(scratch, inputs), matched, &outputSlot);
    StoreElapsed(outTime, start);
    return result;
}
