#pragma once

#include <cstdint>

class SceneObject;
struct SphericalHarmonics9;

// Renders the sky material into six faceSize x faceSize faces around the
// origin on the calling thread's device, reads each back and adds its
// projection to sh. usedFloatTarget tells whether half-float faces were read.
// False when no frame could be rendered, no render texture was available or a
// face could not be read back; sh is then not to be used.
bool RenderSkyToSphericalHarmonics(SceneObject* material, int32_t faceSize, SphericalHarmonics9& sh,
                                   bool& usedFloatTarget);

// Hands the renderer to the ambient probe, and takes it back.
void InstallSkyAmbientRendering();
void UninstallSkyAmbientRendering();
