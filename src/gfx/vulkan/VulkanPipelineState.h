#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanDescriptors.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanRenderTargets.h"

#include <cstdint>

struct DeviceTextureBinding;
struct VulkanResourceFactory;
class VulkanProgram;

// A random-write target: an image or a compute buffer, 0 kind when free.
struct RandomWriteSlot
{
    int32_t kind = 0;
    void* object = nullptr;
};
constexpr int32_t kRandomWriteImage = 1;
constexpr int32_t kRandomWriteBuffer = 2;

// Everything a draw needs besides the command buffer: the key pipelines are
// made from, the viewport, scissor and stencil reference the draw prologue
// applies, the descriptor binding state and the random-write slots. None of
// the setters records a command.
class PipelineStateRecord
{
public:
    PipelineStateRecord();
    PipelineStateRecord(const PipelineStateRecord&) = delete;
    PipelineStateRecord& operator=(const PipelineStateRecord&) = delete;

    void SetBlendStateHandle(const BlendStateDescription* handle) { key.blendState = handle; }
    void SetRasterStateHandle(const RasterStateDescription* handle) { key.rasterState = handle; }
    void SetDepthStateHandle(const DepthStateDescription* handle) { key.depthState = handle; }
    void SetStencilStateHandle(const StencilStateDescription* handle, int32_t reference)
    {
        key.stencilState = handle;
        stencilReference = reference;
    }
    // Bit 0..3 of the key flags; whether it changed (bit 2 answers false).
    bool SetKeyFlag(uint32_t bit, uint32_t value);
    void SetCullOverride(int8_t value) { key.cullOverride = value; }
    void SetDepthBiasOffsets(float constant, float slope)
    {
        key.depthBiasOffset = constant;
        key.slopeBiasOffset = slope;
    }
    void SetTopology(int8_t topology) { key.topology = topology; }
    bool SetStateFlag1(uint32_t value);
    void SetVertexStreams(const VertexBufferStream* streams, uint32_t count, const VulkanVertexLayout* layout);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void DisableScissor();
    void SetRenderPassKeyFromTargets(const VulkanRenderSetup& setup);
    void ReapplyRenderTargets();
    // Engine program kinds 0..5 name stage slots 5, 0, 1, 4, 2, 3.
    bool HasProgramStage(int32_t kind) const;
    void SetProgramTextures(int32_t count, const DeviceTextureBinding* bindings);
    void SetRandomWriteImage(int32_t slot, int32_t textureId);
    // Frees every slot that holds the object.
    void ClearRandomWriteObject(const void* object);
    void SetRandomWriteBuffer(int32_t slot, int32_t bufferKey, VulkanResourceFactory& factory);
    void ClearRandomWriteSlots();
    uint8_t HasPendingRandomWrites() const { return randomWritePending; }
    // The program's layouts must exist (it was laid out) for its bindings
    // to load.
    void SetPrograms(VulkanProgram* program, const void* parameters,
                     const ProgramConstantBufferBinding* constantBuffers, uint32_t constantBufferCount);

    RectInt viewport = {};
    RectInt scissor = {};
    VulkanProgram* program = nullptr;
    const void* programParameters = nullptr;
    PipelineKey key;
    VulkanRenderSetup targets;
    DescriptorBindingState* descriptors = nullptr;
    RandomWriteSlot randomWrites[8];
    uint8_t randomWritePending = 0;
    RectInt desiredViewport = {};
    RectInt desiredScissor = {};
    int32_t stencilReference = -1;
    // Bit 0 scissoring on; bit 1 a further state flag.
    uint32_t flags = 0;

    ~PipelineStateRecord();

private:
    RectInt Flipped(const RectInt& rect) const;
};
