#pragma once

#include <cstdint>

// How the Direct3D 12 back end reaches the API's libraries: the "Direct3D 12
// library" is vkd3d's utility library, opened at run time; the "DXGI
// library" is our DXGI substitute over Vulkan's physical devices, compiled
// into this library and handed out by the same loader under its name. The
// calls go through a table that tests wrap to inject failures.

// The file and module names the back end asks the loader for.
constexpr const char* kD3D12LibraryName = "libvkd3d-utils.so.1";
constexpr const char* kDXGILibraryName = "dxgi";

// An auto-reset event for fence completion, unnamed, created not signalled.
using D3D12EventHandle = void*;

struct D3D12LibrarySeam
{
    // A module handle, or null when the library cannot be opened.
    void* (*loadLibrary)(const char* name);
    // Null when the module has no such entry point.
    void* (*getExport)(void* library, const char* name);
    // Non-zero on success, as the system's FreeLibrary answers.
    int (*freeLibrary)(void* library);
    // True when the event was signalled within the time-out (milliseconds);
    // a signalled event is reset by the wait that sees it.
    bool (*waitForEvent)(D3D12EventHandle event, uint32_t timeoutMs);
};

// The table in force; the real one unless a test set its own.
const D3D12LibrarySeam& GetD3D12LibrarySeam();
// The real table, which a wrapping table calls through.
const D3D12LibrarySeam& GetSystemD3D12LibrarySeam();
// Null puts the real table back. The table is copied.
void SetD3D12LibrarySeam(const D3D12LibrarySeam* seam);

D3D12EventHandle CreateD3D12Event();
void SignalD3D12Event(D3D12EventHandle event);
void CloseD3D12Event(D3D12EventHandle event);
// How often the event has been signalled since it was created; waits do not
// change it.
uint64_t CountD3D12EventSignals(D3D12EventHandle event);
