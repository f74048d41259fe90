#pragma once

#include "platform/d3d12/D3D12Api.h"

// The DXGI substitute: a factory whose adapters are the Vulkan physical
// devices of a vkd3d instance, so that the Direct3D 12 device made on an
// adapter runs on that adapter's physical device.

// The factory entry point (IDXGIFactory, 1, 2, 3, 4 and 5 may be asked for).
HRESULT STDMETHODCALLTYPE CreateSubstituteDXGIFactory2(UINT flags, REFIID iid, void** factory);

// For an adapter of the substitute: the vkd3d instance, the Vulkan physical
// device and the adapter's LUID; false for any other object.
bool GetSubstituteAdapterDevice(IUnknown* adapter, void** vkd3dInstance, void** physicalDevice, LUID* luid);

// The tearing answer of every factory: whether a presentation surface offers
// the immediate mode. Nothing sets it before swap chains exist, so it is off.
void SetSubstituteTearingSupported(bool supported);

// Device creation on an adapter of the substitute, with vkd3d's device
// creation on its physical device; the exported D3D12CreateDevice's shape.
HRESULT STDMETHODCALLTYPE CreateD3D12DeviceOnAdapter(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID iid,
                                                     void** device);

// Test adapters: while a script is set, every adapter of the substitute
// describes itself with the script's ids and memory sizes (its name, LUID and
// physical device stay its own). Null ends the script.
struct SubstituteAdapterScript
{
    UINT vendorId;
    UINT deviceId;
    SIZE_T dedicatedVideoMemory;
    SIZE_T dedicatedSystemMemory;
    SIZE_T sharedSystemMemory;
};
void SetSubstituteAdapterScript(const SubstituteAdapterScript* script);

// Test memory reports: while a script is set, every adapter reports its
// local segment's budget and current usage from it. Null ends the script.
struct SubstituteMemoryScript
{
    UINT64 localBudget;
    UINT64 localUsage;
};
void SetSubstituteMemoryScript(const SubstituteMemoryScript* script);
