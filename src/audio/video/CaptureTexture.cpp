/*
 * Opens webcams through one process-wide device manager and turns their frames into texture
 * contents. Play resolves the stored name to a device index, starts the device and keeps the index
 * in a stream record; Update polls that index, copies a new frame into the frame buffer, flips its
 * rows and uploads it. Stop, AboutToDestroy and the destructor end the stream through CloseStream.
 * Beside the system's devices stands a process-wide list of further named sources, which
 * CreateCaptureTexture consults before it makes a plain capture texture.
 */
#include "audio/video/CaptureTexture.h"

#include "app/UserAuthorization.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "audio/video/StreamedTextureRegistry.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/Texture.h"
#include "images/ImagePixels.h"
#include "object/types/TypeRegistry.h"
#include "platform/windows/CaptureDevices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr MemoryCategory kMadeInCodeCategory = MemoryCategory(50);
constexpr int32_t kWakeMadeInCode = 4;

// One further source. A null factory is accepted; CaptureSourceRegistryCreate then answers null
// for that name.
struct CaptureSourceRecord
{
    std::string name;
    bool deviceFlag;
    CaptureTextureFactory factory;
};

std::vector<CaptureSourceRecord>& CaptureSources()
{
    // Built on the first call, so a source can be added during the static initialisation of
    // another translation unit without depending on the order.
    static std::vector<CaptureSourceRecord> sources;
    return sources;
}

// The open webcams of the process, made on first use.
CaptureDeviceManager& Devices()
{
    static CaptureDeviceManager manager;
    return manager;
}
} // namespace

// The capture back end's state of one open stream.
struct CaptureStreamRecord
{
    // -1 stands for no device: CloseStream stops a device only for an index of 0 or more.
    int32_t deviceIndex = -1;
    bool frameArrived = false;
};

CaptureTexture::CaptureTexture(MemoryCategory category, int32_t creationMode)
    : StreamedTexture(category, creationMode)
{
}

CaptureTexture::~CaptureTexture()
{
    // The stream record first, then the name and the bases.
    CloseStream();
}

// The stream is closed first, so the camera does not go on running for a texture that is going
// away. The id is released after the device has deleted the texture, because the deletion needs
// it.
void CaptureTexture::AboutToDestroy()
{
    CloseStream();
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->DeleteTexture(m_TextureId);
    RemoveStreamedTexture(this);
    ReleaseTextureId();
    Super::AboutToDestroy();
}

// Does nothing without a stream, so Stop, AboutToDestroy and the destructor may follow one
// another. Clearing m_Capturing makes the next Play set the device up again.
void CaptureTexture::CloseStream()
{
    if (m_Stream == nullptr)
        return;
    if (m_Stream->deviceIndex >= 0)
        Devices().StopDevice(m_Stream->deviceIndex);
    // The same category as in Play's NewTagged, since the record is freed under the category it
    // was allocated with.
    DeleteTagged(m_Stream, GetMemoryCategory());
    m_Stream = nullptr;
    m_Capturing = false;
}

std::string CaptureTexture::GetDeviceName() const
{
    if (!m_DeviceName.empty())
        return m_DeviceName;
    if (ListCaptureDevices() > 0)
        if (const char* first = GetCaptureDeviceName(0))
            return first;
    return kDefaultCaptureDeviceName;
}

// Sets a device up only when no stream is open; otherwise it goes straight to the base class. Each
// refusal returns before StreamedTexture::Play, so the base class is not told to play without a
// stream.
void CaptureTexture::Play()
{
    if (!m_Capturing)
    {
        if (!HasUserAuthorization(kUserAuthorizationWebcam))
        {
            LogMessage("The webcam cannot be opened: the user has not authorized it", 0, __FILE__,
                       kCaptureNotAuthorizedLine, 1, this);
            return;
        }
        const std::string name = GetDeviceName();
        // The stored field is looked up, not the resolved name: an empty one selects device 0,
        // while the resolved name serves the error message below.
        const int32_t index = FindCaptureDevice(m_DeviceName, this);
        if (index < 0)
            return;
        // A rate of zero or less leaves the device without a wish; 29.97 is asked for as 30.
        if (m_RequestedFrameRate > 0.0f)
            Devices().SetIdealFrameRate(index, int32_t(std::lround(m_RequestedFrameRate)));
        if (!Devices().SetupDevice(index, m_RequestedWidth, m_RequestedHeight))
        {
            LogMessage(("The capture device \"" + name + "\" could not be started").c_str(), 0, __FILE__,
                       __LINE__, 1, this);
            return;
        }
        m_Stream = NewTagged<CaptureStreamRecord>(GetMemoryCategory());
        m_Stream->deviceIndex = index;
        m_Capturing = true;
        // The device may settle on another size than the requested one, so the frame buffer
        // follows what it reports. A buffer that already has this size is kept.
        const int32_t width = Devices().GetWidth(index);
        const int32_t height = Devices().GetHeight(index);
        if (width != m_Width || height != m_Height || GetPixels() == nullptr)
            AllocatePixels(width, height);
    }
    StreamedTexture::Play();
}

// Does not close the stream itself, so a following Play finds m_Capturing still set and skips the
// authorization and device setup.
void CaptureTexture::Pause()
{
    StreamedTexture::Pause();
}

void CaptureTexture::Stop()
{
    CloseStream();
    StreamedTexture::Stop();
}

bool CaptureTexture::QuerySecond() const
{
    return m_Stream != nullptr && m_Stream->frameArrived;
}

void CaptureTexture::Update()
{
    if (!m_Capturing || m_Stream == nullptr || GetPixels() == nullptr)
        return;
    // 1 announces a new frame and -1 a lost device; with another answer the last picture stays.
    const int32_t frame = Devices().IsFrameNew(m_Stream->deviceIndex);
    if (frame == -1)
    {
        // The device froze and could not be opened again: say so once and stop.
        LogMessage(("The capture device \"" + GetDeviceName() + "\" stopped sending frames").c_str(), 0,
                   __FILE__, kCaptureFrameErrorLine, 1, this);
        Stop();
        return;
    }
    if (frame != 1)
        return;
    // Four bytes a pixel: a 640 x 480 frame has rows of 2560 bytes and takes 1228800 bytes in all.
    const uint32_t rowBytes = uint32_t(m_Width) * 4u;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(GetPixels());
    if (!Devices().GetPixels(m_Stream->deviceIndex, pixels, rowBytes, size_t(rowBytes) * size_t(m_Height)))
        return;
    // Frames come top row first; the frame buffer keeps the bottom row first.
    std::vector<uint8_t> row(rowBytes);
    // Swaps rows in place from the outside in. With 480 rows the last pair is 239 and 240; with an
    // odd height the middle row stays where it is.
    for (int32_t top = 0, bottom = m_Height - 1; top < bottom; ++top, --bottom)
    {
        uint8_t* a = pixels + size_t(top) * rowBytes;
        uint8_t* b = pixels + size_t(bottom) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    // Set after a successful copy, so QuerySecond does not report a frame that could not be read.
    // The flag goes away with the record, so a reopened stream starts at false.
    m_Stream->frameArrived = true;
    UploadPixels();
}

bool CaptureTexture::CanReadPixels() const
{
    if (!QueryFirst())
    {
        LogMessage("The capture texture's pixels cannot be read: it is not capturing", 0, __FILE__,
                   kCaptureNotCapturingLine, 1, this);
        return false;
    }
    if (!KeepsPixels())
    {
        LogMessage("The capture texture's pixels cannot be read: it keeps no copy of its frames", 0, __FILE__,
                   kCaptureNoPixelsLine, 1, this);
        return false;
    }
    return true;
}

// Answers transparent black when reading is refused or there is no frame buffer.
Color CaptureTexture::GetPixel(int32_t x, int32_t y) const
{
    if (CanReadPixels() && GetPixels() != nullptr)
        return GetImagePixel(reinterpret_cast<const uint8_t*>(GetPixels()), m_Width, m_Height, GetFormat(),
                             m_Sampler.wrapMode != 0, x, y);
    return Color(0.0f, 0.0f, 0.0f, 0.0f);
}

// The result tells whether reading is allowed, not whether colours were written: an empty block or
// a missing frame buffer leaves the destination untouched and still answers true.
bool CaptureTexture::GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                               Color* colors) const
{
    const bool readable = CanReadPixels();
    if (readable && blockWidth > 0 && blockHeight > 0 && GetPixels() != nullptr)
        GetImagePixels(reinterpret_cast<const uint8_t*>(GetPixels()), m_Width, m_Height, GetFormat(), x, y,
                       blockWidth, blockHeight, colors);
    return readable;
}

bool CaptureTexture::GetPixels32(TextureFormat format, void* destination, uint32_t destinationBytes) const
{
    if (!CanReadPixels() || GetPixels() == nullptr)
        return false;
    // The size test is done in 64 bits, so that a large row size times the height cannot wrap
    // round and let a small destination pass.
    const uint64_t rowBytes = uint64_t(uint32_t(GetTextureRowBytes(m_Width, format)));
    if (uint64_t(destinationBytes) < rowBytes * uint64_t(uint32_t(m_Height)))
    {
        LogMessage("The destination is too small for the capture texture's pixels", 0, __FILE__,
                   kCaptureDestinationTooSmallLine, 1, this);
        return false;
    }
    const ImageRef source(m_Width, m_Height, m_Width * 4, GetFormat(), GetPixels());
    const ImageRef target(m_Width, m_Height, int32_t(rowBytes), format, destination);
    target.CopyPixelsFrom(source, 0);
    return true;
}

std::vector<CaptureDeviceEntry> GetSystemCaptureDevices()
{
    std::vector<CaptureDeviceEntry> devices;
    // FindCaptureDevice searches this same capped list, so a device past the cap is not found by
    // name.
    const int32_t count = std::min(ListCaptureDevices(), kMaxCaptureDevices);
    const auto listed = [&devices](const std::string& name)
    {
        for (const CaptureDeviceEntry& entry : devices)
            if (entry.name == name)
                return true;
        return false;
    };
    for (int32_t i = 0; i < count; ++i)
    {
        const char* system = GetCaptureDeviceName(i);
        // Each device keeps its place in the list, so that an entry's index
        // is the device's; two cameras of one model differ by a number.
        std::string name = system ? system : "";
        // The number goes onto the already extended name: the second "Camera" becomes "Camera1",
        // and the third passes "Camera1" and ends as "Camera12".
        for (int32_t n = 1; listed(name); ++n)
            name += std::to_string(n);
        devices.push_back({name, kCaptureDeviceFlag});
    }
    return devices;
}

int32_t FindCaptureDevice(const std::string& name, const SceneObject* context)
{
    const std::vector<CaptureDeviceEntry> devices = GetSystemCaptureDevices();
    if (name.empty())
    {
        if (!devices.empty())
            return 0;
        LogMessage("No capture device is connected", 0, __FILE__, kCaptureNoDeviceLine, 1, context);
        return -1;
    }
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == name)
            return int32_t(i);
    LogMessage(("No capture device is named \"" + name + "\"").c_str(), 0, __FILE__,
               kCaptureUnknownDeviceLine, 1, context);
    return -1;
}

// Names are not checked for duplicates; a second source of the same name is kept but is not
// reached by CaptureSourceRegistryCreate.
void AddCaptureSource(const std::string& name, bool deviceFlag, CaptureTextureFactory factory)
{
    CaptureSources().push_back({name, deviceFlag, factory});
}

void ClearCaptureSources()
{
    CaptureSources().clear();
}

bool CaptureSourceRegistryContains(const std::string& name)
{
    for (const CaptureSourceRecord& record : CaptureSources())
        if (record.name == name)
            return true;
    return false;
}

CaptureTexture* CaptureSourceRegistryCreate(const std::string& name)
{
    for (const CaptureSourceRecord& record : CaptureSources())
        if (record.name == name)
            return record.factory != nullptr ? record.factory() : nullptr;
    return nullptr;
}

void AppendCaptureSources(std::vector<CaptureDeviceEntry>& devices)
{
    for (const CaptureSourceRecord& record : CaptureSources())
    {
        // Compares with the entries appended in this same loop too, so a name registered twice is
        // listed once.
        const bool listed =
            std::any_of(devices.begin(), devices.end(),
                        [&](const CaptureDeviceEntry& entry) { return entry.name == record.name; });
        if (!listed)
            devices.push_back({record.name, record.deviceFlag ? kCaptureDeviceFlag : 0u});
    }
}

CaptureTexture* CreateCaptureTexture(const std::string& deviceName, int32_t width, int32_t height,
                                     float frameRate, const CaptureTextureBindStep& bind)
{
    CaptureTexture* texture = nullptr;
    if (CaptureSourceRegistryContains(deviceName))
    {
        // Null comes back for a source without a factory; the function then gives up instead of
        // falling back to a plain capture texture.
        texture = CaptureSourceRegistryCreate(deviceName);
    }
    else
    {
        texture = static_cast<CaptureTexture*>(ProduceObject<CaptureTexture>(kMadeInCodeCategory, 0));
        // Done just for the texture produced here; one from a factory is not registered by this
        // function.
        if (texture != nullptr)
            RegisterNewObject(texture);
    }
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    if (bind)
        bind(texture);
    texture->WakeAfterLoad(kWakeMadeInCode);
    texture->SetRequestedSize(width, height);
    texture->SetRequestedFrameRate(frameRate);
    // An empty name is resolved once, here. A later Play then looks for that stored name instead
    // of taking whichever device is first at that time.
    texture->SetDeviceName(deviceName.empty() ? texture->GetDeviceName() : deviceName);
    return texture;
}

void RegisterCaptureTextureClass()
{
    RegisterClass<CaptureTexture>({kCaptureTextureClassId, "CaptureTexture"});
}
