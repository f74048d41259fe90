/*
 * Checks nine-term spherical harmonics lighting, stored as nine coefficients for each of three
 * colour channels. One test pins the order and signs of the basis itself; the others begin with
 * cleared coefficients, add ambient, directional or weighted light, and read the result back
 * through Get, the raw array or Evaluate. Evaluate is the inverse step, turning stored
 * coefficients back into light for a direction.
 */
#include "math/SphericalHarmonics9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

SphericalHarmonics9 Zero()
{
    SphericalHarmonics9 sh;
    // The byte fill puts huge floats in the object first, so a coefficient that SetZero skipped
    // would fail a later check instead of passing by luck.
    std::memset(&sh, 0x7f, sizeof(sh));
    sh.SetZero();
    return sh;
}

float Evaluate(const SphericalHarmonics9& sh, int channel, const Vector3& n)
{
    const SHBasis9 basis = EvaluateSHBasis(n);
    float sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += sh.Get(channel, i) * basis[i];
    return sum;
}

TEST(SphericalHarmonics, BasisOrderAndSigns)
{
    // Unit length (0.1296 + 0.2304 + 0.64 = 1) with three different components, so a swapped axis
    // or a lost sign changes the result.
    const Vector3 n = Vector3(0.36f, 0.48f, 0.8f);
    const SHBasis9 b = EvaluateSHBasis(n);
    const float expected[9] = {kSHBasis0,
                               -kSHBasis1 * n.y,
                               kSHBasis1 * n.z,
                               -kSHBasis1 * n.x,
                               kSHBasis2 * n.x * n.y,
                               -kSHBasis2 * n.y * n.z,
                               kSHBasis3 * (n.z * n.z - kSHBasisOffset),
                               -kSHBasis2 * n.x * n.z,
                               kSHBasis4 * (n.x * n.x - n.y * n.y)};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(b[i], expected[i]) << i;
    for (int i = 9; i < 12; ++i)
        EXPECT_EQ(b.m_Values[i], b[8]) << "ninth value broadcast";
}

TEST(SphericalHarmonics, AmbientTouchesOnlyTheConstantTerms)
{
    SphericalHarmonics9 sh = Zero();
    sh.AddAmbient(Color(1, 2, 3));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(sh.Get(c, i), i == 0 ? float(c + 1) : 0.0f);
    // Channel 1 starts at 1 * 9 + 0 = 9, where the green value 2 lies.
    EXPECT_EQ(sh.m_Coefficients[9], 2.0f) << "channel-major";
}

TEST(SphericalHarmonics, DirectionalLightAlongZ)
{
    SphericalHarmonics9 sh = Zero();
    sh.AddDirectionalLight(Vector3(0, 0, 1), Color(1, 0.5f, 0.25f));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 9; ++i)
        {
            // With x = y = 0 every term that has x or y as a factor vanishes, which leaves the
            // constant, the z and the z * z terms.
            if (i == 0 || i == 2 || i == 6)
                EXPECT_GT(sh.Get(c, i), 0.0f) << c << " " << i;
            else
                EXPECT_EQ(sh.Get(c, i), 0.0f) << c << " " << i;
        }
    // Facing the light gives its colour; facing away nearly nothing.
    EXPECT_NEAR(Evaluate(sh, 0, Vector3(0, 0, 1)), 1.0f, 1e-5f);
    EXPECT_NEAR(Evaluate(sh, 1, Vector3(0, 0, 1)), 0.5f, 1e-5f);
    EXPECT_NEAR(Evaluate(sh, 0, Vector3(0, 0, -1)), 0.0f, 0.1f);

    SphericalHarmonics9 tilted = Zero();
    const Vector3 d = Vector3(0.48f, -0.6f, 0.64f);
    tilted.AddDirectionalLight(d, Color(2, 2, 2));
    EXPECT_NEAR(Evaluate(tilted, 2, d), 2.0f, 1e-4f);
}

TEST(SphericalHarmonics, AddAndAddScaled)
{
    SphericalHarmonics9 a = Zero(), b = Zero();
    a.AddDirectionalLight(Vector3(0.6f, 0.8f, 0), Color(1, 1, 1));
    b.AddAmbient(Color(1, 2, 3));
    b.AddDirectionalLight(Vector3(0, -1, 0), Color(0.3f, 0.2f, 0.1f));
    const SphericalHarmonics9 before = a;
    a.AddScaled(b, 0.0f);
    // A byte comparison is stricter than comparing floats: even a zero that changed its sign would
    // fail.
    EXPECT_EQ(std::memcmp(&a, &before, sizeof(a)), 0);
    a.AddScaled(b, 2.0f);
    SphericalHarmonics9 twice = before;
    twice.Add(b);
    twice.Add(b);
    for (int i = 0; i < 27; ++i)
        EXPECT_FLOAT_EQ(a.m_Coefficients[i], twice.m_Coefficients[i]);

    SphericalHarmonics9 weighted = Zero();
    const SHBasis9 basis = EvaluateSHBasis(Vector3(0, 1, 0));
    weighted.AddWeightedBasis(basis, Color(1, 2, 3));
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(weighted.Get(2, i), basis[i] * 3);
}

} // namespace
