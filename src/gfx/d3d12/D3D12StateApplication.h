#pragma once

#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12RootSignatures.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <vector>

class D3D12DescriptorHeap;
struct D3D12PipelineCaches;
struct GraphicsCaps;

// What a render surface gives the binding: its resource, its render-target
// view description (in the linear format) with the sRGB format beside it, its
// depth-stencil view description and its sample count.
struct D3D12SurfaceViews
{
    ID3D12Resource* resource;
    D3D12_RENDER_TARGET_VIEW_DESC renderTargetView;
    uint32_t linearFormat;
    uint32_t srgbFormat;
    D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilView;
    uint32_t sampleCount;
    // The texture the surface belongs to (a render texture), which must not
    // be sampled while it is a target.
    bool hasTexture;
    int32_t textureId;
    // Rectangles on the surface are given bottom-up and flipped with its height.
    bool flipVertically;
    int32_t height;
};

// The bound targets, compared word by word.
struct RenderTargetSet
{
    const D3D12SurfaceViews* colors[8];
    const D3D12SurfaceViews* depth;
    int32_t colorCount;
    int32_t mipLevel;
    // -1 when none.
    int32_t cubeFace;
    int32_t depthSlice;
};

constexpr uint32_t kStateScissorEnabled = 1;
constexpr uint32_t kStateSRGBWrite = 2;

// The state a draw asks for (requested) or a list last received (applied).
struct GraphicsStateBlock
{
    DescriptorLayout layout;
    GraphicsPipelineKey key;
    RenderTargetSet targets;
    int32_t viewport[4];
    int32_t scissor[4];
    int32_t stencilReference;
    uint32_t flags;
    const RootSignatureRecord* rootSignature;
    ID3D12PipelineState* pipelineState;
    bool rebindTargets;

    GraphicsStateBlock() { Reset(); }
    // Everything zero, the cull override -1 and the stencil reference -1.
    void Reset();
    // Forgets what was set (so the next application sets it again) and,
    // unless kept, the targets.
    void Clear(bool keepTargets);
};

struct ComputeStateBlock
{
    DescriptorLayout layout;
    D3D12_SHADER_BYTECODE program;
    const RootSignatureRecord* rootSignature;
    ID3D12PipelineState* pipelineState;
};

// A constant buffer of the device's set: uploaded when changed or never yet.
struct D3D12ConstantBufferRecord
{
    uint32_t size;
    const void* data;
    bool changed;
    uint64_t gpuAddress;
};

// The descriptors a draw binds, per stage; empty entries hold the null
// descriptors and no resource.
struct D3D12StageBindings
{
    D3D12_CPU_DESCRIPTOR_HANDLE srvs[32];
    ID3D12Resource* srvResources[32];
    // Bit i: srvResources[i] is a texture. Textures are read in the shader
    // resource states, which a Vulkan-based runtime keeps in the layout its
    // views are written for (GENERIC_READ it keeps in a general layout);
    // buffers in GENERIC_READ.
    uint32_t srvTextures;
    // Bit i: srvResources[i] is a depth texture.
    uint32_t srvDepthTextures;
    // Bit i: the program's sampler slot i compares depths; without a depth
    // texture at texture slot i the draw reads the default depth texture
    // there (a colour texture's format cannot be compared against).
    uint32_t comparisonSamplers;
    D3D12ConstantBufferRecord* constantBuffers[16];
    D3D12_CPU_DESCRIPTOR_HANDLE samplers[32];
};
struct BindingTables
{
    D3D12StageBindings stages[kD3D12StageCount];
    D3D12_CPU_DESCRIPTOR_HANDLE uavs[8];
    ID3D12Resource* uavResources[8];
};

// What the device lends the lists it records: its caches, its target heaps
// (8 render-target descriptors, 1 depth descriptor), the barrier list of a
// draw and the capabilities.
struct D3D12DrawResources
{
    D3D12PipelineCaches* caches = nullptr;
    D3D12DescriptorHeap* renderTargetHeap = nullptr;
    D3D12DescriptorHeap* depthHeap = nullptr;
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    const GraphicsCaps* caps = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE nullConstantBuffer = {};
    // What a comparison slot without a depth texture reads: a depth texture
    // that passes every comparison, sampled with a comparison sampler (none
    // made: the slot keeps what is bound).
    D3D12_CPU_DESCRIPTOR_HANDLE defaultDepthTexture = {};
    ID3D12Resource* defaultDepthResource = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE comparisonSampler = {};
    // Counted when the frame statistics are on.
    bool countTargetChanges = false;
    uint32_t targetChanges = 0;
};

// Whether the stage's texture slot is a comparison slot without a depth texture,
// which reads the default depth texture through the comparison sampler.
bool ReadsDefaultDepth(const D3D12DrawResources& draw, const D3D12StageBindings& bound, uint32_t slot);

// The stored description with the set's format, face, mip and slice.
D3D12_RENDER_TARGET_VIEW_DESC BuildRenderTargetViewDesc(const D3D12SurfaceViews& surface, const RenderTargetSet& set,
                                                        bool srgbWrite, bool renderToMip);
// The bound targets' formats and the first colour target's sample count (1
// without colour target) into the block's pipeline key.
void FillTargetFormats(GraphicsStateBlock& block);
