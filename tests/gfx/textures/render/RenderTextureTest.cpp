#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/render/RenderTexture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SurfaceDevice : public GraphicsDevice
{
public:
    bool CreateColorSurface(RenderSurface*, int32_t format) override
    {
        formats.push_back(format);
        return true;
    }
    // A value no test requests, so seeing 33 shows that the device was asked for its default.
    int32_t GetDefaultRenderTextureFormat() override { return 33; }
    void DestroySurfaceResources(RenderSurface*) override { ++destroyed; }
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override
    {
        targetColor = color;
        targetDepth = depth;
    }
    std::vector<int32_t> formats;
    int destroyed = 0;
    RenderSurface* targetColor = nullptr;
    RenderSurface* targetDepth = nullptr;
};

class RenderTextureTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMainGraphicsDevice(&device); }
    // Textures local to a test body are gone by now, so their destructors still ran with the
    // device registered.
    void TearDown() override { SetMainGraphicsDevice(nullptr); }
    SurfaceDevice device;
};

TEST_F(RenderTextureTest, SettingsAreFrozenWhileTheSurfacesExist)
{
    RenderTexture texture(MemoryCategory::Default);
    EXPECT_EQ(texture.GetWidth(), 256);
    EXPECT_EQ(texture.GetDepthFormat(), 2);
    EXPECT_EQ(texture.GetAntiAliasing(), 1);
    EXPECT_GT(texture.GetTextureId(), 0);

    LogCapture log;
    // Values outside what each setting accepts are refused even though no surface exists yet.
    EXPECT_FALSE(texture.SetAntiAliasing(3));
    EXPECT_FALSE(texture.SetDimension(7));
    EXPECT_FALSE(texture.SetDepthFormat(3));
    EXPECT_TRUE(texture.SetColorFormat(7));
    EXPECT_TRUE(texture.SetWidth(64));
    ASSERT_TRUE(texture.Create());
    EXPECT_EQ(device.formats, (std::vector<int32_t>{33})) << "format 7 is the device's default";
    EXPECT_EQ(texture.GetColorSurface()->width, 64);
    ASSERT_NE(texture.GetDepthSurface(), nullptr);

    // The earlier refusals may have logged too, so only the growth is checked: one record for each
    // refused setter.
    const size_t refusals = LogCapture::Records().size();
    EXPECT_FALSE(texture.SetWidth(128));
    EXPECT_FALSE(texture.SetSRGB(true));
    EXPECT_EQ(LogCapture::Records().size(), refusals + 2);
    EXPECT_EQ(texture.GetWidth(), 64);

    texture.Release();
    // One color and one depth surface. With both gone, the settings can be changed again.
    EXPECT_EQ(device.destroyed, 2);
    EXPECT_TRUE(texture.SetWidth(128));
}

TEST_F(RenderTextureTest, BindingNoTextureSelectsTheBackBuffer)
{
    // With a null texture the device's own back buffer is bound, compared below with the surface
    // the device hands out.
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 16);
    RenderSurface* backColor = nullptr;
    device.GetBackBufferColorSurface(backColor);
    EXPECT_EQ(device.targetColor, backColor);
    ASSERT_NE(device.targetColor, nullptr);

    RenderTexture texture(MemoryCategory::Default);
    // The texture was not created beforehand; binding it does so on demand.
    RenderTexture::BindAsTarget(&texture, 0, -1, 0, 0);
    EXPECT_TRUE(texture.IsCreated());
    EXPECT_EQ(device.targetColor, texture.GetColorSurface());
}

TEST_F(RenderTextureTest, DeviceEventRecreatesOnlyCreatedRenderTextures)
{
    InstallDeviceEventTextureHooks();
    RenderTexture created(MemoryCategory::Default), idle(MemoryCategory::Default);
    // No depth buffer, so the texture owns a single surface and the counts below stay simple.
    created.SetDepthFormat(0);
    created.Create();
    // The event destroys the created texture's surface once and makes it again, so formats has two
    // entries: one from Create, one from the restore. The idle texture adds none.
    device.RestoreAfterDeviceEvent(1 | 4);
    EXPECT_EQ(device.destroyed, 1);
    EXPECT_EQ(device.formats.size(), 2u);
    EXPECT_TRUE(created.IsCreated());
    EXPECT_FALSE(idle.IsCreated());
    // The hooks are global, so they are removed to keep them out of later tests.
    SetDeviceEventRestoreHooks(nullptr, nullptr);
}
} // namespace
