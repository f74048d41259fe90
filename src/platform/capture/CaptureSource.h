#pragma once

#include <cstdint>

// One stream capability of a capture device: output sizes from minimum to
// maximum in granularity steps, frame intervals in 100-ns units.
struct CaptureCapability
{
    int32_t minWidth, maxWidth, widthStep;
    int32_t minHeight, maxHeight, heightStep;
    int64_t minInterval, maxInterval;
    uint32_t subtype; // the device's pixel format code
};

struct CaptureFormat
{
    int32_t width = 0;
    int32_t height = 0;
    uint32_t subtype = 0;
    int64_t interval = 0; // 100-ns units, 0 for the device's own
};

// Receives every frame on the capture thread as B, G, R, X bytes, rows top down.
class CaptureSampleSink
{
public:
    virtual ~CaptureSampleSink() = default;
    virtual void OnSample(const uint8_t* data, uint32_t length) = 0;
};

// One opened device.
class CaptureStream
{
public:
    virtual ~CaptureStream() = default;
    virtual uint32_t GetCapabilityCount() = 0;
    // False when the capability cannot be read.
    virtual bool GetCapability(uint32_t index, CaptureCapability& capability) = 0;
    virtual bool GetFormat(CaptureFormat& format) = 0;
    virtual bool SetFormat(const CaptureFormat& format) = 0;
    // Selects the input with this connector code; false when none has it.
    virtual bool SelectInput(int32_t connector) = 0;
    // The analog standard flags the device offers (0 when it has none).
    virtual uint32_t GetAnalogStandards() = 0;
    virtual bool SetAnalogStandard(uint32_t standard) = 0;
    // Frames flow to the sink from a capture thread until Stop.
    virtual bool Start(CaptureSampleSink* sink) = 0;
    virtual void Stop() = 0;
};

// The devices of the machine.
class CaptureSource
{
public:
    virtual ~CaptureSource() = default;
    // Calls found for every device that answers, in order; answers the count.
    virtual uint32_t ListDevices(void (*found)(void* context, uint32_t index, const char* utf8Name),
                                 void* context) = 0;
    // Null when no device has that index.
    virtual CaptureStream* Open(uint32_t index) = 0;
};

// The V4L2 devices unless a test installed its own source; null restores them.
CaptureSource* GetCaptureSource();
void SetCaptureSource(CaptureSource* source);

// A made-up device for tests: given capabilities, frames pushed by the test
// (or a moving test pattern) delivered on a thread of its own.
class SyntheticCaptureSource : public CaptureSource
{
public:
    struct Device
    {
        const char* name;
        const CaptureCapability* capabilities;
        uint32_t capabilityCount;
        uint32_t standards;
        const int32_t* connectors;
        uint32_t connectorCount;
    };
    SyntheticCaptureSource(const Device* devices, uint32_t count) : m_Devices(devices), m_Count(count) {}

    uint32_t ListDevices(void (*found)(void* context, uint32_t index, const char* utf8Name), void* context) override;
    CaptureStream* Open(uint32_t index) override;

    // The last device opened, or null; it stays owned by its opener.
    class Stream;
    Stream* GetLastOpened() const { return m_LastOpened; }
    uint32_t GetOpenCount() const { return m_Opens; }

private:
    const Device* m_Devices;
    uint32_t m_Count;
    Stream* m_LastOpened = nullptr;
    uint32_t m_Opens = 0;
};

class SyntheticCaptureSource::Stream : public CaptureStream
{
public:
    Stream(SyntheticCaptureSource* owner, const Device& device);
    ~Stream() override;

    uint32_t GetCapabilityCount() override { return m_Device.capabilityCount; }
    bool GetCapability(uint32_t index, CaptureCapability& capability) override;
    bool GetFormat(CaptureFormat& format) override;
    bool SetFormat(const CaptureFormat& format) override;
    bool SelectInput(int32_t connector) override;
    uint32_t GetAnalogStandards() override { return m_Device.standards; }
    bool SetAnalogStandard(uint32_t standard) override;
    bool Start(CaptureSampleSink* sink) override;
    void Stop() override;

    // Delivers one sample to the sink on the stream's thread and waits until
    // it was handled; with an MJPEG format the sample is a compressed frame
    // the stream decodes first. False when the stream is not started.
    bool Deliver(const uint8_t* data, uint32_t length);
    // One test-pattern frame of the current size (pixel (x, y) = B x, G y, R x+y),
    // uncompressed.
    bool DeliverPattern();

    const CaptureFormat& GetApplied() const { return m_Format; }
    int32_t GetInput() const { return m_Input; }
    uint32_t GetStandard() const { return m_Standard; }

private:
    struct Worker;
    SyntheticCaptureSource* m_Owner;
    Device m_Device;
    CaptureFormat m_Format;
    int32_t m_Input = -1;
    uint32_t m_Standard = 0;
    Worker* m_Worker = nullptr;
};
