#pragma once

#include "math/Vector3.h"

#include <cstdint>

class ImageRef;
class SceneObject;
struct SphericalHarmonics9;

// The side of each cube face the sky is rendered into for its ambient probe.
constexpr int32_t kSkyAmbientFaceSize = 64;

// One face of the capture cube: a texel at face coordinates (u, v) looks along
// -c + u a + v b.
struct SkyCubeFace
{
    Vector3 a, b, c;
};
// The faces in capture order: +x, -x, +y, -y, +z, -z.
const SkyCubeFace& GetSkyCubeFace(int32_t face);
// A six-sided sky draws, for face i, its pass at this index.
int32_t SkyboxPassOfFace(int32_t face);

// Zeroes the set, then adds the sky material's projection rendered at
// faceSize x faceSize per face. False without a material or when the sky could
// not be rendered; the set is then not to be used.
bool ComputeSkyAmbientProbe(SceneObject* material, SphericalHarmonics9& out, int32_t faceSize);

// Adds one face's texels to the set: images of four floats (alpha, red, green,
// blue) or four bytes in that order; other formats add nothing. Each texel is
// weighted by the solid angle it covers; the six faces together cover the
// sphere once. Colours are scaled, then converted from sRGB when asked.
void ProjectFaceToSphericalHarmonics(const ImageRef& image, const Vector3& a, const Vector3& b,
                                     const Vector3& minusC, float scale, bool convertToLinear,
                                     SphericalHarmonics9& sh);

// The layer that can draw installs the renderer of the sky into the faces:
// it adds to sh, reports whether it read floating-point texels, and answers
// false when nothing could be rendered.
using RenderSkyToSphericalHarmonicsFunction = bool (*)(SceneObject* material, int32_t faceSize,
                                                       SphericalHarmonics9& sh, bool& usedFloatTarget);
struct SkyAmbientProbeHooks
{
    RenderSkyToSphericalHarmonicsFunction renderSky = nullptr;
};
SkyAmbientProbeHooks& GetSkyAmbientProbeHooks();
