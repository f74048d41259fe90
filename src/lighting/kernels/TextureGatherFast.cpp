/*
 * Solves colour texels from 4-bit weight codes with SSE arithmetic. For each record the shared
 * loop gathers weighted samples, tests the accumulated change, transposes the samples into colour
 * components, and then resolves, encodes and copies texels. FastColourForm plugs these steps into
 * that loop, and the same steps are exposed separately through texture_gather_fast_parts. The
 * order is binding: resolving expects samples that are already zero-padded to a multiple of
 * sixteen and transposed. State kept between calls is the task's recordChange, one float per
 * record.
 */
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/kernels/TextureGatherFastParts.h"
#include "lighting/kernels/TextureGatherSolve.h"
#include "lighting/runtime/base/LightingThread.h"

#include <cstring>

std::atomic<int32_t> g_TextureGatherFastCalls{0};
uint8_t g_DisableFusedKernels = 0;

// The coordinate array holds n texel x, n texel y, then four runs of c copy coordinates. With n =
// 5 and c = 3 the destination x start at 10, destination y at 13, source x at 16 and source y at
// 19.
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

namespace texture_gather_fast_parts
{
inline float FastTextureHorizontalSum(__m128 v)
{
    // Adds lanes 0 + 2 and 1 + 3 first, then the two sums; another order could round differently.
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}

// Eight gathered samples into component vectors: red, green, blue of the
// even samples in vectors 0 to 2, of the odd ones in 4 to 6; 3 and 7 stay.
inline void FastTextureTranspose(__m128* g)
{
    // All eight inputs are copied out first because the results overwrite them. Samples 0, 2, 4, 6
    // become the even vectors and 1, 3, 5, 7 the odd ones; the samples' fourth lane is dropped.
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
    // Eight bytes are read however short the row is, so they must be readable. Codes past the last
    // sample do no harm to the sum, as they multiply the zero vectors that pad the gather.
    uint64_t bytes;
    std::memcpy(&bytes, row, 8);
    const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(bytes)), _mm_setzero_si128());
    const __m128i low = _mm_and_si128(wide, _mm_set1_epi16(0x0F));
    // The bytes were widened with zeros, so the shift alone isolates the high code. Byte 0xA3
    // gives 3 for the even sample and 10 for the odd one, squared to 9 and 100; the largest
    // square, 225, fits 16 bits.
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

__m128 GatherRecordSamples(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                           int32_t sampleCount, __m128* gather)
{
    const __m128 total =
        texture_gather::GatherSamples(view, inputCount, inputs, texture_gather_fast::kWeightScaleCn, gather);
    // Twenty samples are padded up to index 31, sixteen need no padding. Without this, values left
    // in the scratch by an earlier record would enter the sums.
    for (int32_t j = sampleCount; j < 16 * ((sampleCount + 15) / 16); ++j)
        gather[j] = _mm_setzero_ps();
    return total;
}

bool RecordSkipped(const TextureGatherTask* task, int32_t r, float threshold, __m128 total)
{
    // Also taken for a threshold that is not a number and for the -1 that forces a full recompute;
    // recordChange is left alone here.
    if (!(threshold > 0.0f))
        return false;
    const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    // A negative entry marks a record recomputed last time and counts as zero. The new sum is
    // stored before the test, so small changes add up over calls: with a threshold of 0.1 and lum
    // 10, a change of 0.6 is skipped (0.06), and a second one recomputes (0.12).
    const float previous = task->recordChange[r];
    const float change = texture_gather::Lane(total, 3) + (previous > 0.0f ? previous : 0.0f);
    task->recordChange[r] = change;
    // Lane 3 of the total carries the change, not a colour, so it is masked out of the luminance.
    const float lum =
        FastTextureHorizontalSum(_mm_mul_ps(_mm_and_ps(total, noLane3), _mm_loadu_ps(texture_gather::kLuminanceWeights))) +
        task->changeBias * texture_gather::kChangeBiasCb;
    // A quotient that is not a number recomputes.
    return threshold > change / lum;
}

void TransposeRecord(__m128* gather, int32_t sampleCount, bool luminance)
{
    // Counts groups of eight, an even number: 20 samples give four groups, which covers the
    // padding too.
    const int32_t groups = 2 * ((sampleCount + 15) / 16);
    for (int32_t g = 0; g < groups; ++g)
    {
        __m128* v = gather + 8 * g;
        FastTextureTranspose(v);
        if (!luminance)
            continue;
        using namespace texture_directional_fast;
        for (int half = 0; half < 2; ++half)
        {
            const __m128* c = v + 4 * half;
            v[4 * half + 3] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], _mm_set1_ps(kLuminanceLy[0])),
                                                    _mm_mul_ps(c[1], _mm_set1_ps(kLuminanceLy[1]))),
                                         _mm_mul_ps(c[2], _mm_set1_ps(kLuminanceLy[2])));
        }
    }
}

__m128 ResolveTexel(const uint8_t* row, int32_t sampleCount, const __m128* gather, float scale)
{
    const int32_t blocks = (sampleCount + 15) / 16;
    __m128 red = _mm_setzero_ps(), green = _mm_setzero_ps(), blue = _mm_setzero_ps();
    for (int32_t b = 0; b < blocks; ++b)
    {
        __m128 w[4];
        // Each block pairs eight row bytes with sixteen gather vectors. Components 0, 1 and 2 of
        // each half are read; vectors 3 and 7 are not, so both forms of TransposeRecord suit this
        // function.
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
    const __m128 value = _mm_setr_ps(FastTextureHorizontalSum(red), FastTextureHorizontalSum(green),
                                     FastTextureHorizontalSum(blue), 0.0f);
    // The maximum returns its second operand when the first is not a number, so such a sum becomes
    // zero like a negative one.
    return _mm_mul_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(scale));
}

void StoreTexel(const TextureGatherTask* task, __m128 value, int32_t x, int32_t y)
{
    // An encoding without texels has size 0 and stores nothing. The row stride counts texels, not
    // bytes.
    if (GetEncodedTexelSize(task->encoding))
        FastTextureStore(value, task->encoding, task->channelOrder, task->outputTexels,
                         size_t(y) * size_t(task->rowStride) + size_t(x));
}

void ResolveTexels(const TextureGatherTask* task, const GatherRecordView& view, const GatherRecord& record,
                   const __m128* gather, int32_t from, int32_t to, const uint16_t* xs, const uint16_t* ys)
{
    const int32_t f = record.sampleCount;
    // Two codes share a byte and an odd count rounds up: 5 samples take 3 bytes. Rows, xs and ys
    // are all indexed by k itself, not by its distance from the first texel.
    const size_t rowBytes = (size_t(f) + 1) / 2;
    for (int32_t k = from; k < to; ++k)
        StoreTexel(task, ResolveTexel(view.weightMatrix + size_t(k) * rowBytes, f, gather, task->outputScale), xs[k],
                   ys[k]);
}

void SquaredCodeVectors(const uint8_t* row, int32_t block, __m128 out[4])
{
    FastTextureWeights(row + 8 * block, out);
}
} // namespace texture_gather_fast_parts

namespace
{
// Weight codes, samples weighted by Cn, resolved sixteen at a time after the
// transposition, the encoder's steps in the store.
struct FastColourForm
{
    const TextureGatherTask* task;
    __m128 Gather(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                  int32_t sampleCount, __m128* gather) const
    {
        return texture_gather_fast_parts::GatherRecordSamples(view, inputCount, inputs, sampleCount, gather);
    }
    bool Skipped(const TextureGatherTask*, int32_t r, float threshold, __m128 total) const
    {
        return texture_gather_fast_parts::RecordSkipped(task, r, threshold, total);
    }
    void Prepare(__m128* gather, int32_t sampleCount) const
    {
        texture_gather_fast_parts::TransposeRecord(gather, sampleCount, false);
    }
    void Texels(const GatherRecordView& view, const GatherRecord& record, const __m128* gather, int32_t from,
                int32_t to, const uint16_t* xs, const uint16_t* ys) const
    {
        texture_gather_fast_parts::ResolveTexels(task, view, record, gather, from, to, xs, ys);
    }
};
} // namespace

bool SolveTextureGatherFast(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                            void* scratch, int32_t* texelsWritten)
{
    // Relaxed order is enough for a plain count; it orders no other memory.
    g_TextureGatherFastCalls.fetch_add(1, std::memory_order_relaxed);
    // The fused path needs FMA4, which this build does not carry: both choices
    // run the plain multiplies and adds, which give the specified results.
    const bool fused = (QueryProcessorFeatures() & kLightingCpuFma4) != 0 && g_DisableFusedKernels == 0;
    (void)fused;
    // Every record reuses the scratch from its start, so it must be 16-byte aligned and hold the
    // largest sample count rounded up to sixteen: 20 samples need 32 vectors, 512 bytes.
    return texture_gather::SolveColour(FastColourForm{task}, task, data, inputs, scratch, texelsWritten);
}
