/*
 * Keeps constant-buffer contents in CPU blocks and copies them into a shared upload buffer when a
 * record is about to be bound. Writes change the shadow bytes and mark the record dirty; asking
 * for a binding runs the upload, which takes an aligned slice, copies the bytes and fills in the
 * descriptor's buffer, offset and range. When no slice fits, the upload buffers are replaced
 * whole, after recording the copy into the device-local twin if there is one. Sets can be assigned
 * to one another cheaply, because shadow blocks and the key map are reference counted and
 * duplicated only on write.
 */
#include "gfx/vulkan/VulkanConstantBuffers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Shadow bytes are allocated and freed under this category, while the structs around them use
// kGraphicsDeviceCategory. An allocation and its free have to name the same one.
constexpr MemoryCategory kConstantBytesCategory = kDeviceJobCategory;

// Returns a block holding one reference, which the caller owns. Size 0 leaves the byte pointer
// null, and null input bytes give a zero-filled block.
ConstantBufferData* NewData(uint32_t size, const uint8_t* bytes)
{
    auto* data = NewTagged<ConstantBufferData>(kGraphicsDeviceCategory);
    if (size)
    {
        data->bytes = static_cast<uint8_t*>(AllocateTagged(size, kConstantBytesCategory, 16, __FILE__, __LINE__));
        if (bytes)
            std::memcpy(data->bytes, bytes, size);
        else
            std::memset(data->bytes, 0, size);
    }
    data->size = size;
    return data;
}

void RetainData(ConstantBufferData* data)
{
    if (data)
        data->references.fetch_add(1, std::memory_order_relaxed);
}

// The caller that takes the count from 1 to 0 frees the block. The acquire-release order makes
// writes by earlier holders visible before the memory goes.
void ReleaseData(ConstantBufferData* data)
{
    if (!data || data->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (data->bytes)
        FreeTagged(data->bytes, kConstantBytesCategory);
    DeleteTagged(data, kGraphicsDeviceCategory);
}

// A block shared with another record or set is replaced by a private copy.
void MakeDataPrivate(ConstantBufferRecord& record)
{
    // A count of 1 means this record is the sole holder, so it can write in place.
    if (record.data->references.load(std::memory_order_acquire) == 1)
        return;
    // The copy is made while this record still holds its reference, so the source bytes cannot be
    // freed during the copy.
    ConstantBufferData* copy = NewData(record.data->size, record.data->bytes);
    ReleaseData(record.data);
    record.data = copy;
}

// Grows the shadow bytes and never shrinks them: going from 64 to 100 bytes keeps the first 64 and
// zeroes the other 36. It leaves the dirty flag alone, which suits its caller here because a new
// record starts dirty.
void ResizeData(ConstantBufferRecord& record, uint32_t size)
{
    MakeDataPrivate(record);
    ConstantBufferData& data = *record.data;
    if (size <= data.size)
        return;
    auto* bytes = static_cast<uint8_t*>(AllocateTagged(size, kConstantBytesCategory, 16, __FILE__, __LINE__));
    if (data.size)
        std::memcpy(bytes, data.bytes, data.size);
    std::memset(bytes + data.size, 0, size - data.size);
    if (data.bytes)
        FreeTagged(data.bytes, kConstantBytesCategory);
    data.bytes = bytes;
    data.size = size;
}

// Gives up one reference and nulls the caller's pointer, whether or not others still hold the
// copy. The last holder marks the copy as used before releasing it, so that the deferred release
// takes recent GPU work into account.
void DropGpuCopy(ConstantBufferGpuCopy*& copy)
{
    if (!copy)
        return;
    if (copy->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        MarkResourceUsed(copy->GetUseRecord());
        ReleaseResource(copy);
    }
    copy = nullptr;
}

DeferredReleaseQueue* ReleaseQueueOf(const VulkanConstantBufferSet& set)
{
    return set.owner ? set.owner->releaseQueue : nullptr;
}

// Appends at the end of the paged storage. Records live in fixed pages of 128, so adding more does
// not move existing ones and pointers handed out earlier stay valid. Index 300, for example, is
// slot 44 of page 2.
ConstantBufferRecord& AppendRecord(VulkanConstantBufferSet& set)
{
    const uint32_t index = set.recordCount;
    // With 128 records and one page, index 128 gives 128 / 128 = 1, which is not below the page
    // count, so a second page is made. Pages stay allocated when a set shrinks, and the test then
    // finds them again.
    if (index / kConstantBufferRecordsPerPage >= set.pages.size())
    {
        void* block = AllocateTagged(uint32_t(sizeof(ConstantBufferRecord) * kConstantBufferRecordsPerPage),
                                     kGraphicsDeviceCategory, alignof(ConstantBufferRecord), __FILE__, __LINE__);
        auto* page = static_cast<ConstantBufferRecord*>(block);
        for (uint32_t i = 0; i < kConstantBufferRecordsPerPage; ++i)
            new (page + i) ConstantBufferRecord();
        set.pages.PushBack(page);
    }
    ++set.recordCount;
    ConstantBufferRecord& record = set.Record(index);
    // The slot may have been used before the set shrank, and ClearRecord leaves its binding and
    // dirty flag as they were, so it is reset here.
    record = ConstantBufferRecord();
    record.data = NewData(0, nullptr);
    return record;
}

// Drops what the record refers to but not the record itself, whose memory belongs to a page or to
// the standalone list.
void ClearRecord(ConstantBufferRecord& record)
{
    ReleaseData(record.data);
    record.data = nullptr;
    DropGpuCopy(record.gpuCopy);
    DropGpuCopy(record.extraGpuCopy);
}

void ReleaseKeyMap(ConstantBufferKeyMap* map)
{
    if (map && map->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(map, kGraphicsDeviceCategory);
}

// Visits the keyed records in the pages first, then the standalone ones.
template <class F> void ForEachRecord(VulkanConstantBufferSet& set, F&& visit)
{
    for (uint32_t i = 0; i < set.recordCount; ++i)
        visit(set.Record(i));
    for (ConstantBufferRecord* record : set.standalone)
        visit(*record);
}

// The record keeps its own GPU copy object, emptied of buffers. The null readBuffer then makes the
// next Upload write the bytes again even if the record is clean.
void ReleaseCopiesOf(ConstantBufferRecord& record)
{
    if (record.gpuCopy)
        record.gpuCopy->ReleaseBuffers();
    DropGpuCopy(record.extraGpuCopy);
}

// Brings the record's GPU bytes and binding up to date, or returns at once if they already are. On
// failure it returns before touching the binding or the dirty flag, so the next bind tries again.
void Upload(VulkanConstantBufferSet& set, ConstantBufferRecord& record, const ConstantUploadCommands& commands)
{
    ConstantBufferGpuCopy* copy = record.gpuCopy;
    if (!set.upload || !copy)
        return;
    // A copy in upload buffers that were since replaced is written again: the
    // old buffers go once the GPU has finished with them, and a draw binding
    // them later would read a destroyed buffer.
    if (!record.dirty && copy->readBuffer && copy->hostBuffer == set.upload->hostBuffer)
        return;
    ConstantUploadBuffer& upload = *set.upload;
    const uint32_t size = record.data->size;
    // A missing host buffer, left by a failed creation, is treated like a full one: both give -1
    // and lead to a replacement.
    int64_t offset = upload.hostBuffer ? AllocateUpload(upload, size, set.alignment) : -1;
    if (offset < 0)
    {
        // Draws already recorded may read slices of the old buffers, so their use is marked before
        // the replacement releases them.
        if (upload.hostBuffer)
            MarkResourceUsed(upload.hostBuffer->GetUseRecord());
        if (upload.deviceLocalBuffer)
            MarkResourceUsed(upload.deviceLocalBuffer->GetUseRecord());
        if (!ReplaceUploadBuffers(upload, size, commands))
            return;
        // The new buffer is at least as large as this record and its write offset is 0, so the
        // second attempt starts at offset 0.
        offset = AllocateUpload(upload, size, set.alignment);
        if (offset < 0)
            return;
    }
    // The host buffer is remembered even when shaders read the twin, because the check at the top
    // compares it to detect a replacement.
    copy->hostBuffer = upload.hostBuffer;
    copy->readBuffer = upload.deviceLocalBuffer ? upload.deviceLocalBuffer : upload.hostBuffer;
    copy->offset = uint64_t(offset);
    copy->size = size;
    if (size)
    {
        std::memcpy(upload.mappedPointer + offset, record.data->bytes, size);
        // The host memory is requested as host visible without asking for coherence, so the
        // written range has to be flushed for the device to see it.
        FlushAllocationRange(upload.hostBuffer->device, upload.hostBuffer->allocation, uint64_t(offset), size);
    }
    record.dirty = 0;
    record.binding = {copy->readBuffer->buffer, uint64_t(offset), size};
}

void UploadAndDropExtra(VulkanConstantBufferSet& set, ConstantBufferRecord& record, const ConstantUploadCommands& commands)
{
    Upload(set, record, commands);
    DropGpuCopy(record.extraGpuCopy);
}
} // namespace

void ConstantBufferGpuCopy::ReleaseBuffers()
{
    // Without ownership the buffers belong to the shared upload buffer and are just forgotten. The
    // inner test keeps a single buffer serving both roles from being released twice.
    if (ownsBuffers)
    {
        ReleaseResource(hostBuffer);
        if (readBuffer != hostBuffer)
            ReleaseResource(readBuffer);
    }
    hostBuffer = readBuffer = nullptr;
    ownsBuffers = false;
}

// Without an owner the set has no upload buffer: its shadow bytes can be written, but Upload does
// nothing. AssignConstantBufferSet can supply the upload buffer later.
VulkanConstantBufferSet* CreateConstantBufferSet(VulkanResourceFactory* owner, uint32_t alignment, bool deviceLocalTwin)
{
    auto* set = NewTagged<VulkanConstantBufferSet>(kGraphicsDeviceCategory);
    set->keyMap = NewTagged<ConstantBufferKeyMap>(kGraphicsDeviceCategory);
    set->owner = owner;
    set->alignment = alignment ? alignment : 256;
    set->deviceLocalTwin = deviceLocalTwin;
    if (owner)
        set->upload = CreateConstantUploadBuffer(*owner, kConstantUploadBufferSize, true,
                                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, deviceLocalTwin);
    return set;
}

void DestroyConstantBufferSet(VulkanConstantBufferSet* set)
{
    if (!set)
        return;
    ForEachRecord(*set, [](ConstantBufferRecord& record) { ClearRecord(record); });
    for (ConstantBufferRecord* page : set->pages)
    {
        // All 128 slots were constructed with the page, so all are destroyed, including those past
        // recordCount. References were already dropped above, while the pages still existed.
        for (uint32_t i = 0; i < kConstantBufferRecordsPerPage; ++i)
            page[i].~ConstantBufferRecord();
        FreeTagged(page, kGraphicsDeviceCategory);
    }
    for (ConstantBufferRecord* record : set->standalone)
        DeleteTagged(record, kGraphicsDeviceCategory);
    ReleaseKeyMap(set->keyMap);
    DestroyConstantUploadBuffer(set->upload);
    DeleteTagged(set, kGraphicsDeviceCategory);
}

// Binary search, which relies on the entries staying sorted by key. Null means the key has no
// record.
ConstantBufferRecord* FindConstantBuffer(const VulkanConstantBufferSet& set, uint32_t key)
{
    const DynamicArray<ConstantBufferKeyEntry>& entries = set.keyMap->entries;
    const ConstantBufferKeyEntry* end = entries.data() + entries.size();
    const ConstantBufferKeyEntry* found = std::lower_bound(
        entries.data(), end, key, [](const ConstantBufferKeyEntry& entry, uint32_t k) { return entry.key < k; });
    if (found == end || found->key != key)
        return nullptr;
    return &const_cast<VulkanConstantBufferSet&>(set).Record(found->index);
}

// The size matters only for a new record; an existing one is returned unchanged. Keys from
// MakeConstantBufferKey carry the size, so id 3 with 64 bytes (0x00400003) and id 3 with 128 bytes
// (0x00800003) are separate records.
ConstantBufferRecord* FindOrCreateConstantBuffer(VulkanConstantBufferSet& set, uint32_t key, uint32_t size)
{
    if (ConstantBufferRecord* found = FindConstantBuffer(set, key))
        return found;
    // Another set may share this key map, and an insert would show it an index it has no record
    // for. The map is therefore copied first.
    if (set.keyMap->references.load(std::memory_order_acquire) != 1)
    {
        auto* own = NewTagged<ConstantBufferKeyMap>(kGraphicsDeviceCategory);
        own->entries = set.keyMap->entries;
        ReleaseKeyMap(set.keyMap);
        set.keyMap = own;
    }
    DynamicArray<ConstantBufferKeyEntry>& entries = set.keyMap->entries;
    const ConstantBufferKeyEntry* at = std::lower_bound(
        entries.data(), entries.data() + entries.size(), key,
        [](const ConstantBufferKeyEntry& entry, uint32_t k) { return entry.key < k; });
    // The entry takes recordCount as its index before AppendRecord raises it, so the two calls
    // must stay in this order.
    entries.Insert(uint32_t(at - entries.data()), {key, set.recordCount});
    ConstantBufferRecord& record = AppendRecord(set);
    ResizeData(record, size);
    record.gpuCopy = NewTagged<ConstantBufferGpuCopy>(kGraphicsDeviceCategory, ReleaseQueueOf(set), size);
    return &record;
}

// If the key already exists, its record is reused and the initial data overwrites its contents.
ConstantBufferRecord* CreateConstantBuffer(VulkanConstantBufferSet& set, uint32_t key, const void* initialData,
                                           uint32_t size, bool force)
{
    ConstantBufferRecord* record = FindOrCreateConstantBuffer(set, key, size);
    if (initialData)
        SetConstantBufferData(*record, initialData, size, 0, force);
    return record;
}

// The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFF0 plus count 0x20 would come out
// as 0x10 in 32 bits and pass the range check.
bool SetConstantBufferData(ConstantBufferRecord& record, const void* data, uint32_t count, uint32_t offset,
                           bool force)
{
    // The offset and count come from program data: a write outside the
    // buffer would reach the heap around it.
    if (!record.data || uint64_t(offset) + count > record.data->size || (count && !data))
        return false;
    // Equal bytes can be skipped only on a clean record. A dirty one needs an upload anyway, so
    // the comparison is left out and the write goes ahead.
    if (!record.dirty && !force && std::memcmp(record.data->bytes + offset, data, count) == 0)
        return false;
    // Must come before the write, or sets sharing the block would see the change without being
    // marked dirty.
    MakeDataPrivate(record);
    if (count)
        std::memcpy(record.data->bytes + offset, data, count);
    record.dirty = 1;
    return true;
}

// The returned reference points into the record, so a later upload of the same record changes what
// it reads.
const VkDescriptorBufferInfo& GetConstantBufferBinding(VulkanConstantBufferSet& set, ConstantBufferRecord& record,
                                                       const ConstantUploadCommands& commands)
{
    UploadAndDropExtra(set, record, commands);
    return record.binding;
}

// The comparison follows the upload, since that may move the record to another buffer. The offset
// is written even when the result is false.
bool IsConstantBufferBindingCurrent(VulkanConstantBufferSet& set, ConstantBufferRecord& record, VkBuffer buffer,
                                    const ConstantUploadCommands& commands, uint64_t* offset)
{
    UploadAndDropExtra(set, record, commands);
    if (offset)
        *offset = record.binding.offset;
    return record.binding.buffer == buffer;
}

// Besides dropping the copies, marks each record dirty, so the next SetConstantBufferData does not
// skip a write of equal bytes.
void InvalidateConstantBufferUploads(VulkanConstantBufferSet& set)
{
    ForEachRecord(set, [](ConstantBufferRecord& record) {
        ReleaseCopiesOf(record);
        record.dirty = 1;
    });
}

void ReleaseConstantBufferGpuCopies(VulkanConstantBufferSet& set)
{
    ForEachRecord(set, [](ConstantBufferRecord& record) { ReleaseCopiesOf(record); });
}

// Makes the destination's keyed records mirror the source's, sharing shadow bytes and key map
// until one side changes them. Standalone records are not copied, and a destination that already
// has an upload buffer keeps it along with its owner and alignment.
void AssignConstantBufferSet(VulkanConstantBufferSet& destination, const VulkanConstantBufferSet& source)
{
    if (&destination == &source)
        return;
    if (!destination.upload)
    {
        destination.owner = source.owner;
        destination.alignment = source.alignment;
        destination.deviceLocalTwin = source.deviceLocalTwin;
        if (source.owner)
            destination.upload = CreateConstantUploadBuffer(*source.owner, kConstantUploadBufferSize, true,
                                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                                            source.deviceLocalTwin);
    }
    // The new reference is taken before the old one is dropped; if both sets already share the
    // map, its count cannot reach zero in between. The shadow blocks below follow the same order.
    source.keyMap->references.fetch_add(1, std::memory_order_relaxed);
    ReleaseKeyMap(destination.keyMap);
    destination.keyMap = source.keyMap;

    while (destination.recordCount > source.recordCount)
    {
        ClearRecord(destination.Record(destination.recordCount - 1));
        --destination.recordCount;
    }
    while (destination.recordCount < source.recordCount)
        AppendRecord(destination);

    auto& from = const_cast<VulkanConstantBufferSet&>(source);
    for (uint32_t i = 0; i < source.recordCount; ++i)
    {
        ConstantBufferRecord& to = destination.Record(i);
        const ConstantBufferRecord& record = from.Record(i);
        DropGpuCopy(to.extraGpuCopy);
        to.binding = record.binding;
        to.dirty = record.dirty;
        RetainData(record.data);
        ReleaseData(to.data);
        to.data = record.data;
        const uint64_t size = record.data ? record.data->size : 0;
        if (to.gpuCopy)
        {
            // The copied binding still names the source's upload buffer. Emptying the GPU copy
            // makes the next bind upload into the destination's own buffer, even when the copied
            // dirty flag is 0.
            to.gpuCopy->ReleaseBuffers();
            to.gpuCopy->offset = 0;
            to.gpuCopy->size = size;
        }
        else
            to.gpuCopy = NewTagged<ConstantBufferGpuCopy>(kGraphicsDeviceCategory, ReleaseQueueOf(destination), size);
        if (record.extraGpuCopy)
            record.extraGpuCopy->references.fetch_add(1, std::memory_order_relaxed);
        to.extraGpuCopy = record.extraGpuCopy;
    }
}

ConstantBufferRecord* CreateStandaloneConstantBuffer(VulkanConstantBufferSet& set, uint32_t size)
{
    auto* record = NewTagged<ConstantBufferRecord>(kGraphicsDeviceCategory);
    record->data = NewData(size, nullptr);
    record->gpuCopy = NewTagged<ConstantBufferGpuCopy>(kGraphicsDeviceCategory, ReleaseQueueOf(set), size);
    set.standalone.PushBack(record);
    return record;
}

void DestroyStandaloneConstantBuffer(VulkanConstantBufferSet& set, ConstantBufferRecord* record)
{
    if (!record)
        return;
    for (uint32_t i = 0; i < set.standalone.size(); ++i)
    {
        if (set.standalone.data()[i] != record)
            continue;
        // The last entry fills the gap, so the list order is not kept: removing A from A, B, C
        // leaves C, B.
        set.standalone.data()[i] = set.standalone.data()[set.standalone.size() - 1];
        set.standalone.ResizeUninitialized(set.standalone.size() - 1);
        break;
    }
    ClearRecord(*record);
    DeleteTagged(record, kGraphicsDeviceCategory);
}

ConstantUploadBuffer* CreateConstantUploadBuffer(VulkanResourceFactory& factory, uint64_t size, bool mapped,
                                                 uint32_t hostMemoryProperties, bool deviceLocalTwin)
{
    auto* upload = NewTagged<ConstantUploadBuffer>(kGraphicsDeviceCategory);
    upload->factory = &factory;
    upload->mapped = mapped;
    upload->hostMemoryProperties = hostMemoryProperties;
    upload->deviceLocalTwin = deviceLocalTwin;
    upload->size = 0;
    // No old buffers exist yet, so empty commands suffice. If creation fails the object is still
    // returned with a null host buffer, and a later Upload tries again.
    ReplaceUploadBuffers(*upload, size, {});
    return upload;
}

// Does the same arithmetic as AllocateUpload without moving the write offset.
bool CanAllocateUpload(const ConstantUploadBuffer& upload, uint64_t count, uint64_t alignment)
{
    const uint64_t start = alignment ? (upload.writeOffset + alignment - 1) & ~(alignment - 1) : upload.writeOffset;
    return start + count <= upload.size;
}

int64_t AllocateUpload(ConstantUploadBuffer& upload, uint64_t count, uint64_t alignment)
{
    // Rounds up to the alignment, which must be a power of two, or 0 for none. With a write offset
    // of 300 and alignment 256, (300 + 255) & ~255 gives 512; a count of 100 then moves the write
    // offset to 612.
    const uint64_t start = alignment ? (upload.writeOffset + alignment - 1) & ~(alignment - 1) : upload.writeOffset;
    if (start + count > upload.size)
        return -1;
    upload.writeOffset = start + count;
    return int64_t(start);
}

bool ReplaceUploadBuffers(ConstantUploadBuffer& upload, uint64_t minimumSize, const ConstantUploadCommands& commands)
{
    // What this frame's draws read from the old twin must be in it first.
    if (upload.deviceLocalBuffer && upload.writeOffset)
        CopyUploadsToDeviceLocal(upload, commands.Get());
    // Raised even if the new buffers then fail, since the old ones are gone either way.
    ++upload.generation;
    upload.mappedPointer = nullptr;
    ReleaseResource(upload.hostBuffer);
    ReleaseResource(upload.deviceLocalBuffer);
    upload.hostBuffer = nullptr;
    upload.deviceLocalBuffer = nullptr;
    // The size never goes down: a 300000-byte request replaces a 262144-byte buffer with one of
    // 300000, and later replacements keep that size.
    upload.size = std::max(upload.size, minimumSize);
    upload.writeOffset = 0;
    upload.hostBuffer = CreateBufferInMemory(*upload.factory, upload.size, kConstantUploadHostUsage,
                                             upload.hostMemoryProperties);
    if (upload.hostBuffer && upload.deviceLocalTwin)
    {
        upload.deviceLocalBuffer = CreateBufferInMemory(*upload.factory, upload.size, kConstantUploadDeviceUsage,
                                                        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (!upload.deviceLocalBuffer)
        {
            // A set with a twin gets both buffers or neither, so shaders do not fall back to the
            // host buffer when the twin is missing.
            ReleaseResource(upload.hostBuffer);
            upload.hostBuffer = nullptr;
        }
    }
    if (!upload.hostBuffer)
    {
        LogFormat("Vulkan: the constant upload buffer of %llu bytes cannot be made\n",
                  (unsigned long long)upload.size);
        return false;
    }
    upload.mappedPointer = upload.mapped ? static_cast<uint8_t*>(upload.hostBuffer->allocation.mapped) : nullptr;
    return true;
}

// Copies the whole range from 0 to the write offset, so no record needs tracking and a repeated
// call copies earlier uploads again. The commands must be recorded outside a render pass, where
// Vulkan permits buffer copies.
void CopyUploadsToDeviceLocal(ConstantUploadBuffer& upload, VkCommandBuffer commandBuffer)
{
    if (!upload.deviceLocalTwin || upload.writeOffset == 0 || !commandBuffer || !upload.hostBuffer ||
        !upload.deviceLocalBuffer)
        return;
    constexpr VkFlags kReaders =
        VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    // Earlier frames' reads of the twin end before it is written again, and
    // the copy ends before this frame's shaders read it.
    const VkMemoryBarrier before = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, 0, 0};
    // The access masks are zero because writing after reads needs only an execution dependency.
    // The second barrier does need masks, to make the copied bytes visible to uniform reads.
    vk().vkCmdPipelineBarrier(commandBuffer, kReaders, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &before, 0, nullptr, 0,
                              nullptr);
    const VkBufferCopy region = {0, 0, upload.writeOffset};
    vk().vkCmdCopyBuffer(commandBuffer, upload.hostBuffer->buffer, upload.deviceLocalBuffer->buffer, 1, &region);
    const VkMemoryBarrier after = {VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                   VK_ACCESS_UNIFORM_READ_BIT};
    vk().vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, kReaders, 0, 1, &after, 0, nullptr, 0,
                              nullptr);
    MarkResourceUsed(upload.hostBuffer->GetUseRecord());
    MarkResourceUsed(upload.deviceLocalBuffer->GetUseRecord());
}

void DestroyConstantUploadBuffer(ConstantUploadBuffer* upload)
{
    if (!upload)
        return;
    ReleaseResource(upload->hostBuffer);
    ReleaseResource(upload->deviceLocalBuffer);
    DeleteTagged(upload, kGraphicsDeviceCategory);
}
