#pragma once

#include <cstdint>

// The start-up splash: shown from Begin, advanced by its own clocks, finished
// in state 3. Drawing goes through a hook the renderer installs; without one
// the splash only keeps time.
class SplashScreen
{
public:
    static constexpr int32_t kStateNone = 0;
    static constexpr int32_t kStateShowing = 1;
    static constexpr int32_t kStateFading = 2;
    static constexpr int32_t kStateFinished = 3;
    // Seconds the logo shows, then fades.
    static constexpr double kShowSeconds = 2.0;
    static constexpr double kFadeSeconds = 0.5;

    using DrawHook = void (*)(const SplashScreen& splash, bool inFirstPhases);

    // State 1, both clocks now, the splash prepared.
    static void Begin();
    // With an active splash: advances it and answers whether it reached state 3;
    // without one, true unless the application settings ask for a splash.
    static bool IsFinished();
    static void Draw();
    static void SetDrawHook(DrawHook hook);
    // The active splash, null before Begin.
    static SplashScreen* GetActive();
    // Forgets the active splash (tests and shutdown).
    static void End();

    int32_t GetState() const { return m_State; }
    void Advance(double now);
    double GetStartTime() const { return m_StartTime; }
    double GetPhaseTime() const { return m_PhaseTime; }

private:
    int32_t m_State = kStateNone;
    double m_StartTime = 0.0;
    double m_PhaseTime = 0.0;
};
