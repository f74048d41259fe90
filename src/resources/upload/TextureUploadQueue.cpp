/*
 * Carries texture data from files to the device in stages. Request puts a record on a lock-free
 * queue, and StartReads gives it a region of the staging ring and a read slot. PollReads takes the
 * slots in order, has the data decoded or converted where needed and moves the record to the ready
 * queue, from which Step uploads it. Finish then recycles the record, and its completion sequence
 * tells waiters that the request has ended. Step drives all these stages, and the counts of
 * queued, started and uploaded requests show when the ring may be replaced.
 */
#include "resources/upload/TextureUploadQueue.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/LockFreeStack.h"
#include "core/threads/LockFreeQueue.h"
#include "core/threads/StartupCallbackTable.h"
#include "images/BlockDecoder.h"
#include "images/CompressedTextureStream.h"
#include "images/Image.h"
#include "app/quality/QualityLevels.h"
#include "core/system/SystemClock.h"

#include <algorithm>
#include <new>

namespace
{

// Memory goes back under the category it was allocated with, so a new allocation here needs the
// same constant in its FreeTagged.
constexpr MemoryCategory kQueueCategory = MemoryCategory(5);
constexpr MemoryCategory kRecordCategory = MemoryCategory(23);
// Decoded pixels move from a job worker to the device thread, so they live in the
// texture pixel category rather than a thread's temporary stack.
constexpr MemoryCategory kPixelCategory = MemoryCategory(19);

// Given to LogMessage as the line, with an empty file name. Unlike __LINE__, they do not move when
// the code around them is edited.
constexpr int kConversionDecodeFailedLine = 221;
constexpr int kDecompressionFailedLine = 330;
constexpr int kUploadFailedLine = 477;

// Larger than any staging ring the queue makes: such a request fails like a failed read.
constexpr uint64_t kMaxStagingBytes = 1ull << 30;

// Null before the first use and again after Destroy.
std::atomic<TextureUploadQueue*> g_Queue{nullptr};

bool IsStreamFormat(TextureFormat format)
{
    return format == kTexFormatTranscodedRGB || format == kTexFormatTranscodedRGBA;
}

// Both images are read into one region, so their sizes add up, in 64 bits because two 32-bit sizes
// can exceed 32. The sum is rounded up to a multiple of 4 and is at least 4: 10 + 5 bytes need 16,
// and an empty request needs 4, so no region has size 0.
uint64_t StagingNeed(const UploadRequest& request)
{
    uint64_t need = request.dataSize;
    if (request.flags & kUploadHasSecondImage)
        need += request.secondDataSize;
    return std::max<uint64_t>(4, (need + 3) & ~uint64_t(3));
}

// 3 MiB gives 4 MiB, and 0 gives 1. The cap is itself a power of two, so a capped result is one as
// well.
uint32_t RoundUpToPowerOfTwo(uint64_t value)
{
    uint64_t size = 1;
    while (size < value)
        size <<= 1;
    return uint32_t(std::min<uint64_t>(size, kMaxStagingBytes));
}

// Leaves the completion sequence and allNext alone: old handles are compared with the sequence,
// and allNext links the record into the list of all records. Pointers are cleared without being
// freed, so Finish must have released what they owned.
void ResetRequest(UploadRequest& r)
{
    r.texture = nullptr;
    r.textureId = 0;
    r.width = r.height = 0;
    r.format = 0;
    r.mipCount = 1;
    r.flags = 0;
    r.fileOffset = 0;
    r.dataSize = r.secondDataSize = 0;
    r.mipBias = 0.0f;
    r.storageImageBytes = 0;
    r.storageImageCount = 1;
    r.storageMipCount = 1;
    r.copies[0] = r.copies[1] = UploadImageDescription();
    r.auxTextureId = 0;
    r.copyData = nullptr;
    r.path.clear();
    r.name.clear();
    r.staging = nullptr;
    r.stagingSize = 0;
    r.decompressed = nullptr;
    r.decompressedSize = 0;
    r.decompressedFormat = 0;
    r.converted = nullptr;
    r.convertedSize = 0;
    r.convertedFormat = 0;
    r.job = UploadJobHandle{};
    r.processing = UploadRequest::kProcessNone;
    r.processingFailed = false;
}

// The job's entry, also called directly when no job could be scheduled. StartProcessing sets the
// processing kind before either happens.
void ProcessRequest(void* data)
{
    UploadRequest& request = *static_cast<UploadRequest*>(data);
    if (request.processing == UploadRequest::kProcessDeviceCopies)
        BuildStagedDeviceCopies(request);
    else if (request.processing == UploadRequest::kProcessConversion)
        ConvertStagedTexture(request);
    else
        DecompressStagedTexture(request);
}

// Drops the queue at shutdown; it is made on first use.
struct ShutdownRegistration
{
    ShutdownRegistration()
    {
        RegisterStartupCallback(nullptr, [](void*) { TextureUploadQueue::Destroy(); }, 0, nullptr);
    }
} s_ShutdownRegistration;

} // namespace

// The one shared table of functions that other code fills in. An entry may be null, so callers
// test it before the call and fall back or fail.
TextureUploadServices& GetTextureUploadServices()
{
    static TextureUploadServices services;
    return services;
}

// --- The global instance ---

TextureUploadQueue* TextureUploadQueue::Create()
{
    if (TextureUploadQueue* queue = g_Queue.load(std::memory_order_acquire))
        return queue;
    // Two threads may both get this far. Each builds a queue and the exchange keeps one of them;
    // the loser destroys its own and returns the winner's, which the failed exchange has written
    // to expected.
    void* block = AllocateTagged(sizeof(TextureUploadQueue), kQueueCategory, 16, __FILE__, __LINE__);
    auto* made = new (block) TextureUploadQueue();
    TextureUploadQueue* expected = nullptr;
    if (g_Queue.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    made->~TextureUploadQueue();
    FreeTagged(made, kQueueCategory);
    return expected;
}

// The exchange lets one caller take the pointer, so two calls cannot destroy the same queue.
// GetTextureUploadQueue makes a new queue when it is called after this.
void TextureUploadQueue::Destroy()
{
    if (TextureUploadQueue* queue = g_Queue.exchange(nullptr, std::memory_order_acq_rel))
    {
        queue->~TextureUploadQueue();
        FreeTagged(queue, kQueueCategory);
    }
}

TextureUploadQueue* GetTextureUploadQueue()
{
    TextureUploadQueue* queue = g_Queue.load(std::memory_order_acquire);
    return queue ? queue : TextureUploadQueue::Create();
}

TextureUploadQueue::TextureUploadQueue()
{
    m_RequestQueue = LockFreeQueue::Create();
    m_ReadyQueue = LockFreeQueue::Create();
    m_FreeRequestNodes = LockFreeStack::Create();
    m_FreeReadyNodes = LockFreeStack::Create();
    m_FreeRequests = LockFreeStack::Create();
    for (ReadSlot& slot : m_Slots)
    {
        slot.event.Create();
        slot.read.event = &slot.event;
        slot.read.state = FileReadRequest::kStateIdle;
    }
    // Records and nodes for the usual load are made now, so that queueing allocates nothing.
    for (int32_t i = 0; i < kPreparedRecords; ++i)
    {
        UploadRequest* request = AcquireRequest();
        ReleaseRequest(*request);
        for (LockFreeStack* nodes : {m_FreeRequestNodes, m_FreeReadyNodes})
        {
            void* block = AllocateTagged(sizeof(LockFreeQueueNode), kRecordCategory, 16, __FILE__, __LINE__);
            nodes->Push(new (block) LockFreeQueueNode{});
        }
    }
}

TextureUploadQueue::~TextureUploadQueue()
{
    // The reader and the jobs may still write into staging memory and requests.
    for (ReadSlot& slot : m_Slots)
        WaitForFileRead(slot.read);
    // Jobs are waited for after the reads and before any memory goes, as they read the ring and
    // write into their records.
    for (UploadRequest* r = m_AllRequests.load(); r; r = r->allNext)
        if (r->job.group && GetTextureUploadServices().waitForJob)
            GetTextureUploadServices().waitForJob(r->job);
    FreeRing();
    for (LockFreeQueue* queue : {m_RequestQueue, m_ReadyQueue})
    {
        // Only the nodes are freed here. The requests they point to are also in the list of all
        // records, which is walked last.
        while (LockFreeQueueNode* node = queue->Dequeue())
            FreeTagged(node, kRecordCategory);
        LockFreeQueue::Destroy(queue);
    }
    for (LockFreeStack* nodes : {m_FreeRequestNodes, m_FreeReadyNodes})
    {
        while (void* node = nodes->Pop())
            FreeTagged(node, kRecordCategory);
        LockFreeStack::Destroy(nodes);
    }
    LockFreeStack::Destroy(m_FreeRequests);
    // Records stay in this list from their creation on, whether they are free, queued or in a
    // slot, so this walk frees each one once. The next pointer is read before the record is gone.
    for (UploadRequest* r = m_AllRequests.load(); r;)
    {
        UploadRequest* next = r->allNext;
        FreeTagged(r->decompressed, kPixelCategory);
        r->~UploadRequest();
        FreeTagged(r, kRecordCategory);
        r = next;
    }
}

// --- Requests ---

UploadRequest* TextureUploadQueue::AcquireRequest()
{
    auto* request = static_cast<UploadRequest*>(m_FreeRequests->Pop());
    if (!request)
    {
        void* block = AllocateTagged(sizeof(UploadRequest), kRecordCategory, 16, __FILE__, __LINE__);
        request = new (block) UploadRequest();
        // Pushes the new record onto the list of all records. A failed exchange reloads head, so
        // allNext is set again on each try. The release order makes the finished record visible to
        // a thread that finds it through the list.
        UploadRequest* head = m_AllRequests.load(std::memory_order_relaxed);
        do
            request->allNext = head;
        while (!m_AllRequests.compare_exchange_weak(head, request, std::memory_order_release));
    }
    ResetRequest(*request);
    request->inUse = true;
    return request;
}

void TextureUploadQueue::ReleaseRequest(UploadRequest& request)
{
    request.inUse = false;
    // The sequence moves on first: a waiter's handle turns done, and a recycled record
    // can never look like the request a handle was made for.
    __atomic_fetch_add(&request.completion.sequence, 1u, __ATOMIC_RELEASE);
    m_FreeRequests->Push(&request);
}

PendingTextureUpload TextureUploadQueue::Request(UploadRequest* request)
{
    // Read before the push: once the record is queued, another thread may finish it and move the
    // sequence on, and the handle would then wait for a later use of the record.
    const uint32_t sequence = __atomic_load_n(&request->completion.sequence, __ATOMIC_ACQUIRE);
    // Counted before the push, so ResizeStaging cannot see equal counts and reset them while a
    // request is already in the queue.
    m_Queued.fetch_add(1, std::memory_order_acq_rel);
    Push(*m_RequestQueue, *m_FreeRequestNodes, request);
    return PendingTextureUpload{&request->completion, sequence};
}

bool TextureUploadQueue::IsDone(const UploadRequest* request, uint32_t sequence)
{
    return !request || __atomic_load_n(&request->completion.sequence, __ATOMIC_ACQUIRE) != sequence;
}

// A handle made at sequence 7 is pending while the record still says 7, and done from 8 on, even
// if the record serves another request by then. A handle without a command counts as done.
bool TextureUploadQueue::IsDone(const PendingTextureUpload& upload)
{
    if (!upload.command)
        return true;
    const auto* command = static_cast<const TextureUploadCommand*>(upload.command);
    return __atomic_load_n(&command->sequence, __ATOMIC_ACQUIRE) != upload.sequence;
}

// Allocates when the free list is empty. Pop returns the node to the list, so the number of nodes
// grows to the peak load and stays there until the destructor.
LockFreeQueueNode* TextureUploadQueue::AcquireNode(LockFreeStack& freeNodes)
{
    if (void* node = freeNodes.Pop())
        return static_cast<LockFreeQueueNode*>(node);
    void* block = AllocateTagged(sizeof(LockFreeQueueNode), kRecordCategory, 16, __FILE__, __LINE__);
    return new (block) LockFreeQueueNode{};
}

void TextureUploadQueue::Push(LockFreeQueue& queue, LockFreeStack& freeNodes, UploadRequest* request)
{
    LockFreeQueueNode* node = AcquireNode(freeNodes);
    LockFreeQueue::WritePayload(node, 0, reinterpret_cast<uintptr_t>(request));
    queue.Enqueue(node);
}

UploadRequest* TextureUploadQueue::Pop(LockFreeQueue& queue, LockFreeStack& freeNodes)
{
    LockFreeQueueNode* node = queue.Dequeue();
    if (!node)
        return nullptr;
    // The payload is read before the node goes to the free list, where another thread could take
    // it and overwrite the payload.
    auto* request = reinterpret_cast<UploadRequest*>(LockFreeQueue::ReadPayload(node, 0));
    freeNodes.Push(node);
    return request;
}

// --- Staging ring ---

uint8_t* TextureUploadQueue::AllocateStaging(uint32_t size)
{
    StagingRing& ring = m_Ring;
    // Null means no room for now, or no ring yet; StartReads then keeps the request and tries
    // again in a later step.
    if (!ring.data || size > ring.size)
        return nullptr;
    // With nothing in use the offsets go back to the front, so the whole ring is available in one
    // piece.
    if (ring.inUse.load(std::memory_order_relaxed) == 0)
    {
        ring.readOffset = ring.writeOffset = 0;
        ring.oneRegion = true;
    }
    uint32_t offset;
    if (ring.oneRegion)
    {
        // A region is never split across the end. With a ring of 1024, writeOffset 900 and
        // readOffset 400, a request for 200 does not fit the last 124 bytes but fits the front:
        // wrapEnd becomes 900, the region starts at 0 and writeOffset becomes 200. From then on
        // the free space is the gap from writeOffset to readOffset, here 200 bytes.
        if (ring.size - ring.writeOffset >= size)
            offset = ring.writeOffset;
        else if (ring.readOffset >= size)
        {
            // The end is too short: the region starts again at the front.
            ring.wrapEnd = ring.writeOffset;
            ring.oneRegion = false;
            ++ring.wrapCount;
            offset = 0;
        }
        else
            return nullptr;
    }
    else if (ring.readOffset - ring.writeOffset >= size)
        offset = ring.writeOffset;
    else
        return nullptr;
    ring.writeOffset = offset + size;
    ring.inUse.fetch_add(size, std::memory_order_relaxed);
    return ring.data + offset;
}

void TextureUploadQueue::ReleaseStaging(UploadRequest& request)
{
    if (!request.staging)
        return;
    StagingRing& ring = m_Ring;
    // Regions come back in the order they were handed out.
    ring.readOffset = uint32_t(request.staging - ring.data) + request.stagingSize;
    // The part before the wrap is used up. In the example above this happens when readOffset
    // reaches 900: the used part is then the single region from 0 to writeOffset, and the skipped
    // bytes at the end are available again.
    if (!ring.oneRegion && ring.readOffset == ring.wrapEnd)
    {
        ring.readOffset = 0;
        ring.oneRegion = true;
    }
    // fetch_sub returns the value before the subtraction, so equality means this was the last
    // region in use.
    if (ring.inUse.fetch_sub(request.stagingSize, std::memory_order_relaxed) == request.stagingSize)
    {
        ring.readOffset = ring.writeOffset = 0;
        ring.oneRegion = true;
    }
    request.staging = nullptr;
    request.stagingSize = 0;
}

// Leaves size 0 and a null pointer, so AllocateStaging refuses everything until ResizeStaging has
// made a new ring. Regions handed out before become invalid, so none may be in use.
void TextureUploadQueue::FreeRing()
{
    FreeTagged(m_Ring.data, kRecordCategory);
    m_Ring.data = nullptr;
    m_Ring.size = 0;
    m_Ring.readOffset = m_Ring.writeOffset = m_Ring.wrapEnd = 0;
    m_Ring.oneRegion = true;
    m_Ring.inUse.store(0);
}

void TextureUploadQueue::ResizeStaging(int32_t stagingMiB)
{
    // Finish gives a request's region back before it counts the upload, so equal counts mean that
    // no region of the ring is in use and the memory may be replaced.
    if (m_Started != m_Uploaded)
        return;
    // A copy, because a failed exchange overwrites it with the current count. The exchange
    // succeeds when everything queued has also been started, and with the test above that means
    // uploaded too; it resets the count in the same step, so a request arriving at that moment is
    // not lost from it.
    uint32_t started = m_Started;
    if (m_Queued.compare_exchange_strong(started, 0, std::memory_order_acq_rel))
    {
        // Idle: nothing queued that has not been uploaded.
        FreeRing();
        m_Started = m_Uploaded = 0;
        m_RequestedStaging = 0;
        return;
    }
    // The wanted size only grows until the queue is idle again, so a smaller setting does not
    // shrink a ring under load. A negative setting counts as 0; shifted as it is, it would become
    // a huge unsigned size.
    uint64_t wanted = std::max<uint64_t>(m_RequestedStaging, uint64_t(std::max(stagingMiB, 0)) << 20);
    // A request larger than the ring would otherwise wait for ever.
    if (m_Pending)
        wanted = std::max(wanted, StagingNeed(*m_Pending));
    m_RequestedStaging = uint32_t(std::min(wanted, kMaxStagingBytes));
    // A wish for 3 MiB makes a ring of 4 MiB, so a later wish for 4 MiB needs no new one.
    if (m_RequestedStaging <= m_Ring.size)
        return;
    const uint32_t size = RoundUpToPowerOfTwo(m_RequestedStaging);
    FreeRing();
    m_Ring.data = static_cast<uint8_t*>(
        AllocateTaggedWithFlags(size, 16, kRecordCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
    // The size is still 0 from FreeRing, so the next step with no region in use tries the
    // allocation again.
    if (!m_Ring.data)
        return;
    m_Ring.size = size;
    // A high-water mark, which FreeRing leaves alone.
    m_LargestStaging = std::max(m_LargestStaging, size);
}

// --- Reads ---

void TextureUploadQueue::StartReads()
{
    // Slots are filled in ring order. When the next one is still busy the loop ends, even if a
    // later slot is idle, because PollReads relies on the slots holding the requests in queue
    // order.
    while (__atomic_load_n(&m_Slots[m_WriteIndex].read.state, __ATOMIC_ACQUIRE) == FileReadRequest::kStateIdle)
    {
        // A request that found no room earlier goes first, so requests behind it in the queue do
        // not overtake it.
        UploadRequest* request = m_Pending ? m_Pending : Pop(*m_RequestQueue, *m_FreeRequestNodes);
        if (!request)
            break;
        const uint64_t need = StagingNeed(*request);
        ReadSlot& slot = m_Slots[m_WriteIndex];
        // A request above the limit gets no region. Its staging stays null, so the slot is marked
        // failed below and PollReads ends the request the same way as a failed read.
        if (need <= kMaxStagingBytes)
        {
            uint8_t* staging = AllocateStaging(uint32_t(need));
            if (!staging)
            {
                m_Pending = request;
                break;
            }
            request->staging = staging;
            request->stagingSize = uint32_t(need);
        }
        m_Pending = nullptr;
        slot.request = request;
        slot.read.path = request->path;
        slot.read.buffer = request->staging;
        // The exact byte count of both images, without the rounding in StagingNeed, so the read
        // does not ask for bytes past the data.
        slot.read.size = request->dataSize + ((request->flags & kUploadHasSecondImage) ? request->secondDataSize : 0);
        slot.read.position = request->fileOffset;
        slot.read.kind = FileReadRequest::kKindRead;
        FileReadService* service = GetFileReadService();
        if (request->staging && service)
            service->Post(slot.read);
        else
            slot.read.state = FileReadRequest::kStateFailed;
        // Failed slots count as well: Finish counts them as uploaded, and the two counts must meet
        // again.
        ++m_Started;
        m_WriteIndex = (m_WriteIndex + 1) % kReadSlots;
    }
}

void TextureUploadQueue::StartProcessing(UploadRequest& request)
{
    // One kind is chosen for each request. Device copies come before conversion, and what is left
    // is a stream to decode, since PollReads calls this for those three cases.
    request.processing = request.HasDeviceCopies()                 ? UploadRequest::kProcessDeviceCopies
                         : (request.flags & kUploadNeedsConversion) ? UploadRequest::kProcessConversion
                                                                    : UploadRequest::kProcessDecompression;
    const TextureUploadServices& services = GetTextureUploadServices();
    request.job = UploadJobHandle{};
    // Without a job system, or when it refuses the job, the work is done here on the calling
    // thread. The job handle is cleared so that IsProcessingDone reports the request as done at
    // once.
    if (!services.scheduleJob || !services.scheduleJob(&ProcessRequest, &request, request.job))
    {
        request.job = UploadJobHandle{};
        ProcessRequest(&request);
    }
}

// Without an isJobDone service this cannot poll and waits for the job instead, if there is a
// service to wait with. The handle is cleared at the end, so no later step waits for the same job
// again.
bool TextureUploadQueue::IsProcessingDone(UploadRequest& request)
{
    if (!request.job.group)
        return true;
    const TextureUploadServices& services = GetTextureUploadServices();
    if (services.isJobDone && !services.isJobDone(request.job))
        return false;
    if (services.waitForJob)
        services.waitForJob(request.job);
    request.job = UploadJobHandle{};
    return true;
}

// Looks at each slot at most once, from the oldest on, and stops at the first one whose read or
// processing has not ended. What lies behind it waits, even if it is finished, so uploads keep the
// order of the reads.
void TextureUploadQueue::PollReads()
{
    for (int32_t i = 0; i < kReadSlots; ++i)
    {
        ReadSlot& slot = m_Slots[m_ReadIndex];
        const int32_t state = __atomic_load_n(&slot.read.state, __ATOMIC_ACQUIRE);
        UploadRequest* request = slot.request;
        if (state == FileReadRequest::kStateDone)
        {
            if (IsStreamFormat(request->format) || (request->flags & kUploadNeedsConversion) ||
                request->HasDeviceCopies())
            {
                // A slot can be polled over many steps while its job runs. The processing kind,
                // once set, keeps the job from being started a second time.
                if (request->processing == UploadRequest::kProcessNone)
                    StartProcessing(*request);
                // Requests go to the device in the order they were read.
                if (!IsProcessingDone(*request))
                    break;
            }
            // A request whose processing failed is queued too: UploadRequestData skips it, and
            // Finish still releases its memory and wakes its waiters.
            Push(*m_ReadyQueue, *m_FreeReadyNodes, request);
        }
        else if (state == FileReadRequest::kStateFailed)
        {
            LogFormat("Could not read the texture data of '%s' from '%s'\n", request->name.c_str(),
                      request->path.c_str());
            Finish(*request);
        }
        else
            break;
        // Cleared before the slot turns idle, so Wait does not find the request in a slot it has
        // left.
        slot.request = nullptr;
        __atomic_store_n(&slot.read.state, FileReadRequest::kStateIdle, __ATOMIC_RELEASE);
        m_ReadIndex = (m_ReadIndex + 1) % kReadSlots;
    }
}

// Slots with a finished or failed read count too, until PollReads has emptied them.
int32_t TextureUploadQueue::GetReadingSlotCount() const
{
    int32_t count = 0;
    for (const ReadSlot& slot : m_Slots)
        count += __atomic_load_n(&slot.read.state, __ATOMIC_ACQUIRE) != FileReadRequest::kStateIdle;
    return count;
}

// --- Uploads ---

void TextureUploadQueue::UploadRequestData(UploadRequest& request, TextureUploadTarget& target)
{
    // A texture whose decoding failed was reported then; its undecoded bytes stay off the device.
    if (request.processingFailed)
        return;
    // The staged bytes are the default source. Decoded or converted pixels replace them together
    // with their own size and format, since the request still describes the staged data.
    const uint8_t* pixels = request.staging;
    uint32_t size = request.dataSize;
    TextureFormat format = request.format;
    uint32_t faceBytes = size / 6;
    if (request.decompressed)
    {
        pixels = static_cast<const uint8_t*>(request.decompressed);
        size = request.decompressedSize;
        format = request.decompressedFormat;
        faceBytes = size / 6;
    }
    else if (request.converted)
    {
        pixels = request.converted;
        size = request.convertedSize;
        format = request.convertedFormat;
    }
    bool ok = false;
    switch (request.GetKind())
    {
    case kUploadKind2D:
        if (request.HasDeviceCopies())
        {
            ok = request.copyData &&
                 target.Upload2D(TextureUploadDescription(request, request.copies[0], request.textureId, 0),
                                 request.copyData);
            // The second copy lies directly behind the first in the same block, as
            // BuildStagedDeviceCopies sized it. It is skipped when the first upload failed.
            if (ok && request.HasAuxCopy())
                ok = target.Upload2D(TextureUploadDescription(request, request.copies[1], request.auxTextureId, 1),
                                     request.copyData + request.copies[0].byteSize);
            break;
        }
        ok = target.Upload2D(TextureUploadDescription(request, format, size, 0), pixels);
        // The second image was read in one go with the first, so it starts dataSize bytes into the
        // staging region and keeps the request's own format.
        if (ok && (request.flags & kUploadHasSecondImage))
            ok = target.Upload2D(TextureUploadDescription(request, request.format, request.secondDataSize, 1),
                                 request.staging + request.dataSize);
        break;
    case kUploadKindCube:
        ok = target.UploadCube(TextureUploadDescription(request, format, size, 0), pixels, faceBytes);
        break;
    default: break;
    }
    if (!ok)
        LogMessage("An asynchronous texture upload failed", 0, "", kUploadFailedLine, 1);
    if (!request.name.empty())
        target.SetTextureName(request.textureId, request.name.c_str());
}

// Ends a request after its upload or after a failed read. The converted pixels are not freed,
// because they are the texture's own CPU copy. ReleaseRequest must come last: after it, another
// thread may already be filling the record for a new request.
void TextureUploadQueue::Finish(UploadRequest& request)
{
    ReleaseStaging(request);
    FreeTagged(request.decompressed, kPixelCategory);
    request.decompressed = nullptr;
    FreeTagged(request.copyData, kPixelCategory);
    request.copyData = nullptr;
    ++m_Uploaded;
    ReleaseRequest(request);
}

void TextureUploadQueue::Step(int32_t timeSliceMs, int32_t stagingMiB, UploadRequest* waitFor,
                              TextureUploadTarget& target)
{
    const uint64_t start = ReadHighResolutionCounter();
    // Comes first, so data whose read has ended since the last step can be uploaded in this one.
    PollReads();
    // The time is checked before an upload, not during it, so one large texture can overrun the
    // slice. With a slice of 0 nothing is uploaded in this step.
    while (CounterTicksToMilliseconds(ReadHighResolutionCounter() - start) < float(timeSliceMs))
    {
        UploadRequest* request = Pop(*m_ReadyQueue, *m_FreeReadyNodes);
        if (!request)
            break;
        if (request->job.group && GetTextureUploadServices().waitForJob)
            GetTextureUploadServices().waitForJob(request->job);
        UploadRequestData(*request, target);
        Finish(*request);
        // Only the pointers are compared, as the record may be in use again by now. Stopping here
        // lets Wait return without spending the rest of the slice on other textures.
        if (request == waitFor)
            break;
    }
    // Follows the uploads, which may have emptied the ring, and comes before the reads, which need
    // the new one.
    ResizeStaging(stagingMiB);
    StartReads();
}

// Runs whole steps on the calling thread until the request's sequence has moved on, so requests
// queued ahead of it are uploaded on the way.
void TextureUploadQueue::Wait(UploadRequest* request, uint32_t sequence, int32_t timeSliceMs, int32_t stagingMiB,
                              TextureUploadTarget& target)
{
    while (!IsDone(request, sequence))
    {
        Step(timeSliceMs, stagingMiB, request, target);
        if (IsDone(request, sequence))
            break;
        // If the request is in a read slot, this blocks until its read and job are over instead of
        // spinning through empty steps. If it is still queued it is in no slot, and the next step
        // brings it closer.
        for (ReadSlot& slot : m_Slots)
            if (slot.request == request)
            {
                WaitForFileRead(slot.read);
                if (request->job.group && GetTextureUploadServices().waitForJob)
                    GetTextureUploadServices().waitForJob(request->job);
                break;
            }
    }
}

void TextureUploadQueue::ApplyQualitySettings()
{
    StepTextureUploadsForQuality();
}

PendingTextureUpload TextureUploadQueue::GetPendingUpload(SceneObject* object) const
{
    const TextureUploadServices& services = GetTextureUploadServices();
    // Without the service the handle has no command, which IsDone reports as done.
    return services.getPendingUpload ? services.getPendingUpload(object) : PendingTextureUpload{nullptr, 0};
}

// Compares addresses without following the command, so a pointer that belongs to no record gives
// null. The walk needs no lock, because records are not removed from the list before the queue is
// destroyed.
UploadRequest* TextureUploadQueue::FindRequest(const void* command) const
{
    for (UploadRequest* r = m_AllRequests.load(); r && command; r = r->allNext)
        if (&r->completion == command)
            return r;
    return nullptr;
}

void StepTextureUploadsForQuality()
{
    const TextureUploadServices& services = GetTextureUploadServices();
    const QualityLevels* levels = GetQualityLevels();
    // The list of levels is tested before the current level is asked for, as an empty list has
    // none.
    if (!services.stepDevice || !levels || levels->GetLevels().empty())
        return;
    const QualityLevel& level = levels->GetCurrentLevel();
    services.stepDevice(level.uploadRateLimit, level.uploadBufferSize);
}

void GetTextureUploadSizes(SceneObject* object, uint32_t& first, uint32_t& second)
{
    // Set first, so the caller gets 0 and 0 for a null object or without the service.
    first = second = 0;
    const TextureUploadServices& services = GetTextureUploadServices();
    if (object && services.getUploadSizes)
        services.getUploadSizes(object, first, second);
}

// --- Processing on jobs ---

void DecompressStagedTexture(UploadRequest& request)
{
    // Copies are passed, and what they hold after the call is recorded as the decoded size and
    // format. The request's own values must go on describing the staged bytes, as the offset of a
    // second image depends on dataSize.
    uint32_t size = request.dataSize;
    TextureFormat format = request.format;
    void* data = DecompressTextureStream(request.staging, size, format, request.mipCount, request.width,
                                         request.height, request.GetFaceCount(), kPixelCategory);
    if (!data)
    {
        LogMessage("The compressed texture stream of an asynchronous upload could not be decoded", 0, "",
                   kDecompressionFailedLine, 1);
        request.processingFailed = true;
        return;
    }
    // From here the request owns the pixels, and Finish frees them after the upload.
    request.decompressed = data;
    request.decompressedSize = size;
    request.decompressedFormat = format;
}

void ConvertStagedTexture(UploadRequest& request)
{
    const TextureUploadServices& services = GetTextureUploadServices();
    TextureCpuImage cpu;
    // The result is written straight into the texture's CPU memory, so the conversion needs that
    // memory as well as the staged bytes.
    if (!request.staging || !services.getCpuImage || !services.getCpuImage(request.texture, cpu) || !cpu.data)
    {
        LogMessage("A texture that needs software conversion has no CPU copy to convert into", 0, __FILE__, __LINE__,
                   1);
        request.processingFailed = true;
        return;
    }
    if (request.GetKind() == kUploadKind3D)
        return;

    const uint8_t* source = request.staging;
    uint64_t sourceSize = request.dataSize;
    TextureFormat sourceFormat = request.format;
    void* decompressed = nullptr;
    const int32_t faces = request.GetFaceCount();
    if (IsStreamFormat(sourceFormat))
    {
        uint32_t size = request.dataSize;
        decompressed = DecompressTextureStream(source, size, sourceFormat, request.mipCount, request.width,
                                               request.height, faces, kPixelCategory);
        if (!decompressed)
        {
            LogMessage("The compressed texture stream of a converted texture could not be decoded", 0, "",
                       kConversionDecodeFailedLine, 1);
            request.processingFailed = true;
            return;
        }
        source = static_cast<const uint8_t*>(decompressed);
        sourceSize = size;
    }

    // Tested after a stream has been decoded, because sourceFormat then names the decoded format,
    // which decides how the levels are copied.
    const bool blocks = IsCompressedTextureFormat(sourceFormat);
    // Blocks are decoded to 8-bit RGBA before the copy. BC6H holds high-range float colours that 8
    // bits would clip, so it goes through 16-bit floats where the device supports them.
    TextureFormat decodeFormat = kTexFormatR8G8B8A8;
    if (sourceFormat == kTexFormatBC6H && services.deviceSupportsFormat &&
        services.deviceSupportsFormat(kTexFormatR16G16B16A16F))
        decodeFormat = kTexFormatR16G16B16A16F;
    const uint64_t sourceFaceBytes = sourceSize / uint64_t(faces);
    const int32_t cpuPixelBytes = GetTextureFormatBytesPerPixel(cpu.format);
    // A CPU format without a positive pixel size cannot be written row by row; the loops are then
    // skipped and the conversion fails below.
    bool ok = cpuPixelBytes > 0;
    for (int32_t face = 0; ok && face < faces; ++face)
        for (int32_t level = 0; ok && level < request.mipCount; ++level)
        {
            // A side stops at 1 while the other still shrinks: level 6 of 64x32 is 1x1, although
            // 32 >> 6 is 0.
            const int32_t w = std::max(1, request.width >> level), h = std::max(1, request.height >> level);
            // Faces lie one after another, each with its full chain of levels. An 8x8 cube with 4
            // bytes per pixel and 2 levels has 256 + 64 = 320 bytes per face, so level 1 of face 2
            // starts at 640 + 256 = 896.
            const uint64_t from = sourceFaceBytes * uint64_t(face) +
                                  CalculateMipLevelOffset64(request.width, request.height, sourceFormat, level);
            const uint64_t levelBytes = CalculateMipLevelByteSize64(request.width, request.height, sourceFormat, level);
            const uint64_t to = uint64_t(cpu.faceBytes) * uint64_t(face) +
                                CalculateMipLevelOffset64(request.width, request.height, cpu.format, level);
            const uint64_t toBytes = uint64_t(w) * uint64_t(h) * uint64_t(cpuPixelBytes);
            // Checked for each level before any pointer is formed from the offsets. The sums are
            // in 64 bits, so a large texture cannot wrap round and pass.
            if (from + levelBytes > sourceSize || to + toBytes > cpu.size)
            {
                ok = false;
                break;
            }
            // Refers to the CPU copy without owning it, so the copies below write directly into
            // the texture's memory.
            const ImageRef destination(w, h, w * cpuPixelBytes, cpu.format, cpu.data + to);
            if (blocks)
            {
                // Blocks cover 4x4 pixels, so a level is decoded at sides rounded up to 4 and then
                // cropped: 5x2 is decoded as 8x4, and a 1x1 level as one full block.
                const int32_t w4 = (w + 3) & ~3, h4 = (h + 3) & ~3;
                Image decoded(w4, h4, decodeFormat);
                ok = decoded.HasData() &&
                     DecodeCompressedImage(sourceFormat, decodeFormat, w, h, source + from, size_t(levelBytes), w4,
                                           decoded.GetImageData(),
                                           size_t(w4) * size_t(h4) * size_t(GetTextureFormatBytesPerPixel(decodeFormat)));
                if (ok)
                    destination.CopyPixelsFrom(decoded.GetSubImage(0, 0, w, h), 0);
            }
            else
            {
                // The cast is needed because the image reference takes a writable pointer; the
                // staged pixels are only read here.
                const ImageRef staged(w, h, w * GetTextureFormatBytesPerPixel(sourceFormat), sourceFormat,
                                      const_cast<uint8_t*>(source + from));
                destination.CopyPixelsFrom(staged, 0);
            }
        }
    // The decoded stream was just an intermediate step, so it goes on success and on failure alike
    // and is not kept in the request.
    FreeTagged(decompressed, kPixelCategory);
    if (!ok)
    {
        LogMessage("The staged levels of a texture do not fit its CPU copy", 0, __FILE__, __LINE__, 1);
        request.processingFailed = true;
        return;
    }
    // Borrowed from the texture, which must keep this memory until the upload is over.
    request.converted = cpu.data;
    request.convertedSize = cpu.size;
    request.convertedFormat = cpu.format;
}

void BuildStagedDeviceCopies(UploadRequest& request)
{
    const TextureUploadServices& services = GetTextureUploadServices();
    // Added in 64 bits: two copies of 3 GiB would wrap to 2 GiB in 32 bits and the block would be
    // too small. A sum of 0 or above UINT32_MAX is refused below.
    const uint64_t size =
        uint64_t(request.copies[0].byteSize) + (request.HasAuxCopy() ? uint64_t(request.copies[1].byteSize) : 0);
    uint8_t* data = request.staging && services.buildDeviceCopies && size > 0 && size <= UINT32_MAX
                        ? static_cast<uint8_t*>(AllocateTagged(size_t(size), kPixelCategory, 16, __FILE__, __LINE__))
                        : nullptr;
    // A block exists only if the service does, so testing data first also guards the call through
    // the function pointer.
    if (!data || !services.buildDeviceCopies(request, request.staging, request.dataSize, data))
    {
        FreeTagged(data, kPixelCategory);
        LogMessage("The device-size copies of an asynchronously uploaded texture could not be made", 0, __FILE__,
                   __LINE__, 1);
        request.processingFailed = true;
        return;
    }
    // The request owns the block now; Finish frees it after both copies have been uploaded.
    request.copyData = data;
}
