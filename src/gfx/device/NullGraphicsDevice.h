#pragma once

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

// The device of type 4: a complete device that draws nothing. Resources get
// objects and ids, matrices can be set (the queries answer identity), targets
// can be bound and queried, and the capabilities are reported, so that a run
// without a graphics adapter starts, loads and updates as usual.
class NullGraphicsDevice : public GraphicsDevice
{
public:
    NullGraphicsDevice();
    ~NullGraphicsDevice() override;

    const Matrix4x4& GetCombinedMatrix() override { return m_Matrices[0]; }
    const Matrix4x4& GetWorldMatrix() override { return m_Matrices[1]; }
    const Matrix4x4& GetViewMatrix() override { return m_Matrices[2]; }
    const Matrix4x4& GetProjectionMatrix() override { return m_Matrices[3]; }
    void GetViewport(RectInt& out) override { out = {0, 0, 1, 1}; }

    DeviceProgram* CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size) override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    // Nothing was drawn, so the read-back answers black: the destination's
    // rectangle is zeroed, never left as the caller's unwritten memory.
    bool ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height) override;
    // The read-back into a corner of an image (a: its ImageRef; b, c the
    // source corner; d, e the width and height; f, g the destination
    // corner): black too, the rectangle at the corner zeroed and clipped to
    // the image. False without an image to write.
    bool CaptureScreen(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height,
                       intptr_t destinationX, intptr_t destinationY) override;
    bool CreateColorSurface(RenderSurface*, int32_t) override { return true; }
    bool CreateDepthSurface(RenderSurface*, int32_t) override { return true; }

    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override;
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override;
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override;
    DeviceRasterState* CreateRasterState(const RasterStateDescription& description) override;

    void SetRenderTargetsDesc(const RenderTargetSetup& targets) override;
    void SetRenderTargets(RenderSurface* color, RenderSurface* depth) override;
    int32_t GetActiveColorSurfaceCount() override { return m_ColorCount; }
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override;
    void GetActiveDepthSurface(RenderSurface*& out) override;
    int32_t GetActiveMipLevel() override { return m_MipLevel; }
    int32_t GetActiveCubeFace() override { return m_CubeFace; }

    DeviceBuffer* CreateVertexBuffer() override;
    DeviceBuffer* CreateIndexBuffer() override;
    void DeleteBuffer(DeviceBuffer* buffer) override;
    // Keeps no bytes, only the size and usage a buffer reports (the default
    // streams refill only buffers that are too small).
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                      int32_t flags) override;
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
    // Starts the dynamic vertex buffer's frame.
    // The null device keeps the inside-frame byte as a real device does.
    void BeginFrame() override;
    void EndFrame() override;
    // Stored and answered, as a real device keeps its sRGB-write state.
    void SetSRGBWrite(bool on) override { m_SRGBWrite = on; }
    bool GetSRGBWrite() override { return m_SRGBWrite; }

private:
    // Combined, world, view, projection: identity for ever.
    Matrix4x4 m_Matrices[4];
    RenderSurface* m_Colors[kMaxRenderTargets] = {};
    RenderSurface* m_Depth = nullptr;
    int32_t m_ColorCount = 1;
    int32_t m_MipLevel = 0;
    int32_t m_CubeFace = -1;
    uint32_t m_DeviceFrame = 0;
    bool m_SRGBWrite = false;
};

// Fills the capabilities with the null device's and makes one; null only when
// the allocation fails.
GraphicsDevice* CreateNullGraphicsDevice();
// The capabilities the null device reports.
void FillNullDeviceCaps(GraphicsCaps& caps);
