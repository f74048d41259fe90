/*
 * Runs the player: pumps window messages, ticks frames between them and keeps the application
 * running, inactive or paused as its window gains and loses activation. RunMainLoop drains the
 * message queue before it calls FrameTick; dispatched messages arrive in MainWindowProc, which
 * updates the shared shell state and passes on what it does not finish to the input and input
 * method handling. SetApplicationState carries a change to audio, time and listeners, and the loop
 * reads the stored state to choose between ticking and blocking. InstallPlayerMainLoop must have
 * filled the hook tables before startup can reach any of this.
 */
#include "shell/MainLoop.h"

#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/SharedOperations.h"
#include "app/SingleInstanceGuard.h"
#include "app/SplashScreen.h"
#include "app/TimeManager.h"
#include "app/screen/ImeMessages.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "core/threads/Thread.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "input/backend/InputEventRecords.h"
#include "input/backend/PlatformInput.h"
#include "platform/window/InputWindowServices.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/InputWindowSystem.h"
#include "platform/windows/MonitorTable.h"
#include "platform/windows/WindowMessages.h"
#include "resources/AsyncLoader.h"
#include "resources/SceneLoadTask.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/script/ScriptComponent.h"
#include "shell/MainWindow.h"
#include "shell/FrameStageRecorder.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "shell/ProgramEntry.h"
#include "shell/QuitSequence.h"
#include "shell/ShellFrameSteps.h"

namespace
{

// The flag the pause and focus messages carry, a built-in type outside the class tree.
TypeInfo s_FlagArgument = {nullptr, nullptr, "bool", "", kMessageTagBoolean, 0, 0, 0, 0, 0, 0};

} // namespace

MessageDescriptor kApplicationPauseMessage = {"ApplicationPause", 0, kNoMessageId, &s_FlagArgument,
                                              kMessageDefaultHandled};
MessageDescriptor kApplicationFocusMessage = {"ApplicationFocus", 0, kNoMessageId, &s_FlagArgument,
                                              kMessageDefaultHandled};

namespace
{

// Registers both descriptors during static initialisation. Objects in one source file are
// initialised in the order of their definitions, so this one has to stay below the descriptors it
// registers.
struct ApplicationMessagesAtStartup
{
    ApplicationMessagesAtStartup()
    {
        AddMessageDescriptor(&kApplicationPauseMessage);
        AddMessageDescriptor(&kApplicationFocusMessage);
    }
} s_ApplicationMessagesAtStartup;

void BroadcastApplicationFlag(const MessageDescriptor& message, bool flag)
{
    MessageData data;
    data.type = &s_FlagArgument;
    // The flag travels as 1 or 0 in the value field, with the type set to match what both
    // descriptors declare.
    data.value = flag ? 1 : 0;
    SendMessageToAllEntities(message, data);
}

void BroadcastApplicationPause(bool paused)
{
    BroadcastApplicationFlag(kApplicationPauseMessage, paused);
}

void BroadcastApplicationFocus(bool focused)
{
    BroadcastApplicationFlag(kApplicationFocusMessage, focused);
}

// The input method's messages reach the input manager's composition fields,
// the event queue and the input back end through these.
void InstallImeInputHooks()
{
    // The hooks look up the input manager and the event queue on each call, so they can be
    // installed before either exists and do nothing while it is missing.
    ImeInputHooks& hooks = GetImeInputHooks();
    hooks.hasInputManager = [] { return GetInputManager() != nullptr; };
    hooks.setCompositionString = [](const char* utf8) {
        if (InputManager* input = GetInputManager())
            input->SetCompositionString(utf8);
    };
    hooks.appendTypedText = [](const char* utf8) {
        if (InputManager* input = GetInputManager())
            input->AppendTypedText(utf8);
    };
    // Without an input manager x and y keep the caller's values, so the caller should set them
    // beforehand.
    hooks.getCompositionCursor = [](float& x, float& y) {
        if (const InputManager* input = GetInputManager())
        {
            x = input->GetCompositionCursorX();
            y = input->GetCompositionCursorY();
        }
    };
    hooks.setNativeMode = [](uint8_t nativeMode) {
        if (InputManager* input = GetInputManager())
            input->SetNativeInputMode(nativeMode != 0);
    };
    hooks.queueInputEvent = [](int32_t type, uint16_t character) {
        InputEventQueue* queue = GetInputEventQueue();
        if (!queue)
            return;
        InputEvent event;
        event.type = type;
        event.character = character;
        queue->Push(event);
    };
    hooks.sendCharacter = [](void* window, uint16_t unit) {
        bool consumed = false;
        // Feeds the character in as if the window had received WM_CHAR, with no key data in
        // lParam. Whether it was consumed is not reported back.
        HandleInputMessage(window, WM_CHAR, unit, 0, consumed);
    };
    hooks.isFullScreen = [] {
        const DisplayManager* screen = GetDisplayManager();
        return screen && screen->IsFullScreen();
    };
    hooks.getWindowOrigin = [](void* window, int32_t& left, int32_t& top) {
        WindowRect rect;
        // On failure left and top keep the caller's values.
        if (GetWindowScreenRect(window, rect))
        {
            left = rect.left;
            top = rect.top;
        }
    };
}

// Set while a window-less run draws into an off-screen surface.
bool s_DrawsOffscreen = false;

int32_t s_ApplicationState = kApplicationRunning;
ApplicationStateServices s_StateServices;

// Display 0's GUI as the frame draws it: colour-space writes off around it.
void RepaintPausedGui(GraphicsDevice& device)
{
    DisplayHook hook = GetFrameHookTable().subHooks.guiRepaint;
    if (hook == nullptr)
        return;
    // The device's setting is saved and put back, so the GUI pass does not change the colour-space
    // state for later drawing.
    const bool flag = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    hook(0);
    device.SetSRGBWrite(flag);
}

uint16_t LowWord(uintptr_t value)
{
    return uint16_t(value & 0xFFFF);
}

uint16_t HighWord(uintptr_t value)
{
    return uint16_t((value >> 16) & 0xFFFF);
}

bool IsOpenGLType(int type)
{
    return type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore;
}

void SetTimePaused(bool paused)
{
    if (TimeManager* time = GetTimeManager())
    {
        time->SetPaused(paused);
        // The frame after a pause or a resume advances by the nominal delta, not by
        // the real time that the pause took (clamped, that would still jump).
        time->UseNominalDeltaNextFrame();
    }
}

// The callback list hears of the change before the entities get their message.
void NotifyPaused(bool paused)
{
    GetEventCallbackLists().lists[kScreenOrFocusChangedList].Invoke1(paused);
    if (s_StateServices.broadcastPause)
        s_StateServices.broadcastPause(paused);
}

// The message handling that follows the window procedure's own: the input
// back end, the event queue, the cursor and the input method.
intptr_t FinishMainWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const ShellState& shell = GetShellState();
    // Input sees messages only while the shell runs and the splash is over. During the splash, or
    // while a quit is being decided, they go straight to the input method and the default
    // procedure.
    if (shell.running && !shell.splashActive)
    {
        bool handled = false;
        const intptr_t result = HandleInputMessage(window, message, wParam, lParam, handled);
        QueueWindowInputEvent(window, message, wParam, lParam);
        // The event is queued before this test, so a cursor message is answered with 1 but still
        // reaches the event queue. The cursor's answer comes before the input back end's.
        if (HandleCursorMessage(message))
            return 1;
        if (handled)
            return result;
    }
    intptr_t imeResult = 0;
    if (HandleImeMessage(window, message, wParam, lParam, imeResult))
        return imeResult;
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// Repaints on WM_PAINT only while paused, since FrameTick then draws nothing after the splash. In
// any other state the window is just validated.
void PaintPausedFrame(void* window)
{
    const ShellState& shell = GetShellState();
    if (shell.running && s_ApplicationState == kApplicationPaused && shell.splashActive)
    {
        DrawSplashScreenFrame(!IsSplashScreenPastLogos());
    }
    else if (shell.running && s_ApplicationState == kApplicationPaused)
    {
        if (GraphicsDevice* device = GetGraphicsDevice())
        {
            device->BeginFrame();
            if (device->IsReadyToRender() && s_StateServices.renderPausedFrame)
                s_StateServices.renderPausedFrame();
            // The paused picture still shows display 0's immediate-mode GUI.
            if (device->IsReadyToRender())
                RepaintPausedGui(*device);
            // BeginFrame is matched by EndFrame and a present even when the device was not ready
            // and nothing was drawn.
            device->EndFrame();
            device->Present(0);
        }
    }
    // Needed in every case: Windows keeps sending WM_PAINT as long as part of the window is marked
    // invalid.
    ValidateWindow(window);
}

// The low word of WM_ACTIVATE's wParam is 0 on deactivation, and the high word is non-zero while
// the window is minimised. Both branches compare with the old appActive, so it is updated only at
// their end.
void HandleActivation(void* window, uintptr_t wParam)
{
    ShellState& shell = GetShellState();
    DisplayManager* screen = GetDisplayManager();
    if (LowWord(wParam) == 0)
    {
        const ApplicationSettings* settings = GetApplicationSettings();
        const bool keep = settings && settings->stayVisibleWhenInactive;
        // A second deactivation finds appActive already false and does not change the state again.
        if (shell.appActive && !shell.quitAccepted)
        {
            if (screen)
                screen->SetHasFocus(false);
            // Sets inactive, not paused. The next FrameTick turns that into paused and still runs
            // its frame, so the application gets one last frame after losing activation.
            if (!IsRunningInBackground())
                SetApplicationState(kApplicationInactive, true);
        }
        // A full-screen window would go on covering the desktop, so it is minimised unless the
        // settings keep it visible.
        if (screen && screen->IsFullScreen() && !keep)
            ShowNativeWindow(window, kShowMinimized);
        SetApplicationFocus(false);
        SetInputFocus(false);
        shell.appActive = false;
        return;
    }
    if (!shell.appActive && screen)
    {
        // Leaves the paused state before the focus is given back, because pausing took the focus
        // from the screen.
        SetApplicationState(kApplicationRunning, true);
        screen->SetHasFocus(true);
        // To the top of the Z order, without moving or sizing it.
        PlaceWindow(window, 0, 0, 0, 0, kPlaceNoSize | kPlaceNoMove);
    }
    // A window activated while minimised gets no focus yet.
    if (HighWord(wParam) == 0)
    {
        SetInputFocus(true);
        SetApplicationFocus(true);
        // Sets the mode it already has, so that the lock is requested again now that the window is
        // active.
        if (screen)
            screen->SetCursorLockMode(screen->GetCursorLockMode());
    }
    shell.appActive = true;
}

bool IsSecondaryDisplayActive()
{
    // Display 0 is the main one, so the search starts at 1.
    for (int display = 1; display < GetMonitorCount(); ++display)
    {
        if (const MonitorRecord* record = GetMonitorInfo(display); record && record->active)
            return true;
    }
    return false;
}

bool DeviceTypeAllowsDisplayChange()
{
    const GraphicsDevice* device = GetGraphicsDevice();
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!device || !settings)
        return false;
    // Direct3D 12 shares the Direct3D 11 setting. Other device types, such as OpenGL and Vulkan,
    // always answer false, as does a missing device or missing settings.
    const int type = device->GetDeviceType();
    if (type == kDeviceTypeDirect3D11 || type == kDeviceTypeDirect3D12)
        return settings->fullScreenStyleD3D11 == 1;
    return type == kDeviceTypeDirect3D9 && settings->fullScreenStyleD3D9 == 1;
}

void HandleDisplayChange(void* window, intptr_t lParam)
{
    // A window inside a parent leaves the display mode alone, and so does one that is already
    // quitting.
    if (GetWindowParent(window) || GetShellState().quitAccepted || !DeviceTypeAllowsDisplayChange())
        return;
    if (MonitorRecord* primary = GetMonitorInfo(0); primary && window == GetScreenWindow())
    {
        // WM_DISPLAYCHANGE packs the new size into lParam: 0x04380780 gives a low word of 0x0780,
        // 1920 wide, and a high word of 0x0438, 1080 high.
        primary->nativeWidth = primary->renderWidth = LowWord(uintptr_t(lParam));
        primary->nativeHeight = primary->renderHeight = HighWord(uintptr_t(lParam));
    }
    if (DisplayManager* screen = GetDisplayManager())
    {
        const Resolution current = screen->GetCurrentResolution();
        // Requests the size and mode the screen already has, so they are applied again on the
        // changed display.
        screen->SetResolution(screen->GetWidth(), screen->GetHeight(), screen->IsFullScreen(), current.refreshRate);
    }
}

} // namespace

ApplicationStateServices& GetApplicationStateServices()
{
    return s_StateServices;
}

int32_t GetApplicationState()
{
    return s_ApplicationState;
}

// Stores the state without muting, pausing time or telling anyone. Shutdown gets this one through
// setApplicationStateQuietly.
void SetApplicationStateValue(int32_t state)
{
    s_ApplicationState = state;
    SetApplicationRunState(state);
}

bool IsRunningInBackground()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!settings)
        return false;
    // A VR module that keeps running overrides the setting, but only once the settings exist.
    if (VrModuleInterface* vr = GetVrModule(); vr && vr->KeepsRunning())
        return true;
    return settings->runWhenInactive;
}

// Reports the stored setting alone; IsRunningInBackground also takes the VR module into account.
bool GetRunInBackground()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings && settings->runWhenInactive;
}

void SetApplicationState(int32_t state, bool notify)
{
    const int32_t current = s_ApplicationState;
    // Paused never falls back to inactive, so deactivating a window that is already paused keeps
    // it paused. Nothing changes either before the feature settings manager exists.
    if (state == current || (current == kApplicationPaused && state == kApplicationInactive) ||
        !GetFeatureSettingsManager())
        return;
    VrModuleInterface* vr = GetVrModule();
    // The VR module can refuse the change, and must be asked before any side effect below.
    if (vr && !vr->AllowsStateChange(state))
        return;
    bool mute = state != kApplicationRunning;
    // Asked only when sound would come back: a video may keep it muted although the application is
    // running.
    if (s_StateServices.videoKeepsMuted && !mute)
        mute = s_StateServices.videoKeepsMuted();
    AudioModuleControl::Mute(mute);
    // Inactive mutes the sound but leaves time running; only paused stops it.
    SetTimePaused(state == kApplicationPaused);
    if (state == kApplicationPaused)
    {
        // Losing the focus releases the screen's cursor lock as well.
        if (DisplayManager* screen = GetDisplayManager())
            screen->SetHasFocus(false);
    }
    else if (state == kApplicationRunning)
    {
        // Drops input gathered while the application was not running, so it does not act on the
        // resumed frame.
        DiscardPendingInput();
    }
    // Stored before the notifications, so a listener that asks for the state gets the new one.
    s_ApplicationState = state;
    SetApplicationRunState(state);
    const bool paused = state == kApplicationPaused;
    // Inactive is passed through silently. Going from running to inactive to paused therefore
    // notifies once, with true, at the last step.
    if (notify && (state == kApplicationRunning || paused))
        NotifyPaused(paused);
    if (vr && (state == kApplicationRunning || paused))
        vr->OnPaused(paused);
}

void SetApplicationFocus(bool focused)
{
    if (!GetFeatureSettingsManager())
        return;
    // Keys held when the focus goes may never send their release here, so pending input is
    // dropped.
    if (!focused)
        DiscardPendingInput();
    if (s_StateServices.broadcastFocus)
        s_StateServices.broadcastFocus(focused);
}

void SetRunInBackground(bool value)
{
    ApplicationSettings* settings = GetApplicationSettings();
    VrModuleInterface* vr = GetVrModule();
    // While the VR module keeps the application running the setting is not even stored.
    if (!settings || settings->runWhenInactive == value || (vr && vr->KeepsRunning()))
        return;
    settings->runWhenInactive = value;
    // Turning the setting off does not pause at once; it takes effect at the next deactivation.
    // Turning it on while inactive or paused resumes right here.
    if (!value || s_ApplicationState == kApplicationRunning)
        return;
    if (vr && !vr->AllowsStateChange(kApplicationRunning))
        return;
    // The same steps as SetApplicationState takes for running, with the listeners always notified.
    AudioModuleControl::Mute(s_StateServices.videoKeepsMuted ? s_StateServices.videoKeepsMuted() : false);
    SetTimePaused(false);
    DiscardPendingInput();
    s_ApplicationState = kApplicationRunning;
    SetApplicationRunState(kApplicationRunning);
    NotifyPaused(false);
    if (vr)
        vr->OnPaused(false);
}

// Returns true when the quit is accepted or was already under way. WM_CLOSE passes false for
// postQuit because destroying the window brings WM_DESTROY, which posts the quit message itself.
bool TryQuitFromWindow(bool postQuit)
{
    ShellState& shell = GetShellState();
    if (shell.engineShutDown || shell.quitAccepted)
        return true;
    // Cleared while the request is decided, so messages arriving meanwhile are kept from the input
    // handling. A refusal sets it again.
    shell.running = false;
    if (RequestQuit(false))
    {
        shell.quitAccepted = true;
        if (postQuit)
            PostQuitMessageCode(0);
        return true;
    }
    shell.running = true;
    return false;
}

void ResizeMainWindow(void* window, int32_t width, int32_t height)
{
    // Keeps the size at 1 or more: a client area of 0 by 0 becomes 1 by 1.
    width = width < 2 ? 1 : width;
    height = height < 2 ? 1 : height;
    DisplayManager* screen = GetDisplayManager();
    if (!screen)
        return;
    // An unchanged size is dropped only in a window; in full screen it is still passed on.
    if (!screen->IsFullScreen() && screen->GetWidth() == width && screen->GetHeight() == height)
        return;
    if (window != GetScreenWindow())
        return;
    // With another display active, a Direct3D 9 device is not resized.
    if (IsSecondaryDisplayActive())
    {
        const GraphicsDevice* device = GetGraphicsDevice();
        if (device && device->GetDeviceType() == kDeviceTypeDirect3D9)
            return;
    }
    uint8_t& inProgress = GetWindowResizeInProgress();
    // The earlier value is restored rather than cleared, so a resize inside another leaves the
    // flag set until the outer one ends.
    const uint8_t saved = inProgress;
    inProgress = 1;
    if (MainWindowServices& services = GetMainWindowServices(); services.windowResized)
        services.windowResized(width, height);
    inProgress = saved;
}

// Runs one frame, from the main loop or from the modal move timer. It settles quitting first, then
// the splash phase, then paused and inactive, and only then runs the frame hooks.
void FrameTick()
{
    ShellState& shell = GetShellState();
    if (shell.quitAccepted)
        return;
    // A Direct3D 9 device that is not ready slows the loop to about ten ticks a second instead of
    // letting it spin.
    if (GraphicsDevice* device = GetGraphicsDevice();
        device && device->GetDeviceType() == kDeviceTypeDirect3D9 && !device->IsReadyToRender())
        SleepSeconds(0.1);
    InputManager* input = GetInputManager();
    // A quit asked for through the input manager. If RequestQuit refuses it, running is restored
    // and the tick goes on.
    if (input && input->IsQuitRequested())
    {
        if (shell.engineShutDown || shell.quitAccepted)
            return;
        shell.running = false;
        if (RequestQuit(false))
        {
            shell.quitAccepted = true;
            PostQuitMessageCode(0);
            return;
        }
        shell.running = true;
    }
    if (!shell.splashActive)
    {
        // A paused tick runs only the paused-frame callbacks; the picture is left to WM_PAINT.
        if (s_ApplicationState == kApplicationPaused)
        {
            GetEventCallbackLists().lists[kPausedFrameList].Invoke();
            return;
        }
        // No return here: the frame below still runs after the pause was announced.
        if (s_ApplicationState == kApplicationInactive)
            SetApplicationState(kApplicationPaused, true);
        PlatformInputBeginFrame();
        // A window-less run draws its frames only on an off-screen surface,
        // or on the null device when its stages are recorded for comparison.
        SetBatchMode(shell.windowless && !s_DrawsOffscreen && !IsRecordingFrameStages());
        // Comes before the hooks so that the frame's line stands above the lines of the cameras
        // drawn in it.
        RecordFrameStart();
        // Set before the hooks run, because those for the overlay, the after-render calls and the
        // last graph phase test it.
        GetFrameTickFlag() = 1;
        RunFrameHooks();
        PlatformInputEndFrame();
        static bool s_FirstFrameLogged = false;
        if (!s_FirstFrameLogged)
        {
            s_FirstFrameLogged = true;
            LogFormat("The first frame ran.\n");
        }
        return;
    }
    // The splash phase: the first scene loads behind the splash and becomes
    // active once the logos are over; the splash then fades out.
    AsyncLoader* loader = GetAsyncLoader();
    // The frame hooks do not run during the splash, so the loader's main-thread work has to be
    // done here.
    if (loader)
        loader->IntegrateOnMainThread();
    DrawSplashScreenFrame(!IsSplashScreenPastLogos());
    // The load pointer is cleared inside, so this block runs once even though the logos stay over
    // on later ticks.
    if (IsSplashScreenPastLogos() && shell.firstSceneLoad)
    {
        auto* load = static_cast<SceneLoadTask*>(shell.firstSceneLoad);
        // Completion has to be allowed before the wait, which would otherwise be waiting for a
        // load that is being held back.
        load->SetCompletionAllowed(true);
        if (loader)
            loader->WaitForAll();
        load->Release();
        shell.firstSceneLoad = nullptr;
        StartFirstScene();
        EndSplashScreenLogos();
    }
    if (IsSplashScreenDone())
    {
        // The splash still has this tick; the next one is the first to run the frame hooks.
        shell.splashActive = false;
        LogFormat("The splash screen is over.\n");
    }
}

// While the user drags the window, Windows runs its own message loop and RunMainLoop does not get
// control back. This timer keeps frames coming until then.
void ModalMoveTimerProc(void*, uint32_t, uintptr_t, uint32_t)
{
    FrameTick();
}

// Returns the exit code carried by WM_QUIT. Each pass either handles one message or, when none is
// waiting, runs one frame.
int32_t RunMainLoop()
{
    ShellState& shell = GetShellState();
    WindowMessage message;
    // Makes the thread's queue.
    PeekWindowMessage(message, false);
    // Asks Windows for a timer resolution of 1 ms, which makes short sleeps precise. Matched by
    // EndTimerPeriod after the loop.
    BeginTimerPeriod(1);
    // Clears what the first peek may have left, so the loop condition starts from an empty
    // message.
    message = WindowMessage{};
    while (message.message != WM_QUIT)
    {
        bool taken = false;
        // Peeks without blocking while frames are wanted. Inactive counts as such, because the
        // tick that turns it into paused must still happen. A paused application that may not run
        // in the background then blocks until a message comes and uses no processor time.
        if (shell.appActive || (!shell.quitAccepted && IsRunningInBackground()) ||
            s_ApplicationState == kApplicationInactive)
            taken = PeekWindowMessage(message, true);
        else
            taken = WaitWindowMessage(message);
        if (taken && message.message != WM_QUIT)
        {
            // The input back end dispatches, dropping the mouse messages the
            // system made from touches.
            DispatchWindowMessage(message);
            // Goes back for the next message, so the queue is empty before a frame runs.
            continue;
        }
        if (taken)
            break;
        // Reaching this point means the system's move loop has ended, so its timer would only
        // cause extra ticks.
        if (shell.modalMoveTimer)
        {
            KillThreadTimer(shell.mainWindow, shell.modalMoveTimer);
            shell.modalMoveTimer = 0;
        }
        FrameTick();
    }
    EndTimerPeriod(1);
    return int32_t(intptr_t(message.wParam));
}

// A case that returns has finished the message; one that breaks hands it on to
// FinishMainWindowMessage for input, the input method and the default procedure.
intptr_t MainWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The single-instance guard comes first, and any non-zero answer from it ends the handling.
    if (const intptr_t answer = GetSingleInstanceGuard().AnswerMessage(message, wParam, lParam))
        return answer;
    ShellState& shell = GetShellState();
    switch (message)
    {
    case WM_DESTROY:
        shell.quitAccepted = true;
        shell.running = false;
        PostQuitMessageCode(0);
        break;
    case WM_SIZE:
        // A minimised window reports an empty client area, which must not reach the device as a
        // new size.
        if (wParam == SIZE_MINIMIZED)
        {
            shell.minimised = true;
            break;
        }
        // Sizes sent before the device exists are ignored.
        if (GetGraphicsDevice())
            ResizeMainWindow(window, LowWord(uintptr_t(lParam)), HighWord(uintptr_t(lParam)));
        shell.minimised = false;
        break;
    case WM_ACTIVATE:
        HandleActivation(window, wParam);
        break;
    case WM_PAINT:
        PaintPausedFrame(window);
        return 0;
    case WM_CLOSE:
    {
        // Returning 0 after a refusal keeps the window open, since the default procedure would
        // destroy it.
        if (!TryQuitFromWindow(false))
            return 0;
        // An OpenGL context must go before its window does.
        if (GraphicsDevice* device = GetGraphicsDevice(); device && IsOpenGLType(device->GetDeviceType()))
            ShutdownEngine();
        // Sends WM_DESTROY back into this procedure before it returns, and that posts the quit
        // message that ends RunMainLoop.
        DestroyNativeWindow(window);
        UnregisterMainWindowClass(kMainWindowClassName);
        if (shell.mainWindow == window)
            shell.mainWindow = nullptr;
        return 0;
    }
    case WM_ERASEBKGND:
        // Tells Windows the background is already erased, so it does not paint over the rendered
        // picture.
        return 1;
    case WM_GETMINMAXINFO:
        if (lParam)
        {
            auto* info = reinterpret_cast<MinMaxInfo*>(uintptr_t(lParam));
            info->minTrackSize[0] = kMinimumTrackingSize;
            info->minTrackSize[1] = kMinimumTrackingSize;
        }
        break;
    case WM_WINDOWPOSCHANGING:
        // Keeps the default procedure from adjusting the proposed position and size.
        return 0;
    case WM_DISPLAYCHANGE:
        HandleDisplayChange(window, lParam);
        break;
    case WM_NCLBUTTONDOWN:
        // A press on the frame or title bar may start the system's move loop inside the default
        // procedure, so the timer has to be set before the message is passed on. A timer still
        // pending is not set twice.
        if (shell.modalMoveTimer == 0)
            shell.modalMoveTimer = uint32_t(SetThreadTimer(window, 1, kModalMoveTimerPeriod, ModalMoveTimerProc));
        break;
    case WM_SYSKEYDOWN:
    {
        const ApplicationSettings* settings = GetApplicationSettings();
        const bool repeat = (uintptr_t(lParam) & kKeyPreviousStateBit) != 0;
        DisplayManager* screen = GetDisplayManager();
        // Alt+Enter toggles full screen. Repeats are ignored, so holding the keys down does not
        // flip the mode back and forth.
        if (wParam == uintptr_t(VK_RETURN) && !repeat && !shell.childWindow && settings &&
            settings->fullScreenToggleAllowed && screen)
        {
            screen->RequestFullScreen(!screen->IsFullScreen());
            return 0;
        }
        break;
    }
    case WM_SYSCOMMAND:
    {
        // Windows uses the low four bits of the command itself, so they are masked off before
        // comparing: 0xF101 becomes 0xF100.
        const uintptr_t command = wParam & 0xFFF0;
        // Keeps the Alt key from opening the window menu, which would hold up the loop.
        if (command == SC_KEYMENU)
            return 0;
        if (command == SC_SCREENSAVE || command == SC_MONITORPOWER)
        {
            // The screen may sleep unless its settings say never.
            const MainWindowServices& services = GetMainWindowServices();
            // Without the service the timeout counts as never, so the screen saver and monitor
            // power-off are held back.
            const int32_t timeout = services.sleepTimeout ? services.sleepTimeout() : kNeverSleep;
            if (GetDisplayManager() && timeout != kNeverSleep)
                return DefaultWindowProcedure(window, message, wParam, lParam);
            return 0;
        }
        break;
    }
    case WM_EXITSIZEMOVE:
    {
        WindowRect client;
        // The final size after a drag. If WM_SIZE has already applied it, ResizeMainWindow drops
        // it as unchanged.
        if (GetWindowClientRect(window, client))
            ResizeMainWindow(window, client.right - client.left, client.bottom - client.top);
        if (MainWindowServices& services = GetMainWindowServices(); services.reapplyOrientation)
            services.reapplyOrientation();
        break;
    }
    default:
        break;
    }
    return FinishMainWindowMessage(window, message, wParam, lParam);
}

namespace
{

// An OpenGL device draws a window-less run into an off-screen surface of the
// hidden window, a Vulkan or Direct3D 12 device into its own off-screen
// images, at the size the command line asks for, else the project's.
void SetUpWindowlessScreen(void* window, int32_t deviceType)
{
    s_DrawsOffscreen = false;
    const CommandLineStartupOptions& options = GetCommandLineStartupOptions();
    const ApplicationSettings* settings = GetApplicationSettings();
    // Each side is chosen separately: with only a width of 640 on the command line and a project
    // size of 1280 by 720, the surface is 640 by 720. Without settings the fallback is 1024 by
    // 768.
    const int32_t width = options.screenWidth > 0 ? options.screenWidth : settings ? settings->startWidth : 1024;
    const int32_t height = options.screenHeight > 0 ? options.screenHeight : settings ? settings->startHeight : 768;
    const MainWindowServices& services = GetMainWindowServices();
    const bool ownImages = deviceType == kDeviceTypeVulkan || deviceType == kDeviceTypeDirect3D12;
    const auto setUp = ownImages ? services.setUpDeviceOffscreenScreen : services.setUpOffscreenScreen;
    // On failure the flag stays false and the run goes on; FrameTick then uses batch mode unless
    // stages are being recorded.
    s_DrawsOffscreen = setUp && setUp(window, width, height);
    if (!s_DrawsOffscreen)
        LogMessage(FormatString("The off-screen surface of %d x %d for %s could not be set up.", int(width),
                                int(height), GetGraphicsDeviceTypeName(deviceType))
                       .c_str(),
                   0, "", __LINE__, 1);
}

// The run's one line on occlusion culling, when any camera culled with a
// scene's visibility data.
void LogOcclusionCullTotals()
{
    const OcclusionCullTotals totals = GetOcclusionCullTotals();
    if (totals.culls == 0)
        return;
    LogFormat("Occlusion culling: %llu renderers culled by the visibility data in %llu camera culls.\n",
              static_cast<unsigned long long>(totals.culledRenderers), static_cast<unsigned long long>(totals.culls));
}

// A window-less run: the hidden window gives the loop and the screen a window,
// and the usual ways of stopping a process close it.
void RunPlayerMainLoop()
{
    ShellState& shell = GetShellState();
    InstallShellFrameSteps();
    // The recorder wraps the hooks it finds, so it is installed after the frame steps and before
    // the first frame.
    InstallFrameStageRecorder();
    // A hidden window is never activated, and a new main window counts as
    // active until the window system says otherwise: frames run from the start.
    shell.appActive = true;
    if (!shell.windowless)
    {
        if (DisplayManager* screen = GetDisplayManager())
            screen->SetHasFocus(true);
        if (shell.mainWindow)
        {
            // Needs the window, because a termination signal ends the run by closing it.
            InstallTerminationSignals(shell.mainWindow);
            ShowNativeWindow(shell.mainWindow, ChooseMainWindowShowMode());
            LogFormat("The main window is shown.\n");
        }
        RunMainLoop();
        // The signals are removed once the loop has ended, as there is no longer a window for them
        // to close.
        RemoveTerminationSignals();
        CloseFrameStageRecorder();
        LogOcclusionCullTotals();
        return;
    }
    const ApplicationSettings* settings = GetApplicationSettings();
    HiddenWindow* hidden = CreateHiddenWindow(settings ? settings->titleName.c_str() : kInitialWindowTitle);
    if (!hidden)
        ShowFatalErrorAndExit("The hidden window could not be created.");
    shell.hiddenWindow = hidden;
    if (!BindScreenToWindow(hidden->window))
        ShowFatalErrorAndExit("The screen could not use the hidden window.");
    // Other device types get no off-screen surface, so their frames run in batch mode unless
    // stages are recorded.
    if (GraphicsDevice* device = GetGraphicsDevice();
        device && (IsOpenGLType(device->GetDeviceType()) || device->GetDeviceType() == kDeviceTypeVulkan ||
                   device->GetDeviceType() == kDeviceTypeDirect3D12))
        SetUpWindowlessScreen(hidden->window, device->GetDeviceType());
    InstallTerminationSignals(hidden->window);
    LogFormat("Running without a window; SIGTERM or SIGINT ends the run.\n");
    RunMainLoop();
    RemoveTerminationSignals();
    CloseFrameStageRecorder();
    LogOcclusionCullTotals();
    // Destroyed last, after the signals that would close it are removed.
    DestroyHiddenWindow(hidden);
    shell.hiddenWindow = nullptr;
}

// A static registrar: the first callback installs the main loop's hooks, the second takes them out
// again so that nothing calls into this code after teardown.
StartupCallbackRegistrar s_PlayerMainLoop([](void*) { InstallPlayerMainLoop(); },
                                          [](void*)
                                          {
                                              GetStartupHooks().runMainLoop = nullptr;
                                              GetStartupHooks().setApplicationFocus = nullptr;
                                              GetShutdownHooks().setApplicationStateQuietly = nullptr;
                                              GetApplicationStateControl() = ApplicationStateControl();
                                              s_StateServices.broadcastPause = nullptr;
                                              s_StateServices.broadcastFocus = nullptr;
                                              s_StateServices.renderPausedFrame = nullptr;
                                              GetImeInputHooks() = ImeInputHooks();
                                              SetInputWindowSystem(nullptr);
                                          },
                                          0, nullptr);

} // namespace

// Connects the loop and the state functions to tables that other code calls through. Hooks added
// here should also be cleared in the registrar's second callback.
void InstallPlayerMainLoop()
{
    InstallInputWindowServices();
    GetStartupHooks().runMainLoop = RunPlayerMainLoop;
    GetStartupHooks().setApplicationFocus = SetApplicationFocus;
    GetShutdownHooks().setApplicationStateQuietly = SetApplicationStateValue;
    GetApplicationStateControl().setApplicationState = SetApplicationState;
    GetApplicationStateControl().runInBackground = GetRunInBackground;
    // SetApplicationState and SetApplicationFocus test these pointers before calling, so state
    // changes work without them but reach no entity.
    s_StateServices.broadcastPause = &BroadcastApplicationPause;
    s_StateServices.broadcastFocus = &BroadcastApplicationFocus;
    s_StateServices.renderPausedFrame = &RenderPausedFrame;
    InstallImeInputHooks();
}
