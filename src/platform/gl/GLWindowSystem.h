#pragma once

#include <cstdint>

// The window-system side of OpenGL: drawables (the GL view of a window),
// pixel formats, rendering contexts, making them current, presenting, and the
// look-up of GL entry points. The engine speaks the vocabulary of the Windows
// GL binding (its attribute numbers, pixel-format descriptor and context
// attributes), so the context set-up runs unchanged on every implementation;
// the EGL implementation maps it, and tests use a scripted one.

using GLContextHandle = void*;

// The GL view of one window (its device context): the window, its pixel
// format and the window system's surface for it.
struct GLDrawable
{
    void* window = nullptr;
    // The window's id on the display, 0 for an in-process window.
    uintptr_t displayWindow = 0;
    void* config = nullptr;
    void* surface = nullptr;
    int32_t format = 0;
    // The colourspace the last format choice asked for.
    bool srgb = false;
};

// Attribute names of pixel formats and contexts (the Windows GL binding's numbers).
constexpr int32_t kPixelFormatCount = 0x2000;
constexpr int32_t kPixelFormatDrawToWindow = 0x2001;
constexpr int32_t kPixelFormatAcceleration = 0x2003;
constexpr int32_t kPixelFormatDoubleBuffer = 0x2011;
constexpr int32_t kPixelFormatStereo = 0x2012;
constexpr int32_t kPixelFormatRedBits = 0x2015;
constexpr int32_t kPixelFormatGreenBits = 0x2017;
constexpr int32_t kPixelFormatBlueBits = 0x2019;
constexpr int32_t kPixelFormatAlphaBits = 0x201B;
constexpr int32_t kPixelFormatDepthBits = 0x2022;
constexpr int32_t kPixelFormatStencilBits = 0x2023;
constexpr int32_t kPixelFormatFullAcceleration = 0x2027;
constexpr int32_t kPixelFormatSamples = 0x2042;
constexpr int32_t kPixelFormatSrgbCapable = 0x20A9;
constexpr int32_t kPixelFormatColorspace = 0x309D;
constexpr int32_t kPixelFormatColorspaceSrgb = 0x3089;

constexpr int32_t kContextMajorVersion = 0x2091;
constexpr int32_t kContextMinorVersion = 0x2092;
constexpr int32_t kContextFlags = 0x2094;
constexpr int32_t kContextProfileMask = 0x9126;
constexpr int32_t kContextForwardCompatibleBit = 2;
constexpr int32_t kContextCoreProfileBit = 1;
constexpr int32_t kContextCompatibilityProfileBit = 2;
constexpr int32_t kContextEmbeddedProfileBit = 4;

// The legacy pixel-format descriptor: only the members the engine sets.
constexpr uint32_t kPixelFormatFlagDoubleBuffer = 0x1;
constexpr uint32_t kPixelFormatFlagStereo = 0x2;
constexpr uint32_t kPixelFormatFlagDrawToWindow = 0x4;
constexpr uint32_t kPixelFormatFlagSupportOpenGL = 0x20;
struct GLPixelFormatDescriptor
{
    uint16_t size = 40;
    uint16_t version = 1;
    uint32_t flags = 0;
    uint8_t pixelType = 0;
    uint8_t colorBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
};

// The window-system extensions the context set-up records, by index. Index 0
// (attribute contexts with profiles), 1 (embedded profiles: the display
// offers OpenGL ES) and 2 (the sRGB colourspace of window surfaces) are the
// ones it acts on.
constexpr int kGLExtensionFlagCount = 10;
constexpr int kGLExtensionCreateContextProfile = 0;
constexpr int kGLExtensionEmbeddedProfile = 1;
constexpr int kGLExtensionColorspace = 2;
extern const char* const kGLExtensionNames[kGLExtensionFlagCount];

class GLWindowSystem
{
public:
    virtual ~GLWindowSystem() = default;

    // The drawable of a window (its device context); null with the error text
    // set when the window cannot carry GL. A window gets one drawable, whoever asks.
    virtual GLDrawable* GetDrawable(void* window) = 0;
    virtual void ReleaseDrawable(void* window, GLDrawable* drawable) = 0;
    // The window is going: its drawable and surface go with it.
    virtual void ForgetWindow(void* window) = 0;

    // Pixel formats (numbered from 1): the count, the formats that match an
    // attribute list of {name, value} pairs ended by 0 (answers 1 on success,
    // found set), the sample count of one, and the legacy choice (0: none).
    virtual int32_t CountPixelFormats(GLDrawable* drawable) = 0;
    virtual int32_t ChoosePixelFormats(GLDrawable* drawable, const int32_t* attributes, int32_t capacity,
                                       int32_t* formats, uint32_t* found) = 0;
    virtual int32_t GetPixelFormatSamples(GLDrawable* drawable, int32_t format) = 0;
    virtual int32_t ChooseLegacyPixelFormat(GLDrawable* drawable,
                                            const GLPixelFormatDescriptor& descriptor) = 0;
    // Gives the drawable its format and its surface of the given size; a
    // window takes one format for its life.
    virtual bool SetPixelFormat(GLDrawable* drawable, int32_t format,
                                const GLPixelFormatDescriptor& descriptor, int32_t width, int32_t height) = 0;

    // A context without version attributes, and one from an attribute list of
    // {name, value} pairs ended by 0, sharing objects with share; null when
    // the driver refuses.
    virtual GLContextHandle CreateLegacyContext(GLDrawable* drawable) = 0;
    virtual GLContextHandle CreateContextWithAttributes(GLDrawable* drawable, GLContextHandle share,
                                                        const int32_t* attributes) = 0;
    virtual bool DeleteContext(GLContextHandle context) = 0;
    // Null for both releases the calling thread's context.
    virtual bool MakeCurrent(GLDrawable* drawable, GLContextHandle context) = 0;
    virtual GLContextHandle GetCurrentContext() = 0;
    virtual GLDrawable* GetCurrentDrawable() = 0;

    // The extension text of the window system (null when it cannot be read).
    virtual const char* GetExtensionsString() = 0;
    virtual bool HasSwapInterval() = 0;
    virtual bool SetSwapInterval(int32_t interval) = 0;
    virtual bool SwapBuffers(GLDrawable* drawable) = 0;
    // The window system's own look-up of a GL function (context-dependent),
    // then the GL library's exports (the embedded library for ES contexts).
    virtual void* GetProcAddress(const char* name) = 0;
    virtual void* GetLibraryExport(const char* name, bool embedded) = 0;
    // The text of the last failure of the calling thread, never null.
    virtual const char* GetLastErrorText() = 0;
    // The PCI vendor and device numbers of the adapter behind the display;
    // false (both 0) when there is no such adapter, as for software drivers.
    virtual bool GetAdapterIds(int32_t& vendorId, int32_t& deviceId)
    {
        vendorId = deviceId = 0;
        return false;
    }
};

// The process's window system: the installed one, else the EGL one (made on
// first use). Null only when none was installed and EGL cannot be loaded.
GLWindowSystem* GetGLWindowSystem();
// Replaces the window system (tests); null returns to the EGL one.
void SetGLWindowSystem(GLWindowSystem* system);
// Whether EGL with a GL driver can be reached here, and why not when it cannot.
bool IsEglAvailable(const char** reason);
// The process's EGL window system (null when EGL cannot be loaded).
GLWindowSystem* GetEglWindowSystem();
