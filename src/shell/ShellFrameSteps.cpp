/*
 * Renders and presents the program's frames through numbered frame hooks. The render hook prepares
 * the cameras, opens a device frame, draws cameras and overlays for each active display and leaves
 * the present pending; a later hook ends the device frame and presents it at once or leaves that
 * to an early hook of a following frame. The steps reach other systems through one table of
 * replaceable callbacks, which the installer fills only where an entry is still empty. The pending
 * flags for present and resolution change link the hooks.
 */
#include "shell/ShellFrameSteps.h"

#include "app/CommandLineOptions.h"
#include "app/FrameHooks.h"
#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraManager.h"
#include "network/WebRequestHandle.h"
#include "app/quality/QualityLevels.h"
#include "gfx/textures/DisplayManager.h"
#include "resources/upload/TextureUploadQueue.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"
#include "shell/MainWindow.h"
#include "shell/ProgramEntry.h"
#include "shell/Screenshots.h"
#include "shell/SoftwareCursor.h"

#include <algorithm>

namespace
{

// Entries may be null until the installer has run, and some have no default there, so callers test
// an entry before using it.
ShellFrameServices s_Services;

bool IsPlaying()
{
    return GetFrameTickFlag() != 0;
}

// Display 0 always renders; the others once they were activated.
bool IsDisplayActive(int32_t display)
{
    if (s_Services.isDisplayActive)
        return s_Services.isDisplayActive(display);
    const MonitorRecord* record = GetMonitorInfo(display);
    return display == 0 || (record && record->active);
}

// Later steps draw over earlier ones, so the software cursor comes last, and only on display 0.
// The device flag is off throughout and is put back at the end.
void DrawOverlaySequence(GraphicsDevice& device, int32_t display)
{
    const bool flag = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    if (DisplayHook hook = GetFrameHookTable().subHooks.displayOverlay)
        hook(display);
    if (DisplayHook hook = GetFrameHookTable().subHooks.guiRepaint)
        hook(display);
    if (s_Services.drawOverlays)
        s_Services.drawOverlays(display);
    if (display == 0 && s_Services.drawSoftwareCursor)
        s_Services.drawSoftwareCursor();
    device.SetSRGBWrite(flag);
}

// The first pass relies on eye 0 being selected already; the final call restores that for whatever
// is drawn next.
void RenderStereoOverlays(GraphicsDevice& device, int32_t display)
{
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        if (eye == 1)
            device.SelectStereoEye(1);
        DrawOverlaySequence(device, display);
    }
    device.SelectStereoEye(0);
}

void SetScreenDisplay(int32_t display)
{
    if (s_Services.setCurrentDisplay)
        s_Services.setCurrentDisplay(display);
}

void ApplyPresentationValuesHook()
{
    StepTextureUploadsForQuality();
}

void CursorInsideWindowHook()
{
    if (IsBatchMode() || !s_Services.setCursorInsideWindow)
        return;
    void* window = GetScreenWindow();
    int32_t x = 0;
    int32_t y = 0;
    GetCursorScreenPosition(x, y);
    // The window under the cursor must be the program's own, so a point covered by another window
    // counts as outside.
    if (!window || GetWindowAtScreenPoint(x, y) != window)
    {
        s_Services.setCursorInsideWindow(false);
        return;
    }
    // The bounds below are in client coordinates and exclude the far edge: at a width of 1920, x =
    // 1919 is inside and 1920 is not.
    ScreenToClientPoint(window, x, y);
    bool inside = false;
    if (const DisplayManager* screen = GetDisplayManager())
        inside = x >= 0 && x < screen->GetWidth() && y >= 0 && y < screen->GetHeight();
    s_Services.setCursorInsideWindow(inside);
}

// Counterpart of the hook that ends the device frame: when IsDeviceValid is false, that hook
// normally leaves the present undone, and it is made up here if still pending.
void PendingPresentHook()
{
    if (IsBatchMode())
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || device->IsDeviceValid())
        return;
    if (GetPresentPending())
        PresentToWindowGuarded();
}

// This hook and DeviceFrameEndHook test opposite answers of IsDeviceValid, so the statistics are
// reset at one end of the frame or the other.
void DeviceFrameStartHook()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (device && !device->IsDeviceValid())
        device->ResetFrameStats();
}

void UpdateMeshesHook()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (IsPlaying() && device && device->IsReadyToRender() && s_Services.updateMeshesForRendering)
        s_Services.updateMeshesForRendering();
}

// Passes false so that the device frame stays open; the screenshot hook can still read the picture
// before EndDeviceFrameHook ends it.
void RenderFrameHook()
{
    if (IsPlaying() && !IsBatchMode())
        RenderFrame(false);
}

// Takes the place of RenderFrameHook in batch mode, where no frame is drawn or presented.
void BatchCameraPassHook()
{
    if (IsPlaying() && IsBatchMode() && s_Services.batchCameraPass)
        s_Services.batchCameraPass();
}

void EndDeviceFrameHook()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!IsPlaying() || IsBatchMode() || !device)
        return;
    // The state is taken before the frame is ended and decides below whether to present now (1) or
    // only for a pending resolution change (0).
    const int32_t state = device->IsDeviceValid() ? 1 : 0;
    device->EndFrame();
    PresentIfDue(state);
}

void DeviceFrameEndHook()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (device && device->IsDeviceValid())
        device->ResetFrameStats();
}

// Reports 0 when there is no display manager to ask.
int32_t ScreenRefreshRate()
{
    const DisplayManager* screen = GetDisplayManager();
    return screen ? screen->GetCurrentResolution().refreshRate : 0;
}

} // namespace

ShellFrameServices& GetShellFrameServices()
{
    return s_Services;
}

bool WaitForDeviceReady()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return false;
    // Tests again until the device is ready; the first failed test ends the wait, and the caller
    // must then skip the frame.
    while (!device->IsReadyToRender())
    {
        if (!device->TestDeviceReady())
        {
            LogMessage("The graphics device could not be reset.", 0, "", kDeviceResetFailedLine, 4);
            return false;
        }
    }
    return true;
}

// Returns false, with nothing prepared or drawn, when the device is missing or cannot be made
// ready. With presentAfter false the caller has to end the device frame and present later.
bool RenderFrame(bool presentAfter)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !WaitForDeviceReady())
        return false;
    if (s_Services.prepareCameras)
        s_Services.prepareCameras();
    // A device frame may still be open from earlier work, and it is continued rather than begun
    // twice.
    if (!device->IsInsideFrame())
        device->BeginFrame();
    // Without a display-count service the monitor count is used, raised to at least 1 so that
    // display 0 is still drawn when no monitor is reported.
    const int32_t count = s_Services.displayCount ? s_Services.displayCount() : std::max(1, GetMonitorCount());
    for (int32_t display = 0; display < count; ++display)
    {
        if (!IsDisplayActive(display))
            continue;
        // Screen and device are both switched before the cameras run, so sizes and targets refer
        // to the same display.
        SetScreenDisplay(display);
        device->SetCurrentDisplay(display);
        if (s_Services.renderCameras)
            s_Services.renderCameras(display);
        if (DisplayHook hook = GetFrameHookTable().subHooks.displayRendered)
            hook(display);
        if (s_Services.rendersStereo && s_Services.rendersStereo(display))
            RenderStereoOverlays(*device, display);
        else
            DrawOverlaySequence(*device, display);
    }
    EndFrame(presentAfter);
    // Code that runs after the frame finds display 0 current again, whichever display was drawn
    // last.
    SetScreenDisplay(0);
    return true;
}

// Finishes the frame's work and marks it, which is separate from ending the device frame: that
// happens here only when presenting at once.
void EndFrame(bool present)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    device->FinishFrameWork();
    if (device->HandlesFrameMarks())
        device->FlushCommands();
    device->MarkFrame(s_Services.renderTextureFrameCount ? s_Services.renderTextureFrameCount() : 0);
    // Set before the present below, because PresentToWindow clears it; set afterwards, the same
    // picture could be presented again.
    GetPresentPending() = true;
    if (present)
    {
        device->EndFrame();
        PresentToWindowGuarded();
    }
}

void PresentToWindow()
{
    if (GraphicsDevice* device = GetGraphicsDevice())
    {
        device->SetInvertProjectionMatrix(false);
        device->Present(0);
    }
    // Cleared even without a device, so a request that cannot be met does not linger.
    GetPresentPending() = false;
}

void PresentToWindowGuarded()
{
    // If the window is gone nothing is presented, and the pending flag keeps its value.
    if (!IsNativeWindow(GetScreenWindow()))
        return;
    // Read once, so that the same callback gets both the 1 before the present and the 0 after it.
    const WindowPresentCallback callback = GetWindowPresentCallback();
    if (callback)
        callback(1);
    PresentToWindow();
    if (callback)
        callback(0);
}

// State 1 presents every time, state 0 only when a resolution change is waiting, and other values
// never. The resolution flag is cleared in each case.
void PresentIfDue(int32_t state)
{
    if (state == 1 || (state == 0 && GetResolutionPresentPending()))
        PresentToWindowGuarded();
    GetResolutionPresentPending() = false;
}

int32_t GetEffectiveSyncInterval()
{
    int32_t interval = s_Services.capsSyncInterval ? s_Services.capsSyncInterval() : 0;
    const GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return interval;
    const DisplayManager* screen = GetDisplayManager();
    // In a window on Direct3D 9 an interval of 2 becomes 1, while 0 and 1 stay as they are; full
    // screen keeps the requested value.
    if (device->GetDeviceType() == kDeviceTypeDirect3D9 && screen && !screen->IsFullScreen() && interval > 1)
        interval = 1;
    // A minimised program on Direct3D 11 does not wait for the display at all, whatever was
    // requested.
    if (device->GetDeviceType() == kDeviceTypeDirect3D11 && GetShellState().minimised)
        interval = 0;
    return interval;
}

// Draws display 0 only and neither opens, ends nor presents a device frame, which is left to the
// caller. The camera services run even without a device; the overlays need one.
void RenderPausedFrame()
{
    if (s_Services.prepareCameras)
        s_Services.prepareCameras();
    if (s_Services.renderCameras)
        s_Services.renderCameras(0);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // The canvases and the cursor of display 0; the paint step repaints the GUI itself.
    const bool flag = device->GetSRGBWrite();
    device->SetSRGBWrite(false);
    if (DisplayHook hook = GetFrameHookTable().subHooks.displayOverlay)
        hook(0);
    if (s_Services.drawOverlays)
        s_Services.drawOverlays(0);
    if (s_Services.drawSoftwareCursor)
        s_Services.drawSoftwareCursor();
    device->SetSRGBWrite(flag);
}

// The frame hooks are set unconditionally, but a service assigned before this call is kept, so
// replacements may be installed first.
void InstallShellFrameSteps()
{
    SetFrameHook(2, ApplyPresentationValuesHook);
    SetFrameHook(13, CursorInsideWindowHook);
    SetFrameHook(16, PendingPresentHook);
    SetFrameHook(17, DeviceFrameStartHook);
    SetFrameHook(18, ReleaseCompletedWebRequests);
    SetFrameHook(76, UpdateMeshesHook);
    SetFrameHook(82, RenderFrameHook);
    SetFrameHook(83, BatchCameraPassHook);
    SetFrameHook(86, EndDeviceFrameHook);
    SetFrameHook(98, DeviceFrameEndHook);
    FramePacingServices& pacing = GetFramePacingServices();
    pacing.effectiveSyncInterval = GetEffectiveSyncInterval;
    pacing.refreshRate = ScreenRefreshRate;
    // Hook 76 skins the meshes of the frame: the skinned renderers' own step.
    if (!s_Services.updateMeshesForRendering)
        s_Services.updateMeshesForRendering = &UpdateSkinnedRenderersStep;
    // The camera passes of hooks 82 and 83, unless something else drives them.
    if (!s_Services.prepareCameras)
        s_Services.prepareCameras = [] { GetCameraManager().PrepareCameras(); };
    if (!s_Services.renderCameras)
        s_Services.renderCameras = [](int32_t display) { GetCameraManager().RenderCameras(display, nullptr); };
    if (!s_Services.batchCameraPass)
        s_Services.batchCameraPass = [] { GetCameraManager().PostRenderCleanup(); };
    if (!s_Services.drawSoftwareCursor)
        s_Services.drawSoftwareCursor = &DrawSoftwareCursor;
    // Each device frame is marked with the pool's frame count, which ages its textures.
    if (!s_Services.renderTextureFrameCount)
        s_Services.renderTextureFrameCount = []
        {
            const RenderTexturePool* pool = GetRenderTexturePool();
            // Without a pool each frame is marked with 0, the same value EndFrame uses when the
            // service is missing.
            return pool ? pool->GetFrameCount() : 0;
        };
    // Every display shows stereo when the screen does: its overlays are drawn once per eye.
    if (!s_Services.rendersStereo)
        s_Services.rendersStereo = [](int32_t)
        {
            const DisplayManager* screen = GetDisplayManager();
            return screen && screen->IsStereoDisplay();
        };
    // The camera passes get the same test as RenderFrame, so both agree on which displays are
    // drawn.
    GetCameraPassHooks().isDisplayActive = IsDisplayActive;
    InstallScreenshots();
    if (!GetCameraPassHooks().cull)
        InstallCameraCullPassHook();
}
