/*
 * Checks the function tables that the render loop calls back through: which entries are filled by
 * installing the hooks and emptied by uninstalling them, what the two deferred-path entries answer
 * for given device capabilities and shader settings, and how the end of a camera returns its grab
 * textures. The tables are shared by the whole program, so each fixture copies the ones it saves
 * before installing, and writes the copies back only after uninstalling. The grab test applies
 * real grab passes against a current camera and follows the pool's counts over several frames.
 */
#include "BlitTestSupport.h"
#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/device/GraphicsCaps.h"
#include "object/ManagerTable.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/runtimeshaders/GrabPasses.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/CameraViewHooks.h"

#include <gtest/gtest.h>

namespace
{

class CameraRenderLoopHooksTest : public ::testing::Test
{
protected:
    // The copies must be taken before the install call, which overwrites entries in these tables.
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
        // Uninstalling sets entries to null, so it has to come before the copies are written back;
        // the other way round it would wipe what was just restored.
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

// The test uninstalls by itself and TearDown does so again, so uninstalling must stand being
// called twice in a row.
TEST_F(CameraRenderLoopHooksTest, UninstallEmptiesWhatInstallFilled)
{
    EXPECT_NE(GetRenderLoopCameraHooks().clear, nullptr);
    EXPECT_NE(GetRenderLoopCameraHooks().runCommandBuffers, nullptr);
    EXPECT_NE(GetForwardShadowMapHooks().shadowFadeParameters, nullptr);
    // The flare pass reads the scene's fog through the view's table.
    float density = -1.0f;
    // A fatal check, because the next line calls through this pointer.
    ASSERT_NE(GetCameraViewHooks().getSceneFog, nullptr);
    EXPECT_FALSE(GetCameraViewHooks().getSceneFog(density)) << "no scene render options: no fog";
    UninstallCameraRenderLoopHooks();
    EXPECT_EQ(GetCameraViewHooks().getSceneFog, nullptr);
    EXPECT_EQ(GetRenderLoopCameraHooks().clear, nullptr);
    EXPECT_EQ(GetForwardShadowHooks().findCachedShadowData, nullptr);
    EXPECT_EQ(GetForwardShadowMapHooks().storeCachedShadowData, nullptr);
    EXPECT_EQ(GetDeferredPathHooks().blitWithMaterial, nullptr);
    EXPECT_EQ(GetDeferredPathHooks().tierCopiesDepth, nullptr);
    EXPECT_EQ(GetDeferredPathHooks().leftoverDepthBias, nullptr);
}

// Direct3D 9 copies the bound depth where the current tier draws screen-space
// shadows and the device makes and samples depth textures; the leftovers'
// depth takes a bias where the device asks for one.
TEST_F(CameraRenderLoopHooksTest, TheDepthCopyFollowsTheTierAndTheDeviceAndTheBiasTheDevice)
{
    const DeferredPathHooks& paths = GetDeferredPathHooks();
    ASSERT_NE(paths.tierCopiesDepth, nullptr);
    ASSERT_NE(paths.leftoverDepthBias, nullptr);
    GraphicsCaps& caps = GetGraphicsCaps();
    // The fixture keeps no copy of the capabilities, so the test saves and restores them by hand.
    // The fatal checks stand above the first change, so a failure there leaves nothing altered.
    const bool saved[3] = {caps.nativeDepthRenderTexture, caps.supportsReadableDepth, caps.biasesLeftoverDepth};
    const int32_t savedTier = caps.graphicsTier;
    ShaderSettings settings(MemoryCategory::Default, 0);
    SetManager(kShaderSettingsSlot, &settings);
    caps.graphicsTier = 1;
    struct Case
    {
        bool tierShadows, depthTextures, readable, copies;
    };
    // The first case has all three conditions and copies; each other case takes away exactly one
    // and must not. The answer is therefore the logical AND of the three.
    for (const Case& c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                          Case{true, true, false, false}})
    {
        settings.GetTierDefaults(1).cascadedShadows = c.tierShadows;
        caps.nativeDepthRenderTexture = c.depthTextures;
        caps.supportsReadableDepth = c.readable;
        EXPECT_EQ(paths.tierCopiesDepth(), c.copies)
            << c.tierShadows << c.depthTextures << c.readable;
    }
    // The settings are a local object, so the slot is cleared before they go out of scope; the
    // empty slot is then used as one more case.
    SetManager(kShaderSettingsSlot, nullptr);
    EXPECT_FALSE(paths.tierCopiesDepth()) << "no shader settings: no tier asks";
    for (bool bias : {false, true})
    {
        caps.biasesLeftoverDepth = bias;
        EXPECT_EQ(paths.leftoverDepthBias(), bias);
    }
    caps.nativeDepthRenderTexture = saved[0];
    caps.supportsReadableDepth = saved[1];
    caps.biasesLeftoverDepth = saved[2];
    caps.graphicsTier = savedTier;
}

// The render loop gives a camera's grab textures back when the camera is done:
// they go back to the pool for the next frame, not out of sight while the pool
// still counts them as taken, which would make every frame take new ones.
class CameraGrabReleaseTest : public BlitFixture
{
protected:
    void SetUp() override
    {
        BlitFixture::SetUp();
        savedCamera = GetRenderLoopCameraHooks();
        InstallCameraRenderLoopHooks();
        target = MakeTexture(64, 32);
        camera.targetTexture = target;
        GetCameraManager().SetCurrentCamera(&camera);
        // Only this pass gets a texture name, so the two passes cover both the unnamed and the
        // named grab.
        named.SetGrabTextureId(ShaderPropertyName("_CameraGrabReleaseTexture").index);
    }
    void TearDown() override
    {
        ResetGrabTextures();
        GetCameraManager().SetCurrentCamera(nullptr);
        UninstallCameraRenderLoopHooks();
        GetRenderLoopCameraHooks() = savedCamera;
        BlitFixture::TearDown();
    }
    RenderLoopCameraHooks savedCamera;
    RenderTexture* target = nullptr;
    CameraView camera;
    ShaderPass unnamed{kShaderPassGrab};
    ShaderPass named{kShaderPassGrab};
};

TEST_F(CameraGrabReleaseTest, TheEndOfACameraReturnsItsGrabTexturesToThePool)
{
    RenderTexturePool& pool = *GetRenderTexturePool();
    const uint32_t inUse = pool.GetInUseCount();
    for (int frame = 0; frame < 3; ++frame)
    {
        unnamed.Apply(0, nullptr, *GetShaderGlobalState(), nullptr, 0, nullptr, nullptr);
        named.Apply(0, nullptr, *GetShaderGlobalState(), nullptr, 0, nullptr, nullptr);
        // One texture for each pass. The count is compared with the one read before the loop, so
        // textures taken earlier do not matter.
        ASSERT_EQ(pool.GetInUseCount(), inUse + 2) << "frame " << frame;
        CameraRenderContext context;
        RenderLoop::ReleaseForCamera(context);
        EXPECT_EQ(pool.GetInUseCount(), inUse) << "frame " << frame;
        EXPECT_EQ(GetUnnamedGrabTexture(), nullptr);
        EXPECT_EQ(GetNamedGrabCount(), 0u);
    }
    // Later frames take the returned textures again instead of making new ones.
    EXPECT_EQ(pool.GetCreatedCount(), 2);
}

} // namespace
