/*
 * Checks the probe irradiance functions against results computed independently: a double-precision
 * copy of the reconstruction formula, a packing step written out in the test, and small light
 * volumes with known cells. Coefficients come as a constant term followed by three directional
 * terms, one such group of four per colour channel. The light volume test uses the non-linear
 * evaluation, covered by the first test, as its own reference.
 */
#include "lighting/kernels/ProbeIrradiance.h"

#include "lighting/kernels/ProbeUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// With r as the directional length over the constant term, r = 0 gives p = 1 and a = 1, so the
// result is the constant itself. For {0.5, 0.4, 0, 0} along +x, r = 0.8, p = 2.6, a = 0.111 and q
// = 1, which gives (0.111 + 0.889 * 3.6) * 0.5 = 1.656.
double IrrReference(const double c[4], const double d[3])
{
    // The early return also protects the division by the constant term below.
    if (c[0] <= probe_irradiance::kEpsilon)
        return 0.0;
    const double len = std::sqrt(c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    const double r = len / c[0];
    const double dot = len > 0 ? (c[1] * d[0] + c[2] * d[1] + c[3] * d[2]) / len : 0.0;
    const double p = 1 + 2 * r;
    const double q = (dot + 1) * 0.5;
    const double a = (1 - r) / (1 + r);
    return (a + (1 - a) * (p + 1) * std::pow(q, p)) * c[0];
}

float IrrLane(__m128 v, int i)
{
    float out[4];
    _mm_storeu_ps(out, v);
    return out[i];
}
} // namespace

TEST(ProbeIrradianceTest, NonLinearReconstructionMatchesTheFormula)
{
    const double directions[][3] = {{1, 0, 0}, {0, -1, 0}, {0.6, 0, 0.8}, {-0.48, 0.6, -0.64}};
    for (const auto& d : directions)
    {
        const __m128 dir = _mm_setr_ps(float(d[0]), float(d[1]), float(d[2]), 0);
        EXPECT_FLOAT_EQ(EvaluateIrradianceNonLinear(_mm_setr_ps(0.7f, 0, 0, 0), dir), 0.7f);
        // The constant term decides alone: at zero the result is zero, whatever the directional
        // part holds.
        EXPECT_EQ(EvaluateIrradianceNonLinear(_mm_setr_ps(0.0f, 0.3f, 0, 0), dir), 0.0f);
        const double cases[][4] = {{1.0, 0.2, -0.1, 0.3}, {0.5, 0.4, 0.0, 0.0}, {2.0, -1.0, 1.5, 0.2}};
        for (const auto& c : cases)
        {
            const __m128 coefficients = _mm_setr_ps(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
            const double want = IrrReference(c, d);
            EXPECT_NEAR(EvaluateIrradianceNonLinear(coefficients, dir), want, 1e-4 * (1 + std::fabs(want)));
        }
    }
    // One coefficient set per colour channel, with green negative to show that it ends at zero on
    // its own. Lane 3 is expected to be 1.
    const __m128 rgb = EvaluateIrradianceRGB(_mm_setr_ps(1, 0, 0, 0), _mm_setr_ps(-1, 0, 0, 0),
                                             _mm_setr_ps(0.25f, 0, 0, 0), _mm_setr_ps(0, 0, 1, 0));
    EXPECT_FLOAT_EQ(IrrLane(rgb, 0), 1.0f);
    EXPECT_EQ(IrrLane(rgb, 1), 0.0f);
    EXPECT_FLOAT_EQ(IrrLane(rgb, 2), 0.25f);
    EXPECT_EQ(IrrLane(rgb, 3), 1.0f);

    EXPECT_FLOAT_EQ(EvaluateIrradianceLinear(_mm_setr_ps(1, 0.5f, 0, 0), _mm_setr_ps(1, 0, 0, 0)), 1.5f);
    // 1 - 2 would be -1, so the linear form must clamp at zero.
    EXPECT_EQ(EvaluateIrradianceLinear(_mm_setr_ps(1, 2, 0, 0), _mm_setr_ps(-1, 0, 0, 0)), 0.0f);
}

TEST(ProbeIrradianceTest, PackedDecodingInvertsTheProbePacking)
{
    using namespace probe_update;
    const float cases[][4] = {
        {0.64f, 0.2f, -0.1f, 0.0f}, {0.25f, -0.2f, 0.15f, 0.05f}, {1.0f, 0.0f, 0.9f, -0.9f}};
    for (const auto& c : cases)
    {
        // The probe kernels' packing at output scale 1.
        uint8_t bytes[4];
        // The constant term is stored as a square root and the others as ratios to it, so it must
        // be above zero here. Adding 0.5 before the truncating cast rounds to the nearest byte.
        const float k0 = c[0] * kPackScaleP[0];
        bytes[0] = uint8_t(int32_t(std::sqrt(k0) * kPackByteScaleB[0] + 0.5f));
        for (int i = 1; i < 4; ++i)
        {
            float x = c[i] * kPackScaleP[i] / k0 + kPackOffsetA[i];
            x = x < 0 ? 0 : (x > 1 ? 1 : x);
            bytes[i] = uint8_t(int32_t(x * kPackByteScaleB[i] + 0.5f));
        }
        const __m128 decoded = DecodePackedCoefficients(bytes, 1.0f);
        // Half a byte step of sqrt(L0), and of the ratio on top of L0's own error.
        const float rootStep = (std::sqrt(c[0]) + 0.01f) / 255.0f;
        EXPECT_NEAR(IrrLane(decoded, 0), c[0], rootStep);
        for (int i = 1; i < 4; ++i)
            EXPECT_NEAR(IrrLane(decoded, i), c[i],
                        1.01f * c[0] / 255.0f + std::fabs(c[i]) * rootStep / c[0] * 1.01f)
                << i;
    }
    const uint8_t full[4] = {255, 0, 255, 128};
    // A full first byte decodes to 1 before scaling, so the output scale appears unchanged.
    EXPECT_FLOAT_EQ(IrrLane(DecodePackedCoefficients(full, 3.0f), 0), 3.0f);
}

TEST(ProbeIrradianceTest, LightVolumeSamplesOneCellOrBlendsClampedNeighbours)
{
    const float box[8] = {0, 0, 0, 0, 1, 1, 1, 0};
    float identity[16] = {};
    for (int i = 0; i < 4; ++i)
        identity[5 * i] = 1.0f;
    // Normal bytes 255, 128, 128: +x with a slight tilt (128 is just above 0).
    const uint8_t point[8] = {128, 64, 200, 0, 255, 128, 128, 0};
    const __m128 normal = _mm_setr_ps(1.0f, 128 * 2.0f / 255.0f - 1.0f, 128 * 2.0f / 255.0f - 1.0f, 0);

    // One cell is 12 floats, four for each channel. The volume only points at this storage, so the
    // vector must stay alive and must not be resized while sampling.
    std::vector<float> one = {0.5f, 0.2f, 0, 0, 1.0f, 0, 0, 0, 2.0f, -0.5f, 0, 0};
    LightVolume volume{1, 1, 1, {}, one.data()};
    std::memcpy(volume.transform, identity, sizeof(identity));
    __m128 e = SampleLightVolume(volume, point, box);
    EXPECT_FLOAT_EQ(IrrLane(e, 0), EvaluateIrradianceNonLinear(_mm_loadu_ps(one.data()), normal));
    // The second channel has no directional part, so its constant comes through whatever the
    // normal is.
    EXPECT_FLOAT_EQ(IrrLane(e, 1), 1.0f);
    EXPECT_FLOAT_EQ(IrrLane(e, 2), EvaluateIrradianceNonLinear(_mm_loadu_ps(one.data() + 8), normal));
    EXPECT_EQ(IrrLane(e, 3), 1.0f);

    // Three cells along x with constants 1, 2, 4; the point at g.x = 1 is the
    // last cell, whose +1 neighbour clamps onto itself.
    std::vector<float> row(36, 0.0f);
    const float constants[3] = {1, 2, 4};
    for (int c = 0; c < 3; ++c)
        for (int ch = 0; ch < 3; ++ch)
            row[12 * c + 4 * ch] = constants[c];
    LightVolume line{3, 1, 1, {}, row.data()};
    std::memcpy(line.transform, identity, sizeof(identity));
    const uint8_t last[8] = {255, 0, 0, 0, 255, 128, 128, 0};
    EXPECT_FLOAT_EQ(IrrLane(SampleLightVolume(line, last, box), 0), 4.0f);
    // x = 0.25 x 255 / 255 -> grid 0.5 between cells 0 and 1 (1.5); y and z
    // beyond a one-cell axis clamp to it.
    const uint8_t quarter[8] = {0, 255, 255, 0, 255, 128, 128, 0};
    line.transform[0] = 0.25f;
    // The x byte is 0, so scaling it by 0.25 still gives 0 and the sample is cell 0 alone.
    EXPECT_FLOAT_EQ(IrrLane(SampleLightVolume(line, quarter, box), 0), 1.0f);
    // Element 12 is the translation along x. It moves the point to 0.25, which over the two steps
    // between three cells is grid 0.5, hence (1 + 2) / 2 = 1.5.
    line.transform[12] = 0.25f;
    EXPECT_FLOAT_EQ(IrrLane(SampleLightVolume(line, quarter, box), 2), 1.5f);
}
