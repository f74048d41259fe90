/*
 * Builds light records by hand or through the fixture, runs one operation on them and compares the
 * fields. Validate is the step that repairs stored values, UpdateDerived the one that fills the
 * values computed from them, and the usability and range queries then read the record as it
 * stands. Tests that depend on global state, such as the quality level slot or the device
 * capabilities, set it themselves and put it back before they end. The last test leaves lights
 * aside and fills texture slot bindings from a texture pointer or an instance id.
 */
#include "LightingTestSupport.h"

#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lighting/TextureSlotBinding.h"

#include <cmath>
#include <vector>

namespace
{

class LightSettingsTest : public LightingFixture
{
};

TEST_F(LightSettingsTest, ANewRecordAndAResetOneHoldTheDefaults)
{
    // Create hands over a counted object holding one reference, so the test owns it and must end
    // with Release instead of delete.
    LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
    EXPECT_EQ(settings->GetRefCount(), 1);
    EXPECT_EQ(settings->owner, 0);
    EXPECT_EQ(settings->bakedLightId, -1);
    EXPECT_EQ(settings->cookie, 0);
    // A tolerance of zero demands an exact identity matrix, not merely one close to it.
    EXPECT_TRUE(settings->worldPose.IsIdentity(0.0f));
    // These fields are moved away from their defaults first, so that for them the checks after
    // Reset prove that Reset wrote them. The remaining fields checked below still hold what
    // creation gave them.
    settings->color = Color(0.5f, 0, 0, 0);
    settings->type = kLightSpot;
    settings->bakeMode = 2;
    settings->affectedLayers = 3;
    settings->shadows.shadowKind = 2;
    settings->Reset();
    EXPECT_EQ(settings->color, Color(1, 1, 1, 1));
    EXPECT_EQ(settings->intensity, 1.0f);
    EXPECT_EQ(settings->type, kLightPoint);
    EXPECT_EQ(settings->areaExtent, Vector2(1, 1));
    EXPECT_EQ(settings->range, kDefaultLightRange);
    EXPECT_EQ(settings->cookieExtent, kDefaultLightRange);
    EXPECT_EQ(settings->coneAngle, kDefaultSpotAngle);
    EXPECT_EQ(settings->bakeMode, kLightBakeBaked);
    EXPECT_EQ(settings->affectedLayers, 0xFFFFFFFFu);
    EXPECT_EQ(settings->shadows.shadowKind, 0);
    // Derived: the spot values of the default angle.
    EXPECT_NEAR(settings->spotCotangent, 1.0f / std::tan(15.0f * 3.14159265f / 180.0f), 1e-4f);
    // The 15 degrees are half of the default cone of 30. The expected values are 1 / tan(15) =
    // about 3.732 and 1 / cos(15) = about 1.035. No UpdateDerived call comes before this, so Reset
    // must leave the derived values matching the angle.
    EXPECT_NEAR(settings->spotInverseCosine, 1.0f / std::cos(15.0f * 3.14159265f / 180.0f), 1e-5f);
    // True reports that the last reference went away; the pointer must not be used after this.
    EXPECT_TRUE(settings->Release());
}

// Cookie rules come first, each on a new record, then the numeric fields on one shared record.
// Validate changes values in place, so every later check sets its own input before calling it
// again.
TEST_F(LightSettingsTest, ValidateRepairsEveryFieldAndClearsCookiesThatBreakTheRules)
{
    Texture2D* square = MakeTexture(8, 8);
    Texture2D* wide = MakeTexture(16, 8);
    CubeMapTexture* cube = Make<CubeMapTexture>();
    // The rows pair each light type with a texture shape. A spot light accepts a square 2D
    // texture, a point light a cube map, and a directional light a 2D texture of either shape. A
    // cookie that does not fit is reset to 0, and only the non-square spot cookie also logs.
    struct Case
    {
        int32_t type;
        InstanceId cookie;
        bool keeps;
        bool logs;
    } cases[] = {
        {kLightSpot, square->GetInstanceId(), true, false},
        {kLightSpot, wide->GetInstanceId(), false, true},
        {kLightSpot, cube->GetInstanceId(), false, false},
        {kLightPoint, cube->GetInstanceId(), true, false},
        {kLightPoint, square->GetInstanceId(), false, false},
        {kLightDirectional, wide->GetInstanceId(), true, false},
        {kLightDirectional, cube->GetInstanceId(), false, false},
    };
    for (const Case& c : cases)
    {
        LightSettings settings(MemoryCategory::Default);
        settings.type = c.type;
        settings.cookie = c.cookie;
        // The capture is made anew for each case, so a message from the row before does not count
        // towards this one.
        LogCapture log;
        // The argument is the object that log messages are attached to, not the cookie. Passing
        // the square texture while the wide one is at fault lets the context check below tell the
        // two apart.
        settings.Validate(square);
        EXPECT_EQ(settings.cookie, c.keeps ? c.cookie : 0) << "type " << c.type << " cookie " << c.cookie;
        EXPECT_EQ(log.Records().size(), c.logs ? 1u : 0u) << "type " << c.type;
        if (c.logs && !log.Records().empty())
        {
            EXPECT_EQ(log.Records()[0].line, kSpotCookieNotSquareLine);
            EXPECT_EQ(log.Records()[0].context, square);
        }
    }

    LightSettings settings(MemoryCategory::Default);
    // Types are clamped to 0..3: -3 becomes 0, 4 becomes 3, and 1 stays as it is.
    const std::pair<int32_t, int32_t> types[] = {{-3, 0}, {4, 3}, {1, 1}};
    for (auto [stored, expected] : types)
    {
        settings.type = stored;
        settings.Validate(nullptr);
        EXPECT_EQ(settings.type, expected);
    }
    // Bake modes are not clamped but matched: 1, 2 and 4 are kept and the other values become 4.
    // The value 3 lies between two accepted ones and is still replaced, which a range check would
    // miss.
    const std::pair<int32_t, int32_t> modes[] = {{0, 4}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {8, 4}};
    for (auto [stored, expected] : modes)
    {
        settings.bakeMode = stored;
        settings.Validate(nullptr);
        EXPECT_EQ(settings.bakeMode, expected) << stored;
    }
    // One call must repair all of these together. The area extent is treated per component, so
    // (-2, 3) becomes (0, 3) and the good side survives.
    settings.range = -1;
    settings.areaExtent = Vector2(-2, 3);
    settings.cookieExtent = -4;
    settings.coneAngle = 0.5f;
    settings.shadows.shadowOpacity = 2;
    settings.Validate(nullptr);
    EXPECT_EQ(settings.range, 0.0f);
    EXPECT_EQ(settings.areaExtent, Vector2(0, 3));
    EXPECT_EQ(settings.cookieExtent, 0.0f);
    EXPECT_EQ(settings.coneAngle, kMinSpotAngle);
    EXPECT_EQ(settings.shadows.shadowOpacity, 1.0f);
    // The upper end of the cone angle needs a second pass, since one field can break only one of
    // its limits at a time.
    settings.coneAngle = 400;
    settings.Validate(nullptr);
    EXPECT_EQ(settings.coneAngle, kMaxSpotAngle);
}

// Changing a stored field leaves the derived ones as they were until UpdateDerived runs. The test
// relies on this delay in several places, so the order of assignments and calls matters here.
TEST_F(LightSettingsTest, PrecomputeDerivesCookieLinearColourAndAreaRange)
{
    Texture2D* cookie = MakeTexture(4, 4);
    LightSettings settings(MemoryCategory::Default);
    settings.cookie = cookie->GetInstanceId();
    // With intensity 2 the red product is 0.5 x 2 = 1, which sRGB conversion leaves at 1. Green
    // becomes 2 and is converted without being cut to 1 first. The alpha of 0.5 gives 0.5 x 2 = 1.
    settings.color = Color(0.5f, 1.0f, 0.0f, 0.5f);
    settings.intensity = 2.0f;
    settings.areaExtent = Vector2(1, 3);
    settings.UpdateDerived();
    EXPECT_EQ(settings.hasCookie, 1);
    EXPECT_NEAR(settings.linearColor.r, 1.0f, 1e-6f);
    EXPECT_NEAR(settings.linearColor.g, SrgbToLinear(2.0f), 1e-5f);
    EXPECT_EQ(settings.linearColor.a, 1.0f);
    // The range is where the falloff has brought the intensity down to the limit, scaled by half
    // of a side. From the extent (1, 3) the side used is 3, so the factor is 1.5.
    EXPECT_NEAR(settings.areaRange, std::sqrt(2.0f / kAreaLightFalloff - 1.0f) * 3.0f * 0.5f, 1e-4f);
    // An intensity below the falloff reaches nowhere, never NaN.
    settings.intensity = kAreaLightFalloff * 0.5f;
    // Here intensity / falloff is 0.5, and 0.5 - 1 is negative. A square root taken without a
    // check would give NaN, and NaN would spread into everything computed from the range.
    settings.UpdateDerived();
    EXPECT_EQ(settings.areaRange, 0.0f);
    // The intensity is restored because the next comparison would prove little with an area range
    // of 0.
    settings.intensity = 2.0f;
    settings.UpdateDerived();
    // The type changes after the last UpdateDerived. GetRange looks at the type when it is called
    // and so answers with the area range at once, while lightInfo below still describes the point
    // light.
    settings.type = kLightArea;
    EXPECT_EQ(settings.GetRange(), settings.areaRange);
    // The derived block is the shader values' summary of the (point) light.
    EXPECT_EQ(settings.lightInfo.type, kLightPoint);
    EXPECT_EQ(settings.lightInfo.color.x, 1.0f);
    EXPECT_EQ(settings.lightInfo.range, kDefaultLightRange);
    // has-cookie is derived: a cookie destroyed later leaves it set until the next precompute.
    Destroy(cookie);
    EXPECT_EQ(settings.hasCookie, 1);
    settings.UpdateDerived();
    EXPECT_EQ(settings.hasCookie, 0);
}

// Each row gives inputs outside or inside the limits, followed by the values Validate should
// leave. The lower limit of the near clip is the only one here that depends on another field of
// the light, its range.
TEST_F(LightSettingsTest, ValidateHoldsShadowValuesInTheirRanges)
{
    struct Case
    {
        // The first five values go into the record; the four on the next line are expected back.
        // The range has no expected value because it only steers the near clip limit.
        float range, bias, normalBias, nearClip, strength;
        float wantBias, wantNormalBias, wantNear, wantStrength;
    };
    // The near clip minimum is the smaller of range x factor and a fixed limit. Range 10 takes the
    // product and range 1000 the fixed limit. The last row also shows that a bias of 0.5, a normal
    // bias of 1 and a strength of 0.5 pass unchanged.
    const Case cases[] = {
        // Below the limit of a short range: range x factor.
        {10.0f, -1.0f, -1.0f, 0.0f, -0.2f, 0.0f, 0.0f, 10.0f * kShadowNearClipRangeFactor, 0.0f},
        // A long range: the fixed limit.
        {1000.0f, 50.0f, 9.0f, 0.01f, 1.5f, kMaxShadowDepthBias, kMaxShadowNormalBias, kShadowNearClipFixedLimit,
         1.0f},
        // Above the top: limited by the default range.
        {10.0f, 0.5f, 1.0f, 50.0f, 0.5f, 0.5f, 1.0f, kMaxShadowNearClip, 0.5f},
    };
    for (const Case& c : cases)
    {
        LightSettings settings(MemoryCategory::Default);
        settings.range = c.range;
        settings.shadows.depthBias = c.bias;
        settings.shadows.normalBias = c.normalBias;
        settings.shadows.nearClip = c.nearClip;
        settings.shadows.shadowOpacity = c.strength;
        settings.Validate(nullptr);
        EXPECT_FLOAT_EQ(settings.shadows.depthBias, c.wantBias);
        EXPECT_FLOAT_EQ(settings.shadows.normalBias, c.wantNormalBias);
        EXPECT_FLOAT_EQ(settings.shadows.nearClip, c.wantNear);
        EXPECT_FLOAT_EQ(settings.shadows.shadowOpacity, c.wantStrength);
    }
    // The depth bias limit is tied to the default light range, so changing one constant without
    // the other fails here.
    EXPECT_EQ(kMaxShadowDepthBias, kDefaultLightRange);
}

// A map resolution of -1 means unset, and the answer then comes from the current quality level.
// The value is looked up at each query and not stored in the record, so a change of level shows
// without touching the light.
TEST_F(LightSettingsTest, AnUnsetShadowResolutionFollowsTheQualityLevel)
{
    QualityLevels levels(MemoryCategory::Default, 0);
    // The two levels get different classes, 1 and 3, so the result alone tells which level was
    // asked.
    levels.GetLevels().resize(2);
    levels.GetLevels()[0].shadowSizeClass = 1;
    levels.GetLevels()[1].shadowSizeClass = 3;
    // The manager slot keeps a pointer to an object on this stack frame. It has to be cleared at
    // the end of the test, before the object is destroyed, or later code would reach it through a
    // dangling pointer.
    SetManager(kQualityLevelsSlot, &levels);
    LightSettings settings(MemoryCategory::Default);
    settings.shadows.mapResolution = -1;
    EXPECT_EQ(settings.GetShadowResolution(), 1);
    levels.SetCurrentLevel(1, false);
    EXPECT_EQ(settings.GetShadowResolution(), 3);
    // A resolution set on the light wins over the level: the answer is 2 although the current
    // level says 3.
    settings.shadows.mapResolution = 2;
    EXPECT_EQ(settings.GetShadowResolution(), 2);
    SetManager(kQualityLevelsSlot, nullptr);
}

TEST_F(LightSettingsTest, UsableLightsNeedRangeAndSpotAngle)
{
    LightSettings settings(MemoryCategory::Default);
    // A point light needs a range above zero, and a spot light needs both range and angle. The
    // directional row has zero for both and is still usable.
    struct Case
    {
        int32_t type;
        float range;
        float angle;
        bool usable;
    } cases[] = {{kLightPoint, 1, 30, true},     {kLightPoint, 0, 30, false}, {kLightSpot, 1, 30, true},
                 {kLightSpot, 1, 0, false},      {kLightSpot, 0, 30, false},  {kLightDirectional, 0, 0, true}};
    for (const Case& c : cases)
    {
        settings.type = c.type;
        settings.range = c.range;
        settings.coneAngle = c.angle;
        EXPECT_EQ(IsLightUsable(settings), c.usable) << c.type << " " << c.range << " " << c.angle;
    }
}

// Covers the two modes of a binding, the null texture and an id whose texture is gone. The direct
// flag decides both which size is written and, for a texture with a padded copy, which texture id
// is used.
TEST_F(LightSettingsTest, ABindingTakesDataOrNominalSizesAndAGoneTextureBindsNothing)
{
    Texture2D* texture = MakeTexture(16, 8);
    TextureSlotBinding direct, sampled;
    TextureSlotBinding::Fill(direct, texture, true);
    TextureSlotBinding::Fill(sampled, texture, false);
    EXPECT_EQ(direct.textureId, texture->GetTextureId());
    EXPECT_NE(direct.textureId, 0);
    EXPECT_EQ(direct.width, float(texture->GetDataWidth()));
    EXPECT_EQ(direct.height, float(texture->GetDataHeight()));
    EXPECT_EQ(sampled.width, float(texture->GetDeviceWidth()));
    EXPECT_EQ(sampled.height, float(texture->GetDeviceHeight()));
    EXPECT_EQ(direct.dimension, texture->GetDimension());
    EXPECT_EQ(direct.texelWidth, texture->GetTexelWidth());

    // A size the device cannot sample as it is: a binding that is not direct
    // takes the texture's padded copy, a direct one the texture itself.
    const int32_t npotSupport = GetGraphicsCaps().nonPowerOfTwoTextures;
    // The capability is global and must be switched off before the texture is made and uploaded,
    // so that 100 x 60, neither side a power of two, needs a padded copy. It is put back before
    // the ASSERT below, which could otherwise leave the test with the setting changed.
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    Texture2D* padded = MakeTexture(100, 60);
    // One colour per pixel, 100 x 60 = 6000 entries, matching the size of level 0.
    std::vector<PackedColor> colors(100 * 60, PackedColor{200, 100, 50, 255});
    padded->SetPixels32(0, colors.data(), int32_t(colors.size()));
    padded->UploadData();
    GetGraphicsCaps().nonPowerOfTwoTextures = npotSupport;
    ASSERT_TRUE(padded->HasAuxTexture());
    TextureSlotBinding::Fill(direct, padded, true);
    TextureSlotBinding::Fill(sampled, padded, false);
    EXPECT_EQ(direct.textureId, padded->GetTextureId());
    EXPECT_EQ(sampled.textureId, padded->GetRawAuxTextureId());
    EXPECT_NE(sampled.textureId, direct.textureId);
    Destroy(padded);

    TextureSlotBinding none;
    // A marker value: if Fill wrote sizes for a null texture, the 5 would be lost.
    none.width = 5;
    TextureSlotBinding::Fill(none, nullptr, true);
    EXPECT_EQ(none.textureId, 0);
    // Nothing else is written.
    EXPECT_EQ(none.width, 5.0f);

    // The id is taken while the texture exists, because the pointer cannot be read after Destroy.
    const InstanceId id = texture->GetInstanceId();
    TextureSlotBinding byId;
    TextureSlotBinding::FillFromId(byId, id, true);
    EXPECT_EQ(byId.textureId, texture->GetTextureId());
    Destroy(texture);
    // The binding still holds the id from the call before, so the 0 below proves that a failed
    // lookup actively clears it.
    TextureSlotBinding::FillFromId(byId, id, true);
    EXPECT_EQ(byId.textureId, 0);
}

} // namespace
