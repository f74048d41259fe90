/*
 * Keeps the graphics device's viewport, scissor, stereo eye and render target state and sends it
 * to the Direct3D 11 context. Rectangles are stored as requested for the getters, and flipped
 * before sending when the colour target is a back buffer. Stereo changes run through one routine
 * that picks the viewport and the current eye, and binding targets applies it again. Cached raster
 * and blend states are cleared where a change makes them stale.
 */
#include "gfx/d3d11/D3D11Viewports.h"

#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "platform/windows/MonitorTable.h"

#include <algorithm>

// Returns whether rectangles need flipping, and writes the height in either case. With no colour
// target bound, the surface is the one the base class supplies.
bool D3D11GraphicsDevice::GetFlipHeight(int32_t& height)
{
    RenderSurface* surface = nullptr;
    GetActiveColorSurface(surface, 0);
    height = surface ? surface->height : 0;
    // An extra display's surfaces have the size of its monitor.
    if (m_ActiveDisplay > 0)
    {
        const MonitorRecord* monitor = GetMonitorInfo(m_ActiveDisplay);
        height = monitor ? monitor->nativeHeight : 0;
    }
    return surface && surface->backBuffer;
}

void D3D11GraphicsDevice::SendViewport(const RectInt& rect)
{
    if (ID3D11DeviceContext* context = GetD3D11Context())
    {
        const D3D11_VIEWPORT viewport = MakeD3D11Viewport(rect);
        context->RSSetViewports(1, &viewport);
    }
}

void D3D11GraphicsDevice::SendScissorRect(const RectInt& rect)
{
    if (ID3D11DeviceContext* context = GetD3D11Context())
    {
        const D3D11_RECT scissor = MakeD3D11ScissorRect(rect);
        context->RSSetScissorRects(1, &scissor);
    }
}

void D3D11GraphicsDevice::EnableScissor()
{
    if (m_ScissorEnabled)
        return;
    // Scissor testing is part of the rasterizer object.
    m_ScissorEnabled = true;
    // Forgetting the applied state makes the next raster set-up differ from it, so that an object
    // with scissor testing gets bound.
    m_AppliedRaster = nullptr;
}

void D3D11GraphicsDevice::SetViewport(const RectInt& rect)
{
    GraphicsDevice::SetViewport(rect);
    // Kept unflipped for GetViewport. The working copy is what the device gets, and
    // ApplyStereoMode sends it again when mode 1 ends.
    m_RequestedViewport = rect;
    m_WorkingViewport = rect;
    int32_t height = 0;
    // The target bound at this moment decides the flip; SetRenderTargetsDesc does not compute the
    // working viewport anew after a switch.
    if (GetFlipHeight(height))
        FlipRectVertically(m_WorkingViewport, height);
    // One pass per eye draws with the eyes' viewports; the request waits
    // until that mode ends.
    if (GetStereoMode() != 1)
        SendViewport(m_WorkingViewport);
}

void D3D11GraphicsDevice::GetViewport(RectInt& out)
{
    out = m_RequestedViewport;
}

void D3D11GraphicsDevice::SetScissorRect(const RectInt& rect)
{
    GraphicsDevice::SetScissorRect(rect);
    EnableScissor();
    m_RequestedScissor = rect;
    // A copy is flipped so that GetScissorRect still returns the caller's rectangle.
    RectInt sent = rect;
    int32_t height = 0;
    if (GetFlipHeight(height))
        FlipRectVertically(sent, height);
    SendScissorRect(sent);
}

void D3D11GraphicsDevice::GetScissorRect(RectInt& out)
{
    out = m_RequestedScissor;
}

// Also called with the mode already in force, to restart it. Mode 1 is tested first so that a
// repeat sends the left eye's viewport again instead of taking the branch that leaves the mode.
void D3D11GraphicsDevice::ApplyStereoMode(int32_t mode)
{
    const int32_t current = GetStereoMode();
    if (mode == 1)
    {
        SendViewport(GetStereoViewport(0));
        m_EyeSelector = 0;
    }
    else if (current == 1)
    {
        // Leaving mode 1 brings back the viewport that SetViewport may have held back, and no eye
        // is current any more, even if the new mode is 2.
        SendViewport(m_WorkingViewport);
        SetStereoMode(mode);
        m_EyeSelector = kD3D11NoEye;
        return;
    }
    else if (current == 2)
    {
        m_EyeSelector = 0;
    }
    SetStereoMode(mode);
}

void D3D11GraphicsDevice::SetStereoRenderingMode(int32_t mode)
{
    if (mode != GetStereoMode())
        ApplyStereoMode(mode);
}

void D3D11GraphicsDevice::SuspendStereo()
{
    const int32_t mode = GetStereoMode();
    if (mode == 0)
        return;
    // The base keeps the suspended mode; the switch itself goes through the
    // eye set-up like any other.
    GraphicsDevice::SuspendStereo();
    // Makes the old mode current again, so that ApplyStereoMode(0) sees what it is leaving. From
    // mode 1 that is what restores the working viewport.
    SetStereoMode(mode);
    ApplyStereoMode(0);
}

void D3D11GraphicsDevice::ResumeStereo()
{
    // Read before the base call, which may change the stored mode.
    const int32_t mode = GetSuspendedStereoMode();
    if (mode == 0)
        return;
    GraphicsDevice::ResumeStereo();
    // Resuming then runs as an entry from mode 0, without the steps for leaving another mode.
    SetStereoMode(0);
    ApplyStereoMode(mode);
}

void D3D11GraphicsDevice::SetEyeViewport(int32_t eye, const RectInt& rect)
{
    GraphicsDevice::SetStereoViewport(eye, rect);
    const int32_t mode = GetStereoMode();
    // Applying the current mode again sends the new rectangle in mode 1 and also sets the selector
    // back to eye 0.
    if (mode == 1 || mode == 2)
        ApplyStereoMode(mode);
}

void D3D11GraphicsDevice::SetScissorRectPair(const RectInt& first, const RectInt& second)
{
    EnableScissor();
    // Stored as given, without a flip, for NextEye to send; the rectangle that GetScissorRect
    // returns is not touched.
    m_EyeScissorRects[0] = first;
    m_EyeScissorRects[1] = second;
    // With no eye current (selector 2) the left eye's rectangle stands.
    SendScissorRect(m_EyeScissorRects[m_EyeSelector == 1 ? 1 : 0]);
}

void D3D11GraphicsDevice::SetStereoEyeMask(uint32_t mask)
{
    m_EyeMask = mask;
}

void D3D11GraphicsDevice::NextEye()
{
    // From no eye the left one comes next, as a draw counts no eye as the right.
    const int32_t eye = m_EyeSelector == 0 ? 1 : 0;
    m_EyeSelector = eye;
    SendViewport(GetStereoViewport(eye));
    if (m_ScissorEnabled)
        SendScissorRect(m_EyeScissorRects[eye]);
    // Constant buffers are uploaded again with the new eye's index, so that the next draw reads
    // that eye's values. Stage 0 is left out.
    for (int stage = 1; stage < kD3D11StageCount; ++stage)
    {
        const DynamicArray<D3D11ConstantBuffer*>& buffers = m_StageConstantBuffers[stage];
        if (buffers.size() != 0)
            m_ConstantBuffers.UploadAndBind(buffers.data(), int32_t(buffers.size()), eye, true);
    }
}

void D3D11GraphicsDevice::ApplySRGBWrite()
{
    if (m_SRGBWriteRequested == m_SRGBWriteApplied)
        return;
    // Noted as applied first, so further calls do nothing until the request changes again.
    m_SRGBWriteApplied = m_SRGBWriteRequested;
    // The bound targets' views change with the colour space.
    SetD3D11SRGBWrite(m_SRGBWriteApplied);
    RebindD3D11RenderTargets(m_TextureStore);
}

void D3D11GraphicsDevice::SetRenderTargets(RenderSurface* color, RenderSurface* depth)
{
    // Zeroed fields mean mip 0, slice 0 and no flags, so the bind is not forced.
    RenderTargetSetup targets = {};
    targets.colors[0] = color;
    targets.depth = depth;
    targets.colorCount = 1;
    targets.cubeFace = -1;
    SetRenderTargetsDesc(targets);
}

void D3D11GraphicsDevice::SetRenderTargetsDesc(const RenderTargetSetup& targets)
{
    // Comes first so that the new targets are bound with the colour space already switched.
    ApplySRGBWrite();
    const int32_t count = std::clamp(targets.colorCount, 0, kMaxRenderTargets);
    const bool force = (targets.flags & kD3D11ForceTargetBind) != 0;
    if (SetD3D11RenderTargets(count, targets.colors, targets.depth, targets.mipLevel, targets.cubeFace,
                              targets.depthSlice, m_TextureStore, force))
    {
        // A new target takes the blend state afresh at the next set.
        m_CurrentBlend = nullptr;
        m_AppliedBlend = nullptr;
    }
    if (GetStereoMode() != 0)
        ApplyStereoMode(GetStereoMode());
}

void D3D11GraphicsDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    out = GetBoundD3D11Color(index);
    // Only index 0 falls back to the base class; other unbound indices stay null.
    if (!out && index == 0)
        GraphicsDevice::GetActiveColorSurface(out, 0);
}

void D3D11GraphicsDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    out = GetBoundD3D11Depth();
    // A bound colour target without depth reports null; the base class is asked only when no
    // colour is bound either.
    if (!out && GetBoundD3D11ColorCount() == 0)
        GraphicsDevice::GetActiveDepthSurface(out);
}

int32_t D3D11GraphicsDevice::GetActiveColorSurfaceCount()
{
    const int32_t count = GetBoundD3D11ColorCount();
    // At least 1, in keeping with the fallback for index 0 in GetActiveColorSurface.
    return count > 0 ? count : 1;
}
