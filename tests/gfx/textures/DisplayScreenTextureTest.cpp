#include "TextureClassesFixture.h"

#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/DisplayScreenTexture.h"

#include <gtest/gtest.h>

namespace
{

class SizedDisplay : public DisplayManager
{
public:
    void ApplyResolutionNow(int32_t, int32_t, bool, int32_t) override {}
    bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
    void QueryCurrentResolution(Resolution& out) const override { out = {width, height, 60}; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    bool IsFullScreen() const override { return false; }

    int32_t width = 640, height = 400;
};

TEST(DisplayScreenTexture, ScreenBlitMakesTheTextureOnceAndSizesItToTheScreen)
{
    SetUpTextureClasses();
    {
        SizedDisplay display;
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
