/*
 * Installs the sprite hooks of the splash screen and calls them directly with the ids of a sprite,
 * a texture and nothing. TearDown resets the hooks, which outlive a single test, before the base
 * fixture ends.
 */
#include "gfx/sprites/SplashSprites.h"

#include "SpriteTestSupport.h"
#include "app/SplashScreen.h"

namespace
{

class SplashSpritesTest : public SpriteTestBase
{
protected:
    void TearDown() override
    {
        GetSplashScreenHooks() = {};
        SpriteTestBase::TearDown();
    }
};

TEST_F(SplashSpritesTest, ALogoReferenceResolvesToItsTextureAspectAndTextureRectangle)
{
    InstallSplashSpriteHooks();
    const SplashScreenHooks& hooks = GetSplashScreenHooks();
    Texture2D* texture = MakeTexture(64, 32);
    Sprite* sprite = MakeQuad(texture, Rect(16, 0, 32, 16));

    SplashSprite out;
    ASSERT_TRUE(hooks.resolveSprite(InstanceIdOf(sprite), &out));
    EXPECT_EQ(out.texture, InstanceIdOf(texture));
    EXPECT_FLOAT_EQ(out.aspect, 2.0f);
    // In a 64 by 32 texture x is 16/64, the width 32/64 and the height 16/32; the aspect is 32/16.
    EXPECT_FLOAT_EQ(out.uvRect.x, 0.25f);
    EXPECT_FLOAT_EQ(out.uvRect.width, 0.5f);
    EXPECT_FLOAT_EQ(out.uvRect.height, 0.5f);

    EXPECT_FALSE(hooks.resolveSprite(InstanceIdOf(texture), &out)) << "a texture is no sprite";
    EXPECT_FALSE(hooks.resolveSprite(0, &out));
    EXPECT_EQ(hooks.findBuiltinSprite(SplashScreen::kEngineLogoName), 0u) << "no built-in table here";
}

} // namespace
