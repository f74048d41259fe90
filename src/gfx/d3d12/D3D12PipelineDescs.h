#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

struct GraphicsCaps;

// The input layouts of one vertex layout, one per variant of the pipeline
// key's variant bits.
constexpr int kD3D12InputLayoutVariants = 8;
struct D3D12VertexLayout
{
    D3D12_INPUT_LAYOUT_DESC variants[kD3D12InputLayoutVariants];
};

// Flags of the pipeline key.
constexpr uint32_t kPipelineWindingFlipMask = 0x7;
// The three winding flips: scripts' inverted culling, a mirrored (negatively
// scaled) object, and the projection inverted for a render texture.
constexpr uint32_t kPipelineFlipInvertCulling = 0x1;
constexpr uint32_t kPipelineFlipMirrored = 0x2;
constexpr uint32_t kPipelineFlipProjection = 0x4;
constexpr uint32_t kPipelineWireframe = 0x8;
constexpr uint32_t kPipelineVariantShift = 4;
constexpr uint32_t kPipelineVariantMask = 0x70;
constexpr int32_t kNoCullOverride = -1;

// The key of a graphics pipeline state, compared and hashed as raw bytes: it
// is always built from a zeroed block, and the one gap the pointers leave is
// a field of its own, so that equal states give equal bytes.
struct GraphicsPipelineKey
{
    ID3D12RootSignature* rootSignature;
    // Vertex, pixel, geometry, hull, domain; null for a stage without program.
    const D3D12_SHADER_BYTECODE* programs[5];
    uint32_t renderTargetFormats[8];
    uint32_t depthFormat;
    uint32_t padding;
    const D3D12VertexLayout* vertexLayout;
    const BlendStateDescription* blendState;
    const RasterStateDescription* rasterState;
    const DepthStateDescription* depthState;
    const StencilStateDescription* stencilState;
    uint32_t sampleCount;
    int32_t primitiveType;
    float depthBias;
    float slopeScaledDepthBias;
    int32_t cullOverride;
    uint32_t flags;
};
static_assert(sizeof(GraphicsPipelineKey) == 152, "a gap in the key would hold stray bytes");

// The engine's primitive kinds and cull modes on the API's.
D3D12_PRIMITIVE_TOPOLOGY_TYPE GetPrimitiveTopologyType(int32_t primitiveType);
D3D12_PRIMITIVE_TOPOLOGY GetPrimitiveTopology(int32_t primitiveType, bool patches);

D3D12_BLEND_DESC DefaultBlendDesc();
D3D12_BLEND_DESC BuildBlendDesc(const GraphicsPipelineKey& key, const GraphicsCaps& caps);
D3D12_RASTERIZER_DESC BuildRasterizerDesc(const GraphicsPipelineKey& key);
D3D12_DEPTH_STENCIL_DESC BuildDepthStencilDesc(const GraphicsPipelineKey& key);
D3D12_GRAPHICS_PIPELINE_STATE_DESC BuildGraphicsPipelineDesc(const GraphicsPipelineKey& key, const GraphicsCaps& caps);

// Null (logged with the result) when the device refuses the description.
ID3D12PipelineState* CreateGraphicsPipelineState(const GraphicsPipelineKey& key);
ID3D12PipelineState* CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc);

// Bits per element of a DXGI format (0 for an unknown one): the shared table
// of gfx/d3d (DxgiFormatSizes.h), whose DXGI declarations cannot share a
// translation unit with vkd3d's, so it is declared here by number.
uint32_t FormatBitsPerPixel(uint32_t dxgiFormat);
