// The output compose's loop over the cells, included once per set of half
// conversions (ComposeLoadHalves, ComposeStoreHalves) inside the namespace
// that defines them; no includes of its own.

// An element of an input or light array by its format: floats, halves or zero.
inline __m128 LoadByFormat(const uint8_t* elements, int32_t format, uint32_t index)
{
    if (format == 0)
        return _mm_loadu_ps(reinterpret_cast<const float*>(elements + 16 * size_t(index)));
    if (format == 1)
        return ComposeLoadHalves(elements + 8 * size_t(index));
    return _mm_setzero_ps();
}

template <bool A, bool B, bool C>
void ComposeCells(const OutputComposeInput& request, uint32_t n, uint8_t* output, int32_t outputFormat)
{
    {
        // The inputs' cursors, on the stack for the usual few.
        ComposeSource inline_[kInlineSources];
        const uint32_t count = request.inputCount;
        for (uint32_t j = 0; j < count && j < kInlineSources; ++j)
            inline_[j] = {Elements(request.inputs[j]), ComposeArrayFormat(request.inputs[j])};
        const uint8_t* light = Elements(request.light);
        const int32_t lightFormat = ComposeArrayFormat(request.light);
        const uint8_t* colour = Elements(request.colour);
        const uint8_t* emission = A ? Elements(request.emission) : nullptr;
        const uint8_t* weight = B ? Elements(request.weight) : nullptr;
        const uint8_t* blendVectors = nullptr;
        const uint8_t* blendWeights = nullptr;
        if constexpr (C)
        {
            blendVectors = static_cast<const uint8_t*>(request.blend) + kComposeBlendVectorOffset;
            blendWeights =
                static_cast<const uint8_t*>(request.blend) + ReadWord(request.blend, kComposeBlendWeightOffsetWord);
        }
        uint8_t* cells = output + kComposeArrayHeaderSize;
        const __m128 q = _mm_loadu_ps(request.q);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 k = _mm_set1_ps(kComposeByteScale);
        const __m128 changeWeights = _mm_load_ps(kComposeChangeWeights);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        for (uint32_t i = 0; i < n; ++i)
        {
            __m128 s = _mm_setzero_ps();
            for (uint32_t j = 0; j < count; ++j)
            {
                const ComposeSource source = j < kInlineSources
                                                 ? inline_[j]
                                                 : ComposeSource{Elements(request.inputs[j]),
                                                                 ComposeArrayFormat(request.inputs[j])};
                s = _mm_add_ps(s, LoadByFormat(source.elements, source.format, i));
            }
            const __m128 col = LoadColour(colour + 4 * size_t(i));
            const __m128 l = LoadByFormat(light, lightFormat, i);
            __m128 v;
            if constexpr (C)
            {
                __m128 x = _mm_setzero_ps();
                if constexpr (B)
                    x = _mm_mul_ps(k, _mm_set1_ps(float(weight[i])));
                const __m128 y = _mm_mul_ps(k, _mm_set1_ps(float(blendWeights[i])));
                const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(blendVectors + 16 * size_t(i)));
                const __m128 w = _mm_mul_ps(_mm_sub_ps(one, x), _mm_sub_ps(one, y));
                const __m128 u = _mm_sub_ps(one, w);
                const __m128 lit = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(u, p), _mm_mul_ps(w, l)), q);
                v = _mm_mul_ps(_mm_add_ps(lit, _mm_mul_ps(w, s)), _mm_add_ps(_mm_mul_ps(w, col), u));
                if constexpr (A)
                    v = _mm_add_ps(v, _mm_mul_ps(w, ComposeLoadHalves(emission + 8 * size_t(i))));
            }
            else
            {
                v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(q, l), s), col);
                if constexpr (A)
                    v = _mm_add_ps(v, ComposeLoadHalves(emission + 8 * size_t(i)));
            }
            uint8_t* cell = cells + (outputFormat == 0 ? 16 : 8) * size_t(i);
            const __m128 old = outputFormat == 0 ? _mm_loadu_ps(reinterpret_cast<const float*>(cell)) : ComposeLoadHalves(cell);
            const __m128 change = _mm_mul_ps(_mm_and_ps(_mm_sub_ps(old, v), absMask), changeWeights);
            // Horizontal sum of the weighted lanes (the fourth weight is 0).
            __m128 sum = _mm_add_ps(change, _mm_shuffle_ps(change, change, _MM_SHUFFLE(1, 0, 3, 2)));
            sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m128 result = _mm_or_ps(_mm_and_ps(rgb, v), _mm_andnot_ps(rgb, _mm_shuffle_ps(sum, sum, 0)));
            if (outputFormat == 0)
                _mm_storeu_ps(reinterpret_cast<float*>(cell), result);
            else
                ComposeStoreHalves(cell, result);
        }
    }
}

