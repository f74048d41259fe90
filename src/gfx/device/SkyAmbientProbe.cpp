#include "gfx/device/SkyAmbientProbe.h"

#include "math/SphericalHarmonics9.h"

bool ComputeSkyAmbientProbe(SceneObject* material, SphericalHarmonics9& out, int32_t resolution)
{
    (void)material;
    (void)resolution;
    out.SetZero();
    // Rendering the sky into a cube map and projecting it comes with the
    // environment capture; until then the probe cannot be computed.
    return false;
}
