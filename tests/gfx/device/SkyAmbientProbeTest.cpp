// The sky's ambient probe from read-back cube faces: the solid-angle weights,
// the directions of each face and the two pixel layouts.
#include "gfx/device/SkyAmbientProbe.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "math/SphericalHarmonics9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <iterator>

namespace
{

constexpr float kPi = 3.14159265358979323846f;
// With an even side no texel centre lies on a face's middle line: rows 7 and 8 sit at -0.0625 and
// 0.0625. A test that splits the sky at the horizon therefore divides the texels evenly.
constexpr int32_t kSide = 16;

// An image of the format with every texel's red, green and blue from colour(direction).
void Fill(Image& image, int32_t face, const std::function<Vector3(const Vector3&)>& colour)
{
    const SkyCubeFace& f = GetSkyCubeFace(face);
    const int32_t n = image.GetWidth();
    for (int32_t i = 0; i < n; ++i)
    {
        for (int32_t j = 0; j < n; ++j)
        {
            // Texel centres mapped to -1..1: for 16 texels the first is at -0.9375 and the last at
            // 0.9375.
            const float u = (2.0f * float(j) + 1.0f) / float(n) - 1.0f;
            const float v = (2.0f * float(i) + 1.0f) / float(n) - 1.0f;
            // The direction is not normalised, so a colour function should depend on signs or
            // ratios, not on length. The axes must match those ProjectCube passes on, or the
            // colours would land in other directions.
            const Vector3 d = f.c * -1.0f + f.a * u + f.b * v;
            const Vector3 rgb = colour(d);
            uint8_t* texel = image.GetRowPtr(i);
            if (image.GetFormat() == kTexFormatA32R32G32B32F)
            {
                // Alpha comes first in both layouts, then red, green and blue.
                const float values[4] = {1.0f, rgb.x, rgb.y, rgb.z};
                std::memcpy(texel + j * 16, values, sizeof values);
            }
            else
            {
                // The casts cut off fractions, so colours must lie in 0..1; 1.0 becomes exactly
                // 255.
                const uint8_t values[4] = {255, uint8_t(rgb.x * 255.0f), uint8_t(rgb.y * 255.0f),
                                           uint8_t(rgb.z * 255.0f)};
                std::memcpy(texel + j * 4, values, sizeof values);
            }
        }
    }
}

SphericalHarmonics9 ProjectCube(TextureFormat format, const std::function<Vector3(const Vector3&)>& colour)
{
    SphericalHarmonics9 sh;
    sh.SetZero();
    // Bytes are scaled back to 0..1, so 255 projects like a float of 1.0 and both formats can
    // share one expected value.
    const float scale = format == kTexFormatA8R8G8B8 ? 1.0f / 255.0f : 1.0f;
    for (int32_t face = 0; face < 6; ++face)
    {
        Image image(kSide, kSide, format);
        Fill(image, face, colour);
        const SkyCubeFace& f = GetSkyCubeFace(face);
        // Each face adds to the same set, which is why it is zeroed once before the loop and not
        // inside it.
        ProjectFaceToSphericalHarmonics(image, f.a, f.b, f.c * -1.0f, scale, false, sh);
    }
    return sh;
}

TEST(SkyAmbientProbe, AUniformWhiteSkyFillsOnlyTheConstantTermInBothLayouts)
{
    for (TextureFormat format : {kTexFormatA32R32G32B32F, kTexFormatA8R8G8B8})
    {
        const SphericalHarmonics9 sh = ProjectCube(format, [](const Vector3&) { return Vector3(1, 1, 1); });
        for (int c = 0; c < 3; ++c)
        {
            // A constant colour of 1 integrates to the full solid angle, 4 pi. Wrong texel weights
            // would show up here, or as leftovers in the higher terms.
            EXPECT_NEAR(sh.Get(c, 0), kSHBasis0 * 4.0f * kPi * kSHLightBand0, 1e-4f) << format;
            for (int k = 1; k < 9; ++k)
                EXPECT_NEAR(sh.Get(c, k), 0.0f, 1e-4f) << format << " term " << k;
        }
    }
}

// Light only from above, only in red: the y term says up (its basis is -y), the
// x and z terms stay empty, and green and blue get nothing.
TEST(SkyAmbientProbe, ASkyLitFromAboveAddsToTheUpwardTermOfItsChannel)
{
    const SphericalHarmonics9 sh = ProjectCube(kTexFormatA32R32G32B32F, [](const Vector3& d) {
        return d.y > 0.0f ? Vector3(1, 0, 0) : Vector3(0, 0, 0);
    });
    EXPECT_NEAR(sh.Get(0, 0), kSHBasis0 * 2.0f * kPi, 0.02f) << "half the sphere";
    EXPECT_LT(sh.Get(0, 1), -0.1f);
    EXPECT_NEAR(sh.Get(0, 2), 0.0f, 1e-4f);
    EXPECT_NEAR(sh.Get(0, 3), 0.0f, 1e-4f);
    for (int k = 0; k < 9; ++k)
    {
        // Exact zeros are expected: black texels add nothing, so there is no rounding to allow
        // for.
        EXPECT_EQ(sh.Get(1, k), 0.0f);
        EXPECT_EQ(sh.Get(2, k), 0.0f);
    }
}

TEST(SkyAmbientProbe, OtherFormatsAddNothingAndNoMaterialOrRendererGivesZerosAndFalse)
{
    SphericalHarmonics9 sh;
    sh.SetZero();
    Image other(kSide, kSide, kTexFormatA8R8G8B8 + 2);
    const SkyCubeFace& f = GetSkyCubeFace(0);
    ProjectFaceToSphericalHarmonics(other, f.a, f.b, f.c * -1.0f, 1.0f, false, sh);
    for (float value : sh.m_Coefficients)
        EXPECT_EQ(value, 0.0f);

    // Static, because the hook below captures nothing and still has to report the size it was
    // given.
    static int32_t s_FaceSize = 0;
    // The hooks are shared by reference, so the old ones are copied here and put back at the end
    // of the test.
    SkyAmbientProbeHooks saved = GetSkyAmbientProbeHooks();
    GetSkyAmbientProbeHooks().renderSky = [](SceneObject*, int32_t faceSize, SphericalHarmonics9& out,
                                             bool& usedFloat) {
        s_FaceSize = faceSize;
        // Adding instead of assigning exposes a missing reset: starting from the 5.0 filled in
        // below, the result would be 6 and not 1.
        out.Get(0, 0) += 1.0f;
        usedFloat = true;
        return true;
    };
    std::fill(std::begin(sh.m_Coefficients), std::end(sh.m_Coefficients), 5.0f);
    // Without a material the call fails, but it must still overwrite the fives with zeros.
    EXPECT_FALSE(ComputeSkyAmbientProbe(nullptr, sh, kSkyAmbientFaceSize));
    for (float value : sh.m_Coefficients)
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(s_FaceSize, 0) << "nothing is rendered without a material";
    std::fill(std::begin(sh.m_Coefficients), std::end(sh.m_Coefficients), 5.0f);
    // Any non-null pointer serves the hook, which does not look at its first argument.
    EXPECT_TRUE(ComputeSkyAmbientProbe(reinterpret_cast<SceneObject*>(&s_FaceSize), sh, kSkyAmbientFaceSize));
    EXPECT_EQ(s_FaceSize, kSkyAmbientFaceSize);
    EXPECT_EQ(sh.Get(0, 0), 1.0f) << "the set is zeroed before the sky is added";
    GetSkyAmbientProbeHooks() = saved;
}

} // namespace
