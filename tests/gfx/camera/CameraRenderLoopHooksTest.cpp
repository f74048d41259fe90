#include "gfx/camera/CameraRenderLoopHooks.h"
#include "gfx/renderers/lighting/LightSettings.h"
#include "gfx/renderers/renderloop/ForwardShadows.h"
#include "gfx/renderers/renderloop/RenderLoop.h"
#include "scene/lights/LightCulling.h"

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

TEST_F(CameraRenderLoopHooksTest, TheFrameShadowCacheKeepsOneResultPerTargetAndLight)
{
    const ForwardShadowHooks& find = GetForwardShadowHooks();
    const ForwardShadowMapHooks& maps = GetForwardShadowMapHooks();
    ASSERT_NE(find.findCachedShadowData, nullptr);
    ASSERT_NE(maps.storeCachedShadowData, nullptr);

    LightSettings ownedA(MemoryCategory::Default), ownedB(MemoryCategory::Default),
        loose(MemoryCategory::Default);
    ownedA.owner = 10;
    ownedB.owner = 12;
    ActiveLight a{}, b{}, sharedWithA{}, unowned{};
    a.settings = &ownedA;
    b.settings = &ownedB;
    unowned.settings = &loose;
    // Another frame entry of the same light (a second camera's table) finds the same result.
    LightSettings copyOfA(MemoryCategory::Default);
    copyOfA.owner = 10;
    sharedWithA.settings = &copyOfA;
    int targetOne = 0, targetTwo = 0;

    ShadowMapResult result;
    result.worldToShadow[0].SetIdentity();
    result.worldToShadow[0].Get(0, 3) = 3.0f;
    result.shadowMap = reinterpret_cast<RenderTexture*>(&targetTwo); // only compared
    EXPECT_EQ(find.findCachedShadowData(&targetOne, a), nullptr);
    maps.storeCachedShadowData(&targetOne, result, a);
    void* cached = find.findCachedShadowData(&targetOne, sharedWithA);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(find.cachedShadowMap(cached), result.shadowMap);
    EXPECT_EQ(find.cachedViewMatrix(cached).Get(0, 3), 3.0f);
    EXPECT_EQ(find.findCachedShadowData(&targetTwo, a), nullptr) << "another target";
    EXPECT_EQ(find.findCachedShadowData(&targetOne, b), nullptr) << "another light";

    // A light without an owner is told apart by its settings.
    maps.storeCachedShadowData(&targetOne, result, unowned);
    EXPECT_NE(find.findCachedShadowData(&targetOne, unowned), nullptr);

    // Storing again replaces; clearing forgets.
    result.worldToShadow[0].Get(0, 3) = 4.0f;
    maps.storeCachedShadowData(&targetOne, result, a);
    EXPECT_EQ(find.cachedViewMatrix(find.findCachedShadowData(&targetOne, a)).Get(0, 3), 4.0f);
    ClearCameraShadowCache();
    EXPECT_EQ(find.findCachedShadowData(&targetOne, a), nullptr);
}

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
