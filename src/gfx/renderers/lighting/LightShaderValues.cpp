/*
 * Clears a light's shader record and decides whether a light reaches far enough to be drawn.
 */
#include "gfx/renderers/lighting/LightShaderValues.h"

#include "gfx/renderers/lighting/LightSettings.h"

#include <cstring>

void FillLightInfo(const LightSettings&, LightInfo& out)
{
    std::memset(out.bytes, 0, sizeof(out.bytes));
}

bool IsLightUsable(const LightSettings& settings)
{
    switch (settings.type)
    {
    case kLightSpot:
        // The comparisons are strict: a range of exactly 0.0001 is already unusable.
        return settings.range > kMinUsableLightRange && settings.coneAngle > kMinUsableSpotAngle;
    case kLightPoint:
        return settings.range > kMinUsableLightRange;
    default:
        return true;
    }
}
