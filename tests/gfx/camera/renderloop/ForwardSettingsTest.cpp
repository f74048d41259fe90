// What the forward preparation takes from the feature switches, the device
// and the current quality level: shadows, shadows of further lights and the
// lightmap encoding its vertex-lit passes are chosen by.

#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/ShadowSwitches.h"

#include "app/FeatureSettingsManager.h"
#include "app/quality/QualityLevels.h"
#include "gfx/device/GraphicsCaps.h"
#include "object/ManagerTable.h"

#include <gtest/gtest.h>

namespace
{

// Puts a quality level, feature switches and device capabilities into the global places that the
// settings are read from. The two managers are members, so each test has fresh ones, and SetUp
// leaves everything switched on; a test then takes away what it wants to see refused.
class ForwardSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // Filled by position, so the values must stand in the order in which SavedCaps declares
        // its fields; the neighbouring booleans could change places without a compile error.
        saved = {caps.supportsShadowSampling, caps.supportsCubeRenderTextures, caps.nativeShadowMapRenderTexture,
                 caps.shaderLevel, caps.decodesSecondLightmapEncoding};
        caps.supportsShadowSampling = caps.supportsCubeRenderTextures = caps.nativeShadowMapRenderTexture = true;
        caps.shaderLevel = 50;
        caps.decodesSecondLightmapEncoding = true;
        levels.GetLevels().resize(1);
        levels.GetLevels()[0] = QualityLevel();
        levels.GetLevels()[0].shadowMode = 1;
        levels.GetLevels()[0].shadowDistance = 40.0f;
        levels.GetLevels()[0].lightLimit = 3;
        SetManager(kQualityLevelsSlot, &levels);
        features.SetSwitchByte(kShadowFeatureSwitch, 1);
        features.SetSwitchByte(kAdditionalLightShadowsFeatureSwitch, 1);
        SetManager(kFeatureSettingsSlot, &features);
    }
    void TearDown() override
    {
        // The slots point to members of this object, which is destroyed after the test, so they
        // are emptied first. The capabilities outlive the fixture and go back to their former
        // values, or later tests would run with the ones set here.
        SetManager(kFeatureSettingsSlot, nullptr);
        SetManager(kQualityLevelsSlot, nullptr);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supportsShadowSampling = saved.sampling;
        caps.supportsCubeRenderTextures = saved.cubes;
        caps.nativeShadowMapRenderTexture = saved.maps;
        caps.shaderLevel = saved.shaderLevel;
        caps.decodesSecondLightmapEncoding = saved.second;
    }

    struct SavedCaps
    {
        bool sampling, cubes, maps;
        int32_t shaderLevel;
        bool second;
    } saved{};
    QualityLevels levels{MemoryCategory::Default, 0};
    FeatureSettingsManager features{MemoryCategory::Default, 0};
};

} // namespace

TEST_F(ForwardSettingsTest, ShadowsFollowTheSwitchesTheDeviceAndTheQualityLevel)
{
    struct Case
    {
        const char* name;
        bool shadowSwitch;
        bool furtherSwitch;
        bool deviceSamples;
        int32_t shadowMode;
        float distance;
        bool shadows;
        bool furtherShadows;
    };
    // The first row has everything on and each other row takes one input away. Shadows need four
    // of the five; further lights need those four and their own switch, so turning off the shadow
    // switch turns off both.
    const Case cases[] = {
        {"everything on", true, true, true, 1, 40.0f, true, true},
        {"the shadow switch off", false, true, true, 1, 40.0f, false, false},
        {"no shadow sampling", true, true, false, 1, 40.0f, false, false},
        {"no shadows in the level", true, true, true, 0, 40.0f, false, false},
        {"no distance", true, true, true, 1, 0.0f, false, false},
        {"further lights switched off", true, false, true, 1, 40.0f, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        features.SetSwitchByte(kShadowFeatureSwitch, c.shadowSwitch ? 1 : 0);
        features.SetSwitchByte(kAdditionalLightShadowsFeatureSwitch, c.furtherSwitch ? 1 : 0);
        GetGraphicsCaps().supportsShadowSampling = c.deviceSamples;
        levels.GetLevels()[0].shadowMode = c.shadowMode;
        levels.GetLevels()[0].shadowDistance = c.distance;
        const ForwardPreparationSettings settings = CurrentForwardPreparationSettings();
        EXPECT_EQ(settings.shadowsEnabled, c.shadows);
        EXPECT_EQ(settings.additionalLightShadows, c.furtherShadows);
        // The limit and the distance are passed on even when shadows are off: the row with shadow
        // mode 0 still reports 3 and 40.
        EXPECT_EQ(settings.pixelLightLimit, 3);
        EXPECT_EQ(settings.shadowDistance, c.distance);
    }
}

TEST_F(ForwardSettingsTest, TheSecondLightmapEncodingNeedsTheCapabilityAndAShaderLevelAbove2)
{
    struct Case
    {
        int32_t shaderLevel;
        bool decodes;
        bool second;
    };
    // The rows put the limit between 20 and 30, so shader levels count in tens here and 20 is the
    // 2 of the test's name. Both conditions are needed: level 50 without decoding gives false too.
    for (const Case& c : {Case{50, true, true}, Case{30, true, true}, Case{20, true, false}, Case{50, false, false}})
    {
        GetGraphicsCaps().shaderLevel = c.shaderLevel;
        GetGraphicsCaps().decodesSecondLightmapEncoding = c.decodes;
        EXPECT_EQ(CurrentForwardPreparationSettings().secondLightmapEncoding, c.second)
            << "shader level " << c.shaderLevel << (c.decodes ? " decoding" : " not decoding");
    }
}
