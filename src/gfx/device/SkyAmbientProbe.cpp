/*
 * Projects cube-face images of the sky onto nine spherical-harmonic coefficients per colour
 * channel for ambient light. ComputeSkyAmbientProbe clears the result and hands the rendering to
 * the installed hook. ProjectFaceToSphericalHarmonics adds one face at a time to a running set, so
 * the caller must zero that set before the first face.
 */
#include "gfx/device/SkyAmbientProbe.h"

#include "images/Image.h"
#include "images/TextureFormat.h"
#include "math/Color.h"
#include "math/SphericalHarmonics9.h"

#include <cmath>
#include <cstring>

namespace
{

// The third vector points away from the viewing direction. For +x, (u, v) = (0.5, 0) looks along
// (1, 0, 0) + 0.5 * (0, 0, -1) = (1, 0, -0.5).
const SkyCubeFace kFaces[6] = {
    {Vector3(0, 0, -1), Vector3(0, -1, 0), Vector3(-1, 0, 0)}, // +x
    {Vector3(0, 0, 1), Vector3(0, -1, 0), Vector3(1, 0, 0)},   // -x
    {Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0)},   // +y
    {Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)},   // -y
    {Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1)},  // +z
    {Vector3(-1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, 1)},  // -z
};
// The six-sided sky's passes are stored front, back, left, right, up, down.
const int32_t kSkyboxPassOfFace[6] = {2, 3, 4, 5, 0, 1};

// The radiance projection turned into what the ambient lookup wants: each band
// convolved with the clamped cosine, over pi.
const float kBandFactors[9] = {kSHLightBand0, kSHLightBand1, kSHLightBand1, kSHLightBand1, kSHLightBand2,
                               kSHLightBand2, kSHLightBand2, kSHLightBand2, kSHLightBand2};
constexpr float kPi = 3.14159265358979323846f;

SkyAmbientProbeHooks g_Hooks;

} // namespace

const SkyCubeFace& GetSkyCubeFace(int32_t face)
{
    // An index outside 0..5 falls back to face 0.
    return kFaces[face < 0 || face > 5 ? 0 : face];
}

int32_t SkyboxPassOfFace(int32_t face)
{
    return kSkyboxPassOfFace[face < 0 || face > 5 ? 0 : face];
}

SkyAmbientProbeHooks& GetSkyAmbientProbeHooks()
{
    return g_Hooks;
}

void ProjectFaceToSphericalHarmonics(const ImageRef& image, const Vector3& a, const Vector3& b,
                                     const Vector3& minusC, float scale, bool convertToLinear,
                                     SphericalHarmonics9& sh)
{
    const TextureFormat format = image.GetFormat();
    const int32_t n = image.GetWidth();
    // The step below divides by n - 1, hence at least two texels. Only the first n rows are read,
    // so a taller image is accepted.
    if ((format != kTexFormatA32R32G32B32F && format != kTexFormatA8R8G8B8) || !image.HasData() || n < 2 ||
        image.GetHeight() < n)
        return;
    SphericalHarmonics9 sum;
    sum.SetZero();
    double total = 0.0;
    // Samples sit at texel centres: for n = 64 they run from -0.984375 to 0.984375 in steps of
    // 0.03125.
    const float first = 1.0f / float(n) - 1.0f;
    const float step = (2.0f - 2.0f / float(n)) / float(n - 1);
    for (int32_t i = 0; i < n; ++i)
    {
        const float v = first + float(i) * step;
        const uint8_t* row = image.GetRowPtr(i);
        for (int32_t j = 0; j < n; ++j)
        {
            const float u = first + float(j) * step;
            const float w = u * u + v * v + 1.0f;
            // Texels near a corner cover less of the sphere: the weight is close to 4 at the
            // centre and falls towards 4 / (3 * sqrt(3)), about 0.77. The factor for the texel
            // size is left out, as dividing by the total cancels it.
            const float weight = 4.0f / (std::sqrt(w) * w);
            Vector3 direction = minusC + a * u + b * v;
            direction = direction / std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                              direction.z * direction.z);
            float rgb[3];
            if (format == kTexFormatA32R32G32B32F)
            {
                float texel[4];
                std::memcpy(texel, row + size_t(j) * 16, sizeof texel);
                // Index 0 is alpha, so the colour starts at 1.
                for (int c = 0; c < 3; ++c)
                    rgb[c] = texel[c + 1] * scale;
            }
            else
            {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = float(row[size_t(j) * 4 + 1 + c]) * scale;
            }
            if (convertToLinear)
            {
                for (float& c : rgb)
                    c = SrgbToLinear(c);
            }
            sum.AddWeightedBasis(EvaluateSHBasis(direction),
                                 Color(rgb[0] * weight, rgb[1] * weight, rgb[2] * weight, 0.0f));
            total += weight;
        }
    }
    for (int c = 0; c < SphericalHarmonics9::kChannelCount; ++c)
        for (int k = 0; k < SphericalHarmonics9::kCoefficientCount; ++k)
            sum.Get(c, k) *= kBandFactors[k];
    // Dividing by the summed weights makes each face count for exactly 4 pi / 6, a sixth of the
    // sphere, whatever its resolution.
    sh.AddScaled(sum, float(4.0 * double(kPi) / total / 6.0));
}

bool ComputeSkyAmbientProbe(SceneObject* material, SphericalHarmonics9& out, int32_t faceSize)
{
    // Cleared before the checks, so a failure there returns a zeroed set.
    out.SetZero();
    if (!material || !g_Hooks.renderSky)
        return false;
    bool usedFloat = false;
    return g_Hooks.renderSky(material, faceSize, out, usedFloat);
}
