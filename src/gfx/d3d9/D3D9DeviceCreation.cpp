/*
 * Creates the Direct3D 9 device, gives it its screen parameters and changes them later.
 * CreateD3D9GraphicsDevice starts Direct3D, fills the capability record, builds the device object
 * and hands over to D3D9SetScreenParameters. That function writes the present parameters into the
 * shared D3D9Api state, then creates the Direct3D device if there is none or resets the existing
 * one, and finally records the back-buffer sizes. Capabilities must be filled first, since vertex
 * processing and full-screen multisampling depend on them. The window source has to be set before
 * creation, or the window passed on is null.
 */
#include "app/FatalError.h"
#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/d3d9/D3D9Presentation.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/plugins/NativePlugins.h"
#include "gfx/textures/DisplayManager.h"

#include <cstring>
#include <new>

namespace
{

constexpr int kPluginEventInitialize = 0;
constexpr int kPluginEventBeforeReset = 2;
constexpr int kPluginEventAfterReset = 3;
constexpr uint32_t kHardwareTransformAndLighting = 0x10000;

// The caller passes its own line, so the log entry points at the failing step and not at this
// helper.
void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// An adapter whose description holds this text is a frame-analysis proxy:
// it only works as the last adapter with the reference device type.
bool IsMarkerAdapter(const D3DADAPTER_IDENTIFIER9& identifier)
{
    // One byte longer than the source, so a description that fills its array without a closing
    // null still ends before the search.
    char description[sizeof(identifier.description) + 1];
    std::memcpy(description, identifier.description, sizeof(identifier.description));
    description[sizeof(identifier.description)] = 0;
    return std::strstr(description, kD3D9MarkerAdapterText) != nullptr;
}

// Leaves the new device in the shared state and returns true, or leaves null there and returns
// false. It also settles timer-query support, which FillD3D9Caps cannot do because it runs before
// a device exists. Both the frequency and the timestamp query are needed for that.
bool CreateD3D9DeviceObject(void* window, D3DPRESENT_PARAMETERS& params)
{
    D3D9Api& api = GetD3D9Api();
    UINT adapter = api.adapter;
    D3DDEVTYPE deviceType = api.deviceType;
    const UINT count = api.d3d->GetAdapterCount();
    D3DADAPTER_IDENTIFIER9 identifier = {};
    // Only the last adapter is examined. The count is unsigned, so the test for zero must come
    // before one is subtracted.
    const bool marker = count > 0 && Succeeded(api.d3d->GetAdapterIdentifier(count - 1, 0, &identifier)) &&
                        IsMarkerAdapter(identifier);
    if (marker)
    {
        // Only the local choice changes; the adapter and device type in the shared state stay as
        // they were.
        adapter = count - 1;
        deviceType = D3DDEVTYPE_REF;
    }

    const GraphicsCaps& caps = GetGraphicsCaps();
    const Direct3D9DeviceCaps& deviceCaps = caps.direct3D9.deviceCaps;
    // Hardware vertex processing needs both the transform-and-lighting bit and vertex shader 1.1
    // or later. With either missing, vertices are processed in software.
    DWORD flags = (deviceCaps.devCaps & kHardwareTransformAndLighting) &&
                          D3D9ShaderVersionNumber(deviceCaps.vertexShaderVersion) >= 0x0101
                      ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                      : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (GetGraphicsThreadingMode() == 1)
        flags |= D3DCREATE_MULTITHREADED;
    // Without this flag Direct3D 9 switches the calling thread's floating-point unit to single
    // precision, and double calculations elsewhere on that thread would lose digits.
    flags |= D3DCREATE_FPU_PRESERVE;

    const HRESULT result = api.d3d->CreateDevice(adapter, deviceType, window, flags, &params, &api.device);
    // A success code without a device is treated as a failure too.
    if (!Succeeded(result) || !api.device)
    {
        api.device = nullptr;
        const String text = FormatString(
            "Creating the Direct3D 9 device failed: behaviour 0x%x, swap effect %u, interval 0x%x, %ux%u, "
            "back-buffer format %u, %u back buffers, depth format %u, flags 0x%x (%s).",
            flags, params.swapEffect, params.presentationInterval, params.backBufferWidth, params.backBufferHeight,
            params.backBufferFormat, params.backBufferCount, params.autoDepthStencilFormat, params.flags,
            D3D9ErrorText(result));
        Log(text, __LINE__);
        // There is no fallback for the frame-analysis adapter: failure ends the program with a
        // message, while an ordinary adapter reports false to the caller.
        if (marker)
        {
            AppendFatalErrorText("%s", text.c_str());
            ShowFatalErrorAndExit("The Direct3D 9 device for the frame-analysis adapter could not be created.");
        }
        return false;
    }
    api.presentationWindowed = params.windowed != 0;
    // Asking with no query object only tells whether the type exists.
    GetGraphicsCaps().supportsTimerQueries =
        api.device->CreateQuery(D3DQUERYTYPE_TIMESTAMPFREQ, nullptr) != D3DERR_NOTAVAILABLE &&
        api.device->CreateQuery(D3DQUERYTYPE_TIMESTAMP, nullptr) != D3DERR_NOTAVAILABLE;
    return true;
}

// Resets the existing device for new parameters; loss during the reset is
// not an error (the device is brought back later).
bool ResetForNewParameters(D3D9GraphicsDevice& device)
{
    D3D9Api& api = GetD3D9Api();
    // Remembered because the reset has to happen outside a scene, and the scene is opened again
    // afterwards.
    const bool inScene = device.IsInScene();
    if (inScene)
        device.EndFrame();
    // Direct3D 9 refuses a reset while references to the back-buffer surfaces are held, so they go
    // first.
    ReleaseD3D9BackBufferSurfaces(device);
    // Sent while the device is still intact, so that plug-ins can let go of their own resources
    // before the reset.
    NotifyPluginsOfDeviceEvent(api.device, kDeviceTypeDirect3D9, kPluginEventBeforeReset);
    // Reset may write into its argument; the copy keeps the shared parameters as they were
    // requested.
    D3DPRESENT_PARAMETERS params = api.presentParams;
    const HRESULT result = api.device->Reset(&params);
    if (result == D3DERR_DEVICELOST)
        device.SetLost(true);
    else if (!Succeeded(result))
    {
        Log(FormatString("Resetting the Direct3D 9 device for the new screen failed (%s).", D3D9ErrorText(result)),
            __LINE__);
        return false;
    }
    // Also sent when the device was lost during the reset; any other failure has returned before
    // this.
    NotifyPluginsOfDeviceEvent(api.device, kDeviceTypeDirect3D9, kPluginEventAfterReset);
    api.presentationWindowed = params.windowed != 0;
    // A lost device gets no new scene here, even if one was open before.
    if (inScene && !device.IsLost())
        device.BeginFrame();
    return true;
}

} // namespace

// Width and height are those of the window's back buffer, the render sizes those of the surface
// the engine draws into. Returns false if Direct3D is absent, the desktop mode cannot be read, or
// creating or resetting the device fails. A device lost during the reset still counts as success.
bool D3D9SetScreenParameters(D3D9GraphicsDevice& device, void* window, int32_t width, int32_t height,
                             int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullScreen,
                             int32_t vSyncCount, int32_t sampleRequest, int32_t& colourBytes, int32_t& displayBytes,
                             int32_t& depthBytes, int32_t& sampleCount)
{
    // Set before the first possible return, so the caller reads defined values even after an early
    // failure.
    colourBytes = displayBytes = depthBytes = 4;
    sampleCount = 0;
    if (renderWidth < 1)
        renderWidth = 1;
    if (renderHeight < 1)
        renderHeight = 1;

    D3D9Api& api = GetD3D9Api();
    if (!api.d3d)
        return false;
    // Full screen the adapter shows our mode, not the desktop's.
    if (!api.device || api.presentationWindowed)
    {
        // The desktop format found here goes into the choice of present formats and the display
        // byte count. When the read is skipped in full screen, the mode stored earlier is used.
        const HRESULT result = api.d3d->GetAdapterDisplayMode(api.adapter, &api.desktopMode);
        if (!Succeeded(result))
        {
            Log(FormatString("Reading the Direct3D 9 desktop mode failed (%s).", D3D9ErrorText(result)), __LINE__);
            return false;
        }
    }

    D3DPRESENT_PARAMETERS& params = api.presentParams;
    // Clears what an earlier mode left behind. This is a reference to the shared parameters, which
    // is how ResetForNewParameters gets the new values.
    params = {};
    params.backBufferWidth = UINT(width);
    params.backBufferHeight = UINT(height);
    params.backBufferCount = 1;
    params.swapEffect = D3DSWAPEFFECT_DISCARD;
    params.deviceWindow = window;
    params.windowed = fullScreen ? 0 : 1;
    // Direct3D makes no depth surface by itself, yet the automatic format field still carries the
    // chosen depth format, which is read back below.
    params.enableAutoDepthStencil = 0;
    // Direct3D 9 requires a refresh rate of zero in a window; in full screen zero asks for the
    // default rate.
    params.fullScreenRefreshRate = fullScreen ? UINT(refreshRate) : 0;
    api.depthBound = true;

    if (fullScreen && D3D9Flag(GetGraphicsCaps(), kD3D9NoMultisampleInFullScreen))
        sampleRequest = 1;
    // With a 1920 by 1080 window and rendering at 1280 by 720, the engine draws into a separate
    // surface. The swap chain then asks for one sample, while the requested count goes to that
    // surface.
    api.usesIntermediateTarget = width != renderWidth || height != renderHeight;
    const int32_t swapChainSamples = api.usesIntermediateTarget ? 1 : sampleRequest;
    ChooseD3D9PresentFormats(renderWidth, renderHeight, api.desktopMode.format, !fullScreen, vSyncCount,
                             swapChainSamples, params);

    colourBytes = GetD3D9FormatBits(params.backBufferFormat) / 8;
    displayBytes = GetD3D9FormatBits(api.desktopMode.format) / 8;
    depthBytes = GetD3D9FormatBits(params.autoDepthStencilFormat) / 8;
    // For the non-maskable type the quality level is reported; otherwise the type's own number is
    // the sample count, so four samples give 4 and none gives 0.
    sampleCount = params.multiSampleType == D3DMULTISAMPLE_NONMASKABLE ? int32_t(params.multiSampleQuality)
                                                                        : int32_t(params.multiSampleType);
    api.currentDepthFormat = params.autoDepthStencilFormat;
    // The device layer's depth kind of the back buffer: 1 for 16 bits, 2 for
    // 32, else 0; the threaded wrapper keeps its own copy.
    const int32_t depthBits = GetD3D9FormatBits(params.autoDepthStencilFormat);
    const int32_t depthKind = depthBits == 16 ? 1 : depthBits == 32 ? 2 : 0;
    device.SetBackBufferDepthKind(depthKind);
    // The outer test keeps the lookup from running before a main device exists, as can happen
    // during creation.
    if (GetMainGraphicsDevice())
        if (GraphicsDevice* current = GetGraphicsDeviceOrMain())
            current->SetBackBufferDepthKind(depthKind);

    if (!api.device)
    {
        if (!CreateD3D9DeviceObject(window, params))
            return false;
    }
    else if (!ResetForNewParameters(device))
        return false;

    api.deviceWindow = window;
    D3D9RenderSurface& colour = *device.GetBackBufferColor();
    // Without an intermediate target both names mean the same surface. Its size is then written
    // twice, with equal values, because the window and render sizes match.
    D3D9RenderSurface& windowBuffer = api.usesIntermediateTarget ? *device.GetWindowBackBuffer() : colour;
    windowBuffer.width = width;
    windowBuffer.height = height;
    colour.width = renderWidth;
    colour.height = renderHeight;
    colour.samples = sampleRequest;
    colour.flags = 0;
    colour.dimension = 2;
    // A lost device has no surfaces to fetch yet; the sizes above are recorded all the same.
    if (!device.IsLost())
        AcquireD3D9BackBufferSurfaces(device);
    if (api.usesIntermediateTarget)
    {
        // The window shows a black frame with the first picture stretched
        // into it until the engine presents its own.
        D3D9RenderSurface& target = *device.GetWindowBackBuffer();
        IDirect3DDevice9* d3dDevice = GetD3D9Device();
        // After a loss the surfaces may be absent, and the first picture is then skipped without
        // failing the call.
        if (d3dDevice && target.surface && colour.surface)
        {
            d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            d3dDevice->StretchRect(colour.surface, nullptr, target.surface, nullptr, D3DTEXF_LINEAR);
        }
    }
    return true;
}

// Returns a working device or null, and a failure after Direct3D has started also shuts it down
// again. The object lives in tagged memory, so it must be ended by an explicit destructor call and
// FreeTagged, not by delete.
GraphicsDevice* CreateD3D9GraphicsDevice(bool useReferenceDevice)
{
    if (!InitializeD3D9(useReferenceDevice ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL))
        return nullptr;
    FillD3D9Caps(GetGraphicsCaps());
    void* memory = AllocateTagged(sizeof(D3D9GraphicsDevice), kGraphicsDeviceCategory, 16, __FILE__, __LINE__);
    if (!memory)
    {
        // No device object exists yet whose destructor could do this.
        ShutdownD3D9();
        return nullptr;
    }
    D3D9GraphicsDevice* device = new (memory) D3D9GraphicsDevice();

    void* window = GetD3D9DeviceWindow();
    int32_t width = 0;
    int32_t height = 0;
    if (DisplayManager* display = GetDisplayManager())
    {
        width = display->GetWidth();
        height = display->GetHeight();
    }
    // With no display manager, or one without a usable size, the desktop size is taken.
    if (width <= 0 || height <= 0)
    {
        D3DDISPLAYMODE mode = {};
        GetD3D9Object()->GetAdapterDisplayMode(GetD3D9Api().adapter, &mode);
        width = int32_t(mode.width);
        height = int32_t(mode.height);
    }
    int32_t colourBytes, displayBytes, depthBytes, samples;
    // Equal window and render sizes mean that the first setup has no intermediate target. It is
    // windowed, with a vertical sync count and sample request of zero.
    if (!D3D9SetScreenParameters(*device, window, width, height, width, height, 0, false, 0, 0, colourBytes,
                                 displayBytes, depthBytes, samples))
    {
        // The destructor lets go of Direct3D 9 as well.
        device->~D3D9GraphicsDevice();
        FreeTagged(memory, kGraphicsDeviceCategory);
        return nullptr;
    }
    // Only a device that exists is announced to the plug-ins.
    NotifyPluginsOfDeviceEvent(GetD3D9Device(), kDeviceTypeDirect3D9, kPluginEventInitialize);
    return device;
}

namespace
{

// Null until a source is set; GetD3D9DeviceWindow then returns null.
void* (*s_DeviceWindowSource)() = nullptr;

} // namespace

void SetD3D9DeviceWindowSource(void* (*source)())
{
    s_DeviceWindowSource = source;
}

void* GetD3D9DeviceWindow()
{
    // The source is asked on each call and its answer is not kept, so a changed window shows up at
    // the next call.
    return s_DeviceWindowSource ? s_DeviceWindowSource() : nullptr;
}
