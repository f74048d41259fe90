#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/renderers/lighting/LightSettings.h"
#include "gfx/renderers/renderloop/ForwardShadows.h"
#include "gfx/renderers/renderloop/RenderLoop.h"
#include "gfx/lights/LightCulling.h"

#include <gtest/gtest.h>

namespace
{

class CameraRenderLoopHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedCamera = GetRenderLoopCameraHooks();
        savedShadows = GetForwardShadowHooks();
        savedMaps = GetForwardShadowMapHooks();
        InstallCameraRenderLoopHooks();
    }
    void TearDown() override
    {
        UninstallCameraRenderLoopHooks();
        GetRenderLoopCameraHooks() = savedCamera;
        GetForwardShadowHooks() = savedShadows;
        GetForwardShadowMapHooks() = savedMaps;
    }
    RenderLoopCameraHooks savedCamera;
    ForwardShadowHooks savedShadows;
    ForwardShadowMapHooks savedMaps;
};

TEST_F(CameraRenderLoopHooksTest, UninstallEmptiesWhatInstallFilled)
{
    EXPECT_NE(GetRenderLoopCameraHooks().clear, nullptr);
    EXPECT_NE(GetRenderLoopCameraHooks().runCommandBuffers, nullptr);
    EXPECT_NE(GetForwardShadowMapHooks().shadowFadeParameters, nullptr);
    UninstallCameraRenderLoopHooks();
    EXPECT_EQ(GetRenderLoopCameraHooks().clear, nullptr);
    EXPECT_EQ(GetForwardShadowHooks().findCachedShadowData, nullptr);
    EXPECT_EQ(GetForwardShadowMapHooks().storeCachedShadowData, nullptr);
}

} // namespace
