/*
 * Opens and closes the extra windows, swap chains and render surfaces through which the device
 * draws to monitors other than the main one. The records live in the device's display-output
 * array, which is indexed by monitor number and must be sized before an output is created.
 * Creation fills one record step by step, and a failure after the window exists hands the
 * part-filled record to the same closing routine that shutdown uses. The window class is shared
 * between outputs, so it is registered on demand and dropped once no record holds a window.
 */
#include "gfx/d3d11/D3D11DisplayOutputs.h"

#include "app/quality/QualityLevels.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d/DxgiAdapters.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include <algorithm>

namespace
{

constexpr const char* kDisplayWindowClass = "GannetD3D11Display";
constexpr const char* kDisplayWindowTitle = "Gannet";
// A popup window, visible from the start.
constexpr uint32_t kDisplayWindowStyle = 0x90000000u;
constexpr int32_t kShowWindow = 5;
constexpr MemoryCategory kDisplaySurfaceCategory = MemoryCategory(52);
constexpr int32_t kDepthKind24Stencil = 2;

// Registered with the first output window, let go with the last.
bool s_ClassRegistered = false;

bool RegisterDisplayClass()
{
    // A failed registration leaves the flag false, so the next output tries again.
    if (!s_ClassRegistered)
    {
        WindowClassDescription description;
        description.name = kDisplayWindowClass;
        description.procedure = DefaultWindowProcedure;
        s_ClassRegistered = RegisterWindowClass(description) != 0;
    }
    return s_ClassRegistered;
}

// Reads the window fields of the device's records, so a closed output must have its record cleared
// before this runs. If unregistering fails, the flag stays true and the class is taken as still
// registered.
void UnregisterDisplayClassWhenUnused(const D3D11GraphicsDevice& device)
{
    for (const D3D11DisplayOutput& output : device.GetDisplayOutputs())
        if (output.window)
            return;
    if (s_ClassRegistered && UnregisterWindowClass(kDisplayWindowClass, nullptr))
        s_ClassRegistered = false;
}

int32_t CurrentSampleCount()
{
    // With no quality levels, or a setting of 0, this gives 1, the smallest sample count a swap
    // chain accepts; a setting of 4 passes through as 4.
    const QualityLevels* levels = GetQualityLevels();
    const int32_t samples = levels ? levels->GetCurrentLevel().backBufferSamples : 0;
    return samples > 0 ? samples : 1;
}

void ForgetWindowOfMonitor(int32_t index, void* window)
{
    // The comparison leaves the monitor's entry alone when it already names a different window.
    if (MonitorRecord* monitor = GetMonitorInfo(index); monitor && monitor->window == window)
        monitor->window = nullptr;
}

// Everything an output holds, released in the reverse of its making; the
// record is cleared. The depth surface's back-buffer mark would keep the
// device layer from destroying it.
void CloseOutput(D3D11GraphicsDevice& device, D3D11DisplayOutput& output, int32_t index)
{
    if (output.depth)
    {
        output.depth->backBuffer = 0;
        device.DestroyRenderSurface(output.depth);
    }
    if (output.colour)
    {
        // The colour record was made with NewTagged in this category and is freed the same way,
        // while the depth surface came from the device and goes back through it.
        ReleaseD3D11ColorObjects(*output.colour);
        DeleteTagged(output.colour, kDisplaySurfaceCategory);
    }
    if (output.swapChain)
    {
        // DXGI does not allow a swap chain to be released while it is full screen, so it is
        // switched to windowed first.
        output.swapChain->SetFullscreenState(0, nullptr);
        output.swapChain->Release();
    }
    if (output.window)
    {
        // The monitor table lets go of the handle first, so that it is not left naming a destroyed
        // window.
        ForgetWindowOfMonitor(index, output.window);
        DestroyNativeWindow(output.window);
    }
    // The null window marks the slot as free: creation refuses a record that has a window, and the
    // class check counts such a record as a user.
    output = D3D11DisplayOutput{};
}

} // namespace

void ResizeD3D11DisplayOutputs(D3D11GraphicsDevice& device)
{
    DynamicArray<D3D11DisplayOutput>& outputs = device.GetDisplayOutputs();
    // A negative count is raised to 0, since -1 cast to unsigned would ask for 4294967295 records.
    outputs.ResizeInitialized(uint32_t(std::max(GetMonitorCount(), 0)));
    // Records are overwritten without releasing what they hold, so open outputs must be closed
    // before a resize.
    for (D3D11DisplayOutput& output : outputs)
        output = D3D11DisplayOutput{};
}

bool CreateD3D11DisplayOutput(D3D11GraphicsDevice& device, int32_t index)
{
    DynamicArray<D3D11DisplayOutput>& outputs = device.GetDisplayOutputs();
    MonitorRecord* monitor = GetMonitorInfo(index);
    // With three records, indices 1 and 2 can pass, while 0 fails the sign test and 3 lies past
    // the end. The sign test comes before the unsigned casts, which would turn a negative index
    // into a huge one.
    if (!monitor || index <= 0 || monitor->primary || !monitor->active || uint32_t(index) >= outputs.size() ||
        outputs[uint32_t(index)].window)
        return false;
    D3D11DisplayOutput& output = outputs[uint32_t(index)];
    output.width = monitor->nativeWidth;
    output.height = monitor->nativeHeight;

    // The output must exist among the adapters' outputs; its adapter is not kept.
    DXGI_OUTPUT_DESC description = {};
    IDXGIAdapter* adapter = nullptr;
    if (!FindAdapterForGlobalOutput(index, description, adapter))
        return false;
    if (adapter)
        adapter->Release();

    ID3D11Device* d3d = GetD3D11Device();
    IDXGIFactory* factory = GetD3D11Factory();
    void* dxgiDevice = nullptr;
    // QueryInterface adds a reference, so each way out below this point has to release the
    // interface.
    if (!d3d || !factory || d3d->QueryInterface(IID_IDXGIDevice, &dxgiDevice) < 0 || !dxgiDevice)
        return false;
    auto* deviceInterface = static_cast<IDXGIDevice*>(dxgiDevice);

    if (!RegisterDisplayClass())
    {
        deviceInterface->Release();
        return false;
    }
    WindowCreation creation;
    creation.className = kDisplayWindowClass;
    creation.title = kDisplayWindowTitle;
    creation.style = kDisplayWindowStyle;
    creation.x = monitor->left;
    creation.y = monitor->top;
    creation.width = output.width;
    creation.height = output.height;
    creation.onDisplay = true;
    output.window = CreateNativeWindow(creation);
    if (!output.window)
    {
        deviceInterface->Release();
        // If this was to be the first output, the class registered a moment ago has no window and
        // is dropped again.
        UnregisterDisplayClassWhenUnused(device);
        return false;
    }
    monitor->window = output.window;

    const bool linear = GetColorSpace() == 1;
    const int32_t samples = CurrentSampleCount();
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.bufferDesc.width = UINT(output.width);
    desc.bufferDesc.height = UINT(output.height);
    desc.bufferDesc.refreshRate = {0, 0};
    desc.bufferDesc.format = linear ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.sampleDesc = {UINT(samples), 0};
    desc.bufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.bufferCount = 1;
    desc.outputWindow = output.window;
    desc.windowed = 1;
    // The discard model accepts a multisampled or sRGB back buffer and a buffer count of 1, which
    // the flip models refuse.
    desc.swapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.flags = 0;

    // Swap chains may be made from a thread that does not own the device:
    // the guard takes its ownership for the making then.
    const bool made = [&] {
        GraphicsDeviceThreadGuard owner;
        if (factory->CreateSwapChain(deviceInterface, &desc, &output.swapChain) < 0 || !output.swapChain)
        {
            // A window kept open here could never be activated again: it goes
            // with everything else.
            output.swapChain = nullptr;
            return false;
        }
        void* buffer = nullptr;
        // On failure here the swap chain is already in the record, where CloseOutput finds and
        // releases it.
        if (output.swapChain->GetBuffer(0, IID_ID3D11Texture2D, &buffer) < 0 || !buffer)
            return false;
        auto* texture = static_cast<ID3D11Texture2D*>(buffer);
        D3D11_TEXTURE2D_DESC bufferDesc = {};
        texture->GetDesc(&bufferDesc);
        factory->MakeWindowAssociation(output.window, 0);

        auto* colour = NewTagged<D3D11RenderSurface>(kDisplaySurfaceCategory);
        // The size is read back from the buffer, so the colour surface, and the depth surface
        // sized from it, match the real texture.
        colour->width = int32_t(bufferDesc.width);
        colour->height = int32_t(bufferDesc.height);
        colour->samples = samples;
        colour->depthSlices = 1;
        colour->format = 0;
        colour->textureId = 0;
        colour->dimension = 2;
        colour->flags = linear ? kD3D11SurfaceSRGB : 0u;
        colour->texture = texture;
        colour->backBuffer = 1;
        // The record keeps the buffer reference taken above; its release goes
        // with the record's objects.
        if (!CreateD3D11ColorSurfaceObjects(*colour, device.GetTextureStore()))
        {
            // The surface is not in the record yet, so CloseOutput would not find it; it is freed
            // on the spot.
            ReleaseD3D11ColorObjects(*colour);
            DeleteTagged(colour, kDisplaySurfaceCategory);
            return false;
        }
        output.colour = colour;
        output.depth = device.CreateRenderDepthSurface(0, colour->width, colour->height, samples, 2,
                                                       kDepthKind24Stencil, 0);
        if (output.depth)
            output.depth->backBuffer = 1;
        // A missing depth surface fails the whole output. The colour surface is in the record by
        // then and is closed with it.
        return output.depth != nullptr;
    }();
    deviceInterface->Release();
    if (!made)
    {
        CloseOutput(device, output, index);
        UnregisterDisplayClassWhenUnused(device);
        return false;
    }
    output.monitorIndex = index;
    ShowNativeWindow(output.window, kShowWindow);
    return true;
}

void DestroyD3D11DisplayOutputs(D3D11GraphicsDevice& device)
{
    DynamicArray<D3D11DisplayOutput>& outputs = device.GetDisplayOutputs();
    // Records that were not opened pass through harmlessly, because CloseOutput tests each field
    // before releasing it.
    for (uint32_t i = 0; i < outputs.size(); ++i)
        CloseOutput(device, outputs[i], int32_t(i));
    UnregisterDisplayClassWhenUnused(device);
    device.SetActiveDisplay(-1);
}
