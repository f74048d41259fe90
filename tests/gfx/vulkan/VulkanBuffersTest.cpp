/*
 * Drives vertex and index buffers through a Vulkan device and checks which VulkanBuffer ends up
 * current, which kind of memory it uses and when a replaced one is let go. A test makes a
 * VulkanDeviceBuffer, fills it by UpdateBuffer or LockBuffer, lets Draw mark it as used, then
 * looks at current, the ring and the release queue. Copies are watched by swapping vkCmdCopyBuffer
 * in the entry-point table for a recorder that shares file-level variables with the tests, so
 * those variables must be set before the swap.
 */
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanBuffers.h"

#include "VulkanDeviceFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

// An entry point is a plain function pointer and can capture nothing, so the recorder leaves what
// it saw here. The list outlives a test: clear it before installing the recorder.
std::vector<VkCommandBuffer> s_CopyCommandBuffers;
// Read this from the table before ScopedEntryPoint replaces the entry. Taken afterwards it would
// be RecordingCopy itself, which would then call itself without end.
PFN_vkCmdCopyBuffer s_RealCopy = nullptr;

void RecordingCopy(VkCommandBuffer commandBuffer, VkBuffer source, VkBuffer destination, uint32_t count,
                   const VkBufferCopy* regions)
{
    s_CopyCommandBuffers.push_back(commandBuffer);
    // Forwarding keeps the copy real, so a test can still compare the destination's bytes after
    // the wait.
    s_RealCopy(commandBuffer, source, destination, count, regions);
}

// Plays a device that is out of memory. The handle is left unwritten, so a caller has to go by the
// result alone.
VkResult RefusingBuffer(VkDevice, const VkBufferCreateInfo*, VkAlloc, VkBuffer*)
{
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

class VulkanBuffersTest : public VulkanDeviceTest
{
protected:
    void SetUp() override
    {
        VulkanDeviceTest::SetUp();
        // The base set-up can return without a device. The flag is saved here because a test may
        // change it in the shared capabilities.
        if (m_Device)
            m_SavedDeviceLocal = GetGraphicsCaps().vulkan.hasDeviceLocalHeap;
    }
    void TearDown() override
    {
        // Without a device nothing was saved, and writing back the member's initial false would
        // clear the flag for later tests.
        if (m_Device)
            GetGraphicsCaps().vulkan.hasDeviceLocalHeap = m_SavedDeviceLocal;
        VulkanDeviceTest::TearDown();
    }
    VulkanDeviceBuffer* Vertices()
    {
        // The unchecked downcast holds because the fixture's device is the Vulkan one; it gives
        // the tests access to current and ring. The caller owns the result and has to delete it.
        auto* buffer = static_cast<VulkanDeviceBuffer*>(m_Device->CreateVertexBuffer());
        EXPECT_NE(buffer, nullptr);
        return buffer;
    }
    // What a draw of the buffer does to it.
    static void Draw(VulkanDeviceBuffer& buffer) { buffer.current->GetHandle(); }
    // Reads through the mapping, so bytes the GPU copies are there only once the work has
    // finished. An unmapped buffer gives an empty vector, which fails a comparison instead of
    // crashing.
    static std::vector<uint8_t> Contents(const VulkanBuffer& buffer)
    {
        const auto* mapped = static_cast<const uint8_t*>(buffer.allocation.mapped);
        return mapped ? std::vector<uint8_t>(mapped, mapped + buffer.size) : std::vector<uint8_t>{};
    }

    bool m_SavedDeviceLocal = false;
};

const std::vector<uint8_t> kBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(VulkanBuffersTest, StaticDataOnTheDeviceLocalHeapIsCopiedOnTheUploadCommandBuffer)
{
    // Lavapipe's one heap is device-local and host-visible at once.
    ASSERT_TRUE(GetGraphicsCaps().vulkan.hasDeviceLocalHeap);
    VulkanDeviceBuffer* buffer = Vertices();
    s_RealCopy = vk().vkCmdCopyBuffer;
    s_CopyCommandBuffers.clear();
    {
        ScopedEntryPoint copy(vk().vkCmdCopyBuffer, &RecordingCopy);
        m_Device->UpdateBuffer(buffer, kBufferModeStatic, 0, int32_t(kBytes.size()), kBytes.data(), 0);
    }
    ASSERT_NE(buffer->current, nullptr);
    EXPECT_EQ(buffer->GetNativeBuffer(), static_cast<void*>(buffer->current->buffer)) << "what plug-ins get";
    // The flag tells which path was chosen, not whether the memory can be mapped: Contents still
    // reads it below, since the one heap is both.
    EXPECT_FALSE(buffer->current->hostVisible);
    // The transfer bit is needed because the buffer is the destination of vkCmdCopyBuffer.
    EXPECT_EQ(buffer->current->usage, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_EQ(s_CopyCommandBuffers.size(), 1u);
    EXPECT_EQ(s_CopyCommandBuffers[0], m_Device->GetUploadCommandBuffer()->GetPrimary());
    // Until here the copy is merely recorded. It has to be submitted and done before the bytes are
    // compared.
    m_Device->FinishAndWait();
    EXPECT_EQ(Contents(*buffer->current), kBytes);
    m_Device->DeleteBuffer(buffer);
}

TEST_F(VulkanBuffersTest, WithoutADeviceLocalHeapEveryBufferIsHostVisibleAndWrittenAtOnce)
{
    // Set before the first update, which is where the buffer's memory is chosen.
    GetGraphicsCaps().vulkan.hasDeviceLocalHeap = false;
    auto* index = static_cast<VulkanDeviceBuffer*>(m_Device->CreateIndexBuffer());
    s_RealCopy = vk().vkCmdCopyBuffer;
    s_CopyCommandBuffers.clear();
    {
        ScopedEntryPoint copy(vk().vkCmdCopyBuffer, &RecordingCopy);
        m_Device->UpdateBuffer(index, kBufferModeStatic, 0, int32_t(kBytes.size()), kBytes.data(), 0);
    }
    EXPECT_TRUE(s_CopyCommandBuffers.empty());
    ASSERT_NE(index->current, nullptr);
    EXPECT_TRUE(index->current->hostVisible);
    // No transfer bit here: the bytes go in through the mapping, which is also why the contents
    // can be compared without a wait.
    EXPECT_EQ(index->current->usage, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    EXPECT_EQ(Contents(*index->current), kBytes);
    m_Device->DeleteBuffer(index);
}

TEST_F(VulkanBuffersTest, AStaticBufferUpdatedTwiceInAFrameGetsASecondBufferAndTheFirstGoesOnceTheFrameIsDone)
{
    VulkanDeviceBuffer* buffer = Vertices();
    m_Device->UpdateBuffer(buffer, kBufferModeStatic, 0, 16, kBytes.data(), 0);
    VulkanBuffer* first = buffer->current;
    Draw(*buffer);
    // Counted after the first update, so whatever that one queued is already in the number.
    const uint32_t queuedBefore = m_Device->GetReleaseQueue().GetQueuedCount();
    m_Device->UpdateBuffer(buffer, kBufferModeStatic, 0, 16, kBytes.data(), 0);
    EXPECT_NE(buffer->current, first);
    // The first waits for the frame that read it (with the staging copies).
    EXPECT_GT(m_Device->GetReleaseQueue().GetQueuedCount(), queuedBefore);
    m_Device->FinishAndWait();
    EXPECT_EQ(m_Device->GetReleaseQueue().GetQueuedCount(), 0u);
    m_Device->DeleteBuffer(buffer);
}

TEST_F(VulkanBuffersTest, AStreamedBufferCyclesThroughOneBufferPerFrameInFlightAndALargerSizeEmptiesTheRing)
{
    VulkanDeviceBuffer* buffer = Vertices();
    // A set, so a buffer that comes round again counts once. With three frames in flight, eight
    // updates would leave three entries here and two in the ring, as the current buffer is not in
    // the ring.
    std::set<VulkanBuffer*> seen;
    for (int frame = 0; frame < 8; ++frame)
    {
        m_Device->UpdateBuffer(buffer, kBufferModeStreamed, 0, 16, kBytes.data(), 0);
        ASSERT_NE(buffer->current, nullptr);
        EXPECT_TRUE(buffer->current->hostVisible);
        seen.insert(buffer->current);
        Draw(*buffer);
        m_Device->Present(0);
    }
    EXPECT_EQ(seen.size(), size_t(GetFramesInFlight()));
    EXPECT_EQ(buffer->ring.size(), GetFramesInFlight() - 1);

    const std::vector<uint8_t> larger(64, 7);
    m_Device->UpdateBuffer(buffer, kBufferModeStreamed, 0, int32_t(larger.size()), larger.data(), 0);
    EXPECT_TRUE(buffer->ring.empty());
    ASSERT_NE(buffer->current, nullptr);
    // A new buffer of the larger size (the old ones are freed, so their
    // addresses may come back: the size tells it apart).
    EXPECT_EQ(buffer->current->size, 64u);
    m_Device->DeleteBuffer(buffer);
}

TEST_F(VulkanBuffersTest, LockingAStreamedBufferTheGpuReadsTakesAFreshOneAtOffsetZeroOnly)
{
    VulkanDeviceBuffer* buffer = Vertices();
    // Null data with a size makes a buffer of that size without filling it.
    m_Device->UpdateBuffer(buffer, kBufferModeStreamed, 0, 64, nullptr, 0);
    VulkanBuffer* first = buffer->current;
    Draw(*buffer);

    // At offset 32 the same buffer must stay, since a fresh one would lose the 32 bytes in front
    // that this lock does not rewrite.
    auto* tail = static_cast<uint8_t*>(m_Device->LockBuffer(buffer, 32, 16));
    EXPECT_EQ(buffer->current, first);
    EXPECT_EQ(tail, static_cast<uint8_t*>(first->allocation.mapped) + 32);
    m_Device->UnlockBuffer(buffer, 16);

    // A lock from offset 0 replaces the contents, so the used buffer can be put aside in the ring,
    // which then holds one entry.
    void* head = m_Device->LockBuffer(buffer, 0, 64);
    EXPECT_NE(buffer->current, first);
    EXPECT_EQ(head, buffer->current->allocation.mapped);
    m_Device->UnlockBuffer(buffer, 64);
    EXPECT_EQ(buffer->ring.size(), 1u);
    m_Device->DeleteBuffer(buffer);
}

TEST_F(VulkanBuffersTest, LocksAndUploadsOutsideTheBufferOrWithoutMemoryAreRefusedWithOneLine)
{
    VulkanDeviceBuffer* buffer = Vertices();
    m_Device->UpdateBuffer(buffer, kBufferModeDynamic, 0, 32, nullptr, 0);
    {
        PrintCapture print;
        // The buffer has 32 bytes: 24 + 16 = 40 runs past the end, 40 starts past it even with no
        // size, and -4 lies before the start.
        EXPECT_EQ(m_Device->LockBuffer(buffer, 24, 16), nullptr);
        EXPECT_EQ(m_Device->LockBuffer(buffer, 40, 0), nullptr);
        EXPECT_EQ(m_Device->LockBuffer(buffer, -4, 4), nullptr);
        EXPECT_EQ(PrintCapture::Lines().size(), 3u);
    }
    {
        PrintCapture print;
        // The size comes before the offset: 16 bytes at 24 would end at 40, and offset 33 is
        // already outside.
        EXPECT_FALSE(buffer->current->Upload(kBytes.data(), 16, 24, nullptr, nullptr));
        EXPECT_FALSE(buffer->current->Upload(kBytes.data(), 4, 33, nullptr, nullptr));
        EXPECT_EQ(PrintCapture::Lines().size(), 2u);
        // No data or no bytes also gives false, but prints nothing: the count stays at two.
        EXPECT_FALSE(buffer->current->Upload(nullptr, 16, 0, nullptr, nullptr));
        EXPECT_FALSE(buffer->current->Upload(kBytes.data(), 0, 0, nullptr, nullptr));
        EXPECT_EQ(PrintCapture::Lines().size(), 2u);
        // 16 + 16 = 32 ends exactly at the buffer's end and is allowed. Byte 16 then holds the
        // first source byte, 1.
        EXPECT_TRUE(buffer->current->Upload(kBytes.data(), 16, 16, nullptr, nullptr));
        EXPECT_EQ(Contents(*buffer->current)[16], 1);
    }
    m_Device->DeleteBuffer(buffer);

    VulkanDeviceBuffer* empty = Vertices();
    {
        // A fresh buffer is used because the very first creation has to fail, which leaves current
        // null.
        ScopedEntryPoint refuse(vk().vkCreateBuffer, &RefusingBuffer);
        PrintCapture print;
        m_Device->UpdateBuffer(empty, kBufferModeDynamic, 0, 32, kBytes.data(), 0);
        EXPECT_EQ(empty->current, nullptr);
        EXPECT_EQ(m_Device->LockBuffer(empty, 0, 0), nullptr);
        ASSERT_FALSE(PrintCapture::Lines().empty());
        EXPECT_NE(PrintCapture::Lines().back().find("no memory"), std::string::npos);
    }
    // There is no current buffer to unlock; the call has to cope with that.
    m_Device->UnlockBuffer(empty, 0);
    m_Device->DeleteBuffer(empty);
}

TEST_F(VulkanBuffersTest, BuffersTheirOwnersStillHoldGiveUpTheirMemoryWithTheDevice)
{
    VulkanDeviceBuffer* buffer = Vertices();
    m_Device->UpdateBuffer(buffer, kBufferModeStreamed, 0, 16, kBytes.data(), 0);
    Draw(*buffer);
    m_Device->Present(0);
    // The second update, a frame later, gives the ring a chance to hold a buffer besides the
    // current one when the device goes.
    m_Device->UpdateBuffer(buffer, kBufferModeStreamed, 0, 16, kBytes.data(), 0);
    DestroyDevice();
    EXPECT_EQ(buffer->current, nullptr);
    EXPECT_TRUE(buffer->ring.empty());
    // The object outlives the device that made it, so it is freed directly and not through
    // DeleteBuffer.
    DeleteTagged(buffer, kGraphicsDeviceCategory);
}

} // namespace
