#pragma once

#include "math/Color.h"
#include "audio/video/StreamedTexture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int32_t kCaptureTextureClassId = 158;
// The name a capture texture shows when the system has no capture device.
constexpr const char* kDefaultCaptureDeviceName = "Default capture devi";
// Device flag bit of a capture device entry.
constexpr uint32_t kCaptureDeviceFlag = 1u;

struct CaptureStreamRecord;

// A texture that shows live frames from a capture device (a webcam): play
// opens a capture stream on the device, every update takes the newest frame
// into the frame buffer and uploads it, stop closes the stream.
class CaptureTexture : public StreamedTexture
{
    GANNET_CLASS(CaptureTexture, StreamedTexture)
public:
    CaptureTexture(MemoryCategory category, int32_t creationMode);
    ~CaptureTexture() override;
    // Stops the camera and leaves the device and the streamed-texture list.
    void AboutToDestroy() override;

    void Play() override;
    void Pause() override;
    void Stop() override;
    void Update() override;
    // Whether a capture stream is open; whether a frame has arrived since play.
    bool QueryFirst() const override { return m_Capturing; }
    bool QuerySecond() const override;

    // The stored name, else the first system device's, else the default name.
    std::string GetDeviceName() const;
    void SetDeviceName(const std::string& name) { m_DeviceName = name; }
    void SetRequestedSize(int32_t width, int32_t height)
    {
        m_RequestedWidth = width;
        m_RequestedHeight = height;
    }
    void SetRequestedFrameRate(float rate) { m_RequestedFrameRate = rate; }
    int32_t GetRequestedWidth() const { return m_RequestedWidth; }
    int32_t GetRequestedHeight() const { return m_RequestedHeight; }
    float GetRequestedFrameRate() const { return m_RequestedFrameRate; }
    bool IsCapturing() const { return m_Capturing; }

    // Pixel reads: only while capturing and keeping the frame buffer; each
    // refusal logs one error.
    bool CanReadPixels() const;
    using StreamedTexture::GetPixels;
    Color GetPixel(int32_t x, int32_t y) const;
    bool GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, Color* colors) const;
    // The frame buffer in the format, rows as they are stored (no flip);
    // a destination smaller than row bytes x height logs and fails.
    bool GetPixels32(TextureFormat format, void* destination, uint32_t destinationBytes) const;

private:
    void CloseStream();

    int32_t m_RequestedWidth = 0;
    int32_t m_RequestedHeight = 0;
    float m_RequestedFrameRate = 0.0f;
    std::string m_DeviceName;
    bool m_Capturing = false;
    CaptureStreamRecord* m_Stream = nullptr;
};

// A capture device as scripts list it: its name and the device flag.
struct CaptureDeviceEntry
{
    std::string name;
    uint32_t flags = 0;
};

// The system's capture devices in their order, each with the device flag; a
// name met before gets a number appended ("Camera", "Camera1").
std::vector<CaptureDeviceEntry> GetSystemCaptureDevices();
// The index of the named device in that list, the first device for an empty
// name; -1 after an error line when there is none.
int32_t FindCaptureDevice(const std::string& name, const SceneObject* context = nullptr);

// Further capture sources: a name, a device flag and a factory.
using CaptureTextureFactory = CaptureTexture* (*)();
void AddCaptureSource(const std::string& name, bool deviceFlag, CaptureTextureFactory factory);
void ClearCaptureSources();
// Exact, case-sensitive names; Create answers the first match's texture.
bool CaptureSourceRegistryContains(const std::string& name);
CaptureTexture* CaptureSourceRegistryCreate(const std::string& name);
// Appends every registered source whose name is not listed yet, in order.
void AppendCaptureSources(std::vector<CaptureDeviceEntry>& devices);

// What the script constructor does: a registered source's texture or a new
// one made in code, reset, bound (the script side's step, between the reset
// and the wake), woken, with the requested size and rate and the device name
// (the default device's when empty).
using CaptureTextureBindStep = std::function<void(CaptureTexture*)>;
CaptureTexture* CreateCaptureTexture(const std::string& deviceName, int32_t width, int32_t height,
                                     float frameRate, const CaptureTextureBindStep& bind = {});

void RegisterCaptureTextureClass();

enum CaptureTextureLogLine : int
{
    kCaptureNotCapturingLine = 3001,
    kCaptureNoPixelsLine = 3002,
    kCaptureDestinationTooSmallLine = 3003,
    // Play without the user's webcam authorization.
    kCaptureNotAuthorizedLine = 65,
    // A device that stopped sending frames; a name no device has; no device.
    kCaptureFrameErrorLine = 100,
    kCaptureUnknownDeviceLine = 137,
    kCaptureNoDeviceLine = 147,
};
