#include "platform/capture/CaptureSource.h"

#include "platform/capture/MjpegFrame.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxNodes = 64;
constexpr uint32_t kBufferCount = 4;

int Ioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result == -1 && errno == EINTR);
    return result;
}

// Opens /dev/videoN when it is a video capture node.
int OpenCaptureNode(int node, v4l2_capability* capability)
{
    char path[32];
    std::snprintf(path, sizeof(path), "/dev/video%d", node);
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    v4l2_capability cap{};
    uint32_t caps = 0;
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0)
        caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
    {
        close(fd);
        return -1;
    }
    if (capability)
        *capability = cap;
    return fd;
}

int64_t IntervalUnits(const v4l2_fract& f)
{
    return f.denominator ? static_cast<int64_t>(f.numerator) * 10000000 / f.denominator : 0;
}

static_assert(V4L2_PIX_FMT_MJPEG == kCaptureFormatMjpeg);

// The formats this layer turns into B, G, R, X frames.
bool IsConvertible(uint32_t format)
{
    return format == V4L2_PIX_FMT_YUYV || format == V4L2_PIX_FMT_BGR32 || format == V4L2_PIX_FMT_XBGR32 ||
           format == V4L2_PIX_FMT_MJPEG;
}

uint8_t ClampByte(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void YuyvToBgrx(const uint8_t* source, uint8_t* destination, uint32_t pixels)
{
    for (uint32_t i = 0; i + 1 < pixels; i += 2, source += 4)
    {
        int u = source[1] - 128;
        int v = source[3] - 128;
        for (int k = 0; k < 2; ++k, destination += 4)
        {
            int y = (source[k * 2] - 16) * 298;
            destination[0] = ClampByte((y + 516 * u + 128) >> 8);
            destination[1] = ClampByte((y - 100 * u - 208 * v + 128) >> 8);
            destination[2] = ClampByte((y + 409 * v + 128) >> 8);
            destination[3] = 0xFF;
        }
    }
}

class V4l2Stream : public CaptureStream
{
public:
    explicit V4l2Stream(int fd) : m_Fd(fd) { Enumerate(); }
    ~V4l2Stream() override
    {
        Stop();
        close(m_Fd);
    }

    uint32_t GetCapabilityCount() override { return static_cast<uint32_t>(m_Capabilities.size()); }
    bool GetCapability(uint32_t index, CaptureCapability& capability) override
    {
        if (index >= m_Capabilities.size())
            return false;
        capability = m_Capabilities[index];
        return true;
    }

    bool GetFormat(CaptureFormat& format) override
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_Fd, VIDIOC_G_FMT, &f) != 0)
            return false;
        format.width = static_cast<int32_t>(f.fmt.pix.width);
        format.height = static_cast<int32_t>(f.fmt.pix.height);
        format.subtype = f.fmt.pix.pixelformat;
        v4l2_streamparm p{};
        p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.interval = Ioctl(m_Fd, VIDIOC_G_PARM, &p) == 0 ? IntervalUnits(p.parm.capture.timeperframe) : 0;
        return true;
    }

    bool SetFormat(const CaptureFormat& format) override
    {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = static_cast<uint32_t>(format.width);
        f.fmt.pix.height = static_cast<uint32_t>(format.height);
        f.fmt.pix.pixelformat = format.subtype;
        f.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(m_Fd, VIDIOC_S_FMT, &f) != 0 || !IsConvertible(f.fmt.pix.pixelformat))
            return false;
        m_Width = f.fmt.pix.width;
        m_Height = f.fmt.pix.height;
        m_PixelFormat = f.fmt.pix.pixelformat;
        if (format.interval > 0)
        {
            v4l2_streamparm p{};
            p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            p.parm.capture.timeperframe.numerator = static_cast<uint32_t>(format.interval);
            p.parm.capture.timeperframe.denominator = 10000000;
            Ioctl(m_Fd, VIDIOC_S_PARM, &p);
        }
        return true;
    }

    // Tuner inputs serve the tuner connector, camera inputs the digital
    // ones; composite and S-Video are told apart by the input's name.
    bool SelectInput(int32_t connector) override
    {
        for (uint32_t i = 0;; ++i)
        {
            v4l2_input input{};
            input.index = i;
            if (Ioctl(m_Fd, VIDIOC_ENUMINPUT, &input) != 0)
                return false;
            const char* name = reinterpret_cast<const char*>(input.name);
            bool svideo = std::strstr(name, "S-Video") || std::strstr(name, "SVideo");
            bool matches = (connector == 1 && input.type == V4L2_INPUT_TYPE_TUNER) ||
                           (connector == 2 && input.type == V4L2_INPUT_TYPE_CAMERA && std::strstr(name, "omposite")) ||
                           (connector == 3 && input.type == V4L2_INPUT_TYPE_CAMERA && svideo) ||
                           ((connector == 10 || connector == 11) && input.type == V4L2_INPUT_TYPE_CAMERA);
            int index = static_cast<int>(i);
            if (matches)
                return Ioctl(m_Fd, VIDIOC_S_INPUT, &index) == 0;
        }
    }

    uint32_t GetAnalogStandards() override
    {
        v4l2_input input{};
        int current = 0;
        if (Ioctl(m_Fd, VIDIOC_G_INPUT, &current) != 0)
            return 0;
        input.index = static_cast<uint32_t>(current);
        if (Ioctl(m_Fd, VIDIOC_ENUMINPUT, &input) != 0)
            return 0;
        return ToTableFlags(input.std);
    }

    bool SetAnalogStandard(uint32_t standard) override
    {
        v4l2_std_id id = FromTableFlag(standard);
        return id && Ioctl(m_Fd, VIDIOC_S_STD, &id) == 0;
    }

    bool Start(CaptureSampleSink* sink) override
    {
        if (m_Running.load() || !sink || !MapBuffers())
            return false;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_Fd, VIDIOC_STREAMON, &type) != 0)
        {
            UnmapBuffers();
            return false;
        }
        m_Frame.resize(static_cast<size_t>(m_Width) * m_Height * 4);
        m_Running.store(true);
        m_Thread = std::thread([this, sink] { Capture(sink); });
        return true;
    }

    void Stop() override
    {
        if (!m_Running.exchange(false))
            return;
        m_Thread.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_Fd, VIDIOC_STREAMOFF, &type);
        UnmapBuffers();
    }

private:
    struct Mapped
    {
        void* start;
        size_t length;
    };

    // The engine's analog standard flags and the kernel's, pair by pair.
    static constexpr struct
    {
        uint32_t flag;
        v4l2_std_id id;
    } kStandards[] = {
        {0x1, V4L2_STD_NTSC_M},       {0x10, V4L2_STD_PAL_B},     {0x20, V4L2_STD_PAL_D},
        {0x40, V4L2_STD_PAL_G},       {0x80, V4L2_STD_PAL_H},     {0x100, V4L2_STD_PAL_I},
        {0x200, V4L2_STD_PAL_M},      {0x400, V4L2_STD_PAL_N},    {0x100000, V4L2_STD_PAL_Nc},
        {0x1000, V4L2_STD_SECAM_B},   {0x2000, V4L2_STD_SECAM_D}, {0x4000, V4L2_STD_SECAM_G},
        {0x8000, V4L2_STD_SECAM_H},   {0x10000, V4L2_STD_SECAM_K}, {0x20000, V4L2_STD_SECAM_K1},
        {0x40000, V4L2_STD_SECAM_L},  {0x2, V4L2_STD_NTSC_M_JP},  {0x4, V4L2_STD_NTSC_443},
    };

    static uint32_t ToTableFlags(v4l2_std_id id)
    {
        uint32_t flags = 0;
        for (const auto& s : kStandards)
            if (id & s.id)
                flags |= s.flag;
        return flags;
    }
    static v4l2_std_id FromTableFlag(uint32_t flag)
    {
        for (const auto& s : kStandards)
            if (s.flag == flag)
                return s.id;
        return 0;
    }

    void AddIntervals(uint32_t format, uint32_t width, uint32_t height, CaptureCapability& c)
    {
        c.minInterval = 0;
        c.maxInterval = 0;
        v4l2_frmivalenum ival{};
        ival.pixel_format = format;
        ival.width = width;
        ival.height = height;
        for (ival.index = 0; Ioctl(m_Fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index)
        {
            if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE)
            {
                int64_t v = IntervalUnits(ival.discrete);
                if (c.minInterval == 0 || v < c.minInterval)
                    c.minInterval = v;
                if (v > c.maxInterval)
                    c.maxInterval = v;
                continue;
            }
            c.minInterval = IntervalUnits(ival.stepwise.min);
            c.maxInterval = IntervalUnits(ival.stepwise.max);
            break;
        }
    }

    void Enumerate()
    {
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; Ioctl(m_Fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
        {
            if (!IsConvertible(desc.pixelformat))
                continue;
            v4l2_frmsizeenum size{};
            size.pixel_format = desc.pixelformat;
            for (size.index = 0; Ioctl(m_Fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index)
            {
                CaptureCapability c{};
                c.subtype = desc.pixelformat;
                if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                {
                    c.minWidth = c.maxWidth = static_cast<int32_t>(size.discrete.width);
                    c.minHeight = c.maxHeight = static_cast<int32_t>(size.discrete.height);
                    c.widthStep = c.heightStep = 1;
                    AddIntervals(desc.pixelformat, size.discrete.width, size.discrete.height, c);
                    m_Capabilities.push_back(c);
                    continue;
                }
                c.minWidth = static_cast<int32_t>(size.stepwise.min_width);
                c.maxWidth = static_cast<int32_t>(size.stepwise.max_width);
                c.widthStep = static_cast<int32_t>(size.stepwise.step_width);
                c.minHeight = static_cast<int32_t>(size.stepwise.min_height);
                c.maxHeight = static_cast<int32_t>(size.stepwise.max_height);
                c.heightStep = static_cast<int32_t>(size.stepwise.step_height);
                AddIntervals(desc.pixelformat, size.stepwise.max_width, size.stepwise.max_height, c);
                m_Capabilities.push_back(c);
                break;
            }
        }
    }

    bool MapBuffers()
    {
        if (!m_Width || !m_Height)
        {
            CaptureFormat current;
            if (!GetFormat(current) || !SetFormat(current))
                return false;
        }
        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_Fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
            return false;
        for (uint32_t i = 0; i < request.count; ++i)
        {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(m_Fd, VIDIOC_QUERYBUF, &buffer) != 0)
                return UnmapBuffers(), false;
            void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd, buffer.m.offset);
            if (start == MAP_FAILED)
                return UnmapBuffers(), false;
            m_Mapped.push_back({start, buffer.length});
            if (Ioctl(m_Fd, VIDIOC_QBUF, &buffer) != 0)
                return UnmapBuffers(), false;
        }
        return true;
    }

    void UnmapBuffers()
    {
        for (const Mapped& m : m_Mapped)
            munmap(m.start, m.length);
        m_Mapped.clear();
        v4l2_requestbuffers release{};
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        Ioctl(m_Fd, VIDIOC_REQBUFS, &release);
    }

    void Capture(CaptureSampleSink* sink)
    {
        uint32_t pixels = m_Width * m_Height;
        while (m_Running.load(std::memory_order_acquire))
        {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(m_Fd, VIDIOC_DQBUF, &buffer) != 0)
            {
                if (errno == ENODEV)
                    return;
                continue;
            }
            const auto* data = static_cast<const uint8_t*>(m_Mapped[buffer.index].start);
            if (m_PixelFormat == V4L2_PIX_FMT_YUYV)
            {
                // A short buffer becomes a sample of the wrong length, which the sink drops.
                if (buffer.bytesused >= pixels * 2)
                {
                    YuyvToBgrx(data, m_Frame.data(), pixels);
                    sink->OnSample(m_Frame.data(), static_cast<uint32_t>(m_Frame.size()));
                }
                else
                    sink->OnSample(data, buffer.bytesused);
            }
            else if (m_PixelFormat == V4L2_PIX_FMT_MJPEG)
                DeliverMjpegFrame(sink, data, std::min<size_t>(buffer.bytesused, m_Mapped[buffer.index].length),
                                  m_Width, m_Height, m_Frame.data());
            else
                sink->OnSample(data, buffer.bytesused);
            Ioctl(m_Fd, VIDIOC_QBUF, &buffer);
        }
    }

    int m_Fd;
    std::vector<CaptureCapability> m_Capabilities;
    std::vector<Mapped> m_Mapped;
    std::vector<uint8_t> m_Frame;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_PixelFormat = 0;
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
};

class V4l2CaptureSource : public CaptureSource
{
public:
    uint32_t ListDevices(void (*found)(void*, uint32_t, const char*), void* context) override
    {
        uint32_t count = 0;
        for (int node = 0; node < kMaxNodes; ++node)
        {
            v4l2_capability cap{};
            int fd = OpenCaptureNode(node, &cap);
            if (fd < 0)
                continue;
            close(fd);
            char name[sizeof(cap.card) + 1];
            std::memcpy(name, cap.card, sizeof(cap.card));
            name[sizeof(cap.card)] = 0;
            if (found)
                found(context, count, name);
            ++count;
        }
        return count;
    }

    CaptureStream* Open(uint32_t index) override
    {
        uint32_t seen = 0;
        for (int node = 0; node < kMaxNodes; ++node)
        {
            int fd = OpenCaptureNode(node, nullptr);
            if (fd < 0)
                continue;
            if (seen++ == index)
                return new V4l2Stream(fd);
            close(fd);
        }
        return nullptr;
    }
};

V4l2CaptureSource g_V4l2Source;
CaptureSource* g_Source = nullptr;

} // namespace

CaptureSource* GetCaptureSource()
{
    return g_Source ? g_Source : &g_V4l2Source;
}

void SetCaptureSource(CaptureSource* source)
{
    g_Source = source;
}
