#include "core/log/LogMessage.h"
#include "core/sync/ThreadIdentity.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/plugins/NativePlugins.h"
#include "images/TextureFormat.h"

namespace
{

constexpr int kPluginEventBeforeReset = 2;
constexpr int kPluginEventAfterReset = 3;

void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

void ReleaseReference(void*& object)
{
    if (object)
        static_cast<IUnknown*>(object)->Release();
    object = nullptr;
}

// The device's own releases, bracketed by the ownership operations when the
// calling thread does not own the device.
void ReleaseResourcesForResetGuarded(GraphicsDevice& device)
{
    const bool owned = CurrentThreadOwnsGraphicsDevice();
    if (!owned)
        device.AcquireThreadOwnership();
    device.ResetDevice();
    if (!owned)
        device.ReleaseThreadOwnership();
}

} // namespace

bool D3D9GraphicsDevice::IsReadyToRender()
{
    return !m_State.lost;
}

void D3D9GraphicsDevice::ResetDevice()
{
    GetDeviceResourcesLostCallbacks().Invoke();
    DestroyDynamicVertexBuffer();
    // Buffers of the dynamic modes live in the default pool: their next
    // update makes them again.
    ReleaseDynamicBuffers();
    ReleaseFrameQueries();
}

bool D3D9GraphicsDevice::TestDeviceReady()
{
    // Render textures are bound to the back buffer's place first, so nothing
    // bound refers to a surface the reset is about to take away; their GPU
    // objects go before the reset (they are made again when next used).
    RenderSurface* backBuffer[1] = {GetCanonicalBackBufferColour()};
    BindRenderTargets(1, backBuffer, GetCanonicalBackBufferDepth(), 0, -1, false);
    if (IsMainThread())
        ReleaseRenderTextureObjects();
    ResetDevice();
    const bool recovered = RecoverD3D9Device(*this);
    ForgetCachedState();
    return recovered;
}

void ReleaseD3D9BackBufferSurfaces(D3D9GraphicsDevice& device)
{
    for (D3D9RenderSurface* record : {device.GetWindowBackBuffer(), device.GetBackBufferColor(),
                                      device.GetResolveColour(), device.GetBackBufferDepth()})
    {
        ReleaseReference(record->texture);
        ReleaseReference(record->surface);
    }
}

namespace
{

// A colour target of the engine's own at the render size: the intermediate
// target, or its single-sample copy.
bool CreateD3D9ColourSurface(IDirect3DDevice9* d3dDevice, D3D9RenderSurface& record, int32_t samples,
                             D3DFORMAT format)
{
    const HRESULT result =
        d3dDevice->CreateRenderTarget(UINT(record.width), UINT(record.height), format,
                                      SampleCountToMultisampleType(samples), 0, 0, &record.surface, nullptr);
    if (!Succeeded(result))
    {
        Log(FormatString("Creating a %d x %d Direct3D 9 colour target failed (%s).", record.width, record.height,
                         D3D9ErrorText(result)),
            __LINE__);
        record.surface = nullptr;
        return false;
    }
    record.samples = samples;
    record.format = format;
    record.dimension = 2;
    return true;
}

} // namespace

bool AcquireD3D9BackBufferSurfaces(D3D9GraphicsDevice& device)
{
    IDirect3DDevice9* d3dDevice = GetD3D9Device();
    if (!d3dDevice)
        return false;
    const D3D9Api& api = GetD3D9Api();
    const D3DPRESENT_PARAMETERS& params = api.presentParams;
    D3D9RenderSurface& window = *device.GetWindowBackBuffer();
    D3D9RenderSurface& colour = *device.GetBackBufferColor();
    D3D9RenderSurface& resolve = *device.GetResolveColour();
    D3D9RenderSurface& depth = *device.GetBackBufferDepth();
    D3DMULTISAMPLE_TYPE depthSamples = params.multiSampleType;
    DWORD depthQuality = params.multiSampleQuality;
    if (api.usesIntermediateTarget)
    {
        // The swap chain's surface is only the destination of the stretch;
        // the engine renders into a target of the render size.
        d3dDevice->GetRenderTarget(0, &window.surface);
        window.format = params.backBufferFormat;
        const int32_t samples = colour.samples > 1 ? colour.samples : 1;
        if (CreateD3D9ColourSurface(d3dDevice, colour, samples, params.backBufferFormat) && samples > 1)
        {
            resolve.width = colour.width;
            resolve.height = colour.height;
            CreateD3D9ColourSurface(d3dDevice, resolve, 1, params.backBufferFormat);
        }
        depthSamples = SampleCountToMultisampleType(samples);
        depthQuality = 0;
    }
    else
    {
        d3dDevice->GetRenderTarget(0, &colour.surface);
        colour.format = params.backBufferFormat;
    }
    if (!colour.surface)
    {
        Log("The Direct3D 9 back buffer has no colour surface; it cannot be used.", __LINE__);
        return false;
    }

    // The swap chain has no depth buffer of its own: this one matches the
    // colour target's size and multisampling.
    const HRESULT result = d3dDevice->CreateDepthStencilSurface(UINT(colour.width), UINT(colour.height),
                                                                api.currentDepthFormat, depthSamples, depthQuality, 1,
                                                                &depth.surface, nullptr);
    if (!Succeeded(result))
        Log(FormatString("Creating the Direct3D 9 back-buffer depth surface failed (%s).", D3D9ErrorText(result)),
            __LINE__);
    depth.width = colour.width;
    depth.height = colour.height;
    depth.format = api.currentDepthFormat;
    depth.kind = kRenderSurfaceDepth;
    depth.engineFormat = kDepthFormat16;
    window.backBuffer = 1;
    colour.backBuffer = 1;
    depth.backBuffer = 1;

    RenderSurface* colours[1] = {&colour};
    device.BindRenderTargets(1, colours, &depth, 0, -1, true);
    d3dDevice->SetRenderState(D3DRS_ZENABLE, 1);
    return true;
}

bool ResetD3D9Device(D3D9GraphicsDevice& device)
{
    IDirect3DDevice9* d3dDevice = GetD3D9Device();
    if (!d3dDevice)
        return false;
    D3D9Api& api = GetD3D9Api();
    Log("Resetting the Direct3D 9 device.", __LINE__);
    ReleaseD3D9BackBufferSurfaces(device);
    device.ReleaseDisplaySwapChains();
    NotifyPluginsOfDeviceEvent(d3dDevice, kDeviceTypeDirect3D9, kPluginEventBeforeReset);
    // The runtime may write into the parameters it is given.
    D3DPRESENT_PARAMETERS params = api.presentParams;
    const HRESULT result = d3dDevice->Reset(&params);
    bool reset = false;
    if (result == D3DERR_DEVICELOST)
    {
        Log("The Direct3D 9 device was lost again while it was being reset.", __LINE__);
        device.SetLost(true);
    }
    else if (!Succeeded(result))
        Log(FormatString("Resetting the Direct3D 9 device failed (%s).", D3D9ErrorText(result)), __LINE__);
    else
    {
        NotifyPluginsOfDeviceEvent(d3dDevice, kDeviceTypeDirect3D9, kPluginEventAfterReset);
        AcquireD3D9BackBufferSurfaces(device);
        device.RecreateDisplaySwapChains();
        reset = true;
    }
    api.presentationWindowed = params.windowed != 0;
    return reset;
}

bool RecoverD3D9Device(D3D9GraphicsDevice& device)
{
    IDirect3DDevice9* d3dDevice = GetD3D9Device();
    if (!d3dDevice)
        return false;
    const HRESULT level = d3dDevice->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST)
    {
        Log("The Direct3D 9 device is still lost.", __LINE__);
        return false;
    }
    if (level == D3DERR_DEVICENOTRESET)
    {
        Log("The Direct3D 9 device can be reset.", __LINE__);
        GraphicsDevice* active = GetActiveGraphicsDevice();
        ReleaseResourcesForResetGuarded(active ? *active : device);
        if (!ResetD3D9Device(device))
            return false;
        device.SetLost(false);
    }
    else if (!Succeeded(level))
        return false;
    Log("The Direct3D 9 device is usable again.", __LINE__);
    // Extra displays whose swap chains an earlier, failed reset let go get
    // them back, also when the runtime needed no reset this time.
    device.RecreateDisplaySwapChains();
    device.SetLost(false);
    return true;
}
