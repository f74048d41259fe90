/*
 * Runs the start-up splash as a small state machine and turns its state into quads to draw. Begin
 * sets the phase and both clocks and loads the logo data, Update moves from logo to logo and then
 * through the fade-out, and the free functions forward the global instance to these with the
 * current time. Drawing goes through a hook that receives the splash and the same time.
 * BuildSplashFrameQuads combines that state with the Compute functions, which keep no state and
 * depend on their arguments alone. Settings are looked up again at each use and may be absent.
 */
#include "app/SplashScreen.h"

#include "app/ModuleInterfaces.h"
#include "platform/windows/SystemServices.h"

#include <algorithm>

namespace
{

SplashScreen s_Splash;
SplashScreenHooks s_Hooks;

// Null as long as there are no application settings, so callers test the result before using it.
const SplashSettings* Settings()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings ? &settings->splash : nullptr;
}

} // namespace

// Returned by reference so that the graphics side can fill it in. Each entry is tested for null
// where it is called.
SplashScreenHooks& GetSplashScreenHooks()
{
    return s_Hooks;
}

Color SplashScreen::EngineLogoColor(int32_t logoStyle)
{
    return logoStyle != 0 ? kLogoColorLight : kLogoColorDark;
}

// Both clocks start together: m_StartTime then stays put for effects that span the whole splash,
// while m_StepStart moves on with each logo.
void SplashScreen::Begin(double now)
{
    m_Phase = kPhaseLogos;
    m_StartTime = now;
    m_StepStart = now;
    Init();
}

// Prepares everything that stays fixed during the run (zooms, engine logo, total time) and then
// selects the first step. With no entries and no engine logo the step duration stays 0, so the
// next Update goes straight to the fade-out.
void SplashScreen::Init()
{
    m_Current = CurrentLogo();
    m_EngineLogo = 0;
    m_EngineLogoShown = 0;
    m_TotalLogoTime = 0.0f;
    m_LogoIndex = 0;
    m_StepDuration = 0.0;

    const SplashSettings* settings = Settings();
    const int32_t mode = settings ? settings->motionMode : 0;
    if (mode == 1)
    {
        m_LogoZoom = kFixedLogoZoom;
        m_BackgroundZoom = kFixedBackgroundZoom;
    }
    else if (mode == 2)
    {
        // The mode is 0 without settings, so the pointer is valid in this branch.
        m_LogoZoom = settings->customMotionValueA;
        m_BackgroundZoom = settings->customMotionValueB;
    }
    else
    {
        m_LogoZoom = 0.0f;
        m_BackgroundZoom = 0.0f;
    }

    if (s_Hooks.findBuiltinSprite)
        m_EngineLogo = s_Hooks.findBuiltinSprite(kEngineLogoName);
    SplashSprite engine;
    // Resolved once here and kept, so that SelectEngineLogo and the separate engine logo can use
    // it without asking the hook again.
    if (m_EngineLogo != 0 && s_Hooks.resolveSprite && s_Hooks.resolveSprite(m_EngineLogo, &engine))
    {
        m_EngineLogoAspect = engine.aspect;
        m_EngineLogoTexture = engine.texture;
        m_EngineLogoUv = engine.uvRect;
    }
    else
    {
        // Without the engine logo the project's own logos still run (stopping
        // here would skip the first of them); only the engine logo is left out.
        m_EngineLogo = 0;
    }

    bool engineLogoListed = false;
    float total = 0.0f;
    const size_t count = settings ? settings->imageSequence.size() : 0;
    for (size_t i = 0; i < count; ++i)
    {
        const SplashImageEntry& entry = settings->imageSequence[i];
        // The same floor as in Select, so the total matches the steps as they will run: entries of
        // 1 s and 3 s give 2 + 3 = 5 s.
        total += std::max(entry.duration, float(kMinimumLogoSeconds));
        if (m_EngineLogo != 0 && entry.image == m_EngineLogo)
            engineLogoListed = true;
    }
    // Each entry adds at least the minimum, so it is an empty sequence that ends up here.
    if (total < float(kMinimumLogoSeconds))
        total = kMinimumTotalLogoSeconds;
    m_TotalLogoTime = total;

    const bool showEngineLogo = settings && settings->includeBuiltInLogo;
    // An engine logo that is already an entry of the sequence gets its own turn there and is not
    // shown below the others as well.
    m_EngineLogoShown = showEngineLogo && !engineLogoListed && m_EngineLogo != 0;

    m_LogoIndex = 0;
    if (count == 0 && m_EngineLogoShown)
    {
        // The engine logo is the only logo: it is the current one, not drawn
        // a second time below itself.
        SelectEngineLogo(nullptr);
        m_EngineLogoShown = 0;
        return;
    }
    Select(0);
}

// Makes an entry the current logo and sets how long it stays. False past the end of the sequence
// or without settings, which Update takes as the end of the logos; the step duration is then left
// for EndLogos to set.
bool SplashScreen::Select(int32_t index)
{
    const SplashSettings* settings = Settings();
    if (!settings || index < 0 || size_t(index) >= settings->imageSequence.size())
    {
        m_Current = CurrentLogo();
        return false;
    }
    const SplashImageEntry& entry = settings->imageSequence[size_t(index)];
    // The engine logo takes its colour from the logo style, where other sprites are drawn in the
    // light colour, so it has its own path.
    if (m_EngineLogo != 0 && entry.image == m_EngineLogo)
    {
        SelectEngineLogo(&entry);
        return true;
    }
    SplashSprite sprite;
    if (entry.image != 0 && s_Hooks.resolveSprite && s_Hooks.resolveSprite(entry.image, &sprite))
    {
        m_Current.present = true;
        m_Current.aspect = sprite.aspect;
        m_Current.texture = sprite.texture;
        m_Current.color = kLogoColorLight;
        m_Current.uvRect = sprite.uvRect;
    }
    else
    {
        // A missing sprite still takes its turn, as an empty step.
        m_Current = CurrentLogo();
    }
    m_StepDuration = std::max(double(entry.duration), kMinimumLogoSeconds);
    return true;
}

// A null entry means the engine logo stands alone and gets the minimum time; with an entry of 5 s
// it stays 5 s.
void SplashScreen::SelectEngineLogo(const SplashImageEntry* entry)
{
    m_StepDuration = kMinimumLogoSeconds;
    if (entry)
        m_StepDuration = std::max(m_StepDuration, double(entry->duration));
    const SplashSettings* settings = Settings();
    m_Current.present = true;
    m_Current.texture = m_EngineLogoTexture;
    m_Current.aspect = m_EngineLogoAspect;
    m_Current.color = EngineLogoColor(settings ? settings->logoColorSet : 0);
    m_Current.uvRect = m_EngineLogoUv;
}

// Moves on by at most one step a call, and begins the splash itself when nothing has begun it yet.
void SplashScreen::Update(double now)
{
    if (m_Phase == kPhaseNone)
        Begin(now);
    if (m_Phase == kPhaseDone)
        return;
    if (now - m_StepStart < m_StepDuration)
        return;
    if (m_Phase == kPhaseLogos)
    {
        // The next step is timed from now and not from the planned end of the last one, so a long
        // frame does not eat into the next logo's time or its fade-in.
        ++m_LogoIndex;
        if (Select(m_LogoIndex))
            m_StepStart = now;
        else
            EndLogos(now);
    }
    else if (m_Phase == kPhaseFadeOut)
    {
        m_Phase = kPhaseDone;
        m_StepStart = now;
    }
}

// The current logo is not cleared, but no logo quads are built outside the logo phase, so it
// vanishes at once while the background fades.
void SplashScreen::EndLogos(double now)
{
    m_Phase = kPhaseFadeOut;
    m_StepDuration = kFadeOutSeconds;
    m_StepStart = now;
}

// Asking also advances the splash, so polling this is enough to bring it to its end. Before the
// start it answers from the settings and begins nothing.
bool SplashScreen::IsDone(double now)
{
    if (m_Phase == kPhaseNone)
        return !ShouldShowSplashScreen();
    Update(now);
    return m_Phase == kPhaseDone;
}

bool ShouldShowSplashScreen()
{
    const SplashSettings* settings = Settings();
    return settings && settings->IsShown();
}

void BeginSplashScreen()
{
    s_Splash.Begin(GetTimeSinceStartup());
}

void UpdateSplashScreen()
{
    s_Splash.Update(GetTimeSinceStartup());
}

bool IsSplashScreenDone()
{
    return s_Splash.IsDone(GetTimeSinceStartup());
}

bool IsSplashScreenPastLogos()
{
    return s_Splash.IsPastLogos();
}

void EndSplashScreenLogos()
{
    s_Splash.EndLogos(GetTimeSinceStartup());
}

void DrawSplashScreenFrame(bool clearBackground)
{
    if (VrModuleInterface* vr = GetVrModule(); vr && vr->TakesOverSplash())
        return;
    // Timing runs whether or not the device can draw, so a lost device does
    // not hold the splash back.
    const double now = GetTimeSinceStartup();
    // The hook gets the very time used for the update: a logo selected in this frame is drawn with
    // an elapsed time of 0, thus fully transparent, and does not flash up.
    s_Splash.Update(now);
    if (s_Hooks.drawFrame)
        s_Hooks.drawFrame(s_Splash, now, clearBackground);
}

// Still non-null once the splash is done; only End takes it back to null.
SplashScreen* SplashScreen::GetActive()
{
    return s_Splash.m_Phase != kPhaseNone ? &s_Splash : nullptr;
}

// Overwrites the object in place, so pointers from GetActive stay valid but then see a splash that
// has not begun.
void SplashScreen::End()
{
    s_Splash = SplashScreen();
}

// The clamp keeps the result between a and b: from 1 to 0, t = 0.25 gives x = 0.15625 and a result
// of 0.84375.
float SmoothStepBlend(float a, float b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    const float x = 3.0f * t * t - 2.0f * t * t * t;
    return (1.0f - x) * a + x * b;
}

// Pulls the background away from the logo's brightness so that the logo stands out. The blend is
// chosen so that a full overlay brings the deciding channel exactly to 0.5, and a weaker one goes
// part of the way.
Color ComputeSplashBackgroundColor(const SplashSettings& settings, bool imageInUse)
{
    if (imageInUse)
        return SplashScreen::kLogoColorLight;
    Color c = settings.backgroundColor;
    const float p = settings.overlayAlpha;
    if (!(p > 0.0f))
        return c;
    const float threshold = SplashScreen::kBackgroundThreshold;
    if (settings.logoColorSet == 1)
    {
        const float m = std::max({c.r, c.g, c.b});
        if (m > threshold)
        {
            // Towards black for the light logo. With m = 1 and p = 1, t is 0.5 and the brightest
            // channel drops to 0.5. The threshold test keeps m above 0.5, so the division cannot
            // hit zero.
            const float t = float((1.0 - 0.5 / double(m)) * double(p));
            c.r *= 1.0f - t;
            c.g *= 1.0f - t;
            c.b *= 1.0f - t;
            c.a = c.a * (1.0f - t) + t;
        }
    }
    else
    {
        const float m = std::min({c.r, c.g, c.b});
        if (m < threshold)
        {
            // Towards white otherwise. A darkest channel of 0.2 with p = 1 gives t = 1 - 0.5 / 0.8
            // = 0.375, and 0.2 * 0.625 + 0.375 = 0.5. Here m is below 0.5, so the divisor stays
            // above 0.5.
            const float t = float((1.0 - 0.5 / (1.0 - double(m))) * double(p));
            c.r = c.r * (1.0f - t) + t;
            c.g = c.g * (1.0f - t) + t;
            c.b = c.b * (1.0f - t) + t;
            c.a = c.a * (1.0f - t) + t;
        }
    }
    return c;
}

InstanceId GetSplashBackgroundImage(const SplashSettings& settings, float screenWidth, float screenHeight,
                                    Rect* uvRect, float* aspect)
{
    // The tall image needs both to be set and a screen higher than wide; a square screen takes the
    // wide one. Image, rectangle and ratio all follow this one choice and so belong together.
    const bool portrait = settings.tallBackground != 0 && screenHeight > screenWidth;
    if (uvRect)
        *uvRect = portrait ? settings.tallBackgroundRect : settings.wideBackgroundRect;
    if (aspect)
        *aspect = portrait ? settings.tallBackgroundRatio : settings.wideBackgroundRatio;
    return portrait ? settings.tallBackground : settings.wideBackground;
}

Rect ComputeSplashBackgroundRect(Rect imageRect, float imageAspect, float screenAspect)
{
    // Without a usable aspect on both sides there is nothing to crop by, and the divisions below
    // would fail.
    if (!(imageAspect > 0.0f) || !(screenAspect > 0.0f))
        return imageRect;
    Rect r = imageRect;
    if (imageAspect > screenAspect)
    {
        // Wider than the screen: keep the height, crop the sides.
        r.width = imageRect.width * (screenAspect / imageAspect);
        r.x = imageRect.x + (imageRect.width - r.width) * 0.5f;
    }
    else
    {
        r.height = imageRect.height * (imageAspect / screenAspect);
        r.y = imageRect.y + (imageRect.height - r.height) * 0.5f;
    }
    return r;
}

// In a step of 2 s the alpha is 0.5 after 0.25 s, 1 in the middle and 0.2 with 0.1 s left. There
// is no lower bound: outside the step the result is negative, so callers must test for it before
// drawing.
float ComputeSplashLogoAlpha(double now, double stepStart, double stepDuration)
{
    const double elapsed = now - stepStart;
    const double remaining = stepStart + stepDuration - now;
    const double alpha = std::min(elapsed, remaining) / double(SplashScreen::kLogoFadeSeconds);
    return float(std::min(alpha, 1.0));
}

// The factor rises to 1 as the remaining time runs out, so the logo grows into its final size.
// With zoom 1 and 2 s left it is 1 / 1.2: in an area 1000 wide the box starts at 625 and ends at
// 750. The aspect then shrinks one side of that box, never enlarges it.
Rect ComputeSplashLogoRect(Rect area, float aspect, double remaining, float logoZoom)
{
    const float factor = float(1.0 / (1.0 + remaining * double(logoZoom) * double(SplashScreen::kLogoZoomFactor)));
    float width = area.width * SplashScreen::kLogoSizeFraction * factor;
    float height = area.height * SplashScreen::kLogoSizeFraction * factor;
    if (aspect > 0.0f)
    {
        if (width / height > aspect)
            width = height * aspect;
        else
            height = width / aspect;
    }
    return Rect(area.x + (area.width - width) * 0.5f, area.y + (area.height - height) * 0.5f, width, height);
}

// A screen of 1920 x 1080 gives a square of 1080 starting at x = 420.
Rect ComputeSplashLogoArea(float screenWidth, float screenHeight)
{
    const float side = std::min(screenWidth, screenHeight);
    return Rect((screenWidth - side) * 0.5f, (screenHeight - side) * 0.5f, side, side);
}

void SplitSplashLogoArea(Rect area, Rect* upper, Rect* lower)
{
    // The two fractions add up to 1, so the parts meet without a gap: a height of 1080 splits into
    // 810 and 270.
    const float upperHeight = area.height * SplashScreen::kUpperAreaFraction;
    const float lowerHeight = area.height * SplashScreen::kLowerAreaFraction;
    *upper = Rect(area.x, area.y, area.width, upperHeight);
    *lower = Rect(area.x, area.y + area.height - lowerHeight, area.width, lowerHeight);
}

// Treats the whole sequence as one long step. If late frames make the logos outlast the planned
// total, this turns negative and the engine logo is dropped.
float ComputeSplashEngineLogoAlpha(double now, double splashStart, float totalLogoTime)
{
    return ComputeSplashLogoAlpha(now, splashStart, double(totalLogoTime));
}

// Doubling maps the half second of the fade onto 0 to 1: after 0.25 s the alpha is 0.5, and from
// 0.5 s on it stays 0.
float ComputeSplashBackgroundAlpha(double sinceFadeOut)
{
    double x = sinceFadeOut;
    if (x > SplashScreen::kFadeOutSeconds)
        x = SplashScreen::kBackgroundThreshold;
    return SmoothStepBlend(1.0f, 0.0f, float(x * 2.0));
}

// Starts at 1 and shrinks evenly, showing ever less of the image. Zoom 1 over 10 s gives z = 0.05,
// so the scale goes from 1.5 / 1.5 = 1 to 1 / 1.5 = 0.667. Zoom 0 keeps it at 1.
float ComputeSplashBackgroundScale(float backgroundZoom, float totalLogoTime, double sinceStart)
{
    const double z = double(backgroundZoom) * double(SplashScreen::kBackgroundZoomFactor);
    const double remaining = double(totalLogoTime) - sinceStart;
    return float((1.0 + z * remaining) / (1.0 + z * double(totalLogoTime)));
}

// An aspect of 2 in an area of 1080 x 270 gives 540 x 270, moved 270 to the right. Without a
// positive aspect the whole area is filled.
Rect FitSplashRect(Rect area, float aspect)
{
    float width = area.width;
    float height = area.height;
    if (aspect > 0.0f && height > 0.0f)
    {
        if (width / height > aspect)
            width = height * aspect;
        else
            height = width / aspect;
    }
    return Rect(area.x + (area.width - width) * 0.5f, area.y + (area.height - height) * 0.5f, width, height);
}

namespace
{

// The current logo in its area, unless it is faded out.
bool BuildSplashLogoQuad(const SplashScreen& splash, double now, Rect area, SplashQuad& out)
{
    const SplashScreen::CurrentLogo& logo = splash.GetCurrentLogo();
    if (!logo.present)
        return false;
    const float alpha = ComputeSplashLogoAlpha(now, splash.GetStepStart(), splash.GetStepDuration());
    // Also drops the negative alpha of a step that has run over. The quad is written only past
    // this point, so false leaves it untouched.
    if (!(alpha > 0.0f))
        return false;
    const double remaining = splash.GetStepStart() + splash.GetStepDuration() - now;
    out.rect = ComputeSplashLogoRect(area, logo.aspect, remaining, splash.GetLogoZoom());
    out.uvRect = logo.uvRect;
    out.texture = logo.texture;
    out.color = logo.color;
    out.color.a *= alpha;
    return true;
}

} // namespace

int32_t BuildSplashFrameQuads(const SplashScreen& splash, const SplashSettings& settings, double now,
                              float screenWidth, float screenHeight, bool backgroundImageUsable,
                              SplashQuad out[kMaxSplashQuads])
{
    const int32_t phase = splash.GetPhase();
    if (phase == SplashScreen::kPhaseNone || phase == SplashScreen::kPhaseDone)
        return 0;
    int32_t count = 0;
    const Rect screen(0.0f, 0.0f, screenWidth, screenHeight);

    SplashQuad& background = out[count++];
    Rect imageRect;
    float imageAspect = 0.0f;
    const InstanceId image =
        GetSplashBackgroundImage(settings, screenWidth, screenHeight, &imageRect, &imageAspect);
    const bool imageInUse = image != 0 && backgroundImageUsable;
    background.rect = screen;
    background.color = ComputeSplashBackgroundColor(settings, imageInUse);
    // Replaces the alpha of the settings' colour instead of scaling it, so the fade-out begins
    // opaque.
    if (phase == SplashScreen::kPhaseFadeOut)
        background.color.a = ComputeSplashBackgroundAlpha(now - splash.GetStepStart());
    if (imageInUse)
    {
        // A height of 0 gives aspect 0, which makes the crop below return the rectangle unchanged.
        const float screenAspect = screenHeight > 0.0f ? screenWidth / screenHeight : 0.0f;
        Rect uv = ComputeSplashBackgroundRect(imageRect, imageAspect, screenAspect);
        // Measured from the start of the splash, so the zoom runs on without a jump through logo
        // changes and into the fade-out.
        const float scale =
            ComputeSplashBackgroundScale(splash.GetBackgroundZoom(), splash.GetTotalLogoTime(), now - splash.GetStartTime());
        // The centre is taken before the size changes; the rectangle then shrinks around it and
        // not towards its corner.
        const float centreX = uv.x + uv.width * 0.5f;
        const float centreY = uv.y + uv.height * 0.5f;
        uv.width *= scale;
        uv.height *= scale;
        uv.x = centreX - uv.width * 0.5f;
        uv.y = centreY - uv.height * 0.5f;
        background.uvRect = uv;
        background.texture = image;
    }
    else
    {
        background.uvRect = Rect(0.0f, 0.0f, 1.0f, 1.0f);
        background.texture = 0;
    }

    if (phase != SplashScreen::kPhaseLogos)
        return count;
    const Rect area = ComputeSplashLogoArea(screenWidth, screenHeight);
    if (!splash.IsEngineLogoShown())
    {
        if (BuildSplashLogoQuad(splash, now, area, out[count]))
            ++count;
        return count;
    }
    Rect upper, lower;
    SplitSplashLogoArea(area, &upper, &lower);
    // The count grows only when a quad was written, so the slot of a faded logo goes to the engine
    // logo.
    if (BuildSplashLogoQuad(splash, now, upper, out[count]))
        ++count;
    const float alpha = ComputeSplashEngineLogoAlpha(now, splash.GetStartTime(), splash.GetTotalLogoTime());
    if (alpha > 0.0f)
    {
        SplashQuad& engine = out[count++];
        engine.rect = FitSplashRect(lower, splash.GetEngineLogoAspect());
        engine.uvRect = splash.GetEngineLogoUv();
        engine.texture = splash.GetEngineLogoTexture();
        engine.color = SplashScreen::EngineLogoColor(settings.logoColorSet);
        engine.color.a *= alpha;
    }
    return count;
}
