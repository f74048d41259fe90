/*
 * Tests how pipeline keys become Vulkan pipelines, both by reading the create info that is built
 * and by drawing and reading back pixels. The fixture holds what a draw needs: an 8 by 8 colour
 * target, vertex buffers, a render pass cache, a pipeline cache, constant buffers and descriptor
 * pools. A pixel test makes a program, fills a key with Key, lets Draw look up the pipeline and
 * record the commands, and compares the texels with ExpectPixel. Keys hold plain pointers to
 * programs, layouts and state descriptions, so those must outlive the lookups that use them.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanRenderPasses.h"

#include "VulkanImageFixture.h"
#include "VulkanProgramBlob.h"

#include <cstring>
#include <vector>

using namespace program_test;

namespace
{
constexpr uint32_t kSize = 8;
// The stage part of a binding word. The set is added from bit 16 up and the binding in the low
// bits, so (2 << 16) | 1 is binding 1 of set 2.
constexpr uint32_t kFragmentStage = 1u << 28;

int s_PipelineCalls = 0;
// Replaces pipeline creation with one that fails. It counts its calls and writes a null handle, as
// Vulkan does for a pipeline that could not be created.
VkResult FailingCreatePipelines(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*, VkAlloc,
                                VkPipeline* pipelines)
{
    ++s_PipelineCalls;
    pipelines[0] = nullptr;
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// A colour target, a vertex buffer with a full-screen triangle (positions
// only: the colour channel is missing) and programs from the test shaders.
class PipelinesTest : public LavapipeImageTest
{
protected:
    void SetUp() override
    {
        LavapipeImageTest::SetUp();
        // After a skip or a fatal failure in the base there may be no usable device. Returning
        // here leaves m_Passes null, which TearDown takes as the sign that nothing was made.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Passes = CreateRenderPassCache(Device());
        // The transfer usages are for Draw, which clears the image with a transfer command and
        // copies it out to read it.
        m_Target = Keep(CreatePlainImage(m_Factory, VK_FORMAT_R8G8B8A8_UNORM, kTexDim2D, 1, {kSize, kSize, 1}, false,
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                         1));
        ASSERT_NE(m_Target, nullptr);
        ASSERT_TRUE(CreateImageViews(*m_Target, Device(), kTexDim2D, {}));
        ASSERT_NE(m_Target->view, nullptr);
        // Three positions of four floats each, with the corners (-1, -1), (3, -1) and (-1, 3). The
        // triangle reaches beyond the -1 to 1 square and so covers every pixel of the target.
        const float positions[12] = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
        m_Vertices = CreateHostBuffer(m_Factory, sizeof(positions), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        std::memcpy(m_Vertices->allocation.mapped, positions, sizeof(positions));
        const float ones[4] = {1, 1, 1, 1};
        // Holds one value of 16 bytes, bound at binding 1 to stand in for the missing colour
        // channel.
        m_Ones = CreateHostBuffer(m_Factory, sizeof(ones), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        std::memcpy(m_Ones->allocation.mapped, ones, sizeof(ones));
        VertexChannelLayout channels = {};
        channels.channels[0] = {0, 0, 0, 4};
        m_Layout = CreateVertexLayoutObject(channels);
        m_Constants = CreateConstantBufferSet(&m_Factory, 256, true);
        m_Pools = CreateDescriptorPoolList(Device());
    }
    void TearDown() override
    {
        if (m_Passes)
        {
            // Nothing below may be destroyed while submitted work still uses it.
            vk().vkDeviceWaitIdle(Device());
            // Pipelines go first: their keys point to the programs and the vertex layout, and they
            // were created against the cached render passes.
            m_Cache.DestroyAll(Device());
            // Null when the test never called Draw, which creates it.
            if (m_Framebuffer)
                vk().vkDestroyFramebuffer(Device(), m_Framebuffer, nullptr);
            for (DescriptorBindingState* state : m_States)
                DestroyDescriptorBindingState(state);
            for (VulkanProgram* program : m_Programs)
                DeleteTagged(program, kGraphicsDeviceCategory);
            DestroyDescriptorPools(m_Pools);
            DestroyConstantBufferSet(m_Constants);
            DestroyVertexLayoutObject(m_Layout);
            ReleaseResource(m_Vertices);
            ReleaseResource(m_Ones);
            DestroyRenderPassCache(m_Passes);
        }
        LavapipeImageTest::TearDown();
    }

    // Makes a program from two test shaders and lays out its bindings. The fixture keeps it and
    // deletes it in TearDown, so callers must not. Returns null after recording a failure if the
    // creation fails.
    VulkanProgram* Program(const char* vertex, const char* fragment, const std::vector<VulkanProgramBinding>& bindings,
                           uint32_t word = 0)
    {
        const std::vector<uint8_t> blob = VertexFragment(vertex, fragment, word);
        VulkanProgram* program = CreateVulkanProgram(Device(), blob.data(), blob.size());
        EXPECT_NE(program, nullptr);
        if (!program)
            return nullptr;
        m_Programs.push_back(program);
        program->slots[0] = 0;
        program->slots[1] = 1;
        EXPECT_TRUE(program->LayOut(bindings.data(), uint32_t(bindings.size()), false));
        return program;
    }
    // uniform.frag's two constant buffers (tint in set 0, scale in set 2)
    // and a binding state with the program's layout loaded.
    struct UniformProgram
    {
        // None of these pointers is owned here: the fixture frees the program and the state. The
        // buffer bindings are kept so that a test can apply them again before another draw.
        VulkanProgram* program;
        ConstantBufferRecord* tint;
        ConstantBufferRecord* scale;
        DescriptorBindingState* state;
        ProgramConstantBufferBinding buffers[2];
    };
    UniformProgram Uniforms(const float tint[4], const float scale[4])
    {
        UniformProgram made = {};
        made.program = Program("passthrough.vert", "uniform.frag",
                               {{kVulkanBindingConstantBuffer, kFragmentStage | 0, 0},
                                {kVulkanBindingConstantBuffer, kFragmentStage | (2u << 16) | 1, 0}});
        // The scale buffer is 64 bytes, but the given vector fills only the first 16; the rest
        // stays zero.
        std::vector<uint8_t> scaleBytes(64, 0);
        std::memcpy(scaleBytes.data(), scale, 16);
        made.tint = CreateConstantBuffer(*m_Constants, MakeConstantBufferKey(1, 16), tint, 16, false);
        made.scale = CreateConstantBuffer(*m_Constants, MakeConstantBufferKey(2, 64), scaleBytes.data(), 64, false);
        made.state = CreateDescriptorBindingState(VK_PIPELINE_BIND_POINT_GRAPHICS);
        // Recorded before anything can fail, so TearDown destroys the state even when the program
        // is null.
        m_States.push_back(made.state);
        made.buffers[0] = {made.tint, kFragmentStage | 0};
        // These words repeat the ones given to Program, which is how each buffer is paired with
        // its shader binding.
        made.buffers[1] = {made.scale, kFragmentStage | (2u << 16) | 1};
        if (made.program)
            ApplyProgramBindings(*made.state, made.program->layout, made.buffers, 2);
        return made;
    }
    // A key for drawing the fixture's triangle into its target. State descriptions left out here
    // keep what InitPipelineKey gives them, and tests change single fields on top of it.
    PipelineKey Key(VulkanProgram* program)
    {
        PipelineKey key;
        InitPipelineKey(key);
        key.program = program;
        // One position of four floats is 16 bytes.
        key.vertexStrides[0] = 16;
        key.vertexLayout = m_Layout;
        key.renderPassKey.bytes[0] = 1;
        // The key keeps a format in a single byte; this one has the value 37 and fits.
        key.renderPassKey.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
        // Loading keeps the colour that Draw clears to before the pass begins. Blending and culled
        // triangles are judged against that colour.
        key.renderPassKey.Attachment(0)[2] = 0; // load
        return key;
    }

    // Clears the target to the colour, draws the triangle with the key's
    // pipeline and the state's descriptor sets, and reads the target back.
    std::vector<uint8_t> Draw(const PipelineKey& key, const float clear[4], DescriptorBindingState* state = nullptr)
    {
        // Get returns a pointer to the cached handle, and a failed creation shows as a null handle
        // behind it.
        const VkPipeline pipeline = *m_Cache.Get(key, Device(), *m_Passes);
        EXPECT_NE(pipeline, nullptr);
        const VkRenderPass pass = GetOrCreateRenderPass(*m_Passes, key.renderPassKey);
        // Created with the first draw's render pass and used again by later ones. Vulkan requires
        // their passes to be compatible with it, which holds because keys passed to Draw keep the
        // render pass part set by Key.
        if (!m_Framebuffer)
        {
            const VkFramebufferCreateInfo info = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO, nullptr, 0, pass, 1,
                                                  &m_Target->view, kSize, kSize, 1};
            EXPECT_EQ(vk().vkCreateFramebuffer(Device(), &info, nullptr, &m_Framebuffer), VK_SUCCESS);
        }
        Run(
            [&](VkCommandBuffer commandBuffer)
            {
                // As the device does: the sets are written and bound (which
                // uploads the constant buffers) while recording, and the
                // uploads reach the twin before the draws run.
                if (state)
                {
                    // Bindings do not carry over from one command buffer to the next, so the state
                    // must forget what it bound before, or it could leave out sets that this one
                    // needs.
                    ForgetBoundDescriptorSets(*state);
                    EXPECT_TRUE(UpdateAndBindDescriptorSets(*state, Device(), *m_Pools, commandBuffer, *m_Constants,
                                                            {}));
                    // A copy is not allowed inside a render pass, so this has to be recorded
                    // before the pass begins.
                    CopyUploadsToDeviceLocal(*m_Constants->upload, commandBuffer);
                }
                // vkCmdClearColorImage also has to stay outside a render pass and needs the image
                // in a transfer layout. The image then moves to the attachment layout for drawing.
                TransitionImage(commandBuffer, *m_Target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_PIPELINE_STAGE_TRANSFER_BIT);
                VkClearColorValue color;
                std::memcpy(color.float32, clear, 16);
                const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
                vk().vkCmdClearColorImage(commandBuffer, m_Target->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color,
                                          1, &range);
                TransitionImage(commandBuffer, *m_Target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
                VkRenderPassBeginInfo begin = {};
                begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
                begin.renderPass = pass;
                begin.framebuffer = m_Framebuffer;
                begin.renderArea = {{0, 0}, {kSize, kSize}};
                vk().vkCmdBeginRenderPass(commandBuffer, &begin, 0);
                // Without a pipeline the pass still begins and ends, so the commands stay valid
                // and the target shows just the clear colour.
                if (pipeline)
                {
                    vk().vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                    const VkViewport viewport = {0, 0, float(kSize), float(kSize), 0, 1};
                    const VkRect2D scissor = {{0, 0}, {kSize, kSize}};
                    // Viewport and scissor are dynamic state, so each command buffer has to set
                    // them before drawing.
                    vk().vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
                    vk().vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
                    const VkBuffer buffers[2] = {m_Vertices->buffer, m_Ones->buffer};
                    const VkDeviceSize offsets[2] = {0, 0};
                    vk().vkCmdBindVertexBuffers(commandBuffer, 0, 2, buffers, offsets);
                    vk().vkCmdDraw(commandBuffer, 3, 1, 0, 0);
                }
                vk().vkCmdEndRenderPass(commandBuffer);
            });
        return Read(*m_Target, 0, 0);
    }
    // Compares every texel, not only the first. One step of difference is allowed because 0.5
    // times 255 is 127.5 and may be stored as 127 or 128.
    static void ExpectPixel(const std::vector<uint8_t>& texels, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                            const char* what)
    {
        ASSERT_GE(texels.size(), 4u);
        for (size_t i = 0; i + 3 < texels.size(); i += 4)
        {
            EXPECT_NEAR(texels[i], r, 1) << what << " at texel " << i / 4;
            EXPECT_NEAR(texels[i + 1], g, 1) << what;
            EXPECT_NEAR(texels[i + 2], b, 1) << what;
            EXPECT_NEAR(texels[i + 3], a, 1) << what;
            // Stops at the first wrong texel instead of reporting all 64. HasFailure looks at the
            // whole test, so after an earlier failure only the first texel is compared.
            if (::testing::Test::HasFailure())
                return;
        }
    }

    RenderPassCache* m_Passes = nullptr;
    PipelineCache m_Cache;
    VulkanImage* m_Target = nullptr;
    VkFramebuffer m_Framebuffer = nullptr;
    VulkanBuffer* m_Vertices = nullptr;
    VulkanBuffer* m_Ones = nullptr;
    VulkanVertexLayout* m_Layout = nullptr;
    VulkanConstantBufferSet* m_Constants = nullptr;
    DescriptorPoolList* m_Pools = nullptr;
    std::vector<VulkanProgram*> m_Programs;
    std::vector<DescriptorBindingState*> m_States;
};
} // namespace

TEST_F(PipelinesTest, AMissingChannelReadsOnesFromTheInstanceBinding)
{
    VulkanProgram* program = Program("passthrough.vert", "color.frag", {});
    const PipelineKey key = Key(program);
    PipelineCreateWork work;
    // The builder is handed zeroed work in each of these tests, so a field it does not write reads
    // as zero or null.
    std::memset(static_cast<void*>(&work), 0, sizeof(work));
    BuildPipelineCreateInfo(key, *m_Passes, work);
    ASSERT_EQ(work.vertexInput.vertexBindingDescriptionCount, 2u);
    // A stride of 0 at instance rate makes every vertex read the same 16 bytes, so one vector of
    // ones is enough for a vertex count of any size.
    EXPECT_EQ(work.bindings[1].stride, 0u);
    EXPECT_EQ(work.bindings[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    ASSERT_EQ(work.vertexInput.vertexAttributeDescriptionCount, 2u);
    EXPECT_EQ(work.attributes[1].binding, 1u);
    EXPECT_EQ(work.attributes[1].format, VK_FORMAT_R32G32B32A32_SFLOAT);
    const float black[4] = {0, 0, 0, 0};
    // The target is cleared to zero, so white can only come from the extra binding.
    ExpectPixel(Draw(key, black), 255, 255, 255, 255, "the colour channel's (1, 1, 1, 1)");
}

TEST_F(PipelinesTest, ConstantBuffersReachTheShaderThroughTheDeviceLocalTwin)
{
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    UniformProgram uniforms = Uniforms(tint, half);
    ASSERT_NE(uniforms.program, nullptr);
    // The shader uses sets 0 and 2, and the count runs up to the highest one, so the unused set 1
    // is included.
    ASSERT_EQ(uniforms.program->layout.setCount, 3u);
    VulkanProgram* program = uniforms.program;
    DescriptorBindingState* state = uniforms.state;
    const float black[4] = {0, 0, 0, 0};
    // Red is 1 x 0.5, green 0.5 x 1 and blue 0.25 x 1, which gives 128, 128 and 64.
    ExpectPixel(Draw(Key(program), black, state), 128, 128, 64, 255, "tint times scale");

    // Written again: uploaded at a new offset and read from there.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    SetConstantBufferData(*uniforms.tint, green, 16, 0, false);
    // Without this the state would take its sets as up to date and keep reading the old offset.
    // The scale still halves red, but the new tint has none, so pure green is expected.
    MarkConstantBufferSetsDirty(*state);
    ExpectPixel(Draw(Key(program), black, state), 0, 255, 0, 255, "the new tint");
}

TEST_F(PipelinesTest, BlendAndCullAreSeenInPixels)
{
    const float tint[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    const float ones[4] = {1, 1, 1, 1};
    UniformProgram uniforms = Uniforms(tint, ones);
    ASSERT_NE(uniforms.program, nullptr);
    VulkanProgram* program = uniforms.program;
    DescriptorBindingState* state = uniforms.state;
    const ProgramConstantBufferBinding* buffers = uniforms.buffers;
    const float blue[4] = {0, 0, 1, 1};

    // Source alpha over one minus source alpha.
    BlendStateDescription blend = {};
    // The entry gives source and destination factors for colour, then the same pair for alpha. Red
    // is 1 x 0.5 = 128 and blue 1 x (1 - 0.5) = 128. Alpha uses the factors one and zero, so it is
    // the source's own 0.5, again 128.
    blend.targets[0] = {5, 10, 1, 0, 0, 0, 0xF, 1};
    PipelineKey key = Key(program);
    key.blendState = &blend;
    ApplyProgramBindings(*state, program->layout, buffers, 2);
    ExpectPixel(Draw(key, blue, state), 128, 0, 128, 128, "half red over blue");

    // A write mask of red only keeps the cleared blue and alpha.
    BlendStateDescription redOnly = {};
    // In the engine's mask 0x8 is red. Source one and destination zero replace red with 255, while
    // the masked channels keep the clear colour's 0, 255 and 255.
    redOnly.targets[0] = {1, 0, 1, 0, 0, 0, 0x8, 1};
    key.blendState = &redOnly;
    ApplyProgramBindings(*state, program->layout, buffers, 2);
    ExpectPixel(Draw(key, blue, state), 255, 0, 255, 255, "red written alone");

    // Culling: of front and back exactly one removes the triangle, and a
    // flipped front face swaps them.
    RasterStateDescription raster = {0, 0, 0.0f};
    key = Key(program);
    key.rasterState = &raster;
    int drawn[2][2] = {};
    for (int flip = 0; flip < 2; ++flip)
        for (int cull = 1; cull <= 2; ++cull)
        {
            // The raster state itself has cull mode 0, so whatever is culled here comes from the
            // override.
            key.cullOverride = int8_t(cull);
            key.flags = flip ? 1u : 0u;
            ApplyProgramBindings(*state, program->layout, buffers, 2);
            // The key is a fresh one without blending. A drawn triangle therefore gives red 255,
            // while the cleared blue has red 0.
            drawn[flip][cull - 1] = Draw(key, blue, state)[0] == 255 ? 1 : 0;
        }
    // Does not fix which winding counts as front, only that one of the two modes removes the
    // triangle and that the flip exchanges them.
    EXPECT_EQ(drawn[0][0] + drawn[0][1], 1);
    EXPECT_EQ(drawn[0][0], drawn[1][1]);
    EXPECT_EQ(drawn[0][1], drawn[1][0]);
}

TEST_F(PipelinesTest, DepthOnlyPassesLeaveTheFragmentStageOutUnlessTheProgramNeedsIt)
{
    // Uses the depth format the device reported, or 32-bit float depth when that is zero.
    const uint8_t depthFormat = uint8_t(GetGraphicsCaps().vulkan.depthStencilFormat ? GetGraphicsCaps().vulkan.depthStencilFormat
                                                                                    : VK_FORMAT_D32_SFLOAT);
    // The word is stored in the program blob. With 0 the fragment stage may be dropped; 1 and 2
    // each make the program keep it.
    for (const uint32_t word : {0u, 1u, 2u})
    {
        VulkanProgram* program = Program("passthrough.vert", "color.frag", {}, word);
        PipelineKey key = Key(program);
        // Key filled in a colour attachment, so the whole pass key is cleared before the depth
        // attachment takes its first place.
        std::memset(key.renderPassKey.bytes, 0, sizeof(key.renderPassKey.bytes));
        key.renderPassKey.bytes[0] = 0x80;
        key.renderPassKey.Attachment(0)[0] = depthFormat;
        PipelineCreateWork work;
        std::memset(static_cast<void*>(&work), 0, sizeof(work));
        BuildPipelineCreateInfo(key, *m_Passes, work);
        // One stage is the vertex stage alone. The pipeline is also created below, so the driver
        // has to accept the shortened stage list.
        EXPECT_EQ(work.info.stageCount, word == 0 ? 1u : 2u) << word;
        EXPECT_EQ(work.colorBlend.attachmentCount, 0u);
        EXPECT_NE(*m_Cache.Get(key, Device(), *m_Passes), nullptr) << word;
    }
}

TEST_F(PipelinesTest, CreateInfoMapsTheStateDescriptions)
{
    VulkanProgram* program = Program("passthrough.vert", "color.frag", {});
    RasterStateDescription raster = {2, 3, 1.5f};
    DepthStateDescription depthState = {1, 4, {}};
    StencilStateDescription stencil = {1, 0x0F, 0xF0, 0, {3, 2, 1, 6}, {8, 7, 5, 4}};
    BlendStateDescription blend = {};
    // Nearly every field has its own value, so two fields swapped in the mapping would show up
    // below.
    blend.targets[0] = {5, 10, 2, 7, 1, 3, 0x5, 1};
    PipelineKey key = Key(program);
    key.rasterState = &raster;
    key.depthState = &depthState;
    key.stencilState = &stencil;
    key.blendState = &blend;
    key.depthBiasOffset = 0.5f;
    key.slopeBiasOffset = 0.25f;
    key.flags = 0x3 | kPipelineWireframeBit;
    key.topology = 3;
    PipelineCreateWork work;
    std::memset(static_cast<void*>(&work), 0, sizeof(work));
    BuildPipelineCreateInfo(key, *m_Passes, work);
    EXPECT_EQ(work.rasterization.frontFace, VK_FRONT_FACE_CLOCKWISE) << "two flips cancel";
    EXPECT_EQ(work.rasterization.cullMode, VK_CULL_MODE_BACK_BIT);
    EXPECT_EQ(work.rasterization.polygonMode, VK_POLYGON_MODE_LINE);
    // The state's bias and the key's offset are added and then negated, because depth is reversed:
    // -(3 + 0.5) = -3.5. The slope follows in the same way: -(1.5 + 0.25) = -1.75.
    EXPECT_FLOAT_EQ(work.rasterization.depthBiasConstantFactor, -3.5f);
    EXPECT_FLOAT_EQ(work.rasterization.depthBiasSlopeFactor, -1.75f);
    EXPECT_EQ(work.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
    EXPECT_EQ(work.info.pTessellationState, nullptr);
    EXPECT_EQ(work.depthStencil.depthTestEnable, 1u);
    EXPECT_EQ(work.depthStencil.depthCompareOp, VK_COMPARE_OP_GREATER_OR_EQUAL) << "depth is stored reversed";
    EXPECT_EQ(work.depthStencil.stencilTestEnable, 1u);
    // Engine compare functions start one higher than Vulkan's: 3 becomes 2 (equal) and 8 becomes 7
    // (always). Unlike the depth comparison, the stencil one is not reversed.
    EXPECT_EQ(work.depthStencil.front.compareOp, VK_COMPARE_OP_EQUAL);
    // Stencil operations keep their numbers. The description lists them as pass, fail, depth fail,
    // so 2, 1, 6 land in these three fields.
    EXPECT_EQ(work.depthStencil.front.passOp, 2);
    EXPECT_EQ(work.depthStencil.front.failOp, 1);
    EXPECT_EQ(work.depthStencil.front.depthFailOp, 6);
    EXPECT_EQ(work.depthStencil.back.compareOp, VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(work.depthStencil.back.compareMask, 0x0Fu);
    EXPECT_EQ(work.depthStencil.back.writeMask, 0xF0u);
    const VkPipelineColorBlendAttachmentState& attachment = work.attachments[0];
    EXPECT_EQ(attachment.blendEnable, 1u);
    EXPECT_EQ(attachment.srcColorBlendFactor, 6);  // source alpha
    EXPECT_EQ(attachment.dstColorBlendFactor, 7);  // one minus source alpha
    EXPECT_EQ(attachment.srcAlphaBlendFactor, 4);  // destination colour
    EXPECT_EQ(attachment.dstAlphaBlendFactor, 8);  // destination alpha
    EXPECT_EQ(attachment.colorBlendOp, 1);
    EXPECT_EQ(attachment.alphaBlendOp, 3);
    // The engine's mask runs the other way round from Vulkan's: 0x8 is red and 0x1 alpha. 0x5 is
    // therefore green and alpha.
    EXPECT_EQ(attachment.colorWriteMask, VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_A_BIT);
    EXPECT_EQ(work.colorBlend.logicOpEnable, 0u);
    EXPECT_EQ(work.colorBlend.logicOp, VK_LOGIC_OP_NO_OP);
    EXPECT_EQ(work.dynamicState.dynamicStateCount, 3u);

    // A logic operation where the device has them: the whole state, and the
    // attachment is the default one with the entry's write mask.
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool hadLogicOps = caps.supportsLogicBlendOps;
    caps.supportsLogicBlendOps = true;
    blend.targets[0] = {1, 0, 1, 0, 15, 0, 0x8, 1};
    std::memset(static_cast<void*>(&work), 0, sizeof(work));
    BuildPipelineCreateInfo(key, *m_Passes, work);
    // The caps are shared by the whole process, so the old value is put back as soon as the create
    // info is built.
    caps.supportsLogicBlendOps = hadLogicOps;
    EXPECT_EQ(work.colorBlend.logicOpEnable, 1u);
    EXPECT_EQ(work.colorBlend.logicOp, 6) << "engine xor";
    // With a logic operation blending is off, and only the write mask of the entry is kept: 0x8,
    // red.
    EXPECT_EQ(work.attachments[0].blendEnable, 0u);
    EXPECT_EQ(work.attachments[0].colorWriteMask, VK_COLOR_COMPONENT_R_BIT);
}

TEST_F(PipelinesTest, KeysCacheAndFailuresAreNotRetried)
{
    VulkanProgram* first = Program("passthrough.vert", "color.frag", {});
    VulkanProgram* second = Program("passthrough.vert", "color.frag", {});
    // Equal states give equal bytes, whatever was in the memory before.
    std::vector<uint8_t> dirty(sizeof(PipelineKey), 0xCD);
    PipelineKey* a = reinterpret_cast<PipelineKey*>(dirty.data());
    // Keys are compared as raw bytes, padding included. InitPipelineKey must therefore overwrite
    // all of the 0xCD filler, or equal states would miss each other in the cache.
    InitPipelineKey(*a);
    a->program = first;
    PipelineKey b;
    InitPipelineKey(b);
    b.program = first;
    EXPECT_EQ(std::memcmp(a, &b, sizeof(b)), 0);
    EXPECT_GT(sizeof(PipelineKey), 88u) << "the key holds pointers";

    PipelineKey key = Key(first);
    const VkPipeline* base = m_Cache.Get(key, Device(), *m_Passes);
    // The same key gives the same pointer and creates nothing. The two changed fields below add
    // one pipeline each, so four lookups make three creations.
    EXPECT_EQ(m_Cache.Get(key, Device(), *m_Passes), base);
    key.cullOverride = 1;
    const VkPipeline* culled = m_Cache.Get(key, Device(), *m_Passes);
    key.depthBiasOffset = 1.0f;
    const VkPipeline* biased = m_Cache.Get(key, Device(), *m_Passes);
    EXPECT_TRUE(*base && *culled && *biased);
    EXPECT_NE(*base, *culled);
    EXPECT_NE(*culled, *biased);
    EXPECT_EQ(m_Cache.GetCreationCount(), 3u);
    m_Cache.Publish();
    EXPECT_EQ(m_Cache.GetPublishedCount(), 3u);
    // The pointer handed out before publishing is still the one returned afterwards.
    EXPECT_EQ(m_Cache.Get(key, Device(), *m_Passes), biased);
    EXPECT_EQ(m_Cache.GetCreationCount(), 3u) << "a published pipeline takes no lock";

    {
        s_PipelineCalls = 0;
        ScopedEntryPoint failing(vk().vkCreateGraphicsPipelines, &FailingCreatePipelines);
        // Uses the second program so that the key is new to the cache and really reaches the
        // failing entry point.
        const PipelineKey other = Key(second);
        EXPECT_EQ(*m_Cache.Get(other, Device(), *m_Passes), nullptr);
        m_Cache.Publish();
        // The null result was stored like any other, so the same lookup after publishing returns
        // it without a second creation call.
        EXPECT_EQ(*m_Cache.Get(other, Device(), *m_Passes), nullptr);
        EXPECT_EQ(s_PipelineCalls, 1);
    }

    // Purging one program leaves the other's pipelines.
    m_Cache.PurgeProgram(first, Device());
    // The first program's three pipelines are gone. The one left is the second program's failed
    // entry, which counts as published although its handle is null.
    EXPECT_EQ(m_Cache.GetPublishedCount(), 1u);
    m_Cache.DestroyAll(Device());
    EXPECT_EQ(m_Cache.GetPublishedCount(), 0u);
}

TEST(VulkanVertexAttributeFormat, KindAndCountGiveTheFormat)
{
    const struct
    {
        int32_t kind;
        int32_t count;
        VkFormat format;
    } cases[] = {{0, 1, 100}, {0, 2, 103}, {0, 3, 106}, {0, 4, 109}, {1, 2, 83}, {1, 4, 97}, {2, 1, 37},
                 {2, 4, 37},  {3, 3, 38},  {4, 1, 98},  {4, 2, 101}, {4, 3, 104}, {4, 4, 107}, {1, 1, 0},
                 {1, 3, 0},   {5, 4, 0},   {0, 0, 0},   {0, 5, 0}};
    // The expected numbers are VkFormat values, for instance 109 for four 32-bit floats and 37 for
    // four normalized bytes. Kinds 2 and 3 give their four-byte format for the smaller counts
    // tried here too. Kind 1 has no format for one or three components, and unknown kinds or
    // counts outside 1 to 4 give 0, VK_FORMAT_UNDEFINED.
    for (const auto& c : cases)
        EXPECT_EQ(VertexAttributeFormat(c.kind, c.count, 3), c.format) << c.kind << " x " << c.count;
}
