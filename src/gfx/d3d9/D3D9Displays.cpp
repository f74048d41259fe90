/*
 * Gives extra monitors their own window and additional Direct3D 9 swap chain, and renders and
 * presents to them. A record in m_Displays, indexed by monitor number, holds the window, the swap
 * chain and its colour and depth surfaces. OpenDisplay builds the window and then the chain,
 * SetActiveDisplay makes the pair of surfaces the render target, and PresentExtraDisplays shows
 * them and rebinds the main back buffer. Around a device reset the chains are dropped while the
 * windows stay, and RecreateDisplaySwapChains finds the records to rebuild by that difference.
 */
#include "app/quality/QualityLevels.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/d3d9/D3D9Presentation.h"
#include "gfx/device/MatrixStateScope.h"
#include "images/TextureFormat.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include <cstring>

namespace
{

// Popup windows are visible from the start.
constexpr uint32_t kDisplayWindowStyle = 0x90000000u;
constexpr int32_t kShowWindow = 5;
constexpr MemoryCategory kDisplaySurfaceCategory = MemoryCategory(52);

const char* s_DisplayWindowClass = "GannetPlayerWindow";

void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// Swap chains may be made from a thread that does not own the device: the
// ownership operations bracket the call then.
template <class Body> auto WithDeviceOwnership(GraphicsDevice& device, Body body)
{
    // Read once before the call, so that the release below matches the acquire and a thread that
    // already owned the device keeps it.
    const bool owned = CurrentThreadOwnsGraphicsDevice();
    if (!owned)
        device.AcquireThreadOwnership();
    auto result = body();
    if (!owned)
        device.ReleaseThreadOwnership();
    return result;
}

int32_t CurrentAntiAliasing()
{
    // Without quality levels this yields 0, which asks for no multisampling.
    const QualityLevels* levels = GetQualityLevels();
    return levels ? levels->GetCurrentLevel().backBufferSamples : 0;
}

} // namespace

void SetD3D9DisplayWindowClass(const char* name)
{
    // Only the pointer is kept, so the string must outlive later calls of OpenDisplay.
    s_DisplayWindowClass = name;
}

const char* GetD3D9DisplayWindowClass()
{
    return s_DisplayWindowClass;
}

// Expects the record's width, height and window to be set already. A false result can leave the
// swap chain and colour surface in the record; OpenDisplay therefore follows it with
// ReleaseDisplaySwapChain.
bool D3D9GraphicsDevice::CreateDisplaySwapChain(D3D9DisplayRecord& record, int32_t display)
{
    IDirect3D9* d3d = GetD3D9Object();
    IDirect3DDevice9* device = GetD3D9Device();
    if (!d3d || !device)
        return false;
    D3DDISPLAYMODE mode = {};
    d3d->GetAdapterDisplayMode(UINT(display), &mode);
    D3DPRESENT_PARAMETERS& params = record.presentParams;
    // Cleared each time because a record that is rebuilt after a reset still holds the values of
    // its earlier chain.
    params = {};
    params.backBufferWidth = UINT(record.width);
    params.backBufferHeight = UINT(record.height);
    params.backBufferFormat = D3DFMT_A8R8G8B8;
    params.backBufferCount = 1;
    params.swapEffect = D3DSWAPEFFECT_DISCARD;
    params.deviceWindow = record.window;
    // A device supports a single full-screen swap chain, so an extra one is windowed even though
    // its window has the monitor's size.
    params.windowed = 1;
    params.enableAutoDepthStencil = 0;
    params.fullScreenRefreshRate = 0;
    params.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Takes params last, and the back-buffer format and sample type are read back from it below,
    // so the surfaces follow what was really chosen and not the defaults set above.
    ChooseD3D9PresentFormats(record.width, record.height, mode.format, true, 0, CurrentAntiAliasing(), params);

    const HRESULT result =
        WithDeviceOwnership(*this, [&] { return device->CreateAdditionalSwapChain(&params, &record.swapChain); });
    if (!Succeeded(result) || !record.swapChain)
    {
        Log(FormatString("Creating the swap chain of display %d failed (%s).", display, D3D9ErrorText(result)),
            __LINE__);
        record.swapChain = nullptr;
        return false;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    auto* swapChain = static_cast<IDirect3DSwapChain9*>(static_cast<IUnknown*>(record.swapChain));
    if (Succeeded(swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
    {
        record.colour = NewTagged<D3D9RenderSurface>(kDisplaySurfaceCategory);
        if (record.colour)
        {
            std::memset(static_cast<void*>(record.colour), 0, sizeof(D3D9RenderSurface));
            record.colour->kind = kRenderSurfaceColor;
            record.colour->width = record.width;
            record.colour->height = record.height;
            record.colour->samples = 1;
            record.colour->dimension = kTexDim2D;
            record.colour->surface = backBuffer;
            record.colour->format = params.backBufferFormat;
            record.colour->backBuffer = backBuffer ? 1 : 0;
        }
        // The multisample type's number equals its sample count from 2 up: 4 gives a depth surface
        // of 4 samples, while 0 and 1 both give 1.
        const int32_t samples = int32_t(params.multiSampleType);
        record.depth = CreateRenderDepthSurface(0, record.width, record.height, samples > 1 ? samples : 1, kTexDim2D,
                                                kDepthFormat24Stencil, 0);
        if (record.depth)
            record.depth->backBuffer = backBuffer ? 1 : 0;
        // The swap chain keeps its back buffer alive.
        if (backBuffer)
            backBuffer->Release();
    }
    // The depth surface is tried only after the back buffer was fetched, so a null here covers a
    // failure of either step.
    return record.depth != nullptr;
}

// Each part is tested and then nulled, so this also works on a half-built or already released
// record. The window is left to the caller.
void D3D9GraphicsDevice::ReleaseDisplaySwapChain(D3D9DisplayRecord& record)
{
    if (record.depth)
    {
        // Its back-buffer mark would keep the device layer from destroying it.
        record.depth->backBuffer = 0;
        DestroyRenderSurface(record.depth);
    }
    record.depth = nullptr;
    if (record.colour)
        DeleteTagged(record.colour, kDisplaySurfaceCategory);
    record.colour = nullptr;
    if (record.swapChain)
        static_cast<IUnknown*>(record.swapChain)->Release();
    record.swapChain = nullptr;
}

bool D3D9GraphicsDevice::OpenDisplay(int32_t display)
{
    // Display 0 and the primary monitor belong to the main window, and a display that already has
    // a window is refused. The test for display <= 0 comes before the unsigned casts, so a
    // negative number cannot turn into a huge index.
    MonitorRecord* monitor = GetMonitorInfo(display);
    if (!monitor || display <= 0 || monitor->primary || !monitor->active || uint32_t(display) >= m_Displays.size() ||
        m_Displays[uint32_t(display)].window)
        return false;
    D3D9DisplayRecord& record = m_Displays[uint32_t(display)];
    record.width = monitor->nativeWidth;
    record.height = monitor->nativeHeight;
    WindowCreation creation;
    creation.className = s_DisplayWindowClass;
    creation.title = "";
    creation.style = kDisplayWindowStyle;
    creation.x = monitor->left;
    creation.y = monitor->top;
    creation.width = record.width;
    creation.height = record.height;
    creation.onDisplay = true;
    record.window = CreateNativeWindow(creation);
    if (!record.window)
    {
        Log(FormatString("The window of display %d could not be made.", display), __LINE__);
        return false;
    }
    monitor->window = record.window;
    // Needs the window made above, since the swap chain presents into record.window.
    if (!CreateDisplaySwapChain(record, display))
    {
        // Whatever part of the chain was made goes before the window it presents to.
        ReleaseDisplaySwapChain(record);
        DestroyNativeWindow(record.window);
        record.window = nullptr;
        // The monitor must not keep the handle of a window that is gone.
        monitor->window = nullptr;
        return false;
    }
    record.index = display;
    ShowNativeWindow(record.window, kShowWindow);
    return true;
}

bool D3D9GraphicsDevice::SetActiveDisplay(int32_t display)
{
    // FlipHeight reads this, so it must be set before the viewport below. Display 0 returns false
    // but still ends the override, so flipping follows the active colour surface again.
    m_DisplayOverride = display;
    if (display <= 0 || uint32_t(display) >= m_Displays.size() || !m_Displays[uint32_t(display)].window)
        return false;
    D3D9DisplayRecord& record = m_Displays[uint32_t(display)];
    RenderSurface* colour = record.colour;
    SetRenderTargetsFromSurfaces(*this, 1, &colour, record.depth, 0, -1, 0, 0);
    SetViewport({0, 0, record.width, record.height});
    SetInvertProjectionMatrix(false);
    return true;
}

void D3D9GraphicsDevice::BindD3D9BackBuffer()
{
    RenderSurface* colour = &m_BackBufferColour;
    BindRenderTargets(1, &colour, &m_BackBufferDepth, 0, -1, false);
}

void D3D9GraphicsDevice::PresentExtraDisplays()
{
    bool presented = false;
    for (D3D9DisplayRecord& record : m_Displays)
    {
        // The loss flag is tested for each record: once one present reports a loss, the remaining
        // displays are skipped.
        if (!record.swapChain || m_State.lost)
            continue;
        const HRESULT result =
            static_cast<IDirect3DSwapChain9*>(static_cast<IUnknown*>(record.swapChain))->Present(nullptr, nullptr,
                                                                                                 nullptr, nullptr, 0);
        // Each display's present adds its own event query. With two extra displays and the main
        // window that makes three a frame, so a limit of 2 already waits within the frame.
        LimitFramesInFlight();
        if (result == D3DERR_DEVICELOST || result == D3DERR_DRIVERINTERNALERROR)
            m_State.lost = true;
        presented = true;
    }
    // Drawing to an extra display may have left its surfaces bound; what follows expects the main
    // back buffer.
    if (presented)
        BindD3D9BackBuffer();
}

void D3D9GraphicsDevice::ReleaseDisplaySwapChains()
{
    for (D3D9DisplayRecord& record : m_Displays)
        if (record.swapChain)
            ReleaseDisplaySwapChain(record);
}

void D3D9GraphicsDevice::RecreateDisplaySwapChains()
{
    for (uint32_t display = 0; display < m_Displays.size(); ++display)
    {
        D3D9DisplayRecord& record = m_Displays[display];
        // Live chains are skipped, so a second call changes nothing for them; RecoverD3D9Device
        // relies on this when it calls again after a successful reset.
        if (record.window && !record.swapChain)
            CreateDisplaySwapChain(record, int32_t(display));
    }
}

void D3D9GraphicsDevice::DestroyDisplays()
{
    for (uint32_t display = 0; display < m_Displays.size(); ++display)
    {
        D3D9DisplayRecord& record = m_Displays[display];
        ReleaseDisplaySwapChain(record);
        if (record.window)
        {
            DestroyNativeWindow(record.window);
            // The monitor's handle is cleared only if it is still this window's. The comparison
            // needs the old value, so record.window is nulled afterwards.
            if (MonitorRecord* monitor = GetMonitorInfo(int32_t(display)))
                if (monitor->window == record.window)
                    monitor->window = nullptr;
        }
        record.window = nullptr;
    }
    m_Displays.Free();
}
