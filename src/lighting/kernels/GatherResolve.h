#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The weighted sums of the gather solves: out[r] = sum over j in order of
// float(weight row r [j]) x gather[j]. Four rows share each gathered vector and
// their weights are widened four bytes at a time; every row still adds its
// terms in sample order, so the sums are those of the one-row loop.
namespace gather_resolve
{
inline __m128 WidenFourWeights(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
    return _mm_cvtepi32_ps(x);
}

template <int Lane> inline __m128 SplatLane(__m128 w)
{
    return _mm_shuffle_ps(w, w, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

template <int Lane> inline void AccumulateLane(const __m128 w[4], __m128 g, __m128 a[4])
{
    a[0] = _mm_add_ps(a[0], _mm_mul_ps(SplatLane<Lane>(w[0]), g));
    a[1] = _mm_add_ps(a[1], _mm_mul_ps(SplatLane<Lane>(w[1]), g));
    a[2] = _mm_add_ps(a[2], _mm_mul_ps(SplatLane<Lane>(w[2]), g));
    a[3] = _mm_add_ps(a[3], _mm_mul_ps(SplatLane<Lane>(w[3]), g));
}

// Rows k..k+3 of a matrix with f bytes per row.
inline void ResolveFourRows(const uint8_t* rows, size_t f, const __m128* gather, __m128 out[4])
{
    __m128 a[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    size_t j = 0;
    for (; j + 4 <= f; j += 4)
    {
        const __m128 w[4] = {WidenFourWeights(rows + j), WidenFourWeights(rows + f + j),
                             WidenFourWeights(rows + 2 * f + j), WidenFourWeights(rows + 3 * f + j)};
        AccumulateLane<0>(w, gather[j], a);
        AccumulateLane<1>(w, gather[j + 1], a);
        AccumulateLane<2>(w, gather[j + 2], a);
        AccumulateLane<3>(w, gather[j + 3], a);
    }
    for (; j < f; ++j)
        for (int r = 0; r < 4; ++r)
            a[r] = _mm_add_ps(a[r], _mm_mul_ps(_mm_set1_ps(float(rows[size_t(r) * f + j])), gather[j]));
    for (int r = 0; r < 4; ++r)
        out[r] = a[r];
}

inline __m128 ResolveOneRow(const uint8_t* row, size_t f, const __m128* gather)
{
    __m128 a = _mm_setzero_ps();
    for (size_t j = 0; j < f; ++j)
        a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(float(row[j])), gather[j]));
    return a;
}

// Rows from..n - 1 of a weight matrix whose row k starts k x f bytes into
// matrix: four at a time while four remain, then one by one; each row's sum
// goes to emit(k, sum) in row order.
template <class Emit>
inline void ResolveRows(const uint8_t* matrix, size_t f, int32_t from, int32_t n, const __m128* gather, Emit&& emit)
{
    for (int32_t k = from; k < n;)
    {
        const uint8_t* weights = matrix + size_t(k) * f;
        if (k + 4 <= n)
        {
            __m128 sums[4];
            ResolveFourRows(weights, f, gather, sums);
            for (int32_t i = 0; i < 4; ++i, ++k)
                emit(k, sums[i]);
        }
        else
        {
            emit(k, ResolveOneRow(weights, f, gather));
            ++k;
        }
    }
}
} // namespace gather_resolve
