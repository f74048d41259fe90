#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/opengl/GLTypes.h"
#include "math/Rect.h"

#include <cstdint>
#include <map>

class GLApi;
class GLBlitter;
class GLContextRegistry;
struct GLContextState;

// Creation flags of a render surface that the framebuffers read.
constexpr uint32_t kGLSurfaceMips = 0x2;
constexpr uint32_t kGLSurfaceNoBackingImage = 0x40;
constexpr uint32_t kGLSurfaceAutoMips = 0x80;
// Load action: the previous contents are not needed; store action: the
// contents may be discarded after use.
constexpr uint8_t kGLLoadDontCare = 2;
constexpr uint8_t kGLStoreDiscard = 1;

// The OpenGL device's render surface: the common record, then the render
// buffers and the format (a render-texture format for colour surfaces, a
// depth format for depth surfaces).
struct GLRenderSurface : RenderSurface
{
    GLuint renderbuffer;
    int32_t format;
    GLuint stencilRenderbuffer;
    // The row of the format table the surface was made with (0 until created).
    int32_t formatRow;
    // The reference count that aliases of one backing share (null until created).
    int32_t* sharedCount;
};

// The device's record of one texture id (in the layer's texture-id map).
struct GLTextureRecord
{
    GLuint name = 0;
    uint32_t reserved = 0;
    uint32_t writeStamp[2] = {};
    int32_t dimension = 2;
    int32_t formatRow = 3;
    int32_t width = 1;
    int32_t height = 1;
    int32_t depth = 1;
    int32_t mipCount = 1;
    GLenum imageFormat = 0;
};
// The record of a texture id, or none.
GLTextureRecord* LookupTextureRecord(int32_t textureId);

// What the framebuffers need of the device above them: its list of surfaces
// whose mips are generated after they were rendered to, and the release of
// a dying surface's own GL objects (each may stay empty). The OpenGL device
// fills the list, the screen services the window size; the release stays
// empty, as the surfaces free their own objects.
struct GLSurfaceHooks
{
    void (*generateRenderedMips)() = nullptr;
    void (*addMipSurface)(RenderSurface* surface) = nullptr;
    void (*removeMipSurface)(RenderSurface* surface) = nullptr;
    void (*releaseSurfaceObjects)(RenderSurface* surface) = nullptr;
    // The window's size for the back-buffer records.
    void (*windowSize)(int32_t& width, int32_t& height) = nullptr;
};
GLSurfaceHooks& GetGLSurfaceHooks();

// The attachments of a render-target description, ordered field by field.
struct FramebufferKey
{
    uint32_t colorCount = 0;
    struct Color
    {
        uint32_t textureId;
        uint32_t renderbuffer;
    } colors[kMaxRenderTargets] = {};
    uint8_t hasDepth = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t depthTextureId = 0;
    uint32_t stencilRenderbuffer = 0;
    int32_t mipLevel = 0;
    int32_t slice = 0;
    int32_t face = 0;

    static FramebufferKey FromSetup(const RenderTargetSetup& setup);
    bool operator<(const FramebufferKey& other) const;
    bool Equals(const FramebufferKey& other) const;
    bool References(const RenderSurface* surface) const;
};

GLContextName CreateFramebufferForTarget(GLApi& api, const RenderTargetSetup& setup);
void SetFramebufferDrawBuffers(GLApi& api, const GLContextName& framebuffer, const RenderTargetSetup& setup);
void LabelFramebufferFromAttachments(GLApi& api, const GLContextName& framebuffer, const RenderTargetSetup& setup);
// The debug label of the surface's texture or render buffer (empty with neither).
void GetSurfaceLabel(GLApi& api, const RenderSurface* surface, char buffer[128]);
const char* GetFramebufferStatusName(GLenum status);

// The framebuffer objects of one GL context, one per distinct attachment set,
// and the target that is current and the one requested next. Target changes
// are lazy: they reach GL when ApplyPendingTarget runs.
class GLFramebufferManager
{
public:
    GLFramebufferManager(GLApi& api, GLContextState* owner);
    ~GLFramebufferManager();
    GLFramebufferManager(const GLFramebufferManager&) = delete;
    GLFramebufferManager& operator=(const GLFramebufferManager&) = delete;

    void SetupDefaultTarget(GLRenderSurface*& color, GLRenderSurface*& depth, const GLContextName& framebuffer);
    void SetBackBufferSurfaces(const GLRenderSurface& color, const GLRenderSurface& depth);
    // The back-buffer records take the window's size (the screen's) as it is now.
    void TakeWindowSize();
    GLContextName GetOrCreateFramebuffer(const RenderTargetSetup& setup);
    GLContextName GetFramebufferForColorSurface(RenderSurface* surface);
    GLContextName GetFramebufferForDepthSurface(RenderSurface* surface);

    // 0 default, 1 pending, 2 current.
    GLContextName SetRenderTarget(const RenderTargetSetup& setup);
    void SetRenderTargetByKind(int32_t kind, bool dontCare);
    void ApplyPendingTarget();
    // 0 default, 1 pending.
    void BindTarget(int32_t kind);
    void RestoreTarget();

    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void ApplyViewport();
    void ApplyScissor();
    // Flags: 1 colour, 2 depth, 4 stencil.
    void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil);

    void InvalidateAttachments(const bool colors[kMaxRenderTargets], bool depth);
    void InvalidateDiscardedAttachments();
    void InvalidateDefaultDepthStencil();
    void SetSurfaceActions(RenderSurface* surface);

    void SurfaceDestroyed(RenderSurface* surface, GLContextRegistry& registry);
    void ForgetSurfaceDeferred(RenderSurface* surface);
    void FlushDeferredReleases();
    void ReleaseTextureFramebuffers(int32_t textureId);
    void ReleaseRenderbufferFramebuffers(GLuint renderbuffer);

    void ResetBindingCache();
    void ResetForContext(GLRenderSurface*& color, GLRenderSurface*& depth);
    void ResetCache();

    GLContextName GetCurrentFramebuffer() const { return m_CurrentFramebuffer; }
    GLContextName GetPendingFramebuffer() const { return m_PendingFramebuffer; }
    GLContextName GetDefaultFramebuffer() const { return m_DefaultFramebuffer; }
    GLBlitter* GetBlitter();
    GLBlitter* GetBlitterIfMade() const { return m_Blitter; }
    size_t GetCachedFramebufferCount() const { return m_Cache.size(); }
    bool IsTargetPending() const { return m_TargetPending; }
    bool IsBound() const { return m_Bound; }
    const RenderTargetSetup& GetCurrentSetup() const { return m_Current; }
    const RenderTargetSetup& GetPendingSetup() const { return m_Pending; }
    const RectInt& GetAppliedViewport() const { return m_AppliedViewport; }
    GLRenderSurface& GetBackBufferColor() { return m_BackColor; }
    GLRenderSurface& GetBackBufferDepth() { return m_BackDepth; }

private:
    using Cache = std::map<FramebufferKey, GLContextName, std::less<FramebufferKey>,
                           HashMapAllocator<std::pair<const FramebufferKey, GLContextName>, MemoryCategory::Default>>;

    void MakeNullTargets();
    void ResetBackBufferRecords();
    void PointAtBackBuffers(RenderTargetSetup& setup);
    // Deletes every cached framebuffer the predicate picks, keeping the bound one unless deleted.
    template <class Predicate> void DeleteCachedFramebuffers(Predicate picks);
    // Removes the surface from a description; true when it was there.
    static bool RemoveSurface(RenderTargetSetup& setup, const RenderSurface* surface);
    bool IsDefaultFramebuffer() const { return m_CurrentFramebuffer.name == 0; }

    GLApi& m_Api;
    GLContextState* m_Owner;
    Cache m_Cache;
    RenderTargetSetup m_Default = {};
    RenderTargetSetup m_Current = {};
    RenderTargetSetup m_Pending = {};
    GLContextName m_CurrentFramebuffer;
    GLContextName m_PendingFramebuffer;
    RectInt m_AppliedViewport = {-1, -1, -1, -1};
    RectInt m_AppliedScissor = {-1, -1, -1, -1};
    RectInt m_RequestedViewport = {};
    RectInt m_RequestedScissor = {};
    bool m_Bound = false;
    bool m_PendingValid = false;
    bool m_TargetPending = false;
    bool m_NullTargetsMade = false;
    GLBlitter* m_Blitter = nullptr;
    GLContextName m_DefaultFramebuffer;
    GLRenderSurface m_BackColor = {};
    GLRenderSurface m_BackDepth = {};
    DynamicArray<int32_t> m_DeferredTextures;
    DynamicArray<GLuint> m_DeferredRenderbuffers;
};
