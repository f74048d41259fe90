/*
 * Turns a light record into what the light shaders need: colour, position, range and falloff, a
 * texture matrix and the keyword bits of the light's type. The functions branch on the type and
 * write only to the object passed in, so none depends on another having run. They read values
 * already stored in the record, such as spotCotangent, hasCookie and the two poses, which must be
 * current before the call.
 */
#include "gfx/lighting/LightShaderValues.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Color.h"
#include "object/types/SceneObject.h"


namespace
{

Vector4 ForwardAxis(const Matrix4x4& pose)
{
    return Vector4(pose.m_Data[8], pose.m_Data[9], pose.m_Data[10], 0.0f);
}

Vector4 PositionOf(const Matrix4x4& pose)
{
    return Vector4(pose.m_Data[12], pose.m_Data[13], pose.m_Data[14], 1.0f);
}

Matrix4x4 ScaleMatrix(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetScale(Vector3(x, y, z));
    return m;
}

} // namespace

void FillLightInfo(const LightSettings& settings, LightInfo& out)
{
    // Intensity is applied before the sRGB conversion, so in linear space it passes through the
    // curve too; alpha is scaled but not converted.
    Color color(settings.color.r * settings.intensity, settings.color.g * settings.intensity,
                settings.color.b * settings.intensity, settings.color.a * settings.intensity);
    if (GetColorSpace() == 1)
    {
        color.r = SrgbToLinear(color.r);
        color.g = SrgbToLinear(color.g);
        color.b = SrgbToLinear(color.b);
    }
    out.color = Vector4(color.r, color.g, color.b, color.a);
    const float range = settings.GetRange();
    out.range = range;
    out.type = settings.type;
    const float attenuation = range > 0.0f ? kAttenuationScale / (range * range) : 0.0f;
    switch (settings.type)
    {
    case kLightSpot:
        out.position = PositionOf(settings.worldPose);
        out.spotDirection = ForwardAxis(settings.worldPose);
        out.coneAngle = settings.coneAngle;
        out.attenuation = attenuation;
        break;
    case kLightDirectional:
        // A directional light has no place, so the position slot carries its axis with w 0, where
        // spot and point lights store a point with w 1.
        out.position = ForwardAxis(settings.worldPose);
        out.spotDirection = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
        out.coneAngle = -1.0f;
        out.attenuation = 0.0f;
        break;
    case kLightPoint:
        out.position = PositionOf(settings.worldPose);
        out.spotDirection = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
        out.coneAngle = -1.0f;
        out.attenuation = attenuation;
        break;
    default:
        // Colour, range and type are already written here; position, direction, cone angle and
        // attenuation keep whatever out held.
        LogMessage("Area lights are not drawn by the real-time light shaders", 0, __FILE__,
                   kUnsupportedLightInfoLine, 1, settings.owner != 0 ? FindLiveObject(settings.owner) : nullptr);
        break;
    }
}

bool IsLightUsable(const LightSettings& settings)
{
    switch (settings.type)
    {
    case kLightSpot:
        return settings.GetRange() >= kMinUsableLightRange && settings.coneAngle >= kMinUsableSpotAngle;
    case kLightPoint:
        return settings.GetRange() >= kMinUsableLightRange;
    default:
        return true;
    }
}

void ComputeLightTextureMatrix(const LightSettings& settings, Matrix4x4& out)
{
    switch (settings.type)
    {
    case kLightSpot:
    {
        const float range = settings.GetRange();
        // The negated comparisons turn away NaN along with zero and negative values.
        if (!(range > 0.0f) || !(settings.spotCotangent > 0.0f))
            return;
        Matrix4x4 projection;
        projection.SetIdentity();
        // This makes w equal 2z / cotangent. With a cotangent of 2, w is z, and a point on the
        // cone edge at x = z / 2 lands at 0.5 after the divide.
        projection.Get(3, 2) = kSpotCookieProjectionScale / settings.spotCotangent;
        projection.Get(3, 3) = 0.0f;
        const float s = 1.0f / range;
        out = projection * ScaleMatrix(s, s, s) * settings.inverseWorldPose;
        return;
    }
    case kLightDirectional:
    {
        if (!settings.hasCookie || !(settings.cookieExtent > 0.0f))
            return;
        const float s = 1.0f / settings.cookieExtent;
        Matrix4x4 centre;
        centre.SetTranslate(Vector3(kDirectionalCookieCentre, kDirectionalCookieCentre, 0.0f));
        // The zero z scale flattens depth. With an extent of 10, light-space x from -5 to 5
        // becomes -0.5 to 0.5, and the centre shift makes that 0 to 1.
        out = centre * ScaleMatrix(s, s, 0.0f) * settings.inverseWorldPose;
        return;
    }
    case kLightPoint:
    {
        if (!(settings.range > 0.0f))
            return;
        const float s = 1.0f / settings.range;
        out = ScaleMatrix(s, s, s) * settings.inverseWorldPose;
        return;
    }
    default:
        return;
    }
}

void SetLightTypeKeywords(const LightSettings& settings, ShaderGlobalState& passContext)
{
    int32_t bit = 0;
    switch (settings.type)
    {
    case kLightSpot:
        bit = kLightKeywordSpot;
        break;
    case kLightDirectional:
        bit = settings.hasCookie ? kLightKeywordDirectionalCookie : kLightKeywordDirectional;
        break;
    case kLightPoint:
        bit = settings.hasCookie ? kLightKeywordPointCookie : kLightKeywordPoint;
        break;
    default:
        break;
    }
    // Just the five type bits are replaced, so a flag such as kLightKeywordVertexLights survives;
    // an area light leaves all five clear.
    passContext.value = (passContext.value & ~kLightKeywordMask) | bit;
}
