#include "shell/screen/OpenGLScreenServices.h"

#include "core/log/LogMessage.h"
#include "core/threads/StartupCallbackTable.h"
#include "app/SharedOperations.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/device/threaded/ThreadedResources.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "shell/MainWindow.h"
#include "shell/screen/ScreenWindowBinding.h"
#include "shell/screen/WindowsScreenManager.h"

namespace
{

constexpr uint32_t kLogError = 1;
// GL_DRAW_BUFFER0: desktop GL and OpenGL ES 3 both know it, while ES has no
// GL_DRAW_BUFFER, whose query there is an error at the end of the frame.
constexpr GLenum kGLDrawBufferQuery = 0x8825;

// The main window's context, made by the last window set-up; the master
// context takes over again before every new set-up destroys it.
GLWindowContext* s_WindowContext = nullptr;

void MakeMainContextCurrent()
{
    ReturnToMasterGLContext();
    s_WindowContext = nullptr;
    ActivateMasterGLContext();
}

void MakeWindowContextCurrent()
{
    if (!s_WindowContext)
    {
        // A first set-up has no window context yet: the master stays current.
        if (HasMasterGLContext() && GetCurrentGLWindowContext() == GetMasterGLWindowContext())
            return;
        LogMessage("The main window has no OpenGL context to make current", 0, __FILE__, __LINE__, kLogError);
        return;
    }
    // Current first: a render thread takes the current context again when
    // the activation hands the device back.
    SetCurrentGLWindowContext(s_WindowContext);
    ActivateGLContext(s_WindowContext, false);
}

bool SetupWindow(void* window, int32_t width, int32_t height, int32_t samples, int32_t& fourthOutput, bool& stereo)
{
    int32_t granted = 0;
    GLWindowContext* context = nullptr;
    if (!CreateWindowGLContext(context, window, width, height, samples, granted, stereo))
        return false;
    s_WindowContext = context;
    fourthOutput = granted;
    return true;
}

// The hidden window of a window-less run: its drawable is an off-screen
// surface of the size (the EGL layer gives windows off the display one).
bool SetUpOffscreenScreen(void* window, int32_t width, int32_t height)
{
    MakeMainContextCurrent();
    int32_t granted = 0;
    bool stereo = false;
    if (!SetupWindow(window, width, height, 1, granted, stereo))
        return false;
    MakeWindowContextCurrent();
    // An off-screen surface may have a single buffer: reads (screenshots,
    // pixel reads) go where the frame is drawn.
    if (GLApi* api = GetGLApi())
    {
        GLint drawBuffer = 0;
        api->gl.glGetIntegerv(kGLDrawBufferQuery, &drawBuffer);
        if (drawBuffer != 0)
            api->gl.glReadBuffer(GLenum(drawBuffer));
    }
    // The new surface's context starts with the viewport of its first use:
    // the frame covers the whole surface.
    if (!TakeOffscreenScreenSize(width, height))
        return false;
    // The context's back-buffer records were sized before the screen took
    // the surface's size: what asks the current target's size (the GUI's
    // clip stack, clears) reads the surface's.
    if (GLFramebufferManager* framebuffers = GetCurrentGLContextState())
        framebuffers->TakeWindowSize();
    return true;
}

void BindFramebuffer(int32_t target, uint32_t framebuffer)
{
    GLApi* api = GetGLApi();
    GLFramebufferManager* framebuffers = GetCurrentGLContextState();
    if (!api)
        return;
    // Only the default framebuffer is named by number here; any other is
    // the one the framebuffer cache holds for the current context.
    GLContextName name = framebuffers ? framebuffers->GetDefaultFramebuffer() : GLContextName{};
    if (framebuffer != 0)
        name.name = framebuffer;
    api->BindFramebuffer(target, name);
}

void BlitFramebuffer(RenderSurface* source, const WindowRect& from, const WindowRect& to)
{
    GLApi* api = GetGLApi();
    GLFramebufferManager* framebuffers = GetCurrentGLContextState();
    // The screen made the intermediate through the main device: behind a
    // recording device that is the recorder's stand-in, and the surface the
    // OpenGL device drew into is the one it stands for.
    if (dynamic_cast<ThreadedGraphicsDevice*>(GetMainGraphicsDevice()))
        source = ResolveRenderSurface(source);
    if (!api || !framebuffers || !source)
        return;
    const GLContextName read = framebuffers->GetFramebufferForColorSurface(source);
    // The window's own framebuffer: while the intermediate target is bound the
    // device's default framebuffer is the intermediate itself, and a blit of a
    // multisampled target into itself is refused.
    const GLContextName window = {};
    // Nothing draws the window's buffer outside the letterbox: it is cleared
    // to black first, or the bands show whatever memory the surface was
    // given. The draw binding is put back, as the intermediate's clear after
    // the copy expects it.
    const GLContextName drawn = api->GetBoundFramebuffer(0);
    api->BindFramebuffer(0, window);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    api->Clear(gl::kColorBufferBit, black, false, 1.0f, 0);
    api->BindFramebuffer(0, drawn);
    api->BlitFramebuffer(read, 1, window, GLContextName{}, from.left, from.top,
                         from.right - from.left, from.bottom - from.top, to.left, to.top, to.right - to.left,
                         to.bottom - to.top, 1);
}

void ClearFramebuffer(uint32_t mask)
{
    GLApi* api = GetGLApi();
    if (!api)
        return;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    api->Clear(GLbitfield(mask), black, false, 1.0f, 0);
}

// In full screen below the display's size the frame was drawn into the
// intermediate target: it reaches the window's back buffer just before the swap.
void PresentIntermediateBeforeSwap()
{
    WindowsScreenManager* manager = GetWindowsScreenManager();
    if (manager && manager->IsFullScreen())
        manager->PresentIntermediate();
}

void InstallAtStartup(void*)
{
    InstallOpenGLScreenServices();
}

const StartupCallbackRegistrar s_Registration(&InstallAtStartup, nullptr, 0, nullptr);

} // namespace

void InstallOpenGLScreenServices()
{
    ScreenBackendServices& services = GetScreenBackendServices();
    services.makeMainContextCurrent = &MakeMainContextCurrent;
    services.makeWindowContextCurrent = &MakeWindowContextCurrent;
    services.setupWindow = &SetupWindow;
    services.bindFramebuffer = &BindFramebuffer;
    services.blitFramebuffer = &BlitFramebuffer;
    services.clearFramebuffer = &ClearFramebuffer;
    GetMainWindowServices().setUpOffscreenScreen = &SetUpOffscreenScreen;
    GetGLContextHooks().beforePresent = &PresentIntermediateBeforeSwap;
    // The back-buffer records take the screen's size.
    GetGLSurfaceHooks().windowSize = [](int32_t& width, int32_t& height) {
        if (const DisplayManager* screen = GetDisplayManager())
        {
            width = screen->GetWidth();
            height = screen->GetHeight();
        }
    };
}

void ForgetOpenGLWindowContextForTesting()
{
    s_WindowContext = nullptr;
}
