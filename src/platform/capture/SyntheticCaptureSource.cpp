#include "platform/capture/CaptureSource.h"

#include "platform/capture/MjpegFrame.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

uint32_t SyntheticCaptureSource::ListDevices(void (*found)(void*, uint32_t, const char*), void* context)
{
    for (uint32_t i = 0; i < m_Count; ++i)
        if (found)
            found(context, i, m_Devices[i].name);
    return m_Count;
}

CaptureStream* SyntheticCaptureSource::Open(uint32_t index)
{
    if (index >= m_Count)
        return nullptr;
    ++m_Opens;
    m_LastOpened = new Stream(this, m_Devices[index]);
    return m_LastOpened;
}

// The stand-in for a capture thread: hands each delivered sample to the sink
// on a thread of its own, one at a time. Samples of an MJPEG format are the
// camera's compressed frames and are decoded there, as a device's are.
struct SyntheticCaptureSource::Stream::Worker
{
    CaptureSampleSink* sink;
    std::mutex lock;
    std::condition_variable wake;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    CaptureFormat format;
    std::vector<uint8_t> frame;
    bool pending = false;
    bool quit = false;
    std::thread thread;

    explicit Worker(CaptureSampleSink* s) : sink(s), thread([this] { Run(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;)
        {
            wake.wait(guard, [this] { return pending || quit; });
            if (quit)
                return;
            guard.unlock();
            if (format.subtype == kCaptureFormatMjpeg)
            {
                const uint32_t w = static_cast<uint32_t>(format.width);
                const uint32_t h = static_cast<uint32_t>(format.height);
                frame.resize(static_cast<size_t>(w) * h * 4);
                DeliverMjpegFrame(sink, data, length, w, h, frame.data());
            }
            else
                sink->OnSample(data, length);
            guard.lock();
            pending = false;
            wake.notify_all();
        }
    }
    void Deliver(const uint8_t* d, uint32_t n, const CaptureFormat& f)
    {
        std::unique_lock<std::mutex> guard(lock);
        data = d;
        length = n;
        format = f;
        pending = true;
        wake.notify_all();
        wake.wait(guard, [this] { return !pending; });
    }
};

SyntheticCaptureSource::Stream::Stream(SyntheticCaptureSource* owner, const Device& device)
    : m_Owner(owner), m_Device(device)
{
    if (device.capabilityCount)
    {
        const CaptureCapability& first = device.capabilities[0];
        m_Format = CaptureFormat{first.maxWidth, first.maxHeight, first.subtype, first.minInterval};
    }
}

SyntheticCaptureSource::Stream::~Stream()
{
    Stop();
    if (m_Owner->m_LastOpened == this)
        m_Owner->m_LastOpened = nullptr;
}

bool SyntheticCaptureSource::Stream::GetCapability(uint32_t index, CaptureCapability& capability)
{
    if (index >= m_Device.capabilityCount)
        return false;
    capability = m_Device.capabilities[index];
    return true;
}

bool SyntheticCaptureSource::Stream::GetFormat(CaptureFormat& format)
{
    if (!m_Device.capabilityCount)
        return false;
    format = m_Format;
    return true;
}

bool SyntheticCaptureSource::Stream::SetFormat(const CaptureFormat& format)
{
    for (uint32_t i = 0; i < m_Device.capabilityCount; ++i)
    {
        const CaptureCapability& c = m_Device.capabilities[i];
        if (format.width >= c.minWidth && format.width <= c.maxWidth && format.height >= c.minHeight &&
            format.height <= c.maxHeight)
        {
            m_Format = format;
            return true;
        }
    }
    return false;
}

bool SyntheticCaptureSource::Stream::SelectInput(int32_t connector)
{
    for (uint32_t i = 0; i < m_Device.connectorCount; ++i)
        if (m_Device.connectors[i] == connector)
        {
            m_Input = connector;
            return true;
        }
    return false;
}

bool SyntheticCaptureSource::Stream::SetAnalogStandard(uint32_t standard)
{
    if (!(m_Device.standards & standard))
        return false;
    m_Standard = standard;
    return true;
}

bool SyntheticCaptureSource::Stream::Start(CaptureSampleSink* sink)
{
    if (m_Worker || !sink)
        return false;
    m_Worker = new Worker(sink);
    return true;
}

void SyntheticCaptureSource::Stream::Stop()
{
    delete m_Worker;
    m_Worker = nullptr;
}

bool SyntheticCaptureSource::Stream::Deliver(const uint8_t* data, uint32_t length)
{
    if (!m_Worker)
        return false;
    m_Worker->Deliver(data, length, m_Format);
    return true;
}

bool SyntheticCaptureSource::Stream::DeliverPattern()
{
    std::vector<uint8_t> frame(static_cast<size_t>(m_Format.width) * m_Format.height * 4);
    for (int32_t y = 0; y < m_Format.height; ++y)
        for (int32_t x = 0; x < m_Format.width; ++x)
        {
            uint8_t* p = &frame[(static_cast<size_t>(y) * m_Format.width + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x + y);
            p[3] = 0xEE;
        }
    return Deliver(frame.data(), static_cast<uint32_t>(frame.size()));
}
