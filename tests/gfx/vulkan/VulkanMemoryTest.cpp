/*
 * Checks sub-allocation from pooled blocks, dedicated allocation, memory type choice and the
 * flushing of mapped ranges. The fixture takes the device's memory properties and an allocator of
 * its own, and the allocation tests pass both to each request. The type choice and flush tests
 * need no fixture: they fill in the Vulkan structures by hand, and the flush test replaces the
 * entry points with a recorder. That recorder writes to one process-wide record, which must be
 * reset before its counts are read.
 */
#include "gfx/vulkan/VulkanMemory.h"

#include "gfx/device/BuddyAllocator.h"

#include "VulkanTestFixture.h"

#include <cstring>
#include <vector>

namespace
{

// Owns the allocator and the buffers made through MakeBuffer. Both need the device, so SetUp runs
// the base class first and TearDown runs it last.
class VulkanMemoryTest : public LavapipeTest
{
protected:
    void SetUp() override
    {
        LavapipeTest::SetUp();
        m_Memory = MemoryProperties();
        m_Allocator = CreateBlockMemoryAllocator();
    }
    void TearDown() override
    {
        if (m_Allocator)
        {
            // Buffers go while the allocator whose memory they may be bound to still exists. A
            // null handle from a failed creation is in the list as well; vkDestroyBuffer ignores
            // it.
            for (VkBuffer buffer : m_Buffers)
                vk().vkDestroyBuffer(Device(), buffer, nullptr);
            DestroyBlockMemoryAllocator(m_Allocator);
        }
        LavapipeTest::TearDown();
    }
    VkBuffer MakeBuffer(uint64_t size)
    {
        VkBufferCreateInfo info = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size,
                                   VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                   VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
        VkBuffer buffer = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(vk().vkCreateBuffer(Device(), &info, nullptr, &buffer), VK_SUCCESS);
        m_Buffers.push_back(buffer);
        return buffer;
    }
    int32_t HostVisibleType() const
    {
        // The mask ~0u allows every type, so this is the first host-visible type in the device's
        // list, or negative if there is none. Callers check the sign before casting the index to
        // unsigned.
        return FindMemoryType(m_Memory, ~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    }

    VkPhysicalDeviceMemoryProperties m_Memory = {};
    BlockMemoryAllocator* m_Allocator = nullptr;
    std::vector<VkBuffer> m_Buffers;
};

TEST_F(VulkanMemoryTest, ASmallRequestInANewPoolTakesTheFirstUnitOfBlockZero)
{
    const int32_t type = HostVisibleType();
    ASSERT_GE(type, 0);
    // 100 bytes are rounded up to one whole unit of 256, which also satisfies the alignment of 64.
    const MemoryAllocation a = m_Allocator->Allocate(Device(), m_Memory, 100, uint32_t(type), 64);
    const MemoryTypePool* pool = m_Allocator->GetPool(uint32_t(type));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->unit, 256u);
    EXPECT_EQ(a.size, 256u);
    EXPECT_EQ(a.offset, 0u);
    // Handle: (class + 1) in bits 26..31, the offset in the pool's 32 MB in
    // bits 0..25. The buddy range hands out the top blocks from its last
    // word first, so the first range starts a block of its own.
    EXPECT_EQ(a.subAllocationHandle >> kBuddyLevelShift, 1u);
    // Class 0 is stored as 1, so a sub-allocation's handle is nonzero even at pool offset 0. Zero
    // is left to mean a dedicated allocation, as the next test checks.
    const uint32_t poolOffset = a.subAllocationHandle & kBuddyOffsetMask;
    EXPECT_EQ(poolOffset % kVulkanMemoryBlockSize, 0u);
    const uint32_t blockIndex = poolOffset / kVulkanMemoryBlockSize;
    // The handle's offset counts through the whole pool while a.offset counts within one block, so
    // the block index is the quotient of the pool offset and the block size.
    EXPECT_EQ(a.memory, pool->blocks[blockIndex].memory);
    EXPECT_NE(a.memory, nullptr);
    // Checked separately, because the block that served the first request need not be block 0.
    EXPECT_NE(pool->blocks[0].memory, nullptr) << "block 0 is made with the pool";
    EXPECT_NE(a.mapped, nullptr) << "host-visible memory stays mapped";

    const MemoryAllocation b = m_Allocator->Allocate(Device(), m_Memory, 1000, uint32_t(type), 16);
    EXPECT_EQ(b.size, 1024u);
    // 1000 rounds up to 1024, which is 256 << 2: class 2, stored as 3. The range is then aligned
    // to its own size.
    EXPECT_EQ(b.subAllocationHandle >> kBuddyLevelShift, 3u);
    EXPECT_EQ(b.offset % 1024, 0u);
    // The first allocation sits at offset 0, so this holds only if both share one block's mapping
    // and mapped already includes the allocation's own offset.
    EXPECT_EQ(static_cast<uint8_t*>(b.mapped) - static_cast<uint8_t*>(a.mapped), ptrdiff_t(b.offset));
    m_Allocator->Free(Device(), a);
    m_Allocator->Free(Device(), b);
}

TEST_F(VulkanMemoryTest, LargeOrOverAlignedRequestsAreDedicatedAndFreedRangesAreReused)
{
    const int32_t type = HostVisibleType();
    ASSERT_GE(type, 0);
    // Stays allocated until the end, so no later request of 512 bytes may be given its range.
    const MemoryAllocation first = m_Allocator->Allocate(Device(), m_Memory, 512, uint32_t(type), 256);
    const struct
    {
        uint64_t size;
        uint64_t alignment;
    } dedicated[] = {{0x40001, 256}, {1024, 512}, {64, uint64_t(1) << 32}};
    // 0x40001 is one byte more than 256 KB. An alignment of 512 exceeds the pool's unit of 256. An
    // alignment of 2^32 would become 0 if it were cut to 32 bits, so it shows that the full width
    // is compared.
    for (const auto& c : dedicated)
    {
        const MemoryAllocation a = m_Allocator->Allocate(Device(), m_Memory, c.size, uint32_t(type), c.alignment);
        EXPECT_FALSE(IsNullAllocation(a));
        EXPECT_EQ(a.subAllocationHandle, 0u) << c.size << " / " << c.alignment;
        // A dedicated size is kept exactly, whereas a pooled one is rounded up to its class.
        EXPECT_EQ(a.size, c.size);
        EXPECT_NE(a.mapped, nullptr);
        m_Allocator->Free(Device(), a);
    }
    const MemoryAllocation second = m_Allocator->Allocate(Device(), m_Memory, 512, uint32_t(type), 256);
    m_Allocator->Free(Device(), second);
    // The same request right after the free must get the freed range back, with the same handle,
    // and not the range that is still held by the first allocation.
    const MemoryAllocation again = m_Allocator->Allocate(Device(), m_Memory, 512, uint32_t(type), 256);
    EXPECT_EQ(again.subAllocationHandle, second.subAllocationHandle);
    EXPECT_EQ(again.offset, second.offset);
    EXPECT_NE(again.offset, first.offset);
    m_Allocator->Free(Device(), first);
    m_Allocator->Free(Device(), again);
}

TEST_F(VulkanMemoryTest, BuffersGetTheFirstAllowedTypeWithEveryRequiredFlagAndAreBound)
{
    VkBuffer buffer = MakeBuffer(4096);
    VkMemoryRequirements requirements = {};
    vk().vkGetBufferMemoryRequirements(Device(), buffer, &requirements);
    const uint32_t wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const MemoryAllocation a = AllocateBufferMemory(Device(), m_Memory, *m_Allocator, buffer, wanted);
    ASSERT_FALSE(IsNullAllocation(a));
    // The expected type is computed with FindMemoryType from the buffer's own type mask; the
    // choice itself is tested with fixed tables further down.
    EXPECT_EQ(int32_t(a.memoryTypeIndex), FindMemoryType(m_Memory, requirements.memoryTypeBits, wanted));
    EXPECT_EQ(a.propertyFlags & wanted, wanted);
    // Bound and host-visible: bytes written through the mapping stay there.
    std::memset(a.mapped, 0x5a, 4096);
    EXPECT_EQ(static_cast<uint8_t*>(a.mapped)[4095], 0x5a);
    m_Allocator->Free(Device(), a);

    // A property no allowed type has: no memory and no bind.
    static int binds = 0;
    binds = 0;
    ScopedEntryPoint<PFN_vkBindBufferMemory> bind(vk().vkBindBufferMemory,
                                                   [](VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize) -> VkResult
                                                   {
                                                       ++binds;
                                                       return VK_SUCCESS;
                                                   });
    const MemoryAllocation none = AllocateBufferMemory(Device(), m_Memory, *m_Allocator, MakeBuffer(256), 0x80000000u);
    EXPECT_TRUE(IsNullAllocation(none));
    EXPECT_EQ(binds, 0);
    // No flag is required here, so the null result comes from the null buffer and not from the
    // lack of a suitable type.
    EXPECT_TRUE(IsNullAllocation(AllocateBufferMemory(Device(), m_Memory, *m_Allocator, nullptr, 0)));
}

TEST(VulkanMemoryTypeTest, TheFirstAllowedTypeWithAllRequiredFlagsIsChosen)
{
    VkPhysicalDeviceMemoryProperties memory = {};
    memory.memoryTypeCount = 4;
    memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    memory.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    memory.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                          VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    const struct
    {
        uint32_t allowed;
        uint32_t required;
        int32_t type;
    } cases[] = {
        {0xF, 0, 0},
        {0xF, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 1},
        {0xD, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 2},
        {0xF, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 3},
        {0x7, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, -1},
        {0x0, 0, -1},
    };
    // Mask 0xD leaves out type 1, and type 0 is not host-visible, so the answer is 2. Mask 0x7
    // leaves out type 3, the only cached one, giving -1. An empty mask gives -1 even when no flag
    // is required, not type 0.
    for (const auto& c : cases)
        EXPECT_EQ(FindMemoryType(memory, c.allowed, c.required), c.type) << c.allowed << " " << c.required;
}

// A discrete device's host-visible memory is not its own; a processor or
// integrated device's first host-visible type is device-local as well.
TEST(VulkanMemoryTypeTest, HostVisibleMemoryIsDeviceLocalByTheTypeUploadsAreMadeIn)
{
    constexpr uint32_t kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr uint32_t kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const struct
    {
        std::vector<uint32_t> types;
        bool answer;
    } cases[] = {
        {{kLocal, kHost}, false},
        {{kLocal | kHost}, true},
        {{kLocal, kLocal | kHost, kHost}, true},
        {{kLocal, kHost, kLocal | kHost}, false},
        {{kLocal}, false},
        {{}, false},
    };
    // Only the first host-visible type decides: {local, host, local and host} answers false
    // because index 1 is chosen, although index 2 has both properties. With no host-visible type,
    // or no types at all, the answer is false.
    for (const auto& c : cases)
    {
        VkPhysicalDeviceMemoryProperties memory = {};
        memory.memoryTypeCount = uint32_t(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i)
            memory.memoryTypes[i].propertyFlags = c.types[i];
        EXPECT_EQ(HostVisibleMemoryIsDeviceLocal(memory), c.answer) << c.types.size();
    }
}

struct FlushRecord
{
    int calls = 0;
    VkMappedMemoryRange range = {};
};
// The Vulkan entry points take no user pointer, so the recorder has to reach its record through a
// static.
FlushRecord& Flushes()
{
    static FlushRecord record;
    return record;
}

// Flush and invalidate have the same signature, so this one function stands in for both and their
// calls add up in one counter. It keeps just the first range of the latest call.
VkResult RecordFlush(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges)
{
    Flushes().calls += int(count);
    Flushes().range = ranges[0];
    return VK_SUCCESS;
}

// The device is null and the memory handle made up throughout, which works because both entry
// points that would use them are replaced.
TEST(VulkanMemoryFlushTest, CoherentMemoryIsNeverFlushedAndOtherRangesAreWidenedToWholeAtoms)
{
    ScopedEntryPoint<PFN_vkFlushMappedMemoryRanges> flush(vk().vkFlushMappedMemoryRanges, &RecordFlush);
    ScopedEntryPoint<PFN_vkInvalidateMappedMemoryRanges> invalidate(vk().vkInvalidateMappedMemoryRanges,
                                                                    &RecordFlush);
    // The atom size is shared state that outlives the test, so the last line sets it to 256 again.
    SetNonCoherentAtomSize(64);
    uint8_t bytes[1024] = {};
    auto* memory = reinterpret_cast<VkDeviceMemory>(0x1000);

    MemoryAllocation coherent;
    coherent.memory = memory;
    coherent.size = 256;
    coherent.mapped = bytes;
    coherent.propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    Flushes() = {};
    FlushAllocation(nullptr, coherent, kMemoryAccessWrite);
    FlushAllocationRange(nullptr, coherent, 0, 16);
    EXPECT_EQ(MapAllocationForRead(nullptr, coherent, kMemoryAccessRead), bytes);
    EXPECT_EQ(Flushes().calls, 0);

    // A sub-allocation of a 256 KB block at 768 of 256 bytes.
    MemoryAllocation cached = coherent;
    cached.propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    cached.offset = 768;
    // A nonzero handle marks this as part of a larger block, so the memory goes on after its 256
    // bytes.
    cached.subAllocationHandle = (1u << kBuddyLevelShift) | 768u;
    FlushAllocation(nullptr, cached, kMemoryAccessRead);
    EXPECT_EQ(Flushes().calls, 0) << "read-only access needs no flush";
    // The range is relative to the allocation: its offset of 768 is added before rounding, giving
    // 778 to 798.
    FlushAllocationRange(nullptr, cached, 10, 20);
    ASSERT_EQ(Flushes().calls, 1);
    EXPECT_EQ(Flushes().range.memory, memory);
    EXPECT_EQ(Flushes().range.offset, 768u) << "778 rounded down to the atom";
    EXPECT_EQ(Flushes().range.size, 64u) << "798 rounded up to 832";
    // The whole allocation, 768 to 1024, already starts and ends on multiples of 64 and is not
    // widened.
    FlushAllocation(nullptr, cached, kMemoryAccessReadWrite);
    EXPECT_EQ(Flushes().range.offset, 768u);
    EXPECT_EQ(Flushes().range.size, 256u);
    EXPECT_EQ(MapAllocationForRead(nullptr, cached, kMemoryAccessReadWrite), bytes);
    EXPECT_EQ(Flushes().calls, 3) << "reads of non-coherent memory invalidate first";
    // Write access reads nothing back, so the count stays at 3.
    MapAllocationForRead(nullptr, cached, kMemoryAccessWrite);
    EXPECT_EQ(Flushes().calls, 3);

    // A dedicated allocation of 100 bytes: the rounded end passes the memory's
    // end, so the range runs to the end of the memory.
    MemoryAllocation dedicated = cached;
    dedicated.offset = 0;
    dedicated.size = 100;
    dedicated.subAllocationHandle = 0;
    // 70 rounds down to 64, and the end at 100 rounds up to 128, past the 100 bytes of memory.
    // Vulkan accepts a size that is no multiple of the atom only when the range reaches the
    // memory's end.
    FlushAllocationRange(nullptr, dedicated, 70, 30);
    EXPECT_EQ(Flushes().range.offset, 64u);
    EXPECT_EQ(Flushes().range.size, VK_WHOLE_SIZE);
    SetNonCoherentAtomSize(256);
}

} // namespace
