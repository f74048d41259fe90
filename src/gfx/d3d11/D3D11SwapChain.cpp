/*
 * Owns the window's swap chain and the colour, depth and present surfaces around it, all described
 * by one static state record. Setting the screen parameters picks a sample count and a layout,
 * makes or resizes the chain, then wraps its buffers in views and binds them. The layout decides
 * whether drawing goes straight into the chain's buffers or into the engine's own surfaces, and
 * the surface getters hide that choice from callers. The device must be attached first. Whatever
 * refers to the chain's buffers has to be released before the chain is resized or destroyed.
 */
#include "gfx/d3d11/D3D11SwapChain.h"

#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"

#include <cstdio>
#include <cstring>

// A request of -1 takes the quality level's count, limited by what video memory allows at the
// render size. Other requests skip that limit and are only lowered to a supported count.
int32_t ChooseD3D11BackBufferSampleCount(int32_t requested, int32_t renderWidth, int32_t renderHeight, bool linear)
{
    int32_t count = requested;
    if (count == -1)
    {
        const QualityLevels* levels = GetQualityLevels();
        const int32_t wanted = levels ? levels->GetCurrentLevel().backBufferSamples : 0;
        count = ClampAntiAliasingToVideoMemory(renderWidth, renderHeight, 4, 4, 4, wanted);
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t mask = linear ? caps.renderTextureSampleCountsAlt[0] : caps.renderTextureSampleCounts[0];
    // Bit n of the mask stands for n samples. With bits 1, 2 and 4 set (mask 22), a request of 8
    // steps down through 7, 6 and 5 to 4. Counts of 32 and more are rejected before the shift,
    // which would be undefined for a 32-bit value.
    while (count > 1 && (count >= 32 || (mask & (1u << count)) == 0))
        --count;
    // Zero and negative requests never enter the loop and become 1 here, so the result can be used
    // directly as a sample count.
    return count < 1 ? 1 : count;
}

// Decides whether the chain's buffers can be drawn into directly. Only the last case passes the
// sample count on to the chain; the others leave multisampling to the engine's own surface.
D3D11SwapChainLayout ChooseD3D11SwapChainLayout(int32_t windowWidth, int32_t windowHeight, int32_t renderWidth,
                                                int32_t renderHeight, bool stereo, int32_t samples)
{
    // A 1920x1080 window rendered at 1280x720 with 4 samples gets a single-sampled chain of window
    // size, while the 4 samples stay with the 1280x720 surface.
    if (windowWidth != renderWidth || windowHeight != renderHeight)
        return {true, true, 1};
    // Stereo output uses a flip-model chain, whose buffers cannot be multisampled, so the samples
    // need a surface of their own even when the sizes agree.
    if (stereo && samples > 1)
        return {false, true, 1};
    return {false, false, samples};
}

// ---- The swap chain and the window's surfaces ----

namespace
{

constexpr DXGI_FORMAT kBackBufferFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr DXGI_FORMAT kBackBufferFormatSRGB = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
// The device's depth format for the window: 24-bit depth with stencil.
constexpr int32_t kBackBufferDepthKind = 2;

// The arrays have one element per view: index 0 alone for mono, 0 and 1 for stereo. Their
// addresses are handed out to callers, and they stay fixed because the record is static.
struct SwapChainState
{
    // The back end's device object: the screen entries may be handed the
    // render thread's client device instead, which has no texture store.
    D3D11GraphicsDevice* device = nullptr;
    int32_t syncInterval = 0;
    bool fullScreen = false;
    // True when the render size differs from the window size; in that case separate is true as
    // well.
    bool scaled = false;
    // When true, mainColor holds the engine's own surfaces and present holds the chain's buffers.
    // When false, mainColor is the chain's buffer and present is unused.
    bool separate = false;
    // A flip-model chain (stereo output) cannot hold sRGB buffers: its
    // buffers are linear and the sRGB conversion is the render-target view's.
    bool flipModel = false;
    // The format the colour space asks for. BufferFormat gives the one the buffers really get,
    // which differs for a flip-model chain.
    DXGI_FORMAT backBufferFormat = kBackBufferFormat;
    // Samples of the chain's buffers, which can be 1 while mainColor has more.
    int32_t swapChainSamples = 1;
    int32_t viewCount = 1;
    D3D11RenderSurface mainColor[2];
    D3D11RenderSurface present[2];
    // A single-sampled surface of render size, built only when the picture is scaled and mainColor
    // is multisampled. Both views share it.
    D3D11RenderSurface scaledCopy;
    D3D11DepthSurface depth[2];
};
SwapChainState s_Chain;

int32_t Level()
{
    return GetD3D11FeatureLevelIndex();
}

bool Linear()
{
    return GetColorSpace() == 1;
}

// The text reads like "BackBuffer 1920x1080". A longer one is cut to 95 characters and its
// terminator, and the length passed on leaves the terminator out.
void Name(ID3D11DeviceChild* object, const char* what, int32_t width, int32_t height)
{
    if (!object)
        return;
    char name[96];
    std::snprintf(name, sizeof name, "%s %dx%d", what, width, height);
    object->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(std::strlen(name)), name);
}

D3D11TextureStore* StoreOf(D3D11GraphicsDevice* device)
{
    return device ? &device->GetTextureStore() : nullptr;
}

DXGI_FORMAT BufferFormat()
{
    return s_Chain.flipModel ? kBackBufferFormat : s_Chain.backBufferFormat;
}

// Picks the record that stands for the chain's own buffer. The separate flag must be up to date
// before this is called.
D3D11RenderSurface& SwapChainRecord(int32_t view)
{
    return s_Chain.separate ? s_Chain.present[view] : s_Chain.mainColor[view];
}

// The refresh rate is a fraction, so 60 becomes 60/1.
DXGI_MODE_DESC Mode(int32_t width, int32_t height, int32_t refreshRate)
{
    DXGI_MODE_DESC mode = {};
    mode.width = UINT(width);
    mode.height = UINT(height);
    mode.refreshRate = {UINT(refreshRate), 1};
    mode.format = s_Chain.backBufferFormat;
    return mode;
}

// Sampling the back buffer is asked for from feature level 10 up, the same limit under which
// CreateBackBufferResources makes shader views.
DXGI_USAGE BufferUsage()
{
    return DXGI_USAGE_RENDER_TARGET_OUTPUT | (Level() >= kD3DLevelIndex10_0 ? DXGI_USAGE_SHADER_INPUT : 0u);
}

// On success both slots refer to the same chain, each with its own reference, so both must be
// released. On failure flipModel is cleared again, so the older factory's chain is not given the
// flip-model format.
bool CreateThroughFactory2(ID3D11Device* device, void* window, int32_t width, int32_t height, int32_t refreshRate,
                           bool stereo)
{
    IDXGIFactory2* factory = GetD3D11Factory2();
    if (!factory)
        return false;
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.width = UINT(width);
    desc.height = UINT(height);
    desc.stereo = stereo ? 1 : 0;
    desc.sampleDesc = {UINT(s_Chain.swapChainSamples), 0};
    desc.bufferUsage = BufferUsage();
    // A flip-model chain needs at least two buffers. Later resizes pass the same counts, 2 for
    // stereo and 1 otherwise.
    desc.bufferCount = stereo ? 2 : 1;
    desc.scaling = DXGI_SCALING_STRETCH;
    desc.swapEffect = stereo ? DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL : DXGI_SWAP_EFFECT_DISCARD;
    desc.flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    // Has to be set before BufferFormat is called, which reads it to replace an sRGB format with
    // the linear one.
    s_Chain.flipModel = stereo;
    desc.format = BufferFormat();
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreen = {};
    fullScreen.refreshRate = {UINT(refreshRate), 1};
    // The chain starts windowed even for full screen; the caller switches it once it exists.
    fullScreen.windowed = 1;
    IDXGISwapChain1*& chain1 = D3D11SwapChain1Slot();
    IDXGISwapChain*& chain = D3D11SwapChainSlot();
    if (factory->CreateSwapChainForHwnd(device, window, &desc, &fullScreen, nullptr, &chain1) < 0 || !chain1)
    {
        chain1 = nullptr;
        s_Chain.flipModel = false;
        return false;
    }
    void* plain = nullptr;
    if (chain1->QueryInterface(IID_IDXGISwapChain, &plain) < 0 || !plain)
    {
        SafeRelease(chain1);
        s_Chain.flipModel = false;
        return false;
    }
    chain = static_cast<IDXGISwapChain*>(plain);
    return true;
}

// The fallback for mono output. It leaves the newer interface's slot empty, which
// D3D11ResizeSwapChain reads as not stereo.
bool CreateThroughFactory(ID3D11Device* device, void* window, int32_t width, int32_t height, int32_t refreshRate)
{
    IDXGIFactory* factory = GetD3D11Factory();
    if (!factory)
        return false;
    s_Chain.flipModel = false;
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.bufferDesc = Mode(width, height, refreshRate);
    desc.sampleDesc = {UINT(s_Chain.swapChainSamples), 0};
    desc.bufferUsage = BufferUsage();
    desc.bufferCount = 1;
    desc.outputWindow = window;
    desc.windowed = 1;
    desc.swapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    IDXGISwapChain*& chain = D3D11SwapChainSlot();
    if (factory->CreateSwapChain(device, &desc, &chain) < 0 || !chain)
    {
        chain = nullptr;
        return false;
    }
    return true;
}

void ReleaseSwapChain()
{
    // DXGI does not allow a chain to be released while it is full screen, so it goes back to
    // windowed first. Callers let go of the buffer resources before coming here.
    if (IDXGISwapChain* chain = D3D11SwapChainSlot())
        chain->SetFullscreenState(0, nullptr);
    SafeRelease(D3D11SwapChain1Slot());
    SafeRelease(D3D11SwapChainSlot());
    s_Chain.flipModel = false;
}

// The engine's own surface of the window: a texture id to sample it by, its
// objects and its sampler settings.
bool MakeOwnSurface(D3D11RenderSurface& surface, D3D11GraphicsDevice* device, D3D11TextureStore& store)
{
    // An id the surface already holds is used again, so rebuilding does not take a new one each
    // time.
    if (surface.textureId == 0)
        surface.textureId = device->CreateTextureId(nullptr);
    const bool made = CreateD3D11ColorSurfaceObjects(surface, store);
    store.SetSamplerParams(surface.textureId, 2, 1, 1, 0, 0.0f, false, 1, 2);
    surface.backBuffer = 1;
    return made;
}

} // namespace

int32_t GetD3D11SyncInterval()
{
    return s_Chain.syncInterval;
}

int32_t GetD3D11ViewCount()
{
    return s_Chain.viewCount;
}

bool IsD3D11SwapChainScaled()
{
    return s_Chain.scaled;
}

bool IsD3D11SwapChainSeparate()
{
    return s_Chain.separate;
}

int32_t GetD3D11SwapChainSampleCount()
{
    return s_Chain.swapChainSamples;
}

D3D11RenderSurface* GetMainColorSurface(int32_t view)
{
    // The mask keeps the index within the two elements: view 2 gives 0 and view 3 gives 1.
    return &s_Chain.mainColor[view & 1];
}

D3D11RenderSurface* GetPresentSurface(int32_t view)
{
    return s_Chain.separate ? &s_Chain.present[view & 1] : &s_Chain.mainColor[view & 1];
}

// With scaling, samples are resolved at render size into the copy, because a resolve cannot change
// the size. Without it they can go straight into the present surface.
D3D11RenderSurface* GetResolveTarget(int32_t view)
{
    return s_Chain.scaled ? &s_Chain.scaledCopy : GetPresentSurface(view);
}

D3D11DepthSurface* GetBackBufferDepthSurface(int32_t view)
{
    return &s_Chain.depth[view & 1];
}

int32_t GetD3D11BackBufferFormat()
{
    return s_Chain.mainColor[0].format;
}

// Adds one view to the surface's list, keyed so that the normal and the linear view of the same
// buffer can be told apart. It returns false without adding anything when there is no device or
// texture; a view that fails to be made is still added, as null.
bool CreateBackBufferRenderTargetView(D3D11RenderSurface& surface, int32_t view, bool srgb, bool withoutSRGB,
                                      const char* name)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device || !surface.texture)
        return false;
    D3D11_RENDER_TARGET_VIEW_DESC desc = {};
    desc.format = srgb ? kBackBufferFormatSRGB : kBackBufferFormat;
    if (s_Chain.viewCount == 2)
    {
        desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        // A stereo buffer is one texture with two slices, and each view sees its own: view 1 gets
        // mip 0, first slice 1, one slice.
        desc.texture2DArray = {0, UINT(view), 1};
    }
    else if (surface.samples > 1)
        desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    else
    {
        desc.viewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.texture2D = {0};
    }
    ID3D11RenderTargetView* target = nullptr;
    if (device->CreateRenderTargetView(surface.texture, &desc, &target) < 0)
        target = nullptr;
    // A missing view stays null: the window draws nothing through it.
    surface.views.PushBack({withoutSRGB ? kD3D11LinearViewKey : 0u, target});
    Name(target, name, surface.width, surface.height);
    return target != nullptr;
}

void BindBackBuffer(int32_t view)
{
    D3D11TextureStore* store = StoreOf(s_Chain.device);
    if (!store)
        return;
    RenderSurface* color = &s_Chain.mainColor[view & 1];
    SetD3D11RenderTargets(1, &color, &s_Chain.depth[view & 1], 0, 0, 0, *store, true);
}

// Only the pointer is kept, so the device has to outlive its use here. Setting the screen
// parameters fails until this has been called.
void AttachD3D11SwapChainDevice(D3D11GraphicsDevice* device)
{
    s_Chain.device = device;
}

// Sizes, samples and flags must already be in the records, as they are read here and not worked
// out. The order matters: the chain's buffers and own surfaces come first, then the shader views
// that need their textures, then depth surfaces that copy their sizes, and the binding last.
void CreateBackBufferResources()
{
    IDXGISwapChain* chain = D3D11SwapChainSlot();
    ID3D11Device* d3d = GetD3D11Device();
    D3D11GraphicsDevice* device = s_Chain.device;
    D3D11TextureStore* store = StoreOf(device);
    if (!chain || !d3d || !store)
        return;
    const bool srgb = (s_Chain.mainColor[0].flags & kD3D11SurfaceSRGB) != 0;
    for (int32_t view = 0; view < s_Chain.viewCount; ++view)
    {
        D3D11RenderSurface& record = SwapChainRecord(view);
        void* buffer = nullptr;
        // Both views ask for buffer 0, since stereo slices live in the same texture. Each call
        // adds a reference, so each record owns one and releases it on its own.
        if (chain->GetBuffer(0, IID_ID3D11Texture2D, &buffer) < 0)
            buffer = nullptr;
        // The void pointer holds a texture interface, so it is cast to that type before the
        // conversion to its base. A null from a failed call passes through, and no views are made
        // for it.
        record.texture = static_cast<ID3D11Resource*>(static_cast<ID3D11Texture2D*>(buffer));
        Name(record.texture, "BackBuffer", record.width, record.height);
        // The first view follows the colour space and the second is linear in either case, so one
        // buffer can be written with or without the sRGB conversion.
        CreateBackBufferRenderTargetView(record, view, srgb, false, "BackBuffer view");
        CreateBackBufferRenderTargetView(record, view, false, true, "BackBuffer linear view");
    }
    if (s_Chain.separate)
    {
        for (int32_t view = 0; view < s_Chain.viewCount; ++view)
            MakeOwnSurface(s_Chain.mainColor[view], device, *store);
        const D3D11RenderSurface& main = s_Chain.mainColor[0];
        // The copy receives resolved samples, so it is only built when the main surface has more
        // than one. It takes the render size, not the window's.
        if (s_Chain.scaled && main.samples > 1)
        {
            D3D11RenderSurface& copy = s_Chain.scaledCopy;
            copy.width = main.width;
            copy.height = main.height;
            copy.flags = main.flags;
            copy.format = main.format;
            copy.samples = 1;
            MakeOwnSurface(copy, device, *store);
        }
    }
    if (Level() >= kD3DLevelIndex10_0)
        for (int32_t view = 0; view < s_Chain.viewCount; ++view)
        {
            D3D11RenderSurface& main = s_Chain.mainColor[view];
            // The engine's own surfaces already have theirs.
            if (!main.texture || main.shaderView)
                continue;
            D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
            desc.format = BufferFormat();
            // Only the chain's own stereo buffer is an array. Separate surfaces are one texture
            // per view and take the plain or the multisampled form below.
            if (s_Chain.viewCount == 2 && !s_Chain.separate)
            {
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
                desc.texture2DArray = {0, 1, UINT(view), 1};
            }
            else if (main.samples > 1)
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
            else
            {
                desc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                desc.texture2D = {0, 1};
            }
            if (d3d->CreateShaderResourceView(main.texture, &desc, &main.shaderView) < 0)
                main.shaderView = nullptr;
            Name(main.shaderView, "BackBuffer shader view", main.width, main.height);
        }
    // Size and samples come from the main surface, not from the chain, because Direct3D requires
    // colour and depth bound together to agree in both.
    for (int32_t view = 0; view < s_Chain.viewCount; ++view)
    {
        const D3D11RenderSurface& main = s_Chain.mainColor[view];
        D3D11DepthSurface& depth = s_Chain.depth[view];
        depth.width = main.width;
        depth.height = main.height;
        depth.samples = main.samples;
        depth.dimension = 2;
        depth.backBuffer = 1;
        depth.depthKind = kBackBufferDepthKind;
        CreateD3D11DepthSurfaceObjects(depth, false, false);
    }
    SetCurrentD3D11BackBufferSurfaces(&s_Chain.mainColor[0], &s_Chain.depth[0]);
    BindBackBuffer(0);
}

// Needed before each resize or release of the chain: ResizeBuffers fails while anything still
// refers to a buffer. Calling it with nothing built is expected, as the first screen setup does
// so.
void ReleaseBackBufferResources()
{
    D3D11TextureStore* store = StoreOf(s_Chain.device);
    // Both elements are covered whatever viewCount says, so nothing is left of a second view after
    // a change from stereo to mono.
    for (int32_t view = 0; view < 2; ++view)
    {
        ReleaseD3D11DepthObjects(s_Chain.depth[view]);
        ReleaseD3D11ColorObjects(s_Chain.present[view]);
        D3D11RenderSurface& main = s_Chain.mainColor[view];
        // The store drops its entry while the id is at hand, so that it does not go on mapping the
        // id to a surface whose objects are released next.
        if (store && main.textureId != 0)
            store->ForgetTexture(main.textureId);
        ReleaseD3D11ColorObjects(main);
    }
    if (store && s_Chain.scaledCopy.textureId != 0)
        store->ForgetTexture(s_Chain.scaledCopy.textureId);
    ReleaseD3D11ColorObjects(s_Chain.scaledCopy);
    // The current surfaces are cleared only if they are these ones; a different current surface is
    // left in place.
    if (GetCurrentD3D11BackBufferColor() == &s_Chain.mainColor[0])
        SetCurrentD3D11BackBufferSurfaces(nullptr, nullptr);
    // The context holds references to bound views, and through them to the buffers, so the targets
    // are unbound too. The reset after it stops the target tracking from treating them as still
    // bound.
    if (ID3D11DeviceContext* context = GetD3D11Context())
        context->OMSetRenderTargets(0, nullptr, nullptr);
    ResetD3D11RenderTargets();
}

// Makes the chain on the first call and resizes it on later ones. False means there is no device
// or no chain could be made, and by then the state already holds the new settings.
bool D3D11SetScreenParameters(GraphicsDevice*, void* window, int32_t windowWidth, int32_t windowHeight,
                              int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullScreen,
                              bool stereo, int32_t syncInterval, int32_t samples, int32_t* outputs)
{
    if (!s_Chain.device)
    {
        LogMessage("Direct3D 11: the screen cannot be set without the device", 0, __FILE__, __LINE__, 1);
        return false;
    }
    // The old surfaces go before the state is changed, since the new layout may assign the records
    // differently.
    ReleaseBackBufferResources();
    if (outputs)
    {
        outputs[0] = 4;
        outputs[1] = 4;
        outputs[2] = 4;
        outputs[3] = 0;
    }
    SetBackBufferPlaceholderSize(renderWidth, renderHeight);
    const bool linear = Linear();
    const int32_t count = ChooseD3D11BackBufferSampleCount(samples, renderWidth, renderHeight, linear);
    s_Chain.fullScreen = fullScreen;
    const D3D11SwapChainLayout layout =
        ChooseD3D11SwapChainLayout(windowWidth, windowHeight, renderWidth, renderHeight, stereo, count);
    s_Chain.scaled = layout.scaled;
    s_Chain.separate = layout.separate;
    // ResizeBuffers cannot change the sample count, so a chain with another count is dropped and
    // made again below. The comparison has to come before swapChainSamples is overwritten.
    if (D3D11SwapChainSlot() && s_Chain.swapChainSamples != layout.swapChainSamples)
        ReleaseSwapChain();
    s_Chain.syncInterval = syncInterval;
    s_Chain.swapChainSamples = layout.swapChainSamples;
    s_Chain.backBufferFormat = linear ? kBackBufferFormatSRGB : kBackBufferFormat;
    s_Chain.viewCount = stereo ? 2 : 1;
    for (int32_t view = 0; view < 2; ++view)
    {
        D3D11RenderSurface& main = s_Chain.mainColor[view];
        // Only the sRGB bit changes with the colour space; other flags on the surface are kept.
        main.flags = linear ? (main.flags | kD3D11SurfaceSRGB) : (main.flags & ~kD3D11SurfaceSRGB);
        // The present record gets the window size and the main one the render size. Without a
        // separate surface the layout guarantees that the two sizes are equal and that count is
        // the chain's own sample count, so the main record describes the chain's buffer correctly.
        if (s_Chain.separate)
        {
            D3D11RenderSurface& present = s_Chain.present[view];
            present.width = windowWidth;
            present.height = windowHeight;
            present.samples = s_Chain.swapChainSamples;
            present.backBuffer = 0;
            present.format = 0;
        }
        main.width = renderWidth;
        main.height = renderHeight;
        main.samples = count;
        main.backBuffer = 1;
        main.format = 0;
    }

    ID3D11Device* d3d = GetD3D11Device();
    if (!D3D11SwapChainSlot())
    {
        if (!d3d)
            return false;
        if (!CreateThroughFactory2(d3d, window, windowWidth, windowHeight, refreshRate, stereo))
            D3D11SwapChainSlot() = nullptr;
        if (!D3D11SwapChainSlot())
        {
            // The older factory's description has no stereo field, so there is nothing to fall
            // back to for stereo.
            if (stereo)
            {
                LogMessage("Direct3D 11: stereo output needs a swap chain of the second DXGI factory, which could "
                           "not be made",
                           0, __FILE__, __LINE__, 1);
                return false;
            }
            if (!CreateThroughFactory(d3d, window, windowWidth, windowHeight, refreshRate))
            {
                LogMessage("Direct3D 11: the swap chain could not be made", 0, __FILE__, __LINE__, 1);
                return false;
            }
        }
        // Keeps DXGI from watching the window's messages and from switching modes by itself on
        // Alt+Enter, so full screen changes come through this code.
        if (IDXGIFactory* factory = GetD3D11Factory())
            factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
        if (fullScreen)
            D3D11SwapChainSlot()->SetFullscreenState(1, GetD3D11Output());
    }
    else
    {
        IDXGISwapChain* chain = D3D11SwapChainSlot();
        DXGI_MODE_DESC mode = Mode(windowWidth, windowHeight, refreshRate);
        // The target is resized before the switch so that the chain enters full screen in the
        // wanted mode rather than changing mode again afterwards.
        chain->ResizeTarget(&mode);
        chain->SetFullscreenState(fullScreen ? 1 : 0, fullScreen ? GetD3D11Output() : nullptr);
        if (fullScreen)
        {
            // The second resize, with the refresh rate zeroed, follows the usual DXGI practice for
            // avoiding a mismatched rate after the switch.
            mode.refreshRate = {0, 0};
            chain->ResizeTarget(&mode);
        }
        // Runs after the mode switch, so the buffers match the final window. The mode-switch flag
        // is repeated because the flags given here replace those of the chain.
        chain->ResizeBuffers(UINT(s_Chain.viewCount), UINT(windowWidth), UINT(windowHeight), BufferFormat(),
                             DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    }
    // The calls above can make Windows send the window a size message. If handling it has already
    // rebuilt the resources, building them again would overwrite pointers that still hold
    // references.
    if (!s_Chain.mainColor[0].texture)
        CreateBackBufferResources();
    return true;
}

// Follows a change of the window's size on an existing chain. It does nothing when there is no
// chain yet.
void D3D11ResizeSwapChain(int32_t, int32_t width, int32_t height)
{
    IDXGISwapChain* chain = D3D11SwapChainSlot();
    if (!chain)
        return;
    // A depth texture is the sign that resources have been built.
    if (s_Chain.depth[0].texture)
        ReleaseBackBufferResources();
    bool stereo = false;
    // Stereo is read from the chain itself, so the buffer count matches how it was made. A chain
    // from the older factory has no entry in this slot and counts as mono.
    if (IDXGISwapChain1* chain1 = D3D11SwapChain1Slot())
    {
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        stereo = chain1->GetDesc1(&desc) >= 0 && desc.stereo != 0;
    }
    const DXGI_FORMAT format = s_Chain.flipModel ? kBackBufferFormat : Linear() ? kBackBufferFormatSRGB
                                                                                  : kBackBufferFormat;
    chain->ResizeBuffers(stereo ? 2 : 1, UINT(width), UINT(height), format, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
    // The record is the one standing for the chain's buffer. With separate surfaces the main one
    // keeps its render size, and only the window-sized side changes.
    D3D11RenderSurface& record = SwapChainRecord(0);
    record.width = width;
    record.height = height;
    record.samples = s_Chain.swapChainSamples;
    record.format = 0;
    record.backBuffer = 1;
    CreateBackBufferResources();
    SetBackBufferPlaceholderSize(width, height);
}

// Returns to full screen after the system has taken the chain out of it, if full screen was asked
// for. A failed state query does not count as being full screen, so the switch is still tried.
void D3D11RestoreFullScreen()
{
    IDXGISwapChain* chain = D3D11SwapChainSlot();
    if (!chain || !s_Chain.fullScreen)
        return;
    BOOL inFullScreen = 0;
    if (chain->GetFullscreenState(&inFullScreen, nullptr) >= 0 && inFullScreen)
        return;
    chain->SetFullscreenState(1, GetD3D11Output());
}

// The surfaces go first, as they hold references to the chain's buffers and need the device's
// texture store. The device pointer survives the reset, so the screen can be set up again without
// attaching it anew.
void ForgetD3D11SwapChain()
{
    ReleaseBackBufferResources();
    ReleaseSwapChain();
    D3D11GraphicsDevice* device = s_Chain.device;
    s_Chain = SwapChainState();
    s_Chain.device = device;
}
