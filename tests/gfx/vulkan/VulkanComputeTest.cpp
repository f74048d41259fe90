/*
 * Runs small compute shaders on a Vulkan device and judges them by the buffers they write. Program
 * makes a compute program, Buffer makes a buffer known by its handle, Bind passes tables to
 * SetComputeResources, DispatchCompute runs the shader and Contents reads the result back. The
 * fixture remembers the program and the handles and frees them in TearDown. Tests about waiting or
 * allocation swap an entry point for a counting wrapper, whose real function must be stored before
 * the swap.
 */
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/vulkan/VulkanCompute.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanSamplers.h"

#include "VulkanDeviceFixture.h"
#include "VulkanProgramBlob.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace program_test;

namespace
{

int s_IdleWaits = 0;
// Left null until a test stores the real entry, so the wrapper must not be installed before that.
PFN_vkDeviceWaitIdle s_RealWaitIdle = nullptr;
VkResult CountingWaitIdle(VkDevice device)
{
    ++s_IdleWaits;
    return s_RealWaitIdle(device);
}

int s_BufferCreations = 0;
PFN_vkCreateBuffer s_RealCreateBuffer = nullptr;
VkResult CountingCreateBuffer(VkDevice device, const VkBufferCreateInfo* info, const VkAllocationCallbacks* callbacks,
                              VkBuffer* buffer)
{
    ++s_BufferCreations;
    // The buffer is really made, so the read-backs under test work as usual while they are
    // counted.
    return s_RealCreateBuffer(device, info, callbacks, buffer);
}

class VulkanComputeTest : public VulkanDeviceTest
{
protected:
    void TearDown() override
    {
        if (m_Device)
        {
            // The list may still hold a handle whose buffer a test has let go through
            // UnbindComputeBuffer, so the release has to put up with an id that is gone.
            for (int32_t handle : m_Handles)
                m_Device->ReleaseComputeBuffer(handle);
            // A test that deletes the program itself must set the member to null, or it would be
            // deleted twice.
            if (m_Program)
                m_Device->DeleteComputeProgram(m_Program);
        }
        VulkanDeviceTest::TearDown();
    }
    DeviceComputeProgram* Program(const char* shader = "fill.comp")
    {
        const std::vector<uint8_t> code = Plain(Shader(shader));
        void* made = nullptr;
        m_Device->CreateComputeProgram(&made, code.data(), int32_t(code.size()));
        EXPECT_NE(made, nullptr);
        // There is one slot, so a test may call this once; a second program would take the first
        // one's place and the first would not be freed.
        m_Program = made;
        return static_cast<DeviceComputeProgram*>(made);
    }
    int32_t Buffer(int32_t count, int32_t flags)
    {
        // The 4 is the element size in bytes, so a count of 16 makes 64 bytes. Of the flags used
        // below, 2 gives the buffer a counter and 0x100 lets it hold indirect arguments.
        const int32_t handle = m_Device->CreateComputeBufferHandle({count, 4, flags});
        EXPECT_NE(handle, 0);
        m_Handles.push_back(handle);
        return handle;
    }
    // The values buffer at binding 1 and the count buffer at binding 2.
    void Bind(int32_t values, int32_t count, int32_t valuesPoint = 1)
    {
        // Handles and binding points are paired by index. The tables point at these locals, so
        // they are good for the length of the call only.
        const int32_t handles[2] = {values, count};
        const int32_t points[2] = {valuesPoint, 2};
        ComputeResourceTables tables = {};
        tables.bufferCount = 2;
        tables.bufferHandles = handles;
        tables.bufferBindPoints = points;
        m_Device->SetComputeResources(tables);
    }
    std::vector<uint32_t> Contents(int32_t handle, int32_t count)
    {
        // Filled with a marker first, so a read that delivers nothing does not pass for a buffer
        // of zeros.
        std::vector<uint32_t> values(count, 0xDEADu);
        EXPECT_EQ(m_Device->GetComputeBufferBytes(handle, values.data(), count * 4), count * 4);
        return values;
    }
    void ClearCount(int32_t count)
    {
        // The shader adds to the count, so it has to start from a known value; a new buffer's
        // contents are not relied on.
        const uint32_t zero = 0;
        m_Device->SetComputeBufferBytes(count, &zero, 4);
    }

    void* m_Program = nullptr;
    std::vector<int32_t> m_Handles;
};

TEST_F(VulkanComputeTest, ADispatchWritesWhatGetComputeBufferDataReadsBackAndFixesTheLayoutsOnce)
{
    DeviceComputeProgram* program = Program();
    const int32_t values = Buffer(16, 0);
    const int32_t count = Buffer(1, 0);
    ClearCount(count);
    Bind(values, count);
    // A group writes four values, so four groups fill all 16; entry 5, for example, holds 3 * 5 +
    // 1 = 16. The count goes up by one per value.
    m_Device->DispatchCompute(program, 4, 1, 1);
    const std::vector<uint32_t> written = Contents(values, 16);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(written[i], 3 * i + 1) << i;
    EXPECT_EQ(Contents(count, 1)[0], 16u);

    auto* vulkan = reinterpret_cast<VulkanComputeProgram*>(program);
    // Read after the first dispatch because that is what builds the pipeline: a program whose
    // dispatch was refused still has none.
    const VkPipeline pipeline = vulkan->pipeline;
    const VkDescriptorSetLayout layout = vulkan->layout.setLayouts[0];
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(vulkan->layout.bindingTypes[0][1], uint32_t(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER));
    Bind(values, count);
    m_Device->DispatchCompute(program, 1, 1, 1);
    // The count was not cleared, so one more group takes it from 16 to 20.
    EXPECT_EQ(Contents(count, 1)[0], 20u);
    EXPECT_EQ(vulkan->pipeline, pipeline);
    EXPECT_EQ(vulkan->layout.setLayouts[0], layout);
}

TEST_F(VulkanComputeTest, OnlyABufferMadeWithTheIndirectFlagServesAsArguments)
{
    DeviceComputeProgram* program = Program();
    const int32_t values = Buffer(16, 0);
    const int32_t count = Buffer(1, 0);
    const uint32_t arguments[3] = {2, 1, 1};
    // Both buffers get the same bytes and differ in the flag alone, so a refused dispatch can only
    // be due to the flag.
    const int32_t indirect = Buffer(3, 0x100);
    const int32_t plain = Buffer(3, 0);
    m_Device->SetComputeBufferBytes(indirect, arguments, sizeof(arguments));
    m_Device->SetComputeBufferBytes(plain, arguments, sizeof(arguments));
    ClearCount(count);
    Bind(values, count);
    // Neither call may run: the first buffer lacks the flag and 9999 names no buffer. The count
    // stays 0.
    m_Device->DispatchComputeIndirect(program, plain, 0);
    m_Device->DispatchComputeIndirect(program, 9999, 0);
    EXPECT_EQ(Contents(count, 1)[0], 0u);
    Bind(values, count);
    m_Device->DispatchComputeIndirect(program, indirect, 0);
    // The arguments {2, 1, 1} start two groups of four, which gives 8.
    EXPECT_EQ(Contents(count, 1)[0], 8u);
}

TEST_F(VulkanComputeTest, CountersMoveFourBytesAndReadsStopAtTheBuffersEnd)
{
    const int32_t counted = Buffer(4, 2);
    const int32_t target = Buffer(4, 0);
    const uint32_t ones[4] = {1, 1, 1, 1};
    m_Device->SetComputeBufferBytes(target, ones, sizeof(ones));
    m_Device->SetComputeBufferCounter(counted, 42);
    // The last argument is an offset in bytes: 8 is element 2, where the 42 turns up while its
    // neighbours keep their 1.
    m_Device->CopyComputeBufferCounter(counted, target, 8);
    // Asking for more than the buffer holds reads the buffer.
    std::vector<uint32_t> read(8, 7);
    // 32 bytes are asked for and the buffer has 16, so 16 is returned and the last four elements
    // keep their 7.
    EXPECT_EQ(m_Device->GetComputeBufferBytes(target, read.data(), 32), 16);
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 1, 42, 1, 7, 7, 7, 7}));
    // Unknown ids are ignored.
    m_Device->SetComputeBufferCounter(9999, 1);
    m_Device->CopyComputeBufferCounter(9999, target, 0);
    // An unknown id reads nothing and returns 0.
    EXPECT_EQ(m_Device->GetComputeBufferBytes(9999, read.data(), 4), 0);
    EXPECT_EQ(m_Device->GetComputeBufferNativeHandle(9999), 0);
    EXPECT_NE(m_Device->GetComputeBufferNativeHandle(target), 0);
}

// Read-backs copy into the host-visible area of the command buffer they are
// recorded on: once every pooled command buffer has one, reads of that size
// make no buffer.
TEST_F(VulkanComputeTest, ReadBacksReuseTheCommandBuffersReadBackArea)
{
    const int32_t values = Buffer(64, 0);
    for (int i = 0; i < 8; ++i)
        Contents(values, 64);
    s_RealCreateBuffer = vk().vkCreateBuffer;
    // Reset after the first round, in which 64 values (256 bytes) were read eight times so that
    // the pooled command buffers could get their areas. The reads below take at most 23 values, 92
    // bytes, and fit into them.
    s_BufferCreations = 0;
    {
        ScopedEntryPoint create(vk().vkCreateBuffer, &CountingCreateBuffer);
        for (int i = 0; i < 8; ++i)
            Contents(values, 16 + i);
    }
    EXPECT_EQ(s_BufferCreations, 0);
}

TEST_F(VulkanComputeTest, ABindingPastTheSetIsRefusedAndTheDispatchSkipped)
{
    DeviceComputeProgram* program = Program();
    const int32_t values = Buffer(16, 0);
    const int32_t count = Buffer(1, 0);
    ClearCount(count);
    {
        PrintCapture print;
        // 40 lies past the last binding of a set.
        Bind(values, count, 40);
        m_Device->DispatchCompute(program, 4, 1, 1);
        // The refused binding prints the line; the dispatch skipped because of it adds none.
        EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    }
    EXPECT_EQ(Contents(count, 1)[0], 0u);
    // The skip comes before the pipeline is built, so the program is still as it was made.
    EXPECT_EQ(reinterpret_cast<VulkanComputeProgram*>(program)->pipeline, nullptr);
}

// The engine sets a dispatch's constant buffers, then its resources: the
// buffers stay bound, and only the dirty ones take new bytes.
TEST_F(VulkanComputeTest, ConstantBuffersTakeTheirBytesWhenDirtyAndStayBoundPastTheResources)
{
    DeviceComputeProgram* program = Program("scale.comp");
    const int32_t values = Buffer(8, 0);
    const int32_t size = 16;
    void* constants = nullptr;
    m_Device->CreateComputeConstantBuffers(1, &size, &constants);
    ASSERT_NE(constants, nullptr);
    const int32_t offset = 16;
    // Follows the engine's order: constants first, then the resources, then the dispatch. The
    // resource tables do not mention the constant buffer, so a correct result shows that setting
    // them did not unbind it.
    auto dispatch = [&](const std::vector<uint32_t>& block, uint32_t dirty, int32_t slot)
    {
        // Bit 0 of the dirty mask stands for the single buffer passed. Its 16 bytes start at byte
        // 16, so block[4] is the factor and block[5] the addend: with 3 and 5, entry 2 becomes 3 *
        // 2 + 5 = 11.
        m_Device->UpdateComputeConstantBuffers(1, &constants, dirty, int32_t(block.size() * 4),
                                               reinterpret_cast<const uint8_t*>(block.data()), &size, &offset, &slot);
        ComputeResourceTables tables = {};
        const int32_t point = 1;
        tables.bufferCount = 1;
        tables.bufferHandles = &values;
        tables.bufferBindPoints = &point;
        m_Device->SetComputeResources(tables);
        m_Device->DispatchCompute(program, 2, 1, 1);
        return Contents(values, 8);
    };
    // The buffer's bytes lie at its offset in the caller's block.
    std::vector<uint32_t> block{0, 0, 0, 0, 3, 5, 0, 0};
    std::vector<uint32_t> written = dispatch(block, 1, 0);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(written[i], 3 * i + 5) << i;
    // Changed bytes without the dirty bit are not taken; with it they are.
    block[4] = 2;
    block[5] = 1;
    // The factor and addend have changed, but the mask is 0, so the shader still computes with 3
    // and 5.
    EXPECT_EQ(dispatch(block, 0, 0), written);
    written = dispatch(block, 1, 0);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(written[i], 2 * i + 1) << i;
    // A binding past the set is refused (one line) and the dispatch skipped.
    {
        PrintCapture print;
        block[5] = 100;
        // With slot 40 the dispatch does not run, so the values still follow 2 * i + 1 although
        // the addend is now 100.
        EXPECT_EQ(dispatch(block, 1, 40), written);
        EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    }
    m_Device->DestroyComputeConstantBuffers(1, &constants);
}

// A buffer let go of while a random-write slot or a binding still names it
// would be written into a later draw's or dispatch's descriptors once it is
// destroyed.
TEST_F(VulkanComputeTest, UnbindingABufferTakesItOutOfEveryBindingAndLetsItGo)
{
    const int32_t counted = Buffer(4, 2);
    const int32_t kept = Buffer(4, 0);
    auto* buffer = dynamic_cast<VulkanComputeBuffer*>(FindComputeBuffer(*m_Device->GetResourceFactory(), counted));
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->counter, nullptr);
    // The buffer is made known in several places at once: random-write slot 0 and compute binding
    // 1. The other buffer takes slot 1 and binding 2, to show that it is left alone.
    m_Device->SetRandomWriteTarget(0, counted);
    m_Device->SetRandomWriteTarget(1, kept);
    Bind(counted, kept);
    PipelineStateRecord& record = *m_Device->GetRenderState();
    // An entry counts only while its bit in usedMask is set, whatever pointer an unused entry may
    // still hold.
    const auto bound = [](const DescriptorBindingState& state, const void* resource) {
        for (const DescriptorSetState& set : state.sets)
            for (uint32_t b = 0; b < kDescriptorBindingCount; ++b)
                if ((set.usedMask & (1u << b)) && set.entries[b].resource == resource)
                    return true;
        return false;
    };
    // Without this the checks after the unbinding would also pass if the buffer had never been
    // bound.
    ASSERT_TRUE(bound(*m_Device->GetComputeDescriptors(), buffer->storage));
    // The buffer is freed by the unbinding: only its parts' addresses are compared after it.
    const void* storage = buffer->storage;
    const void* counter = buffer->counter;

    m_Device->UnbindComputeBuffer(counted);
    EXPECT_EQ(record.randomWrites[0].kind, 0);
    EXPECT_EQ(record.randomWrites[0].object, nullptr);
    EXPECT_EQ(record.randomWrites[1].kind, kRandomWriteBuffer) << "another buffer's slot stays";
    // The compute bindings and the render state's own descriptors are separate, so both are
    // searched, and for the counter as well as the storage, which are two resources.
    for (const DescriptorBindingState* state : {m_Device->GetComputeDescriptors(), record.descriptors})
    {
        EXPECT_FALSE(bound(*state, storage));
        EXPECT_FALSE(bound(*state, counter));
    }
    EXPECT_TRUE(bound(*m_Device->GetComputeDescriptors(),
                      GetComputeStorage(FindComputeBuffer(*m_Device->GetResourceFactory(), kept))));
    EXPECT_EQ(m_Device->GetComputeBufferNativeHandle(counted), 0) << "the buffer is let go";
}

TEST_F(VulkanComputeTest, ATexturesSamplerChoiceTakesTheDevicesDefaultSamplerOrItsOwn)
{
    // Two texels, red 0 then 255, sampled at u = 0 (the edge: clamping reads
    // texel 0, repeating blends in texel 1) and u = 0.375 (a quarter of the
    // way to texel 1 when filtered). Its own sampler is point with repeat.
    const int32_t id = m_Device->CreateTextureId(nullptr);
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatR8G8B8A8;
    parameters.width = 2;
    parameters.height = 1;
    parameters.mipCount = 1;
    // On a little-endian machine the lowest byte comes first and is red: 0 in the first texel, 255
    // in the second. Alpha is full in both.
    const uint32_t texels[2] = {0xFF000000u, 0xFF0000FFu};
    m_Device->UploadTexture2D(id, parameters, reinterpret_cast<const uint8_t*>(texels));
    m_Device->SetTextureSampler(id, kTexDim2D, 0, 0, 1, 0.0f, false, 0, 0);
    DeviceComputeProgram* program = Program("sample.comp");
    const int32_t values = Buffer(2, 0);
    // A sampler entry names the texture by its binding (low 16 bits) and
    // carries the choice above them.
    const struct
    {
        const char* what;
        int32_t samplerCount;
        // Choice 4 selects the texture's own sampler, the same as no entry. The entry 1 << 16 | 5
        // names binding 5 while the texture is at 0, so it does not apply.
        uint32_t sampler;
        // u = 0 is half a texel left of texel 0's centre. Repeating brings in half of texel 1,
        // 127.5 or about 128; clamping finds texel 0 again and gives 0.
        uint32_t atEdge;
        // u = 0.375 lies at 0.375 * 2 - 0.5 = 0.25 between the two centres, so filtering gives 255
        // / 4, about 64. Point sampling takes texel 0.
        uint32_t atQuarter;
    } cases[] = {
        {"no entry: its own", 0, 0, 0, 0},
        {"choice 4: its own", 1, 4u << 16, 0, 0},
        {"an entry of another binding", 1, 1u << 16 | 5u, 0, 0},
        {"choice 1: bilinear, clamped", 1, 1u << 16, 0, 64},
        {"choice 3: bilinear, repeating", 1, 3u << 16, 128, 64},
        {"choice 0: point, clamped", 1, 0u, 0, 0},
    };
    // Taken before the loop, so the sampler's last use can be shown to come from these dispatches.
    const uint64_t firstFrame = GetCurrentFrame();
    for (const auto& c : cases)
    {
        const int32_t textureBinding = 0;
        const int32_t dimension = kTexDim2D;
        const int32_t valuesBinding = 1;
        ComputeResourceTables tables = {};
        tables.textureCount = 1;
        tables.textureIds = &id;
        tables.textureDimensions = &dimension;
        tables.textureBindPoints = &textureBinding;
        tables.samplerCount = c.samplerCount;
        // Set even when the count is 0; the count decides whether the entry applies.
        tables.samplers = &c.sampler;
        tables.bufferCount = 1;
        tables.bufferHandles = &values;
        tables.bufferBindPoints = &valuesBinding;
        m_Device->SetComputeResources(tables);
        m_Device->DispatchCompute(program, 1, 1, 1);
        const std::vector<uint32_t> read = Contents(values, 2);
        // The tolerance leaves room for the rounding of the filter weights and of the colour
        // value.
        EXPECT_NEAR(double(read[0]), double(c.atEdge), 2.0) << c.what;
        EXPECT_NEAR(double(read[1]), double(c.atQuarter), 2.0) << c.what;
    }
    // The default sampler a dispatch took is kept until the GPU is done with it.
    const ResourceUseRecord& use = m_Device->GetDefaultSampler(3)->GetUseRecord();
    // The loop's case with choice 3 is what used this sampler.
    EXPECT_EQ(use.neverUsed, 0);
    EXPECT_GE(use.lastUsedFrame, firstFrame);
    m_Device->DeleteTexture(id);
}

TEST_F(VulkanComputeTest, DestroyingAProgramWaitsForTheDeviceToBeIdle)
{
    // The result is not needed here, as the fixture keeps the program in m_Program.
    Program();
    s_RealWaitIdle = vk().vkDeviceWaitIdle;
    s_IdleWaits = 0;
    {
        ScopedEntryPoint wait(vk().vkDeviceWaitIdle, &CountingWaitIdle);
        m_Device->DeleteComputeProgram(m_Program);
        // The program is gone, and TearDown would delete it again if the pointer stayed.
        m_Program = nullptr;
    }
    // One wait, as the GPU might still be running the program's pipeline when it is destroyed. The
    // counter was reset after the program was made, so nothing earlier is included.
    EXPECT_EQ(s_IdleWaits, 1);
}

} // namespace
