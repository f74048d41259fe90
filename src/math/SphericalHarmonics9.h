#pragma once

#include "math/Color.h"
#include "math/Vector3.h"

#include <xmmintrin.h>

// Real spherical-harmonics basis of bands 0..2 at a unit direction (x, y, z), in
// the order (l, m) = (0,0), (1,-1), (1,0), (1,1), (2,-2), (2,-1), (2,0), (2,1), (2,2):
// k0; -k1 y; k1 z; -k1 x; k2 xy; -k2 yz; k3 (z^2 - c); -k2 xz; k4 (x^2 - y^2).
constexpr float kSHBasis0 = 0.282094792f;  // 1 / (2 sqrt(pi))
constexpr float kSHBasis1 = 0.488602512f;  // sqrt(3) / (2 sqrt(pi))
constexpr float kSHBasis2 = 1.092548431f;  // sqrt(15) / (2 sqrt(pi))
constexpr float kSHBasis3 = 0.946174696f;  // 3 sqrt(5) / (4 sqrt(pi))
constexpr float kSHBasis4 = 0.546274215f;  // sqrt(15) / (4 sqrt(pi))
constexpr float kSHBasisOffset = 1.0f / 3.0f;
// Clamped-cosine lobe per band over pi (1, 2/3, 1/4), and the scale that makes a
// light of colour c evaluate to c in its own direction: 16 pi / 17.
constexpr float kSHLightBand0 = 1.0f;
constexpr float kSHLightBand1 = 2.0f / 3.0f;
constexpr float kSHLightBand2 = 0.25f;
constexpr float kSHLightScale = 2.956793086f;

// The nine basis values; values 0..7 as two four-float groups, the ninth broadcast
// in the third group.
struct SHBasis9
{
    alignas(16) float m_Values[12];

    float operator[](int i) const { return m_Values[i]; }
};

SHBasis9 EvaluateSHBasis(const Vector3& direction);

// 27 floats, channel-major: nine for red, nine for green, nine for blue.
struct SphericalHarmonics9
{
    static constexpr int kCoefficientCount = 9;
    static constexpr int kChannelCount = 3;

    float m_Coefficients[kChannelCount * kCoefficientCount];

    float& Get(int channel, int index) { return m_Coefficients[channel * kCoefficientCount + index]; }
    float Get(int channel, int index) const { return m_Coefficients[channel * kCoefficientCount + index]; }

    void SetZero()
    {
        const __m128 zero = _mm_setzero_ps();
        for (int i = 0; i < 24; i += 4)
            _mm_storeu_ps(m_Coefficients + i, zero);
        m_Coefficients[24] = m_Coefficients[25] = m_Coefficients[26] = 0.0f;
    }
    void Add(const SphericalHarmonics9& other);
    // Inline and four floats at a time: the probe sampling adds three or four
    // sets per object. Every coefficient depends only on its own pair, so all
    // loads may come before the stores, even when other is this set.
    void AddScaled(const SphericalHarmonics9& other, float scale)
    {
        float* d = m_Coefficients;
        const float* o = other.m_Coefficients;
        const __m128 s = _mm_set1_ps(scale);
        const __m128 v0 = _mm_add_ps(_mm_loadu_ps(d), _mm_mul_ps(_mm_loadu_ps(o), s));
        const __m128 v1 = _mm_add_ps(_mm_loadu_ps(d + 4), _mm_mul_ps(_mm_loadu_ps(o + 4), s));
        const __m128 v2 = _mm_add_ps(_mm_loadu_ps(d + 8), _mm_mul_ps(_mm_loadu_ps(o + 8), s));
        const __m128 v3 = _mm_add_ps(_mm_loadu_ps(d + 12), _mm_mul_ps(_mm_loadu_ps(o + 12), s));
        const __m128 v4 = _mm_add_ps(_mm_loadu_ps(d + 16), _mm_mul_ps(_mm_loadu_ps(o + 16), s));
        const __m128 v5 = _mm_add_ps(_mm_loadu_ps(d + 20), _mm_mul_ps(_mm_loadu_ps(o + 20), s));
        const float t0 = d[24] + o[24] * scale, t1 = d[25] + o[25] * scale, t2 = d[26] + o[26] * scale;
        _mm_storeu_ps(d, v0);
        _mm_storeu_ps(d + 4, v1);
        _mm_storeu_ps(d + 8, v2);
        _mm_storeu_ps(d + 12, v3);
        _mm_storeu_ps(d + 16, v4);
        _mm_storeu_ps(d + 20, v5);
        d[24] = t0;
        d[25] = t1;
        d[26] = t2;
    }
    // Red, green and blue to coefficient 0 of their channels, unscaled.
    void AddAmbient(const Color& color);
    // this[c][i] += basis[i] * weights[c] for the red, green and blue weights.
    void AddWeightedBasis(const SHBasis9& basis, const Color& weights);
    void AddDirectionalLight(const Vector3& direction, const Color& color);
};
static_assert(sizeof(SphericalHarmonics9) == 27 * sizeof(float));
