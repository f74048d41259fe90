// Extra displays of the Direct3D 12 device: a borderless window over each
// activated monitor with a swap chain of its own, presented before the main
// window; and the choice of the display the device renders into.
#include "gfx/d3d12/D3D12GraphicsDevice.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12SwapChain.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/MonitorTable.h"

#include <algorithm>

namespace
{

constexpr const char* kDisplayWindowClass = "GannetD3D12Display";
constexpr const char* kDisplayWindowTitle = "Gannet";
// A popup window, shown.
constexpr uint32_t kDisplayWindowStyle = 0x90000000u;
constexpr int32_t kShowWindow = 5;

// Registered with the first display window, let go with the last.
bool s_ClassRegistered = false;

// A failed registration leaves the flag false, so the next display to be activated tries again.
bool RegisterDisplayClass()
{
    if (!s_ClassRegistered)
    {
        WindowClassDescription description;
        description.name = kDisplayWindowClass;
        description.procedure = DefaultWindowProcedure;
        s_ClassRegistered = RegisterWindowClass(description) != 0;
    }
    return s_ClassRegistered;
}

// Whether the adapters have an output number index, walking them in order.
bool OutputExists(int32_t index)
{
    // Counts down the outputs still to pass, across all adapters. With two outputs on the first
    // adapter and one on the second, index 2 passes the first two (2, then 1) and matches the
    // third at 0.
    int32_t left = index;
    for (int32_t a = 0;; ++a)
    {
        IDXGIAdapter* adapter = FindD3D12Adapter(a);
        if (!adapter)
            return false;
        for (UINT o = 0;; ++o)
        {
            IDXGIOutput* output = nullptr;
            if (!D3D12Succeeded(adapter->EnumOutputs(o, &output)) || !output)
                break;
            // Only the output's existence matters, so its reference is dropped at once; the
            // adapter's is dropped on both ways out of the inner loop.
            output->Release();
            if (left-- == 0)
            {
                adapter->Release();
                return true;
            }
        }
        adapter->Release();
    }
}

} // namespace

// Null when the index is out of range, as it is until ActivateDisplay has sized the table. A
// record in range can still be empty, and the pointer lasts only until the table is resized or
// cleared.
const D3D12GraphicsDevice::DisplayRecord* D3D12GraphicsDevice::GetDisplayRecord(int32_t index) const
{
    return index >= 0 && size_t(index) < m_Displays.size() ? &m_Displays[size_t(index)] : nullptr;
}

// Display 0 belongs to the main window and is refused, as is a display that already has a window.
// The record is filled in only once everything has succeeded, so a failure leaves it empty.
bool D3D12GraphicsDevice::ActivateDisplay(int32_t index)
{
    // The table only grows here, so records of active displays survive a drop in the monitor
    // count.
    if (m_Displays.size() < size_t(std::max(GetMonitorCount(), 0)))
        m_Displays.resize(size_t(GetMonitorCount()));
    const MonitorRecord* monitor = index >= 1 ? GetMonitorInfo(index) : nullptr;
    if (!monitor || !monitor->present || size_t(index) >= m_Displays.size() || m_Displays[size_t(index)].window)
        return false;
    DisplayRecord& record = m_Displays[size_t(index)];
    const int32_t width = monitor->nativeWidth;
    const int32_t height = monitor->nativeHeight;
    if (!OutputExists(index) || !RegisterDisplayClass())
        return false;

    WindowCreation creation;
    creation.className = kDisplayWindowClass;
    creation.title = kDisplayWindowTitle;
    creation.style = kDisplayWindowStyle;
    creation.x = monitor->left;
    creation.y = monitor->top;
    creation.width = width;
    creation.height = height;
    creation.onDisplay = true;
    void* window = CreateNativeWindow(creation);
    if (!window)
        return false;
    if (MonitorRecord* writable = GetMonitorInfo(index))
        writable->window = window;

    auto* chain = NewTagged<D3D12SwapChain>(kGraphicsDeviceCategory, 0u);
    // An extra display takes over the main window's sync interval and sample count, or 0 and 1
    // without a main swap chain.
    const int32_t syncInterval = m_MainSwapChain ? m_MainSwapChain->GetSyncInterval() : 0;
    const int32_t samples = m_MainSwapChain ? m_MainSwapChain->GetSampleCount() : 1;
    if (!chain->Create(window, width, height, false, nullptr) ||
        !chain->SetMode(0, 0, width, height, monitor->refreshRate, false, false, syncInterval, samples, true))
    {
        // The chain goes before the window it was created on, and the monitor's entry must not
        // keep the destroyed window.
        DeleteTagged(chain, kGraphicsDeviceCategory);
        DestroyNativeWindow(window);
        if (MonitorRecord* writable = GetMonitorInfo(index))
            writable->window = nullptr;
        return false;
    }
    record.displayIndex = index;
    record.width = width;
    record.height = height;
    record.window = window;
    record.swapChain = chain;
    // This list only borrows the chain; DestroyDisplays deletes it through the record.
    m_AdditionalDisplays.push_back(chain);
    ShowNativeWindow(window, kShowWindow);
    return true;
}

bool D3D12GraphicsDevice::SetActiveDisplay(int32_t index)
{
    D3D12SwapChain* chain = index == 0 ? m_MainSwapChain : nullptr;
    if (index > 0)
        if (const DisplayRecord* record = GetDisplayRecord(index))
            chain = record->swapChain;
    if (!chain)
        return false;
    // BindBackBuffer takes no chain, so the chosen one has to be made the back buffer first.
    chain->MakeBackBuffer();
    BindBackBuffer();
    return true;
}

void D3D12GraphicsDevice::DestroyDisplays()
{
    for (DisplayRecord& record : m_Displays)
    {
        if (record.swapChain)
        {
            // Taken out of the list before the delete, or the list would keep a dangling pointer.
            m_AdditionalDisplays.erase(
                std::remove(m_AdditionalDisplays.begin(), m_AdditionalDisplays.end(), record.swapChain),
                m_AdditionalDisplays.end());
            DeleteTagged(record.swapChain, kGraphicsDeviceCategory);
        }
        if (record.window)
        {
            // The monitor's entry is cleared only if it still names this window.
            if (MonitorRecord* monitor = GetMonitorInfo(record.displayIndex); monitor && monitor->window == record.window)
                monitor->window = nullptr;
            DestroyNativeWindow(record.window);
        }
        record = {};
    }
    m_Displays.clear();
    // A window class cannot be unregistered while its windows exist, hence after the loop. If that
    // fails, the flag stays set and the class is not registered a second time.
    if (s_ClassRegistered && UnregisterWindowClass(kDisplayWindowClass, nullptr))
        s_ClassRegistered = false;
}
