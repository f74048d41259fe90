/*
 * Runs constant buffer sets against a live Vulkan device and checks when their bytes are uploaded.
 * A record keeps its bytes on the CPU side; a changing write marks it dirty, and binding it places
 * the bytes in the set's upload buffer and yields a buffer, offset and range. Most checks
 * therefore compare the upload cursor, writeOffset, before and after a binding. The sets come from
 * the fixture, which destroys them ahead of the device. For the device-local case the copy command
 * is swapped for a recording function that shares file-level state with the test.
 */
#include "core/memory/NewTagged.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"

#include "VulkanImageFixture.h"

#include <cstring>
#include <vector>

namespace
{
// One region of a recorded copy command. A call with three regions leaves three entries, so the
// size of s_Copies counts regions, not calls.
struct RecordedCopy
{
    VkBuffer source;
    VkBuffer destination;
    VkBufferCopy region;
};
// At file level because a Vulkan entry point is a plain function pointer and cannot carry captured
// state. It outlives a single test, so a test clears it before counting.
std::vector<RecordedCopy> s_Copies;
// Must hold the device's own function before RecordingCopy is installed, since the recorder calls
// through it without a null check.
PFN_vkCmdCopyBuffer s_RealCopy = nullptr;
void RecordingCopy(VkCommandBuffer commandBuffer, VkBuffer source, VkBuffer destination, uint32_t count,
                   const VkBufferCopy* regions)
{
    for (uint32_t i = 0; i < count; ++i)
        s_Copies.push_back({source, destination, regions[i]});
    // Passed on unchanged, so the command buffer still holds the real copy.
    s_RealCopy(commandBuffer, source, destination, count, regions);
}

class ConstantBuffersTest : public LavapipeImageTest
{
protected:
    void SetUp() override
    {
        LavapipeImageTest::SetUp();
        // A skip or fatal failure in the base only leaves the base's SetUp; without this test the
        // code below would go on to use m_Context.
        if (IsSkipped() || HasFatalFailure())
            return;
        VkPhysicalDeviceProperties properties = {};
        vk().vkGetPhysicalDeviceProperties(m_Context->physicalDevice, &properties);
        m_Alignment = uint32_t(properties.limits.minUniformBufferOffsetAlignment);
    }
    // The sets go first because they were made through the factory and device that the base takes
    // down.
    void TearDown() override
    {
        for (VulkanConstantBufferSet* set : m_Sets)
            DestroyConstantBufferSet(set);
        LavapipeImageTest::TearDown();
    }
    // Alignment 0 stands for the device's own minimum. The fixture owns the set, and the returned
    // pointer survives later calls because the vector holds pointers, not sets.
    VulkanConstantBufferSet* MakeSet(bool twin = false, uint32_t alignment = 0)
    {
        m_Sets.push_back(CreateConstantBufferSet(&m_Factory, alignment ? alignment : m_Alignment, twin));
        return m_Sets.back();
    }

    uint32_t m_Alignment = 0;
    std::vector<VulkanConstantBufferSet*> m_Sets;
    ConstantUploadCommands m_Commands;
};
} // namespace

TEST_F(ConstantBuffersTest, UnchangedBytesAreNeitherMarkedNorUploadedAgain)
{
    VulkanConstantBufferSet& set = *MakeSet();
    const float values[4] = {1, 2, 3, 4};
    ConstantBufferRecord* record = CreateConstantBuffer(set, MakeConstantBufferKey(3, 16), values, 16, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FindConstantBuffer(set, MakeConstantBufferKey(3, 16)), record);
    // Same first key part but another size: this is a different key, not a looser match.
    EXPECT_EQ(FindConstantBuffer(set, MakeConstantBufferKey(3, 32)), nullptr);
    const VkDescriptorBufferInfo first = GetConstantBufferBinding(set, *record, m_Commands);
    // Cursor after the first upload. As long as it stays here, nothing more has been written.
    const uint64_t used = set.upload->writeOffset;
    // The range is the buffer's own 16 bytes and is not rounded up to the alignment.
    EXPECT_EQ(first.range, 16u);
    EXPECT_EQ(std::memcmp(set.upload->mappedPointer + first.offset, values, 16), 0);

    // Bound again without a write, and after writing the same bytes: no upload.
    GetConstantBufferBinding(set, *record, m_Commands);
    EXPECT_FALSE(SetConstantBufferData(*record, values, 16, 0, false));
    GetConstantBufferBinding(set, *record, m_Commands);
    EXPECT_EQ(set.upload->writeOffset, used);

    // A forced write of the same bytes counts as a change.
    EXPECT_TRUE(SetConstantBufferData(*record, values, 16, 0, true));
    const VkDescriptorBufferInfo second = GetConstantBufferBinding(set, *record, m_Commands);
    // The new upload takes a fresh place further on, so the bytes a recorded draw may still read
    // at the first offset are not overwritten.
    EXPECT_GT(second.offset, first.offset);
    EXPECT_EQ(second.offset % m_Alignment, 0u);

    // A write that does not lie inside the buffer is refused.
    EXPECT_FALSE(SetConstantBufferData(*record, values, 8, 12, true));
    // Added in 32 bits, 0xFFFFFFFE + 4 wraps round to 2, which a plain "end <= 16" test would
    // accept. The write above ends at 20 and is the ordinary case. The force flag does not
    // overrule either refusal.
    EXPECT_FALSE(SetConstantBufferData(*record, values, 4, 0xFFFFFFFEu, true));
    EXPECT_EQ(std::memcmp(record->data->bytes, values, 16), 0);
}

TEST_F(ConstantBuffersTest, AssignedSetsShareUntilOneWrites)
{
    VulkanConstantBufferSet& source = *MakeSet();
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    ConstantBufferRecord* original = CreateConstantBuffer(source, MakeConstantBufferKey(1, 64), bytes.data(), 64, false);
    CreateConstantBuffer(source, MakeConstantBufferKey(2, 16), nullptr, 16, false);
    // Attached by hand so that the assignment has an extra copy to share and the later binding has
    // one to drop.
    original->extraGpuCopy = NewTagged<ConstantBufferGpuCopy>(kGraphicsDeviceCategory, &m_ReleaseQueue, 64);

    VulkanConstantBufferSet& copy = *MakeSet();
    // Key 9 exists only in the destination; its absence after the assignment shows that the old
    // contents are replaced, not merged.
    CreateConstantBuffer(copy, MakeConstantBufferKey(9, 16), nullptr, 16, false);
    AssignConstantBufferSet(copy, source);
    EXPECT_EQ(copy.keyMap, source.keyMap);
    EXPECT_EQ(source.keyMap->references.load(), 2);
    EXPECT_EQ(copy.recordCount, 2u);
    ConstantBufferRecord* shared = FindConstantBuffer(copy, MakeConstantBufferKey(1, 64));
    ASSERT_NE(shared, nullptr);
    // The two sets have separate records that point at one data block, which is why the count
    // below is 2.
    EXPECT_EQ(shared->data, original->data);
    EXPECT_EQ(original->data->references.load(), 2);
    EXPECT_EQ(shared->extraGpuCopy, original->extraGpuCopy);
    EXPECT_EQ(original->extraGpuCopy->references.load(), 2);
    EXPECT_EQ(FindConstantBuffer(copy, MakeConstantBufferKey(9, 16)), nullptr);

    // Four bytes at offset 8: the copy takes its own block, the source keeps
    // its bytes, the copy keeps the rest of them.
    const uint8_t four[4] = {0xA0, 0xA1, 0xA2, 0xA3};
    // Bytes 8 to 11 held 8 to 11, so even an unforced write counts as a change and triggers the
    // split.
    EXPECT_TRUE(SetConstantBufferData(*shared, four, 4, 8, false));
    EXPECT_NE(shared->data, original->data);
    // The copy gave up its reference when it took its own block, so the count falls from 2 to 1.
    EXPECT_EQ(original->data->references.load(), 1);
    EXPECT_EQ(std::memcmp(original->data->bytes, bytes.data(), 64), 0);
    std::vector<uint8_t> expected = bytes;
    std::memcpy(&expected[8], four, 4);
    EXPECT_EQ(std::memcmp(shared->data->bytes, expected.data(), 64), 0);

    // A new key makes the copy's key map private; binding drops the shared
    // extra copy.
    CreateConstantBuffer(copy, MakeConstantBufferKey(5, 16), nullptr, 16, false);
    EXPECT_NE(copy.keyMap, source.keyMap);
    EXPECT_EQ(source.keyMap->references.load(), 1);
    EXPECT_EQ(FindConstantBuffer(source, MakeConstantBufferKey(5, 16)), nullptr);
    // The pointer was looked up before the key map was split; the test relies on the record
    // staying where it is.
    GetConstantBufferBinding(copy, *shared, m_Commands);
    EXPECT_EQ(shared->extraGpuCopy, nullptr);
    EXPECT_EQ(original->extraGpuCopy->references.load(), 1);
}

TEST_F(ConstantBuffersTest, InvalidationMarksEveryBufferDirty)
{
    VulkanConstantBufferSet& set = *MakeSet();
    ConstantBufferRecord* keyed = CreateConstantBuffer(set, MakeConstantBufferKey(1, 16), nullptr, 16, false);
    // Has no key, so the set must reach it through its standalone list when it invalidates.
    ConstantBufferRecord* standalone = CreateStandaloneConstantBuffer(set, 32);
    GetConstantBufferBinding(set, *keyed, m_Commands);
    GetConstantBufferBinding(set, *standalone, m_Commands);
    EXPECT_FALSE(keyed->dirty || standalone->dirty);
    InvalidateConstantBufferUploads(set);
    EXPECT_TRUE(keyed->dirty && standalone->dirty);
    // The remembered upload place is cleared as well, so the record cannot be bound to it again.
    EXPECT_EQ(keyed->gpuCopy->readBuffer, nullptr);
    const uint64_t before = set.upload->writeOffset;
    GetConstantBufferBinding(set, *keyed, m_Commands);
    // No byte was written in between; the dirty mark alone causes this upload.
    EXPECT_GT(set.upload->writeOffset, before);
    DestroyStandaloneConstantBuffer(set, standalone);
    EXPECT_EQ(set.standalone.size(), 0u);
}

TEST_F(ConstantBuffersTest, FullUploadBufferIsReplacedAndStartsAgainAtZero)
{
    ConstantUploadBuffer* upload = CreateConstantUploadBuffer(m_Factory, kConstantUploadBufferSize, true,
                                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, false);
    // Each 16-byte block is pushed to the next multiple of 256: 0, 256, 512 and so on up to 1023 *
    // 256 = 261888. The next would start at 262144 and no longer fits.
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(AllocateUpload(*upload, 16, 256), int64_t(i) * 256);
    EXPECT_FALSE(CanAllocateUpload(*upload, 16, 256));
    EXPECT_EQ(AllocateUpload(*upload, 16, 256), -1);
    DestroyConstantUploadBuffer(upload);

    // Through the records, with lavapipe's own alignment.
    VulkanConstantBufferSet& set = *MakeSet(false, 256);
    ConstantBufferRecord* record = CreateConstantBuffer(set, MakeConstantBufferKey(1, 16), nullptr, 16, false);
    VkBuffer firstBuffer = nullptr;
    for (uint32_t i = 0; i < 1024; ++i)
    {
        // From i = 1 on, the value differs from the one before, so each pass uploads. At i = 0 the
        // record has not been uploaded yet, so binding uploads it whatever the write finds.
        SetConstantBufferData(*record, &i, 4, 0, false);
        const VkDescriptorBufferInfo binding = GetConstantBufferBinding(set, *record, m_Commands);
        if (i == 0)
            firstBuffer = binding.buffer;
        ASSERT_EQ(binding.buffer, firstBuffer);
        ASSERT_EQ(binding.offset, uint64_t(i) * 256);
    }
    uint32_t last = 1024;
    SetConstantBufferData(*record, &last, 4, 0, false);
    // Starts at 1 so that the 0 expected below can only come from the call.
    uint64_t offset = 1;
    // The check does the pending upload itself. That upload moves to a new buffer, so the buffer
    // passed in is no longer the right one, yet the offset is still reported.
    EXPECT_FALSE(IsConstantBufferBindingCurrent(set, *record, firstBuffer, m_Commands, &offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_NE(record->binding.buffer, firstBuffer);
    // One 16-byte upload at 0; the cursor is rounded up when the next block is placed, not now.
    EXPECT_EQ(set.upload->writeOffset, 16u);

    VulkanConstantBufferSet& lavapipe = *MakeSet();
    ConstantBufferRecord* small = CreateConstantBuffer(lavapipe, MakeConstantBufferKey(1, 16), nullptr, 16, false);
    // Holds while the alignment is at least the 16 bytes of the record, so that uploads lie
    // exactly one alignment apart.
    const uint32_t fit = kConstantUploadBufferSize / m_Alignment;
    for (uint32_t i = 0; i < fit; ++i)
    {
        SetConstantBufferData(*small, &i, 4, 0, false);
        GetConstantBufferBinding(lavapipe, *small, m_Commands);
    }
    EXPECT_EQ(small->binding.offset, uint64_t(fit - 1) * m_Alignment);
    // The value has to differ from the loop's last one, fit - 1, or there would be nothing to
    // upload.
    SetConstantBufferData(*small, &last, 4, 0, false);
    EXPECT_EQ(GetConstantBufferBinding(lavapipe, *small, m_Commands).offset, 0u);
}

// A buffer whose bytes did not change but whose upload lies in a replaced
// upload buffer is written again: the old buffer goes once the GPU is done
// with it, and a later draw must not bind it.
TEST_F(ConstantBuffersTest, AnUnchangedBufferInAReplacedUploadBufferIsWrittenAgain)
{
    VulkanConstantBufferSet& set = *MakeSet(false, 256);
    ConstantBufferRecord* steady = CreateConstantBuffer(set, MakeConstantBufferKey(2, 16), nullptr, 16, false);
    const uint32_t value = 7;
    SetConstantBufferData(*steady, &value, 4, 0, false);
    const VkBuffer old = GetConstantBufferBinding(set, *steady, m_Commands).buffer;
    ConstantBufferRecord* changing = CreateConstantBuffer(set, MakeConstantBufferKey(1, 16), nullptr, 16, false);
    // The steady record holds slot 0, so the first 1023 uploads fill slots 1 to 1023 and the last
    // one, i = 1023, needs a new buffer.
    for (uint32_t i = 0; i < 1024; ++i)
    {
        SetConstantBufferData(*changing, &i, 4, 0, false);
        GetConstantBufferBinding(set, *changing, m_Commands);
    }
    ASSERT_NE(changing->binding.buffer, old) << "the upload buffer was replaced";
    const VkDescriptorBufferInfo again = GetConstantBufferBinding(set, *steady, m_Commands);
    EXPECT_EQ(again.buffer, changing->binding.buffer);
    uint64_t offset = 0;
    // Asking again finds the record in place and must not upload it a second time, hence the equal
    // offset.
    EXPECT_TRUE(IsConstantBufferBindingCurrent(set, *steady, again.buffer, m_Commands, &offset));
    EXPECT_EQ(offset, again.offset) << "written once in the new buffer";
}

TEST_F(ConstantBuffersTest, DeviceLocalTwinReceivesTheUploadsBeforeTheFrame)
{
    VulkanConstantBufferSet& set = *MakeSet(true);
    ASSERT_NE(set.upload->deviceLocalBuffer, nullptr);
    const float a[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float b[4] = {4, 3, 2, 1};
    ConstantBufferRecord* first = CreateConstantBuffer(set, MakeConstantBufferKey(1, 16), a, 16, false);
    ConstantBufferRecord* second = CreateConstantBuffer(set, MakeConstantBufferKey(2, 16), b, 16, false);
    const VkDescriptorBufferInfo bindA = GetConstantBufferBinding(set, *first, m_Commands);
    const VkDescriptorBufferInfo bindB = GetConstantBufferBinding(set, *second, m_Commands);
    // With a twin, the binding names the device-local buffer while the bytes go into the host
    // mapping. One offset serves both, which requires the copy to keep positions.
    EXPECT_EQ(bindA.buffer, set.upload->deviceLocalBuffer->buffer);

    // The twin is only a copy destination and a uniform buffer: what its
    // shaders read is checked by the pipeline tests; here the copy itself.
    s_Copies.clear();
    // Read before the swap below; taken afterwards it would be RecordingCopy itself, which would
    // then call itself without end.
    s_RealCopy = vk().vkCmdCopyBuffer;
    {
        ScopedEntryPoint copy(vk().vkCmdCopyBuffer, &RecordingCopy);
        Run([&](VkCommandBuffer commandBuffer) { CopyUploadsToDeviceLocal(*set.upload, commandBuffer); });
    }
    ASSERT_EQ(s_Copies.size(), 1u);
    EXPECT_EQ(s_Copies[0].source, set.upload->hostBuffer->buffer);
    EXPECT_EQ(s_Copies[0].destination, set.upload->deviceLocalBuffer->buffer);
    EXPECT_EQ(s_Copies[0].region.srcOffset, 0u);
    EXPECT_EQ(s_Copies[0].region.dstOffset, 0u);
    // A single region runs from 0 to the end of the last upload, alignment gaps included. If the
    // second block starts at 64, 80 bytes are copied.
    EXPECT_EQ(s_Copies[0].region.size, bindB.offset + 16);
    EXPECT_EQ(std::memcmp(set.upload->mappedPointer + bindA.offset, a, 16), 0);
    EXPECT_EQ(std::memcmp(set.upload->mappedPointer + bindB.offset, b, 16), 0);

    // Nothing uploaded, or no twin: no copy.
    VulkanConstantBufferSet& plain = *MakeSet(false);
    // Created but never bound, so the upload buffer stays empty.
    CreateConstantBuffer(plain, MakeConstantBufferKey(1, 16), a, 16, false);
    {
        ScopedEntryPoint copy(vk().vkCmdCopyBuffer, &RecordingCopy);
        Run([&](VkCommandBuffer commandBuffer) { CopyUploadsToDeviceLocal(*plain.upload, commandBuffer); });
    }
    // The list was not cleared, so the one entry is the copy recorded above.
    EXPECT_EQ(s_Copies.size(), 1u);
}
