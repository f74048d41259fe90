/*
 * Checks that preparing a screen blit creates the display's texture on first use and afterwards
 * keeps that object while its size follows the display.
 */
#include "TextureClassesFixture.h"

#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/DisplayScreenTexture.h"
#include "support/FixedDisplay.h"

#include <gtest/gtest.h>

namespace
{

TEST(DisplayScreenTexture, ScreenBlitMakesTheTextureOnceAndSizesItToTheScreen)
{
    SetUpTextureClasses();
    {
        // The inner scope ends the display's life before the object system shuts down.
        FixedDisplay display(640, 400);
        EXPECT_EQ(display.GetScreenTexture(), nullptr);
        // Without the materials there is no blit material.
        EXPECT_EQ(display.PrepareScreenBlit(), nullptr);
        DisplayScreenTexture* texture = display.GetScreenTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->GetInstanceId(), 0);
        EXPECT_EQ(texture->GetMemoryCategory(), kDisplayScreenTextureCategory);
        EXPECT_EQ(texture->GetVisibilityFlags(), kDisplayScreenVisibilityFlags);
        EXPECT_TRUE(texture->IsDerivedFrom(Texture::GetClassTypeInfo()));
        EXPECT_EQ(texture->GetDeviceWidth(), 640);
        EXPECT_FLOAT_EQ(texture->GetTexelHeight(), 1.0f / 400.0f);

        display.width = 1920;
        // A height of 0 has no reciprocal, so the texel height becomes kUnitTexelSize, while the
        // width still gives 1 / 1920.
        display.height = 0;
        display.PrepareScreenBlit();
        EXPECT_EQ(display.GetScreenTexture(), texture);
        EXPECT_EQ(texture->GetWidth(), 1920);
        EXPECT_FLOAT_EQ(texture->GetTexelWidth(), 1.0f / 1920.0f);
        EXPECT_FLOAT_EQ(texture->GetTexelHeight(), kUnitTexelSize);
        EXPECT_EQ(display.GetScreenMaterial(), nullptr);
    }
    ShutdownObjectSystem();
}

} // namespace
