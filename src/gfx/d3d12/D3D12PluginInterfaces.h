#pragma once

#include "app/PluginInterfaceRegistry.h"
#include "gfx/d3d12/D3D12SubmissionWorker.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

// What native plug-ins that render with Direct3D 12 themselves find in the
// interface registry: the device, the frame fence, the fence value their work
// will be complete at, a submission of their own closed command list in order
// with the device's work, and (newer table) the memory budgets. Every
// operation reaches the process's device; once it is gone they answer null,
// 0 and no submission.

struct D3D12PluginInterfaceOlder
{
    ID3D12Device* (*GetDevice)();
    ID3D12Fence* (*GetFrameFence)();
    uint64_t (*GetNextFrameFenceValue)();
    // The list must be closed; the resources' states are brought to what
    // the records expect before it runs and are their final states after.
    // Answers the frame-fence value at which the list has finished.
    uint64_t (*ExecuteCommandList)(ID3D12GraphicsCommandList* list, int32_t stateCount,
                                   const D3D12ResourceStateRecord* states);
};

struct D3D12PluginInterfaceNewer
{
    ID3D12Device* (*GetDevice)();
    ID3D12Fence* (*GetFrameFence)();
    uint64_t (*GetNextFrameFenceValue)();
    uint64_t (*ExecuteCommandList)(ID3D12GraphicsCommandList* list, int32_t stateCount,
                                   const D3D12ResourceStateRecord* states);
    // Three values: the local video-memory reservation (also handed to the
    // adapter), the allocation headroom and the restore threshold.
    void (*SetMemoryBudgets)(const uint64_t* values);
};

constexpr PluginInterfaceId kD3D12PluginInterfaceNewerId{0x59e5e843u, 0x57c3fafeu, 0x474bb600u, 0xbf4f5998u};
constexpr PluginInterfaceId kD3D12PluginInterfaceOlderId{0x8446c745u, 0xec39d2f1u, 0x41d6b11fu, 0xb1a26266u};

D3D12PluginInterfaceNewer* GetD3D12PluginInterfaceNewer();
D3D12PluginInterfaceOlder* GetD3D12PluginInterfaceOlder();
// Fills both tables and publishes the newer, then the older; the device does
// it as it starts, before it tells plug-ins that it exists.
void RegisterD3D12PluginInterfaces();
