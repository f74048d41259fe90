/*
 * Answers whether shadows are drawn by reading the feature settings, the device capabilities and
 * the current quality level on each call, keeping no state of its own.
 */
#include "gfx/camera/renderloop/ShadowSwitches.h"

#include "app/FeatureSettingsManager.h"
#include "app/quality/QualityLevels.h"
#include "gfx/device/GraphicsCaps.h"

bool GetShadowFeatureSwitch(int position)
{
    const FeatureSettingsManager* features = GetFeatureSettingsManager();
    return !features || features->GetSwitchByte(position) != 0;
}

bool DeviceSupportsShadows()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.supportsShadowSampling && caps.supportsCubeRenderTextures && caps.nativeShadowMapRenderTexture;
}

float GetShadowDistance()
{
    const QualityLevels* levels = GetQualityLevels();
    // The current level is asked for only once the list is known to hold one; AreShadowsEnabled
    // keeps the same order.
    if (!levels || levels->GetLevels().empty())
        return 0.0f;
    return levels->GetCurrentLevel().shadowDistance;
}

bool AreShadowsEnabled(bool needDistance)
{
    if (!GetShadowFeatureSwitch(kShadowFeatureSwitch) || !DeviceSupportsShadows())
        return false;
    const QualityLevels* levels = GetQualityLevels();
    if (!levels || levels->GetLevels().empty() || levels->GetCurrentLevel().shadowMode == 0)
        return false;
    // With needDistance false, a level whose shadow distance is 0 still counts as enabled.
    return !needDistance || GetShadowDistance() > kShadowDistanceThreshold;
}

bool SupportsSecondLightmapEncoding()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.shaderLevel > 20 && caps.decodesSecondLightmapEncoding;
}
