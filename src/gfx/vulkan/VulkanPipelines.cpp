/*
 * Turns a pipeline key into a Vulkan graphics pipeline and caches the result. On a cache miss
 * PipelineCache::Get calls CreateGraphicsPipeline, which zeroes a work structure, has
 * BuildPipelineCreateInfo translate the engine state into it and hands it to the driver. Keys are
 * compared as raw bytes, so they must start from InitPipelineKey, which clears the padding too.
 * The cache owns the pipelines and the cells that hold them; a program's pipelines are dropped by
 * PurgeProgram and the rest by DestroyAll.
 */
#include "gfx/vulkan/VulkanPipelines.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>

namespace
{
// Engine primitive kinds: triangles, strip, quads (drawn as triangles),
// lines, line strip, points.
constexpr int32_t kTopologies[6] = {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
                                    VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,    VK_PRIMITIVE_TOPOLOGY_POINT_LIST};
// Indexed by the same primitive kinds as kTopologies. Quads take 4 control points here, although
// without tessellation they are drawn as a triangle list.
constexpr uint32_t kPatchControlPoints[6] = {3, 3, 4, 2, 2, 1};
// Engine compare functions 0..8 (0: off, drawn as always).
constexpr int32_t kCompare[9] = {7, 0, 1, 2, 3, 4, 5, 6, 7};
// Depth compares: the device stores depth reversed (near 1, far 0, cleared
// to 0), so "less" (nearer) is greater here and each direction swaps.
constexpr int32_t kDepthCompare[9] = {7, 0, 4, 2, 6, 1, 5, 3, 7};
// Engine blend factors 0..10.
constexpr int32_t kBlendFactors[11] = {0, 1, 4, 2, 5, 6, 3, 8, 9, 14, 7};
// Engine logic operations 5..20 in their order clear, set, copy, copy
// inverted, no-op, invert, and, nand, or, nor, xor, equivalent, and reverse,
// and inverted, or reverse, or inverted.
constexpr int32_t kLogicOps[16] = {0, 15, 3, 12, 5, 10, 1, 14, 7, 8, 6, 9, 2, 4, 11, 13};

// Engine values index the tables directly, so this range check is what keeps a negative or unknown
// value from reading outside them.
int32_t Lookup(const int32_t* table, int32_t size, int32_t index, int32_t fallback)
{
    return index >= 0 && index < size ? table[index] : fallback;
}

// Values 0 to 4 pass through unchanged because they equal Vulkan's add, subtract, reverse
// subtract, min and max. Anything else becomes add, including a logic operation on a device that
// lacks them.
int32_t BlendOperation(int32_t operation)
{
    return operation >= 0 && operation <= 4 ? operation : 0;
}

// The engine's channel order is the reverse of Vulkan's: red is bit 3 here and bit 0 there. An
// engine mask of 12 (red and green) becomes 3, so the value cannot be passed through.
VkFlags WriteMask(uint8_t engine)
{
    VkFlags mask = 0;
    if (engine & 8)
        mask |= VK_COLOR_COMPONENT_R_BIT;
    if (engine & 4)
        mask |= VK_COLOR_COMPONENT_G_BIT;
    if (engine & 2)
        mask |= VK_COLOR_COMPONENT_B_BIT;
    if (engine & 1)
        mask |= VK_COLOR_COMPONENT_A_BIT;
    return mask;
}

// Blending off and all four channels written: what a colour target gets when the key has no blend
// state.
VkPipelineColorBlendAttachmentState DefaultAttachment()
{
    return {0, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE,
            VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0xF};
}

VkStencilOpState DefaultFace()
{
    return {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xFF, 0xFF, 0};
}

// Stencil operations 0 to 7 are used as Vulkan values unchanged and larger ones become keep. The
// reference is left 0 because it is dynamic state, set while recording. Masks are shared by both
// faces.
VkStencilOpState Face(const StencilStateDescription::Face& face, const StencilStateDescription& stencil)
{
    auto op = [](uint8_t value) { return value < 8 ? int32_t(value) : VK_STENCIL_OP_KEEP; };
    return {op(face.failOperation),
            op(face.passOperation),
            op(face.depthFailOperation),
            Lookup(kCompare, 9, face.function, VK_COMPARE_OP_ALWAYS),
            stencil.readMask,
            stencil.writeMask,
            0};
}
} // namespace

// A channel counts as present when its dimension is not zero; channelMask records this so that the
// pipeline builder can find channels a program reads but the mesh lacks. The caller releases the
// object with DestroyVertexLayoutObject.
VulkanVertexLayout* CreateVertexLayoutObject(const VertexChannelLayout& layout)
{
    auto* object = NewTagged<VulkanVertexLayout>(kGraphicsDeviceCategory);
    for (uint32_t i = 0; i < kVertexChannelCount; ++i)
    {
        object->channels[i] = layout.channels[i];
        if (layout.channels[i].dimension)
            object->channelMask |= 1u << i;
    }
    return object;
}

void DestroyVertexLayoutObject(VulkanVertexLayout* layout)
{
    DeleteTagged(layout, kGraphicsDeviceCategory);
}

void InitPipelineKey(PipelineKey& key)
{
    // The padding has to be cleared as well: PipelineCache copies the whole key as bytes, and
    // stray padding would make equal states look different.
    std::memset(static_cast<void*>(&key), 0, sizeof(key));
    // Zero would not do as the neutral value, since an override of 0 means no culling.
    key.cullOverride = -1;
}

// Picks the format by component kind and count; a pair without a format is logged and yields
// VK_FORMAT_UNDEFINED.
VkFormat VertexAttributeFormat(int32_t kind, int32_t count, int32_t channel)
{
    if (count >= 1 && count <= 4)
    {
        switch (kind)
        {
        case 0: {
            static constexpr VkFormat kFloat[4] = {100, 103, 106, 109};
            return kFloat[count - 1];
        }
        // Half floats exist here only in pairs and fours; a count of 1 or 3 leaves the switch and
        // is reported below.
        case 1:
            if (count == 2)
                return VK_FORMAT_R16G16_SFLOAT;
            if (count == 4)
                return VK_FORMAT_R16G16B16A16_SFLOAT;
            break;
        // For the two normalized byte kinds the count does not matter: any count from 1 to 4 gives
        // a four-component format.
        case 2:
            return VK_FORMAT_R8G8B8A8_UNORM;
        case 3:
            return VK_FORMAT_R8G8B8A8_SNORM;
        case 4: {
            static constexpr VkFormat kUint[4] = {98, 101, 104, 107};
            return kUint[count - 1];
        }
        default:
            break;
        }
    }
    LogFormat("Vulkan: vertex channel %d has no attribute format for component kind %d and count %d\n", channel, kind,
              count);
    return VK_FORMAT_UNDEFINED;
}

// Needs a key with a program and a zeroed work structure, since several fields are written only
// when their state is present. The finished info points into work itself, so work must neither
// move nor die before the pipeline is created.
void BuildPipelineCreateInfo(const PipelineKey& key, RenderPassCache& renderPasses, PipelineCreateWork& work)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const VulkanProgram& program = *key.program;
    const uint32_t colorCount = std::min<uint32_t>(key.renderPassKey.ColorCount(), 8);

    // Stages; a pass without colour leaves the fragment stage out unless the
    // program says it needs it (depth written or pixels discarded).
    uint32_t stageCount = 0;
    for (int32_t k = 0; k < kVulkanProgramStageCount; ++k)
    {
        if (!program.modules[k])
            continue;
        if (k == 1 && colorCount == 0 && (program.programWord & 3) == 0)
            continue;
        work.stages[stageCount++] = program.stages[k];
    }

    // Vertex input.
    uint32_t bindingCount = 0;
    uint32_t attributeCount = 0;
    if (const VulkanVertexLayout* layout = key.vertexLayout)
    {
        // Bindings end at the first zero stride: strides 32, 16, 0, 8 give bindings 0 and 1, and
        // the 8 is never reached.
        while (bindingCount < 8 && key.vertexStrides[bindingCount])
        {
            work.bindings[bindingCount] = {bindingCount, key.vertexStrides[bindingCount], VK_VERTEX_INPUT_RATE_VERTEX};
            ++bindingCount;
        }
        // Remembers the binding number just past the mesh's streams, as bindingCount may grow
        // below. With two streams, every channel the mesh lacks reads binding 2, which is added
        // once after the loop; its stride of 0 makes all vertices fetch the same value.
        const uint32_t streams = bindingCount;
        for (uint32_t j = 0; j < kVertexChannelCount; ++j)
        {
            if (!(program.inputMask & (1u << j)))
                continue;
            const VertexChannelLayout::Channel& channel = layout->channels[j];
            VkVertexInputAttributeDescription& attribute = work.attributes[attributeCount++];
            // The shader location comes from the program, not from the channel number, so one mesh
            // layout can serve programs that number their inputs differently.
            attribute.location = uint32_t(program.slots[j]);
            if (channel.dimension)
            {
                attribute.binding = channel.stream;
                attribute.offset = channel.offset;
                attribute.format = VertexAttributeFormat(channel.format, channel.dimension, int32_t(j));
            }
            else
            {
                attribute.binding = streams;
                attribute.offset = 0;
                attribute.format = VK_FORMAT_R32G32B32A32_SFLOAT;
            }
        }
        // Channels the mesh lacks read the device's (1, 1, 1, 1) buffer.
        if (program.inputMask & ~layout->channelMask)
            work.bindings[bindingCount++] = {streams, 0, VK_VERTEX_INPUT_RATE_INSTANCE};
    }
    work.vertexInput = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                        nullptr,
                        0,
                        bindingCount,
                        work.bindings,
                        attributeCount,
                        work.attributes};

    // Either tessellation stage forces patch topology, as Vulkan requires. The engine's primitive
    // kind then only chooses the patch size: kind 2 gives 4 control points, and an unknown kind
    // gives 3.
    const bool tessellated = program.modules[2] || program.modules[3];
    const int32_t topology = key.topology;
    work.inputAssembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO, nullptr, 0,
                          tessellated ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST
                                      : Lookup(kTopologies, 6, topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST),
                          0};
    work.tessellation = {VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO, nullptr, 0,
                         topology >= 0 && topology < 6 ? kPatchControlPoints[topology] : 3};
    // Placeholders: viewport and scissor are dynamic, so the values are ignored, but the counts of
    // 1 still have to be given.
    work.viewport = {0, 0, 1, 1, 0, 1};
    work.scissor = {{0, 0}, {1, 1}};
    work.viewportState = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, 1, &work.viewport, 1,
                          &work.scissor};

    VkPipelineRasterizationStateCreateInfo& raster = work.rasterization;
    // Depth bias is enabled even in these defaults; with all factors 0 it has no effect. Culling
    // is off until a raster state says otherwise.
    raster = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
              nullptr,
              0,
              0,
              0,
              VK_POLYGON_MODE_FILL,
              VK_CULL_MODE_NONE,
              VK_FRONT_FACE_CLOCKWISE,
              1,
              0.0f,
              0.0f,
              0.0f,
              1.0f};
    if (const RasterStateDescription* state = key.rasterState)
    {
        // Each flip bit reverses the winding, so only an odd number changes the front face; two
        // set bits cancel out.
        const uint32_t flips = uint32_t(__builtin_popcount(key.flags & kPipelineFlipFaceBits));
        raster.frontFace = (flips & 1) ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
        // Negated because depth is stored reversed: a positive engine bias, meant to push a
        // surface away, has to lower the stored depth. A state bias of 1 with an offset of 2 gives
        // -3.
        raster.depthBiasConstantFactor = -(float(state->depthBias) + key.depthBiasOffset);
        raster.depthBiasSlopeFactor = -(state->slopeScaledDepthBias + key.slopeBiasOffset);
        raster.polygonMode = (key.flags & kPipelineWireframeBit) ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
        // An override of -1 defers to the raster state. Any other value wins, so 0 turns culling
        // off even where the state culls back faces.
        const int32_t cull = key.cullOverride == -1 ? state->cullMode : key.cullOverride;
        raster.cullMode = cull == 1 ? VK_CULL_MODE_FRONT_BIT : cull == 2 ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    }

    // The low three bits of this byte hold the sample count as a power of two: 2 stands for 1 <<
    // 2, or 4 samples. The count has to agree with the render pass, hence it is read from the same
    // key.
    const uint32_t log2Samples = key.renderPassKey.Attachment(0)[1] & 7;
    work.multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
                        nullptr,
                        0,
                        GetSampleCountFlag(1 << log2Samples),
                        0,
                        1.0f,
                        nullptr,
                        key.blendState && key.blendState->alphaToMask ? 1u : 0u,
                        0};

    VkPipelineDepthStencilStateCreateInfo& depth = work.depthStencil;
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;
    if (const DepthStateDescription* state = key.depthState)
    {
        // The test is switched on even for an always-passing compare, because Vulkan writes no
        // depth while the test is disabled.
        depth.depthTestEnable = 1;
        depth.depthWriteEnable = state->depthWrite ? 1 : 0;
        // Depth needs its own table: engine function 2 (less) becomes 4, greater, here, while
        // kCompare would give the stencil test 1, less.
        depth.depthCompareOp = Lookup(kDepthCompare, 9, state->depthFunction, VK_COMPARE_OP_ALWAYS);
    }
    depth.front = depth.back = DefaultFace();
    if (const StencilStateDescription* stencil = key.stencilState)
    {
        depth.stencilTestEnable = stencil->enabled ? 1 : 0;
        depth.front = Face(stencil->front, *stencil);
        depth.back = Face(stencil->back, *stencil);
    }

    VkPipelineColorBlendStateCreateInfo& blend = work.colorBlend;
    // The attachment count must match the colour attachments of the render pass, so it comes from
    // the render pass key and not from the blend state.
    blend = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
             nullptr,
             0,
             0,
             VK_LOGIC_OP_NO_OP,
             colorCount,
             work.attachments,
             {1.0f, 1.0f, 1.0f, 1.0f}};
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        work.attachments[i] = DefaultAttachment();
        const BlendStateDescription* state = key.blendState;
        if (!state)
            continue;
        // Target 0 serves every attachment unless the state asks for separate targets and the
        // device supports them; without that feature Vulkan demands identical blend state for all
        // attachments.
        const BlendStateDescription::Target& entry =
            state->targets[caps.supportsIndependentBlend && state->separateTargets ? i : 0];
        // Operations 5 to 20 index kLogicOps from 0, so 7 reads entry 2 and gives 3, copy. The
        // logic operation belongs to the whole pipeline: one target using it enables it for all,
        // and the last such target decides which one applies. The target's write mask is still its
        // own.
        if (entry.colorOperation >= 5 && entry.colorOperation <= 20 && caps.supportsLogicBlendOps)
        {
            blend.logicOpEnable = 1;
            blend.logicOp = kLogicOps[entry.colorOperation - 5];
            work.attachments[i].colorWriteMask = WriteMask(entry.writeMask);
            continue;
        }
        VkPipelineColorBlendAttachmentState& attachment = work.attachments[i];
        attachment.blendEnable = !(entry.sourceColor == 1 && entry.destinationColor == 0 && entry.sourceAlpha == 1 &&
                                   entry.destinationAlpha == 0);
        // Unknown factors fall back to one for the source and zero for the destination. Ordinary
        // transparency, engine factors 5 and 10, maps to 6 and 7: source alpha and one minus
        // source alpha.
        attachment.srcColorBlendFactor = Lookup(kBlendFactors, 11, entry.sourceColor, 1);
        attachment.dstColorBlendFactor = Lookup(kBlendFactors, 11, entry.destinationColor, 0);
        attachment.srcAlphaBlendFactor = Lookup(kBlendFactors, 11, entry.sourceAlpha, 1);
        attachment.dstAlphaBlendFactor = Lookup(kBlendFactors, 11, entry.destinationAlpha, 0);
        attachment.colorBlendOp = BlendOperation(entry.colorOperation);
        attachment.alphaBlendOp = BlendOperation(entry.alphaOperation);
        attachment.colorWriteMask = WriteMask(entry.writeMask);
    }

    // These three are left out of the key, so changing them needs no new pipeline; in return they
    // must be set in the command buffer before a draw.
    work.dynamicStates[0] = VK_DYNAMIC_STATE_VIEWPORT;
    work.dynamicStates[1] = VK_DYNAMIC_STATE_SCISSOR;
    work.dynamicStates[2] = VK_DYNAMIC_STATE_STENCIL_REFERENCE;
    work.dynamicState = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0, 3, work.dynamicStates};

    VkGraphicsPipelineCreateInfo& info = work.info;
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = stageCount;
    info.pStages = work.stages;
    info.pVertexInputState = &work.vertexInput;
    info.pInputAssemblyState = &work.inputAssembly;
    // Null without tessellation stages, where work.tessellation is filled in but not used.
    info.pTessellationState = tessellated ? &work.tessellation : nullptr;
    info.pViewportState = &work.viewportState;
    info.pRasterizationState = &work.rasterization;
    info.pMultisampleState = &work.multisample;
    info.pDepthStencilState = &work.depthStencil;
    info.pColorBlendState = &work.colorBlend;
    info.pDynamicState = &work.dynamicState;
    info.layout = program.layout.pipelineLayout;
    // A key whose first byte is 0 names no render pass, so the cache is not asked to make one.
    info.renderPass = key.renderPassKey.bytes[0] ? GetOrCreateRenderPass(renderPasses, key.renderPassKey) : nullptr;
    info.subpass = 0;
    info.basePipelineHandle = nullptr;
    info.basePipelineIndex = -1;
}

// Returns null both for a program that cannot be drawn with and for a driver failure; only the
// latter is logged.
VkPipeline CreateGraphicsPipeline(const PipelineKey& key, VkDevice device, RenderPassCache& renderPasses)
{
    // A program without modules or a usable layout makes no pipeline.
    if (!key.program || key.program->isEmpty || !key.program->IsUsable())
        return nullptr;
    PipelineCreateWork work;
    // Clears what the builder leaves alone, such as the pNext pointers and the depth and stencil
    // enables when the key has no such state.
    std::memset(static_cast<void*>(&work), 0, sizeof(work));
    BuildPipelineCreateInfo(key, renderPasses, work);
    VkPipeline pipeline = nullptr;
    const VkResult result = vk().vkCreateGraphicsPipelines(device, nullptr, 1, &work.info, nullptr, &pipeline);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: a graphics pipeline cannot be made: %s (%d)\n", VulkanResultName(result), int(result));
        return nullptr;
    }
    return pipeline;
}

// The result points at the cached cell, not at a copy, and stays valid until PurgeProgram or
// DestroyAll frees that cell. A valid pointer may still lead to a null pipeline, so callers have
// to check the value too.
const VkPipeline* PipelineCache::Get(const PipelineKey& key, VkDevice device, RenderPassCache& renderPasses)
{
    Cells::Key bytes;
    // Identity is by bytes, including the pointers in the key: two state objects with equal
    // contents at different addresses give separate pipelines.
    std::memcpy(bytes.bytes, &key, sizeof(key));
    return m_Cells.Get(bytes, [&](const Cells::Key&) {
        auto* cell = static_cast<VkPipeline*>(
            AllocateTaggedWithFlags(sizeof(VkPipeline), 16, kGraphicsDeviceCategory, 0, __FILE__, __LINE__));
        // A failure is kept as 0, so it is not tried again.
        if (cell)
            *cell = CreateGraphicsPipeline(key, device, renderPasses);
        return cell;
    });
}

// Must run while the device is alive and after the GPU has finished with the program's pipelines,
// since they are destroyed at once.
void PipelineCache::PurgeProgram(const VulkanProgram* program, VkDevice device)
{
    // Comes first so that recently added cells are among the published ones the erase goes
    // through; otherwise the program's newest pipelines would be left behind.
    m_Cells.Publish();
    m_Cells.ErasePublished(
        [program](const Cells::Key& bytes, VkPipeline*) {
            // The cache stores plain bytes, so the program pointer is copied out from its offset
            // within PipelineKey. The predicate answers true for cells to keep, those of other
            // programs.
            VulkanProgram* owner = nullptr;
            std::memcpy(&owner, bytes.bytes + offsetof(PipelineKey, program), sizeof(owner));
            return owner != program;
        },
        [device](const Cells::Key&, VkPipeline* cell) {
            // A cell from a failed creation holds null and has no pipeline to destroy, yet its own
            // memory must still be freed.
            if (*cell)
                vk().vkDestroyPipeline(device, *cell, nullptr);
            FreeTagged(cell, kGraphicsDeviceCategory);
        });
}

// Has the same conditions as PurgeProgram: the GPU must be done with every cached pipeline, and
// the device must still exist.
void PipelineCache::DestroyAll(VkDevice device)
{
    m_Cells.Destroy([device](const Cells::Key&, VkPipeline* cell) {
        if (*cell)
            vk().vkDestroyPipeline(device, *cell, nullptr);
        FreeTagged(cell, kGraphicsDeviceCategory);
    });
}
