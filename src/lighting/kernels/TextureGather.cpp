#include "lighting/kernels/TextureGather.h"

#include "lighting/kernels/GatherResolve.h"
#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <cstring>

const uint8_t kEnvironmentSystemId[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
const uint8_t kInvalidSystemId[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace texture_gather
{
uint32_t InputTableBytes(int32_t inputCount)
{
    return (uint32_t(sizeof(void*)) * uint32_t(inputCount) + 15u) & ~15u;
}
} // namespace texture_gather

namespace
{
constexpr uint32_t kInputHashSeed = 0xFAFAFAFAu;

inline __m128 TextureLoadTexel(const LightingBuffer* input, uint32_t size, uint32_t index)
{
    const uint8_t* texel = input->Texels();
    if (size == 16)
        return _mm_loadu_ps(reinterpret_cast<const float*>(texel + 16 * size_t(index)));
    if (size == 8)
    {
        uint16_t h[4];
        std::memcpy(h, texel + 8 * size_t(index), 8);
        return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]),
                           HalfBitsToFloat(h[3]));
    }
    return _mm_setzero_ps();
}

inline float TextureLane(__m128 v, int lane)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[lane];
}
} // namespace

bool UpdateInputHash(LightingBuffer* const* buffers, int32_t count, uint32_t* storedHash)
{
    uint32_t h = kInputHashSeed;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t words[4];
        std::memcpy(words, buffers[i] ? buffers[i]->id : kInvalidSystemId, 16);
        h = HashWords(words, 4, h);
    }
    if (h == *storedHash)
        return false;
    *storedHash = h;
    return true;
}

int32_t MatchInputBuffer(const uint8_t* expectedId, LightingBuffer* environmentBuffer,
                         LightingBuffer* candidate, int32_t expectedEntries, LightingBuffer** outBuffer)
{
    const bool environment = std::memcmp(expectedId, kEnvironmentSystemId, 16) == 0;
    if (environment)
        candidate = environmentBuffer;
    *outBuffer = candidate;
    if (!candidate)
        return 0;
    if (std::memcmp(candidate->id, expectedId, 16) != 0)
        return 1;
    const uint32_t size = GetOutputTexelSize(candidate->texelFormat);
    if (size &&
        (candidate->byteSize - int32_t(sizeof(LightingBuffer))) / int32_t(size) != expectedEntries + 1)
    {
        *outBuffer = nullptr;
        return environment ? 2 : 0;
    }
    return 0;
}

bool SolveTextureGather(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                        void* scratch, int32_t* texelsWritten)
{
    using namespace texture_gather;
    *texelsWritten = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    float threshold = task->changeThreshold;
    uint32_t* storedHash = reinterpret_cast<uint32_t*>(task->recordChange + header.recordCount);
    if (UpdateInputHash(inputs, header.inputCount, storedHash))
        threshold = -1.0f;
    __m128* gather = static_cast<__m128*>(scratch);
    const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 luminance = _mm_loadu_ps(kLuminanceWeights);
    const __m128 scale = _mm_set1_ps(task->outputScale);
    const uint32_t texelBytes = GetEncodedTexelSize(task->encoding);
    const size_t stride = size_t(task->rowStride);
    uint8_t* out = task->outputTexels;

    const GatherRecord* records = GatherRecords(data);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const GatherRecordView view = ViewGatherRecord(record, true);
        const int32_t f = record.sampleCount;
        __m128 total = _mm_setzero_ps();
        int32_t s = 0;
        for (int32_t i = 0; i < header.inputCount; ++i)
        {
            const int32_t n = view.inputSampleCount[i];
            const LightingBuffer* input = inputs[i];
            if (!input)
            {
                for (int32_t j = 0; j < n; ++j)
                    gather[s + j] = _mm_setzero_ps();
                s += n;
                continue;
            }
            const uint32_t size = GetOutputTexelSize(input->texelFormat);
            __m128 sum = _mm_setzero_ps();
            for (int32_t j = 0; j < n; ++j, ++s)
            {
                const __m128 v = _mm_mul_ps(TextureLoadTexel(input, size, view.texelIndex[s]),
                                            _mm_set1_ps(float(view.sampleWeight[s]) * kWeightScaleCw));
                gather[s] = v;
                sum = _mm_add_ps(sum, v);
            }
            if (input->excludeChangeLane)
                sum = _mm_and_ps(sum, noLane3);
            total = _mm_add_ps(total, sum);
        }
        if (threshold > 0.0f)
        {
            const float previous = task->recordChange[r];
            const float change = TextureLane(total, 3) + (previous > 0.0f ? previous : 0.0f);
            task->recordChange[r] = change;
            __m128 l = _mm_mul_ps(_mm_and_ps(total, noLane3), luminance);
            l = _mm_add_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(2, 3, 0, 1)));
            l = _mm_add_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 0, 3, 2)));
            const float lum = TextureLane(l, 0) + task->changeBias * kChangeBiasCb;
            if (threshold > change / lum)
                continue;
        }
        task->recordChange[r] = -1.0f;
        const int32_t n = record.texelCount;
        *texelsWritten += n;
        const uint16_t* xs = view.Coord(0, n);
        const uint16_t* ys = view.Coord(1, n);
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
                const __m128 value = _mm_mul_ps(_mm_max_ps(sums[i], _mm_setzero_ps()), scale);
                const uint64_t packed = EncodeTexel(value, task->encoding, task->channelOrder);
                if (texelBytes)
                    std::memcpy(out + (size_t(ys[k]) * stride + xs[k]) * texelBytes, &packed, texelBytes);
            }
        }
        if (!texelBytes)
            continue;
        const int32_t c = record.copyCount;
        const uint16_t* copies = view.Coord(0, n) + 2 * n;
        const uint16_t* dstX = copies;
        const uint16_t* dstY = copies + c;
        const uint16_t* srcX = copies + 2 * c;
        const uint16_t* srcY = copies + 3 * c;
        for (int32_t j = 0; j < c; ++j)
            std::memmove(out + (size_t(dstY[j]) * stride + dstX[j]) * texelBytes,
                         out + (size_t(srcY[j]) * stride + srcX[j]) * texelBytes, texelBytes);
    }
    return true;
}

bool RunTextureGather(const TextureGatherTask* task, void* workBuffer, int32_t* texelsWritten,
                      int32_t* elapsed)
{
    KernelProfileScope profile;
    const uint64_t start = ReadPerformanceCounter();
    bool result = false;
    {
        KernelFloatScope floatScope;
        const TextureGatherObject* object = task ? task->object : nullptr;
        const void* data = object ? object->gatherData : nullptr;
        if (!data || !task->outputTexels || !task->recordChange || !workBuffer)
        {
            LightingReport(ReportSeverity::Error, "%s", kernel_texts::kTextureGatherBadTask);
            return false;
        }
        const int32_t width = texture_gather::TextureWidth(data);
        if (task->rowStride < width)
        {
            LightingReport(ReportSeverity::Error, kernel_texts::kTextureGatherRowStride, task->rowStride,
                           width);
            return false;
        }
        LightingBuffer* const* inputs = static_cast<LightingBuffer* const*>(workBuffer);
        uint8_t* scratch =
            static_cast<uint8_t*>(workBuffer) +
            texture_gather::InputTableBytes(static_cast<const GatherDataHeader*>(data)->inputCount);
        const bool fast = object->fastSolveFlag != 0;
        if (!task->directionMaps[0])
            result = fast ? SolveTextureGatherFast(task, data, inputs, scratch, texelsWritten)
                          : SolveTextureGather(task, data, inputs, scratch, texelsWritten);
        else if (!object->directionalCapable)
        {
            LightingReport(ReportSeverity::Error, "%s", kernel_texts::kTextureGatherNoDirectional);
            return false;
        }
        else if (task->directionMapStride < width)
        {
            LightingReport(ReportSeverity::Error, kernel_texts::kTextureGatherDirectionStride,
                           task->directionMapStride, width);
            return false;
        }
        else
            result = fast ? SolveTextureGatherFastDirectional(task, data, inputs, scratch, texelsWritten)
                          : SolveTextureGatherDirectional(task, data, inputs, scratch, texelsWritten);
    }
    const uint64_t ticks = ReadPerformanceCounter() - start;
    const uint64_t frequency = ReadPerformanceFrequency();
    const double scaled = (frequency ? double(ticks) / double(frequency) : 0.0) * texture_gather::kTimeScale +
                          texture_gather::kTimeOffset;
    if (elapsed)
        *elapsed = scaled > texture_gather::kTimeLimit ? -1 : int32_t(scaled);
    return result;
}
