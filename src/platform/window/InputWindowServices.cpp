#include "platform/window/InputWindowServices.h"

#include "platform/window/WindowSystem.h"
#include "platform/windows/InputWindowSystem.h"

namespace
{

constexpr int32_t kDefaultCursorSize = 32;

int ScreenToClient(void* window, int32_t& x, int32_t& y)
{
    return ScreenToClientPoint(window, x, y) ? 0 : kErrorInvalidHandle;
}

int ClientToScreen(void* window, int32_t& x, int32_t& y)
{
    return ClientToScreenPoint(window, x, y) ? 0 : kErrorInvalidHandle;
}

void Capture(void* window)
{
    SetWindowCapture(window);
}

int CursorPosition(int32_t& x, int32_t& y)
{
    return GetCursorScreenPosition(x, y) ? 0 : kErrorAccessDenied;
}

int ClientRect(void* window, WindowRect& rect)
{
    return GetWindowClientRect(window, rect) ? 0 : kErrorInvalidHandle;
}

int32_t SystemMetric(int32_t index)
{
    if (index == SM_CXCURSOR || index == SM_CYCURSOR)
        return kDefaultCursorSize;
    return 0;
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
    return system;
}

const InputWindowSystem kServices = MakeServices();

} // namespace

void InstallInputWindowServices()
{
    SetInputWindowSystem(&kServices);
}
