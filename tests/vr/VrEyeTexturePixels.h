#pragma once

// Checks of eye-texture pixels that every back end that draws here passes:
// the fixture fills a slice of a texture with a colour and reads one pixel
// back as 0xRRGGBBAA.

#include "VrTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "math/Color.h"
#include "vr/VrEyeTextures.h"

#include <functional>

using VrFill = std::function<void(RenderTexture* texture, int32_t slice, const Color& color)>;
using VrPixel = std::function<uint32_t(RenderTexture* texture, int32_t slice, int32_t x, int32_t y)>;

constexpr uint32_t kVrRed = 0xFF0000FF;
constexpr uint32_t kVrGreen = 0x00FF00FF;
constexpr uint32_t kVrBlack = 0x00000000;

// Cameras draw both eyes into a two-slice array for a device of separate
// textures: each frame's submit copies the slices into that frame's entry.
inline void ExpectArrayCopiedSliceBySlice(VrParts& vr, ApplicationSettings& settings, const VrFill& fill,
                                          const VrPixel& pixel)
{
    settings.stereoMode = 2;
    GetGraphicsCaps().supportsStereoMode2 = true;
    if (!GetGraphicsCaps().supports2DArrayTextures)
        GTEST_SKIP() << "no array render textures";
    Control().table.supportedEyeTextureLayouts = kVrEyeLayoutSeparate;
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    const VrEyeTextureSet* set = headset.GetEyeTextures();
    ASSERT_TRUE(set->UsesIntermediates());
    headset.BeginFrameRendering();
    RenderTexture* array = set->GetIntermediateEntry().textures[0];
    ASSERT_NE(array, nullptr);
    // The textures start cleared.
    EXPECT_EQ(pixel(set->GetEntry(0).textures[1], 0, 63, 31), kVrBlack);
    fill(array, 0, Color(1, 0, 0, 1));
    fill(array, 1, Color(0, 1, 0, 1));
    headset.Submit();
    const VrEyeTextureEntry& first = set->GetEntry(0);
    EXPECT_EQ(pixel(first.textures[0], 0, 10, 10), kVrRed);
    EXPECT_EQ(pixel(first.textures[1], 0, 63, 31), kVrGreen);
    // The other entry waits for its frame; the next frame's copy reaches it.
    EXPECT_EQ(pixel(set->GetEntry(1).textures[0], 0, 10, 10), kVrBlack);
    headset.EndFrame();
    headset.BeginFrameRendering();
    fill(array, 0, Color(0, 1, 0, 1));
    headset.Submit();
    EXPECT_EQ(pixel(set->GetEntry(1).textures[0], 0, 0, 0), kVrGreen);
    EXPECT_EQ(pixel(first.textures[0], 0, 10, 10), kVrRed);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
}
