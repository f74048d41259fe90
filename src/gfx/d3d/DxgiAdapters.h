#pragma once

#include "platform/d3d/DxgiApi.h"

// The DXGI factory of the process and the adapter and output look-ups that
// the Direct3D back ends and the VR devices share.

// The factory, or null before EnsureDXGIFactory succeeded. The owner that
// shuts the API down releases it through ReleaseDXGIFactory.
IDXGIFactory* GetDXGIFactory();
// Takes over a factory reached another way (through a device's adapter).
void AdoptDXGIFactory(IDXGIFactory* factory);
void ReleaseDXGIFactory();

// The entry point is looked up under these names, in this order.
constexpr const char* kDXGIFactoryEntryNames[2] = {"CreateDXGIFactory1", "CreateDXGIFactory"};

// True when the factory exists; loads the DXGI library (kept loaded) on
// first need. A negative result of the creation is failure.
bool EnsureDXGIFactory();
// Adapter number index (0 the first) with a reference the caller releases;
// null when the enumeration ends first. Skipped adapters are released.
IDXGIAdapter* FindAdapterByIndex(int32_t index);
// The first adapter whose LUID equals luid; null when none does.
IDXGIAdapter* FindAdapterByLuid(const LUID& luid);
// Output number index of the adapter, counting from 0; index 0 itself and an
// index past the outputs give null (output 0 is never chosen explicitly).
IDXGIOutput* FindOutputByIndex(int32_t index, IDXGIAdapter* adapter);
// Output number index counted across all adapters in order: its description
// and its adapter (a reference the caller releases); false when the adapters
// run out first.
bool FindAdapterForGlobalOutput(int32_t index, DXGI_OUTPUT_DESC& description, IDXGIAdapter*& adapter);
