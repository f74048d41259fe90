#include "app/SplashScreen.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{

constexpr InstanceId kEngine = 900;
constexpr InstanceId kLogoA = 901;
constexpr InstanceId kLogoB = 902;
constexpr InstanceId kMissing = 903;

bool s_HasEngineLogo = true;
std::string s_AskedName;
int s_Frames = 0;

class SplashVr : public VrModuleInterface
{
public:
    bool TakesOverSplash() override { return takesOver; }
    bool takesOver = false;
};

InstanceId FindBuiltin(const char* name)
{
    s_AskedName = name;
    return s_HasEngineLogo ? kEngine : 0;
}

bool Resolve(InstanceId sprite, SplashSprite* out)
{
    static const std::map<InstanceId, SplashSprite> sprites = {
        {kEngine, {50, 2.0f, {0, 0, 1, 0.5f}}},
        {kLogoA, {51, 0.5f, {0.25f, 0, 0.5f, 1}}},
        {kLogoB, {52, 1.0f, {0, 0, 1, 1}}},
    };
    const auto found = sprites.find(sprite);
    if (found == sprites.end())
        return false;
    *out = found->second;
    return true;
}

class SplashScreenTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        settings = new ApplicationSettings(MemoryCategory::Default, 0);
        SetManager(kApplicationSettingsSlot, settings);
        s_HasEngineLogo = true;
        s_Frames = 0;
        SplashScreenHooks& hooks = GetSplashScreenHooks();
        hooks.findBuiltinSprite = &FindBuiltin;
        hooks.resolveSprite = &Resolve;
        hooks.drawFrame = [](const SplashScreen&, double, bool) { ++s_Frames; };
    }
    void TearDown() override
    {
        SplashScreen::End();
        GetSplashScreenHooks() = {};
        SetVrModule(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        delete settings;
        ObjectSystemTest::TearDown();
    }
    SplashSettings& Splash() { return settings->splash; }
    void Logos(std::initializer_list<SplashImageEntry> entries)
    {
        Splash().imageSequence.ResizeUninitialized(0);
        for (const SplashImageEntry& e : entries)
            Splash().imageSequence.PushBack(e);
    }
    ApplicationSettings* settings = nullptr;
    SplashScreen splash;
};

TEST_F(SplashScreenTest, TheShowSwitchDecidesWhetherAnUnstartedSplashIsDone)
{
    Splash().enabled = false;
    EXPECT_FALSE(ShouldShowSplashScreen());
    EXPECT_TRUE(splash.IsDone(10.0));
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseNone) << "asking does not start it";
    EXPECT_TRUE(IsSplashScreenDone());
    EXPECT_EQ(SplashScreen::GetActive(), nullptr);

    Splash().enabled = true;
    EXPECT_TRUE(ShouldShowSplashScreen());
    EXPECT_FALSE(splash.IsDone(10.0));
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_FALSE(ShouldShowSplashScreen()) << "no settings, no splash";
}

TEST_F(SplashScreenTest, LogosShowInOrderForTheirOwnTimeOrTheMinimumThenFadeOut)
{
    Logos({{kLogoA, 3.0f}, {kLogoB, 0.5f}, {kLogoA, 4.0f}});
    splash.Begin(100.0);
    EXPECT_EQ(s_AskedName, SplashScreen::kEngineLogoName);
    EXPECT_EQ(std::string(SplashScreen::kEngineLogoName).size(), 20u);
    EXPECT_FLOAT_EQ(splash.GetTotalLogoTime(), 3.0f + 2.0f + 4.0f);
    EXPECT_TRUE(splash.IsEngineLogoShown());

    struct Step
    {
        double start, duration;
        InstanceId texture;
    };
    const Step steps[] = {{100.0, 3.0, 51}, {103.0, 2.0, 52}, {105.0, 4.0, 51}};
    for (int32_t i = 0; i < 3; ++i)
    {
        const Step& s = steps[i];
        EXPECT_EQ(splash.GetLogoIndex(), i);
        EXPECT_EQ(splash.GetStepStart(), s.start) << i;
        EXPECT_EQ(splash.GetStepDuration(), s.duration) << i;
        EXPECT_EQ(splash.GetCurrentLogo().texture, s.texture) << i;
        EXPECT_EQ(splash.GetCurrentLogo().color.r, SplashScreen::kLogoColorLight.r);
        splash.Update(s.start + s.duration - 0.001);
        EXPECT_EQ(splash.GetLogoIndex(), i) << "still inside step " << i;
        splash.Update(s.start + s.duration);
    }
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseFadeOut);
    EXPECT_TRUE(splash.IsPastLogos());
    EXPECT_FALSE(splash.GetCurrentLogo().present);
    EXPECT_EQ(splash.GetStepStart(), 109.0);
    EXPECT_FALSE(splash.IsDone(109.4));
    EXPECT_TRUE(splash.IsDone(109.5));
    EXPECT_EQ(splash.GetStepStart(), 109.5);
    splash.Update(500.0);
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseDone);
    EXPECT_EQ(splash.GetStepStart(), 109.5) << "nothing happens once done";
}

TEST_F(SplashScreenTest, TheEngineLogoAloneOrInTheListIsNeverDrawnTwice)
{
    // An empty list: the engine logo is the only logo, for the minimum time.
    Splash().includeBuiltInLogo = true;
    splash.Begin(0.0);
    EXPECT_FALSE(splash.IsEngineLogoShown());
    EXPECT_TRUE(splash.GetCurrentLogo().present);
    EXPECT_EQ(splash.GetCurrentLogo().texture, 50u);
    EXPECT_FLOAT_EQ(splash.GetCurrentLogo().aspect, 2.0f);
    EXPECT_EQ(splash.GetCurrentLogo().uvRect, Rect(0, 0, 1, 0.5f));
    EXPECT_EQ(splash.GetStepDuration(), SplashScreen::kMinimumLogoSeconds);
    EXPECT_EQ(splash.GetTotalLogoTime(), SplashScreen::kMinimumTotalLogoSeconds);
    splash.Update(SplashScreen::kMinimumLogoSeconds);
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseFadeOut);

    // Listed: shown in its turn for its own duration, not again below.
    Logos({{kLogoA, 1.0f}, {kEngine, 5.0f}});
    splash.Begin(0.0);
    EXPECT_FALSE(splash.IsEngineLogoShown());
    EXPECT_EQ(splash.GetCurrentLogo().texture, 51u);
    splash.Update(2.0);
    EXPECT_EQ(splash.GetCurrentLogo().texture, 50u);
    EXPECT_EQ(splash.GetStepDuration(), 5.0);

    // Switched off: neither below nor alone.
    Splash().includeBuiltInLogo = false;
    Logos({});
    splash.Begin(0.0);
    EXPECT_FALSE(splash.IsEngineLogoShown());
    EXPECT_FALSE(splash.GetCurrentLogo().present);
    splash.Update(0.0);
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseFadeOut);
}

TEST_F(SplashScreenTest, TheLogoStyleColoursTheEngineLogo)
{
    const struct
    {
        int32_t style;
        Color color;
    } cases[] = {{0, SplashScreen::kLogoColorDark}, {1, SplashScreen::kLogoColorLight},
                 {2, SplashScreen::kLogoColorLight}, {-1, SplashScreen::kLogoColorLight}};
    for (const auto& c : cases)
    {
        Splash().logoColorSet = c.style;
        splash.Begin(0.0);
        EXPECT_EQ(splash.GetCurrentLogo().color.r, c.color.r) << c.style;
        EXPECT_EQ(splash.GetCurrentLogo().color.g, c.color.g) << c.style;
    }
}

TEST_F(SplashScreenTest, AMissingSpriteTakesItsTurnEmptyAndWithoutTheEngineLogoTheProjectLogosStillRun)
{
    Logos({{kMissing, 3.0f}, {kLogoB, 2.0f}});
    splash.Begin(0.0);
    EXPECT_FALSE(splash.GetCurrentLogo().present);
    EXPECT_EQ(splash.GetStepDuration(), 3.0);
    splash.Update(3.0);
    EXPECT_EQ(splash.GetCurrentLogo().texture, 52u);

    s_HasEngineLogo = false;
    Logos({{kLogoA, 3.0f}});
    splash.Begin(0.0);
    EXPECT_EQ(splash.GetEngineLogo(), 0u);
    EXPECT_FALSE(splash.IsEngineLogoShown());
    EXPECT_TRUE(splash.GetCurrentLogo().present) << "the first project logo is not skipped";
    EXPECT_EQ(splash.GetStepDuration(), 3.0);
    EXPECT_FALSE(splash.IsDone(0.0));
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseLogos);
    splash.Update(3.0);
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseFadeOut);
}

TEST_F(SplashScreenTest, EndingTheLogosEarlyStartsTheFadeOutAndUpdateBeginsAnUnstartedSplash)
{
    Logos({{kLogoA, 10.0f}});
    splash.Update(7.0);
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseLogos);
    EXPECT_EQ(splash.GetStartTime(), 7.0);
    splash.EndLogos(8.0);
    EXPECT_EQ(splash.GetPhase(), SplashScreen::kPhaseFadeOut);
    EXPECT_EQ(splash.GetStepDuration(), SplashScreen::kFadeOutSeconds);
    EXPECT_TRUE(splash.IsDone(8.5));
}

TEST_F(SplashScreenTest, TheAnimationModeSetsTheZooms)
{
    Splash().customMotionValueA = 0.25f;
    Splash().customMotionValueB = 0.75f;
    const struct
    {
        int32_t mode;
        float logo, background;
    } cases[] = {{1, SplashScreen::kFixedLogoZoom, SplashScreen::kFixedBackgroundZoom},
                 {2, 0.25f, 0.75f},
                 {0, 0, 0},
                 {3, 0, 0}};
    for (const auto& c : cases)
    {
        Splash().motionMode = c.mode;
        splash.Begin(0.0);
        EXPECT_EQ(splash.GetLogoZoom(), c.logo) << c.mode;
        EXPECT_EQ(splash.GetBackgroundZoom(), c.background) << c.mode;
    }
}

TEST_F(SplashScreenTest, FramesKeepTimeWithoutADeviceButNotUnderAVrModule)
{
    // Without an engine logo the first update ends the logos, which shows
    // whether a frame updated the timing.
    s_HasEngineLogo = false;
    GetSplashScreenHooks().drawFrame = nullptr;
    BeginSplashScreen();
    DrawSplashScreenFrame(true);
    EXPECT_EQ(SplashScreen::GetActive()->GetPhase(), SplashScreen::kPhaseFadeOut) << "timing ran, nothing drew";

    GetSplashScreenHooks().drawFrame = [](const SplashScreen&, double, bool) { ++s_Frames; };
    SplashVr vr;
    SetVrModule(&vr);
    BeginSplashScreen();
    DrawSplashScreenFrame(true);
    EXPECT_EQ(s_Frames, 1) << "a VR module that leaves the splash to the player";
    BeginSplashScreen();
    vr.takesOver = true;
    DrawSplashScreenFrame(true);
    EXPECT_EQ(s_Frames, 1) << "the VR module shows the splash";
    EXPECT_EQ(SplashScreen::GetActive()->GetPhase(), SplashScreen::kPhaseLogos) << "and no update ran";

    SetVrModule(nullptr);
    DrawSplashScreenFrame(true);
    EXPECT_EQ(s_Frames, 2);
}

TEST_F(SplashScreenTest, SmoothStepBlendClampsAndEases)
{
    EXPECT_EQ(SmoothStepBlend(1, 0, -1), 1.0f);
    EXPECT_EQ(SmoothStepBlend(1, 0, 2), 0.0f);
    EXPECT_FLOAT_EQ(SmoothStepBlend(1, 0, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(SmoothStepBlend(0, 4, 0.25f), 4 * (3 * 0.0625f - 2 * 0.015625f));
}

TEST_F(SplashScreenTest, TheBackgroundColourFollowsImageStyleAndOverlay)
{
    SplashSettings& s = Splash();
    s.backgroundColor = {0.2f, 0.1f, 0.4f, 0.5f};
    s.overlayAlpha = 1.0f;
    s.logoColorSet = 0;
    // A dark colour under style 0 is lightened: m = 0.1, t = 1 - 0.5 / 0.9.
    const float t = float(1.0 - 0.5 / 0.9);
    Color c = ComputeSplashBackgroundColor(s, false);
    EXPECT_FLOAT_EQ(c.r, 0.2f * (1 - t) + t);
    EXPECT_FLOAT_EQ(c.a, 0.5f * (1 - t) + t);
    EXPECT_EQ(ComputeSplashBackgroundColor(s, true).r, SplashScreen::kLogoColorLight.r);

    // Style 1 darkens a bright colour: m = 0.8, t = (1 - 0.5 / 0.8) * 0.5.
    s.logoColorSet = 1;
    s.backgroundColor = {0.8f, 0.6f, 0.2f, 0.5f};
    s.overlayAlpha = 0.5f;
    const float t1 = float((1.0 - 0.5 / double(0.8f)) * 0.5);
    c = ComputeSplashBackgroundColor(s, false);
    EXPECT_FLOAT_EQ(c.r, 0.8f * (1 - t1));
    EXPECT_FLOAT_EQ(c.b, 0.2f * (1 - t1));
    EXPECT_FLOAT_EQ(c.a, 0.5f * (1 - t1) + t1);

    // Unchanged: no overlay, or a colour on the wrong side of the threshold.
    const struct
    {
        int32_t style;
        Color color;
        float overlay;
    } unchanged[] = {{0, {0.2f, 0.1f, 0.4f, 1}, 0.0f}, {1, {0.4f, 0.3f, 0.2f, 1}, 1.0f}, {0, {0.6f, 0.7f, 0.9f, 1}, 1.0f}};
    for (const auto& u : unchanged)
    {
        s.logoColorSet = u.style;
        s.backgroundColor = u.color;
        s.overlayAlpha = u.overlay;
        c = ComputeSplashBackgroundColor(s, false);
        EXPECT_EQ(c.r, u.color.r);
        EXPECT_EQ(c.a, u.color.a);
    }
}

TEST_F(SplashScreenTest, APortraitScreenUsesThePortraitImageWhenThereIsOne)
{
    SplashSettings& s = Splash();
    s.wideBackground = 70;
    s.wideBackgroundRect = {0, 0, 1, 1};
    s.wideBackgroundRatio = 2.0f;
    Rect uv;
    float aspect = 0;
    EXPECT_EQ(GetSplashBackgroundImage(s, 600, 800, &uv, &aspect), 70u) << "no portrait image";
    s.tallBackground = 71;
    s.tallBackgroundRect = {0.5f, 0, 0.5f, 1};
    s.tallBackgroundRatio = 0.5f;
    EXPECT_EQ(GetSplashBackgroundImage(s, 800, 600), 70u);
    EXPECT_EQ(GetSplashBackgroundImage(s, 600, 800, &uv, &aspect), 71u);
    EXPECT_EQ(uv, Rect(0.5f, 0, 0.5f, 1));
    EXPECT_EQ(aspect, 0.5f);

    // Covering the screen crops the image's longer side about its centre.
    EXPECT_EQ(ComputeSplashBackgroundRect({0, 0, 1, 1}, 2.0f, 1.0f), Rect(0.25f, 0, 0.5f, 1));
    EXPECT_EQ(ComputeSplashBackgroundRect({0, 0, 1, 1}, 1.0f, 2.0f), Rect(0, 0.25f, 1, 0.5f));
    EXPECT_EQ(ComputeSplashBackgroundRect({0, 0, 1, 1}, 0.0f, 2.0f), Rect(0, 0, 1, 1));
}

TEST_F(SplashScreenTest, LogosFadeAtBothEndsOfTheirStepAndGrowTowardsItsEnd)
{
    const float fade = SplashScreen::kLogoFadeSeconds;
    EXPECT_EQ(ComputeSplashLogoAlpha(10.0, 10.0, 3.0), 0.0f);
    EXPECT_FLOAT_EQ(ComputeSplashLogoAlpha(10.0 + fade / 2, 10.0, 3.0), 0.5f);
    EXPECT_EQ(ComputeSplashLogoAlpha(11.5, 10.0, 3.0), 1.0f);
    EXPECT_FLOAT_EQ(ComputeSplashLogoAlpha(13.0 - fade / 4, 10.0, 3.0), 0.25f);
    EXPECT_LT(ComputeSplashLogoAlpha(14.0, 10.0, 3.0), 0.0f);

    const Rect area(0, 0, 100, 100);
    const float size = 100 * SplashScreen::kLogoSizeFraction;
    EXPECT_EQ(ComputeSplashLogoRect(area, 1.0f, 5.0, 0.0f), Rect(50 - size / 2, 50 - size / 2, size, size));
    const Rect wide = ComputeSplashLogoRect(area, 2.0f, 0.0, 1.0f);
    EXPECT_FLOAT_EQ(wide.width, size);
    EXPECT_FLOAT_EQ(wide.height, size / 2);
    EXPECT_FLOAT_EQ(wide.y, 50 - size / 4);
    const Rect early = ComputeSplashLogoRect(area, 1.0f, 2.0, 1.0f);
    EXPECT_LT(early.width, size) << "smaller while time remains";
}

TEST_F(SplashScreenTest, TheLogoAreaSplitsAndTheEngineLogoAndBackgroundFadeOverTheWholeSequence)
{
    EXPECT_EQ(ComputeSplashLogoArea(1600, 900), Rect(350, 0, 900, 900));
    EXPECT_EQ(ComputeSplashLogoArea(600, 800), Rect(0, 100, 600, 600));
    Rect upper, lower;
    SplitSplashLogoArea(Rect(0, 0, 100, 100), &upper, &lower);
    EXPECT_EQ(upper.y, 0.0f);
    EXPECT_FLOAT_EQ(upper.height, 100 * SplashScreen::kUpperAreaFraction);
    EXPECT_FLOAT_EQ(lower.y + lower.height, 100.0f);
    EXPECT_LE(upper.y + upper.height, lower.y + 0.0001f);

    // The engine logo: in at the start, full in between, out at the end.
    EXPECT_EQ(ComputeSplashEngineLogoAlpha(5.0, 5.0, 6.0f), 0.0f);
    EXPECT_EQ(ComputeSplashEngineLogoAlpha(8.0, 5.0, 6.0f), 1.0f);
    EXPECT_FLOAT_EQ(ComputeSplashEngineLogoAlpha(11.0 - SplashScreen::kLogoFadeSeconds / 2, 5.0, 6.0f), 0.5f);

    // The background fades out over the fade-out time and stays gone.
    EXPECT_EQ(ComputeSplashBackgroundAlpha(0.0), 1.0f);
    EXPECT_FLOAT_EQ(ComputeSplashBackgroundAlpha(0.25), 0.5f);
    EXPECT_EQ(ComputeSplashBackgroundAlpha(0.5), 0.0f);
    EXPECT_EQ(ComputeSplashBackgroundAlpha(30.0), 0.0f);

    // The image's visible part shrinks while the logos run; no zoom, no change.
    EXPECT_FLOAT_EQ(ComputeSplashBackgroundScale(1.0f, 6.0f, 0.0), 1.0f);
    EXPECT_LT(ComputeSplashBackgroundScale(1.0f, 6.0f, 3.0), 1.0f);
    EXPECT_LT(ComputeSplashBackgroundScale(1.0f, 6.0f, 6.0), ComputeSplashBackgroundScale(1.0f, 6.0f, 3.0));
    EXPECT_EQ(ComputeSplashBackgroundScale(0.0f, 6.0f, 6.0), 1.0f);
}

TEST_F(SplashScreenTest, AFrameIsTheBackgroundThenTheLogoWithTheEngineLogoBelowEachFadedInTime)
{
    Splash().backgroundColor = {0.2f, 0.3f, 0.4f, 1.0f};
    Splash().overlayAlpha = 0.0f;
    Splash().motionMode = 0;
    Logos({{kLogoA, 4.0f}});
    splash.Begin(10.0);
    ASSERT_TRUE(splash.IsEngineLogoShown());
    SplashQuad q[kMaxSplashQuads];
    const float fade = SplashScreen::kLogoFadeSeconds;

    // At the very start both logos are faded out: the background alone.
    ASSERT_EQ(BuildSplashFrameQuads(splash, Splash(), 10.0, 800, 600, false, q), 1);
    EXPECT_EQ(q[0].rect, Rect(0, 0, 800, 600));
    EXPECT_EQ(q[0].uvRect, Rect(0, 0, 1, 1));
    EXPECT_EQ(q[0].texture, 0u) << "the built-in white texture";
    EXPECT_EQ(q[0].color.g, 0.3f);
    EXPECT_EQ(q[0].color.a, 1.0f);

    // Half way into the fade: the logo in the upper part, the engine logo in
    // the lower one, both at half alpha.
    ASSERT_EQ(BuildSplashFrameQuads(splash, Splash(), 10.0 + fade / 2, 800, 600, false, q), 3);
    Rect upper, lower;
    SplitSplashLogoArea(Rect(100, 0, 600, 600), &upper, &lower);
    EXPECT_EQ(q[1].texture, 51u);
    EXPECT_EQ(q[1].uvRect, Rect(0.25f, 0, 0.5f, 1));
    EXPECT_FLOAT_EQ(q[1].rect.width / q[1].rect.height, 0.5f);
    EXPECT_FLOAT_EQ(q[1].rect.x + q[1].rect.width / 2, upper.x + upper.width / 2);
    EXPECT_FLOAT_EQ(q[1].rect.y + q[1].rect.height / 2, upper.y + upper.height / 2);
    EXPECT_FLOAT_EQ(q[1].color.a, 0.5f);
    EXPECT_EQ(q[2].texture, 50u);
    EXPECT_EQ(q[2].uvRect, Rect(0, 0, 1, 0.5f));
    EXPECT_EQ(q[2].rect, FitSplashRect(lower, 2.0f));
    EXPECT_FLOAT_EQ(q[2].rect.height, lower.height) << "wider than its part: as tall as it";
    EXPECT_FLOAT_EQ(q[2].color.a, 0.5f);
    EXPECT_EQ(q[2].color.r, SplashScreen::EngineLogoColor(Splash().logoColorSet).r);

    ASSERT_EQ(BuildSplashFrameQuads(splash, Splash(), 12.0, 800, 600, false, q), 3);
    EXPECT_EQ(q[1].color.a, 1.0f);
    EXPECT_EQ(q[2].color.a, 1.0f);

    // The fade-out: the background alone, fading; then nothing.
    splash.EndLogos(13.0);
    ASSERT_EQ(BuildSplashFrameQuads(splash, Splash(), 13.25, 800, 600, false, q), 1);
    EXPECT_FLOAT_EQ(q[0].color.a, 0.5f);
    splash.Update(13.5);
    EXPECT_EQ(BuildSplashFrameQuads(splash, Splash(), 13.5, 800, 600, false, q), 0);
    SplashScreen unstarted;
    EXPECT_EQ(BuildSplashFrameQuads(unstarted, Splash(), 13.5, 800, 600, false, q), 0);
}

TEST_F(SplashScreenTest, ABackgroundImageCoversTheScreenAndGrowsWhileTheLogosRun)
{
    Splash().wideBackground = 70;
    Splash().wideBackgroundRect = {0, 0, 1, 1};
    Splash().wideBackgroundRatio = 2.0f;
    Splash().motionMode = 1;
    Logos({{kLogoB, 4.0f}});
    splash.Begin(0.0);
    SplashQuad q[kMaxSplashQuads];
    const Rect cropped = ComputeSplashBackgroundRect({0, 0, 1, 1}, 2.0f, 800.0f / 600.0f);

    ASSERT_GE(BuildSplashFrameQuads(splash, Splash(), 0.0, 800, 600, true, q), 1);
    EXPECT_EQ(q[0].texture, 70u);
    EXPECT_EQ(q[0].rect, Rect(0, 0, 800, 600));
    EXPECT_EQ(q[0].color.r, SplashScreen::kLogoColorLight.r) << "an image is drawn in the logo colour";
    EXPECT_FLOAT_EQ(q[0].uvRect.x, cropped.x);
    EXPECT_FLOAT_EQ(q[0].uvRect.width, cropped.width);

    BuildSplashFrameQuads(splash, Splash(), 3.0, 800, 600, true, q);
    EXPECT_LT(q[0].uvRect.width, cropped.width) << "less of the image shows as time goes";
    EXPECT_FLOAT_EQ(q[0].uvRect.x + q[0].uvRect.width / 2, cropped.x + cropped.width / 2) << "about its centre";
    EXPECT_FLOAT_EQ(q[0].uvRect.y + q[0].uvRect.height / 2, 0.5f);

    // An image that does not exist leaves the plain background.
    BuildSplashFrameQuads(splash, Splash(), 3.0, 800, 600, false, q);
    EXPECT_EQ(q[0].texture, 0u);
    EXPECT_EQ(q[0].uvRect, Rect(0, 0, 1, 1));
}

} // namespace
