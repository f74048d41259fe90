/*
 * Opens video capture devices, holds one frame of each until it is taken, and hands it out with
 * its colour bytes reordered. SetupDevice records the request; SetupGraph then opens the stream,
 * picks a format, sizes the buffer and starts delivery into the device's FrameGrabberCallback.
 * OnSample stores a frame and raises the waiting flag, and GetPixels waits for that flag, converts
 * the frame and clears it. Samples that arrive in between are dropped. Stopping or restarting a
 * device replaces its record, so pointers to the old one must not be kept.
 */
#include "platform/windows/CaptureDevices.h"

#include "core/log/LogMessage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// SetAnalogStandard takes a position in this table, so the order matters to its callers. Each
// value is a single bit that can be tested against a device's mask of offered standards.
const uint32_t kAnalogVideoStandards[kAnalogStandardCount] = {
    0x1,     0x10,    0x20,    0x40,    0x80,    0x100,   0x200,   0x400, 0x100000,
    0x1000,  0x2000,  0x4000,  0x8000,  0x10000, 0x20000, 0x40000, 0x2,   0x4,
};

namespace {

char g_DeviceNames[kMaxCaptureDevices][kCaptureNameSize];

void LogCaptureError(const char* text, int line)
{
    LogMessage(text, 0, "", line, 1);
}

// Copies UTF-8 text into size bytes (terminated) without cutting a character.
void CopyName(char* destination, uint32_t size, const char* name)
{
    uint32_t length = static_cast<uint32_t>(std::strlen(name));
    if (length > size - 1)
    {
        length = size - 1;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to that
        // character's first byte. With size 5, "abc" plus a two-byte letter is first cut at 4,
        // lands on the letter's second byte and moves to 3, leaving "abc".
        while (length > 0 && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(destination, name, length);
    destination[length] = 0;
}

struct ListContext
{
    int32_t count;
};

CaptureDevice* NewDevice()
{
    void* block = AllocateTagged(sizeof(CaptureDevice), CaptureDeviceManager::kCategory, 16, "", __LINE__);
    return new (block) CaptureDevice();
}

FrameGrabberCallback* NewGrabber()
{
    void* block = AllocateTagged(sizeof(FrameGrabberCallback), CaptureDeviceManager::kCategory, 16, "", __LINE__);
    return new (block) FrameGrabberCallback();
}

// Counterpart of the placement new in NewDevice and NewGrabber: the destructor is run by hand and
// the block goes back to the tagged allocator, so these records must not meet a plain delete.
template <typename T>
void DeleteRecord(T* record)
{
    if (!record)
        return;
    record->~T();
    FreeTagged(record, CaptureDeviceManager::kCategory);
}

void ShutdownCaptureDevice(CaptureDevice& device)
{
    // The stream goes first because Start gave it the grabber; freeing the grabber while samples
    // still arrive would let OnSample write to freed memory. Both pointers are cleared, so a
    // second call does nothing.
    if (device.stream)
    {
        device.stream->Stop();
        delete device.stream;
        device.stream = nullptr;
    }
    DeleteRecord(device.grabber);
    device.grabber = nullptr;
}

int64_t Clamp(int64_t interval, const CaptureCapability& c)
{
    if (interval < c.minInterval)
        return c.minInterval;
    if (interval > c.maxInterval)
        return c.maxInterval;
    return interval;
}

// The step value nearest to wanted (the earlier one on ties); hit tells an exact match.
int32_t NearestStep(int32_t minimum, int32_t maximum, int32_t step, int32_t wanted, bool& hit)
{
    int32_t best = minimum;
    hit = false;
    // The 64-bit counter cannot overflow when maximum is near the int32_t limit. With steps of 160
    // from 160 to 640, a wanted 400 is 80 away from both 320 and 480; only a strictly smaller
    // distance replaces best, so 320 is returned and hit stays false.
    for (int64_t v = minimum; v <= maximum; v += step)
    {
        if (std::llabs(wanted - v) < std::llabs(wanted - static_cast<int64_t>(best)))
            best = static_cast<int32_t>(v);
        if (v == wanted)
        {
            hit = true;
            break;
        }
    }
    return best;
}

bool ApplyCaptureFormat(CaptureDevice& device, int32_t width, int32_t height, uint32_t subtype, int64_t interval)
{
    CaptureFormat previous;
    if (!device.stream->GetFormat(previous))
        return false;
    // Without a requested rate (requestedInterval below 0) the device keeps the interval it had,
    // whatever the format search computed.
    CaptureFormat format{width, height, subtype, device.requestedInterval >= 0 ? interval : previous.interval};
    if (device.stream->SetFormat(format))
        return true;
    // Puts the earlier format back, because SetupGraph then sizes the buffer from the format it
    // read before this attempt.
    device.stream->SetFormat(previous);
    return false;
}

void RouteCrossbar(CaptureDevice& device)
{
    // A missing input is only logged; setup goes on with the input the device already uses.
    if (!device.stream->SelectInput(device.connector))
    {
        LogCaptureError("The capture device has no input of the requested connection type", 2267);
        return;
    }
    int line = 0;
    switch (device.connector)
    {
    case 1: line = 2240; break;
    case 2: line = 2234; break;
    case 3: line = 2237; break;
    case 10: line = 2246; break;
    case 11: line = 2243; break;
    default: break;
    }
    // The line number doubles as a switch: connectors outside the five cases are routed without a
    // message.
    if (line)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Capture device input routed to connector %d", device.connector);
        LogMessage(text, 0, "", line, 4);
    }
}

} // namespace

int32_t ListCaptureDevices()
{
    ListContext context{0};
    CaptureSource* source = GetCaptureSource();
    if (!source)
        return 0;
    source->ListDevices(
        [](void* c, uint32_t, const char* name) {
            auto* list = static_cast<ListContext*>(c);
            // Device names are UTF-8 already; the slot keeps 253 bytes and the terminator.
            if (list->count < kMaxCaptureDevices)
                CopyName(g_DeviceNames[list->count], kCaptureNameSize - 1, name ? name : "");
            // Counts past the end of the name table too, so the result can exceed
            // kMaxCaptureDevices, while GetCaptureDeviceName gives null for the surplus.
            ++list->count;
        },
        &context);
    return context.count;
}

const char* GetCaptureDeviceName(int32_t index)
{
    return index >= 0 && index < kMaxCaptureDevices ? g_DeviceNames[index] : nullptr;
}

int32_t CountCaptureDevices()
{
    CaptureSource* source = GetCaptureSource();
    // Relies on the returned count alone, so the stored names stay as they are.
    return source ? static_cast<int32_t>(source->ListDevices(nullptr, nullptr)) : 0;
}

FrameGrabberCallback::~FrameGrabberCallback()
{
    if (pixels)
        FreeTagged(pixels, CaptureDeviceManager::kCategory);
}

void FrameGrabberCallback::SetFrameWaiting()
{
    // The flag changes under the same lock that WaitForFrame checks it under, so a waiter cannot
    // miss the wake-up between its check and its sleep.
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_FrameWaiting = true;
    m_EventWake.notify_all();
}

void FrameGrabberCallback::ResetFrameWaiting()
{
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_FrameWaiting = false;
}

bool FrameGrabberCallback::IsFrameWaiting()
{
    std::lock_guard<std::mutex> guard(m_EventLock);
    return m_FrameWaiting;
}

bool FrameGrabberCallback::WaitForFrame(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> guard(m_EventLock);
    // The predicate lets a frame that arrived earlier succeed at once and ignores spurious
    // wake-ups; false means the time ran out. The flag stays set for the caller to clear.
    return m_EventWake.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_FrameWaiting; });
}

void FrameGrabberCallback::OnSample(const uint8_t* data, uint32_t length)
{
    // The previous frame has not been taken: keep it, drop this one.
    if (IsFrameWaiting() || !data)
        return;
    sampleData = data;
    lastSampleSize = static_cast<int32_t>(length);
    // The copy below writes length bytes into a buffer of expectedSize, so any other size must
    // stop here, as must a sample that comes before the buffer exists.
    if (static_cast<int32_t>(length) != expectedSize || !bufferReady)
    {
        LogCaptureError("A capture sample does not have the frame's size and was dropped", 136);
        return;
    }
    {
        // GetPixels reads the pixels under this lock, so it cannot see a half-written frame.
        // Storing a frame puts freezeCounter back to 1, from where IsFrameNew counts it up again.
        std::lock_guard<std::mutex> guard(lock);
        std::memcpy(pixels, data, length);
        newFrame = 1;
        freezeCounter = 1;
    }
    // Raised after the copy, so a woken GetPixels finds a complete frame.
    SetFrameWaiting();
}

void AllocateCaptureBuffers(CaptureDevice& device, int32_t width, int32_t height)
{
    if (device.buffersAllocated)
    {
        LogCaptureError("The capture device's buffers are allocated already", 223);
        return;
    }
    device.width = width;
    device.height = height;
    // Four bytes per pixel, so 640 by 480 gives 1228800; OnSample accepts samples of exactly this
    // size.
    device.pixelBytes = width * height * 4;
    device.buffersAllocated = 1;
    FrameGrabberCallback* grabber = device.grabber;
    if (grabber && !grabber->bufferReady)
    {
        grabber->expectedSize = device.pixelBytes;
        grabber->pixels = static_cast<uint8_t*>(AllocateTagged(static_cast<uint32_t>(device.pixelBytes),
                                                               CaptureDeviceManager::kCategory, 16, "", __LINE__));
        grabber->newFrame = 0;
        grabber->bufferReady = 1;
    }
}

namespace {

// Source pixel B, G, R, X as a little-endian word; the destination keeps its
// byte 0 and gets R, G, B in bytes 1 to 3.
template <typename Word>
Word ReorderPixel(Word in, Word out)
{
    // For in = 0x00112233 (R 11, G 22, B 33) and out = 0xAABBCCDD the result is 0x332211DD. The
    // operators work lane by lane on a vector, so one template serves both one pixel and four.
    return (in << 24) | ((in & 0xFF00u) << 8) | ((in >> 8) & 0xFF00u) | (out & 0xFFu);
}

} // namespace

void ConvertFramePixels(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, uint32_t pitch)
{
    // Four pixels at a time in a vector register, the rest one by one.
    typedef uint32_t Pixels __attribute__((vector_size(16)));
    for (int32_t y = 0; y < height; ++y)
    {
        // Source rows are packed, destination rows lie pitch bytes apart, and the padding after
        // each destination row is left untouched.
        const uint8_t* s = source + static_cast<size_t>(y) * width * 4;
        uint8_t* d = destination + static_cast<size_t>(y) * pitch;
        int32_t x = 0;
        // A width of 10 takes two rounds here and leaves two pixels for the loop below. The memcpy
        // calls allow rows that are not aligned to 16 bytes. The destination is loaded first
        // because byte 0 of its pixels survives.
        for (; x + 4 <= width; x += 4)
        {
            Pixels in;
            Pixels out;
            std::memcpy(&in, s + x * 4, 16);
            std::memcpy(&out, d + x * 4, 16);
            out = ReorderPixel(in, out);
            std::memcpy(d + x * 4, &out, 16);
        }
        for (; x < width; ++x)
        {
            uint32_t in;
            uint32_t out;
            std::memcpy(&in, s + x * 4, 4);
            std::memcpy(&out, d + x * 4, 4);
            out = ReorderPixel(in, out);
            std::memcpy(d + x * 4, &out, 4);
        }
    }
}

void FindClosestCaptureFormat(CaptureStream* stream, int32_t width, int32_t height, int32_t& outWidth,
                              int32_t& outHeight, uint32_t& outSubtype, int64_t& interval)
{
    // Stays -1 when no capability is usable, which SetupGraph takes as the sign to keep the
    // current format.
    outWidth = -1;
    outHeight = -1;
    int32_t bestWidth = 9999999;
    int32_t bestHeight = 9999999;
    uint32_t count = stream->GetCapabilityCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        CaptureCapability c;
        if (!stream->GetCapability(i, c))
            continue;
        // A wanted size of 0 by 0 means no preference: the first readable capability is taken at
        // its largest size.
        if (width == 0 && height == 0)
        {
            outWidth = c.maxWidth;
            outHeight = c.maxHeight;
            outSubtype = c.subtype;
            interval = Clamp(interval, c);
            return;
        }
        // NearestStep would never end with a step of 0.
        if (c.widthStep < 1 || c.heightStep < 1)
            continue;
        bool hitX = false;
        bool hitY = false;
        int32_t x = NearestStep(c.minWidth, c.maxWidth, c.widthStep, width, hitX);
        int32_t y = NearestStep(c.minHeight, c.maxHeight, c.heightStep, height, hitY);
        if (hitX && hitY)
        {
            outWidth = width;
            outHeight = height;
            outSubtype = c.subtype;
            interval = Clamp(interval, c);
            return;
        }
        // Distances of width and height are added: for a wanted 800 by 600, 640 by 480 is 160 +
        // 120 = 280 off and 1280 by 720 is 480 + 120 = 600 off, so the former wins. A tie keeps
        // the earlier capability.
        if (std::llabs(static_cast<int64_t>(width) - x) + std::llabs(static_cast<int64_t>(height) - y) <
            std::llabs(static_cast<int64_t>(width) - bestWidth) + std::llabs(static_cast<int64_t>(height) - bestHeight))
        {
            outWidth = x;
            outHeight = y;
            outSubtype = c.subtype;
            interval = Clamp(interval, c);
            bestWidth = x;
            bestHeight = y;
        }
    }
}

CaptureDeviceManager::CaptureDeviceManager()
{
    // Fills every slot, so code that has checked its index can dereference m_Devices[index]
    // without a null test; StopDevice keeps this true.
    for (CaptureDevice*& device : m_Devices)
        device = NewDevice();
}

CaptureDeviceManager::~CaptureDeviceManager()
{
    for (CaptureDevice*& device : m_Devices)
    {
        ShutdownCaptureDevice(*device);
        DeleteRecord(device);
        device = nullptr;
    }
}

void CaptureDeviceManager::SetIdealFrameRate(int32_t index, int32_t framesPerSecond)
{
    CaptureDevice* device = GetDevice(index);
    if (!device || device->setupStarted)
        return;
    // Integer division: 30 frames per second gives 333333. A rate of zero or below leaves the
    // earlier value in place.
    if (framesPerSecond > 0)
        device->requestedInterval = 10000000 / framesPerSecond;
}

bool CaptureDeviceManager::SetupDevice(int32_t index, int32_t width, int32_t height, int32_t connectionType)
{
    CaptureDevice* device = GetDevice(index);
    // SetupGraph marks the record as started, so another setup needs StopDevice first, as
    // RestartDevice does.
    if (!device || device->setupStarted)
        return false;
    device->requestedWidth = width;
    device->requestedHeight = height;
    device->useRequestedSize = 1;
    static const int32_t kConnectors[] = {2, 3, 1, 11, 10};
    // The type is an index into the table: type 0 selects connector 2, type 3 connector 11. Other
    // values, such as the -1 from RestartDevice, leave the input routing alone.
    if (connectionType >= 0 && connectionType <= 4)
    {
        device->connectionType = connectionType;
        device->connector = kConnectors[connectionType];
        device->crossbar = 1;
    }
    return SetupGraph(index);
}

bool CaptureDeviceManager::SetupGraph(int32_t index)
{
    // Counted afresh at each setup; ReadyDevice later checks indexes against this value.
    m_DeviceCount = CountCaptureDevices();
    CaptureDevice& device = *m_Devices[index];
    char text[128];
    if (index >= m_DeviceCount)
    {
        std::snprintf(text, sizeof(text), "Capture device %d does not exist (%d devices)", index, m_DeviceCount);
        LogCaptureError(text, 1436);
        return false;
    }
    if (device.ready)
    {
        std::snprintf(text, sizeof(text), "Capture device %d is set up already", index);
        LogCaptureError(text, 1444);
        return false;
    }
    device.index = index;
    device.setupStarted = 1;
    device.grabber = NewGrabber();

    // StopDevice destroys the record that device refers to, so each failure has to return at once
    // without touching device again.
    auto fail = [&](const char* message, int line) {
        LogCaptureError(message, line);
        StopDevice(index);
        return false;
    };
    CaptureSource* source = GetCaptureSource();
    device.stream = source ? source->Open(static_cast<uint32_t>(index)) : nullptr;
    if (!device.stream)
        return fail("The capture device could not be opened", 1723);
    // The name comes from the table that ListCaptureDevices fills; with an empty slot the record's
    // name is left alone.
    if (index < kMaxCaptureDevices && g_DeviceNames[index][0])
        CopyName(device.name, kCaptureNameSize, g_DeviceNames[index]);
    if (device.crossbar)
        RouteCrossbar(device);

    CaptureFormat current;
    if (!device.stream->GetFormat(current))
        return fail("The capture device's format could not be read", 1757);

    bool allocated = false;
    if (device.useRequestedSize)
    {
        int32_t w = -1;
        int32_t h = -1;
        uint32_t subtype = current.subtype;
        int64_t interval = device.requestedInterval;
        FindClosestCaptureFormat(device.stream, device.requestedWidth, device.requestedHeight, w, h, subtype, interval);
        if (w != -1 && ApplyCaptureFormat(device, w, h, subtype, interval))
        {
            // Keeps the adjusted interval, which RestartDevice later asks for again.
            if (device.requestedInterval >= 0)
                device.requestedInterval = static_cast<int32_t>(interval);
            AllocateCaptureBuffers(device, w, h);
            allocated = true;
        }
    }
    if (!allocated)
    {
        // Here the device keeps its current size and only the rate is requested; a refusal does
        // not stop the setup.
        if (device.requestedInterval >= 0)
        {
            current.interval = device.requestedInterval;
            device.stream->SetFormat(current);
        }
        AllocateCaptureBuffers(device, current.width, current.height);
    }
    // The buffer has to exist by now, since OnSample rejects samples until bufferReady is set.
    if (!device.stream->Start(device.grabber))
        return fail("The capture device could not be started", 1928);
    device.ready = 1;
    return true;
}

const CaptureDevice* CaptureDeviceManager::ReadyDevice(int32_t index) const
{
    // Ready is set as the last step of SetupGraph, so a non-null result means the stream and
    // grabber exist, which IsFrameNew, GetPixels and SetAnalogStandard depend on.
    if (index < 0 || index >= m_DeviceCount || index >= kMaxCaptureDevices || !m_Devices[index]->ready)
        return nullptr;
    return m_Devices[index];
}

int32_t CaptureDeviceManager::GetWidth(int32_t index) const
{
    const CaptureDevice* device = ReadyDevice(index);
    return device ? device->width : 0;
}

int32_t CaptureDeviceManager::GetHeight(int32_t index) const
{
    const CaptureDevice* device = ReadyDevice(index);
    return device ? device->height : 0;
}

int32_t CaptureDeviceManager::GetPixelByteCount(int32_t index) const
{
    const CaptureDevice* device = ReadyDevice(index);
    return device ? device->pixelBytes : 0;
}

int32_t CaptureDeviceManager::IsFrameNew(int32_t index)
{
    if (!ReadyDevice(index))
        return 0;
    CaptureDevice& device = *m_Devices[index];
    FrameGrabberCallback& grabber = *device.grabber;
    int32_t isNew;
    bool frozen;
    {
        std::lock_guard<std::mutex> guard(grabber.lock);
        // Only read here; GetPixels clears it, so repeated polls report the same untaken frame as
        // new.
        isNew = grabber.newFrame;
        // With a reconnectThreshold of 100, the device counts as frozen once pollCounter has
        // passed 400 and freezeCounter has passed 100 since the last stored frame.
        frozen = device.pollCounter > 400 && grabber.freezeCounter > device.reconnectThreshold;
        ++grabber.freezeCounter;
    }
    ++device.pollCounter;
    // Must run after the lock is released, because RestartDevice destroys the grabber together
    // with its mutex. Both references dangle afterwards, so only the local isNew is used.
    if (frozen && device.autoReconnect && !RestartDevice(index))
        return -1;
    return isNew;
}

bool CaptureDeviceManager::GetPixels(int32_t index, uint8_t* destination, uint32_t pitch, size_t destinationSize)
{
    if (!ReadyDevice(index))
        return false;
    CaptureDevice& device = *m_Devices[index];
    FrameGrabberCallback& grabber = *device.grabber;
    // Blocks the caller for up to one second when no frame is waiting.
    if (!grabber.WaitForFrame(1000))
        return false;
    size_t row = static_cast<size_t>(device.width) * 4;
    // The last row needs no padding: 640 by 480 with a pitch of 3072 needs 479 * 3072 + 2560 =
    // 1474048 bytes.
    size_t needed = device.height > 0 ? static_cast<size_t>(device.height - 1) * pitch + row : 0;
    if (!destination || pitch < row || needed > destinationSize)
    {
        // The frame stays for a caller with a buffer of the device's size.
        LogCaptureError("The capture frame does not fit the destination buffer", __LINE__);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(grabber.lock);
        ConvertFramePixels(grabber.pixels, destination, device.width, device.height, pitch);
        grabber.newFrame = 0;
    }
    // Lowered only after the conversion, because from here on OnSample accepts the next frame.
    grabber.ResetFrameWaiting();
    return true;
}

void CaptureDeviceManager::StopDevice(int32_t index)
{
    if (index < 0 || index >= kMaxCaptureDevices)
        return;
    ShutdownCaptureDevice(*m_Devices[index]);
    DeleteRecord(m_Devices[index]);
    // The fresh record carries over no size, rate or reconnect setting, so RestartDevice saves
    // what it wants to keep.
    m_Devices[index] = NewDevice();
}

bool CaptureDeviceManager::RestartDevice(int32_t index)
{
    CaptureDevice* device = GetDevice(index);
    if (!device)
        return false;
    // StopDevice frees the stream and grabber this copy points to, so only its plain settings may
    // be read later.
    const CaptureDevice saved = *device;
    StopDevice(index);
    device = m_Devices[index];
    // Has to be set before SetupDevice, which passes it into the format search.
    device->requestedInterval = saved.requestedInterval;
    bool ok = SetupDevice(index, saved.width, saved.height, saved.crossbar ? saved.connectionType : -1);
    if (ok && saved.standardSet)
        for (int32_t k = 0; k < static_cast<int32_t>(kAnalogStandardCount); ++k)
            if (kAnalogVideoStandards[k] == saved.analogStandard)
            {
                // The search turns the stored bit back into a table position, for example 0x40
                // into 3.
                SetAnalogStandard(index, k);
                break;
            }
    if (saved.autoReconnect)
    {
        // Looks the slot up again, since a failed SetupDevice may have replaced the record that
        // device points to.
        m_Devices[index]->autoReconnect = 1;
        m_Devices[index]->reconnectThreshold = saved.reconnectThreshold;
    }
    return ok;
}

bool CaptureDeviceManager::SetAnalogStandard(int32_t index, int32_t tableIndex)
{
    if (!ReadyDevice(index) || tableIndex < 0 || tableIndex >= static_cast<int32_t>(kAnalogStandardCount))
        return false;
    CaptureDevice& device = *m_Devices[index];
    device.analogStandard = kAnalogVideoStandards[tableIndex];
    device.standardSet = 1;
    uint32_t offered = device.stream->GetAnalogStandards();
    if (!offered)
    {
        LogCaptureError("The capture device has no analog video decoder", 679);
        return false;
    }
    // With a mask of 0x30 offered, position 1 (0x10) passes and position 3 (0x40) is refused
    // without a message.
    if (!(offered & device.analogStandard))
        return false;
    if (!device.stream->SetAnalogStandard(device.analogStandard))
    {
        LogCaptureError("The analog video standard could not be set", 687);
        return false;
    }
    return true;
}
