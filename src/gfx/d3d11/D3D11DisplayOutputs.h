#pragma once

#include <cstdint>

class D3D11GraphicsDevice;
struct D3D11RenderSurface;
struct IDXGISwapChain;
struct RenderSurface;

// An extra display output of the device: a borderless window over a further
// monitor with a swap chain of its own, and render surfaces around the swap
// chain's buffer, so that cameras can render to that monitor as to the main
// back buffer. One record per monitor; an inactive one holds nothing.
struct D3D11DisplayOutput
{
    // The monitor's number once the output is complete, -1 before.
    int32_t monitorIndex = -1;
    int32_t width = 0;
    int32_t height = 0;
    void* window = nullptr;
    // One reference.
    IDXGISwapChain* swapChain = nullptr;
    D3D11RenderSurface* colour = nullptr;
    RenderSurface* depth = nullptr;
};

// One cleared record per monitor of the display configuration.
void ResizeD3D11DisplayOutputs(D3D11GraphicsDevice& device);
// Opens the output of a further, activated monitor; false (with nothing left
// behind) for the main monitor, an inactive or unknown one, one already open,
// or when its window, swap chain or surfaces cannot be made.
bool CreateD3D11DisplayOutput(D3D11GraphicsDevice& device, int32_t monitor);
// Closes every output: surfaces, swap chain (out of full screen), window.
void DestroyD3D11DisplayOutputs(D3D11GraphicsDevice& device);
