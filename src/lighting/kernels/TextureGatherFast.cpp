#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/runtime/base/LightingThread.h"

#include <cstring>

std::atomic<int32_t> g_TextureGatherFastCalls{0};
uint8_t g_DisableFusedKernels = 0;

const uint16_t* GetCopyDstX(const GatherRecord& record)
{
    const GatherRecordView view = ViewGatherRecord(record, true);
    return view.Coord(0, record.texelCount) + 2 * uint32_t(record.texelCount);
}

const uint16_t* GetCopyDstY(const GatherRecord& record)
{
    return GetCopyDstX(record) + record.copyCount;
}

const uint16_t* GetCopySrcX(const GatherRecord& record)
{
    return GetCopyDstX(record) + 2 * uint32_t(record.copyCount);
}

const uint16_t* GetCopySrcY(const GatherRecord& record)
{
    return GetCopyDstX(record) + 3 * uint32_t(record.copyCount);
}

namespace
{
inline __m128 FastTextureLoad(const LightingBuffer* input, uint32_t size, uint32_t index)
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

inline float FastTextureLane(__m128 v, int lane)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[lane];
}

inline float FastTextureHorizontalSum(__m128 v)
{
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}

// Eight gathered samples into component vectors: red, green, blue of the
// even samples in vectors 0 to 2, of the odd ones in 4 to 6; 3 and 7 stay.
inline void FastTextureTranspose(__m128* g)
{
    __m128 even0 = g[0], even1 = g[2], even2 = g[4], even3 = g[6];
    __m128 odd0 = g[1], odd1 = g[3], odd2 = g[5], odd3 = g[7];
    _MM_TRANSPOSE4_PS(even0, even1, even2, even3);
    _MM_TRANSPOSE4_PS(odd0, odd1, odd2, odd3);
    g[0] = even0;
    g[1] = even1;
    g[2] = even2;
    g[4] = odd0;
    g[5] = odd1;
    g[6] = odd2;
}

// The sixteen squared codes of eight row bytes, as floats: the even and odd
// samples of the block's first group, then of its second.
inline void FastTextureWeights(const uint8_t* row, __m128 w[4])
{
    uint64_t bytes;
    std::memcpy(&bytes, row, 8);
    const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(bytes)), _mm_setzero_si128());
    const __m128i low = _mm_and_si128(wide, _mm_set1_epi16(0x0F));
    const __m128i high = _mm_srli_epi16(wide, 4);
    const __m128i lowSquared = _mm_mullo_epi16(low, low);
    const __m128i highSquared = _mm_mullo_epi16(high, high);
    w[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lowSquared, _mm_setzero_si128()));
    w[1] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(highSquared, _mm_setzero_si128()));
    w[2] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lowSquared, _mm_setzero_si128()));
    w[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(highSquared, _mm_setzero_si128()));
}

inline void FastTextureStore(__m128 value, uint32_t encoding, int32_t channelOrder, uint8_t* out, size_t index)
{
    // The encoder's own steps, per texel.
    EncodeOutputTexel(value, encoding, 0, out + index * GetEncodedTexelSize(encoding), channelOrder);
}
} // namespace

bool SolveTextureGatherFast(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                            void* scratch, int32_t* texelsWritten)
{
    using namespace texture_gather;
    g_TextureGatherFastCalls.fetch_add(1, std::memory_order_relaxed);
    // The fused path needs FMA4, which this build does not carry: both choices
    // run the plain multiplies and adds, which give the specified results.
    const bool fused = (QueryProcessorFeatures() & kLightingCpuFma4) != 0 && g_DisableFusedKernels == 0;
    (void)fused;
    *texelsWritten = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    float threshold = task->changeThreshold;
    uint32_t* storedHash = reinterpret_cast<uint32_t*>(task->recordChange + header.recordCount);
    if (UpdateInputHash(inputs, header.inputCount, storedHash))
        threshold = -1.0f;
    __m128* gather = static_cast<__m128*>(scratch);
    const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 luminance = _mm_loadu_ps(kLuminanceWeights);
    const float scale = task->outputScale;
    const uint32_t texelBytes = GetEncodedTexelSize(task->encoding);
    const size_t stride = size_t(task->rowStride);
    uint8_t* out = task->outputTexels;

    const GatherRecord* records = GatherRecords(data);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const GatherRecordView view = ViewGatherRecord(record, true);
        const int32_t f = record.sampleCount;
        const int32_t blocks = (f + 15) / 16;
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
                const __m128 v = _mm_mul_ps(FastTextureLoad(input, size, view.texelIndex[s]),
                                            _mm_set1_ps(float(view.sampleWeight[s]) * texture_gather_fast::kWeightScaleCn));
                gather[s] = v;
                sum = _mm_add_ps(sum, v);
            }
            if (input->excludeChangeLane)
                sum = _mm_and_ps(sum, noLane3);
            total = _mm_add_ps(total, sum);
        }
        for (int32_t j = f; j < 16 * blocks; ++j)
            gather[j] = _mm_setzero_ps();
        if (threshold > 0.0f)
        {
            const float previous = task->recordChange[r];
            const float change = FastTextureLane(total, 3) + (previous > 0.0f ? previous : 0.0f);
            task->recordChange[r] = change;
            const float lum = FastTextureHorizontalSum(_mm_mul_ps(_mm_and_ps(total, noLane3), luminance)) +
                              task->changeBias * kChangeBiasCb;
            // A quotient that is not a number recomputes.
            if (threshold > change / lum)
                continue;
        }
        task->recordChange[r] = -1.0f;
        for (int32_t g = 0; g < 2 * blocks; ++g)
            FastTextureTranspose(gather + 8 * g);
        const int32_t n = record.texelCount;
        *texelsWritten += n;
        const uint16_t* xs = view.Coord(0, n);
        const uint16_t* ys = view.Coord(1, n);
        const size_t rowBytes = (size_t(f) + 1) / 2;
        for (int32_t k = 0; k < n; ++k)
        {
            const uint8_t* row = view.weightMatrix + size_t(k) * rowBytes;
            __m128 red = _mm_setzero_ps(), green = _mm_setzero_ps(), blue = _mm_setzero_ps();
            for (int32_t b = 0; b < blocks; ++b)
            {
                __m128 w[4];
                FastTextureWeights(row + 8 * b, w);
                const __m128* g0 = gather + 16 * b;
                const __m128* g1 = g0 + 8;
                red = _mm_add_ps(red, _mm_add_ps(_mm_add_ps(_mm_mul_ps(w[0], g0[0]), _mm_mul_ps(w[1], g0[4])),
                                                 _mm_add_ps(_mm_mul_ps(w[2], g1[0]), _mm_mul_ps(w[3], g1[4]))));
                green = _mm_add_ps(green, _mm_add_ps(_mm_add_ps(_mm_mul_ps(w[0], g0[1]), _mm_mul_ps(w[1], g0[5])),
                                                     _mm_add_ps(_mm_mul_ps(w[2], g1[1]), _mm_mul_ps(w[3], g1[5]))));
                blue = _mm_add_ps(blue, _mm_add_ps(_mm_add_ps(_mm_mul_ps(w[0], g0[2]), _mm_mul_ps(w[1], g0[6])),
                                                   _mm_add_ps(_mm_mul_ps(w[2], g1[2]), _mm_mul_ps(w[3], g1[6]))));
            }
            __m128 value = _mm_setr_ps(FastTextureHorizontalSum(red), FastTextureHorizontalSum(green),
                                       FastTextureHorizontalSum(blue), 0.0f);
            value = _mm_mul_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(scale));
            if (texelBytes)
                FastTextureStore(value, task->encoding, task->channelOrder, out, size_t(ys[k]) * stride + xs[k]);
        }
        if (!texelBytes)
            continue;
        const uint16_t* dstX = GetCopyDstX(record);
        const uint16_t* dstY = GetCopyDstY(record);
        const uint16_t* srcX = GetCopySrcX(record);
        const uint16_t* srcY = GetCopySrcY(record);
        for (int32_t j = 0; j < record.copyCount; ++j)
            std::memmove(out + (size_t(dstY[j]) * stride + dstX[j]) * texelBytes,
                         out + (size_t(srcY[j]) * stride + srcX[j]) * texelBytes, texelBytes);
    }
    return true;
}
