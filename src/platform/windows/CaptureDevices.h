#pragma once

#include "core/memory/Allocation.h"
#include "platform/capture/CaptureSource.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr int32_t kMaxCaptureDevices = 20;
constexpr uint32_t kCaptureNameSize = 255;
constexpr uint32_t kAnalogStandardCount = 18;
// The analog video standard flags a device can be switched to, by table index.
extern const uint32_t kAnalogVideoStandards[kAnalogStandardCount];

// Counts the devices and stores the names of the first 20 (UTF-8).
int32_t ListCaptureDevices();
// The stored name for indices below 20, else null.
const char* GetCaptureDeviceName(int32_t index);
int32_t CountCaptureDevices();

// The single-frame slot between the capture thread and the main thread.
class FrameGrabberCallback : public CaptureSampleSink
{
public:
    ~FrameGrabberCallback() override;
    void OnSample(const uint8_t* data, uint32_t length) override;

    int32_t freezeCounter = 0;  // polls since the last stored frame
    int32_t lastSampleSize = 0; // length of the last sample seen
    int32_t expectedSize = 0;   // width x height x 4
    uint8_t newFrame = 0;
    uint8_t bufferReady = 0;
    uint8_t* pixels = nullptr;
    const uint8_t* sampleData = nullptr;
    // Guards the pixels, newFrame and freezeCounter.
    std::mutex lock;

    // Set while a stored frame waits to be taken (manual reset).
    void SetFrameWaiting();
    void ResetFrameWaiting();
    bool IsFrameWaiting();
    bool WaitForFrame(uint32_t milliseconds);

private:
    std::mutex m_EventLock;
    std::condition_variable m_EventWake;
    bool m_FrameWaiting = false;
};

struct CaptureDevice
{
    int32_t index = -1;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    int32_t width = 0; // actual size
    int32_t height = 0;
    int32_t pixelBytes = 0;
    uint8_t useRequestedSize = 0;
    uint8_t crossbar = 0;
    uint8_t ready = 0;
    uint8_t buffersAllocated = 0;
    uint8_t setupStarted = 0;
    uint8_t autoReconnect = 1;
    int32_t reconnectThreshold = 60;
    uint32_t pollCounter = 0;
    int32_t connectionType = 0;
    int32_t connector = 2;
    uint32_t analogStandard = 0;
    uint8_t standardSet = 0;
    int32_t requestedInterval = -1; // 100-ns units
    FrameGrabberCallback* grabber = nullptr;
    CaptureStream* stream = nullptr;
    char name[kCaptureNameSize] = {};
};

// The open webcams, up to 20 at once. Set-up, polling and teardown run on the
// main thread; frames arrive on each device's capture thread.
class CaptureDeviceManager
{
public:
    static constexpr MemoryCategory kCategory = MemoryCategory(56);

    CaptureDeviceManager();
    ~CaptureDeviceManager();
    CaptureDeviceManager(const CaptureDeviceManager&) = delete;
    CaptureDeviceManager& operator=(const CaptureDeviceManager&) = delete;

    void SetIdealFrameRate(int32_t index, int32_t framesPerSecond);
    // connectionType -1 keeps the device's connector.
    bool SetupDevice(int32_t index, int32_t width, int32_t height, int32_t connectionType = -1);
    int32_t GetWidth(int32_t index) const;
    int32_t GetHeight(int32_t index) const;
    int32_t GetPixelByteCount(int32_t index) const;
    // 1 new frame, 0 none, -1 the device froze and could not be restarted.
    int32_t IsFrameNew(int32_t index);
    // Copies the waiting frame as R, G, B into bytes 1 to 3 of each 4-byte
    // destination pixel, a row every pitch bytes. False without a frame after
    // a second, or when the frame does not fit in destinationSize bytes (after
    // a restart the device may deliver another size than the caller expects).
    bool GetPixels(int32_t index, uint8_t* destination, uint32_t pitch, size_t destinationSize);
    void StopDevice(int32_t index);
    bool RestartDevice(int32_t index);
    bool SetAnalogStandard(int32_t index, int32_t tableIndex);

    int32_t GetDeviceCount() const { return m_DeviceCount; }
    CaptureDevice* GetDevice(int32_t index) { return index >= 0 && index < kMaxCaptureDevices ? m_Devices[index] : nullptr; }

private:
    bool SetupGraph(int32_t index);
    const CaptureDevice* ReadyDevice(int32_t index) const;

    int32_t m_DeviceCount = 0;
    CaptureDevice* m_Devices[kMaxCaptureDevices] = {};
};

// Picks the capability size nearest to (width, height), or the first
// capability's largest when both are 0; outputs stay -1 when none qualifies.
// interval is clamped to the chosen capability's range.
void FindClosestCaptureFormat(CaptureStream* stream, int32_t width, int32_t height, int32_t& outWidth,
                              int32_t& outHeight, uint32_t& outSubtype, int64_t& interval);
void AllocateCaptureBuffers(CaptureDevice& device, int32_t width, int32_t height);
// Source: width x height pixels B, G, R, X, rows consecutive. Each destination
// pixel gets R, G, B in bytes 1 to 3; byte 0 and the bytes past each row stay.
void ConvertFramePixels(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, uint32_t pitch);
