#pragma once

#include "gfx/opengl/GLTypes.h"
#include "platform/gl/GLWindowSystem.h"

#include <cstdint>

class GraphicsDevice;

// Command-line options of the OpenGL contexts (without the leading dash).
constexpr const char* kOptionGLNoExtensions = "force-gl-core";
constexpr const char* kOptionGLCompatibility = "force-gl-compatibility";
constexpr const char* kOptionGLStereo = "force-gl-stereo";
constexpr const char* kOptionGLShortLevelNames = "gl-short-level-names";

// One window's GL context: its drawable (device context), the context, the window.
struct GLWindowContext
{
    GLDrawable* drawable = nullptr;
    GLContextHandle context = nullptr;
    void* window = nullptr;
};

struct ContextLevelEntry
{
    int32_t major;
    int32_t minor;
    int32_t profileMask;
};
constexpr int32_t kContextLevelCount = 13;

// The device factory entry for device types 8, 11 and 17: null when the
// device cannot initialise (the device layer then falls back).
GraphicsDevice* CreateOpenGLDevice(int32_t deviceType);
// The level a device type asks for (0 for any other type), before the
// command line's forced level.
int32_t GetContextLevelOfDeviceType(int32_t deviceType);

// The master context on a hidden 32 x 32 window: the achieved level, 0 on failure.
int32_t CreateMasterGLContext(int32_t level);
// A window's context at the achieved level, sharing the master's objects,
// made current (and the current context); null on failure.
GLWindowContext* CreateWindowGLContext(GLWindowContext*& out, void* window, int32_t width, int32_t height,
                                       int32_t samples, int32_t& grantedSamples, bool& stereo);
GLWindowContext* BuildWindowGLContext(void* window, int32_t width, int32_t height, int32_t samples,
                                      int32_t& grantedSamples, bool& stereo);
bool SetupPixelFormat(bool& stereo, int32_t width, int32_t height, void* window, GLDrawable* drawable,
                      bool doubleBuffered, bool legacyOnly, int32_t samples, int32_t& grantedSamples);
GLContextHandle CreateGLContextAtLevel(GLDrawable* drawable, GLContextHandle share, int32_t level,
                                       int32_t& achieved);
void LoadWGLExtensions();
const ContextLevelEntry& GetContextLevelEntry(int32_t level);

bool MakeGLContextCurrent(GLWindowContext* context);
bool ActivateGLContext(GLWindowContext* context, bool skipNotification);
bool ActivateMasterGLContext();
bool AcquireGLContextOnThread();
void ReleaseGLContextFromThread();
void SwapGLContextBuffers(GLWindowContext* context);
void SwapCurrentGLContext();
void ReturnToMasterGLContext();
void DestroyWindowGLContext(GLWindowContext*& context);
void DestroyMasterGLContext();
// A window is about to be destroyed: its pixel format and drawable go (a
// window made later in its place starts afresh).
void ForgetGLWindow(void* window);

GLWindowContext* GetMasterGLWindowContext();
void SetMasterGLWindowContext(GLWindowContext* context);
GLWindowContext* GetCurrentGLWindowContext();
void SetCurrentGLWindowContext(GLWindowContext* context);
int32_t GetAchievedContextLevel();
void SetAchievedContextLevel(int32_t level);
bool HasMasterGLContext();
// Clears the caller's flag and answers the same as HasMasterGLContext.
bool QueryMasterGLContext(bool& flag);
// The calling thread's current context, kNoGLContext without one.
uintptr_t GetCurrentWGLContextHandle();
const char* GetContextLevelName(int32_t level);
// The window system's extensions as the set-up found them.
bool GetGLWindowExtensionFlag(int index);
bool HasGLColorspaceExtension();
void SetHiddenGLWindowClassName(const char* name);

// What the contexts need of the device above them: the context switch of
// the OpenGL device, the display's pre-present step and the buffer pool's
// frame step (each may stay empty).
struct GLContextHooks
{
    void (*switchContext)(GraphicsDevice* device, GLWindowContext* context) = nullptr;
    void (*beforePresent)() = nullptr;
    void (*afterPresent)() = nullptr;
    // glFinish of the device's entry points before a window context goes.
    void (*finish)(GraphicsDevice* device) = nullptr;
    // The vertical-sync count (the current quality level's by default).
    int32_t (*swapInterval)() = nullptr;
};
GLContextHooks& GetGLContextHooks();
// Forgets the extension set-up, the level table and the formatted windows (tests).
void ResetGLContextStateForTesting();
