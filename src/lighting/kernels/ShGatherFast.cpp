#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/ShGather.h"
#include "lighting/kernels/ShGatherParts.h"

#include <cstring>

using namespace sh_gather_parts;

namespace
{
using namespace sh_gather;

inline __m128 ShFastSplat(__m128 v, int lane)
{
    switch (lane)
    {
    case 0:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    default:
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    }
}

// Four weight bytes as floats.
inline __m128 ShFastFourBytes(__m128i bytes32)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes32, zero), zero));
}

// Each channel's four sums in one register; per input four items at a time
// (their weights in one 16-byte load), then the rest one at a time.
void ShFastAccumulateL1(const ShSectionView& s, const ShEntryRecord& r, __m128 sums[3])
{
    const ShEntryView v(r);
    alignas(16) float scaleG[4];
    for (int j = 0; j < 4; ++j)
        scaleG[j] = float(v.scales[j]) * kWeightScaleG;
    const __m128 g = _mm_load_ps(scaleG);
    const __m128 q = _mm_set1_ps(kWeightOffsetQ);
    const __m128i zero = _mm_setzero_si128();
    uint32_t t = 0;
    for (uint32_t k = 0; k < s.inputs; ++k)
    {
        const uint32_t n = v.counts[k];
        const LightingBuffer* input = s.Slot(k);
        if (!input)
        {
            t += n;
            continue;
        }
        const uint32_t end = t + n;
        for (; t + 4 <= end; t += 4)
        {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.weights + 4 * size_t(t)));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
            const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
            const __m128 w0 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), q), g);
            const __m128 w1 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), q), g);
            const __m128 w2 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), q), g);
            const __m128 w3 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), q), g);
            const __m128 x0 = ShLoadTexel(input, v.indices[t]);
            const __m128 x1 = ShLoadTexel(input, v.indices[t + 1]);
            const __m128 x2 = ShLoadTexel(input, v.indices[t + 2]);
            const __m128 x3 = ShLoadTexel(input, v.indices[t + 3]);
            for (int ch = 0; ch < 3; ++ch)
            {
                const __m128 a = _mm_add_ps(_mm_mul_ps(ShFastSplat(x0, ch), w0), _mm_mul_ps(ShFastSplat(x1, ch), w1));
                const __m128 b = _mm_add_ps(_mm_mul_ps(ShFastSplat(x2, ch), w2), _mm_mul_ps(ShFastSplat(x3, ch), w3));
                sums[ch] = _mm_add_ps(sums[ch], _mm_add_ps(a, b));
            }
        }
        for (; t < end; ++t)
        {
            int32_t four;
            std::memcpy(&four, v.weights + 4 * size_t(t), 4);
            const __m128 w = _mm_mul_ps(_mm_sub_ps(ShFastFourBytes(_mm_cvtsi32_si128(four)), q), g);
            const __m128 x = ShLoadTexel(input, v.indices[t]);
            for (int ch = 0; ch < 3; ++ch)
                sums[ch] = _mm_add_ps(sums[ch], _mm_mul_ps(ShFastSplat(x, ch), w));
        }
    }
}

// Lanes clamped to 0..Dmax (a NaN ends as 0: the maximum with zero comes first
// and SSE's maximum gives its second operand for a NaN), then packed with
// signed 16-bit and unsigned 8-bit saturation.
void ShFastWriteBytes(const __m128 sums[3], float scale, uint8_t* out)
{
    const __m128 factor = _mm_mul_ps(_mm_set1_ps(scale), _mm_loadu_ps(kByteFactorP));
    const __m128 bias = _mm_loadu_ps(kByteBiasA);
    const __m128 byteScale = _mm_loadu_ps(kByteScaleB);
    const __m128 dmax = _mm_set1_ps(kBandZeroMaxDmax);
    const __m128 zero = _mm_setzero_ps();
    const __m128 lane0 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));
    __m128i words[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        const __m128 lanes = _mm_mul_ps(sums[ch], factor);
        const __m128 d = _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 r0 = _mm_rcp_ps(d);
        const __m128 r = _mm_mul_ps(r0, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(d, r0)));
        const __m128 root = _mm_sqrt_ps(_mm_min_ps(_mm_max_ps(d, zero), dmax));
        __m128 v = _mm_or_ps(_mm_and_ps(lane0, root), _mm_andnot_ps(lane0, _mm_mul_ps(lanes, r)));
        v = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, bias), zero), dmax);
        words[ch] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, byteScale), _mm_set1_ps(0.5f)));
    }
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[2]));
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), packed);
    std::memcpy(out, bytes, 12);
}

// Nine coefficients per channel: two registers and the ninth in lane 0 of a third.
void ShFastAccumulateL2(const ShSectionView& s, const ShEntryRecord& r, __m128 sums[3][3])
{
    const ShEntryView v(r);
    alignas(16) float scaleG[12] = {};
    for (int j = 0; j < 9; ++j)
        scaleG[j] = float(v.scales[j]) * kWeightScaleG;
    const __m128 g0 = _mm_load_ps(scaleG), g1 = _mm_load_ps(scaleG + 4), g2 = _mm_load_ps(scaleG + 8);
    const __m128 q = _mm_set1_ps(kWeightOffsetQ);
    const __m128i zero = _mm_setzero_si128();
    uint32_t t = 0;
    for (uint32_t k = 0; k < s.inputs; ++k)
    {
        const uint32_t n = v.counts[k];
        const LightingBuffer* input = s.Slot(k);
        if (!input)
        {
            t += n;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i, ++t)
        {
            const uint8_t* w = v.weights + 9 * size_t(t);
            const __m128i eight = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)), zero);
            const __m128 w0 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(eight, zero)), q), g0);
            const __m128 w1 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(eight, zero)), q), g1);
            const __m128 w2 = _mm_mul_ps(_mm_sub_ps(_mm_set_ss(float(w[8])), q), g2);
            const __m128 x = ShLoadTexel(input, v.indices[t]);
            for (int ch = 0; ch < 3; ++ch)
            {
                const __m128 c = ShFastSplat(x, ch);
                sums[ch][0] = _mm_add_ps(sums[ch][0], _mm_mul_ps(c, w0));
                sums[ch][1] = _mm_add_ps(sums[ch][1], _mm_mul_ps(c, w1));
                sums[ch][2] = _mm_add_ps(sums[ch][2], _mm_mul_ps(c, w2));
            }
        }
    }
}
} // namespace

bool GatherShL1Fast(const ShGatherParams* p)
{
    KernelFloatScope floatScope;
    const ShSectionView s(p->lightingData->a.payload);
    for (int32_t e = 0; e < p->entryCount; ++e)
    {
        const int32_t index = p->entryIndices[e];
        if (index < 0 || index >= s.entries)
            return false;
        __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const ShEntryRecord& r = s.Record(index);
        if (r.marker != entry_data::kMissingMarker)
            ShFastAccumulateL1(s, r, sums);
        if (p->coefficientOutputs)
        {
            float* out = p->coefficientOutputs[e];
            _mm_storeu_ps(out, sums[0]);
            _mm_storeu_ps(out + 4, sums[1]);
            _mm_storeu_ps(out + 8, sums[2]);
        }
        if (p->byteOutputs)
            ShFastWriteBytes(sums, p->scale, p->byteOutputs[e]);
    }
    return true;
}

bool GatherShL2Fast(const ShGatherParams* p)
{
    KernelFloatScope floatScope;
    const ShSectionView s(p->lightingData->a.payload);
    const __m128 f0 = _mm_setr_ps(1.0f, kBandOneF1, kBandOneF1, kBandOneF1);
    const __m128 f1 = _mm_setr_ps(kBandTwoF2a, kBandTwoF2a, kBandTwoF2b, kBandTwoF2a);
    for (int32_t e = 0; e < p->entryCount; ++e)
    {
        const int32_t index = p->entryIndices[e];
        if (index < 0 || index >= s.entries)
            return false;
        __m128 sums[3][3];
        for (auto& channel : sums)
            channel[0] = channel[1] = channel[2] = _mm_setzero_ps();
        const ShEntryRecord& r = s.Record(index);
        if (r.marker != entry_data::kMissingMarker)
            ShFastAccumulateL2(s, r, sums);
        float* out = p->coefficientOutputs[e];
        for (int ch = 0; ch < 3; ++ch)
        {
            _mm_storeu_ps(out + 9 * ch, _mm_mul_ps(sums[ch][0], f0));
            _mm_storeu_ps(out + 9 * ch + 4, _mm_mul_ps(sums[ch][1], f1));
            out[9 * ch + 8] = _mm_cvtss_f32(sums[ch][2]) * kBandTwoF2c;
        }
    }
    return true;
}
