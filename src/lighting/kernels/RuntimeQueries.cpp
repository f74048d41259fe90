/*
 * Computes buffer sizes and counts from checked data blocks, fetches sample points, fills default
 * parameter blocks, and manages an id array and a cursor over pending items. A size query runs an
 * object check, reads a count from the block, does its arithmetic in 64 bits and lets FitSize
 * narrow the result. The public function's name travels down as op, so shared helpers report under
 * the name the caller used. The initialisers, the array and the cursor share no state with the
 * queries.
 */
#include "lighting/kernels/RuntimeQueries.h"

#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cmath>
#include <cstring>

namespace runtime_queries_detail
{
int32_t StrideSize(const SystemInputData* input, int32_t precision, const char* op)
{
    if (!CheckSystemInput(input, op))
        return -1;
    // The count is widened before the multiplication, so an oversized product reaches FitSize
    // intact instead of wrapping to a small, plausible size.
    return FitSize(int64_t(InputClusterCount(*input)) * LightingBufferStride(precision) + 32, op);
}

int32_t PerClusterSize(const SystemInputData* input, int64_t bytesPerCluster, const char* op)
{
    // The null test stands before CheckSystemInput so that a null input is refused silently;
    // swapping the two would lose that.
    if (!input || !CheckSystemInput(input, op))
        return -1;
    return FitSize(int64_t(InputClusterCount(*input)) * bytesPerCluster + 32, op);
}

// (pointCount + 7) >> 3 rounded up to a multiple of 4.
int64_t PointBitWords(const SystemInputData& input)
{
    // One bit per point, in whole 4-byte words: 33 points need 5 bytes, which become 8; 32 points
    // need exactly 4, and 0 points need 0.
    return (((int64_t(InputPointCount(input)) + 7) >> 3) + 3) & ~int64_t(3);
}

int64_t ClustersRoundedTo32(const SystemInputData& input)
{
    // 33 clusters give 64, 32 stay 32 and 0 stays 0.
    return (int64_t(InputClusterCount(input)) + 31) & ~int64_t(31);
}

bool CheckPointIndex(const SystemInputData* input, const LightingSamplePoint* outPoint, int32_t i,
                     const char* op)
{
    if (!CheckSystemInput(input, op) || !CheckPointerArgument(outPoint, "outPoint", op))
        return false;
    // Compared in 64 bits, so a stored count above INT32_MAX does not turn negative. With 8 points
    // the last index accepted is 7.
    if (i < 0 || int64_t(i) >= int64_t(InputPointCount(*input)))
    {
        LightingReport(ReportSeverity::Error, "%s: the point index %d is outside 0 .. %u", op, i,
                       InputPointCount(*input) - 1);
        return false;
    }
    return true;
}
} // namespace runtime_queries_detail

using namespace runtime_queries_detail;

int32_t GetLightingBufferSize(const SystemInputData* input, int32_t precision)
{
    return StrideSize(input, precision, "GetLightingBufferSize");
}

int32_t GetValueBufferSize(const SystemInputData* input, int32_t precision)
{
    // Same computation as GetLightingBufferSize; only the name in reports differs.
    return StrideSize(input, precision, "GetValueBufferSize");
}

int32_t GetClusterVectorBufferSize(const SystemInputData* input)
{
    return PerClusterSize(input, 4, "GetClusterVectorBufferSize");
}

int32_t GetClusterPairBufferSize(const SystemInputData* input)
{
    return PerClusterSize(input, 8, "GetClusterPairBufferSize");
}

int32_t GetClusterByteBufferSize(const SystemInputData* input)
{
    return PerClusterSize(input, 1, "GetClusterByteBufferSize");
}

int32_t GetLightVisibilitySetSize(const SystemInputData* input, int32_t lightCount)
{
    const char* op = "GetLightVisibilitySetSize";
    if (!CheckSystemInput(input, op))
        return -1;
    // The point part is a whole-number division: 2 lights, 10 clusters and 9 points give (24 + 34)
    // * 10 + 2 + 112 = 694 bytes. A negative total is turned into -1 by FitSize.
    const int64_t size = (12 * int64_t(lightCount) + 34) * int64_t(InputClusterCount(*input)) +
                         int64_t(InputPointCount(*input) / 4) + 112;
    return FitSize(size, op);
}

int32_t GetWorkspaceSize(const SystemInputData* input, int32_t kind)
{
    const char* op = "GetWorkspaceSize";
    // Decided before the input is checked, so these kinds give 0 without a report even for a null
    // input.
    if (kind < 0 || kind > 5 || kind == 3)
        return 0;
    if (!CheckSystemInput(input, op))
        return -1;
    return FitSize(kind == 2 ? ClustersRoundedTo32(*input) : PointBitWords(*input), op);
}

int32_t GetClusterLightingBufferSize(const SystemInputData* input, int32_t precision)
{
    const char* op = "GetClusterLightingBufferSize";
    if (!CheckSystemInput(input, op))
        return -1;
    // Sized by hierarchy entries, not by the cluster count that GetLightingBufferSize uses, so the
    // two buffers are not interchangeable.
    return FitSize(InputHierarchyEntries(*input) * LightingBufferStride(precision) + 32, op);
}

int32_t GetInputWorkspaceSize(const SystemInputData* input, int32_t kind)
{
    const char* op = "GetInputWorkspaceSize";
    if (!CheckSystemInput(input, op))
        return -1;
    // Unlike GetWorkspaceSize, the input has already been checked here, so a refused input gives
    // -1 whatever the kind.
    if (kind == -1)
        return FitSize(ClustersRoundedTo32(*input), op);
    if (kind == 0)
        return FitSize(PointBitWords(*input), op);
    return 0;
}

int32_t GetClusterRecordTableSize(const SystemInputData* input, int32_t recordsPerCluster)
{
    const char* op = "GetClusterRecordTableSize";
    if (!CheckSystemInput(input, op))
        return -1;
    // 4 records per cluster and 10 clusters give (48 + 1) * 10 + 48 = 538 bytes.
    return FitSize((12 * int64_t(recordsPerCluster) + 1) * int64_t(InputClusterCount(*input)) + 48, op);
}

int32_t GetPointCount(const SystemInputData* input)
{
    const char* op = "GetPointCount";
    if (!CheckSystemInput(input, op))
        return -1;
    // The stored count is unsigned; one above INT32_MAX is reported and gives -1.
    return FitSize(InputPointCount(*input), op);
}

int32_t GetRadiosityEntryTableSize(const RadiosityCore* radiosity)
{
    const char* op = "GetRadiosityEntryTableSize";
    if (!CheckRadiosityCore(radiosity, op))
        return -1;
    // The count at byte 8 is covered by the 32-byte header test in CheckRadiosityCore. A count of
    // 3 gives 52 bytes.
    return FitSize(int64_t(ReadBlockWord(radiosity->radiosityBlock.data, 8)) * 16 + 4, op);
}

int32_t GetMaterialExtensionSize(const MaterialData* material)
{
    const char* op = "GetMaterialExtensionSize";
    if (!CheckMaterialData(material, true, op))
        return -1;
    // Byte 36 starts the last of the header's ten words, which is why the check is called with the
    // extension required.
    return FitSize(int64_t(ReadBlockWord(material->extension.data, 36)) * 8, op);
}

int32_t GetMaterialColoursSize(const MaterialData* material)
{
    const char* op = "GetMaterialColoursSize";
    if (!CheckMaterialData(material, false, op))
        return -1;
    // A count of 2 gives 2 * 112 + 32 = 256 bytes.
    return FitSize(int64_t(ReadBlockWord(material->core.data, 4)) * 112 + 32, op);
}

bool GetOutputSize(const RadiosityCore* layout, int32_t mip, int32_t* outWidth, int32_t* outHeight)
{
    const char* op = "GetOutputSize";
    bool ok = CheckRadiosityCore(layout, op);
    // A shift by 32 or more (or a negative one) has no meaning.
    if (ok && (mip < 0 || mip > 31))
    {
        LightingReport(ReportSeverity::Error, "%s: the mip level %d is outside 0 .. 31", op, mip);
        ok = false;
    }
    if (!ok)
    {
        // Each output is tested on its own, so a caller that passed just one still gets its -1.
        if (outWidth)
            *outWidth = -1;
        if (outHeight)
            *outHeight = -1;
        return false;
    }
    // Both pointers are checked before either is written. The shifts that follow round down and
    // are not held at 1: a width of 5 gives 2 at mip 1 and 0 at mip 3.
    if (!CheckPointerArgument(outWidth, "outWidth", op) || !CheckPointerArgument(outHeight, "outHeight", op))
        return false;
    *outWidth = layout->width >> mip;
    *outHeight = layout->height >> mip;
    return true;
}

bool GetSamplePoint(const SystemInputData* input, LightingSamplePoint* outPoint, int32_t i)
{
    if (!CheckPointIndex(input, outPoint, i, "GetSamplePoint"))
        return false;
    return DecodeSamplePoint(*input, i, *outPoint);
}

bool GetSamplePointLighting(const SystemInputData* input, LightingSamplePoint* outPoint, int32_t i,
                            const LightingBuffer* buffer)
{
    if (!CheckPointIndex(input, outPoint, i, "GetSamplePointLighting"))
        return false;
    // Decoded into a local, so the caller's point stays untouched if decoding fails and is
    // otherwise written once, with its lighting filled in.
    LightingSamplePoint point{};
    if (!DecodeSamplePoint(*input, i, point))
        return false;
    ReadPointLighting(*input, point, i, buffer);
    *outPoint = point;
    return true;
}

bool IdArray::Reserve(int64_t n)
{
    // Shrinking is allowed down to the current size, never below it, so no element is dropped.
    if (n < int64_t(Size()) || n > int64_t(kMaxElements))
        return false;
    if (n == int64_t(Capacity()))
        return true;
    SystemId* storage = nullptr;
    if (n >= 1)
    {
        // Cannot overflow: the limit of 100000000 ids, tested above, is 1600000000 bytes.
        const uint32_t bytes = uint32_t(n) * 16;
        storage = static_cast<SystemId*>(LightingRuntimeAllocate(bytes, 8, __FILE__, __LINE__, "IdArray"));
        if (!storage)
        {
            LightingReport(ReportSeverity::Error, "IdArray: %u bytes for %lld ids could not be allocated",
                           bytes, static_cast<long long>(n));
            return false;
        }
    }
    const size_t size = Size();
    // The copy must precede the free. For an empty array it is skipped, since either pointer may
    // then be null.
    if (size)
        std::memcpy(static_cast<void*>(storage), begin, size * sizeof(SystemId));
    LightingRuntimeFree(begin, __FILE__, __LINE__, "IdArray");
    // Members change only now, after the allocation has succeeded, which leaves the array intact
    // on failure. With n = 0 all three become null.
    begin = storage;
    end = storage + size;
    capacityEnd = storage + n;
    return true;
}

void ReleaseIdArrayStorage(IdArray& array)
{
    array.end = array.begin;
    LightingRuntimeFree(array.begin, __FILE__, __LINE__, "IdArray");
    // Null pointers make Size and Capacity 0, so the array can be reserved again.
    array.begin = array.end = array.capacityEnd = nullptr;
}

FalloffSampleTable* InitFalloffTable(FalloffSampleTable* table)
{
    table->values[0] = 0.0f;
    table->values[1] = 0.0f;
    // Reversed so the samples rise: values[2] takes the curve's last entry, 0.02, and values[14]
    // its first, 1.0.
    for (int32_t i = 0; i < 13; ++i)
        table->values[2 + i] = kDefaultFalloffCurve[12 - i];
    table->values[15] = 1.0f;
    return table;
}

ProbeUpdateParams* InitProbeUpdateParams(ProbeUpdateParams* params)
{
    // The unset word is left as it is.
    params->object = nullptr;
    // Fields are set one by one, not by clearing the whole struct, because unset has to keep its
    // contents.
    std::memset(params->words, 0, sizeof(params->words));
    params->stepCount = 4;
    params->flags = 0;
    params->changeThreshold = kUpdateChangeThreshold;
    params->blendWeight = kUpdateBlendWeight;
    return params;
}

RadiosityUpdateParams* InitRadiosityUpdateParams(RadiosityUpdateParams* params)
{
    std::memset(static_cast<void*>(params), 0, sizeof(*params));
    params->scale = 1.0f;
    params->changeThreshold = kUpdateChangeThreshold;
    params->blendWeight = kUpdateBlendWeight;
    return params;
}

CubeMapUpdateParams* InitCubeMapUpdateParams(CubeMapUpdateParams* params)
{
    // Clears object and mode as well, so the caller has to set the object after this call, not
    // before.
    std::memset(static_cast<void*>(params), 0, sizeof(*params));
    params->scale = 1.0f;
    params->changeThreshold = kUpdateChangeThreshold;
    params->blendWeight = kUpdateBlendWeight;
    return params;
}

ExtraUpdateParams* InitExtraUpdateParams(ExtraUpdateParams* params)
{
    std::memset(static_cast<void*>(params), 0, sizeof(*params));
    params->weight = kExtraUpdateWeight;
    params->bias = 0.0f;
    return params;
}

bool NextPendingRange(PendingCursor* cursor)
{
    // ranges needs count + 1 entries, because item i ends where item i + 1 begins.
    for (; cursor->position < cursor->count; ++cursor->position)
    {
        const int32_t i = cursor->position;
        const float state = cursor->states[i];
        // NaN compares false with everything, so it needs its own test to count as pending.
        const bool pending = state < 0.0f || std::isnan(state);
        if (pending && cursor->ranges[i + 1] > cursor->ranges[i])
        {
            // Clearing the state is what moves the walk on, as position stays here. States -1, 1,
            // -1 with ranges 0, 0, 2, 5 skip item 0 (empty, state kept) and item 1, then return
            // item 2; the next call finds its state 0 and gives false.
            cursor->states[i] = 0.0f;
            return true;
        }
    }
    return false;
}
