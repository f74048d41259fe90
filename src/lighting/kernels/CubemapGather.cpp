/*
 * Binds a cube map's gather block to live input buffers and runs one of the two gather solvers on
 * it. Each run function writes a table of input pointers to the start of scratch, one per id in
 * the block, and CubemapRunSolver hands the rest of scratch to the solver. The table must
 * therefore be filled before the solve, and a null entry makes that input count as zero. Scratch
 * has to hold both parts, which GetCubeMapWorkSize adds up.
 */
#include "lighting/kernels/CubemapGather.h"

#include "lighting/kernels/CubemapGatherSolve.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace cubemap_gather
{
// The block is packed without stored offsets: records, then 16-byte ids, then the two size tables.
// Each accessor starts from the end of the section before it, so a change to one section moves
// those after it.
const uint8_t* InputIds(const void* data)
{
    return reinterpret_cast<const uint8_t*>(GatherRecords(data) + HeaderRecordCount(data));
}

const int32_t* SecondPathSizes(const void* data)
{
    return reinterpret_cast<const int32_t*>(InputIds(data) + 16 * HeaderInputCount(data));
}

// The second path's table lies in between, padded to 16 bytes: five inputs take 20 bytes, padded
// to 32.
const int32_t* FirstPathSizes(const void* data)
{
    const uint32_t padded = (4u * uint32_t(HeaderInputCount(data)) + 15u) & ~15u;
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(SecondPathSizes(data)) + padded);
}

// Rounding keeps the solver's part on a 16-byte boundary when scratch starts on one, as its __m128
// cells need. With 8-byte pointers, three inputs take 24 bytes, rounded to 32.
uint32_t InputTableBytes(int32_t inputCount)
{
    return (kInputEntryBytes * uint32_t(inputCount) + 15u) & ~15u;
}
} // namespace cubemap_gather

namespace
{
const uint8_t kCubemapNullId[16] = {};

// The reference store: the general encoder, any encoding (one without texels
// stores nothing).
struct CubemapEncoderStore
{
    const CubemapGatherTask* task;
    uint32_t texelBytes;
    uint32_t TexelBytes() const { return texelBytes; }
    void operator()(__m128 value, uint8_t* at) const
    {
        const uint64_t packed = EncodeTexel(value, task->encoding, task->channelOrder);
        if (texelBytes)
            std::memcpy(at, &packed, texelBytes);
    }
};
} // namespace

bool SolveCubemapGather(const void* data, const CubemapGatherTask* task, void* scratch,
                        LightingBuffer* const* inputs, int32_t* texelCount)
{
    const CubemapEncoderStore store{task, GetEncodedTexelSize(task->encoding)};
    return cubemap_gather::SolveWith(store, data, task, scratch, inputs, texelCount);
}

// An id mismatch fails the whole build, while a wrong texel count just drops that input to null. A
// null id gives a null entry here, as this path has no default input.
bool BuildCubemapGatherInputs(const void* data, const CubemapGatherTask* task, LightingBuffer** table)
{
    using namespace cubemap_gather;
    const int32_t count = HeaderInputCount(data);
    const uint8_t* ids = InputIds(data);
    const int32_t* sizes = FirstPathSizes(data);
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* id = ids + 16 * i;
        LightingBuffer* entry =
            std::memcmp(id, kCubemapNullId, 16) == 0 || !task->inputs ? nullptr : task->inputs[i];
        if (entry && std::memcmp(entry->id, id, 16) != 0)
        {
            LightingReport(ReportSeverity::Error, kernel_texts::kGatherInputIdMismatch, i);
            return false;
        }
        if (entry && entry->texelCount != sizes[i])
            entry = nullptr;
        table[i] = entry;
    }
    return true;
}

int32_t ResolveCubemapGatherInputs(const void* data, const CubemapGatherTask* task, LightingBuffer** table)
{
    using namespace cubemap_gather;
    const int32_t count = HeaderInputCount(data);
    const uint8_t* ids = InputIds(data);
    const int32_t* sizes = SecondPathSizes(data);
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* id = ids + 16 * i;
        const bool isDefault = std::memcmp(id, kCubemapNullId, 16) == 0;
        LightingBuffer* entry = isDefault             ? task->defaultInput
                                : task->inputsByIndex ? task->inputsByIndex[i]
                                                      : nullptr;
        table[i] = entry;
        if (!entry)
            continue;
        if (!isDefault && std::memcmp(entry->id, id, 16) != 0)
            return 1;
        const uint32_t size = GetOutputTexelSize(entry->texelFormat);
        // The buffer's byte size includes its own header, so that is taken off before dividing.
        // The table stores count - 1: 256 texels match a stored 255. A format with texel size 0
        // skips the check.
        if (size && (entry->byteSize - int32_t(sizeof(LightingBuffer))) / int32_t(size) != sizes[i] + 1)
        {
            table[i] = nullptr;
            // A wrongly sized ordinary input is solved as zero, but the default input may stand
            // for many ids, so its mismatch ends the run.
            if (isDefault)
                return 2;
        }
    }
    return 0;
}

namespace
{
bool CubemapRunSolver(const void* data, const CubemapGatherTask* task, void* scratch, int32_t* texelCount)
{
    using namespace cubemap_gather;
    // Must use the same rounded table size as GetCubeMapWorkSize, or the solver's cells would
    // overlap the table or run past the end of scratch.
    uint8_t* solverScratch = static_cast<uint8_t*>(scratch) + InputTableBytes(HeaderInputCount(data));
    LightingBuffer* const* table = static_cast<LightingBuffer* const*>(scratch);
    if (task->object->fastSolveFlag != 0)
        return SolveCubemapGatherFast(data, task, solverScratch, table, texelCount);
    return SolveCubemapGather(data, task, solverScratch, table, texelCount);
}
} // namespace

bool RunCubemapGather(const CubemapGatherTask* task, void* scratch, int32_t* texelCount)
{
    KernelProfileScope profile;
    const void* data = task->object->gatherData;
    if (!BuildCubemapGatherInputs(data, task, static_cast<LightingBuffer**>(scratch)))
        return false;
    return CubemapRunSolver(data, task, scratch, texelCount);
}

bool RunCubemapGatherWithDefaultInput(const CubemapGatherTask* task, void* scratch, int32_t* texelCount)
{
    KernelProfileScope profile;
    const void* data = task->object->gatherData;
    const int32_t code = ResolveCubemapGatherInputs(data, task, static_cast<LightingBuffer**>(scratch));
    if (code == 1)
    {
        LightingReport(ReportSeverity::Error, "%s", kernel_texts::kGatherDefaultInputMismatch);
        return false;
    }
    if (code == 2)
    {
        LightingReport(ReportSeverity::Error, "%s", kernel_texts::kGatherDefaultInputSize);
        return false;
    }
    return CubemapRunSolver(data, task, scratch, texelCount);
}

uint64_t GetCubeMapWorkSize(const CubemapDataObject* object)
{
    if (!object || object->kind != kCubemapDataObjectKind)
        return ~uint64_t(0);
    const uint64_t n = uint64_t(object->faceSize > 0 ? object->faceSize : 0);
    const uint64_t quarter = n * n / 4;
    // The half-size level has n * n / 4 cells per face, and six faces of 16-byte cells make 96
    // bytes. A face size of 128 needs 4096 * 96 = 393216 bytes; the minimum of one cell covers
    // tiny faces.
    uint64_t bytes = (quarter > 1 ? quarter : 1) * 96;
    if (object->gatherData)
    {
        bytes += cubemap_gather::InputTableBytes(cubemap_gather::HeaderInputCount(object->gatherData));
        // One four-float vector per sample of the largest record, since the solver reuses the same
        // gather array for each record.
        bytes += 16 * uint64_t(object->maxGatherSamples > 0 ? object->maxGatherSamples : 0);
    }
    return bytes;
}
