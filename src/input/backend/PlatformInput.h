#pragma once

#include "core/containers/String.h"
#include "input/TouchTracker.h"
#include "input/backend/HidJoystick.h"
#include "input/backend/JoystickState.h"
#include "platform/windows/InputWindowSystem.h"
#include "platform/windows/WindowMessages.h"

#include <cstdint>
#include <map>

// The input back end of the main window: it turns window messages, raw mouse
// input and controller reports into the input manager's per-frame state. What
// arrives between two frames is accumulated and handed over once, at the start
// of the next frame. The shell reaches it only through the module-level
// operations below; each does nothing while no back end has been created.

using JoystickTable = std::map<int32_t, JoystickState*, std::less<int32_t>,
                               StandardAllocator<std::pair<const int32_t, JoystickState*>, kPlatformInputCategory>>;
using StringList = InputArray<String>;

// The platform-independent part of the back end.
class PlatformInputBase
{
public:
    PlatformInputBase();
    virtual ~PlatformInputBase();
    PlatformInputBase(const PlatformInputBase&) = delete;
    PlatformInputBase& operator=(const PlatformInputBase&) = delete;

    virtual bool Init(void* window);
    virtual void Shutdown();
    virtual bool GetControllerNames(StringList& names);
    virtual bool SetActive(bool active);
    virtual bool SetWindow(bool fullScreen, void* window);
    // The frame's hand-off; discard throws the frame's input away.
    virtual bool Update(bool discard);
    virtual intptr_t HandleKeyMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual intptr_t HandleRawInput(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual intptr_t HandleDeviceChange(const uint16_t* devicePath, bool arrival);
    virtual bool Poll();

    void* GetWindow() const { return m_Window; }
    bool IsActive() const { return m_Active != 0; }
    TouchTracker& GetTouchTracker() { return m_TouchTracker; }
    const KeyChangeList& GetPendingKeys() const { return m_PendingKeys; }
    float GetMotionX() const { return m_MotionX; }
    float GetMotionY() const { return m_MotionY; }
    float GetScrollX() const { return m_ScrollX; }
    float GetScrollY() const { return m_ScrollY; }
    // Puts a controller's state under its index, taking a reference and
    // releasing the one it replaces.
    void SetJoystickState(int32_t index, JoystickState* state);
    const JoystickTable& GetJoystickTable() const { return m_Joysticks; }

protected:
    void ClearAccumulators() { m_MotionX = m_MotionY = m_ScrollX = m_ScrollY = 0.0f; }
    void ClearJoystickTable();

    float m_MotionX = 0.0f;
    float m_MotionY = 0.0f;
    float m_ScrollX = 0.0f;
    float m_ScrollY = 0.0f;
    KeyChangeList m_PendingButtons;
    KeyChangeList m_PendingKeys;
    JoystickTable m_Joysticks;
    void* m_Window = nullptr;
    TouchTracker m_TouchTracker;
    int32_t m_AnyJoystickKeyCodes[kJoystickButtonCount];
    uint8_t m_Active = 0;
};

// The back end over the window system: key messages, raw mouse input, and the
// controllers that the HID layer opens.
class PlatformInput : public PlatformInputBase
{
public:
    PlatformInput() = default;
    ~PlatformInput() override;

    bool Init(void* window) override;
    void Shutdown() override;
    bool GetControllerNames(StringList& names) override;
    bool SetActive(bool active) override;
    bool SetWindow(bool fullScreen, void* window) override;
    intptr_t HandleKeyMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t HandleRawInput(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t HandleDeviceChange(const uint16_t* devicePath, bool arrival) override;
    bool Poll() override;

    // Opens a controller by device path; arrival tells a device that was
    // plugged in from one found at start-up. False only when a known device
    // failed to open again.
    bool AddHidDevice(const uint16_t* path, bool arrival);
    const HidArray<HidJoystick*>& GetHidDevices() const { return m_HidDevices; }

private:
    // Opens every game controller connected now; false after a logged failure.
    bool OpenConnectedControllers();
    HidJoystick* FindHidDevice(const uint16_t* path) const;
    void ReleaseHidDevices();

    // The raw mouse registration for the current window; the error number, 0 on success.
    int RegisterRawMouse();
    void AddRawMouseRecord(const void* data, uint32_t size);

    HidArray<HidJoystick*> m_HidDevices;
    // Counts the devices ever added: the joystick index of the next one.
    int32_t m_NextDeviceNumber = 0;
};

// Source lines of the back end's log records.
constexpr int kCursorPositionErrorLine = 309;
constexpr int kScreenToClientErrorLine = 343;
constexpr int kInitRawInputErrorLine = 982;
constexpr int kSetWindowRawInputErrorLine = 1093;
constexpr int kRawInputDataErrorLine = 1173;
constexpr int kRawInputAllocationErrorLine = 1179;
constexpr int kCreatePlatformInputErrorLine = 120;
constexpr int kRegisterTouchWindowErrorLine = 1406;
constexpr int kDeviceListSizeErrorLine = 837;
constexpr int kDeviceListErrorLine = 857;
constexpr int kDeviceNameErrorLine = 896;
constexpr int kDeviceInfoErrorLine = 902;
constexpr int kControllerRemovedLine = 1258;
constexpr int kControllerReconnectedLine = 1323;
constexpr int kControllerConnectedLine = 1351;
constexpr int kControllerAllocationErrorLine = 1357;

// Device paths are compared after this: the window system names a device
// with two spellings of the same prefix.
constexpr uint32_t kDevicePathCapacity = 1024;
void NormaliseDevicePath(const uint16_t* path, uint16_t (&normalised)[kDevicePathCapacity]);

// What the back end needs of the application shell; the shell installs it.
// Without it the application state and the Windows version read 0.
struct InputShellQueries
{
    int32_t (*getApplicationState)() = nullptr;
    int32_t (*getWindowsVersionNumber)() = nullptr;
};
void SetInputShellQueries(const InputShellQueries* queries);

// Module-level operations (main thread).
void CreatePlatformInput(void* window);
void DestroyPlatformInput();
bool HasPlatformInput();
// Null while there is none.
PlatformInput* GetPlatformInput();
void SetInputWindow(void* window, bool fullScreen);
void RebindInputWindow(void* window);

// Bracket one run of the frame hooks.
void PlatformInputBeginFrame();
void PlatformInputEndFrame();

void DiscardPendingInput();
void SetInputFocus(bool active);
bool GetControllerNames(StringList& names);

// The window procedure's first step for every message; consumed tells the
// procedure to return the result without its own handling.
intptr_t HandleInputMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool& consumed);
// The mouse stays captured while any button is down: each press adds one,
// each release takes one away, and the last release frees the capture.
void CaptureMouse(void* window);
void ReleaseMouseCapture();
// True when the cursor code has handled the message.
bool HandleCursorMessage(uint32_t message);
// Every message the main loop removes from the queue goes here instead of
// being dispatched by the loop itself; true when it was dispatched.
bool DispatchWindowMessage(const WindowMessage& message);

// The text step of a character message: appends the character to the text
// typed this frame. A high surrogate waits for the low one that follows it.
void AddTypedCharacter(uintptr_t wParam);

// A screen point as a view position (origin bottom left); false when the
// window is no window or the point cannot be converted.
bool ScreenToViewPosition(void* window, int32_t x, int32_t y, bool clamp, float out[2]);
// The input manager's mouse position from the system cursor.
bool UpdateMousePositionFromCursor();

// Touch input of the main window.
void RegisterTouchWindow(void* window);
void HandleTouchMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void ApplyTouchPoint(const TouchInput& point, void* window);
int32_t GetTouchCount();
bool GetTouch(int32_t n, Touch& out);
int32_t GetActiveTouchCount();
bool IsMultiTouchEnabled();
void SetMultiTouchEnabled(bool enabled);
bool IsTouchSupported();
// Whether the digitizer reports multi-touch input; asked once.
bool IsTouchInputSupported();
