#pragma once

#include "platform/d3d12/D3D12Api.h"

// The swap chains of the DXGI substitute. A swap chain's buffers are
// ordinary Direct3D 12 resources over images of our own; presenting copies
// the current buffer into an image of a Vulkan swap chain on the window's
// surface (a blit on the command queue's own Vulkan queue) and moves on to
// the next buffer in turn, whatever order the presentation engine hands its
// images out in. A window that no surface can be made for (an in-process
// window) gets a swap chain whose presents show nothing. Full screen and
// target resizes are recorded but never switch a display mode.

// CreateSwapChainForHwnd's work: queue is the command queue the swap chain
// presents on (the object creation was given).
HRESULT CreateSubstituteSwapChain(IDXGIFactory* factory, IUnknown* queue, void* window,
                                  const DXGI_SWAP_CHAIN_DESC1* desc,
                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* output,
                                  IDXGISwapChain1** swapChain);

// For tests: whether the swap chain shows its presents on a window surface,
// and the flags of its last Present1.
bool IsSubstituteSwapChainOnSurface(IUnknown* swapChain);
UINT GetSubstituteSwapChainLastPresentFlags(IUnknown* swapChain);
