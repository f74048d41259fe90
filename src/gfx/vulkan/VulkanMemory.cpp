/*
 * Finds, allocates, binds and maps the device memory behind buffers and images. A request goes
 * from AllocateBufferMemory or AllocateImageMemory through FindMemoryType to a
 * DeviceMemoryAllocator, and the result is bound at its offset. The dedicated allocator makes one
 * memory object per request, while the block allocator cuts requests out of large blocks, one pool
 * per memory type, and turns to the dedicated one for the blocks themselves and for what a pool
 * cannot serve. Pools and blocks are made on first need under locks and published through atomic
 * pointers. Host-visible memory stays mapped for its whole life, so reads and writes need only
 * invalidating or flushing.
 */
#include "gfx/vulkan/VulkanMemory.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/BuddyAllocator.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <bit>

namespace
{

// Shared by the whole process. Block allocators take their blocks from it too, and it keeps no
// state in the functions here.
DedicatedMemoryAllocator s_Dedicated;
// Vulkan's upper bound for the atom: safe until the device says otherwise.
uint64_t s_AtomSize = 256;

// Counts trailing zero bits, which is the logarithm only for powers of two: 4096 gives 12, but 12
// would give 2. The block size passed in must therefore be a power of two.
uint32_t Log2(uint32_t value)
{
    return uint32_t(std::countr_zero(value));
}

// The common path for buffers and images, which differ only in the bind call. An empty allocation
// comes back when no memory type fits or the allocator has nothing, and bind is then not called.
template <class Requirements>
MemoryAllocation AllocateAndBind(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                 DeviceMemoryAllocator& allocator, const VkMemoryRequirements& requirements,
                                 uint32_t requiredFlags, Requirements bind)
{
    const int32_t type = FindMemoryType(properties, requirements.memoryTypeBits, requiredFlags);
    if (type < 0)
        return {};
    MemoryAllocation allocation =
        allocator.Allocate(device, properties, requirements.size, uint32_t(type), requirements.alignment);
    if (IsNullAllocation(allocation))
        return allocation;
    bind(allocation);
    return allocation;
}

// The size of the memory object an allocation lies in.
uint64_t MemoryObjectSize(const MemoryAllocation& allocation)
{
    // A nonzero handle marks a piece of a shared block. Otherwise the allocation has the memory
    // object to itself, and its own end is the object's end.
    return allocation.subAllocationHandle ? kVulkanMemoryBlockSize : allocation.offset + allocation.size;
}

} // namespace

DedicatedMemoryAllocator& GetDedicatedMemoryAllocator()
{
    return s_Dedicated;
}

// The alignment is left unnamed because a memory object of its own is used from its start.
MemoryAllocation DedicatedMemoryAllocator::Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                                    uint64_t size, uint32_t memoryTypeIndex, uint64_t)
{
    MemoryAllocation allocation;
    allocation.size = size;
    allocation.memoryTypeIndex = memoryTypeIndex;
    allocation.propertyFlags =
        memoryTypeIndex < VK_MAX_MEMORY_TYPES ? properties.memoryTypes[memoryTypeIndex].propertyFlags : 0;
    const VkMemoryAllocateInfo info = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, size, memoryTypeIndex};
    if (vk().vkAllocateMemory(device, &info, nullptr, &allocation.memory) != VK_SUCCESS)
        allocation.memory = nullptr;
    // Mapped once and for good: Vulkan does not allow a memory object to be mapped twice at a
    // time, so the pieces of a block have to share this one mapping.
    if (allocation.memory && (allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
    {
        // A failed mapping does not fail the allocation. The memory is returned with a null
        // pointer, and MapAllocationForRead answers null for it.
        if (vk().vkMapMemory(device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &allocation.mapped) != VK_SUCCESS)
            allocation.mapped = nullptr;
    }
    return allocation;
}

// Takes whole memory objects only. A piece of a block shares its memory handle with its neighbours
// and has to go through BlockMemoryAllocator::Free.
void DedicatedMemoryAllocator::Free(VkDevice device, const MemoryAllocation& allocation)
{
    if (allocation.mapped)
        vk().vkUnmapMemory(device, allocation.memory);
    if (!IsNullAllocation(allocation) && allocation.memory)
        vk().vkFreeMemory(device, allocation.memory, nullptr);
}

// The block count is capped at the size used for the pools' tables, so that a block index stays
// inside them.
BlockMemoryAllocator::BlockMemoryAllocator(uint32_t unit, uint32_t blockSize, uint32_t blocksPerType)
    : m_Unit(unit), m_BlockSize(blockSize), m_BlocksPerType(std::min(blocksPerType, kVulkanMemoryBlocksPerType))
{
}

BlockMemoryAllocator::~BlockMemoryAllocator()
{
    Destroy();
}

const MemoryTypePool* BlockMemoryAllocator::GetPool(uint32_t memoryTypeIndex) const
{
    // Only looks: a type that has had no request yet gives null, and no pool is made for it.
    return memoryTypeIndex < 32 ? m_Pools[memoryTypeIndex].load(std::memory_order_acquire) : nullptr;
}

MemoryTypePool* BlockMemoryAllocator::CreatePool(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                                 uint32_t memoryTypeIndex, uint64_t alignment)
{
    auto* pool = NewTagged<MemoryTypePool>(kGraphicsDeviceCategory);
    if (!pool)
        return nullptr;
    pool->device = device;
    // The first request of a memory type fixes the pool's unit. With a minimum of 1024, a first
    // alignment of 4096 gives units of 4096, and a first alignment of 16 leaves 1024. Later
    // requests with a stricter alignment than the unit are refused by SubAllocate and get
    // dedicated memory.
    pool->unit = std::bit_ceil(uint32_t(std::max<uint64_t>(m_Unit, std::min<uint64_t>(alignment, m_BlockSize))));
    pool->blockSize = m_BlockSize;
    pool->buddy = NewTagged<BuddyAllocator>(kGraphicsDeviceCategory, kGraphicsDeviceCategory, pool->unit, m_BlockSize,
                                            m_BlocksPerType);
    // Relaxed stores are enough, since the pool is not visible to other threads until Allocate
    // publishes it.
    for (auto& entry : pool->blockTable)
        entry.store(nullptr, std::memory_order_relaxed);
    // Block 0 at once: a pool always has memory to start with.
    pool->blocks[0] = GetDedicatedMemoryAllocator().Allocate(device, properties, m_BlockSize, memoryTypeIndex,
                                                             alignment);
    // If the first block could not be had, its entry stays null and SubAllocate tries again when
    // an allocation falls into it.
    if (!IsNullAllocation(pool->blocks[0]))
        pool->blockTable[0].store(&pool->blocks[0], std::memory_order_release);
    return pool;
}

MemoryAllocation BlockMemoryAllocator::SubAllocate(MemoryTypePool& pool,
                                                   const VkPhysicalDeviceMemoryProperties& properties,
                                                   uint64_t size, uint32_t memoryTypeIndex, uint64_t alignment)
{
    // The buddy allocator counts in 32 bits and in steps of the unit, so larger sizes or stricter
    // alignments are turned away here instead of being cut short. The empty result sends the
    // caller to dedicated memory.
    if ((alignment >> 32) != 0 || uint32_t(alignment) > pool.unit || (size >> 32) != 0 || !pool.buddy)
        return {};
    const BuddyHandle handle = pool.buddy->Allocate(uint32_t(size));
    if (handle == kBuddyNoAllocation)
        return {};
    // The buddy allocator's offsets run across all blocks of the pool as one range: the high bits
    // name the block, the low bits the place in it. With blocks of 0x100000 bytes, offset 0x340000
    // means block 3 at 0x40000.
    const uint32_t offset = BuddyAllocator::GetOffset(handle);
    const uint32_t blockIndex = offset >> Log2(pool.blockSize);
    // Pairs with the release stores of the table: whoever sees the pointer also sees the filled-in
    // block record behind it.
    MemoryAllocation* block = pool.blockTable[blockIndex].load(std::memory_order_acquire);
    if (!block)
    {
        ScopedLock lock(pool.lock);
        // Looked up again because another thread may have made the block while this one waited;
        // otherwise two would be made and one lost. The lock already orders the accesses, so
        // relaxed is enough.
        block = pool.blockTable[blockIndex].load(std::memory_order_relaxed);
        if (!block)
        {
            MemoryAllocation made = GetDedicatedMemoryAllocator().Allocate(pool.device, properties, pool.blockSize,
                                                                           memoryTypeIndex, alignment);
            if (!IsNullAllocation(made))
            {
                // The record must be complete before its address goes into the table, since
                // readers do not take the lock.
                pool.blocks[blockIndex] = made;
                block = &pool.blocks[blockIndex];
                pool.blockTable[blockIndex].store(block, std::memory_order_release);
            }
        }
    }
    if (!block)
    {
        // The range was reserved before its memory turned out to be missing, so it has to be given
        // back or it would stay taken.
        pool.buddy->Free(handle);
        return {};
    }
    const uint32_t inBlock = offset & (pool.blockSize - 1);
    MemoryAllocation allocation;
    allocation.memory = block->memory;
    allocation.offset = inBlock;
    // The size of the buddy block, which can exceed the size asked for. Mapping and flushing the
    // allocation later cover this larger size.
    allocation.size = pool.buddy->GetBlockSize(handle);
    allocation.mapped = block->mapped ? static_cast<uint8_t*>(block->mapped) + inBlock : nullptr;
    allocation.propertyFlags = block->propertyFlags;
    allocation.memoryTypeIndex = block->memoryTypeIndex;
    allocation.subAllocationHandle = handle;
    return allocation;
}

// Tries the pool first and falls back to a memory object of its own when there is no pool, the
// request does not suit it, or it has no room. Callers can tell the two apart by
// subAllocationHandle.
MemoryAllocation BlockMemoryAllocator::Allocate(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                                uint64_t size, uint32_t memoryTypeIndex, uint64_t alignment)
{
    if (memoryTypeIndex >= 32)
        return {};
    MemoryTypePool* pool = m_Pools[memoryTypeIndex].load(std::memory_order_acquire);
    if (!pool)
    {
        ScopedLock lock(m_Lock);
        // Checked again under the lock so that two threads arriving together do not both make a
        // pool for the type.
        pool = m_Pools[memoryTypeIndex].load(std::memory_order_relaxed);
        if (!pool)
        {
            pool = CreatePool(device, properties, memoryTypeIndex, alignment);
            // If the pool could not be made, this stores null again, and the next request of the
            // type makes another attempt.
            m_Pools[memoryTypeIndex].store(pool, std::memory_order_release);
        }
    }
    if (pool)
    {
        MemoryAllocation allocation = SubAllocate(*pool, properties, size, memoryTypeIndex, alignment);
        if (!IsNullAllocation(allocation))
            return allocation;
    }
    return GetDedicatedMemoryAllocator().Allocate(device, properties, size, memoryTypeIndex, alignment);
}

void BlockMemoryAllocator::Free(VkDevice device, const MemoryAllocation& allocation)
{
    if (allocation.subAllocationHandle != 0 && allocation.memoryTypeIndex < 32)
    {
        if (MemoryTypePool* pool = m_Pools[allocation.memoryTypeIndex].load(std::memory_order_acquire))
        {
            // Only the range returns to the pool. The block keeps its memory for later requests
            // until Destroy, even when nothing is left in it.
            pool->buddy->Free(allocation.subAllocationHandle);
            return;
        }
    }
    GetDedicatedMemoryAllocator().Free(device, allocation);
}

// Frees the blocks together with the pieces still handed out from them, so buffers and images
// bound to them must be gone before.
void BlockMemoryAllocator::Destroy()
{
    for (auto& slot : m_Pools)
    {
        // Emptying the slot while taking the pool makes a second call find nothing, as happens
        // when the destructor follows an explicit Destroy.
        MemoryTypePool* pool = slot.exchange(nullptr, std::memory_order_acq_rel);
        if (!pool)
            continue;
        for (uint32_t i = 0; i < kVulkanMemoryBlocksPerType; ++i)
            if (pool->blockTable[i].load(std::memory_order_relaxed))
                GetDedicatedMemoryAllocator().Free(pool->device, pool->blocks[i]);
        DeleteTagged(pool->buddy, kGraphicsDeviceCategory);
        DeleteTagged(pool, kGraphicsDeviceCategory);
    }
}

BlockMemoryAllocator* CreateBlockMemoryAllocator()
{
    return NewTagged<BlockMemoryAllocator>(kGraphicsDeviceCategory, kVulkanMemoryMinimumUnit, kVulkanMemoryBlockSize,
                                           kVulkanMemoryBlocksPerType);
}

void DestroyBlockMemoryAllocator(BlockMemoryAllocator* allocator)
{
    DeleteTagged(allocator, kGraphicsDeviceCategory);
}

// Takes the first type that is allowed and has all the required flags; extra flags do not matter.
// If bits 1 and 2 are allowed, type 1 is only device-local and type 2 is host-visible, a
// host-visible request gets 2. The result is -1 when none fits.
int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t allowedTypes,
                       uint32_t requiredFlags)
{
    for (uint32_t i = 0; i < 32 && i < properties.memoryTypeCount; ++i)
        if ((allowedTypes & (1u << i)) && (properties.memoryTypes[i].propertyFlags & requiredFlags) == requiredFlags)
            return int32_t(i);
    return -1;
}

bool HostVisibleMemoryIsDeviceLocal(const VkPhysicalDeviceMemoryProperties& properties)
{
    // Judges by the first host-visible type alone, the one FindMemoryType would pick for a plain
    // host-visible request with no type restrictions.
    const int32_t type = FindMemoryType(properties, ~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    return type >= 0 && (properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0;
}

MemoryAllocation AllocateBufferMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                      DeviceMemoryAllocator& allocator, VkBuffer buffer, uint32_t requiredFlags)
{
    if (!buffer)
        return {};
    VkMemoryRequirements requirements = {};
    // Size, alignment and allowed memory types depend on the created buffer, so they are asked of
    // the driver, not worked out from the buffer's length.
    vk().vkGetBufferMemoryRequirements(device, buffer, &requirements);
    return AllocateAndBind(device, properties, allocator, requirements, requiredFlags,
                           [&](const MemoryAllocation& allocation)
                           { vk().vkBindBufferMemory(device, buffer, allocation.memory, allocation.offset); });
}

MemoryAllocation AllocateImageMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                     DeviceMemoryAllocator& allocator, VkImage image, uint32_t requiredFlags)
{
    if (!image)
        return {};
    VkMemoryRequirements requirements = {};
    vk().vkGetImageMemoryRequirements(device, image, &requirements);
    // The offset matters for pieces of a block, where several resources are bound to the same
    // memory handle.
    return AllocateAndBind(device, properties, allocator, requirements, requiredFlags,
                           [&](const MemoryAllocation& allocation)
                           { vk().vkBindImageMemory(device, image, allocation.memory, allocation.offset); });
}

void SetNonCoherentAtomSize(uint64_t atomSize)
{
    // Zero becomes 1, which means no rounding, because MakeAtomAlignedRange divides by this value.
    s_AtomSize = atomSize ? atomSize : 1;
}

uint64_t GetNonCoherentAtomSize()
{
    return s_AtomSize;
}

// Widens a range to whole atoms, as Vulkan demands for flushing and invalidating. The offset
// counts from the allocation, the result from the memory object. With an atom of 64, an allocation
// at 1024, offset 100 and size 50, bytes 1124 to 1174 become 1088 to 1216, a size of 128.
VkMappedMemoryRange MakeAtomAlignedRange(const MemoryAllocation& allocation, uint64_t offset, uint64_t size)
{
    const uint64_t memorySize = MemoryObjectSize(allocation);
    const uint64_t begin = allocation.offset + offset;
    const uint64_t start = begin - begin % s_AtomSize;
    uint64_t end = begin + size;
    if (end % s_AtomSize)
        end += s_AtomSize - end % s_AtomSize;
    VkMappedMemoryRange range = {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, allocation.memory, start, 0};
    // Past the memory's end the rest of the memory object is meant: Vulkan
    // takes the whole size there instead of a multiple of the atom.
    range.size = end >= memorySize ? VK_WHOLE_SIZE : end - start;
    return range;
}

// Maps nothing itself but hands out the lasting pointer. Without coherent memory, the CPU's cached
// view is invalidated first so that it sees what the GPU wrote; write-only access skips that.
void* MapAllocationForRead(VkDevice device, const MemoryAllocation& allocation, int access)
{
    if (!allocation.mapped)
        return nullptr;
    if (access != kMemoryAccessWrite && !(allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
    {
        const VkMappedMemoryRange range = MakeAtomAlignedRange(allocation, 0, allocation.size);
        vk().vkInvalidateMappedMemoryRanges(device, 1, &range);
    }
    return allocation.mapped;
}

// Makes CPU writes visible to the device; after read-only access there is nothing to hand over.
// The memory must be mapped, since Vulkan flushes mapped ranges only.
void FlushAllocation(VkDevice device, const MemoryAllocation& allocation, int access)
{
    if (access == kMemoryAccessRead || (allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
        return;
    const VkMappedMemoryRange range = MakeAtomAlignedRange(allocation, 0, allocation.size);
    vk().vkFlushMappedMemoryRanges(device, 1, &range);
}

// For writes that touched just a part: the offset is relative to the allocation, and the range
// grows to whole atoms around it.
void FlushAllocationRange(VkDevice device, const MemoryAllocation& allocation, uint64_t offset, uint64_t size)
{
    if (allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)
        return;
    const VkMappedMemoryRange range = MakeAtomAlignedRange(allocation, offset, size);
    vk().vkFlushMappedMemoryRanges(device, 1, &range);
}
