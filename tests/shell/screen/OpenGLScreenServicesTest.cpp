#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "platform/window/WindowSystem.h"
#include "shell/screen/OpenGLScreenServices.h"
#include "shell/screen/WindowsScreenManager.h"
#include "support/OpenGLTestDevice.h"
#include "support/VirtualDisplay.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

// Last: the X headers define names that others use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Mesa's software rasteriser keeps a block per X11 window surface it drew to
// until the process ends; that is not this program's leak.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}

namespace
{

// One virtual X server for the process: the display opens once and stays
// open, and EGL takes the X11 platform from the first window context on.
VirtualDisplay s_Server;
bool s_Opened = false;
Display* s_Peer = nullptr;

intptr_t PlainProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class OpenGLWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!s_Server.Start("640x480x24"))
            return;
        setenv("DISPLAY", s_Server.GetName().c_str(), 1);
        s_Opened = OpenWindowDisplay();
        if (s_Opened)
            s_Peer = XOpenDisplay(s_Server.GetName().c_str());
    }
    static void TearDownTestSuite()
    {
        if (s_Peer)
            XCloseDisplay(s_Peer);
        s_Peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_Opened || !s_Peer)
            GTEST_SKIP() << "no virtual X server";
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        BeginOpenGLDeviceTest();
        InstallOpenGLScreenServices();

        WindowClassDescription description;
        description.name = "OpenGLWindowTestClass";
        description.procedure = PlainProcedure;
        ASSERT_NE(RegisterWindowClass(description), 0);
        WindowCreation creation;
        creation.className = description.name;
        creation.title = "OpenGL window test";
        creation.style = kWindowStyleVisible;
        creation.x = 0;
        creation.y = 0;
        creation.width = kWidth;
        creation.height = kHeight;
        creation.onDisplay = true;
        window = CreateNativeWindow(creation);
        ASSERT_TRUE(IsDisplayWindow(window));

        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
    }
    void TearDown() override
    {
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        ForgetOpenGLWindowContextForTesting();
        if (window)
        {
            ForgetGLWindow(window);
            DestroyNativeWindow(window);
        }
        UnregisterWindowClass("OpenGLWindowTestClass", nullptr);
        EndOpenGLDeviceTest();
        GetScreenBackendServices() = ScreenBackendServices();
    }
    // What the screen does for a mode change of an OpenGL device.
    bool SetUpWindow(int32_t samples, int32_t& granted, bool& stereo)
    {
        const ScreenBackendServices& services = GetScreenBackendServices();
        services.makeMainContextCurrent();
        services.makeWindowContextCurrent();
        return services.setupWindow(window, kWidth, kHeight, samples, granted, stereo);
    }
    // Whether the window's centre pixel, as the X server holds it, comes to
    // one of the colours in time.
    bool WindowShows(std::initializer_list<std::array<int, 3>> colors)
    {
        const Window id = Window(GetDisplayWindowId(window));
        return WaitUntil(
            [&]
            {
                XImage* image = XGetImage(s_Peer, id, kWidth / 2, kHeight / 2, 1, 1, AllPlanes, ZPixmap);
                if (!image)
                    return false;
                const unsigned long pixel = XGetPixel(image, 0, 0);
                XDestroyImage(image);
                const int shown[3] = {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
                for (const std::array<int, 3>& color : colors)
                    if (std::abs(shown[0] - color[0]) <= 1 && std::abs(shown[1] - color[1]) <= 1 &&
                        std::abs(shown[2] - color[2]) <= 1)
                        return true;
                return false;
            });
    }
    void DrawFrame(const Color& color)
    {
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kWidth, kHeight});
        device->Clear(1, color, 1.0f, 0);
        device->EndFrame();
        device->Present(0);
    }

    static constexpr int32_t kWidth = 160;
    static constexpr int32_t kHeight = 120;
    void* window = nullptr;
    OpenGLDevice* device = nullptr;
};

// The window gets a context of its own sharing the master's objects, with
// the samples asked for; frames cleared on the device reach the window on
// every present, and a second mode change keeps the window's format.
TEST_F(OpenGLWindowTest, FramesPresentedInTheWindowReachTheScreen)
{
    int32_t granted = -1;
    bool stereo = true;
    ASSERT_TRUE(SetUpWindow(4, granted, stereo));
    EXPECT_EQ(granted, 4);
    EXPECT_FALSE(stereo);
    GLWindowContext* context = GetCurrentGLWindowContext();
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context, GetMasterGLWindowContext());
    EXPECT_EQ(context->window, window);

    for (int frame = 0; frame < 3; ++frame)
        DrawFrame(Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // The back buffer may be sRGB: the colour arrives encoded or as it is.
    EXPECT_TRUE(WindowShows({{137, 188, 225}, {64, 128, 191}}));

    // A resolution change goes back to the master, then makes a new context.
    ASSERT_TRUE(SetUpWindow(1, granted, stereo));
    EXPECT_NE(GetCurrentGLWindowContext(), GetMasterGLWindowContext());
    DrawFrame(Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(WindowShows({{255, 0, 0}}));

    // Back on the master, the window's context is gone.
    GetScreenBackendServices().makeMainContextCurrent();
    EXPECT_EQ(GetCurrentGLWindowContext(), GetMasterGLWindowContext());
}

} // namespace
