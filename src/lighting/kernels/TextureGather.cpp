/*
 * Runs a lightmap texture gather and holds the steps that its solvers share. RunTextureGather
 * checks the task, splits the work buffer into input table and scratch, and picks one of four
 * solvers from the first direction map and the object's fast flag. For the plain colour solve,
 * PlainColourForm supplies the steps: weigh the input texels into sample vectors, test whether a
 * record changed enough, and resolve weight rows into output texels. The task's recordChange array
 * carries state from call to call, with the input hash in the slot after the last record.
 */
#include "lighting/kernels/TextureGather.h"
#include "lighting/kernels/TextureGatherSolve.h"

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
    // Rounding up to 16 keeps the vectors behind the table aligned, provided the work buffer
    // itself is: three 8-byte pointers take 24 bytes, so the scratch starts at byte 32.
    return (uint32_t(sizeof(void*)) * uint32_t(inputCount) + 15u) & ~15u;
}
} // namespace texture_gather

namespace
{
constexpr uint32_t kInputHashSeed = 0xFAFAFAFAu;
} // namespace

bool UpdateInputHash(LightingBuffer* const* buffers, int32_t count, uint32_t* storedHash)
{
    uint32_t h = kInputHashSeed;
    // Each id is hashed with the previous result as seed, which makes the order of the table count
    // as well as its ids. An empty table hashes to the seed itself.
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
    // For the environment id the caller's candidate is ignored, even when it is set.
    if (environment)
        candidate = environmentBuffer;
    *outBuffer = candidate;
    if (!candidate)
        return 0;
    // On this return *outBuffer already holds the mismatched buffer, so a caller has to look at
    // the result before using it.
    if (std::memcmp(candidate->id, expectedId, 16) != 0)
        return 1;
    const uint32_t size = GetOutputTexelSize(candidate->texelFormat);
    // The buffer must hold one entry more than expected: 100 expected entries of 8 bytes need 808
    // bytes after the header. The test on size also keeps a format of size 0 out of the division.
    if (size &&
        (candidate->byteSize - int32_t(sizeof(LightingBuffer))) / int32_t(size) != expectedEntries + 1)
    {
        *outBuffer = nullptr;
        return environment ? 2 : 0;
    }
    return 0;
}

namespace texture_gather
{
__m128 GatherSamples(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                     float weightScale, __m128* gather)
{
    const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 total = _mm_setzero_ps();
    int32_t s = 0;
    for (int32_t i = 0; i < inputCount; ++i)
    {
        const int32_t n = view.inputSampleCount[i];
        const LightingBuffer* input = inputs[i];
        if (!input)
        {
            // A missing input still takes up its sample slots. Without the zeros and the step in
            // s, the samples of later inputs would no longer line up with their texel indices,
            // sample weights and weight columns.
            for (int32_t j = 0; j < n; ++j)
                gather[s + j] = _mm_setzero_ps();
            s += n;
            continue;
        }
        const uint32_t size = GetOutputTexelSize(input->texelFormat);
        __m128 sum = _mm_setzero_ps();
        for (int32_t j = 0; j < n; ++j, ++s)
        {
            const __m128 v = _mm_mul_ps(LoadInputTexel(input, size, view.texelIndex[s]),
                                        _mm_set1_ps(float(view.sampleWeight[s]) * weightScale));
            gather[s] = v;
            sum = _mm_add_ps(sum, v);
        }
        // Only the total loses lane 3, so this input adds nothing to the change test; its vectors
        // in gather keep the lane.
        if (input->excludeChangeLane)
            sum = _mm_and_ps(sum, noLane3);
        total = _mm_add_ps(total, sum);
    }
    return total;
}

float CallThreshold(const TextureGatherTask* task, int32_t recordCount, int32_t inputCount,
                    LightingBuffer* const* inputs)
{
    // Reading the threshold also stores the new hash, so it is read once per solve: a second call
    // would find the hashes equal and miss the change. The -1 it gives for a changed table makes
    // the change tests keep every record.
    uint32_t* storedHash = reinterpret_cast<uint32_t*>(task->recordChange + recordCount);
    return UpdateInputHash(inputs, inputCount, storedHash) ? -1.0f : task->changeThreshold;
}

void StoreResolvedTexel(const TextureGatherTask* task, uint32_t texelBytes, __m128 sum, int32_t x, int32_t y)
{
    if (!texelBytes)
        return;
    // With zero as the second operand, a NaN lane becomes 0 here just as a negative one does.
    const __m128 value = _mm_mul_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(task->outputScale));
    const uint64_t packed = EncodeTexel(value, task->encoding, task->channelOrder);
    // The stride counts texels, not bytes: x 3, y 2 with a stride of 64 and 4-byte texels lands at
    // (128 + 3) x 4 = 524.
    std::memcpy(task->outputTexels + (size_t(y) * size_t(task->rowStride) + size_t(x)) * texelBytes, &packed,
                texelBytes);
}

void ResolveWeightRows(const TextureGatherTask* task, const GatherRecordView& view, const GatherRecord& record,
                       const __m128* gather, int32_t from, int32_t to, const uint16_t* xs, const uint16_t* ys)
{
    const uint32_t texelBytes = GetEncodedTexelSize(task->encoding);
    gather_resolve::ResolveRows(view.weightMatrix, size_t(record.sampleCount), from, to, gather,
                                [&](int32_t k, __m128 sum) { StoreResolvedTexel(task, texelBytes, sum, xs[k], ys[k]); });
}
} // namespace texture_gather

namespace
{
// Weight bytes, samples weighted by Cw, the general encoder.
struct PlainColourForm
{
    const TextureGatherTask* task;
    __m128 Gather(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs, int32_t,
                  __m128* gather) const
    {
        return texture_gather::GatherSamples(view, inputCount, inputs, texture_gather::kWeightScaleCw, gather);
    }
    bool Skipped(const TextureGatherTask*, int32_t r, float threshold, __m128 total) const
    {
        using namespace texture_gather;
        // Leaves before recordChange is touched; a threshold of 0 or below means the record is
        // solved.
        if (!(threshold > 0.0f))
            return false;
        const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        const float previous = task->recordChange[r];
        // Small changes add up over skipped calls: 0.03 stored and 0.02 new give 0.05. The -1 left
        // by a solve counts as 0, so the sum starts afresh.
        const float change = Lane(total, 3) + (previous > 0.0f ? previous : 0.0f);
        task->recordChange[r] = change;
        __m128 l = _mm_mul_ps(_mm_and_ps(total, noLane3), _mm_loadu_ps(kLuminanceWeights));
        // Two shuffles add all four lanes: first within each pair, then across the pairs.
        l = _mm_add_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(2, 3, 0, 1)));
        l = _mm_add_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 0, 3, 2)));
        const float lum = Lane(l, 0) + task->changeBias * kChangeBiasCb;
        // If change and luminance are both 0 the quotient is NaN, the comparison is false and the
        // record is solved.
        return threshold > change / lum;
    }
    // Plain weight rows read the sample vectors in the order GatherSamples leaves them, so nothing
    // is rearranged.
    void Prepare(__m128*, int32_t) const {}
    void Texels(const GatherRecordView& view, const GatherRecord& record, const __m128* gather, int32_t from,
                int32_t to, const uint16_t* xs, const uint16_t* ys) const
    {
        texture_gather::ResolveWeightRows(task, view, record, gather, from, to, xs, ys);
    }
};
} // namespace

bool SolveTextureGather(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                        void* scratch, int32_t* texelsWritten)
{
    return texture_gather::SolveColour(PlainColourForm{task}, task, data, inputs, scratch, texelsWritten);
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
        // Has to come before the width is read, since that reads the header of data. This and the
        // other early returns leave *elapsed and *texelsWritten as they were.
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
    // Taken after the inner block, so the time includes the closing of the float scope. 30000
    // ticks at 10 MHz give 3000; a frequency of 0 gives 0.
    const uint64_t ticks = ReadPerformanceCounter() - start;
    const uint64_t frequency = ReadPerformanceFrequency();
    const double scaled = (frequency ? double(ticks) / double(frequency) : 0.0) * texture_gather::kTimeScale +
                          texture_gather::kTimeOffset;
    if (elapsed)
        *elapsed = scaled > texture_gather::kTimeLimit ? -1 : int32_t(scaled);
    return result;
}
