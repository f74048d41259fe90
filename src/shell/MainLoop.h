#pragma once

#include <cstdint>

struct MessageDescriptor;

// The main thread's loop, the frame tick, the main window's procedure and the
// application state machine.

// The application state: running, inactive (focus lost, not yet paused) and
// paused.
constexpr int32_t kApplicationRunning = 0;
constexpr int32_t kApplicationInactive = 1;
constexpr int32_t kApplicationPaused = 2;

// Event lists: the screen or focus changed (with the paused flag), a frame of
// the paused application.
constexpr int kScreenOrFocusChangedList = 24;
constexpr int kPausedFrameList = 25;

// While the title bar is held, frames run from a timer at this period.
constexpr uint32_t kModalMoveTimerPeriod = 10;
constexpr int32_t kMinimumTrackingSize = 128;
// The minimum and maximum tracking sizes of a size query (message 36), in
// the layout the window system hands over.
struct MinMaxInfo
{
    int32_t reserved[2];
    int32_t maxSize[2];
    int32_t maxPosition[2];
    int32_t minTrackSize[2];
    int32_t maxTrackSize[2];
};

int32_t GetApplicationState();
// No side effects.
void SetApplicationStateValue(int32_t state);
// Pauses and resumes everything that follows the application's state: sound,
// time, the screen's cursor lock, the input keys, the scripts' notifications.
void SetApplicationState(int32_t state, bool notify);
void SetApplicationFocus(bool focused);

// False without application settings; true when the VR module keeps the
// program running; else the settings' run-when-inactive choice.
bool IsRunningInBackground();
bool GetRunInBackground();
void SetRunInBackground(bool value);

// Pumps the thread's messages and ticks a frame whenever none waits; returns
// the quit message's code.
int32_t RunMainLoop();
void FrameTick();

intptr_t MainWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void ModalMoveTimerProc(void* window, uint32_t message, uintptr_t id, uint32_t time);
void ResizeMainWindow(void* window, int32_t width, int32_t height);
// A quit asked by the window; true when accepted (or when one already was).
bool TryQuitFromWindow(bool postQuit);

// Makes the player's run go through the main loop (a window-less run with its
// hidden window); a start-up record installs it.
void InstallPlayerMainLoop();

// The messages every active entity gets when the application pauses or
// resumes and when it gains or loses the focus; they carry the flag.
extern MessageDescriptor kApplicationPauseMessage;
extern MessageDescriptor kApplicationFocusMessage;

// What the application state tells the modules that are not part of the
// shell; each is optional. The player's main loop installs the broadcasts and
// the paused redraw; the keep-muted query stays empty, as no video module
// answers it.
struct ApplicationStateServices
{
    // Present while a video module exists: whether it keeps the sound muted.
    bool (*videoKeepsMuted)() = nullptr;
    // Sends the application-pause and application-focus messages to every
    // active entity.
    void (*broadcastPause)(bool paused) = nullptr;
    void (*broadcastFocus)(bool focused) = nullptr;
    // The paused redraw's cameras, canvases and software cursor.
    void (*renderPausedFrame)() = nullptr;
};
ApplicationStateServices& GetApplicationStateServices();
