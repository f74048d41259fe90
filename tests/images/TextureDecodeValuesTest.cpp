/*
 * Pins the vectors that tell a shader how to decode a texture of a given kind, with and without an
 * extra intensity factor. ExpectVector compares x, y and z within a small tolerance and wants w to
 * be exactly zero.
 */
#include "images/TextureDecodeValues.h"
#include "math/Color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

void ExpectVector(const Vector4& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

TEST(TextureDecodeValuesTest, NormalMapsAndUnknownKindsDecodeNeutrally)
{
    // These kinds ignore colour space and intensity alike: even 3.5 leaves the multiplier at 1.
    for (int32_t kind : {3, 6, 8, -1})
        for (bool linear : {false, true})
        {
            ExpectVector(GetTextureDecodeValues(kind, linear), 1, 1, 0, "plain");
            ExpectVector(GetTextureDecodeValuesWithIntensity(kind, linear, true, 3.5f), 1, 1, 0, "intensity");
        }
}

TEST(TextureDecodeValuesTest, KindsScaleByTheirRanges)
{
    const float rgbmLinear = std::pow(kRGBMRange, kRGBMLinearExponent);
    ExpectVector(GetTextureDecodeValues(0, true), 1, 1, 0, "plain");
    ExpectVector(GetTextureDecodeValues(1, false), 2, 1, 0, "double LDR gamma");
    // In linear space the factor 2 is itself converted, so x is SrgbToLinear(2), not 2.
    ExpectVector(GetTextureDecodeValues(7, true), SrgbToLinear(2.0f), 1, 0, "double LDR linear");
    ExpectVector(GetTextureDecodeValues(2, false), kRGBMRange, 1, 0, "RGBM gamma");
    ExpectVector(GetTextureDecodeValues(5, true), rgbmLinear, kRGBMGammaExponent, 0, "RGBM linear");
    ExpectVector(GetTextureDecodeValues(4, true), kDoubleLDRScale, 1, kFullHDRScale, "full HDR");

    ExpectVector(GetTextureDecodeValuesWithIntensity(0, true, false, 0.7f), 0.7f, 1, 0, "value as it is");
    ExpectVector(GetTextureDecodeValuesWithIntensity(0, false, true, 0.7f), SrgbToLinear(0.7f), 1, 0, "gamma value");
    // Intensity is multiplied in before the conversion: 2 * 0.5 = 1, then SrgbToLinear(1).
    ExpectVector(GetTextureDecodeValuesWithIntensity(1, true, false, 0.5f), SrgbToLinear(1.0f), 1, 0, "double LDR");
    ExpectVector(GetTextureDecodeValuesWithIntensity(2, false, false, 0.5f), 2.5f, 1, 0, "RGBM gamma");
    // RGBM differs: the intensity is converted alone and then multiplied by the range raised to
    // its exponent.
    ExpectVector(GetTextureDecodeValuesWithIntensity(2, true, false, 0.5f), SrgbToLinear(0.5f) * rgbmLinear,
                 kRGBMGammaExponent, 0, "RGBM linear");
}

} // namespace
