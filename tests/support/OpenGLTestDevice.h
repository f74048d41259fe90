#pragma once

// The OpenGL device on llvmpipe (surfaceless EGL) for a test: the process
// state its creation reads, set up fresh before and put back after, and the
// device itself. Only for test programs that link the OpenGL device.

#include "platform/common/CommandLine.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "platform/gl/GLWindowSystem.h"
#include "support/TestCacheRoot.h"

#include <cstdlib>
#include <string>

// Why no OpenGL device can be made here; empty when one can.
inline std::string OpenGLUnavailableReason()
{
    const char* reason = nullptr;
    if (IsEglAvailable(&reason))
        return std::string();
    return std::string("no EGL driver can be reached here: ") + (reason ? reason : "unknown");
}

// Whether the test turned the debug-output setting on, to take it off again.
inline bool& GLDebugSettingTurnedOn()
{
    static bool turnedOn = false;
    return turnedOn;
}

// The context hooks the process had before the test (the start-up's, when it
// ran), put back at its end.
inline GLContextHooks& GLContextHooksBeforeTest()
{
    static GLContextHooks saved;
    return saved;
}

// Program binaries in a cache folder of this process, no command-line
// switches, the EGL window system, no context made yet, the device creators
// of the OpenGL types installed, and the driver's debug output describing GL
// errors as in a debug build (unless the environment says otherwise).
inline void BeginOpenGLDeviceTest()
{
    GLDebugSettingTurnedOn() = !std::getenv(kGLDebugEnvironmentVariable);
    if (GLDebugSettingTurnedOn())
        setenv(kGLDebugEnvironmentVariable, "1", 1);
    UseTestCacheRoot();
    StoreCommandLine(0, nullptr);
    SetGLWindowSystem(nullptr);
    GLContextHooksBeforeTest() = GetGLContextHooks();
    ResetGLContextStateForTesting();
    InstallOpenGLDeviceCreators();
}

// A device made directly (no render thread); null when it cannot start.
inline OpenGLDevice* MakeOpenGLTestDevice(int32_t type = kDeviceTypeOpenGLCore)
{
    return static_cast<OpenGLDevice*>(CreateDeviceBackend(type, 0));
}

inline void DestroyOpenGLTestDevice(OpenGLDevice*& device)
{
    if (!device)
        return;
    device->~OpenGLDevice();
    FreeTagged(device, kGraphicsDeviceCategory);
    device = nullptr;
}

// The creators taken out again and the contexts' state forgotten.
inline void EndOpenGLDeviceTest()
{
    GraphicsDeviceCreators& creators = GetGraphicsDeviceCreators();
    creators.backends[kDeviceTypeOpenGL2] = nullptr;
    creators.backends[kDeviceTypeOpenGLES] = nullptr;
    creators.backends[kDeviceTypeOpenGLCore] = nullptr;
    ResetGLContextStateForTesting();
    GetGLContextHooks() = GLContextHooksBeforeTest();
    GLContextHooksBeforeTest() = GLContextHooks();
    if (GLDebugSettingTurnedOn())
        unsetenv(kGLDebugEnvironmentVariable);
    GLDebugSettingTurnedOn() = false;
}

// A program of the combined-source form that draws its vertices' colours.
inline constexpr const char* kVertexColorProgramSource = "#version 330\n"
                                                         "#ifdef VERTEX\n"
                                                         "in vec4 in_POSITION0;\n"
                                                         "in vec4 in_COLOR0;\n"
                                                         "out vec4 color;\n"
                                                         "void main() { gl_Position = in_POSITION0; color = in_COLOR0; }\n"
                                                         "#endif\n"
                                                         "#ifdef FRAGMENT\n"
                                                         "in vec4 color;\n"
                                                         "out vec4 fragColor;\n"
                                                         "void main() { fragColor = color; }\n"
                                                         "#endif\n";
