#pragma once

#include "gfx/device/DeviceSelection.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

// The process-wide Direct3D 12 objects: the libraries, the DXGI factory and
// adapter, the device with its direct and copy queues, and what start-up read
// of the device. Everything is zero or null until InitializeD3D12 succeeds
// and again after ShutdownD3D12.

// The command-line options of start-up.
constexpr const char* kOptionD3D12DebugLayer = "force-d3d12-debug";
// The software-adapter switch (kOptionD3D12Warp) lives with the device
// selection, which tells the user when it alone asks for no device.

constexpr uint64_t kD3D12VideoMemoryReservation = 64ull << 20;
constexpr uint64_t kD3D12AllocationHeadroom = 64ull << 20;
constexpr uint64_t kD3D12RestoreThreshold = 128ull << 20;
constexpr uint32_t kD3D12MinimumFeatureLevel = 0xb000;
// The three debug-layer messages the storage filter denies.
constexpr int kD3D12FilteredMessageIds[3] = {820, 821, 679};

bool InitializeD3D12();
// Releases what exists and frees both libraries; the last FreeLibrary's
// answer, or 0 when the DXGI library was never loaded.
int ShutdownD3D12();

// Adapter number index of the factory (a reference the caller releases), or
// null when the enumeration ends first.
IDXGIAdapter* FindD3D12Adapter(int32_t index);
bool EnableD3D12DebugLayer();
void FilterD3D12DebugMessages();
void SetD3D12MemoryBudget(uint64_t reservation, uint64_t headroom, uint64_t restoreThreshold);

// Inputs written before start-up; start-up does not reset them.
void SetD3D12AdapterIndex(int32_t index);
void SetD3D12OutputIndex(int32_t index);
int32_t GetD3D12AdapterIndex();
int32_t GetD3D12OutputIndex();

ID3D12Device* GetD3D12Device();
ID3D12CommandQueue* GetD3D12DirectQueue();
ID3D12CommandQueue* GetD3D12CopyQueue();
IDXGIFactory4* GetDXGIFactory4();
IDXGIAdapter3* GetDXGIAdapter();
IDXGIOutput* GetD3D12Output();
ID3D12InfoQueue* GetD3D12InfoQueue();
PFN_D3D12_SERIALIZE_ROOT_SIGNATURE GetD3D12RootSignatureSerializer();
bool IsD3D12DebugLayerOn();
bool IsD3D12WarpAdapter();
// True for WARP and for any adapter whose description has the software flag
// (lavapipe under vkd3d): they get the long fence time-out.
bool IsD3D12SoftwareAdapter();
bool IsTearingSupported();
uint32_t GetD3D12MaxFeatureLevel();
uint32_t GetD3D12ResourceBindingTier();
// By heap type 0 (CBV/SRV/UAV), 1 (sampler), 2 (RTV), 3 (DSV); 0 otherwise.
uint32_t GetDescriptorIncrementSize(uint32_t heapType);
uint64_t GetD3D12VideoMemoryReservation();
uint64_t GetD3D12AllocationHeadroom();
uint64_t GetD3D12RestoreThreshold();
bool IsD3D12LibraryLoaded();
bool IsDXGILibraryLoaded();

// Gives a Direct3D 12 object a debug name from UTF-8 text; false for a null
// object or name, text that is not UTF-8, or a name the runtime refuses.
bool SetD3D12DebugName(ID3D12Object* object, const char* name);
