#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/StateObjectCache.h"
#include "gfx/vulkan/VulkanRenderPasses.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

class VulkanProgram;

// One pipeline per combination of program, vertex layout, fixed-function
// state and render pass, made on the recording thread that first needs it
// and kept until its program goes or the device does.

// A vertex layout as pipelines read it: eight channels {stream, offset,
// component kind, component count} and the mask of the channels present.
struct VulkanVertexLayout
{
    const void* owner = nullptr;
    VertexChannelLayout::Channel channels[kVertexChannelCount] = {};
    uint32_t channelMask = 0;
};
VulkanVertexLayout* CreateVertexLayoutObject(const VertexChannelLayout& layout);
void DestroyVertexLayoutObject(VulkanVertexLayout* layout);

constexpr uint32_t kPipelineFlipFaceBits = 0x7;
constexpr uint32_t kPipelineWireframeBit = 0x8;

// Compared and hashed as raw bytes: always made by InitPipelineKey, so the
// bytes between and after the fields are 0 and equal states give equal keys.
struct PipelineKey
{
    VulkanProgram* program;
    // Strides of streams 0..7; the list ends at the first 0.
    uint16_t vertexStrides[8];
    const VulkanVertexLayout* vertexLayout;
    const BlendStateDescription* blendState;
    const RasterStateDescription* rasterState;
    const DepthStateDescription* depthState;
    const StencilStateDescription* stencilState;
    RenderPassKey renderPassKey;
    float depthBiasOffset;
    float slopeBiasOffset;
    // -1 takes the raster state's cull mode; 0 none, 1 front, 2 back.
    int8_t cullOverride;
    int8_t topology;
    // Bits 0..2 flip the front face (an odd count of them); bit 3 wireframe.
    uint32_t flags;
};
void InitPipelineKey(PipelineKey& key);

// Every structure of one graphics-pipeline creation.
struct PipelineCreateWork
{
    VkGraphicsPipelineCreateInfo info;
    VkPipelineShaderStageCreateInfo stages[5];
    VkVertexInputBindingDescription bindings[9];
    VkVertexInputAttributeDescription attributes[kVertexChannelCount];
    VkPipelineVertexInputStateCreateInfo vertexInput;
    VkPipelineInputAssemblyStateCreateInfo inputAssembly;
    VkPipelineTessellationStateCreateInfo tessellation;
    VkViewport viewport;
    VkRect2D scissor;
    VkPipelineViewportStateCreateInfo viewportState;
    VkPipelineRasterizationStateCreateInfo rasterization;
    VkPipelineMultisampleStateCreateInfo multisample;
    VkPipelineDepthStencilStateCreateInfo depthStencil;
    VkPipelineColorBlendAttachmentState attachments[8];
    VkPipelineColorBlendStateCreateInfo colorBlend;
    int32_t dynamicStates[3];
    VkPipelineDynamicStateCreateInfo dynamicState;
};

// Fills a zeroed work area from the key.
void BuildPipelineCreateInfo(const PipelineKey& key, RenderPassCache& renderPasses, PipelineCreateWork& work);
// 0 (logged with the result) when the pipeline cannot be made.
VkPipeline CreateGraphicsPipeline(const PipelineKey& key, VkDevice device, RenderPassCache& renderPasses);
// Component kind (0 float, 1 half, 2 unsigned and 3 signed normalised
// bytes, 4 unsigned 32-bit integers) and count; 0 (logged) for others.
VkFormat VertexAttributeFormat(int32_t kind, int32_t count, int32_t channel = -1);

class PipelineCache
{
public:
    // The stored handle, 0 when creation failed (not tried again). Published
    // keys are found without a lock.
    const VkPipeline* Get(const PipelineKey& key, VkDevice device, RenderPassCache& renderPasses);
    // At frame end, on the device's thread.
    void Publish() { m_Cells.Publish(); }
    // Destroys the pipelines of the program (the device's thread, nobody recording).
    void PurgeProgram(const VulkanProgram* program, VkDevice device);
    void DestroyAll(VkDevice device);

    size_t GetPublishedCount() const { return m_Cells.GetPublishedCount(); }
    uint64_t GetCreationCount() const { return m_Cells.GetLockedCreationCount(); }

private:
    using Cells = PublishedCellMap<sizeof(PipelineKey), VkPipeline>;
    Cells m_Cells;
};
