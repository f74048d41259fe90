#include "gfx/d3d12/D3D12ParallelRecording.h"

#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12SubmissionWorker.h"

void QueueEmptyD3D12Execution(D3D12DeviceCore& core)
{
    core.GetWorker().ExecuteContexts(core.GetFrameFence().LastValue() + 1, 0, nullptr);
}

void D3D12GraphicsDevice::ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items,
                                            void* userData, JobGroup dependency)
{
    if (count <= 0 || !function || !items)
    {
        if (m_Core)
            QueueEmptyD3D12Execution(*m_Core);
        return;
    }
    // Inline, in task order, after the dependency, on this device.
    GraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
}
