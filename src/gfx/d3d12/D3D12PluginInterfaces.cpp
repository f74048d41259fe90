/*
 * Gives native plug-ins two function tables over the process's Direct3D 12 device and registers
 * them in the interface registry. Each table function looks the device up at the time of the call
 * through LiveCore and keeps no pointer to it, so a plug-in may hold a table longer than the
 * device lives. The tables are static and hold null functions until RegisterD3D12PluginInterfaces
 * fills them.
 */
#include "gfx/d3d12/D3D12PluginInterfaces.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"

namespace
{
D3D12DeviceCore* LiveCore()
{
    D3D12GraphicsDevice* device = GetD3D12GraphicsDevice();
    return device ? &device->Core() : nullptr;
}

ID3D12Device* PluginGetDevice()
{
    return LiveCore() ? GetD3D12Device() : nullptr;
}

ID3D12Fence* PluginGetFrameFence()
{
    D3D12DeviceCore* core = LiveCore();
    return core ? core->GetFrameFence().Get() : nullptr;
}

// The value the next signal will carry: after a last value of 41 it answers 42.
uint64_t PluginGetNextFrameFenceValue()
{
    D3D12DeviceCore* core = LiveCore();
    return core ? core->GetFrameFence().LastValue() + 1 : 0;
}

uint64_t PluginExecuteCommandList(ID3D12GraphicsCommandList* list, int32_t stateCount,
                                  const D3D12ResourceStateRecord* states)
{
    D3D12DeviceCore* core = LiveCore();
    if (!core || !list)
        return 0;
    // A count of 0 may come with null records; a negative count, or a positive one without
    // records, is refused with a log line and answers 0.
    if (stateCount < 0 || (stateCount > 0 && !states))
    {
        LogFormat("Direct3D 12: a plug-in's command list came with %d states but no state records; it is not run\n",
                  int(stateCount));
        return 0;
    }
    // The list runs before the next frame-fence signal, which is this value.
    const uint64_t value = core->GetFrameFence().LastValue() + 1;
    // The list goes through the submission worker, not straight to a queue, which keeps it in
    // order with the device's own work.
    core->GetWorker().ExecuteWithStates(value, list, uint32_t(stateCount), states);
    return value;
}

void PluginSetMemoryBudgets(const uint64_t* values)
{
    if (!values || !LiveCore())
        return;
    SetD3D12MemoryBudget(values[0], values[1], values[2]);
}

D3D12PluginInterfaceNewer s_Newer{};
D3D12PluginInterfaceOlder s_Older{};
// The registry holds slots that hold the tables.
D3D12PluginInterfaceNewer* s_NewerSlot = &s_Newer;
D3D12PluginInterfaceOlder* s_OlderSlot = &s_Older;
} // namespace

D3D12PluginInterfaceNewer* GetD3D12PluginInterfaceNewer()
{
    return &s_Newer;
}

D3D12PluginInterfaceOlder* GetD3D12PluginInterfaceOlder()
{
    return &s_Older;
}

void RegisterD3D12PluginInterfaces()
{
    // Filled before registration, so that nobody finds a table of null functions through the
    // registry.
    s_Newer = D3D12PluginInterfaceNewer{&PluginGetDevice, &PluginGetFrameFence, &PluginGetNextFrameFenceValue,
                                        &PluginExecuteCommandList, &PluginSetMemoryBudgets};
    s_Older = D3D12PluginInterfaceOlder{&PluginGetDevice, &PluginGetFrameFence, &PluginGetNextFrameFenceValue,
                                        &PluginExecuteCommandList};
    if (PluginInterfaceRegistry* registry = GetPluginInterfaceRegistry())
    {
        registry->RegisterInterface(kD3D12PluginInterfaceNewerId, &s_NewerSlot);
        registry->RegisterInterface(kD3D12PluginInterfaceOlderId, &s_OlderSlot);
    }
}
