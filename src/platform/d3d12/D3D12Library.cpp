#include "platform/d3d12/D3D12Library.h"

#include "platform/d3d12/DxgiSubstitute.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{

// The DXGI substitute is no file: its module handle is this address.
char s_DxgiModule;

struct AutoResetEvent
{
    std::mutex lock;
    std::condition_variable wake;
    bool signalled = false;
    uint64_t signals = 0;
};

void* SystemLoadLibrary(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, kDXGILibraryName) == 0)
        return &s_DxgiModule;
    // vkd3d writes its notes on what it leaves out to the standard error
    // stream, which is the player's log; only its errors belong there,
    // unless the user asked for more.
    setenv("VKD3D_DEBUG", "err", 0);
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* SystemGetExport(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    if (library == &s_DxgiModule)
        return std::strcmp(name, "CreateDXGIFactory2") == 0 ? reinterpret_cast<void*>(&CreateSubstituteDXGIFactory2)
                                                             : nullptr;
    // vkd3d-utils' own creation ignores the adapter; ours creates the device
    // on the adapter's physical device.
    if (std::strcmp(name, "D3D12CreateDevice") == 0)
        return dlsym(library, name) ? reinterpret_cast<void*>(&CreateD3D12DeviceOnAdapter) : nullptr;
    return dlsym(library, name);
}

int SystemFreeLibrary(void* library)
{
    if (!library)
        return 0;
    if (library == &s_DxgiModule)
        return 1;
    return dlclose(library) == 0 ? 1 : 0;
}

bool SystemWaitForEvent(D3D12EventHandle handle, uint32_t timeoutMs)
{
    auto* event = static_cast<AutoResetEvent*>(handle);
    if (!event)
        return false;
    std::unique_lock<std::mutex> hold(event->lock);
    if (!event->wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), [event] { return event->signalled; }))
        return false;
    event->signalled = false;
    return true;
}

constexpr D3D12LibrarySeam kSystemSeam = {SystemLoadLibrary, SystemGetExport, SystemFreeLibrary, SystemWaitForEvent};
D3D12LibrarySeam s_Seam = kSystemSeam;

} // namespace

const D3D12LibrarySeam& GetD3D12LibrarySeam()
{
    return s_Seam;
}

const D3D12LibrarySeam& GetSystemD3D12LibrarySeam()
{
    return kSystemSeam;
}

void SetD3D12LibrarySeam(const D3D12LibrarySeam* seam)
{
    s_Seam = seam ? *seam : kSystemSeam;
}

D3D12EventHandle CreateD3D12Event()
{
    return new AutoResetEvent;
}

void SignalD3D12Event(D3D12EventHandle handle)
{
    auto* event = static_cast<AutoResetEvent*>(handle);
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        event->signalled = true;
        ++event->signals;
    }
    event->wake.notify_all();
}

uint64_t CountD3D12EventSignals(D3D12EventHandle handle)
{
    auto* event = static_cast<AutoResetEvent*>(handle);
    if (!event)
        return 0;
    std::lock_guard<std::mutex> hold(event->lock);
    return event->signals;
}

void CloseD3D12Event(D3D12EventHandle handle)
{
    delete static_cast<AutoResetEvent*>(handle);
}
