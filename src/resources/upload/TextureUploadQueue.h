#pragma once

#include "core/containers/String.h"
#include "files/FileReadService.h"
#include "images/TextureFormat.h"

#include <atomic>
#include <cstdint>

class SceneObject;
class LockFreeQueue;
struct LockFreeQueueNode;
class LockFreeStack;

// Textures whose pixel data stay in their file are uploaded asynchronously: the file bytes
// are read into a staging ring by the file read service, compressed-stream textures and
// textures that need software conversion are processed on a job, and the finished data go
// to the device in time-sliced steps on the thread that owns the device.

// An upload still in flight: the request's completion record and the sequence it had when
// the texture was queued.
struct PendingTextureUpload
{
    void* command;
    uint32_t sequence;
};

// The completion record of an upload: its sequence moves on once the upload is finished.
struct TextureUploadCommand
{
    uint32_t sequence;
};

// Bits of UploadRequest::flags.
constexpr uint32_t kUploadMipCountMask = 0xFF;
constexpr uint32_t kUploadKindShift = 14;
constexpr uint32_t kUploadKindMask = 0xF;
constexpr uint32_t kUploadKind2D = 2;
constexpr uint32_t kUploadKindCube = 4;
constexpr uint32_t kUploadKind3D = 6;
constexpr uint32_t kUploadColorSpaceShift = 27;
constexpr uint32_t kUploadColorSpaceMask = 3;
constexpr uint32_t kUploadNeedsConversion = 1u << 29;
constexpr uint32_t kUploadHasSecondImage = 1u << 30;
constexpr uint32_t kUploadManyMips = 1u << 31;

constexpr uint32_t MakeUploadFlags(uint32_t kind, int32_t mipCount, uint32_t colorSpace = 0)
{
    return (uint32_t(mipCount) & kUploadMipCountMask) | (kind << kUploadKindShift) |
           ((colorSpace & kUploadColorSpaceMask) << kUploadColorSpaceShift) | (mipCount > 1 ? kUploadManyMips : 0);
}

// A device-size copy that an upload makes of the staged pixels when the device
// cannot sample the texture's own size: either resampled from the staged level
// closest above its size, or the staged levels unscaled in its top-left corner.
struct UploadImageDescription
{
    TextureFormat format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    // One image's chain.
    uint32_t byteSize = 0;
    bool scaled = false;
};

// A job the queue started through TextureUploadServices.
struct UploadJobHandle
{
    void* group = nullptr;
    uint32_t sequence = 0;
};

// One asynchronous upload. The caller fills the texture fields, the file and the sizes,
// then queues it; the queue owns it until its sequence moves on.
struct UploadRequest
{
    enum Processing : uint8_t
    {
        kProcessNone = 0,
        kProcessConversion = 1,
        kProcessDecompression = 2,
        kProcessDeviceCopies = 3,
    };

    void* freeLink = nullptr; // the link while the record is on the free list
    TextureUploadCommand completion{0};
    void* texture = nullptr;
    int32_t textureId = 0;
    int32_t width = 0;
    int32_t height = 0;
    TextureFormat format = 0;
    int32_t mipCount = 1;
    uint32_t flags = 0;
    uint64_t fileOffset = 0;
    uint32_t dataSize = 0;
    uint32_t secondDataSize = 0; // with kUploadHasSecondImage: right behind the first in the file
    float mipBias = 0.0f;
    String path;
    String name;

    // How the staged pixels are laid out: storageImageCount images of
    // storageImageBytes, each a chain of storageMipCount levels.
    uint32_t storageImageBytes = 0;
    int32_t storageImageCount = 1;
    int32_t storageMipCount = 1;
    // Device-size copies, for a texture whose own size the device cannot use:
    // copies[0] goes to textureId and, with kUploadHasSecondImage, copies[1]
    // to auxTextureId (the second image is then made here, not read from the file).
    UploadImageDescription copies[2];
    int32_t auxTextureId = 0;

    // The queue's own state of the request.
    uint8_t* staging = nullptr;
    uint32_t stagingSize = 0;
    void* decompressed = nullptr;
    uint32_t decompressedSize = 0;
    TextureFormat decompressedFormat = 0;
    const uint8_t* converted = nullptr;
    uint32_t convertedSize = 0;
    TextureFormat convertedFormat = 0;
    uint8_t* copyData = nullptr; // copies[0]'s bytes, then copies[1]'s
    UploadJobHandle job;
    uint8_t processing = kProcessNone;
    bool processingFailed = false;
    bool inUse = false;
    UploadRequest* allNext = nullptr;

    uint32_t GetKind() const { return (flags >> kUploadKindShift) & kUploadKindMask; }
    uint32_t GetColorSpace() const { return (flags >> kUploadColorSpaceShift) & kUploadColorSpaceMask; }
    int32_t GetFaceCount() const { return GetKind() == kUploadKindCube ? 6 : 1; }
    bool HasDeviceCopies() const { return copies[0].width > 0; }
    bool HasAuxCopy() const { return HasDeviceCopies() && (flags & kUploadHasSecondImage) && copies[1].width > 0; }
};

// Twelve words that describe one upload to the device.
struct TextureUploadDescription
{
    int32_t textureId;
    uint32_t kind;
    int32_t width;
    int32_t height;
    int32_t depth;
    TextureFormat format;
    int32_t mipCount;
    uint32_t dataSize;
    uint32_t colorSpace;
    uint32_t flags;
    int32_t imageIndex;
    uint32_t reserved;

    TextureUploadDescription(const UploadRequest& request, TextureFormat format, uint32_t dataSize,
                             int32_t imageIndex)
        : textureId(request.textureId), kind(request.GetKind()), width(request.width), height(request.height),
          depth(1), format(format), mipCount(request.mipCount), dataSize(dataSize),
          colorSpace(request.GetColorSpace()), flags(request.flags), imageIndex(imageIndex), reserved(0)
    {
    }
    // A device-size copy of the request's pixels, to its own texture id.
    TextureUploadDescription(const UploadRequest& request, const UploadImageDescription& copy, int32_t textureId,
                             int32_t imageIndex)
        : textureId(textureId), kind(request.GetKind()), width(copy.width), height(copy.height), depth(1),
          format(copy.format), mipCount(copy.mipCount), dataSize(copy.byteSize), colorSpace(request.GetColorSpace()),
          flags(request.flags), imageIndex(imageIndex), reserved(0)
    {
    }
};

// Where the queue's uploads go: the device that steps the queue.
class TextureUploadTarget
{
public:
    virtual ~TextureUploadTarget() = default;
    virtual bool Upload2D(const TextureUploadDescription& description, const uint8_t* pixels) = 0;
    // All six faces, each a full chain of faceBytes.
    virtual bool UploadCube(const TextureUploadDescription& description, const uint8_t* pixels,
                            uint32_t faceBytes) = 0;
    virtual void SetTextureName(int32_t textureId, const char* name) = 0;
};

// The CPU copy of a texture that software conversion writes and the upload then sends:
// every face's chain in `format`, faces `faceBytes` apart.
struct TextureCpuImage
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t faceBytes = 0;
    TextureFormat format = 0;
};

// What the queue needs of the layers above it (the job system, the graphics device, the
// texture classes). Each layer fills its own entries at start-up; entries left null make
// the queue do without (work runs at once, nothing is stepped, nothing is converted).
struct TextureUploadServices
{
    // Starts function(data) on a job worker; false when there is no worker.
    bool (*scheduleJob)(void (*function)(void*), void* data, UploadJobHandle& job) = nullptr;
    bool (*isJobDone)(const UploadJobHandle& job) = nullptr;
    void (*waitForJob)(UploadJobHandle& job) = nullptr;
    // One upload step of the calling thread's device, with no request waited for.
    void (*stepDevice)(int32_t timeSliceMs, int32_t stagingMiB) = nullptr;
    bool (*deviceSupportsFormat)(TextureFormat format) = nullptr;
    bool (*getCpuImage)(void* texture, TextureCpuImage& image) = nullptr;
    // Fills the request's device-size copies from the staged pixels into out
    // (copies[0]'s byteSize bytes, then copies[1]'s when it has one).
    bool (*buildDeviceCopies)(const UploadRequest& request, const uint8_t* pixels, uint32_t size,
                              uint8_t* out) = nullptr;
    // The upload in flight of a texture object, and its upload sizes (both 0 for others).
    PendingTextureUpload (*getPendingUpload)(SceneObject* object) = nullptr;
    void (*getUploadSizes)(SceneObject* object, uint32_t& first, uint32_t& second) = nullptr;
};
TextureUploadServices& GetTextureUploadServices();

class TextureUploadQueue
{
public:
    static constexpr int32_t kReadSlots = 32;
    static constexpr int32_t kPreparedRecords = 32;

    static TextureUploadQueue* Create();
    static void Destroy();

    TextureUploadQueue();
    ~TextureUploadQueue();
    TextureUploadQueue(const TextureUploadQueue&) = delete;
    TextureUploadQueue& operator=(const TextureUploadQueue&) = delete;

    // A free request record (or a new one), marked in use and reset.
    UploadRequest* AcquireRequest();
    // Counts the request as queued and hands it to the queue: {request, sequence}.
    PendingTextureUpload Request(UploadRequest* request);
    static bool IsDone(const UploadRequest* request, uint32_t sequence);
    static bool IsDone(const PendingTextureUpload& upload);

    // One time-sliced step on the thread that owns the device: polls the reads, uploads
    // ready requests while time is left, sizes the staging ring and starts new reads.
    void Step(int32_t timeSliceMs, int32_t stagingMiB, UploadRequest* waitFor, TextureUploadTarget& target);
    // Steps until the request is done, sleeping on its read while it is in the reader.
    void Wait(UploadRequest* request, uint32_t sequence, int32_t timeSliceMs, int32_t stagingMiB,
              TextureUploadTarget& target);

    // Hands the current quality level's upload settings to the device: one step.
    void ApplyQualitySettings();
    PendingTextureUpload GetPendingUpload(SceneObject* object) const;
    // The request whose completion record a handle names; null for one the queue never made.
    UploadRequest* FindRequest(const void* command) const;

    // The names the texture storage code knows the queue by.
    UploadRequest* CreateRequest() { return AcquireRequest(); }
    PendingTextureUpload Queue(UploadRequest* request) { return Request(request); }
    static bool IsHandleStale(const PendingTextureUpload& handle) { return IsDone(handle); }

    // State, for tests and diagnostics.
    uint32_t GetStartedCount() const { return m_Started; }
    uint32_t GetUploadedCount() const { return m_Uploaded; }
    uint32_t GetQueuedCount() const { return m_Queued.load(); }
    uint32_t GetStagingSize() const { return m_Ring.size; }
    uint32_t GetStagingInUse() const { return m_Ring.inUse.load(); }
    uint32_t GetLargestStagingSize() const { return m_LargestStaging; }
    bool HasPendingRequest() const { return m_Pending != nullptr; }
    int32_t GetReadingSlotCount() const;

private:
    struct ReadSlot
    {
        FileReadRequest read; // its state is the slot's: 0 read, 1 reading, 2 failed, 3 free
        UploadRequest* request = nullptr;
        Semaphore event;
    };

    // Contiguous regions handed out in order and given back in the same order; a region
    // that does not fit before the end starts again at the front.
    struct StagingRing
    {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        uint32_t readOffset = 0;
        uint32_t writeOffset = 0;
        uint32_t wrapEnd = 0;
        bool oneRegion = true;
        std::atomic<uint32_t> inUse{0};
        uint32_t wrapCount = 0;
    };

    uint8_t* AllocateStaging(uint32_t size);
    void ReleaseStaging(UploadRequest& request);
    void FreeRing();
    void ResizeStaging(int32_t stagingMiB);
    void StartReads();
    void PollReads();
    void UploadRequestData(UploadRequest& request, TextureUploadTarget& target);
    void StartProcessing(UploadRequest& request);
    bool IsProcessingDone(UploadRequest& request);
    void Finish(UploadRequest& request);
    void ReleaseRequest(UploadRequest& request);
    LockFreeQueueNode* AcquireNode(LockFreeStack& freeNodes);
    void Push(LockFreeQueue& queue, LockFreeStack& freeNodes, UploadRequest* request);
    UploadRequest* Pop(LockFreeQueue& queue, LockFreeStack& freeNodes);

    uint32_t m_Started = 0;
    uint32_t m_Uploaded = 0;
    std::atomic<uint32_t> m_Queued{0};
    uint32_t m_RequestedStaging = 0;
    uint32_t m_LargestStaging = 0;
    StagingRing m_Ring;
    LockFreeQueue* m_RequestQueue = nullptr;
    LockFreeQueue* m_ReadyQueue = nullptr;
    ReadSlot m_Slots[kReadSlots];
    uint32_t m_WriteIndex = 0;
    uint32_t m_ReadIndex = 0;
    LockFreeStack* m_FreeRequestNodes = nullptr;
    LockFreeStack* m_FreeReadyNodes = nullptr;
    LockFreeStack* m_FreeRequests = nullptr;
    std::atomic<UploadRequest*> m_AllRequests{nullptr};
    UploadRequest* m_Pending = nullptr;
};

TextureUploadQueue* GetTextureUploadQueue();
using AsyncTextureUploader = TextureUploadQueue;
inline TextureUploadQueue* GetAsyncTextureUploader()
{
    return GetTextureUploadQueue();
}

// Calls the device's upload step with the current quality level's time slice and staging
// size; the per-frame hook and the loader thread use it.
void StepTextureUploadsForQuality();
// For the loader thread when it reads texture data: the object's upload sizes.
void GetTextureUploadSizes(SceneObject* object, uint32_t& first, uint32_t& second);

// Decodes the staged compressed stream of a request into block data (logged on failure).
void DecompressStagedTexture(UploadRequest& request);
// Copies the staged levels into the texture's CPU copy in its format, decoding block and
// compressed-stream sources in software first (logged on failure).
void ConvertStagedTexture(UploadRequest& request);
// Makes the request's device-size copies of the staged pixels (logged on failure).
void BuildStagedDeviceCopies(UploadRequest& request);
