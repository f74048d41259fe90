#pragma once

#include "math/Matrix4x4.h"
#include "math/Rect.h"

#include <cstdint>

class GraphicsDevice;
struct RenderSurface;

// The near and far planes every 2D projection of the player shares, and the
// far plane of a rectangle projection.
constexpr float k2DProjectionNear = -100.0f;
constexpr float k2DProjectionFar = 100.0f;
constexpr float kRectProjectionFar = 100.0f;
// Added to the window size of the pixel projection, so that pixel centres never
// land exactly on the edge of the clip box.
constexpr double kWindowPixelProjectionSlack = 0.0001;

// Keeps the device's world, view and projection matrices for a scope (a draw
// outside any camera: shader warm-up, clears, the sky) and puts them back.
// Projection goes back first and world last, since setting the view resets
// the world matrix.
class MatrixStateScope
{
public:
    explicit MatrixStateScope(GraphicsDevice& device);
    ~MatrixStateScope();
    MatrixStateScope(const MatrixStateScope&) = delete;
    MatrixStateScope& operator=(const MatrixStateScope&) = delete;

private:
    GraphicsDevice& m_Device;
    Matrix4x4 m_World;
    Matrix4x4 m_View;
    Matrix4x4 m_Projection;
};

// The view and projection alone.
class ViewProjectionScope
{
public:
    explicit ViewProjectionScope(GraphicsDevice& device);
    ~ViewProjectionScope();
    ViewProjectionScope(const ViewProjectionScope&) = delete;
    ViewProjectionScope& operator=(const ViewProjectionScope&) = delete;

private:
    GraphicsDevice& m_Device;
    Matrix4x4 m_View;
    Matrix4x4 m_Projection;
};

// Single-pass stereo off for a scope, when it was on.
class StereoSuspendScope
{
public:
    explicit StereoSuspendScope(GraphicsDevice& device);
    ~StereoSuspendScope();
    StereoSuspendScope(const StereoSuspendScope&) = delete;
    StereoSuspendScope& operator=(const StereoSuspendScope&) = delete;

private:
    GraphicsDevice& m_Device;
    bool m_WasActive;
};

// Opens a device frame for drawing done outside the frame loop, when none is
// open, and ends only the frame it began.
class DeviceFrameScope
{
public:
    DeviceFrameScope() = default;
    ~DeviceFrameScope() { End(); }
    DeviceFrameScope(const DeviceFrameScope&) = delete;
    DeviceFrameScope& operator=(const DeviceFrameScope&) = delete;

    void Begin(GraphicsDevice& device);
    void End();
    // Whether drawing may proceed.
    bool IsReady() const { return m_Ready != 0; }
    bool BeganFrame() const { return m_Began != 0; }

private:
    GraphicsDevice* m_Device = nullptr;
    uint8_t m_Ready = 0;
    uint8_t m_Began = 0;
};

// The device's frustum-plane cache from its converted projection and its view.
void UpdateDeviceFrustumPlanes(GraphicsDevice& device);

// An orthographic projection of the unit square (0..1 on both axes) with the
// given depth planes, and an identity view.
void SetUnitOrthoProjection(float zNear, float zFar, GraphicsDevice& device);
void BuildRectOrthoProjection(const Rect& rect, Matrix4x4& out);
void SetRectOrthoProjection(const Rect& rect, GraphicsDevice& device, bool identityView);

// The viewport of the current device from a pixel rectangle in floats.
void SetViewportFromRect(const Rect& rect);
// A pixel-space projection over the whole window, with the viewport to match.
void SetWindowPixelProjection();
// The window size as the display layer knows it, installed by the layer that
// owns the display; without it the back buffer's size serves.
using WindowSizeQuery = bool (*)(int32_t& width, int32_t& height);
void SetWindowSizeQuery(WindowSizeQuery query);

// Binds device surfaces as they are, each surface's one-shot load and store
// requests copied into the binding and reset on the surface.
void SetRenderTargetsFromSurfaces(GraphicsDevice& device, int32_t count, RenderSurface* const* colors,
                                  RenderSurface* depth, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                  int32_t flags);

// The current device's world matrix with its kind (GraphicsDevice::SetWorldMatrixWithKind);
// nothing without a device.
void SetDeviceWorldMatrix(const Matrix4x4& matrix, int32_t kind);
