#include "app/SplashScreen.h"

#include "app/settings/ApplicationSettings.h"
#include "platform/windows/SystemServices.h"

namespace
{

SplashScreen s_Splash;
bool s_Active = false;
SplashScreen::DrawHook s_DrawHook = nullptr;

} // namespace

void SplashScreen::Begin()
{
    const double now = GetTimeSinceStartup();
    s_Splash.m_State = kStateShowing;
    s_Splash.m_StartTime = now;
    s_Splash.m_PhaseTime = now;
    s_Active = true;
}

void SplashScreen::Advance(double now)
{
    if (m_State == kStateShowing && now - m_PhaseTime >= kShowSeconds)
    {
        m_State = kStateFading;
        m_PhaseTime = now;
    }
    if (m_State == kStateFading && now - m_PhaseTime >= kFadeSeconds)
        m_State = kStateFinished;
}

bool SplashScreen::IsFinished()
{
    if (s_Active)
    {
        s_Splash.Advance(GetTimeSinceStartup());
        return s_Splash.m_State == kStateFinished;
    }
    const ApplicationSettings* settings = GetApplicationSettings();
    return !(settings && settings->splash.IsShown());
}

void SplashScreen::Draw()
{
    if (s_Active && s_DrawHook)
        s_DrawHook(s_Splash, s_Splash.m_State <= kStateShowing);
}

void SplashScreen::SetDrawHook(DrawHook hook)
{
    s_DrawHook = hook;
}

SplashScreen* SplashScreen::GetActive()
{
    return s_Active ? &s_Splash : nullptr;
}

void SplashScreen::End()
{
    s_Active = false;
    s_Splash = SplashScreen();
}
