#pragma once

#include <cstdint>

// The shell's frame steps that reach the graphics device and the screen:
// rendering every display, ending the device frame, presenting to the
// window, and the device-side frame hooks.

// Source line of the failed device reset.
constexpr int kDeviceResetFailedLine = 718;

// Waits until the device can render; false (logged) when it cannot be reset.
bool WaitForDeviceReady();
// Renders all active displays; false when the device is not ready.
bool RenderFrame(bool presentAfter);
void EndFrame(bool present);
void PresentToWindow();
// The present that runs only while the screen's window exists, inside the
// window-present callback's bracket.
void PresentToWindowGuarded();
// 1: present; 0: present only when a resolution change still owes one;
// either way the owed present is cleared.
void PresentIfDue(int32_t state);
int32_t GetEffectiveSyncInterval();

// Fills the device-side frame hooks (2, 13, 16, 17, 76, 82, 83, 85, 86, 98),
// the release of finished web requests (18),
// frame pacing's display queries and the screenshot writer's shutdown wait.
void InstallShellFrameSteps();
// The redraw of a paused application: display 0's cameras, canvases and
// software cursor, inside a device frame the caller began.
void RenderPausedFrame();

// What these steps need of the renderer, the screen and the caps; each is
// optional and skipped while absent.
struct ShellFrameServices
{
    void (*prepareCameras)() = nullptr;
    void (*renderCameras)(int32_t display) = nullptr;
    void (*batchCameraPass)() = nullptr;
    void (*drawOverlays)(int32_t display) = nullptr;
    void (*drawSoftwareCursor)() = nullptr;
    void (*updateMeshesForRendering)() = nullptr;
    // Displays: the count and which are active (the monitor table's without),
    // which render in stereo (the screen's stereo state, filled by the steps'
    // installer), and the screen's current one.
    int32_t (*displayCount)() = nullptr;
    bool (*isDisplayActive)(int32_t display) = nullptr;
    bool (*rendersStereo)(int32_t display) = nullptr;
    // Left empty by the player, like the next one: the screen manager keeps no
    // current display (the device is told it) and nothing reads one.
    void (*setCurrentDisplay)(int32_t display) = nullptr;
    // The cursor-inside-window answer of hook 13; the screen manager keeps no
    // such state and nothing reads it, so the player leaves it empty.
    void (*setCursorInsideWindow)(bool inside) = nullptr;
    // The caps' sync interval.
    int32_t (*capsSyncInterval)() = nullptr;
    // The render-texture pool's frame count, which marks each device frame.
    int32_t (*renderTextureFrameCount)() = nullptr;
};
ShellFrameServices& GetShellFrameServices();
