#pragma once

#include <cstdint>

class D3D12DeviceCore;

// Render-task batches of the Direct3D 12 device. A batch of no tasks still
// queues an (empty) execution on the submission worker, so the worker's
// pending copy-queue wait is applied in order with the batches around it.
// Tasks themselves run on the calling thread, one after the other in task
// order, after their dependency: the device's draw path (its one current
// command context, upload pages and descriptor allocators) is used by the
// thread that owns the device only, so tasks are never handed to job workers
// here, whether graphics jobs are on or off.
void QueueEmptyD3D12Execution(D3D12DeviceCore& core);
