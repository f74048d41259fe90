/*
 * Sets the device's matrices, viewport, render targets and frame state, and provides scopes that
 * put such state back. The matrix scopes read the device when constructed and write it back when
 * destroyed, then rebuild the frustum planes from the restored matrices. The projection helpers
 * also replace the view, except where the caller declines it, but leave the frustum planes alone.
 * Some functions take a device, while others use the global one and do nothing without it.
 */
#include "gfx/device/MatrixStateScope.h"

#include "gfx/device/GraphicsDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
WindowSizeQuery s_WindowSizeQuery = nullptr;

Matrix4x4 Identity()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}
} // namespace

MatrixStateScope::MatrixStateScope(GraphicsDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

MatrixStateScope::~MatrixStateScope()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    // The world matrix goes last because setting the view resets it.
    m_Device.SetWorldMatrix(m_World);
    UpdateDeviceFrustumPlanes(m_Device);
}

ViewProjectionScope::ViewProjectionScope(GraphicsDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

ViewProjectionScope::~ViewProjectionScope()
{
    // The world matrix is not saved by this scope, and restoring the view resets it; code that
    // still needs it afterwards wants MatrixStateScope.
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    UpdateDeviceFrustumPlanes(m_Device);
}

// The mode is sampled once, so the destructor resumes stereo only if this scope suspended it.
StereoSuspendScope::StereoSuspendScope(GraphicsDevice& device)
    : m_Device(device), m_WasActive(device.GetStereoMode() != 0)
{
    if (m_WasActive)
        m_Device.SuspendStereo();
}

StereoSuspendScope::~StereoSuspendScope()
{
    if (m_WasActive)
        m_Device.ResumeStereo();
}

void DeviceFrameScope::Begin(GraphicsDevice& device)
{
    m_Device = &device;
    m_Ready = 1;
    // Inside a frame someone else began, the scope counts as ready and leaves m_Began alone, so
    // End does not close that outer frame.
    if (device.IsInsideFrame())
        return;
    device.BeginFrame();
    m_Ready = device.IsReadyToRender() ? 1 : 0;
    m_Began = 1;
}

void DeviceFrameScope::End()
{
    // A frame this scope began ends here even when the device was not ready.
    if (m_Began && m_Device)
        m_Device->EndFrame();
    // Cleared so that a second End does not end another frame.
    m_Began = 0;
}

void UpdateDeviceFrustumPlanes(GraphicsDevice& device)
{
    Matrix4x4 viewProjection;
    // Projection times view, using the device's own form of the projection, so both matrices must
    // be set before this runs.
    Matrix4x4::MultiplySimd(device.GetDeviceProjectionMatrix(), device.GetViewMatrix(), viewProjection);
    FrustumPlanes planes;
    ExtractFrustumPlanes(viewProjection, planes);
    device.SetFrustumPlanes(planes);
}

void SetUnitOrthoProjection(float zNear, float zFar, GraphicsDevice& device)
{
    Matrix4x4 projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, zNear, zFar);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Identity());
}

void BuildRectOrthoProjection(const Rect& rect, Matrix4x4& out)
{
    // A rect at (10, 20) sized 100 by 50 maps x from 10 to 110 and y from 20 to 70.
    out.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, kRectProjectionFar);
}

void SetRectOrthoProjection(const Rect& rect, GraphicsDevice& device, bool identityView)
{
    Matrix4x4 projection;
    BuildRectOrthoProjection(rect, projection);
    device.SetProjectionMatrix(projection);
    if (identityView)
        device.SetViewMatrix(Identity());
}

void SetViewportFromRect(const Rect& rect)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    RectInt pixels;
    RoundRectToPixels(rect, pixels);
    device->SetViewport(pixels);
}

void SetWindowSizeQuery(WindowSizeQuery query)
{
    s_WindowSizeQuery = query;
}

void SetWindowPixelProjection()
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    int32_t width = 0;
    int32_t height = 0;
    // A query that returns false may have touched the sizes, so the fallback assigns both, with 0
    // when there is no back buffer.
    if (!s_WindowSizeQuery || !s_WindowSizeQuery(width, height))
    {
        RenderSurface* backBuffer = nullptr;
        device->GetBackBufferColorSurface(backBuffer);
        width = backBuffer ? backBuffer->width : 0;
        height = backBuffer ? backBuffer->height : 0;
    }
    const float w = float(width);
    const float h = float(height);
    RectInt pixels;
    RoundRectToPixels(Rect(0.0f, 0.0f, w, h), pixels);
    device->SetViewport(pixels);
    Matrix4x4 projection;
    // The slack widens the projection only; the viewport keeps the plain window size. The sum is
    // made in double before it narrows to float.
    projection.SetOrtho(0.0f, float(double(w) + kWindowPixelProjectionSlack), 0.0f,
                        float(double(h) + kWindowPixelProjectionSlack), k2DProjectionNear, k2DProjectionFar);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(Identity());
}

void SetRenderTargetsFromSurfaces(GraphicsDevice& device, int32_t count, RenderSurface* const* colors,
                                  RenderSurface* depth, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                  int32_t flags)
{
    RenderTargetSetup setup;
    // Slots past the count, and slots with a null surface, keep null and zero actions from this
    // clear.
    std::memset(&setup, 0, sizeof(setup));
    count = std::clamp(count, 0, kMaxRenderTargets);
    setup.colorCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurface* surface = colors ? colors[i] : nullptr;
        setup.colors[i] = surface;
        if (!surface)
            continue;
        setup.colorLoadActions[i] = surface->pendingLoadAction;
        setup.colorStoreActions[i] = surface->pendingStoreAction;
        // Pending actions are used up by one bind, so binding the surface again without new ones
        // passes 0. A surface listed in two slots gives its actions to the first and 0 to the
        // second.
        surface->pendingLoadAction = 0;
        surface->pendingStoreAction = 0;
    }
    if (depth)
    {
        setup.depth = depth;
        setup.depthLoadAction = depth->pendingLoadAction;
        setup.depthStoreAction = depth->pendingStoreAction;
        depth->pendingLoadAction = 0;
        depth->pendingStoreAction = 0;
    }
    setup.mipLevel = mipLevel;
    setup.cubeFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = flags;
    device.SetRenderTargetsDesc(setup);
}

void SetDeviceWorldMatrix(const Matrix4x4& matrix, int32_t kind)
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->SetWorldMatrixWithKind(matrix, kind);
}
