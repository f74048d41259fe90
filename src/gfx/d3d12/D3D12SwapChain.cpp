/*
 * Owns a window's DXGI swap chain and the colour and depth surfaces drawn for it, and carries them
 * through mode changes, resizes and presents. D3D12SetScreenParameters makes the chain with
 * Create, then SetMode fetches the buffers and builds the surfaces around them. In a frame,
 * PrepareForPresent puts the current buffer into its presentable state, Present shows it and
 * AdvanceBuffer moves the surface records on to the next buffer. A change of size has a fixed
 * order: wait for the GPU, drop the buffer references, resize, fetch the buffers again, rebuild
 * the surfaces. Resource pointers in the surface records are either borrowed from m_Buffers or
 * owned textures, and the sample count decides which.
 */
#include "gfx/d3d12/D3D12SwapChain.h"

#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/GraphicsCaps.h"

namespace
{

// Flip-model swap chains do not accept sRGB buffer formats, so the buffers are plain UNORM and
// sRGB writing is chosen by the render target view's format.
constexpr DXGI_FORMAT kBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
// Typeless, so that the same multisampled texture can be viewed as UNORM or as sRGB when the
// colour space changes.
constexpr DXGI_FORMAT kColorTextureFormat = DXGI_FORMAT_R8G8B8A8_TYPELESS;
constexpr DXGI_FORMAT kDepthFormat = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
constexpr UINT kWindowAssociation = DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER;

bool IsLinearColorSpace()
{
    return GetColorSpace() == kColorSpaceLinear;
}

void WaitForDeviceIdle()
{
    if (D3D12GraphicsDevice* device = GetD3D12GraphicsDevice())
        device->Core().WaitForIdle();
}

// The state table is keyed by the resource's address, so an entry has to go before its resource is
// released: a later resource at the same address would otherwise inherit a stale state. Null, or
// no current device, does nothing.
void ForgetState(ID3D12Resource* resource)
{
    if (D3D12DeviceCore* core = GetCurrentD3D12Device(); core && resource)
        core->ForgetResourceState(resource);
}

// Fills in the record except for views.resource, which the caller sets to a borrowed buffer or to
// a texture of its own. Both formats are kept beside the chosen one, so that SetSrgbFlags can
// switch later without rebuilding the surface.
void DescribeColor(D3D12SwapChainSurface& surface, int32_t width, int32_t height, int32_t samples, bool srgb)
{
    D3D12SurfaceViews& views = surface.views;
    views.linearFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    views.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    views.renderTargetView = {};
    views.renderTargetView.Format = DXGI_FORMAT(srgb ? views.srgbFormat : views.linearFormat);
    views.renderTargetView.ViewDimension =
        samples > 1 ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    views.sampleCount = uint32_t(samples);
    views.height = height;
    surface.srgb = srgb;
    surface.width = width;
    surface.height = height;
    surface.samples = samples;
}

} // namespace

D3D12SwapChain::D3D12SwapChain(uint32_t flags) : m_Flags(flags)
{
}

D3D12SwapChain::~D3D12SwapChain()
{
    // Without a chain there are no buffers or surfaces either, as SetMode and Resize return early;
    // only the output reference taken by Create is left to give back.
    if (!m_SwapChain)
    {
        ReleaseD3D12Object(m_Output);
        return;
    }
    // The buffers and textures below are released at once rather than after the frame, so the GPU
    // must have finished with them first.
    WaitForDeviceIdle();
    ReleaseBuffers();
    ReleaseSurfaceResources(m_SampleCount > 1, true);
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreen = {};
    if (D3D12Succeeded(m_SwapChain->GetFullscreenDesc(&fullScreen)) && !fullScreen.Windowed)
        m_SwapChain->SetFullscreenState(FALSE, m_Output);
    ReleaseD3D12Object(m_SwapChain);
    ReleaseD3D12Object(m_Output);
}

// Makes the chain only; the buffers and surfaces come with the first SetMode. Full screen needs
// the request, the chain's flag and an adapter other than WARP, else the chain starts windowed.
bool D3D12SwapChain::Create(void* window, int32_t width, int32_t height, bool fullScreen, IDXGIOutput* output)
{
    IDXGIFactory4* factory = GetDXGIFactory4();
    ID3D12CommandQueue* queue = GetD3D12DirectQueue();
    if (!factory || !queue)
        return false;
    const bool full = fullScreen && (m_Flags & kD3D12SwapChainFullScreenAllowed) && !IsD3D12WarpAdapter();
    m_Created = 1;
    // The new reference is taken before the old one is dropped, so passing the output already held
    // cannot destroy it in between.
    if (output)
        output->AddRef();
    ReleaseD3D12Object(m_Output);
    m_Output = output;

    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.Format = kBufferFormat;
    // Flip-model buffers must be single-sampled. Multisampling therefore takes place in a separate
    // texture that PrepareForPresent resolves into the buffer.
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = kD3D12SwapChainBufferUsage;
    desc.BufferCount = kD3D12SwapChainBufferCount;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    // DXGI takes the tearing flag at present time only from a chain created with it, and
    // ResizeBuffers cannot add it later. GetPresentFlags tests the same support.
    if (IsTearingSupported())
        desc.Flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreenDesc = {};
    fullScreenDesc.Windowed = full ? 0 : 1;

    IDXGISwapChain1* first = nullptr;
    // For Direct3D 12 the first argument is the command queue that presents, not the device.
    const HRESULT result =
        factory->CreateSwapChainForHwnd(queue, window, &desc, full ? &fullScreenDesc : nullptr, output, &first);
    if (!D3D12Succeeded(result) || !first)
    {
        LogFormat("Direct3D 12: the swap chain could not be created (0x%08x)\n", unsigned(result));
        return false;
    }
    // QueryInterface takes a reference of its own, so the first interface is released straight
    // after. On failure m_SwapChain is null, which the end of the function logs and returns as
    // false.
    first->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&m_SwapChain));
    first->Release();
    // Keeps DXGI from reacting to window changes and to Alt+Enter by itself, so that full screen
    // changes through this class's own calls.
    factory->MakeWindowAssociation(window, kWindowAssociation);
    m_FullScreen = full;
    if (full && m_SwapChain)
        m_SwapChain->SetFullscreenState(TRUE, output);
    if (!m_SwapChain)
        LogFormat("Direct3D 12: the swap chain has no IDXGISwapChain3 interface\n");
    return m_SwapChain != nullptr;
}

bool D3D12SwapChain::SetMode(int32_t modeWidth, int32_t modeHeight, int32_t renderWidth, int32_t renderHeight,
                             int32_t refreshNumerator, bool fullScreen, bool stereo, int32_t syncInterval,
                             int32_t requestedSamples, bool firstTime)
{
    if (!m_SwapChain)
        return false;
    m_SyncInterval = syncInterval;
    m_ViewCount = stereo ? 2 : 1;
    const bool allowed = (m_Flags & kD3D12SwapChainFullScreenAllowed) && !IsD3D12WarpAdapter();
    m_FullScreen = fullScreen && allowed;
    const bool linear = IsLinearColorSpace();
    // Read before m_SampleCount is overwritten, because CreateSurfaces must know who owned the old
    // colour resources. Going from 4 samples to 1, the new count alone would suggest borrowed
    // buffers, and the old textures would not be released.
    const bool previousMultisampled = m_SampleCount > 1;
    m_SampleCount = ChooseSampleCount(requestedSamples, linear);
    // Create has just made the chain at the render size and in the right window state, so nothing
    // needs resizing. This path does not bind the back buffer; D3D12SetScreenParameters does that
    // afterwards.
    if (firstTime)
        return GetBuffers() && CreateSurfaces(renderWidth, renderHeight, linear, previousMultisampled);

    DXGI_SWAP_CHAIN_DESC desc = {};
    m_SwapChain->GetDesc(&desc);
    if (m_Created && allowed)
    {
        DXGI_MODE_DESC mode = {};
        mode.Width = UINT(modeWidth);
        mode.Height = UINT(modeHeight);
        mode.RefreshRate = {UINT(refreshNumerator), 1};
        mode.Format = desc.BufferDesc.Format;
        m_SwapChain->ResizeTarget(&mode);
        m_SwapChain->SetFullscreenState(m_FullScreen ? TRUE : FALSE, m_FullScreen ? m_Output : nullptr);
        // The second call, with a zero refresh rate, follows DXGI's advice for full-screen
        // changes: it leaves the mode as it is but avoids refresh rate mismatches after the
        // transition.
        if (m_FullScreen)
        {
            mode.RefreshRate = {0, 0};
            m_SwapChain->ResizeTarget(&mode);
        }
    }
    // ResizeBuffers fails while any reference to a buffer is held, and the GPU may still be using
    // them, so the wait and the release must come first, in this order. The format and flags are
    // passed back as GetDesc gave them, which keeps the tearing flag unchanged.
    WaitForDeviceIdle();
    ReleaseBuffers();
    const HRESULT resized = m_SwapChain->ResizeBuffers(kD3D12SwapChainBufferCount, UINT(renderWidth),
                                                       UINT(renderHeight), desc.BufferDesc.Format, desc.Flags);
    if (!D3D12Succeeded(resized))
        LogFormat("Direct3D 12: the swap chain's buffers could not be resized (0x%08x)\n", unsigned(resized));
    if (!GetBuffers() || !CreateSurfaces(renderWidth, renderHeight, linear, previousMultisampled))
        return false;
    SetSrgbFlags(linear);
    MakeBackBuffer();
    return true;
}

void D3D12SwapChain::Resize(int32_t width, int32_t height)
{
    if (!m_SwapChain)
        return;
    const bool linear = IsLinearColorSpace();
    DXGI_SWAP_CHAIN_DESC desc = {};
    m_SwapChain->GetDesc(&desc);
    // Buffers that already have this size are kept, which saves a GPU wait and new textures. Only
    // the colour space may have changed, and that needs no more than other view formats.
    if (desc.BufferDesc.Width == UINT(width) && desc.BufferDesc.Height == UINT(height))
    {
        SetSrgbFlags(linear);
        return;
    }
    WaitForDeviceIdle();
    ReleaseBuffers();
    const HRESULT resized = m_SwapChain->ResizeBuffers(kD3D12SwapChainBufferCount, UINT(width), UINT(height),
                                                       desc.BufferDesc.Format, desc.Flags);
    if (!D3D12Succeeded(resized))
        LogFormat("Direct3D 12: the swap chain's buffers could not be resized (0x%08x)\n", unsigned(resized));
    // The sample count does not change here, so the current one also tells how the old surfaces
    // were owned.
    if (GetBuffers() && CreateSurfaces(width, height, linear, m_SampleCount > 1))
        // The surfaces' resources changed under the same records: bound
        // again.
        MakeBackBuffer();
}

UINT D3D12SwapChain::GetPresentFlags() const
{
    // Tearing is allowed only with a sync interval of 0 and outside exclusive full screen.
    // Interval 1 gives 0; interval 0 gives ALLOW_TEARING in a window where it is supported, and
    // RESTART otherwise, which drops frames still queued.
    if (m_SyncInterval != 0)
        return 0;
    return IsTearingSupported() && !m_FullScreen ? DXGI_PRESENT_ALLOW_TEARING : DXGI_PRESENT_RESTART;
}

HRESULT D3D12SwapChain::Present()
{
    if (!m_SwapChain)
        return kD3D12Fail;
    // Left empty, the parameters mean that the whole buffer is new, with no dirty rectangles or
    // scrolling.
    DXGI_PRESENT_PARAMETERS parameters = {};
    const HRESULT result = m_SwapChain->Present1(UINT(m_SyncInterval), GetPresentFlags(), &parameters);
    if (!D3D12Succeeded(result))
        LogFormat("Direct3D 12: presenting failed (0x%08x)\n", unsigned(result));
    return result;
}

void D3D12SwapChain::PrepareForPresent(D3D12CommandContext& context)
{
    ID3D12Resource* buffer = m_SwapChain ? m_Buffers[m_CurrentBuffer] : nullptr;
    if (!buffer)
        return;
    // A resolve needs its source and destination in these two states. The format is named
    // explicitly because the texture is typeless and the resolve needs a typed one. With a single
    // sample the frame was drawn straight into the buffer, so only the transition to PRESENT
    // remains.
    if (m_SampleCount > 1 && m_Color[0].views.resource)
    {
        context.SetResourceState(m_Color[0].views.resource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        context.SetResourceState(buffer, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        const uint32_t format = m_Color[0].srgb ? m_Color[0].views.srgbFormat : m_Color[0].views.linearFormat;
        context.GetCommandList()->ResolveSubresource(buffer, 0, m_Color[0].views.resource, 0, DXGI_FORMAT(format));
    }
    context.SetResourceState(buffer, D3D12_RESOURCE_STATE_PRESENT);
}

void D3D12SwapChain::AdvanceBuffer()
{
    if (!m_SwapChain)
        return;
    // Follows the flip order by counting instead of asking DXGI: with three buffers, 2 is followed
    // by (2 + 1) % 3 = 0. GetBuffers sets the index from DXGI whenever the buffers are fetched.
    m_CurrentBuffer = (m_CurrentBuffer + 1) % kD3D12SwapChainBufferCount;
    for (int view = 0; view < m_ViewCount; ++view)
    {
        // The record that borrows the buffer is the presentation surface with multisampling and
        // the colour surface without. The multisampled texture and the depth surface stay the same
        // from frame to frame.
        D3D12SwapChainSurface& holder = m_SampleCount > 1 ? m_Presentation[view] : m_Color[view];
        holder.views.resource = m_Buffers[m_CurrentBuffer];
    }
    MakeBackBuffer();
}

void D3D12SwapChain::MakeBackBuffer()
{
    if (D3D12GraphicsDevice* device = GetD3D12GraphicsDevice())
        device->SetBackBufferViews(&m_Color[0].views, &m_Depth[0].views);
}

// Each successful GetBuffer adds a reference that ReleaseBuffers gives back. If a later buffer
// fails, the earlier ones stay in m_Buffers and are released from there.
bool D3D12SwapChain::GetBuffers()
{
    for (int i = 0; i < kD3D12SwapChainBufferCount; ++i)
    {
        const HRESULT result =
            m_SwapChain->GetBuffer(UINT(i), __uuidof(ID3D12Resource), reinterpret_cast<void**>(&m_Buffers[i]));
        if (!D3D12Succeeded(result) || !m_Buffers[i])
        {
            LogFormat("Direct3D 12: swap-chain buffer %d cannot be had (0x%08x)\n", i, unsigned(result));
            m_Buffers[i] = nullptr;
            return false;
        }
        // Swap-chain buffers start out in the PRESENT state; the table needs this as the starting
        // point for their first transition.
        RegisterResourceState(m_Buffers[i], D3D12_RESOURCE_STATE_PRESENT);
    }
    // After a resize the chain need not continue at the index used before, so it is read anew.
    m_CurrentBuffer = int32_t(m_SwapChain->GetCurrentBackBufferIndex());
    return true;
}

void D3D12SwapChain::ReleaseBuffers()
{
    for (ID3D12Resource*& buffer : m_Buffers)
    {
        if (!buffer)
            continue;
        // The records that held it hold nothing now.
        for (int view = 0; view < 2; ++view)
            for (D3D12SwapChainSurface* surface : {&m_Color[view], &m_Presentation[view]})
                if (surface->views.resource == buffer)
                    surface->views.resource = nullptr;
        ForgetState(buffer);
        ReleaseD3D12Object(buffer);
    }
}

// The multisampled argument describes the surfaces being released, not those to come. When it is
// false, the colour records merely borrow buffers that ReleaseBuffers owns, so they are cleared
// without a release.
void D3D12SwapChain::ReleaseSurfaceResources(bool multisampled, bool idle)
{
    auto let = [idle](ID3D12Resource* resource) {
        ForgetState(resource);
        if (idle)
            resource->Release();
        else
            ReleaseWhenGpuDone(resource);
    };
    // Both views are visited whatever m_ViewCount says: SetMode has already stored the new count,
    // and a change from stereo to mono would otherwise leave view 1's textures behind.
    for (int view = 0; view < 2; ++view)
    {
        if (multisampled && m_Color[view].views.resource)
            let(m_Color[view].views.resource);
        m_Color[view].views.resource = nullptr;
        if (m_Depth[view].views.resource)
            let(m_Depth[view].views.resource);
        m_Depth[view].views.resource = nullptr;
        m_Presentation[view].views.resource = nullptr;
    }
}

bool D3D12SwapChain::CreateSurfaces(int32_t width, int32_t height, bool linear, bool previousMultisampled)
{
    // Must come before the records are refilled, since depth.views is reset below and the pointer
    // to the old texture would be lost.
    ReleaseSurfaceResources(previousMultisampled, false);
    ID3D12Resource* buffer = m_Buffers[m_CurrentBuffer];
    // Given to the depth texture as its optimized clear value; clearing to the same depth 1 and
    // stencil 0 is the fast path.
    D3D12_CLEAR_VALUE depthClear = {};
    depthClear.Format = kDepthFormat;
    depthClear.DepthStencil.Depth = 1.0f;
    depthClear.DepthStencil.Stencil = 0;
    for (int view = 0; view < m_ViewCount; ++view)
    {
        D3D12SwapChainSurface& color = m_Color[view];
        DescribeColor(color, width, height, m_SampleCount, linear);
        // Borrowed without an added reference: m_Buffers keeps the buffer alive, and
        // ReleaseBuffers clears this pointer before letting the buffer go.
        if (m_SampleCount == 1)
            color.views.resource = buffer;
        else
        {
            color.views.resource = CreateCommittedTexture2D(kColorTextureFormat, uint32_t(width), uint32_t(height),
                                                            uint32_t(m_SampleCount),
                                                            D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                                            D3D12_RESOURCE_STATE_RENDER_TARGET);
            // Without its texture the surface would bind nothing: the mode
            // fails, and the display set-up tries its next one.
            if (!color.views.resource)
                return false;
            RegisterResourceState(color.views.resource, D3D12_RESOURCE_STATE_RENDER_TARGET);
            DescribeColor(m_Presentation[view], width, height, 1, linear);
            m_Presentation[view].views.resource = buffer;
        }

        D3D12SwapChainSurface& depth = m_Depth[view];
        depth.views = {};
        depth.views.depthStencilView.Format = kDepthFormat;
        depth.views.depthStencilView.ViewDimension =
            m_SampleCount > 1 ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
        depth.views.sampleCount = uint32_t(m_SampleCount);
        depth.views.height = height;
        depth.width = width;
        depth.height = height;
        depth.samples = m_SampleCount;
        depth.views.resource = CreateCommittedTexture2D(kDepthFormat, uint32_t(width), uint32_t(height),
                                                        uint32_t(m_SampleCount), D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                                        D3D12_RESOURCE_STATE_DEPTH_WRITE, &depthClear);
        if (!depth.views.resource)
            return false;
        RegisterResourceState(depth.views.resource, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    }
    return true;
}

// Changes only the view formats, never a resource, which works because the stored texels are the
// same for both formats.
void D3D12SwapChain::SetSrgbFlags(bool linear)
{
    for (int view = 0; view < 2; ++view)
    {
        for (D3D12SwapChainSurface* surface : {&m_Color[view], &m_Presentation[view]})
        {
            surface->srgb = linear;
            surface->views.renderTargetView.Format =
                DXGI_FORMAT(linear ? surface->views.srgbFormat : surface->views.linearFormat);
        }
    }
}

int32_t ChooseSampleCount(int32_t requested, bool linear)
{
    int32_t count = requested;
    // -1 takes the count from the current quality level, or 1 when there are no levels.
    if (count == -1)
    {
        const QualityLevels* levels = GetQualityLevels();
        count = levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().backBufferSamples : 1;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t mask = linear ? caps.renderTextureSampleCountsAlt[0] : caps.renderTextureSampleCounts[0];
    // Bit n of the mask stands for n samples. With bits 1, 2 and 4 set, a request for 8 passes
    // over 7, 6 and 5 and stops at 4. The test against 32 comes first because shifting a 32-bit
    // value that far is undefined. A count of 1 is accepted without looking at the mask, and 0 or
    // less becomes 1.
    while (count > 1 && (count >= 32 || !(mask & (1u << count))))
        --count;
    return count < 1 ? 1 : count;
}

bool D3D12SetScreenParameters(void* window, int32_t windowWidth, int32_t windowHeight, int32_t renderWidth,
                              int32_t renderHeight, int32_t refreshNumerator, bool fullScreen, bool stereo,
                              int32_t syncInterval, int32_t requestedSamples, int32_t* outputs)
{
    // Written before anything can fail, so the caller gets these values even when the result is
    // false.
    if (outputs)
    {
        outputs[0] = 4;
        outputs[1] = 4;
        outputs[2] = 4;
        outputs[3] = 0;
    }
    D3D12GraphicsDevice* device = GetD3D12GraphicsDevice();
    if (!device)
        return false;
    D3D12SwapChain* chain = device->GetMainSwapChain();
    const bool created = chain == nullptr;
    if (created)
    {
        chain = NewTagged<D3D12SwapChain>(kGraphicsDeviceCategory, kD3D12SwapChainFullScreenAllowed);
        if (!chain->Create(window, renderWidth, renderHeight, fullScreen, GetD3D12Output()))
        {
            // The chain has not been handed to the device yet, so it is deleted here, and the next
            // call starts again from creation.
            DeleteTagged(chain, kGraphicsDeviceCategory);
            return false;
        }
        // From here on the device has the chain, even if SetMode fails below; a later call then
        // finds it and takes the resizing path instead of the first-time one.
        device->SetMainSwapChain(chain);
    }
    if (!chain->SetMode(windowWidth, windowHeight, renderWidth, renderHeight, refreshNumerator, fullScreen, stereo,
                        syncInterval, requestedSamples, created))
        return false;
    // The window's first frame is drawn into its buffers.
    if (created)
        chain->MakeBackBuffer();
    return true;
}

// A failure is only logged, as there is no result to return; without a device the call does
// nothing.
void D3D12ResizeSwapChain(int32_t width, int32_t height)
{
    if (D3D12GraphicsDevice* device = GetD3D12GraphicsDevice())
    {
        if (D3D12SwapChain* chain = device->GetMainSwapChain())
            chain->Resize(width, height);
        else if (!device->ResizeOffscreenBackBuffer(width, height))
            LogFormat("Direct3D 12: the off-screen back buffer of %d x %d could not be made\n", int(width), int(height));
    }
}
