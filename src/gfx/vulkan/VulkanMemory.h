#pragma once

#include "core/sync/CriticalSection.h"
#include "platform/vulkan/VulkanApi.h"

#include <atomic>
#include <cstdint>

class BuddyAllocator;

// One piece of device memory; copied by value. The null allocation has
// memory 0 and offset 0.
struct MemoryAllocation
{
    VkDeviceMemory memory = nullptr;
    uint64_t offset = 0;
    // For sub-allocations the power-of-two size actually reserved.
    uint64_t size = 0;
    // CPU address of the first byte when the memory is host-visible.
    void* mapped = nullptr;
    uint32_t propertyFlags = 0;
    uint32_t memoryTypeIndex = 0;
    // The block allocator's handle; 0 for a dedicated allocation.
    uint32_t subAllocationHandle = 0;
};

inline bool IsNullAllocation(const MemoryAllocation& allocation)
{
    return allocation.memory == nullptr && allocation.offset == 0;
}

class DeviceMemoryAllocator
{
public:
    virtual ~DeviceMemoryAllocator() = default;
    virtual MemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                      uint64_t size, uint32_t memoryTypeIndex, uint64_t alignment) = 0;
    virtual void Free(VkDevice device, const MemoryAllocation& allocation) = 0;
};

// One VkDeviceMemory per request; host-visible memory stays mapped until freed.
class DedicatedMemoryAllocator final : public DeviceMemoryAllocator
{
public:
    MemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties, uint64_t size,
                              uint32_t memoryTypeIndex, uint64_t alignment) override;
    void Free(VkDevice device, const MemoryAllocation& allocation) override;
};
DedicatedMemoryAllocator& GetDedicatedMemoryAllocator();

constexpr uint32_t kVulkanMemoryMinimumUnit = 256;
constexpr uint32_t kVulkanMemoryBlockSize = 0x40000;
constexpr uint32_t kVulkanMemoryBlocksPerType = 128;

// The blocks of one memory type: a buddy range over 128 blocks of 256 KB,
// each block made by the dedicated allocator on first use.
struct MemoryTypePool
{
    CriticalSection lock;
    VkDevice device = nullptr;
    BuddyAllocator* buddy = nullptr;
    uint32_t unit = 0;
    uint32_t blockSize = 0;
    MemoryAllocation blocks[kVulkanMemoryBlocksPerType];
    std::atomic<MemoryAllocation*> blockTable[kVulkanMemoryBlocksPerType];
};

// Carves small requests out of 256 KB blocks per memory type and hands the
// rest (large, or aligned above the pool's unit) to the dedicated allocator.
class BlockMemoryAllocator final : public DeviceMemoryAllocator
{
public:
    BlockMemoryAllocator(uint32_t unit, uint32_t blockSize, uint32_t blocksPerType);
    ~BlockMemoryAllocator() override;
    BlockMemoryAllocator(const BlockMemoryAllocator&) = delete;
    BlockMemoryAllocator& operator=(const BlockMemoryAllocator&) = delete;

    MemoryAllocation Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties, uint64_t size,
                              uint32_t memoryTypeIndex, uint64_t alignment) override;
    void Free(VkDevice device, const MemoryAllocation& allocation) override;
    // Frees every block through the dedicated allocator.
    void Destroy();

    const MemoryTypePool* GetPool(uint32_t memoryTypeIndex) const;

private:
    MemoryTypePool* CreatePool(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                               uint32_t memoryTypeIndex, uint64_t alignment);
    MemoryAllocation SubAllocate(MemoryTypePool& pool, const VkPhysicalDeviceMemoryProperties& properties,
                                 uint64_t size, uint32_t memoryTypeIndex, uint64_t alignment);

    uint32_t m_Unit;
    uint32_t m_BlockSize;
    uint32_t m_BlocksPerType;
    std::atomic<MemoryTypePool*> m_Pools[32] = {};
    CriticalSection m_Lock;
};

BlockMemoryAllocator* CreateBlockMemoryAllocator();
void DestroyBlockMemoryAllocator(BlockMemoryAllocator* allocator);

// The first memory type that the object allows and that has every required
// property; the memory is bound. The null allocation when no type qualifies
// or the chosen type cannot supply it (no other type is tried).
MemoryAllocation AllocateBufferMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                      DeviceMemoryAllocator& allocator, VkBuffer buffer, uint32_t requiredFlags);
MemoryAllocation AllocateImageMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                     DeviceMemoryAllocator& allocator, VkImage image, uint32_t requiredFlags);
// -1 when none qualifies.
int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t allowedTypes,
                       uint32_t requiredFlags);
// Whether the memory that host-visible buffers are made in is the device's
// own (a processor device, or an integrated one): what the host writes there
// shaders read in place, with no copy into a device-local twin.
bool HostVisibleMemoryIsDeviceLocal(const VkPhysicalDeviceMemoryProperties& properties);

// Access: 1 read only, 2 write only, other values both.
constexpr int kMemoryAccessRead = 1;
constexpr int kMemoryAccessWrite = 2;
constexpr int kMemoryAccessReadWrite = 3;
void* MapAllocationForRead(VkDevice device, const MemoryAllocation& allocation, int access);
void FlushAllocation(VkDevice device, const MemoryAllocation& allocation, int access);
void FlushAllocationRange(VkDevice device, const MemoryAllocation& allocation, uint64_t offset, uint64_t size);

// Flushes and invalidations of non-coherent memory are widened to whole atoms
// of this size (the device's nonCoherentAtomSize; set at creation).
void SetNonCoherentAtomSize(uint64_t atomSize);
uint64_t GetNonCoherentAtomSize();
// The range a flush or invalidation covers: offset rounded down and end
// rounded up to the atom, kept inside the allocation's memory object.
VkMappedMemoryRange MakeAtomAlignedRange(const MemoryAllocation& allocation, uint64_t offset, uint64_t size);
