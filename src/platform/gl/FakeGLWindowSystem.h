/*
 * Declares a window system whose answers come from public fields that a test sets beforehand, and
 * whose record fields the test reads afterwards. Overrides consult the script when called, so
 * changing a field between calls alters later answers. Drawables and contexts are owned by the
 * object, and handles to them must not be used after it is destroyed.
 */
#pragma once

#include "platform/gl/GLWindowSystem.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// A scripted window system for tests of the context set-up: a driver with a
// chosen extension text, pixel formats and highest versions it grants. It
// records what is asked of it; contexts are tokens and no GL runs.
class FakeGLWindowSystem final : public GLWindowSystem
{
public:
    // One pixel format on offer; its number for callers is its position in formats plus 1.
    struct Format
    {
        int32_t samples = 0;
        bool stereo = false;
    };
    struct ContextRequest
    {
        // Name/value pairs laid end to end, without the ending zero.
        std::vector<int32_t> attributes;
        bool granted = false;
    };

    FakeGLWindowSystem();
    ~FakeGLWindowSystem() override;

    // The script.
    std::string extensions = "EGL_KHR_create_context OpenGL_ES EGL_KHR_gl_colorspace";
    // Numbered 1 to 4 for callers, with 0, 2, 4 and 8 samples and no stereo. An empty list makes
    // ChooseLegacyPixelFormat return 0.
    std::vector<Format> formats = {{0, false}, {2, false}, {4, false}, {8, false}};
    // Highest desktop and embedded version granted (major x 10 + minor); 0 refuses them all.
    int32_t maxDesktopVersion = 45;
    int32_t maxEmbeddedVersion = 32;
    bool legacyContextsFail = false;
    bool drawablesFail = false;
    // Affects only calls that pass a context; releasing still works.
    bool makeCurrentFails = false;
    // Drives both HasSwapInterval and the result of SetSwapInterval.
    bool swapInterval = true;
    // While null, GetProcAddress returns null for every name.
    void* (*procAddress)(const char* name) = nullptr;

    // The record.
    std::vector<ContextRequest> contextRequests;
    std::vector<std::vector<int32_t>> formatChoices;
    // Filled by both ChooseLegacyPixelFormat and SetPixelFormat, in call order.
    std::vector<GLPixelFormatDescriptor> formatDescriptors;
    // Keyed by window, not drawable, so the count carries on if the window is forgotten and gets a
    // new drawable.
    std::map<void*, int32_t> setPixelFormatCalls;
    std::map<void*, int32_t> chosenFormats;
    int32_t legacyContextsMade = 0;
    int32_t contextsDeleted = 0;
    int32_t legacyFormatChoices = 0;
    // Starts at -1 so that a recorded 0 can be told from no call.
    int32_t lastSwapInterval = -1;
    int32_t swaps = 0;
    // Includes failed calls and releases.
    int32_t makeCurrentCalls = 0;
    int32_t LiveContexts() const;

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
    GLDrawable* GetCurrentDrawable() override;
    const char* GetExtensionsString() override { return extensions.c_str(); }
    bool HasSwapInterval() override { return swapInterval; }
    bool SetSwapInterval(int32_t interval) override;
    bool SwapBuffers(GLDrawable* drawable) override;
    void* GetProcAddress(const char* name) override { return procAddress ? procAddress(name) : nullptr; }
    void* GetLibraryExport(const char*, bool) override { return nullptr; }
    const char* GetLastErrorText() override { return "scripted failure"; }

private:
    struct Context;
    // Mutable so that the const LiveContexts can lock it.
    mutable std::mutex m_Lock;
    std::map<void*, GLDrawable*> m_Drawables;
    // Owned. Deleted contexts stay here marked as not live, so the size is the number ever made.
    std::vector<Context*> m_Contexts;
};
