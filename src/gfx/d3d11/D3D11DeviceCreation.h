#pragma once

#include "core/memory/DynamicArray.h"
#include "platform/d3d/D3D11Api.h"

// The process-wide Direct3D 11 state: the libraries (kept loaded), the DXGI
// factory, the chosen output and the device with its context and their newer
// interfaces. Every part of the back end reaches Direct3D through the
// accessors; a member is null while absent.

// The command-line options of device creation, without the leading dash.
constexpr const char* kOptionD3D11FeatureLevels[7] = {
    "force-feature-level-9-1",  "force-feature-level-9-2",  "force-feature-level-9-3",  "force-feature-level-10-0",
    "force-feature-level-10-1", "force-feature-level-11-0", "force-feature-level-11-1",
};
// Leaves the device multithreaded.
constexpr const char* kOptionD3D11MultiThreaded = "force-d3d11-multithreaded";
constexpr const char* kOptionD3D11NoThreadingOptimizations = "force-d3d11-no-threading-optimizations";
constexpr const char* kOptionD3D11Warp = "force-d3d11-warp";
constexpr const char* kOptionD3D11FramesInFlight = "d3d11-frames-in-flight";

ID3D11Device* GetD3D11Device();
ID3D11Device1* GetD3D11Device1();
ID3D11Device2* GetD3D11Device2();
ID3D11DeviceContext* GetD3D11Context();
ID3D11DeviceContext2* GetD3D11Context2();
IDXGIFactory* GetD3D11Factory();
IDXGIFactory2* GetD3D11Factory2();
IDXGIOutput* GetD3D11Output();
// The swap chain and its newer interface, made when the screen is set.
IDXGISwapChain*& D3D11SwapChainSlot();
IDXGISwapChain1*& D3D11SwapChain1Slot();
// The adapter the device was made for (the device layer's choice).
int32_t GetD3D11RequestedAdapter();

// The forced levels first (in the options' order), then 11.1, 11.0, 10.1
// and 10.0.
void BuildFeatureLevelList(DynamicArray<D3D_FEATURE_LEVEL>& levels);

// Loads the libraries, picks adapter and output and makes the device with its
// immediate context; false after one log line when that fails, with every
// object made so far released.
bool CreateD3D11Device();
// Releases everything CreateD3D11Device made (and the swap chain); the
// libraries stay loaded.
void ShutdownD3D11();
