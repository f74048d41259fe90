#pragma once

#include "app/settings/ApplicationSettings.h"
#include "math/Color.h"
#include "math/Rect.h"

#include <cstdint>

class SplashScreen;

// What the splash needs of a sprite: the texture it samples, its aspect
// (width / height of its rectangle) and its rectangle in texture coordinates.
struct SplashSprite
{
    InstanceId texture = 0;
    float aspect = 1.0f;
    Rect uvRect = {0, 0, 1, 1};
};

// Sprites, textures and the graphics device live above this library; the
// graphics side fills this table at start-up. A null entry means that service
// is absent: no built-in engine logo, no sprite resolves, and drawing only
// keeps time.
struct SplashScreenHooks
{
    // The built-in sprite of this resource name, 0 when there is none.
    InstanceId (*findBuiltinSprite)(const char* name) = nullptr;
    // Resolves a sprite reference, loading it when needed; false when the
    // sprite does not exist.
    bool (*resolveSprite)(InstanceId sprite, SplashSprite* out) = nullptr;
    // Everything after the timing of one splash frame at `now`: device
    // readiness and recovery, the frame, the clear, background, logos and present.
    void (*drawFrame)(const SplashScreen& splash, double now, bool clearBackground) = nullptr;
};

SplashScreenHooks& GetSplashScreenHooks();

// The start-up splash: a background and a sequence of logos from the splash
// settings, each faded in and out, optionally with the engine logo below
// them, then a short fade-out. One global instance; its member functions take
// the time so that the timing can be driven by hand.
class SplashScreen
{
public:
    static constexpr int32_t kPhaseNone = 0;
    static constexpr int32_t kPhaseLogos = 1;
    static constexpr int32_t kPhaseFadeOut = 2;
    static constexpr int32_t kPhaseDone = 3;

    // No logo shows for less, however short its entry.
    static constexpr double kMinimumLogoSeconds = 2.0;
    // Used when the logos together last less than one minimum logo time.
    static constexpr float kMinimumTotalLogoSeconds = 2.0f;
    static constexpr double kFadeOutSeconds = 0.5;
    // Each logo fades in and out over this time.
    static constexpr float kLogoFadeSeconds = 0.5f;
    // Animation mode 1.
    static constexpr float kFixedLogoZoom = 1.0f;
    static constexpr float kFixedBackgroundZoom = 1.0f;
    static constexpr float kLogoZoomFactor = 0.1f;
    static constexpr float kBackgroundZoomFactor = 0.05f;
    // The logo's share of the logo area, and how the area splits when the
    // engine logo shows below the current one.
    static constexpr float kLogoSizeFraction = 0.75f;
    static constexpr float kUpperAreaFraction = 0.75f;
    static constexpr float kLowerAreaFraction = 0.25f;
    // The colour of every logo, and the engine logo's other colour.
    static constexpr Color kLogoColorLight = {1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr Color kLogoColorDark = {0.1372549f, 0.1215686f, 0.1254902f, 1.0f};
    // Background brightness threshold of the overlay blend, also the cap of
    // the background fade-out.
    static constexpr float kBackgroundThreshold = 0.5f;
    static constexpr const char* kEngineLogoName = "SplashEngineLogo.png";

    struct CurrentLogo
    {
        bool present = false;
        InstanceId texture = 0;
        float aspect = 1.0f;
        Color color = {0, 0, 0, 0};
        Rect uvRect = {0, 0, 0, 0};
    };

    // The splash, null before it begins.
    static SplashScreen* GetActive();
    // Back to phase 0 (tests and shutdown).
    static void End();

    void Begin(double now);
    void Update(double now);
    void EndLogos(double now);
    bool IsDone(double now);
    bool IsPastLogos() const { return m_Phase > kPhaseLogos; }
    bool Select(int32_t index);
    void SelectEngineLogo(const SplashImageEntry* entry);

    int32_t GetPhase() const { return m_Phase; }
    double GetStartTime() const { return m_StartTime; }
    double GetStepStart() const { return m_StepStart; }
    double GetStepDuration() const { return m_StepDuration; }
    float GetTotalLogoTime() const { return m_TotalLogoTime; }
    int32_t GetLogoIndex() const { return m_LogoIndex; }
    InstanceId GetEngineLogo() const { return m_EngineLogo; }
    float GetEngineLogoAspect() const { return m_EngineLogoAspect; }
    InstanceId GetEngineLogoTexture() const { return m_EngineLogoTexture; }
    const Rect& GetEngineLogoUv() const { return m_EngineLogoUv; }
    bool IsEngineLogoShown() const { return m_EngineLogoShown != 0; }
    const CurrentLogo& GetCurrentLogo() const { return m_Current; }
    float GetLogoZoom() const { return m_LogoZoom; }
    float GetBackgroundZoom() const { return m_BackgroundZoom; }
    // The colour the logo style gives the engine logo.
    static Color EngineLogoColor(int32_t logoStyle);

private:
    void Init();

    int32_t m_Phase = kPhaseNone;
    double m_StartTime = 0.0;
    double m_StepStart = 0.0;
    double m_StepDuration = 0.0;
    float m_TotalLogoTime = 0.0f;
    int32_t m_LogoIndex = 0;
    InstanceId m_EngineLogo = 0;
    float m_EngineLogoAspect = 1.0f;
    Rect m_EngineLogoUv = {0, 0, 1, 1};
    InstanceId m_EngineLogoTexture = 0;
    uint8_t m_EngineLogoShown = 0;
    CurrentLogo m_Current;
    float m_LogoZoom = 0.0f;
    float m_BackgroundZoom = 0.0f;
};

// The global splash on the clock of GetTimeSinceStartup; start-up, the frame
// tick, the window procedure and the script bindings call these.
// The settings' show-splash switch (false without settings).
bool ShouldShowSplashScreen();
// Phase 1 with both clocks at now, then the splash is prepared.
void BeginSplashScreen();
void UpdateSplashScreen();
// Logos end at once (also when the first scene is activated).
void EndSplashScreenLogos();
bool IsSplashScreenPastLogos();
// With the splash begun: updates it and answers whether it is done; before
// that, true unless the settings ask for a splash.
bool IsSplashScreenDone();
// One frame: nothing while a VR module shows the splash itself; otherwise the
// timing always, the drawing through the hook table.
void DrawSplashScreenFrame(bool clearBackground);

// One textured quad of a splash frame: its rectangle in pixels (y grows
// downwards from the top of the screen), the part of the texture it shows
// (left, bottom, width, height in texture coordinates, v growing upwards) and
// its colour. A texture of 0 is the built-in white texture.
struct SplashQuad
{
    Rect rect;
    Rect uvRect;
    InstanceId texture = 0;
    Color color;
};

// The background and at most two logos.
constexpr int32_t kMaxSplashQuads = 3;

// The quads of one splash frame at `now` on a screen of this size, in drawing
// order: the background (none once done), then in the logo phase the current
// logo and the engine logo below it when that is shown separately. A logo that
// is faded out entirely is left out. backgroundImageUsable says whether the
// background image chosen for the screen exists. Returns the quad count.
int32_t BuildSplashFrameQuads(const SplashScreen& splash, const SplashSettings& settings, double now,
                              float screenWidth, float screenHeight, bool backgroundImageUsable,
                              SplashQuad out[kMaxSplashQuads]);

// A rectangle of this aspect (width / height) as large as fits in the area,
// centred in it.
Rect FitSplashRect(Rect area, float aspect);

// (1 - x)·a + x·b with x = 3t² − 2t³ of t clamped to [0, 1].
float SmoothStepBlend(float a, float b, float t);

// The splash background colour: the first logo colour under a background
// image, otherwise the settings' colour, lightened or darkened by the overlay.
Color ComputeSplashBackgroundColor(const SplashSettings& settings, bool imageInUse);

// The background image for a screen of this size (0 for none) and the
// rectangle of it that is used.
InstanceId GetSplashBackgroundImage(const SplashSettings& settings, float screenWidth, float screenHeight,
                                    Rect* uvRect = nullptr, float* aspect = nullptr);

// The image's texture rectangle cropped to the screen's aspect so that the
// image covers the screen.
Rect ComputeSplashBackgroundRect(Rect imageRect, float imageAspect, float screenAspect);

// Alpha of a logo in its step: min(elapsed, remaining) / fade time, at most 1.
float ComputeSplashLogoAlpha(double now, double stepStart, double stepDuration);

// Where a logo of this aspect is drawn in its area, given the time left in
// its step and the logo zoom.
Rect ComputeSplashLogoRect(Rect area, float aspect, double remaining, float logoZoom);

// The logo area: the largest square centred on a screen of this size.
Rect ComputeSplashLogoArea(float screenWidth, float screenHeight);

// With the engine logo shown below the current logo: the upper part of the
// area for the current logo, the lower part for the engine logo (y grows
// downwards, as in the pixel-space matrices the splash draws with).
void SplitSplashLogoArea(Rect area, Rect* upper, Rect* lower);

// The engine logo below the others fades in at the start and out at the end
// of the whole logo sequence.
float ComputeSplashEngineLogoAlpha(double now, double splashStart, float totalLogoTime);

// The background alpha during the fade-out, from the time since it began.
float ComputeSplashBackgroundAlpha(double sinceFadeOut);

// The scale about its centre of the background image's texture rectangle:
// below 1 while logo time remains, so the image seems to grow.
float ComputeSplashBackgroundScale(float backgroundZoom, float totalLogoTime, double sinceStart);
