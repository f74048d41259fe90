#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/StateObjectCache.h"
#include "math/Rect.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <array>

class PipelineStateRecord;
class VulkanProgram;
struct VertexChannelLayout;
struct VulkanVertexLayout;

// The device's state objects and vertex layouts: equal descriptions give
// the same handle for the life of the device, shared by every recording
// context (found without a lock once published at frame end).
class VulkanStateObjects
{
public:
    ~VulkanStateObjects();
    StateObjectCache states;
    // Null for a layout that takes a reserved byte pattern.
    const VulkanVertexLayout* GetVertexLayout(const VertexChannelLayout& layout);
    // The same, remembering the last answer of the calling context.
    const VulkanVertexLayout* GetVertexLayout(const VertexChannelLayout& layout, VertexChannelLayout& lastLayout,
                                              const VulkanVertexLayout*& lastAnswer)
    {
        if (lastAnswer && std::memcmp(&lastLayout, &layout, sizeof(layout)) == 0)
            return lastAnswer;
        lastAnswer = GetVertexLayout(layout);
        lastLayout = layout;
        return lastAnswer;
    }
    void Publish();
    // The vertex declaration a mesh keeps for its draws: a copy of the channel
    // layout held for the life of the device, the same for equal layouts.
    const VertexChannelLayout* HoldDeclaration(const VertexChannelLayout& layout);

private:
    std::mutex m_DeclarationLock;
    std::map<std::array<uint8_t, sizeof(VertexChannelLayout)>, std::unique_ptr<VertexChannelLayout>> m_Declarations;
    PublishedCellMap<sizeof(VertexChannelLayout::Channel) * kVertexChannelCount, VulkanVertexLayout> m_Layouts;
};

// What the current command buffer already has of the dynamic state and the
// pipeline, so a draw records only what changed. An unset value always
// differs from the desired one.
constexpr size_t kPipelineKeyBytes = 112;

struct DrawStateCache
{
    RectInt viewport = {-1, -1, -1, -1};
    RectInt scissor = {-1, -1, -1, -1};
    int32_t stencilReference = -1;
    uint32_t stateFlag = 0;
    VkPipeline boundPipeline = nullptr;
    // The key the bound pipeline was found for: an equal key needs no look-up.
    alignas(8) uint8_t boundKey[kPipelineKeyBytes] = {};
    // The vertex streams (and the default buffer after them) and the index
    // buffer bound.
    VkBuffer vertexBuffers[9] = {};
    VkDeviceSize vertexOffsets[9] = {};
    VkBuffer indexBuffer = nullptr;
    // The recording the values were applied to.
    VkCommandBuffer commandBuffer = nullptr;
    uint64_t beginCount = 0;
};

// Forgets what was applied (a new command buffer, new render targets, an
// interrupted render pass).
void ResetDrawState(DrawStateCache& applied);

// Binds the vertex buffer at the binding unless it is bound there already.
void BindVertexBuffer(DrawStateCache& applied, VkCommandBuffer commandBuffer, uint32_t binding, VkBuffer buffer,
                      VkDeviceSize offset);
void BindIndexBuffer(DrawStateCache& applied, VkCommandBuffer commandBuffer, VkBuffer buffer);

// Records the scissor, the viewport, the stencil reference and the pipeline
// where they differ from what the command buffer has.
void ApplyDynamicState(DrawStateCache& applied, VkCommandBuffer commandBuffer, const PipelineStateRecord& desired,
                       VkPipeline pipeline);

// Binds the record's random-write images and compute buffers at the
// program's bindings; false (logged) for a binding past the set's 32.
bool BindRandomWriteSlots(PipelineStateRecord& record, const VulkanProgram& program);

// Engine program kinds 0..5 name these stage slots of a program.
constexpr int32_t kProgramKindStageSlots[6] = {5, 0, 1, 4, 2, 3};
// The stage whose program SetGpuPrograms reads.
constexpr int32_t kVulkanGpuProgramStage = 1;
