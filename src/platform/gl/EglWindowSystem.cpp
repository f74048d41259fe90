// The window system of OpenGL on Linux: EGL, loaded at run time. Windows on
// the X11 display get window surfaces of an X11 platform display; without a
// display, Mesa's surfaceless platform serves every window with a pbuffer of
// its size. Pixel formats are the display's configs, numbered from 1 in the
// order the display lists them.

#include "platform/gl/GLWindowSystem.h"

#include "platform/window/WindowSystem.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Loads EGL with dlopen and serves it as one GLWindowSystem object that the process shares and
// makes on first use. A window goes from GetDrawable through a format choice to SetPixelFormat,
// which creates its surface, and MakeCurrent then joins that surface to a context. Format numbers
// are positions in the config list that Load fills. The maps of drawables and contexts sit behind
// one lock, while the error text, the bound API and the current drawable are kept per thread, as
// EGL keeps its own state.
const char* const kGLExtensionNames[kGLExtensionFlagCount] = {
    "EGL_KHR_create_context",          "OpenGL_ES",
    "EGL_KHR_gl_colorspace",           "EGL_KHR_surfaceless_context",
    "EGL_KHR_no_config_context",       "EGL_EXT_create_context_robustness",
    "EGL_KHR_create_context_no_error", "EGL_KHR_fence_sync",
    "EGL_EXT_pixel_format_float",      "EGL_EXT_buffer_age",
};

namespace
{

constexpr EGLenum kPlatformX11 = 0x31D5;
constexpr EGLenum kPlatformSurfaceless = 0x31DD;

// Entry points looked up at run time, so the program starts on a machine without libEGL. After a
// successful Load only swapInterval may still be null; the others are called without a test.
struct EglFunctions
{
    PFNEGLGETPROCADDRESSPROC getProcAddress;
    PFNEGLGETERRORPROC getError;
    PFNEGLQUERYSTRINGPROC queryString;
    PFNEGLGETPLATFORMDISPLAYPROC getPlatformDisplay;
    PFNEGLINITIALIZEPROC initialize;
    PFNEGLTERMINATEPROC terminate;
    PFNEGLGETCONFIGSPROC getConfigs;
    PFNEGLCHOOSECONFIGPROC chooseConfig;
    PFNEGLGETCONFIGATTRIBPROC getConfigAttrib;
    PFNEGLCREATEWINDOWSURFACEPROC createWindowSurface;
    PFNEGLCREATEPBUFFERSURFACEPROC createPbufferSurface;
    PFNEGLDESTROYSURFACEPROC destroySurface;
    PFNEGLBINDAPIPROC bindApi;
    PFNEGLCREATECONTEXTPROC createContext;
    PFNEGLDESTROYCONTEXTPROC destroyContext;
    PFNEGLMAKECURRENTPROC makeCurrent;
    PFNEGLGETCURRENTCONTEXTPROC getCurrentContext;
    PFNEGLSWAPBUFFERSPROC swapBuffers;
    PFNEGLSWAPINTERVALPROC swapInterval;
};

const char* EglErrorName(EGLint error)
{
    switch (error)
    {
    case EGL_SUCCESS:
        return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
        return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
        return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
        return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
        return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
        return "EGL_CONTEXT_LOST";
    default:
        return "unknown EGL error";
    }
}

// Holds the last failure noted on this thread and is not cleared by a success. GetLastErrorText
// hands out this buffer itself, so the next failure on the thread overwrites what a caller still
// points at.
thread_local char t_ErrorText[160] = "no error";
// The API of the context last made current on this thread (EGL keeps one
// current context per API and thread).
thread_local EGLenum t_BoundApi = EGL_OPENGL_API;
// EGL knows only the surface; this leads back to the drawable that MakeCurrent was given.
thread_local GLDrawable* t_CurrentDrawable = nullptr;

class EglWindowSystem final : public GLWindowSystem
{
public:
    bool Load();
    // Null once Load has succeeded.
    const char* FailureReason() const { return m_Failure; }

    GLDrawable* GetDrawable(void* window) override;
    void ReleaseDrawable(void* window, GLDrawable* drawable) override;
    void ForgetWindow(void* window) override;
    int32_t CountPixelFormats(GLDrawable* drawable) override;
    int32_t ChoosePixelFormats(GLDrawable* drawable, const int32_t* attributes, int32_t capacity,
                               int32_t* formats, uint32_t* found) override;
    int32_t GetPixelFormatSamples(GLDrawable* drawable, int32_t format) override;
    int32_t ChooseLegacyPixelFormat(GLDrawable* drawable, const GLPixelFormatDescriptor& descriptor) override;
    bool SetPixelFormat(GLDrawable* drawable, int32_t format, const GLPixelFormatDescriptor& descriptor,
                        int32_t width, int32_t height) override;
    GLContextHandle CreateLegacyContext(GLDrawable* drawable) override;
    GLContextHandle CreateContextWithAttributes(GLDrawable* drawable, GLContextHandle share,
                                                const int32_t* attributes) override;
    bool DeleteContext(GLContextHandle context) override;
    bool MakeCurrent(GLDrawable* drawable, GLContextHandle context) override;
    GLContextHandle GetCurrentContext() override;
    GLDrawable* GetCurrentDrawable() override { return t_CurrentDrawable; }
    const char* GetExtensionsString() override { return m_Extensions.c_str(); }
    bool HasSwapInterval() override { return m_Egl.swapInterval != nullptr; }
    bool SetSwapInterval(int32_t interval) override;
    bool SwapBuffers(GLDrawable* drawable) override;
    void* GetProcAddress(const char* name) override;
    void* GetLibraryExport(const char* name, bool embedded) override;
    const char* GetLastErrorText() override { return t_ErrorText; }
    bool GetAdapterIds(int32_t& vendorId, int32_t& deviceId) override;

private:
    // Keeps the pointer and not a copy, so a reason has to be a string literal. Returning false
    // lets Load fail in one statement.
    bool Fail(const char* reason)
    {
        m_Failure = reason;
        return false;
    }
    // eglGetError tells of the thread's latest EGL call alone and resets the error as it reads it.
    // A failed swap gives a text such as "eglSwapBuffers: EGL_BAD_SURFACE (0x300D)".
    void NoteError(const char* what)
    {
        const EGLint error = m_Egl.getError();
        std::snprintf(t_ErrorText, sizeof(t_ErrorText), "%s: %s (0x%04X)", what, EglErrorName(error),
                      unsigned(error));
    }
    // With 40 configs, format 1 is index 0 and format 40 is index 39, while 0, 41 and negative
    // numbers give null. The test for 1 comes first, since a negative number cast to size_t would
    // turn huge.
    EGLConfig ConfigOf(int32_t format) const
    {
        return format >= 1 && size_t(format) <= m_Configs.size() ? m_Configs[size_t(format - 1)] : nullptr;
    }
    // The inverse of ConfigOf, by linear search over the handles; 0, which is no valid format,
    // stands for a config that is not in the list.
    int32_t FormatOf(EGLConfig config) const
    {
        auto it = std::find(m_Configs.begin(), m_Configs.end(), config);
        return it == m_Configs.end() ? 0 : int32_t(it - m_Configs.begin()) + 1;
    }
    void PurgeDestroyedWindows();
    bool BindApiOf(GLContextHandle context);

    void* m_Library = nullptr;
    void* m_DesktopLibrary = nullptr;
    void* m_EmbeddedLibrary = nullptr;
    // These record the attempt and not its success, so a library that is missing is searched for
    // once and not at every look-up.
    bool m_DesktopTried = false;
    bool m_EmbeddedTried = false;
    EglFunctions m_Egl = {};
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    // Filled by Load and not changed afterwards, which is why the format methods read it without
    // the lock.
    std::vector<EGLConfig> m_Configs;
    std::string m_Extensions;
    const char* m_Failure = "not loaded";
    // Guards m_Drawables, m_Contexts and the two GL libraries opened on demand. It is not
    // recursive: PurgeDestroyedWindows expects the caller to hold it, while BindApiOf takes it
    // itself and must be called without it.
    std::mutex m_Lock;
    // Owns the drawables. They are deleted in ForgetWindow and PurgeDestroyedWindows, so a pointer
    // from GetDrawable is good only until one of these drops its window.
    std::unordered_map<void*, GLDrawable*> m_Drawables;
    // Contexts and whether each is an OpenGL ES one.
    std::unordered_map<GLContextHandle, bool> m_Contexts;
};

// The function type is deduced from the field passed in, so the cast fits the field. A missing
// symbol leaves the field null.
template <class Function> bool Resolve(void* library, const char* name, Function& out)
{
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

// Runs once, before any other method. Each step needs the one before it (library, entry points,
// display, configs), and the first that fails leaves its reason in m_Failure.
bool EglWindowSystem::Load()
{
    m_Library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!m_Library)
        return Fail("libEGL.so.1 cannot be loaded");
    // The chain stops at the first missing symbol and leaves the later fields null, so nothing may
    // be called through m_Egl until ok has been tested.
    bool ok = Resolve(m_Library, "eglGetProcAddress", m_Egl.getProcAddress) &&
              Resolve(m_Library, "eglGetError", m_Egl.getError) &&
              Resolve(m_Library, "eglQueryString", m_Egl.queryString) &&
              Resolve(m_Library, "eglInitialize", m_Egl.initialize) &&
              Resolve(m_Library, "eglTerminate", m_Egl.terminate) &&
              Resolve(m_Library, "eglGetConfigs", m_Egl.getConfigs) &&
              Resolve(m_Library, "eglChooseConfig", m_Egl.chooseConfig) &&
              Resolve(m_Library, "eglGetConfigAttrib", m_Egl.getConfigAttrib) &&
              Resolve(m_Library, "eglCreateWindowSurface", m_Egl.createWindowSurface) &&
              Resolve(m_Library, "eglCreatePbufferSurface", m_Egl.createPbufferSurface) &&
              Resolve(m_Library, "eglDestroySurface", m_Egl.destroySurface) &&
              Resolve(m_Library, "eglBindAPI", m_Egl.bindApi) &&
              Resolve(m_Library, "eglCreateContext", m_Egl.createContext) &&
              Resolve(m_Library, "eglDestroyContext", m_Egl.destroyContext) &&
              Resolve(m_Library, "eglMakeCurrent", m_Egl.makeCurrent) &&
              Resolve(m_Library, "eglGetCurrentContext", m_Egl.getCurrentContext) &&
              Resolve(m_Library, "eglSwapBuffers", m_Egl.swapBuffers);
    if (!ok)
        return Fail("libEGL.so.1 lacks an EGL 1.4 entry point");
    // The result is ignored because the swap interval is optional; HasSwapInterval and
    // SetSwapInterval test the pointer.
    Resolve(m_Library, "eglSwapInterval", m_Egl.swapInterval);
    Resolve(m_Library, "eglGetPlatformDisplay", m_Egl.getPlatformDisplay);
    // The EXT variant differs in the element type of its attribute list. Both calls below pass a
    // null list, so one pointer type can serve for either function.
    if (!m_Egl.getPlatformDisplay)
        m_Egl.getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(m_Egl.getProcAddress("eglGetPlatformDisplayEXT"));
    if (!m_Egl.getPlatformDisplay)
        return Fail("EGL offers no platform displays");

    // A window on the display needs the display's own EGL display; without
    // one, the surfaceless platform renders off screen.
    void* server = GetDisplayServerHandle();
    if (server)
        m_Display = m_Egl.getPlatformDisplay(kPlatformX11, server, nullptr);
    else
        m_Display = m_Egl.getPlatformDisplay(kPlatformSurfaceless, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_Display == EGL_NO_DISPLAY)
        return Fail(server ? "EGL has no display for the X11 connection" : "EGL has no surfaceless display");
    EGLint major = 0, minor = 0;
    // On failure m_Display goes back to EGL_NO_DISPLAY, so that a later test of it does not take
    // the uninitialised display for a usable one.
    if (!m_Egl.initialize(m_Display, &major, &minor))
    {
        m_Display = EGL_NO_DISPLAY;
        return Fail("the EGL display cannot be initialised (no GL driver)");
    }
    EGLint count = 0;
    // With a null array eglGetConfigs reports only the number of configs, which sizes the vector
    // for the second call.
    if (!m_Egl.getConfigs(m_Display, nullptr, 0, &count) || count <= 0)
        return Fail("the EGL display has no configs");
    m_Configs.resize(size_t(count));
    m_Egl.getConfigs(m_Display, m_Configs.data(), count, &count);
    // The second call writes back how many handles it stored; trimming to that keeps empty entries
    // from getting format numbers.
    m_Configs.resize(size_t(count));
    const char* extensions = m_Egl.queryString(m_Display, EGL_EXTENSIONS);
    const char* apis = m_Egl.queryString(m_Display, EGL_CLIENT_APIS);
    // The client APIs join the extension text, so that OpenGL ES shows as one
    // more extension of the display.
    m_Extensions = std::string(extensions ? extensions : "") + " " + (apis ? apis : "");
    m_Failure = nullptr;
    return true;
}

namespace
{

// A hexadecimal number of a sysfs attribute ("0x10de").
int32_t ReadSysfsNumber(const std::string& path)
{
    // A file that is missing or holds no number gives 0, which GetAdapterIds treats as unknown. %x
    // accepts the 0x prefix, so "0x10de" reads as 4318.
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    unsigned value = 0;
    const int read = std::fscanf(file, "%x", &value);
    std::fclose(file);
    return read == 1 ? int32_t(value) : 0;
}

} // namespace

// Goes from the EGL display to its device, from there to the DRM device file, and from that file's
// device number to the sysfs directory with the two ids. On every failure both ids are 0 and the
// result is false.
bool EglWindowSystem::GetAdapterIds(int32_t& vendorId, int32_t& deviceId)
{
    vendorId = deviceId = 0;
    // The extension strings are asked first because eglGetProcAddress may return a pointer even
    // for a function the driver does not support, so a null test alone proves little.
    if (m_Display == EGL_NO_DISPLAY || m_Extensions.find("EGL_EXT_device_query") == std::string::npos)
    {
        // The display extension may be missing while the client one is there.
        const char* client = m_Egl.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (m_Display == EGL_NO_DISPLAY || !client || !std::strstr(client, "EGL_EXT_device_query"))
            return false;
    }
    auto queryDisplay =
        reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(m_Egl.getProcAddress("eglQueryDisplayAttribEXT"));
    auto queryDevice =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(m_Egl.getProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDisplay || !queryDevice)
        return false;
    EGLAttrib device = 0;
    if (!queryDisplay(m_Display, EGL_DEVICE_EXT, &device) || !device)
        return false;
    // Without a DRM file the query returns null and raises an EGL error, which the getError call
    // below takes off the thread.
    const char* node = queryDevice(reinterpret_cast<EGLDeviceEXT>(device), EGL_DRM_DEVICE_FILE_EXT);
    // Software drivers have no DRM node.
    m_Egl.getError();
    struct stat info = {};
    // st_rdev names a device only for a device file, hence the test for a character device.
    if (!node || stat(node, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Device 226:0, for example, leads to /sys/dev/char/226:0/device/, where the vendor and device
    // files are.
    const std::string base = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                             std::to_string(minor(info.st_rdev)) + "/device/";
    vendorId = ReadSysfsNumber(base + "vendor");
    deviceId = ReadSysfsNumber(base + "device");
    return vendorId != 0 || deviceId != 0;
}

// The caller holds m_Lock. Windows can go without a call to ForgetWindow, so each look-up sweeps
// the whole map and frees the surfaces of those that no longer exist.
void EglWindowSystem::PurgeDestroyedWindows()
{
    for (auto it = m_Drawables.begin(); it != m_Drawables.end();)
    {
        if (IsNativeWindow(it->first))
        {
            ++it;
            continue;
        }
        if (it->second->surface != EGL_NO_SURFACE)
            m_Egl.destroySurface(m_Display, it->second->surface);
        delete it->second;
        // erase invalidates the iterator and returns the next one, so the loop moves on here
        // without an increment.
        it = m_Drawables.erase(it);
    }
}

// Repeated calls for a live window return the same drawable, which is how its pixel format and
// surface last from call to call. Null means the handle is no window, with the reason in the error
// text.
GLDrawable* EglWindowSystem::GetDrawable(void* window)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    PurgeDestroyedWindows();
    if (!IsNativeWindow(window))
    {
        std::snprintf(t_ErrorText, sizeof(t_ErrorText), "%p is no window", window);
        return nullptr;
    }
    auto it = m_Drawables.find(window);
    if (it != m_Drawables.end())
        return it->second;
    GLDrawable* drawable = new GLDrawable;
    drawable->window = window;
    // An id of 0 marks a window that is not on a display; the format choice and SetPixelFormat
    // then use pbuffers for it.
    drawable->displayWindow = GetDisplayWindowId(window);
    m_Drawables[window] = drawable;
    return drawable;
}

void EglWindowSystem::ReleaseDrawable(void*, GLDrawable*)
{
    // A window keeps its surface (its pixel format) for its life; the
    // surfaces of destroyed windows go at the next look-up.
}

// Frees the drawable at once, without waiting for the sweep in GetDrawable. A window that never
// had a drawable is ignored.
void EglWindowSystem::ForgetWindow(void* window)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    auto it = m_Drawables.find(window);
    if (it == m_Drawables.end())
        return;
    // EGL puts off destroying a surface while it is current, and t_CurrentDrawable would be left
    // pointing at freed memory.
    if (t_CurrentDrawable == it->second)
    {
        // A surface current on this thread is released first.
        m_Egl.makeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_CurrentDrawable = nullptr;
    }
    if (it->second->surface != EGL_NO_SURFACE)
        m_Egl.destroySurface(m_Display, it->second->surface);
    delete it->second;
    m_Drawables.erase(it);
}

int32_t EglWindowSystem::CountPixelFormats(GLDrawable*)
{
    return int32_t(m_Configs.size());
}

// Returns 0 only when eglChooseConfig fails. A request that nothing matches returns 1 with *found
// at 0, so callers must look at both. The formats keep the order in which EGL ranks the configs.
int32_t EglWindowSystem::ChoosePixelFormats(GLDrawable* drawable, const int32_t* attributes, int32_t capacity,
                                            int32_t* formats, uint32_t* found)
{
    *found = 0;
    std::vector<EGLint> list;
    bool stereo = false;
    bool srgb = false;
    auto add = [&list](EGLint name, EGLint value)
    {
        list.push_back(name);
        list.push_back(value);
    };
    // The list is made of name and value pairs and ends at a name of 0; a null list counts as
    // empty. Names not handled below are skipped with their value.
    for (const int32_t* a = attributes; a && a[0] != 0; a += 2)
    {
        switch (a[0])
        {
        case kPixelFormatRedBits:
            add(EGL_RED_SIZE, a[1]);
            break;
        case kPixelFormatGreenBits:
            add(EGL_GREEN_SIZE, a[1]);
            break;
        case kPixelFormatBlueBits:
            add(EGL_BLUE_SIZE, a[1]);
            break;
        case kPixelFormatAlphaBits:
            add(EGL_ALPHA_SIZE, a[1]);
            break;
        case kPixelFormatDepthBits:
            add(EGL_DEPTH_SIZE, a[1]);
            break;
        case kPixelFormatStencilBits:
            add(EGL_STENCIL_SIZE, a[1]);
            break;
        case kPixelFormatStereo:
            stereo = a[1] != 0;
            break;
        case kPixelFormatColorspace:
            srgb = a[1] == kPixelFormatColorspaceSrgb;
            break;
        default:
            break;
        }
    }
    // In EGL the colour space belongs to the surface and not to the config, so the wish is kept
    // here until SetPixelFormat creates the surface. Each new choice overwrites it.
    drawable->srgb = srgb;
    // EGL has no stereo configs.
    if (stereo)
        return 1;
    // Has to be named for pbuffers, because EGL assumes window surfaces when the attribute is left
    // out.
    add(EGL_SURFACE_TYPE, drawable->displayWindow ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT);
    // EGL demands every bit of this mask, so a chosen config can serve desktop OpenGL and OpenGL
    // ES contexts alike.
    add(EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT | EGL_OPENGL_ES2_BIT);
    list.push_back(EGL_NONE);
    // Holds at least one element, so EGL gets a real array even for a capacity of 0; the loop
    // below then copies nothing.
    std::vector<EGLConfig> chosen(size_t(std::max(capacity, 1)));
    EGLint count = 0;
    if (!m_Egl.chooseConfig(m_Display, list.data(), chosen.data(), EGLint(chosen.size()), &count))
    {
        NoteError("eglChooseConfig");
        return 0;
    }
    for (EGLint i = 0; i < count && int32_t(*found) < capacity; ++i)
        formats[(*found)++] = FormatOf(chosen[size_t(i)]);
    return 1;
}

// 0 stands both for an unknown format and for a config without multisampling.
int32_t EglWindowSystem::GetPixelFormatSamples(GLDrawable*, int32_t format)
{
    EGLint samples = 0;
    EGLConfig config = ConfigOf(format);
    if (!config || !m_Egl.getConfigAttrib(m_Display, config, EGL_SAMPLES, &samples))
        return 0;
    return samples;
}

int32_t EglWindowSystem::ChooseLegacyPixelFormat(GLDrawable* drawable,
                                                 const GLPixelFormatDescriptor& descriptor)
{
    // 32 colour bits ask for 8 bits in each of red, green, blue and alpha; 24 ask for the same
    // without alpha; 16 ask for at least 5 per colour. These are minimums, so EGL may choose a
    // deeper config.
    const EGLint channel = descriptor.colorBits >= 32 ? 8 : descriptor.colorBits >= 24 ? 8 : 5;
    const EGLint list[] = {EGL_RED_SIZE,
                           channel,
                           EGL_GREEN_SIZE,
                           channel,
                           EGL_BLUE_SIZE,
                           channel,
                           EGL_ALPHA_SIZE,
                           descriptor.colorBits >= 32 ? 8 : 0,
                           EGL_DEPTH_SIZE,
                           descriptor.depthBits,
                           EGL_STENCIL_SIZE,
                           descriptor.stencilBits,
                           EGL_SURFACE_TYPE,
                           drawable->displayWindow ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT | EGL_OPENGL_ES2_BIT,
                           EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig succeeds with a count of 0 when nothing matches, so the count is tested as
    // well.
    if (!m_Egl.chooseConfig(m_Display, list, &config, 1, &count) || count < 1)
    {
        NoteError("eglChooseConfig");
        return 0;
    }
    return FormatOf(config);
}

// Creates the window's surface, which fixes its format: a second call is refused while a surface
// exists. Width and height matter only for pbuffers, since a window surface takes its size from
// the window.
bool EglWindowSystem::SetPixelFormat(GLDrawable* drawable, int32_t format, const GLPixelFormatDescriptor&,
                                     int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    EGLConfig config = ConfigOf(format);
    if (!config)
    {
        std::snprintf(t_ErrorText, sizeof(t_ErrorText), "no pixel format %d", int(format));
        return false;
    }
    if (drawable->surface != EGL_NO_SURFACE)
    {
        std::snprintf(t_ErrorText, sizeof(t_ErrorText), "the window has a pixel format");
        return false;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (drawable->displayWindow)
    {
        const EGLint srgb[] = {EGL_GL_COLORSPACE_KHR, EGL_GL_COLORSPACE_SRGB_KHR, EGL_NONE};
        const EGLint plain[] = {EGL_NONE};
        surface = m_Egl.createWindowSurface(m_Display, config, EGLNativeWindowType(drawable->displayWindow),
                                            drawable->srgb ? srgb : plain);
        // A config without an sRGB surface still gives the window a linear one.
        if (surface == EGL_NO_SURFACE && drawable->srgb)
        {
            // The flag is cleared along with the retry, so the drawable does not claim sRGB for a
            // linear surface.
            surface = m_Egl.createWindowSurface(m_Display, config,
                                                EGLNativeWindowType(drawable->displayWindow), plain);
            drawable->srgb = false;
        }
    }
    else
    {
        // A window of 0 by 0 gets a pbuffer of 1 by 1.
        const EGLint size[] = {EGL_WIDTH, std::max(width, 1), EGL_HEIGHT, std::max(height, 1), EGL_NONE};
        surface = m_Egl.createPbufferSurface(m_Display, config, size);
    }
    if (surface == EGL_NO_SURFACE)
    {
        NoteError(drawable->displayWindow ? "eglCreateWindowSurface" : "eglCreatePbufferSurface");
        return false;
    }
    // Stored only once the surface exists, so after a failure the window can still try another
    // format.
    drawable->config = config;
    drawable->surface = surface;
    drawable->format = format;
    return true;
}

GLContextHandle EglWindowSystem::CreateLegacyContext(GLDrawable* drawable)
{
    // eglCreateContext makes a context of the API bound to the thread. The binding is changed just
    // for that call and then put back to t_BoundApi, since a context of the other API may be
    // current here.
    m_Egl.bindApi(EGL_OPENGL_API);
    const EGLint none[] = {EGL_NONE};
    EGLContext context =
        m_Egl.createContext(m_Display, drawable && drawable->config ? drawable->config : EGLConfig(nullptr),
                            EGL_NO_CONTEXT, none);
    m_Egl.bindApi(t_BoundApi);
    if (context == EGL_NO_CONTEXT)
    {
        NoteError("eglCreateContext");
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Contexts[context] = false;
    return context;
}

GLContextHandle EglWindowSystem::CreateContextWithAttributes(GLDrawable* drawable, GLContextHandle share,
                                                             const int32_t* attributes)
{
    // What the list leaves out stays at version 1.0, no flags and the core profile.
    int32_t major = 1, minor = 0, flags = 0, profile = kContextCoreProfileBit;
    for (const int32_t* a = attributes; a && a[0] != 0; a += 2)
    {
        if (a[0] == kContextMajorVersion)
            major = a[1];
        else if (a[0] == kContextMinorVersion)
            minor = a[1];
        else if (a[0] == kContextFlags)
            flags = a[1];
        else if (a[0] == kContextProfileMask)
            profile = a[1];
    }
    const bool embedded = (profile & kContextEmbeddedProfileBit) != 0;
    // A request for a 3.3 core context that is forward compatible becomes major 3, minor 3, the
    // core profile bit and the forward-compatible flag, then EGL_NONE.
    std::vector<EGLint> list = {EGL_CONTEXT_MAJOR_VERSION_KHR, major, EGL_CONTEXT_MINOR_VERSION_KHR, minor};
    if (!embedded)
    {
        // Profile masks exist for desktop OpenGL only, and EGL rejects them for an ES context. If
        // both profile bits are set, compatibility wins.
        list.insert(list.end(), {EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                 (profile & kContextCompatibilityProfileBit)
                                     ? EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT_KHR
                                     : EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR});
        if (flags & kContextForwardCompatibleBit)
            list.insert(list.end(), {EGL_CONTEXT_FLAGS_KHR, EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR});
    }
    list.push_back(EGL_NONE);
    m_Egl.bindApi(embedded ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
    EGLContext context =
        m_Egl.createContext(m_Display, drawable && drawable->config ? drawable->config : EGLConfig(nullptr),
                            share ? EGLContext(share) : EGL_NO_CONTEXT, list.data());
    m_Egl.bindApi(t_BoundApi);
    if (context == EGL_NO_CONTEXT)
    {
        NoteError("eglCreateContext");
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Contexts[context] = embedded;
    return context;
}

bool EglWindowSystem::DeleteContext(GLContextHandle context)
{
    {
        // The lock covers the map alone and is released before the EGL call. From here on
        // MakeCurrent refuses the handle.
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Contexts.erase(context);
    }
    if (!m_Egl.destroyContext(m_Display, EGLContext(context)))
    {
        NoteError("eglDestroyContext");
        return false;
    }
    return true;
}

// Looks up which API the context was created for and binds it to this thread. An unknown handle
// returns false and leaves the binding as it was.
bool EglWindowSystem::BindApiOf(GLContextHandle context)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    auto it = m_Contexts.find(context);
    if (it == m_Contexts.end())
        return false;
    t_BoundApi = it->second ? EGL_OPENGL_ES_API : EGL_OPENGL_API;
    m_Egl.bindApi(t_BoundApi);
    return true;
}

// A null context releases whatever this thread has current. Otherwise the context must come from
// one of the two create methods, because its API is looked up in m_Contexts.
bool EglWindowSystem::MakeCurrent(GLDrawable* drawable, GLContextHandle context)
{
    if (!context)
    {
        // Each API has its own current context: release both.
        bool ok = true;
        // OpenGL comes last, so the binding left by the loop agrees with the t_BoundApi set below.
        for (EGLenum api : {EGLenum(EGL_OPENGL_ES_API), EGLenum(EGL_OPENGL_API)})
        {
            m_Egl.bindApi(api);
            // The call stands before "&& ok", so the second API is released even when the first
            // one failed.
            ok = m_Egl.makeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) && ok;
        }
        t_BoundApi = EGL_OPENGL_API;
        t_CurrentDrawable = nullptr;
        if (!ok)
            NoteError("eglMakeCurrent");
        return ok;
    }
    if (!BindApiOf(context))
    {
        std::snprintf(t_ErrorText, sizeof(t_ErrorText), "%p is no context", context);
        return false;
    }
    // A context of the other API stays current beside this one otherwise.
    m_Egl.bindApi(t_BoundApi == EGL_OPENGL_API ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
    // Acts on the API bound just above; the next line returns the binding to the API of the
    // context being made current.
    m_Egl.makeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    m_Egl.bindApi(t_BoundApi);
    // Without a drawable, or with one that has no pixel format yet, the context is made current
    // with no surface, which works only where the driver supports surfaceless contexts.
    EGLSurface surface = drawable ? drawable->surface : EGL_NO_SURFACE;
    if (!m_Egl.makeCurrent(m_Display, surface, surface, EGLContext(context)))
    {
        NoteError("eglMakeCurrent");
        return false;
    }
    t_CurrentDrawable = drawable;
    return true;
}

// EGL answers for the API bound to the thread, so this relies on MakeCurrent leaving the binding
// on the API of its context.
GLContextHandle EglWindowSystem::GetCurrentContext()
{
    EGLContext context = m_Egl.getCurrentContext();
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

// When the entry point is missing, this returns false and leaves the error text alone, as no EGL
// call was made.
bool EglWindowSystem::SetSwapInterval(int32_t interval)
{
    if (!m_Egl.swapInterval || !m_Egl.swapInterval(m_Display, interval))
    {
        if (m_Egl.swapInterval)
            NoteError("eglSwapInterval");
        return false;
    }
    return true;
}

bool EglWindowSystem::SwapBuffers(GLDrawable* drawable)
{
    // Nothing to present before SetPixelFormat has made a surface; the error text stays as it was.
    if (!drawable || drawable->surface == EGL_NO_SURFACE)
        return false;
    if (!m_Egl.swapBuffers(m_Display, drawable->surface))
    {
        NoteError("eglSwapBuffers");
        return false;
    }
    return true;
}

void* EglWindowSystem::GetProcAddress(const char* name)
{
    return reinterpret_cast<void*>(m_Egl.getProcAddress(name));
}

// Opens the GL library of the asked kind at the first request and looks the name up in its export
// table. Null means that the library or the symbol is missing.
void* EglWindowSystem::GetLibraryExport(const char* name, bool embedded)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // References, so that the assignments below reach the members of the chosen kind.
    void*& library = embedded ? m_EmbeddedLibrary : m_DesktopLibrary;
    bool& tried = embedded ? m_EmbeddedTried : m_DesktopTried;
    if (!tried)
    {
        tried = true;
        library = dlopen(embedded ? "libGLESv2.so.2" : "libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL);
    }
    return library ? dlsym(library, name) : nullptr;
}

EglWindowSystem* s_Egl = nullptr;
std::once_flag s_EglOnce;
// An installed system takes precedence over EGL. The pointer is only stored here; nothing in this
// code deletes it.
std::atomic<GLWindowSystem*> s_Installed{nullptr};
const char* s_EglFailure = nullptr;

// Threads that arrive during the load wait for it, and then see s_Egl and s_EglFailure complete. A
// failed load also counts as done, so it is not tried again in this process.
void LoadEglOnce()
{
    std::call_once(s_EglOnce,
                   []
                   {
                       auto* egl = new EglWindowSystem;
                       if (egl->Load())
                       {
                           s_Egl = egl;
                           return;
                       }
                       s_EglFailure = egl->FailureReason();
                       // Kept: the library stays loaded for the process.
                   });
}

} // namespace

GLWindowSystem* GetEglWindowSystem()
{
    LoadEglOnce();
    return s_Egl;
}

// reason may be null; otherwise it receives null when EGL is usable and a static text when it is
// not.
bool IsEglAvailable(const char** reason)
{
    LoadEglOnce();
    if (reason)
        *reason = s_Egl ? nullptr : s_EglFailure;
    return s_Egl != nullptr;
}

GLWindowSystem* GetGLWindowSystem()
{
    GLWindowSystem* installed = s_Installed.load(std::memory_order_acquire);
    // With a system installed EGL is not even loaded. Without one the result can still be null,
    // when EGL fails to load.
    return installed ? installed : GetEglWindowSystem();
}

void SetGLWindowSystem(GLWindowSystem* system)
{
    // Storing null brings EGL back. The release pairs with the acquire in GetGLWindowSystem, so a
    // thread that sees the pointer also sees the object set up behind it.
    s_Installed.store(system, std::memory_order_release);
}
