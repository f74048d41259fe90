/*
 * Checks the values a light hands to shaders: the light info block, the falloff curve, the cookie
 * and attenuation texture matrix, and the keyword bits for the light type. The tests mostly write
 * the record's fields directly, including derived ones such as areaRange and spotCotangent, so
 * they skip UpdateDerived and must keep those fields consistent themselves. Expected geometry
 * comes from one shared pose whose numbers are easy to follow by hand. Outputs that must stay
 * untouched are filled with marker values first.
 */
#include "LightingTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/Color.h"
#include "object/ManagerTable.h"

#include <cmath>

namespace
{

class LightShaderValuesTest : public LightingFixture
{
protected:
    // A light at (1, 2, 3) looking down +x (its forward axis).
    static void Pose(LightSettings& light)
    {
        // The quaternion is a turn of 90 degrees about y, which carries +z to +x. Pose and inverse
        // are written together because assigning worldPose alone does not refresh the inverse, and
        // the two must describe the same placement.
        Matrix4x4 pose;
        pose.SetTRS(Vector3(1, 2, 3), Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f), Vector3(1, 1, 1));
        light.worldPose = pose;
        pose.InvertAffine(light.inverseWorldPose);
    }
    // Compares the four components separately, so a failure shows which one is off; the text names
    // the vector when several are checked in one case.
    static void ExpectVector(const Vector4& v, float x, float y, float z, float w, const char* what)
    {
        EXPECT_NEAR(v.x, x, 1e-5f) << what;
        EXPECT_NEAR(v.y, y, 1e-5f) << what;
        EXPECT_NEAR(v.z, z, 1e-5f) << what;
        EXPECT_NEAR(v.w, w, 1e-5f) << what;
    }
};

TEST_F(LightShaderValuesTest, LightInfoPerType)
{
    LightSettings light(MemoryCategory::Default);
    Pose(light);
    light.color = Color(0.5f, 0.25f, 1.0f, 1.0f);
    light.intensity = 2.0f;
    light.range = 5.0f;
    light.coneAngle = 40.0f;
    struct Case
    {
        int32_t type;
        Vector4 position;
        Vector4 spotDirection;
        float coneAngle;
        float attenuation;
    };
    // Attenuation is the scale divided by the squared range, here 5 x 5 = 25.
    const float k = kAttenuationScale / 25.0f;
    // A directional light has no place, so its position holds the direction (1, 0, 0) with w = 0,
    // and its attenuation is 0. The other two store the point with w = 1. Only the spot light
    // reports its cone angle; the others give -1.
    const Case cases[] = {
        {kLightSpot, {1, 2, 3, 1}, {1, 0, 0, 0}, 40.0f, k},
        {kLightDirectional, {1, 0, 0, 0}, {1, 0, 0, 0}, -1.0f, 0.0f},
        {kLightPoint, {1, 2, 3, 1}, {1, 0, 0, 0}, -1.0f, k},
    };
    for (const Case& c : cases)
    {
        light.type = c.type;
        LightInfo info{};
        FillLightInfo(light, info);
        ExpectVector(info.position, c.position.x, c.position.y, c.position.z, c.position.w, "position");
        ExpectVector(info.spotDirection, c.spotDirection.x, c.spotDirection.y, c.spotDirection.z,
                     c.spotDirection.w, "spot direction");
        // All four channels are multiplied by the intensity of 2, alpha included: (0.5, 0.25, 1,
        // 1) becomes (1, 0.5, 2, 2). Values above 1 are not cut off.
        ExpectVector(info.color, 1.0f, 0.5f, 2.0f, 2.0f, "colour");
        EXPECT_EQ(info.coneAngle, c.coneAngle) << c.type;
        EXPECT_FLOAT_EQ(info.attenuation, c.attenuation) << c.type;
        EXPECT_EQ(info.range, 5.0f);
        EXPECT_EQ(info.type, c.type);
    }
}

TEST_F(LightShaderValuesTest, AnAreaLightLogsAndGetsColourAndRangeOnly)
{
    LightSettings light(MemoryCategory::Default);
    light.type = kLightArea;
    // Written by hand and different from the plain range, so the 7 below shows that the area range
    // was used.
    light.areaRange = 7.0f;
    light.color = Color(1, 1, 1, 1);
    LightInfo info{};
    // The nines mark fields that an area light must leave alone; zeros could not be told from a
    // field that was cleared.
    info.position = Vector4(9, 9, 9, 9);
    info.attenuation = 9.0f;
    LogCapture log;
    FillLightInfo(light, info);
    // An ASSERT, since the next line reads the first record and needs it to exist.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kUnsupportedLightInfoLine);
    EXPECT_EQ(info.range, 7.0f);
    ExpectVector(info.color, 1, 1, 1, 1, "colour");
    ExpectVector(info.position, 9, 9, 9, 9, "position untouched");
    EXPECT_EQ(info.attenuation, 9.0f);
}

// Colour is multiplied by the intensity first and converted afterwards: red 1 x 0.5, green 0.5 x
// 0.5 and blue 0.25 x 0.5 are the inputs of the conversion. The curve is not linear, so converting
// before multiplying would give other numbers. Alpha is only multiplied, 0.5 x 0.5 = 0.25.
TEST_F(LightShaderValuesTest, LinearColourSpaceConvertsTheProductButNotAlpha)
{
    ApplicationSettings settings;
    settings.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &settings);
    LightSettings light(MemoryCategory::Default);
    light.type = kLightPoint;
    light.color = Color(1.0f, 0.5f, 0.25f, 0.5f);
    light.intensity = 0.5f;
    LightInfo info{};
    FillLightInfo(light, info);
    // The slot points at a local object, so it is cleared as soon as the values have been
    // computed.
    SetManager(kApplicationSettingsSlot, nullptr);
    ExpectVector(info.color, SrgbToLinear(0.5f), SrgbToLinear(0.25f), SrgbToLinear(0.125f), 0.25f, "linear");
}

TEST_F(LightShaderValuesTest, UsabilityThresholdsUseTheEffectiveRange)
{
    LightSettings light(MemoryCategory::Default);
    // The limits are inclusive: a light exactly at the minimum range or angle is usable, and half
    // of either is not. The angle counts for spot lights only, as the point row with angle 0
    // shows. The area row is usable with a plain range of 0, so that field does not decide for its
    // type.
    struct Case
    {
        int32_t type;
        float range;
        float angle;
        bool usable;
    } cases[] = {{kLightSpot, kMinUsableLightRange, kMinUsableSpotAngle, true},
                 {kLightSpot, kMinUsableLightRange * 0.5f, 30, false},
                 {kLightSpot, 1, kMinUsableSpotAngle * 0.5f, false},
                 {kLightPoint, kMinUsableLightRange, 0, true},
                 {kLightPoint, kMinUsableLightRange * 0.5f, 0, false},
                 {kLightArea, 0, 0, true}};
    for (const Case& c : cases)
    {
        light.type = c.type;
        light.range = c.range;
        light.coneAngle = c.angle;
        EXPECT_EQ(IsLightUsable(light), c.usable) << c.type << " " << c.range << " " << c.angle;
    }
}

// The input is the squared distance relative to the squared range, so 1 is the edge of the light.
// The plain curve never reaches zero by itself; the ramp near the end is what avoids a visible
// border there.
TEST_F(LightShaderValuesTest, FalloffIsPlainBelowTheThresholdThenRampsToZeroAtOne)
{
    const auto plain = [](float x) { return 1.0f / (x * kAttenuationScale + 1.0f); };
    EXPECT_FLOAT_EQ(LightFalloff(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(LightFalloff(0.5f), plain(0.5f));
    // Halfway between the threshold and 1, so the point stays inside the ramp even if the
    // threshold constant changes.
    const float x = (kLightFalloffFadeThreshold + 1.0f) * 0.5f;
    EXPECT_FLOAT_EQ(LightFalloff(x), plain(x) * (1.0f - (x - kLightFalloffFadeStart) / kLightFalloffFadeLength));
    EXPECT_NEAR(LightFalloff(1.0f), 0.0f, 1e-6f);
    // Past the edge the ramp factor would turn negative, so the result is held at 0.
    EXPECT_EQ(LightFalloff(1.5f), 0.0f);
}

TEST_F(LightShaderValuesTest, TextureMatrixPerTypeAndUntouchedWithoutADivisor)
{
    LightSettings light(MemoryCategory::Default);
    Pose(light);
    light.range = 4.0f;
    // A 90 degree cone has a half angle of 45 degrees, whose cotangent is 1. The derived field is
    // set by hand to match the angle.
    light.coneAngle = 90.0f;
    light.spotCotangent = 1.0f;
    light.cookieExtent = 2.0f;
    // A scale of 7 is not a matrix these inputs produce, so finding it again means nothing was
    // written.
    Matrix4x4 sentinel;
    sentinel.SetScale(Vector3(7, 7, 7));
    // Light space (lx, ly, lz) is world (1 + lz, 2 + ly, 3 - lx).
    const auto world = [](float lx, float ly, float lz) { return Vector3(1 + lz, 2 + ly, 3 - lx); };

    // Spot: the cone edge (45 degrees here) lands half a texture from the centre.
    light.type = kLightSpot;
    Matrix4x4 m = sentinel;
    ComputeLightTextureMatrix(light, m);
    // The point (2, 0, 2) in light space has equal side and depth, so it lies on the 45 degree
    // edge. Its x is compared after dividing by w, while z is checked before the divide: depth 2
    // over range 4 is 0.5.
    const Vector4 edge = m.Multiply(Vector4(world(2, 0, 2).x, world(2, 0, 2).y, world(2, 0, 2).z, 1));
    EXPECT_NEAR(edge.x / edge.w, 1.0f / kSpotCookieProjectionScale, 1e-5f);
    EXPECT_NEAR(edge.z, 0.5f, 1e-5f);

    // Directional with cookie: scaled by the extent, centred, flat in z.
    light.type = kLightDirectional;
    light.hasCookie = 1;
    m = sentinel;
    ComputeLightTextureMatrix(light, m);
    // With an extent of 2, light space (2, -1) becomes (1, -0.5) before the centre offset is
    // added. The depth of 5 is dropped, because a directional cookie looks the same at every
    // distance.
    const Vector3 cookie = m.MultiplyPoint3(world(2, -1, 5));
    EXPECT_NEAR(cookie.x, 1.0f + kDirectionalCookieCentre, 1e-5f);
    EXPECT_NEAR(cookie.y, -0.5f + kDirectionalCookieCentre, 1e-5f);
    EXPECT_NEAR(cookie.z, 0.0f, 1e-5f);

    // Point: the plain range on all axes.
    light.type = kLightPoint;
    m = sentinel;
    ComputeLightTextureMatrix(light, m);
    // Four units along y with a range of 4 gives exactly 1, and x stays at 0, so no centring
    // offset is added for point lights.
    const Vector3 point = m.MultiplyPoint3(world(0, 4, 0));
    EXPECT_NEAR(point.y, 1.0f, 1e-5f);
    EXPECT_NEAR(point.x, 0.0f, 1e-5f);

    // Left untouched: a directional light without cookie, an area light, and zero divisors.
    struct Untouched
    {
        int32_t type;
        uint8_t hasCookie;
        float range;
        float cookieExtent;
    } untouched[] = {{kLightDirectional, 0, 4, 2}, {kLightArea, 1, 4, 2}, {kLightDirectional, 1, 4, 0},
                     {kLightSpot, 0, 0, 2},        {kLightPoint, 0, 0, 2}};
    // The last three rows have a zero range or extent where the matrix would divide by it. The
    // function must return without writing, since a division would put infinities into the matrix.
    for (const Untouched& u : untouched)
    {
        light.type = u.type;
        light.hasCookie = u.hasCookie;
        light.range = u.range;
        light.areaRange = u.range;
        light.cookieExtent = u.cookieExtent;
        // The marker is restored before each case, so a write in one row cannot hide or cause a
        // failure in the next.
        m = sentinel;
        ComputeLightTextureMatrix(light, m);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(m.m_Data[i], sentinel.m_Data[i]) << u.type << " " << u.range << " " << u.cookieExtent;
    }
}

// The type is encoded as one bit out of five: spot 1, directional 2, directional with cookie 4,
// point 8, point with cookie 16. A spot light uses the same bit with or without a cookie, and an
// area light sets none.
TEST_F(LightShaderValuesTest, TypeKeywordsReplaceOnlyTheFiveLowBits)
{
    LightSettings light(MemoryCategory::Default);
    ShaderGlobalState context;
    struct Case
    {
        int32_t type;
        uint8_t hasCookie;
        int32_t bit;
    } cases[] = {{kLightSpot, 0, 1},      {kLightSpot, 1, 1},  {kLightDirectional, 0, 2}, {kLightDirectional, 1, 4},
                 {kLightPoint, 0, 8},     {kLightPoint, 1, 16}, {kLightArea, 0, 0}};
    for (const Case& c : cases)
    {
        light.type = c.type;
        light.hasCookie = c.hasCookie;
        // All five type bits start set, so stale ones must be cleared and not just added to. Bits
        // 0x60 and the vertex lights flag belong to others and must survive: a point light with
        // cookie leaves 0x60 | 16 = 0x70 plus that flag.
        context.value = 0x7F | kLightKeywordVertexLights;
        SetLightTypeKeywords(light, context);
        EXPECT_EQ(context.value, 0x60 | kLightKeywordVertexLights | c.bit) << c.type << " " << int(c.hasCookie);
    }
}

} // namespace
