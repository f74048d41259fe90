#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/view/CameraViewHooks.h"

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
        savedView = GetCameraViewHooks();
        InstallCameraRenderLoopHooks();
    }
    void TearDown() override
    {
        UninstallCameraRenderLoopHooks();
        GetRenderLoopCameraHooks() = savedCamera;
        GetForwardShadowHooks() = savedShadows;
        GetForwardShadowMapHooks() = savedMaps;
        GetCameraViewHooks() = savedView;
    }
    RenderLoopCameraHooks savedCamera;
    ForwardShadowHooks savedShadows;
    ForwardShadowMapHooks savedMaps;
    CameraViewHooks savedView;
};

TEST_F(CameraRenderLoopHooksTest, UninstallEmptiesWhatInstallFilled)
{
    EXPECT_NE(GetRenderLoopCameraHooks().clear, nullptr);
    EXPECT_NE(GetRenderLoopCameraHooks().runCommandBuffers, nullptr);
    EXPECT_NE(GetForwardShadowMapHooks().shadowFadeParameters, nullptr);
    // The flare pass reads the scene's fog through the view's table.
    float density = -1.0f;
    ASSERT_NE(GetCameraViewHooks().getSceneFog, nullptr);
    EXPECT_FALSE(GetCameraViewHooks().getSceneFog(density)) << "no scene render options: no fog";
    UninstallCameraRenderLoopHooks();
    EXPECT_EQ(GetCameraViewHooks().getSceneFog, nullptr);
    EXPECT_EQ(GetRenderLoopCameraHooks().clear, nullptr);
    EXPECT_EQ(GetForwardShadowHooks().findCachedShadowData, nullptr);
    EXPECT_EQ(GetForwardShadowMapHooks().storeCachedShadowData, nullptr);
}

} // namespace
