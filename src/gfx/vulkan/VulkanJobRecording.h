#pragma once

#include "app/JobQueue.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"

class VulkanCommandBuffer;

// A recording context: a device that records one render task on a job
// thread into its own command buffers, starting from a copy of the main
// device's state. Its caches (pipelines, state objects, render passes,
// textures, buffers) are the main device's, shared for reading.
class VulkanRecordingContext final : public VulkanRecordingDevice
{
public:
    explicit VulkanRecordingContext(VulkanGraphicsDevice& main);
    ~VulkanRecordingContext() override;

    VulkanCommandBuffer* GetUploadCommandBuffer() override { return m_UploadCommandBuffer; }
    // A task's frame: the context records inside it and leaves the main
    // device's frame (its dynamic buffers, its frame counters) alone; the
    // context's own dynamic geometry starts afresh.
    void BeginFrame() override;
    void EndFrame() override { SetInsideFrame(false); }
    // Immediate and batched geometry of a task (particles, lines, dynamic
    // batches) goes through buffers of the context's own.
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    // A program goes through the process device's deletion: its pipelines
    // and the GPU's frames in flight may still use it.
    void DeleteGpuProgram(DeviceProgram* program) override;

    // Takes the command buffers and the main device's state; false when its
    // own objects cannot be had.
    bool CopyState(VulkanGraphicsDevice& main, VulkanCommandBuffer* commands, VulkanCommandBuffer* uploads);
    // Ends the task's render pass and brings constant-buffer uploads to the
    // GPU's copy, so the command buffers can be submitted.
    void FinishRecording();

private:
    VulkanGraphicsDevice* m_Main;
};

// One task handed to a job worker.
struct VulkanRecordingJob
{
    DeviceJobFunction function = nullptr;
    DeviceJobItem* item = nullptr;
    void* userData = nullptr;
    VulkanRecordingContext* context = nullptr;
    JobGroup group;
};

// The job function: records the task through its context, which is the job
// thread's own device for the time (the process's main device stays the
// real one), inside the context's frame, and ends the recording so that the
// submission worker can submit it as soon as the job is done.
void RunVulkanRecordingJob(void* data);
