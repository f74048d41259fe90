/*
 * Builds one table of function pointers that lets the input back end reach the window table and
 * the display. Small adapters turn bool results into error codes, with 0 for success, while
 * entries whose signatures already fit point straight at the functions that do the work. The table
 * is filled once at static initialization and handed over by address.
 */
#include "platform/window/InputWindowServices.h"

#include "platform/window/DisplayConnection.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/InputWindowSystem.h"
#include "platform/windows/RawInputSource.h"
#include "platform/windows/TouchInputSource.h"

namespace
{

constexpr int32_t kDefaultCursorSize = 32;

// Converts in place; an unknown handle leaves x and y as they came.
int ScreenToClient(void* window, int32_t& x, int32_t& y)
{
    return ScreenToClientPoint(window, x, y) ? 0 : kErrorInvalidHandle;
}

int ClientToScreen(void* window, int32_t& x, int32_t& y)
{
    return ClientToScreenPoint(window, x, y) ? 0 : kErrorInvalidHandle;
}

// The result is dropped: an unknown handle leaves the capture where it was.
void Capture(void* window)
{
    SetWindowCapture(window);
}

int CursorPosition(int32_t& x, int32_t& y)
{
    return GetCursorScreenPosition(x, y) ? 0 : kErrorAccessDenied;
}

// The rectangle starts at 0,0, so right and bottom are the client width and height. The desktop
// handle works here too.
int ClientRect(void* window, WindowRect& rect)
{
    return GetWindowClientRect(window, rect) ? 0 : kErrorInvalidHandle;
}

// The digitizer is ready and takes several fingers.
constexpr int32_t kDigitizerReady = 0x80;
constexpr const char* kDeviceFolder = "/dev";

int32_t SystemMetric(int32_t index)
{
    if (index == SM_CXCURSOR || index == SM_CYCURSOR)
        return kDefaultCursorSize;
    // The display is asked on each call and nothing is cached here. An index not handled in this
    // function gives 0.
    if (index == SM_DIGITIZER)
        return HasDisplayTouchScreen() ? (NID_MULTI_INPUT | kDigitizerReady) : 0;
    return 0;
}

// Only the raw mouse is delivered, and to a window on the display.
int RegisterRawInput(const RawInputDevice* devices, uint32_t count)
{
    if (!devices || count == 0)
        return kErrorInvalidParameter;
    // The whole list is checked before anything is selected, so one unsupported entry refuses the
    // call without changing the current selection.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (devices[i].usagePage != 1 || devices[i].usage != 2)
            return kErrorInvalidParameter;
    }
    // Raw input has a single receiver: with two mouse entries, the target of the second one gets
    // the messages.
    const NativeWindow* target = static_cast<const NativeWindow*>(devices[count - 1].target);
    if (!target || !IsDisplayWindow(devices[count - 1].target))
        return kErrorInvalidHandle;
    return SelectDisplayRawInput(target) ? 0 : kErrorAccessDenied;
}

int RegisterTouch(void* window, uint32_t)
{
    // The cast below is valid only for an address found in the window table, so this check has to
    // come first.
    if (!IsDisplayWindow(window))
        return kErrorInvalidHandle;
    return SelectDisplayTouch(*static_cast<const NativeWindow*>(window)) ? 0 : kErrorAccessDenied;
}

// Returns the watch as the registration handle, null on failure; unregisterDeviceNotification
// takes that same pointer.
void* RegisterDeviceChanges(void* window)
{
    return WatchDeviceChanges(window, kDeviceFolder);
}

void Dispatch(const WindowMessage& message)
{
    DispatchWindowMessageToProcedure(message);
}

InputWindowSystem MakeServices()
{
    InputWindowSystem system;
    system.isWindow = IsNativeWindow;
    system.screenToClient = ScreenToClient;
    system.clientToScreen = ClientToScreen;
    system.setCapture = Capture;
    system.releaseCapture = ReleaseWindowCapture;
    system.getCursorPosition = CursorPosition;
    system.getClientRect = ClientRect;
    system.getWindowStyle = GetWindowStyle;
    system.getSystemMetric = SystemMetric;
    system.dispatchMessage = Dispatch;
    system.registerRawInputDevices = RegisterRawInput;
    system.getRawInputData = ReadRawInputData;
    system.registerDeviceNotification = RegisterDeviceChanges;
    system.unregisterDeviceNotification = StopDeviceChangeWatch;
    system.registerTouchWindow = RegisterTouch;
    system.getTouchInputInfo = ReadTouchInputInfo;
    system.closeTouchInputHandle = CloseTouchInput;
    system.createCursor = CreateDisplayCursor;
    system.destroyCursor = DestroyDisplayCursor;
    system.loadArrowCursor = GetDisplayArrowCursor;
    system.setCursor = SetDisplayCursor;
    return system;
}

// Kept at namespace scope because only its address is passed on. It is filled during static
// initialization, so installing it from another file's static initializer could hand over an empty
// table.
const InputWindowSystem kServices = MakeServices();

} // namespace

void InstallInputWindowServices()
{
    SetInputWindowSystem(&kServices);
}
