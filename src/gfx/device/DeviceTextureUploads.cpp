// The device end of the asynchronous texture upload queue: the queue's steps run in the
// device's own upload operations (on the thread that owns the device, since a threaded
// device records them for its render thread), and its uploads become device operations.
#include "app/GlobalJobQueue.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "resources/upload/TextureUploadQueue.h"

namespace
{

class DeviceUploadTarget final : public TextureUploadTarget
{
public:
    explicit DeviceUploadTarget(GraphicsDevice& device) : m_Device(device) {}

    bool Upload2D(const TextureUploadDescription& d, const uint8_t* pixels) override
    {
        if (d.textureId == 0 || !pixels)
            return false;
        const TextureUploadParameters parameters{d.format,   d.width,      d.height, d.depth, d.mipCount,
                                                 d.flags,    d.dataSize,   int32_t(d.colorSpace), 0, d.imageIndex};
        m_Device.UploadTexture2D(d.textureId, parameters, pixels);
        return true;
    }

    bool UploadCube(const TextureUploadDescription& d, const uint8_t* pixels, uint32_t faceBytes) override
    {
        if (d.textureId == 0 || !pixels || faceBytes == 0)
            return false;
        m_Device.UploadCubemap(d.textureId, pixels, int32_t(d.dataSize), int32_t(faceBytes), d.width, d.format,
                               d.mipCount, d.flags, int32_t(d.colorSpace));
        return true;
    }

    void SetTextureName(int32_t textureId, const char* name) override { m_Device.SetTextureName(textureId, name); }

private:
    GraphicsDevice& m_Device;
};

bool ScheduleUploadJob(void (*function)(void*), void* data, UploadJobHandle& job)
{
    if (!IsJobQueueRunning() || GetWorkerThreadCount() <= 0)
        return false;
    JobGroup fence;
    ScheduleJob(fence, function, data, 0);
    job.group = fence.group;
    job.sequence = fence.sequence;
    return true;
}

JobGroup FenceOf(const UploadJobHandle& job)
{
    JobGroup fence;
    fence.group = static_cast<JobGroupRecord*>(job.group);
    fence.sequence = job.sequence;
    return fence;
}

void InstallUploadServices(void*)
{
    TextureUploadServices& services = GetTextureUploadServices();
    services.scheduleJob = &ScheduleUploadJob;
    services.isJobDone = [](const UploadJobHandle& job) { return IsJobGroupDone(FenceOf(job)); };
    services.waitForJob = [](UploadJobHandle& job) {
        JobGroup fence = FenceOf(job);
        WaitForJobGroup(fence);
        job = UploadJobHandle{};
    };
    services.stepDevice = [](int32_t timeSliceMs, int32_t stagingMiB) {
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->StepTextureUploads(timeSliceMs, stagingMiB, nullptr);
    };
    // Decoded block formats keep their range where the device samples the wider format.
    services.deviceSupportsFormat = [](TextureFormat format) {
        return format >= 0 && format < kTextureFormatCount && GetGraphicsCaps().textureFormatSupported[format];
    };
}

struct StartupRegistration
{
    StartupRegistration() { RegisterStartupCallback(InstallUploadServices, nullptr, 0, nullptr); }
} s_Registration;

} // namespace

void GraphicsDevice::ProcessAsyncUploads(int32_t timeSliceMs, int32_t stagingMiB, UploadRequest* waitFor)
{
    TextureUploadQueue* queue = GetTextureUploadQueue();
    if (!queue)
        return;
    DeviceUploadTarget target(*this);
    queue->Step(timeSliceMs, stagingMiB, waitFor, target);
}

void GraphicsDevice::WaitForAsyncUpload(UploadRequest* request, uint32_t sequence, int32_t stagingMiB)
{
    constexpr int32_t kWaitBudgetMs = 2;
    TextureUploadQueue* queue = GetTextureUploadQueue();
    if (!queue || !request)
        return;
    DeviceUploadTarget target(*this);
    queue->Wait(request, sequence, kWaitBudgetMs, stagingMiB, target);
}

void GraphicsDevice::StepTextureUploads(int32_t timeSliceMs, int32_t stagingMiB, UploadRequest* waitFor)
{
    ProcessAsyncUploads(timeSliceMs, stagingMiB, waitFor);
}

// The wait's own budget serves; the time slice of the call is the record's.
void GraphicsDevice::WaitForTextureUpload(UploadRequest* request, uint32_t sequence, int32_t, int32_t stagingMiB)
{
    WaitForAsyncUpload(request, sequence, stagingMiB);
}

void GraphicsDevice::UploadTextureFromAsyncRead(int32_t, void* command, uint32_t sequence, int32_t stagingMiB)
{
    TextureUploadQueue* queue = GetTextureUploadQueue();
    UploadRequest* request = queue ? queue->FindRequest(command) : nullptr;
    if (request)
        WaitForTextureUpload(request, sequence, 1, stagingMiB);
}

void GraphicsDevice::AdoptUploadSource(void* source, UploadSourceRelease release)
{
    // Uploads run in order: by the time this runs, the ones before it have read the pixels.
    if (release)
        release(source);
}
