#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

class VulkanBuffer;
struct ConstantBufferRecord;
struct VulkanConstantBufferSet;
struct ConstantUploadCommands;
struct VulkanTexture;

// Shader resources reach the GPU through descriptor sets taken from a growing
// list of pools per command-buffer context; the binding state writes and
// binds only the sets that changed, and rebinds a set with new dynamic
// offsets when only the places of its constant buffers moved.

constexpr uint32_t kDescriptorTypeCount = 11;
constexpr uint32_t kDescriptorSetCount = 8;
constexpr uint32_t kDescriptorBindingCount = 32;

struct DescriptorPoolRecord
{
    VkDescriptorPool pool = nullptr;
    uint32_t used[kDescriptorTypeCount] = {};
    uint32_t setsUsed = 0;
    uint32_t capacity[kDescriptorTypeCount] = {};
    uint32_t maxSets = 0;
};

struct DescriptorPoolList
{
    VkDevice device = nullptr;
    DynamicArray<DescriptorPoolRecord*> pools{kGraphicsDeviceCategory};
    uint32_t current = 0;
};

DescriptorPoolList* CreateDescriptorPoolList(VkDevice device);
// 0 when neither the current pool nor a new one can serve the request.
VkDescriptorSet AllocateDescriptorSet(DescriptorPoolList& list, VkDescriptorSetLayout layout,
                                      const uint32_t* typeCounts);
void ResetDescriptorPools(DescriptorPoolList& list);
void DestroyDescriptorPools(DescriptorPoolList* list);

// A binding word: bits 0..15 the binding, 16..26 the set, 27..31 the stages
// vertex, fragment, tessellation control, tessellation evaluation, geometry.
inline uint32_t BindingOfWord(uint32_t word)
{
    return word & 0xFFFF;
}
inline uint32_t SetOfWord(uint32_t word)
{
    return (word >> 16) & 0x7FF;
}
// The pipeline stages that read a binding; compute without any stage bit.
VkFlags GetBindingStageMask(uint32_t word);

// What a program lays out for the binding state (built with its layouts).
struct DescriptorProgramLayout
{
    VkDescriptorSetLayout setLayouts[kDescriptorSetCount] = {};
    uint32_t bindingTypes[kDescriptorSetCount][kDescriptorBindingCount] = {};
    uint32_t typeCounts[kDescriptorSetCount][kDescriptorTypeCount] = {};
    uint32_t highestBinding[kDescriptorSetCount] = {};
    uint32_t setCount = 0;
    VkPipelineLayout pipelineLayout = nullptr;
};

// The program's own constant buffers and the words they bind at.
struct ProgramConstantBufferBinding
{
    ConstantBufferRecord* buffer;
    uint32_t word;
};

struct DescriptorBindingEntry
{
    // 6 constant buffer, 1 texture, 3 storage image, 7 storage buffer, 0 none.
    int32_t kind = 0;
    VkFlags stageMask = 0;
    void* resource = nullptr;
    // Kind 1: the sampler to use instead of the texture's; kind 6: the buffer
    // of the last written descriptor.
    uint64_t extra = 0;
    // Kind 6: the offset of the last written descriptor.
    uint64_t cachedOffset = 0;
    // Kind 6: the upload buffers' generation when the descriptor was written.
    uint64_t uploadGeneration = 0;
};

struct DescriptorSetState
{
    DescriptorBindingEntry entries[kDescriptorBindingCount];
    VkDescriptorSetLayout layout = nullptr;
    uint32_t highestBinding = 0;
    const uint32_t* typeCounts = nullptr;
    const uint32_t* bindingTypes = nullptr;
    VkDescriptorSet cachedSet = nullptr;
    uint32_t usedMask = 0;
};

union DescriptorInfoRecord
{
    VkDescriptorImageInfo image;
    VkDescriptorBufferInfo buffer;
};

// Reused by every flush.
struct DescriptorUpdateBatch
{
    DynamicArray<uint32_t> dynamicOffsets{kGraphicsDeviceCategory};
    DynamicArray<VkWriteDescriptorSet> writes{kGraphicsDeviceCategory};
    // Image or buffer info of each write, in write order.
    DynamicArray<DescriptorInfoRecord> infos{kGraphicsDeviceCategory};
    DynamicArray<VkDescriptorSet> sets{kGraphicsDeviceCategory};
    DynamicArray<uint32_t> firstOffset{kGraphicsDeviceCategory};
    DynamicArray<uint32_t> offsetCount{kGraphicsDeviceCategory};
    uint32_t firstSet = 0;
};

struct DescriptorBindingState
{
    DescriptorSetState sets[kDescriptorSetCount];
    uint32_t dirtyMask = 0;
    uint32_t setCount = 0;
    VkPipelineLayout pipelineLayout = nullptr;
    int32_t bindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    DescriptorUpdateBatch batch;
    // Sets bound into the command buffer last flushed; another command
    // buffer starts with none bound.
    uint32_t boundMask = 0;
    VkCommandBuffer boundCommandBuffer = nullptr;
    // How often the sets were written and bound, for the tests and the
    // frame statistics.
    uint64_t updateCalls = 0;
    uint64_t bindCalls = 0;
};

DescriptorBindingState* CreateDescriptorBindingState(int32_t bindPoint);
void DestroyDescriptorBindingState(DescriptorBindingState* state);
void ResetDescriptorBindingState(DescriptorBindingState& state);
void ApplyProgramBindings(DescriptorBindingState& state, const DescriptorProgramLayout& layout,
                          const ProgramConstantBufferBinding* constantBuffers, uint32_t constantBufferCount);
// The program's layouts for the next update; the bound entries stay.
void LoadProgramLayout(DescriptorBindingState& state, const DescriptorProgramLayout& layout);
// Binding the same resource again keeps the set's written descriptor set and
// only marks it for the next update; a change makes it written anew.
void BindConstantBufferSlot(DescriptorBindingState& state, ConstantBufferRecord* buffer, uint32_t word);
void BindTextureSlot(DescriptorBindingState& state, VulkanTexture* texture, uint32_t word, VkSampler samplerOverride);
// The texture an update writes into a program's sampled-image binding that
// nothing was bound to (the device's one black texel); null writes nothing.
void SetFallbackSampledTexture(VulkanTexture* texture);
void BindStorageImageSlot(DescriptorBindingState& state, VulkanTexture* texture, uint32_t word);
void BindStorageBufferSlot(DescriptorBindingState& state, VulkanBuffer* buffer, uint32_t word);
void UnbindConstantBuffers(DescriptorBindingState& state, const ConstantBufferRecord* buffer);
void UnbindNonConstantBuffers(DescriptorBindingState& state);
// A texture record that goes away is bound nowhere any more.
void UnbindTexture(DescriptorBindingState& state, const VulkanTexture* texture);
// Takes a storage buffer out of every binding, so that no later update
// writes it once it is gone.
void UnbindStorageBuffer(DescriptorBindingState& state, const VulkanBuffer* buffer);
// A command buffer begins (or begins again, with the same handle): nothing
// is bound in it yet, so every set in use is bound at the next update.
void ForgetBoundDescriptorSets(DescriptorBindingState& state);
// A new recording (the sets written so far came from pools reset with it),
// or the image behind a texture record changed (a set written earlier names
// the old image's view): every set in use is written and bound afresh.
void DropCachedDescriptorSets(DescriptorBindingState& state);
// Marks the sets that hold a constant buffer whose bytes changed since its
// last upload for the next update (the draw prologue): the new upload lies
// elsewhere, so the set is bound again with the new offsets.
void MarkConstantBufferSetsDirty(DescriptorBindingState& state);
// False when a set could not be allocated: the draw or dispatch must be
// skipped (its descriptors would be missing).
bool UpdateAndBindDescriptorSets(DescriptorBindingState& state, VkDevice device, DescriptorPoolList& pools,
                                 VkCommandBuffer commandBuffer, VulkanConstantBufferSet& constantBuffers,
                                 const ConstantUploadCommands& commands);
