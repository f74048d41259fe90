/*
 * Evaluates the nine basis functions of bands 0 to 2 and accumulates them into RGB coefficient
 * sets. AddDirectionalLight takes the groups filled by EvaluateSHBasis, scales them per band and
 * passes them to AddWeightedBasis, which adds them to each channel. The Add methods build on what
 * is already there, so a set has to be initialised, for instance by SetZero, before the first of
 * them.
 */
#include "math/SphericalHarmonics9.h"

#include <xmmintrin.h>

SHBasis9 EvaluateSHBasis(const Vector3& direction)
{
    const float x = direction.x, y = direction.y, z = direction.z;
    SHBasis9 basis;
    const __m128 first = _mm_mul_ps(_mm_setr_ps(1.0f, y, z, x), _mm_setr_ps(kSHBasis0, -kSHBasis1, kSHBasis1, -kSHBasis1));
    // The lanes hold xy, yz, z * z and xz, and only the third has an offset to subtract. For (0,
    // 0, 1) value 6 becomes kSHBasis3 * 2/3, about 0.631.
    const __m128 products = _mm_mul_ps(_mm_setr_ps(x, y, z, x), _mm_setr_ps(y, z, z, z));
    const __m128 centred = _mm_sub_ps(products, _mm_setr_ps(0.0f, 0.0f, kSHBasisOffset, 0.0f));
    const __m128 second = _mm_mul_ps(centred, _mm_setr_ps(kSHBasis2, -kSHBasis2, kSHBasis3, -kSHBasis2));
    _mm_store_ps(basis.m_Values, first);
    _mm_store_ps(basis.m_Values + 4, second);
    _mm_store_ps(basis.m_Values + 8, _mm_set1_ps(kSHBasis4 * (x * x - y * y)));
    return basis;
}

void SphericalHarmonics9::Add(const SphericalHarmonics9& other)
{
    for (int i = 0; i < kChannelCount * kCoefficientCount; ++i)
        m_Coefficients[i] += other.m_Coefficients[i];
}

void SphericalHarmonics9::AddAmbient(const Color& color)
{
    Get(0, 0) += color.r;
    Get(1, 0) += color.g;
    Get(2, 0) += color.b;
}

void SphericalHarmonics9::AddWeightedBasis(const SHBasis9& basis, const Color& weights)
{
    const __m128 low = _mm_load_ps(basis.m_Values);
    const __m128 high = _mm_load_ps(basis.m_Values + 4);
    for (int channel = 0; channel < kChannelCount; ++channel)
    {
        float* c = m_Coefficients + channel * kCoefficientCount;
        const __m128 w = _mm_set1_ps(weights[channel]);
        // Channels start nine floats apart, so they cannot all be 16-byte aligned; the
        // coefficients need unaligned access while the basis does not.
        _mm_storeu_ps(c, _mm_add_ps(_mm_loadu_ps(c), _mm_mul_ps(low, w)));
        _mm_storeu_ps(c + 4, _mm_add_ps(_mm_loadu_ps(c + 4), _mm_mul_ps(high, w)));
        c[8] += basis.m_Values[8] * weights[channel];
    }
}

void SphericalHarmonics9::AddDirectionalLight(const Vector3& direction, const Color& color)
{
    SHBasis9 b = EvaluateSHBasis(direction);
    const __m128 bandFactorsLow = _mm_setr_ps(kSHLightBand0, kSHLightBand1, kSHLightBand1, kSHLightBand1);
    const __m128 bandFactorsHigh = _mm_set1_ps(kSHLightBand2);
    _mm_store_ps(b.m_Values, _mm_mul_ps(_mm_load_ps(b.m_Values), bandFactorsLow));
    _mm_store_ps(b.m_Values + 4, _mm_mul_ps(_mm_load_ps(b.m_Values + 4), bandFactorsHigh));
    _mm_store_ps(b.m_Values + 8, _mm_mul_ps(_mm_load_ps(b.m_Values + 8), bandFactorsHigh));
    // For a unit direction the squared basis values of the bands sum to 1, 3 and 5 over 4 pi.
    // Weighted by band that is (1 + 2 + 1.25) / (4 pi) = 17 / (16 pi), which this scale cancels.
    const Color weights(color.r * kSHLightScale, color.g * kSHLightScale, color.b * kSHLightScale, 0.0f);
    AddWeightedBasis(b, weights);
}
