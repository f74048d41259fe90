#include "lighting/kernels/CubemapGather.h"

#include "lighting/kernels/GatherResolve.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cstring>

namespace cubemap_gather
{
const uint8_t* InputIds(const void* data)
{
    return reinterpret_cast<const uint8_t*>(GatherRecords(data) + HeaderRecordCount(data));
}

const int32_t* SecondPathSizes(const void* data)
{
    return reinterpret_cast<const int32_t*>(InputIds(data) + 16 * HeaderInputCount(data));
}

const int32_t* FirstPathSizes(const void* data)
{
    const uint32_t padded = (4u * uint32_t(HeaderInputCount(data)) + 15u) & ~15u;
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(SecondPathSizes(data)) + padded);
}

uint32_t InputTableBytes(int32_t inputCount)
{
    return (kInputEntryBytes * uint32_t(inputCount) + 15u) & ~15u;
}
} // namespace cubemap_gather

namespace
{
const uint8_t kCubemapNullId[16] = {};

// Four binary16 values converted exactly.
inline __m128 CubemapLoadHalfTexel(const uint8_t* texel)
{
    uint16_t h[4];
    std::memcpy(h, texel, 8);
    return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]),
                       HalfBitsToFloat(h[3]));
}

inline void CubemapStoreTexel(__m128 value, const CubemapGatherTask* task, uint32_t texelBytes, uint8_t* at)
{
    const uint64_t packed = EncodeTexel(value, task->encoding, task->channelOrder);
    if (texelBytes)
        std::memcpy(at, &packed, texelBytes);
}
} // namespace

bool SolveCubemapGather(const void* data, const CubemapGatherTask* task, void* scratch,
                        LightingBuffer* const* inputs, int32_t* texelCount)
{
    using namespace cubemap_gather;
    *texelCount = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    const int32_t w = header.sizeWord;
    int32_t levels = 0;
    for (int32_t t = w; t >= 2; t >>= 1)
        ++levels;
    const int32_t faceMask = w - 1;
    const bool mip = task->mipFlag != 0 && w > 1;
    int32_t h = w >> 1;
    __m128* mipScratch = static_cast<__m128*>(scratch);
    __m128* gather = mip ? mipScratch + 6 * h * h : mipScratch;
    if (mip)
        for (int32_t i = 0; i < 6 * h * h; ++i)
            mipScratch[i] = _mm_setzero_ps();
    const __m128 scale = _mm_setr_ps(task->outputScale, task->outputScale, task->outputScale, 1.0f);
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 one3 = _mm_and_ps(lane3, _mm_set1_ps(1.0f));
    const __m128 fallback = _mm_loadu_ps(kFallbackTexel);
    const __m128 box = _mm_set1_ps(kBoxWeightQ);
    const uint32_t texelBytes = GetEncodedTexelSize(task->encoding);

    const GatherRecord* records = GatherRecords(data);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const GatherRecordView view = ViewGatherRecord(record, false);
        const int32_t f = record.sampleCount;
        int32_t g = 0;
        for (int32_t i = 0; i < header.inputCount; ++i)
        {
            const int32_t n = view.inputSampleCount[i];
            const LightingBuffer* input = inputs[i];
            if (!input)
            {
                for (int32_t s = 0; s < n; ++s)
                    gather[g + s] = _mm_setzero_ps();
                g += n;
                continue;
            }
            const uint32_t size = GetOutputTexelSize(input->texelFormat);
            const uint8_t* texels = input->Texels();
            for (int32_t s = 0; s < n; ++s, ++g)
            {
                __m128 t = fallback;
                if (size == 16)
                    t = _mm_loadu_ps(
                        reinterpret_cast<const float*>(texels + 16 * size_t(view.texelIndex[g])));
                else if (size == 8)
                    t = CubemapLoadHalfTexel(texels + 8 * size_t(view.texelIndex[g]));
                t = _mm_or_ps(_mm_andnot_ps(lane3, t), one3);
                gather[g] = _mm_mul_ps(t, _mm_set1_ps(float(view.sampleWeight[g]) * kWeightScaleC16));
            }
        }
        const int32_t n = record.texelCount;
        *texelCount += n;
        const uint16_t* columns = view.Coord(0, n);
        const uint16_t* rows = view.Coord(1, n);
        for (int32_t k = 0; k < n;)
        {
            __m128 sums[4];
            const uint8_t* weights = view.weightMatrix + size_t(k) * size_t(f);
            int32_t rowCount = 1;
            if (k + 4 <= n)
            {
                gather_resolve::ResolveFourRows(weights, size_t(f), gather, sums);
                rowCount = 4;
            }
            else
                sums[0] = gather_resolve::ResolveOneRow(weights, size_t(f), gather);
            for (int32_t i = 0; i < rowCount; ++i, ++k)
            {
                const __m128 v = _mm_mul_ps(_mm_max_ps(sums[i], _mm_setzero_ps()), scale);
                const int32_t x = columns[k];
                const int32_t row = rows[k];
                const int32_t face = row >> levels;
                const int32_t y = row & faceMask;
                CubemapStoreTexel(v, task, texelBytes, task->faces[face] + size_t(y * w + x) * texelBytes);
                if (mip)
                {
                    __m128& cell = mipScratch[face * h * h + (y >> 1) * h + (x >> 1)];
                    cell = _mm_add_ps(cell, _mm_mul_ps(v, box));
                }
            }
        }
    }
    if (!mip)
        return true;

    int32_t offset = 0;
    const size_t levelOneBase = size_t(w) * size_t(w) * texelBytes;
    int32_t next = 0;
    for (; h >= 2; h >>= 1)
    {
        next = 0;
        const int32_t half = h >> 1;
        for (int32_t face = 0; face < 6; ++face)
        {
            uint8_t* area = task->faces[face] + levelOneBase;
            const __m128* level = mipScratch + face * h * h;
            for (int32_t r = 0; r < half; ++r)
                for (int32_t c = 0; c < half; ++c)
                {
                    const int32_t top = 2 * r * h + 2 * c;
                    const __m128 tl = level[top], tr = level[top + 1];
                    const __m128 bl = level[top + h], br = level[top + h + 1];
                    const int32_t at = offset + 2 * r * h + 2 * c;
                    CubemapStoreTexel(tl, task, texelBytes, area + size_t(at) * texelBytes);
                    CubemapStoreTexel(tr, task, texelBytes, area + size_t(at + 1) * texelBytes);
                    CubemapStoreTexel(bl, task, texelBytes, area + size_t(at + h) * texelBytes);
                    CubemapStoreTexel(br, task, texelBytes, area + size_t(at + h + 1) * texelBytes);
                    mipScratch[next++] = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(tl, tr), bl), br), box);
                }
        }
        offset += h * h;
    }
    for (int32_t face = 0; face < 6; ++face)
        CubemapStoreTexel(mipScratch[face], task, texelBytes,
                          task->faces[face] + levelOneBase + size_t(offset) * texelBytes);
    return true;
}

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
        if (size && (entry->byteSize - int32_t(sizeof(LightingBuffer))) / int32_t(size) != sizes[i] + 1)
        {
            table[i] = nullptr;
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
    uint64_t bytes = (quarter > 1 ? quarter : 1) * 96;
    if (object->gatherData)
    {
        bytes += cubemap_gather::InputTableBytes(cubemap_gather::HeaderInputCount(object->gatherData));
        bytes += 16 * uint64_t(object->maxGatherSamples > 0 ? object->maxGatherSamples : 0);
    }
    return bytes;
}
