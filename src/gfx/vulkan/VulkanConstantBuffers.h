#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "platform/vulkan/VulkanApi.h"

#include <atomic>
#include <cstdint>

class VulkanBuffer;
struct VulkanResourceFactory;

// Constant buffers live on the CPU as shadow bytes and reach the GPU only when
// they changed and are about to be bound: the bytes are copied into a shared
// upload buffer, and the binding names the buffer, offset and range that a
// descriptor points at.

constexpr uint32_t kConstantUploadBufferSize = 0x40000;
constexpr uint32_t kConstantBufferRecordsPerPage = 128;
constexpr VkFlags kConstantUploadHostUsage =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
constexpr VkFlags kConstantUploadDeviceUsage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;

// The key of a constant buffer: the caller's id in the low 16 bits, the byte
// size in the high 16 bits.
inline uint32_t MakeConstantBufferKey(uint32_t id, uint32_t size)
{
    return (id & 0xFFFF) | (size << 16);
}

// Shadow bytes shared by copies of a set until one of them writes.
struct ConstantBufferData
{
    std::atomic<int32_t> references{1};
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
};

// Where the current upload of a record lies.
class ConstantBufferGpuCopy final : public VulkanResource
{
public:
    explicit ConstantBufferGpuCopy(DeferredReleaseQueue* queue, uint64_t size) : VulkanResource(queue), size(size) {}
    ~ConstantBufferGpuCopy() override { ReleaseBuffers(); }
    // Releases the buffers when the copy owns them, and forgets them.
    void ReleaseBuffers();

    VulkanBuffer* hostBuffer = nullptr;
    // The device-local twin where the upload buffer has one, else the host
    // buffer.
    VulkanBuffer* readBuffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool ownsBuffers = false;
    std::atomic<int32_t> references{1};
};

struct ConstantBufferRecord
{
    VkDescriptorBufferInfo binding = {};
    ConstantBufferData* data = nullptr;
    // The shadow bytes differ from the last upload, or there was none.
    uint8_t dirty = 1;
    ConstantBufferGpuCopy* gpuCopy = nullptr;
    // A copy shared with another record, dropped at the next binding.
    ConstantBufferGpuCopy* extraGpuCopy = nullptr;
};

// The buffer uploads are written to: it only grows its write offset and is
// replaced whole when full; the old buffers wait for the GPU in the deferred
// release.
struct ConstantUploadBuffer
{
    uint64_t size = 0;
    bool mapped = true;
    uint32_t hostMemoryProperties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    bool deviceLocalTwin = false;
    uint64_t writeOffset = 0;
    VulkanBuffer* hostBuffer = nullptr;
    VulkanBuffer* deviceLocalBuffer = nullptr;
    uint8_t* mappedPointer = nullptr;
    VulkanResourceFactory* factory = nullptr;
    // Counts the replacements of the buffers: a new buffer may come back with
    // the handle of the one just destroyed, so descriptors written before a
    // replacement are rewritten even where the handle reads the same.
    uint64_t generation = 0;
};

// Where a replacement of the upload buffers records the copy of what was
// uploaded so far (the upload command buffer, fetched only when needed).
struct ConstantUploadCommands
{
    VkCommandBuffer (*get)(void* user) = nullptr;
    void* user = nullptr;
    VkCommandBuffer Get() const { return get ? get(user) : nullptr; }
};

struct ConstantBufferKeyEntry
{
    uint32_t key;
    uint32_t index;
};
// The sorted key map, shared by copies of a set until one of them inserts.
struct ConstantBufferKeyMap
{
    std::atomic<int32_t> references{1};
    DynamicArray<ConstantBufferKeyEntry> entries{kDeviceJobCategory};
};

struct VulkanConstantBufferSet
{
    ConstantBufferKeyMap* keyMap = nullptr;
    DynamicArray<ConstantBufferRecord*> pages{kGraphicsDeviceCategory};
    uint32_t recordCount = 0;
    DynamicArray<ConstantBufferRecord*> standalone{kGraphicsDeviceCategory};
    ConstantUploadBuffer* upload = nullptr;
    VulkanResourceFactory* owner = nullptr;
    // Uploads start at multiples of it (minUniformBufferOffsetAlignment).
    uint32_t alignment = 256;
    bool deviceLocalTwin = false;

    ConstantBufferRecord& Record(uint32_t index)
    {
        return pages.data()[index / kConstantBufferRecordsPerPage][index % kConstantBufferRecordsPerPage];
    }
};

// With an owner the set gets its 256 KB upload buffer, with a device-local
// twin when the device has a device-local heap.
VulkanConstantBufferSet* CreateConstantBufferSet(VulkanResourceFactory* owner, uint32_t alignment, bool deviceLocalTwin);
void DestroyConstantBufferSet(VulkanConstantBufferSet* set);

ConstantBufferRecord* FindConstantBuffer(const VulkanConstantBufferSet& set, uint32_t key);
ConstantBufferRecord* FindOrCreateConstantBuffer(VulkanConstantBufferSet& set, uint32_t key, uint32_t size);
ConstantBufferRecord* CreateConstantBuffer(VulkanConstantBufferSet& set, uint32_t key, const void* initialData,
                                           uint32_t size, bool force);
// False when nothing changed; a write that does not lie inside the buffer is
// refused (false, nothing written).
bool SetConstantBufferData(ConstantBufferRecord& record, const void* data, uint32_t count, uint32_t offset,
                           bool force);
// The record's binding after uploading its bytes if needed.
const VkDescriptorBufferInfo& GetConstantBufferBinding(VulkanConstantBufferSet& set, ConstantBufferRecord& record,
                                                       const ConstantUploadCommands& commands);
// Uploads if needed; true when the binding still uses the buffer, with its
// current offset.
bool IsConstantBufferBindingCurrent(VulkanConstantBufferSet& set, ConstantBufferRecord& record, VkBuffer buffer,
                                    const ConstantUploadCommands& commands, uint64_t* offset);
void InvalidateConstantBufferUploads(VulkanConstantBufferSet& set);
void ReleaseConstantBufferGpuCopies(VulkanConstantBufferSet& set);
void AssignConstantBufferSet(VulkanConstantBufferSet& destination, const VulkanConstantBufferSet& source);
ConstantBufferRecord* CreateStandaloneConstantBuffer(VulkanConstantBufferSet& set, uint32_t size);
void DestroyStandaloneConstantBuffer(VulkanConstantBufferSet& set, ConstantBufferRecord* record);

ConstantUploadBuffer* CreateConstantUploadBuffer(VulkanResourceFactory& factory, uint64_t size, bool mapped,
                                                 uint32_t hostMemoryProperties, bool deviceLocalTwin);
bool CanAllocateUpload(const ConstantUploadBuffer& upload, uint64_t count, uint64_t alignment);
// The aligned offset, or -1 when the count does not fit.
int64_t AllocateUpload(ConstantUploadBuffer& upload, uint64_t count, uint64_t alignment);
// False (logged) when the new buffers cannot be had.
bool ReplaceUploadBuffers(ConstantUploadBuffer& upload, uint64_t minimumSize, const ConstantUploadCommands& commands);
// Records the copy of what was uploaded so far into the device-local twin.
void CopyUploadsToDeviceLocal(ConstantUploadBuffer& upload, VkCommandBuffer commandBuffer);
void DestroyConstantUploadBuffer(ConstantUploadBuffer* upload);
