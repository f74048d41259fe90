/*
 * Reads the lists of 16-byte input ids kept in lighting data blocks and pairs the listed ids with
 * candidate buffers that carry them. ShapeOf turns a block's header into a start offset and a
 * count, and the count and id readers both go through it. The assign functions first compare a
 * hash of the candidates with the caller's change state and leave the output alone when it is
 * unchanged. The caller therefore has to keep a change state together with the output array it
 * describes.
 */
#include "lighting/kernels/InputSystems.h"

#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace input_systems_detail
{
struct InputListShape
{
    // Where id 0 starts; ids are 16 bytes apart.
    int64_t firstId;
    // Kept in 64 bits so that a count above INT32_MAX stays visible to GetInputCount, which
    // answers -1 for it.
    int64_t count;
};

// False for a type without a list or a block shorter than its header.
bool ShapeOf(const DataBlockRef& block, InputListShape& shape)
{
    // The two words read from the common header, at offsets 8 and 12, end at byte 16.
    if (!block.data || block.byteSize < 16)
        return false;
    const int64_t n = ReadBlockWord(block.data, 8);
    switch (block.blockType)
    {
    case 1:
    case 10:
        // These two types have a 32-byte header and 32-byte entries: with n = 3 the ids start at
        // 32 + 96 = 128.
        if (block.byteSize < 32)
            return false;
        shape = {32 + 32 * n, ReadBlockWord(block.data, 12)};
        return true;
    case 5:
        // The count is a half word here, unlike the other types, and the entries take 16 bytes:
        // with n = 10 the ids start at 176.
        shape = {16 + 16 * n, ReadBlockHalfWord(block.data, 12)};
        return true;
    case 24:
        shape = {16 + 16 * n, ReadBlockWord(block.data, 12)};
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kChangeSeed = 0xFAFAFAFAu;
} // namespace input_systems_detail

using namespace input_systems_detail;

int32_t GetInputCount(const DataBlockRef* block)
{
    InputListShape shape;
    if (!block || !ShapeOf(*block, shape))
        return -1;
    // The count is the header's claim; whether the ids fit in the block is tested per id in
    // ReadBlockInputId.
    return shape.count > INT32_MAX ? -1 : int32_t(shape.count);
}

void ReadBlockInputId(int32_t i, const DataBlockRef& block, SystemId* out)
{
    *out = InvalidSystemId;
    InputListShape shape;
    // A block without a list is not reported; the caller sees InvalidSystemId, written before the
    // first return.
    if (!ShapeOf(block, shape))
        return;
    if (i < 0 || i >= shape.count)
    {
        LightingReport(ReportSeverity::Error, "ReadBlockInputId: the input index %d is outside 0 .. %lld", i,
                       static_cast<long long>(shape.count) - 1);
        return;
    }
    const int64_t at = shape.firstId + 16 * int64_t(i);
    // The end of the id is what counts: in a type 24 block with n = 2 the ids start at 48, so id 2
    // lies at 80 and needs a block of at least 96 bytes.
    if (at + 16 > block.byteSize)
    {
        LightingReport(ReportSeverity::Error, "ReadBlockInputId: the input id %d lies beyond the block", i);
        return;
    }
    std::memcpy(out, static_cast<const uint8_t*>(block.data) + at, 16);
}

SystemId* GetInputId(SystemId* out, const DataBlockRef* block, int32_t i)
{
    if (!block)
        *out = InvalidSystemId;
    else
        ReadBlockInputId(i, *block, out);
    return out;
}

uint32_t HashInputIds(LightingBuffer* const* candidates, int32_t count, uint32_t seed)
{
    uint32_t h = seed;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t words[4];
        if (candidates[i])
            std::memcpy(words, candidates[i]->id, 16);
        else
            std::memcpy(words, &InvalidSystemId, 16);
        // A null entry still feeds four words, so the position of a candidate in the list matters.
        // With a count of 0 the seed comes back unchanged.
        h = HashWords(words, 4, h);
    }
    return h;
}

namespace input_systems_detail
{
// Compares every input with the candidates in turn. Inputs A, B, A against candidates B, null, A
// give candidates 2, 0, 2. A negative input count, as GetInputCount returns for a block without a
// list, runs no iteration and leaves the output untouched.
template <typename ReadId>
void MatchInputs(int32_t inputs, int32_t candidateCount, LightingBuffer* const* candidates,
                 LightingBuffer** matchOutput, ReadId readId)
{
    for (int32_t i = 0; i < inputs; ++i)
    {
        matchOutput[i] = nullptr;
        SystemId id;
        readId(i, &id);
        for (int32_t c = 0; c < candidateCount; ++c)
        {
            if (candidates[c] && std::memcmp(candidates[c]->id, &id, 16) == 0)
            {
                matchOutput[i] = candidates[c];
                // The first match ends the search, so of two candidates with the same id the
                // earlier one wins.
                break;
            }
        }
    }
}
} // namespace input_systems_detail

bool AssignInputBuffers(uint32_t* changeState, int32_t candidateCount, const DataBlockRef& block,
                        LightingBuffer* const* candidates, LightingBuffer** matchOutput)
{
    // The same list as last time: the previous output still holds.
    if (!UpdateInputHashWithPointers(candidates, candidateCount, changeState))
        return true;
    // The change state covers the candidates and not the block, so matching another block needs a
    // change state of its own.
    MatchInputs(GetInputCount(&block), candidateCount, candidates, matchOutput,
                [&block](int32_t i, SystemId* id) { ReadBlockInputId(i, block, id); });
    return true;
}

bool AssignProbeSetInputs(const DataBlockRef* block, LightingBuffer* const* candidates,
                          int32_t candidateCount, LightingBuffer** matchOutput, uint32_t* changeState)
{
    const char* op = "AssignProbeSetInputs";
    // A null block also counts as -1, which is why the block can be dereferenced further down.
    if (GetInputCount(block) == -1)
    {
        LightingReport(ReportSeverity::Error, "%s: the block has no input list", op);
        return false;
    }
    if ((candidateCount != 0 && !CheckPointerArgument(candidates, "candidates", op)) ||
        !CheckPointerArgument(matchOutput, "matchOutput", op) ||
        !CheckPointerArgument(changeState, "changeState", op))
        return false;
    return AssignInputBuffers(changeState, candidateCount, *block, candidates, matchOutput);
}

// The buffer is dereferenced without a test, so it must not be null.
bool IsBufferSettledForwarder(const LightingBuffer* buffer)
{
    return IsBufferSettled(*buffer);
}

bool AreInputsSettled(LightingBuffer* const* candidates, int32_t count, const LightingBuffer* extraBuffer)
{
    for (int32_t i = 0; i < count; ++i)
        if (candidates[i] && !IsBufferSettled(*candidates[i]))
            return false;
    // With no candidates and no extra buffer the answer is true.
    return !extraBuffer || IsBufferSettled(*extraBuffer);
}

int32_t GetRadiosityInputCount(const RadiosityCore* radiosity)
{
    if (!CheckRadiosityCore(radiosity, "GetRadiosityInputCount"))
        return -1;
    return GetInputCount(&radiosity->radiosityBlock);
}

SystemId* GetRadiosityInputId(SystemId* out, const RadiosityCore* radiosity, int32_t i)
{
    if (!CheckRadiosityCore(radiosity, "GetRadiosityInputId"))
    {
        *out = InvalidSystemId;
        return out;
    }
    ReadBlockInputId(i, radiosity->radiosityBlock, out);
    return out;
}

// Tries the probe data first and falls back to the solve table when the former is absent or fails
// its check. GetProbeSetInputId must keep the same order, or the count would come from one list
// and the ids from the other.
int32_t GetProbeSetInputCount(const ProbeSetCore* probeSet)
{
    const char* op = "GetProbeSetInputCount";
    if (probeSet && probeSet->probeData.data && CheckProbeSetPart(probeSet, 0, op))
        return GetInputCount(&probeSet->probeData);
    if (probeSet && probeSet->solveTable.data && CheckProbeSetPart(probeSet, 3, op))
        return GetInputCount(&probeSet->solveTable);
    return -1;
}

SystemId* GetProbeSetInputId(SystemId* out, const ProbeSetCore* probeSet, int32_t i)
{
    const char* op = "GetProbeSetInputId";
    *out = InvalidSystemId;
    if (probeSet && probeSet->probeData.data && CheckProbeSetPart(probeSet, 0, op))
        ReadBlockInputId(i, probeSet->probeData, out);
    else if (probeSet && probeSet->solveTable.data && CheckProbeSetPart(probeSet, 3, op))
        ReadBlockInputId(i, probeSet->solveTable, out);
    return out;
}

bool AssignRadiosityInputs(uint32_t* changeState, const RadiosityCore* radiosity,
                           LightingBuffer* const* candidates, int32_t candidateCount,
                           LightingBuffer** matchOutput)
{
    if (!UpdateInputHashWithPointers(candidates, candidateCount, changeState))
        return true;
    // A radiosity object that fails its check gives a count of -1, so nothing is matched, although
    // the new change state is already stored.
    MatchInputs(GetRadiosityInputCount(radiosity), candidateCount, candidates, matchOutput,
                [radiosity](int32_t i, SystemId* id) { GetRadiosityInputId(id, radiosity, i); });
    return true;
}

bool AssignRadiosityInputsValidated(uint32_t* changeState, const RadiosityCore* radiosity,
                                    LightingBuffer* const* candidates, int32_t candidateCount,
                                    LightingBuffer** matchOutput)
{
    const char* op = "AssignRadiosityInputs";
    // These checks come before the hash is updated, so a refused call leaves the change state as
    // it was and a corrected call still does the matching.
    if (!CheckRadiosityCore(radiosity, op) ||
        (candidateCount != 0 && !CheckPointerArgument(candidates, "candidates", op)) ||
        !CheckPointerArgument(matchOutput, "matchOutput", op) ||
        !CheckPointerArgument(changeState, "changeState", op))
        return false;
    return AssignRadiosityInputs(changeState, radiosity, candidates, candidateCount, matchOutput);
}
