#pragma once

#include "gfx/device/DeviceProgram.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstddef>
#include <cstdint>

class DeviceProgramParameters;
class PipelineCache;
struct ConstantBufferRecord;
struct VulkanConstantBufferSet;
struct ValueParameter;

// A GPU program of the Vulkan device: up to five SPIR-V stage modules from
// one program blob, and the descriptor-set and pipeline layouts built from
// its parameters when it is first applied.

constexpr int32_t kVulkanProgramStageCount = 5;
// The entry point of every stage module (what glslang writes).
constexpr const char* kVulkanShaderEntryPoint = "main";
// A blob this small holds no stage table: the program is empty.
constexpr size_t kVulkanEmptyProgramBlobSize = 43;
constexpr int kVulkanLogModuleFailedLine = 20;
constexpr int kVulkanLogLayoutRefusedLine = 21;
constexpr int kVulkanLogPipelineLayoutLine = 22;

// Vulkan stage bits by module index: vertex, fragment, tessellation control,
// tessellation evaluation, geometry.
constexpr uint32_t kVulkanStageBits[kVulkanProgramStageCount] = {0x1, 0x10, 0x2, 0x4, 0x8};

enum VulkanBindingKind : int32_t
{
    kVulkanBindingConstantBuffer,
    kVulkanBindingComputeBuffer,
    kVulkanBindingTexture,
    kVulkanBindingRandomWrite,
};

// One resource a program reads, with its binding word (binding, set and
// stage bits); a random-write target also has its slot word, whose bit 31
// makes it a storage buffer.
struct VulkanProgramBinding
{
    VulkanBindingKind kind;
    uint32_t word;
    uint32_t slotWord;
};

class VulkanProgram final : public DeviceProgram
{
public:
    VulkanProgram(VkDevice device, const VkShaderModule* modules, uint32_t programWord);
    // An empty program: no modules, no layouts.
    explicit VulkanProgram(VkDevice device);
    ~VulkanProgram() override;

    // Builds the set layouts and the pipeline layout once; false (logged, and
    // the program is then unusable) for a set above 7 or a binding above 31,
    // or when a layout cannot be made. Constant buffers take plain uniform
    // buffers instead of dynamic ones where the vendor needs them.
    bool LayOut(const VulkanProgramBinding* bindings, uint32_t count, bool plainUniformBuffers);
    // The bindings of the device layer's parameter description, in the order
    // constant buffers, compute buffers, textures, random-write targets.
    bool LayOut(const DeviceProgramParameters& parameters, bool plainUniformBuffers);

    // The constant buffers of the six built-in parameters that the program
    // reads, found by key (their description is the key: byte size << 16 |
    // buffer id); a slot whose buffer the set lacks stays unresolved.
    void ResolveBuiltinConstantBuffers(const BuiltinProgramParameterBlock& builtins, const VulkanConstantBufferSet& set);

    const uint32_t* GetTypeCounts(uint32_t set) const { return layout.typeCounts[set & 7]; }
    const uint32_t* GetBindingTypes(uint32_t set) const { return layout.bindingTypes[set & 7]; }
    bool HasModule(int32_t index) const { return index >= 0 && index < kVulkanProgramStageCount && modules[index]; }
    // Draws with a program that could not be laid out are skipped.
    bool IsUsable() const { return laidOut && usable; }

    VkDevice device;
    bool isEmpty = false;
    VkShaderModule modules[kVulkanProgramStageCount] = {};
    VkPipelineShaderStageCreateInfo stages[kVulkanProgramStageCount] = {};
    DescriptorProgramLayout layout;
    uint32_t bindingCount[kDescriptorSetCount] = {};
    uint32_t randomWriteBindings[8] = {};
    bool laidOut = false;
    bool usable = true;
    uint32_t inputMask = 0;
    uint32_t programWord = 0;
    ConstantBufferRecord* builtinBuffers[6] = {};
    // Byte offsets of the six built-in matrices in their buffers; -1 unread.
    int32_t builtinOffsets[6] = {-1, -1, -1, -1, -1, -1};
};

// Null after one log line when a stage's code lies outside the blob, does
// not decode, or its module cannot be made (the modules made so far go).
VulkanProgram* CreateVulkanProgram(VkDevice device, const uint8_t* blob, size_t size);
// 0 (logged) on failure; code of any alignment is accepted.
VkShaderModule CreateShaderModule(VkDevice device, const void* code, size_t size);

// Writes one packed value (count elements from source) into a constant
// buffer at the parameter's byte offset, in the layout the shaders read:
// matrices 64 bytes each, scalars and vectors on a 16-byte array stride,
// integers converted element by element. Answers the source bytes used; a
// value outside the buffer is refused.
uint32_t WriteProgramValue(ConstantBufferRecord& record, const ValueParameter& parameter, uint32_t count,
                           const uint8_t* source);

class GraphicsDevice;
class PipelineStateRecord;
struct VulkanResourceFactory;

// The program's parameter application over a prepared value stream (the
// value block of parameters outside any constant buffer, one block per
// constant buffer, the texture block, the compute-buffer block): values go
// into the constant buffers found by key in the set (the buffer id in the
// low 16 bits, the byte size in the high ones), textures to the device,
// compute buffers to their bindings. A stream that ends early stops the
// walk; false then.
bool ApplyProgramParameters(const DeviceProgramParameters& parameters, const uint8_t* stream, size_t size,
                            VulkanConstantBufferSet& constantBuffers, GraphicsDevice* device, int32_t programKind,
                            PipelineStateRecord* record, VulkanResourceFactory* factory);

// Destroyed by the release queue once the GPU has finished with the frame
// that last used it: first its pipelines leave the cache, then it goes.
class VulkanProgramRelease final : public VulkanResource
{
public:
    VulkanProgramRelease(DeferredReleaseQueue* queue, VulkanProgram* program, PipelineCache* cache)
        : VulkanResource(queue), m_Program(program), m_Cache(cache)
    {
    }
    ~VulkanProgramRelease() override;

private:
    VulkanProgram* m_Program;
    PipelineCache* m_Cache;
};
