/*
 * Checks that light probe lookups give null both without current settings and on newly constructed
 * ones.
 */
#include "gfx/renderers/lighting/BakedLightingSettings.h"

#include <gtest/gtest.h>

TEST(BakedLightingSettings, NoSettingsMeansNoLightProbes)
{
    EXPECT_EQ(GetBakedLightingSettings(), nullptr);
    EXPECT_EQ(GetCurrentLightProbeData(), nullptr);
    const BakedLightingSettings settings;
    EXPECT_EQ(settings.GetLightProbeData(), nullptr);
}
