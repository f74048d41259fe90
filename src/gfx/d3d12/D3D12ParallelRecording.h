#pragma once

#include <cstdint>

class D3D12DeviceCore;

// Render-task batches of the Direct3D 12 device. A batch of no tasks still
// queues an (empty) execution on the submission worker, so the worker's
// pending copy-queue wait is applied in order with the batches around it.
//
// With graphics jobs on, each task records on a job worker through a
// recording clone of the device: a device with its own binding state,
// constant buffers, command context and target heaps that links to the main
// device's core, textures, buffers and caches. The job thread's own device
// (never the process's main device) is the clone while the task runs, and
// the core hands that thread the clone's context. The submission worker
// waits for the jobs in task order and runs the clones' lists in that order,
// then hands the clones back to the device's pool for the next batch.
// Without graphics jobs the tasks run on the calling thread, one after the
// other in task order, after their dependency.
void QueueEmptyD3D12Execution(D3D12DeviceCore& core);
