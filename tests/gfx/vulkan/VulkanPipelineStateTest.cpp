/*
 * Tests the record of pending pipeline state, first alone and then as part of a device. The record
 * tests call its setters and read back the desired rectangles and the key from which pipelines are
 * looked up. The device test follows one program from creation through binding and pipeline lookup
 * to deletion. Deletion there takes effect in two steps: the program is queued for release first,
 * and its pipelines leave the cache only after the GPU has finished.
 */
#include "gfx/device/DeviceProgram.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanTextures.h"

#include "VulkanDeviceFixture.h"
#include "VulkanProgramBlob.h"

#include <cstring>

using namespace program_test;

namespace
{
bool Same(const RectInt& a, const RectInt& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
} // namespace

TEST(VulkanPipelineStateRecord, ViewportsAndScissorsFlipOnTheBackBuffer)
{
    PipelineStateRecord record;
    // Scissoring off: the scissor follows the viewport.
    record.SetViewport({10, 20, 30, 40});
    EXPECT_TRUE(Same(record.desiredViewport, {10, 20, 30, 40}));
    EXPECT_TRUE(Same(record.desiredScissor, {10, 20, 30, 40}));
    // An explicit scissor sets bit 0 of the flags, and from then on a new viewport leaves the
    // scissor alone. Disabling it copies the current viewport back into the scissor.
    record.SetScissor({1, 2, 3, 4});
    EXPECT_EQ(record.flags & 1, 1u);
    record.SetViewport({0, 0, 50, 50});
    EXPECT_TRUE(Same(record.desiredScissor, {1, 2, 3, 4}));
    record.DisableScissor();
    EXPECT_TRUE(Same(record.desiredScissor, {0, 0, 50, 50}));

    VulkanRenderSurface backBuffer = {};
    backBuffer.backBuffer = 1;
    backBuffer.height = 600;
    record.targets.colors[0] = &backBuffer;
    record.targets.colorCount = 1;
    record.SetViewport({0, 0, 800, 100});
    // The flipped y is the target height minus y minus the rectangle's height: 600 - 0 - 100 =
    // 500. The scissor below follows the same rule: 600 - 10 - 20 = 570.
    EXPECT_TRUE(Same(record.desiredViewport, {0, 500, 800, 100}));
    record.SetScissor({0, 10, 800, 20});
    EXPECT_TRUE(Same(record.desiredScissor, {0, 570, 800, 20}));
    // A texture target is not flipped.
    backBuffer.backBuffer = 0;
    // The surface was changed through its own pointer, so the targets are applied again before the
    // next viewport is set.
    record.ReapplyRenderTargets();
    record.SetViewport({0, 0, 800, 100});
    EXPECT_TRUE(Same(record.desiredViewport, {0, 0, 800, 100}));
}

TEST(VulkanPipelineStateRecord, KeyFlagsReportTheirChanges)
{
    PipelineStateRecord record;
    EXPECT_TRUE(record.SetKeyFlag(0, 1));
    EXPECT_FALSE(record.SetKeyFlag(0, 1));
    EXPECT_TRUE(record.SetKeyFlag(0, 2)) << "only the low bit counts";
    EXPECT_FALSE(record.SetKeyFlag(2, 1));
    // Bit 0 was cleared by the value 2 above, so only bit 2 is left. Flag 3 then adds 0x8, which
    // makes 0xC.
    EXPECT_EQ(record.key.flags, 0x4u);
    EXPECT_TRUE(record.SetKeyFlag(3, 1));
    EXPECT_EQ(record.key.flags, 0xCu);
    EXPECT_TRUE(record.SetStateFlag1(1));
    // 3 has its low bit set like 1, so nothing changes.
    EXPECT_FALSE(record.SetStateFlag1(3));

    const VertexBufferStream streams[2] = {{nullptr, 32}, {nullptr, 12}};
    record.SetVertexStreams(streams, 2, nullptr);
    EXPECT_EQ(record.key.vertexStrides[0], 32u);
    EXPECT_EQ(record.key.vertexStrides[1], 12u);
    // Streams that were not passed have stride 0 in the key.
    EXPECT_EQ(record.key.vertexStrides[2], 0u);
    record.SetCullOverride(2);
    record.SetDepthBiasOffsets(1.0f, 2.0f);
    EXPECT_EQ(record.key.cullOverride, 2);
    EXPECT_EQ(record.key.slopeBiasOffset, 2.0f);
}

class PipelineStateDeviceTest : public VulkanDeviceTest
{
};

TEST_F(PipelineStateDeviceTest, ProgramStagesTexturesAndDeletion)
{
    // This is the device's own record, so textures set through the device below show up in it.
    PipelineStateRecord& record = *m_Device->GetRenderState();
    const std::vector<uint8_t> blob = VertexFragment("passthrough.vert", "swizzle.frag");
    // Programs are made for the calling thread's device, as the shader code does.
    SetGraphicsDevice(m_Device);
    auto* program = static_cast<VulkanProgram*>(CreateDeviceProgram(kGpuProgramKindVulkan, blob.data(),
                                                                    int32_t(blob.size()), nullptr));
    SetGraphicsDevice(nullptr);
    ASSERT_NE(program, nullptr) << "the device installs the program constructor";
    // The low bits hold the binding and the bits from 16 up the set, so this word names binding 1
    // of set 0. That is why the texture is looked up in entries[1] of sets[0].
    const uint32_t textureWord = (1u << 28) | 1;
    const VulkanProgramBinding bindings[2] = {{kVulkanBindingConstantBuffer, 1u << 28, 0},
                                              {kVulkanBindingTexture, textureWord, 0}};
    program->slots[0] = 0;
    program->slots[1] = 1;
    ASSERT_TRUE(program->LayOut(bindings, 2, false));
    record.SetPrograms(program, nullptr, nullptr, 0);
    // Kinds 0..5 name stage slots 5, 0, 1, 4, 2, 3: vertex is kind 1,
    // fragment kind 2.
    const bool expected[6] = {false, true, true, false, false, false};
    for (int32_t kind = 0; kind < 6; ++kind)
        EXPECT_EQ(record.HasProgramStage(kind), expected[kind]) << kind;

    // An id the texture table does not know leaves the binding as it was.
    const int32_t id = m_Device->CreateTextureId(nullptr);
    VulkanTexture* texture = GetOrCreateVulkanTexture(Factory(), id);
    const DeviceTextureBinding known = {int32_t(textureWord), 0, id};
    m_Device->SetProgramTextures(2, 1, &known);
    // A reference into the live table, so the check after the unknown id sees any change made by
    // that call.
    const DescriptorBindingEntry& entry = record.descriptors->sets[0].entries[1];
    EXPECT_EQ(entry.resource, texture);
    const DeviceTextureBinding unknown = {int32_t(textureWord), 0, id + 1000};
    record.SetProgramTextures(1, &unknown);
    EXPECT_EQ(entry.resource, texture);
    DeleteVulkanTexture(id);

    // A pipeline of the program, then the program's deletion: its pipelines
    // go once the GPU is done with the frame.
    PipelineKey key;
    InitPipelineKey(key);
    key.program = program;
    VertexChannelLayout channels = {};
    channels.channels[0] = {0, 0, 0, 4};
    channels.channels[1] = {0, 16, 2, 4};
    VulkanVertexLayout* layout = CreateVertexLayoutObject(channels);
    key.vertexLayout = layout;
    // The second channel starts at byte 16 and takes four bytes, which makes 20 per vertex.
    key.vertexStrides[0] = 20;
    key.renderPassKey.bytes[0] = 1;
    key.renderPassKey.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(m_Device->GetPipeline(&key), nullptr);
    // Pipelines enter the published count only through this call, so it has to come before the
    // counts are compared.
    m_Device->GetPipelineCache()->Publish();
    ASSERT_EQ(m_Device->GetPipelineCache()->GetPublishedCount(), 1u);
    // Unbinds the program, so that the record does not keep a pointer to it after the deletion.
    record.SetPrograms(nullptr, nullptr, nullptr, 0);
    const uint32_t queued = m_Device->GetReleaseQueue().GetQueuedCount();
    m_Device->DeleteGpuProgram(program);
    // Deletion adds one entry to the release queue and leaves the cache as it is, since recorded
    // work may still use the pipeline. FinishAndWait then lets the entry run, and the count drops
    // to 0.
    EXPECT_EQ(m_Device->GetReleaseQueue().GetQueuedCount(), queued + 1);
    EXPECT_EQ(m_Device->GetPipelineCache()->GetPublishedCount(), 1u);
    m_Device->FinishAndWait();
    EXPECT_EQ(m_Device->GetPipelineCache()->GetPublishedCount(), 0u);
    // Destroyed last, because the pipeline's key points to the layout.
    DestroyVertexLayoutObject(layout);
}
