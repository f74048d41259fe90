#pragma once

#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class VulkanBuffer;
struct VulkanBufferFactory;

// A compute shader: one SPIR-V module, with the descriptor-set layouts and
// the pipeline built on its first dispatch from the descriptors bound then.
class VulkanComputeProgram
{
public:
    explicit VulkanComputeProgram(VkDevice device) : device(device) {}
    // Waits until the device is idle: a dispatch may still run the pipeline.
    ~VulkanComputeProgram();
    VulkanComputeProgram(const VulkanComputeProgram&) = delete;
    VulkanComputeProgram& operator=(const VulkanComputeProgram&) = delete;

    VkDevice device;
    std::vector<uint8_t> code;
    VkShaderModule module = nullptr;
    VkPipeline pipeline = nullptr;
    DescriptorProgramLayout layout;
};

// Null (logged) when the module cannot be made.
VulkanComputeProgram* CreateComputeProgram(VkDevice device, const uint8_t* code, size_t size);
void DestroyComputeProgram(VulkanComputeProgram*& program);
// The program's pipeline, made on first use from the binding state's bound
// descriptors (which fix the layouts for good); 0 (logged) on failure.
VkPipeline EnsureComputePipeline(VulkanComputeProgram& program, const DescriptorBindingState& state);
// Hands the program's layouts to the binding state for its next update.
void ApplyComputeLayout(DescriptorBindingState& state, const VulkanComputeProgram& program);

// Compute-buffer flags.
constexpr uint32_t kComputeBufferCounterFlags = 0x2 | 0x4;
constexpr uint32_t kComputeBufferIndirectFlag = 0x100;

// A storage buffer with an optional 4-byte counter, registered under the
// engine's buffer id; also the argument buffer of indirect draws and
// dispatches when made with the indirect flag.
class VulkanComputeBuffer final : public VulkanResource
{
public:
    VulkanComputeBuffer() : VulkanResource(nullptr) {}
    // Releases both buffers through the deferred release.
    ~VulkanComputeBuffer() override;

    uint32_t flags = 0;
    uint64_t size = 0;
    VulkanBuffer* storage = nullptr;
    VulkanBuffer* counter = nullptr;
};

// Null (logged) when a buffer cannot be had.
VulkanComputeBuffer* CreateComputeBuffer(const VulkanBufferFactory& factory, uint64_t size, uint32_t flags);
// The storage buffer behind a registered compute resource; null otherwise.
VulkanBuffer* GetComputeStorage(VulkanResource* resource);
// The buffer indirect commands may read; null for a buffer made without
// the indirect flag.
VulkanBuffer* GetIndirectArguments(VulkanResource* resource);
