#pragma once

#include "gfx/opengl/GLTypes.h"
#include "math/Rect.h"

#include <cstdint>

class GLApi;
class GLBlitter;

// What the blitter needs of the device it draws on: the viewport and
// scissor, and the fixed states of its draw.
class GLBlitDevice
{
public:
    virtual ~GLBlitDevice() = default;
    virtual GLApi& GetApi() = 0;
    virtual void GetViewport(RectInt& out) = 0;
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual bool IsScissorEnabled() = 0;
    virtual void GetScissorRect(RectInt& out) = 0;
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    // Depth writes and test off, no stencil, no blending, no culling or bias.
    virtual void SetBlitStates(const GLBlitter& blitter) = 0;
};

// The blit device over the GL API alone, for callers without a device state
// cache: it keeps the viewport and scissor it last sent.
class GLApiBlitDevice : public GLBlitDevice
{
public:
    explicit GLApiBlitDevice(GLApi& api) : m_Api(api) {}
    GLApi& GetApi() override { return m_Api; }
    void GetViewport(RectInt& out) override { out = m_Viewport; }
    void SetViewport(const RectInt& rect) override;
    bool IsScissorEnabled() override;
    void GetScissorRect(RectInt& out) override { out = m_Scissor; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    void SetBlitStates(const GLBlitter& blitter) override;

private:
    GLApi& m_Api;
    RectInt m_Viewport = {};
    RectInt m_Scissor = {};
};

// Sets the viewport to a rectangle with the scissor off for its scope, then
// puts the viewport back and the scissor rectangle when the scissor was on.
class ScopedViewport
{
public:
    ScopedViewport(GLBlitDevice& device, int32_t x, int32_t y, int32_t width, int32_t height);
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLBlitDevice& m_Device;
    bool m_ScissorWasOn;
    RectInt m_Scissor;
    RectInt m_Viewport;
};

// Copies a region of a texture into the current render target by drawing one
// textured triangle over the destination rectangle.
class GLBlitter
{
public:
    GLBlitter() = default;
    ~GLBlitter() = default;
    GLBlitter(const GLBlitter&) = delete;
    GLBlitter& operator=(const GLBlitter&) = delete;

    // Makes the program, buffers and states on the first call; later calls
    // only answer whether the program exists.
    bool Ensure(int32_t variant, int32_t mode);
    void Release();
    void Blit(GLBlitDevice& device, int32_t sourceWidth, int32_t sourceHeight, int32_t textureId, int32_t x,
              int32_t y, int32_t width, int32_t height, int32_t destinationX, int32_t destinationY,
              int32_t destinationWidth, int32_t destinationHeight);
    // The texture-space rectangle {u offset, v offset, u scale, v scale} of a source region.
    static void ComputeRectangle(int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width,
                                 int32_t height, float out[4]);

    GLuint GetProgram() const { return m_Program; }
    GLuint GetVertexBuffer() const { return m_VertexBuffer; }
    GLuint GetIndexBuffer() const { return m_IndexBuffer; }

private:
    GLuint m_Program = 0;
    GLuint m_VertexBuffer = 0;
    GLuint m_IndexBuffer = 0;
    GLint m_TextureLocation = -1;
    GLint m_RectangleLocation = -1;
    // The interned states of the device's state cache (none until it has one).
    const void* m_DepthState = nullptr;
    const void* m_StencilState = nullptr;
    const void* m_BlendState = nullptr;
    const void* m_RasterState = nullptr;
    bool m_Attempted = false;
};
