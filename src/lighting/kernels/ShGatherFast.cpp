/*
 * Sums texels weighted by stored bytes into spherical harmonic coefficients for three colour
 * channels, using SSE registers, for a list of entries. Both gather functions build a section
 * view, walk the requested indices, start from zero sums, accumulate the entry's items input by
 * input and then write the results. Weights and texel indices of an entry lie in one run across
 * its inputs, so a cursor has to move on even past an absent input. The four-coefficient path
 * scales its weights inside the loop, while the nine-coefficient path scales the finished sums.
 */
#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/ShGather.h"
#include "lighting/kernels/ShGatherParts.h"

#include <cstring>

namespace
{

// The shuffle needs its lane as a compile-time constant, hence the switch. A lane other than 0 or
// 1 gives lane 2.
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
    // Interleaving with zero twice widens without a sign, so byte 200 becomes 200.0 and not -56.0.
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes32, zero), zero));
}

// Each channel's four sums in one register; per input four items at a time
// (their weights in one 16-byte load), then the rest one at a time.
void ShFastAccumulateL1(const sh_gather_parts::ShSectionView& s, const ShEntryRecord& r, __m128 sums[3])
{
    const sh_gather_parts::ShEntryView v(r);
    alignas(16) float scaleG[4];
    // One scale per coefficient, shared by all items of the entry, so the product is formed once
    // here and not per item.
    for (int j = 0; j < 4; ++j)
        scaleG[j] = float(v.scales[j]) * sh_gather::kWeightScaleG;
    const __m128 g = _mm_load_ps(scaleG);
    const __m128 q = _mm_set1_ps(sh_gather::kWeightOffsetQ);
    const __m128i zero = _mm_setzero_si128();
    // Counts items over the whole entry and is not reset per input, because weights and indices
    // follow one another across inputs.
    uint32_t t = 0;
    for (uint32_t k = 0; k < s.inputs; ++k)
    {
        const uint32_t n = v.counts[k];
        const LightingBuffer* input = s.Slot(k);
        if (!input)
        {
            // The absent input adds nothing, but its items still take up weights and indices.
            // Without this step the next input would read this one's data.
            t += n;
            continue;
        }
        const uint32_t end = t + n;
        // Keeps the 16-byte load inside this input's items. With n = 6 one pass takes four items
        // and the loop below takes the other two.
        for (; t + 4 <= end; t += 4)
        {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.weights + 4 * size_t(t)));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
            const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
            // w0 to w3 hold one item each, with lane j for coefficient j. Subtracting Q lets
            // unsigned bytes carry negative weights: with Q = 128, byte 128 weighs 0 and byte 100
            // weighs -28 times the scale.
            const __m128 w0 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), q), g);
            const __m128 w1 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), q), g);
            const __m128 w2 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), q), g);
            const __m128 w3 = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), q), g);
            const __m128 x0 = sh_gather_parts::ShLoadTexel(input, v.indices[t]);
            const __m128 x1 = sh_gather_parts::ShLoadTexel(input, v.indices[t + 1]);
            const __m128 x2 = sh_gather_parts::ShLoadTexel(input, v.indices[t + 2]);
            const __m128 x3 = sh_gather_parts::ShLoadTexel(input, v.indices[t + 3]);
            for (int ch = 0; ch < 3; ++ch)
            {
                const __m128 a =
                    _mm_add_ps(_mm_mul_ps(ShFastSplat(x0, ch), w0), _mm_mul_ps(ShFastSplat(x1, ch), w1));
                const __m128 b =
                    _mm_add_ps(_mm_mul_ps(ShFastSplat(x2, ch), w2), _mm_mul_ps(ShFastSplat(x3, ch), w3));
                // The four products are summed before they join the running total. Another
                // grouping could round differently in the last bits.
                sums[ch] = _mm_add_ps(sums[ch], _mm_add_ps(a, b));
            }
        }
        for (; t < end; ++t)
        {
            int32_t four;
            // Copies exactly one item's four weights, so the read needs no alignment and does not
            // run past the item.
            std::memcpy(&four, v.weights + 4 * size_t(t), 4);
            const __m128 w = _mm_mul_ps(_mm_sub_ps(ShFastFourBytes(_mm_cvtsi32_si128(four)), q), g);
            const __m128 x = sh_gather_parts::ShLoadTexel(input, v.indices[t]);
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
    const __m128 factor = _mm_mul_ps(_mm_set1_ps(scale), _mm_loadu_ps(sh_gather::kByteFactorP));
    const __m128 bias = _mm_loadu_ps(sh_gather::kByteBiasA);
    const __m128 byteScale = _mm_loadu_ps(sh_gather::kByteScaleB);
    const __m128 dmax = _mm_set1_ps(sh_gather::kBandZeroMaxDmax);
    const __m128 zero = _mm_setzero_ps();
    const __m128 lane0 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));
    __m128i words[3];
    for (int ch = 0; ch < 3; ++ch)
    {
        const __m128 lanes = _mm_mul_ps(sums[ch], factor);
        // Lane 0 is the channel's scaled band-zero sum. The other three lanes are stored as ratios
        // to it.
        const __m128 d = _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 r0 = _mm_rcp_ps(d);
        // One Newton step sharpens the rough reciprocal estimate. When d is 0 the estimate is
        // infinite and the product is NaN, so lanes 1 to 3 end as 0 in the clamp below, whatever
        // the bias.
        const __m128 r = _mm_mul_ps(r0, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(d, r0)));
        // The clamp comes before the root so that a negative sum gives 0 and not NaN.
        const __m128 root = _mm_sqrt_ps(_mm_min_ps(_mm_max_ps(d, zero), dmax));
        // Lane 0 takes the root, lanes 1 to 3 take the ratios.
        __m128 v = _mm_or_ps(_mm_and_ps(lane0, root), _mm_andnot_ps(lane0, _mm_mul_ps(lanes, r)));
        v = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, bias), zero), dmax);
        // Adding 0.5 before truncating rounds non-negative values to the nearest integer: 12.6
        // becomes 13.1 and then 13.
        words[ch] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, byteScale), _mm_set1_ps(0.5f)));
    }
    // The second words[2] merely fills the last four bytes, which are not copied out.
    const __m128i packed =
        _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[2]));
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), packed);
    // Four bytes per channel, channel after channel. Storing the full 16 would overwrite what
    // follows the caller's 12.
    std::memcpy(out, bytes, 12);
}

// The weight bytes less Q as floats: a byte with its top bit flipped is the
// signed value byte - 128, so the subtraction is exact and costs nothing.
inline __m128i ShFastSignedBytes(__m128i bytes)
{
    // For example 200 is 0xC8, which becomes 0x48 or 72, and 3 becomes 0x83, which read as signed
    // is -125.
    return _mm_xor_si128(bytes, _mm_set1_epi8(char(0x80)));
}
inline __m128 ShFastSignedLow4(__m128i signedBytes)
{
    // Pairing a byte with itself puts a copy in the upper half of the wider lane, and the
    // arithmetic shift brings it down with its sign. The next line does the same from 16 to 32
    // bits.
    const __m128i w16 = _mm_srai_epi16(_mm_unpacklo_epi8(signedBytes, signedBytes), 8);
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w16, w16), 16));
}
// Widens the same low eight bytes as the function above but keeps bytes 4 to 7.
inline __m128 ShFastSignedHigh4(__m128i signedBytes)
{
    const __m128i w16 = _mm_srai_epi16(_mm_unpacklo_epi8(signedBytes, signedBytes), 8);
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(w16, w16), 16));
}

// Adds n items of one input to the unscaled sums. FloatTexels drops the format test from the loop,
// so it may be true only for an input of format 0.
template <bool FloatTexels>
inline void ShFastItemsL2(const LightingBuffer* input, const uint8_t* weights, const uint32_t* indices,
                          uint32_t n, __m128 sums[3][3])
{
    static_assert(sh_gather::kWeightOffsetQ == 128.0f, "the signed-byte form subtracts 128");
    const float* texels = reinterpret_cast<const float*>(input->Texels());
    // The nine sums in locals, so that they stay in registers through the loop.
    __m128 r0 = sums[0][0], r1 = sums[0][1], r2 = sums[0][2];
    __m128 g0 = sums[1][0], g1 = sums[1][1], g2 = sums[1][2];
    __m128 b0 = sums[2][0], b1 = sums[2][1], b2 = sums[2][2];
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint8_t* w = weights + 9 * size_t(i);
        // Sixteen bytes from the item's nine: past the last item's weights lie
        // the padding and the scales of the same data block.
        const __m128i bytes = ShFastSignedBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
        const __m128 w0 = ShFastSignedLow4(bytes);
        const __m128 w1 = ShFastSignedHigh4(bytes);
        // Byte 8, the ninth weight, moves to lane 0. Lanes 1 to 3 then hold bytes that do not
        // belong to this item.
        const __m128 w2 = ShFastSignedLow4(_mm_srli_si128(bytes, 8));
        const __m128 x = FloatTexels ? _mm_loadu_ps(texels + 4 * size_t(indices[i]))
                                     : sh_gather_parts::ShLoadTexel(input, indices[i]);
        const __m128 xr = ShFastSplat(x, 0), xg = ShFastSplat(x, 1), xb = ShFastSplat(x, 2);
        r0 = _mm_add_ps(r0, _mm_mul_ps(xr, w0));
        r1 = _mm_add_ps(r1, _mm_mul_ps(xr, w1));
        // The single-lane forms leave the upper lanes of r2 as they were, which keeps those
        // foreign bytes out of the sum.
        r2 = _mm_add_ss(r2, _mm_mul_ss(xr, w2));
        g0 = _mm_add_ps(g0, _mm_mul_ps(xg, w0));
        g1 = _mm_add_ps(g1, _mm_mul_ps(xg, w1));
        g2 = _mm_add_ss(g2, _mm_mul_ss(xg, w2));
        b0 = _mm_add_ps(b0, _mm_mul_ps(xb, w0));
        b1 = _mm_add_ps(b1, _mm_mul_ps(xb, w1));
        b2 = _mm_add_ss(b2, _mm_mul_ss(xb, w2));
    }
    sums[0][0] = r0, sums[0][1] = r1, sums[0][2] = r2;
    sums[1][0] = g0, sums[1][1] = g1, sums[1][2] = g2;
    sums[2][0] = b0, sums[2][1] = b1, sums[2][2] = b2;
}

// Nine coefficients per channel: two registers and the ninth in lane 0 of a
// third. The items add texel x (weight byte - Q); the entry's sums are scaled
// by scale x G once at the end.
void ShFastAccumulateL2(const sh_gather_parts::ShSectionView& s, const ShEntryRecord& r, __m128 sums[3][3])
{
    const sh_gather_parts::ShEntryView v(r);
    // Twelve floats fill three registers. The last three stay zero, as there are only nine scales.
    alignas(16) float scaleG[12] = {};
    for (int j = 0; j < 9; ++j)
        scaleG[j] = float(v.scales[j]) * sh_gather::kWeightScaleG;
    const __m128 g[3] = {_mm_load_ps(scaleG), _mm_load_ps(scaleG + 4), _mm_load_ps(scaleG + 8)};
    uint32_t t = 0;
    for (uint32_t k = 0; k < s.inputs; ++k)
    {
        const uint32_t n = v.counts[k];
        const LightingBuffer* input = s.Slot(k);
        if (input && input->texelFormat == 0)
            ShFastItemsL2<true>(input, v.weights + 9 * size_t(t), v.indices + t, n, sums);
        else if (input)
            ShFastItemsL2<false>(input, v.weights + 9 * size_t(t), v.indices + t, n, sums);
        // Runs for an absent input as well, so the next input starts at its own weights and
        // indices.
        t += n;
    }
    // Scaling the totals equals scaling every weight, apart from rounding, and takes nine
    // multiplications per entry however many items there are.
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 3; ++k)
            sums[ch][k] = _mm_mul_ps(sums[ch][k], g[k]);
}
} // namespace

// Writes four coefficients per channel, as floats, as bytes or both, since either output list may
// be null. An index out of range ends the run with false, and entries handled before it keep their
// new values. The scale parameter affects the byte form alone.
bool GatherShL1Fast(const ShGatherParams* p)
{
    KernelFloatScope floatScope;
    const sh_gather_parts::ShSectionView s(p->lightingData->a.payload);
    for (int32_t e = 0; e < p->entryCount; ++e)
    {
        const int32_t index = p->entryIndices[e];
        if (index < 0 || index >= s.entries)
            return false;
        __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const ShEntryRecord& r = s.Record(index);
        // A missing entry skips the sums but not the stores, so its outputs are written from zeros
        // and do not keep old values.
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

// Writes nine float coefficients per channel for each entry. Here coefficientOutputs must be set,
// and byteOutputs and scale are not read. It stops at a bad index in the same way as the function
// above.
bool GatherShL2Fast(const ShGatherParams* p)
{
    KernelFloatScope floatScope;
    const sh_gather_parts::ShSectionView s(p->lightingData->a.payload);
    // One factor per coefficient: 1 for the first, F1 for the next three and the F2 values for the
    // last five, the ninth of which is applied separately below.
    const __m128 f0 = _mm_setr_ps(1.0f, sh_gather::kBandOneF1, sh_gather::kBandOneF1, sh_gather::kBandOneF1);
    const __m128 f1 = _mm_setr_ps(sh_gather::kBandTwoF2a, sh_gather::kBandTwoF2a, sh_gather::kBandTwoF2b,
                                  sh_gather::kBandTwoF2a);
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
            // Channel ch starts at float 9 * ch, so channel 1 fills 9 to 17. The ninth value is
            // stored alone, because a four-float store there would run into the next channel or
            // past the 27th float.
            _mm_storeu_ps(out + 9 * ch, _mm_mul_ps(sums[ch][0], f0));
            _mm_storeu_ps(out + 9 * ch + 4, _mm_mul_ps(sums[ch][1], f1));
            out[9 * ch + 8] = _mm_cvtss_f32(sums[ch][2]) * sh_gather::kBandTwoF2c;
        }
    }
    return true;
}
