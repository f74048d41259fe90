#pragma once

#include "core/containers/HashMap.h"
#include "gfx/opengl/GLTypes.h"

#include <cstdint>
#include <map>

class GLApi;
class GLFramebufferManager;
struct RenderSurface;

// What each GL context of the device owns by itself: its framebuffers and
// its default vertex array (neither is shared between contexts).
struct GLContextState
{
    uintptr_t handle = kNoGLContext;
    GLApi* api = nullptr;
    GLFramebufferManager* framebuffers = nullptr;
    GLContextName vertexArray;
};

// The per-context state of every GL context the device has used; the first
// one seen is the master.
class GLContextRegistry
{
public:
    // Stands for the calling thread's current context in SelectContext.
    static constexpr uintptr_t kCurrentContext = 1;

    GLContextRegistry() = default;
    ~GLContextRegistry();
    GLContextRegistry(const GLContextRegistry&) = delete;
    GLContextRegistry& operator=(const GLContextRegistry&) = delete;

    // Makes the context's state current (made on first sight) and resets the
    // API's state against it.
    GLContextState* SelectContext(GLApi& api, uintptr_t handle);
    // The state of a context, made on first sight without selecting it.
    GLContextState* FindOrCreateState(GLApi& api, uintptr_t handle);
    GLFramebufferManager* GetFramebufferManager() const;
    GLContextName GetDefaultFramebuffer() const;
    // Recreated when the stored one is no longer a vertex array.
    GLContextName GetDefaultVertexArray();
    void ForgetSurfaceInOtherContexts(RenderSurface* surface);
    // Every GL object is gone: the caches are emptied without deleting.
    void ResetAllContexts();

    GLContextState* GetCurrentState() const { return m_Current; }
    uintptr_t GetCurrentHandle() const { return m_CurrentHandle; }
    GLContextState* GetMasterState() const { return m_Master; }
    uintptr_t GetMasterHandle() const { return m_MasterHandle; }
    size_t GetStateCount() const { return m_States.size(); }

private:
    using Map = std::map<uintptr_t, GLContextState*, std::less<uintptr_t>,
                         HashMapAllocator<std::pair<const uintptr_t, GLContextState*>, MemoryCategory::Default>>;
    Map m_States;
    uintptr_t m_CurrentHandle = kNoGLContext;
    GLContextState* m_Current = nullptr;
    uintptr_t m_MasterHandle = kNoGLContext;
    GLContextState* m_Master = nullptr;
};
