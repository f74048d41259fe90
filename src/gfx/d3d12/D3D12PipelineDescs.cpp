/*
 * Turns a graphics pipeline key into a Direct3D 12 pipeline description and creates pipeline
 * states from it, mapping the engine's numbers through fixed tables. BuildGraphicsPipelineDesc
 * joins the blend, raster and depth-stencil parts made by their own builders with the key's
 * programs, input layout and formats, and CreateGraphicsPipelineState hands the result to the
 * device. D3D12PipelineCaches connects these creators to its caches of root signatures, graphics
 * pipelines and compute pipelines, and drops pipelines by the address of a program that goes away.
 * The description takes over pointers from the key, so what they point to must live until the
 * pipeline is created.
 */
#include "gfx/d3d12/D3D12PipelineDescs.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/device/GraphicsCaps.h"

#include <cstring>

namespace
{

// Engine blend factors: zero, one, destination colour, source colour, one
// minus destination colour, source alpha, one minus source colour,
// destination alpha, one minus destination alpha, saturated source alpha,
// one minus source alpha.
constexpr D3D12_BLEND kColorFactors[11] = {
    D3D12_BLEND_ZERO,           D3D12_BLEND_ONE,       D3D12_BLEND_DEST_COLOR,     D3D12_BLEND_SRC_COLOR,
    D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_COLOR,  D3D12_BLEND_DEST_ALPHA,
    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_INV_SRC_ALPHA};
// The alpha channel cannot take colour factors: they read as their alpha.
constexpr D3D12_BLEND kAlphaFactors[11] = {
    D3D12_BLEND_ZERO,           D3D12_BLEND_ONE,       D3D12_BLEND_DEST_ALPHA,     D3D12_BLEND_SRC_ALPHA,
    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA,  D3D12_BLEND_DEST_ALPHA,
    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_INV_SRC_ALPHA};
// Add, subtract, reverse subtract, min, max; the advanced operations have no
// counterpart and add.
constexpr D3D12_BLEND_OP kOperations[5] = {D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_SUBTRACT,
                                           D3D12_BLEND_OP_REV_SUBTRACT, D3D12_BLEND_OP_MIN, D3D12_BLEND_OP_MAX};
// Operations 5 to 20 are the sixteen logic operations. Subtracting 5 gives the D3D12_LOGIC_OP
// value: 5 becomes 0 (clear), 11 becomes 6 (and), 20 becomes 15 (or inverted).
constexpr int kFirstLogicOperation = 5;
constexpr int kLastLogicOperation = 20;
// Engine comparisons: 0 disabled (always), never, less, equal, less-equal,
// greater, not-equal, greater-equal, always. Depth is stored reversed, so the
// depth table swaps the directions.
constexpr D3D12_COMPARISON_FUNC kDepthComparisons[9] = {
    D3D12_COMPARISON_FUNC_ALWAYS,        D3D12_COMPARISON_FUNC_NEVER,     D3D12_COMPARISON_FUNC_GREATER,
    D3D12_COMPARISON_FUNC_EQUAL,         D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_LESS,
    D3D12_COMPARISON_FUNC_NOT_EQUAL,     D3D12_COMPARISON_FUNC_LESS_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS};
// Stencil values are not reversed as depth is, so the directions stay: engine value 2 is LESS here
// but GREATER in the depth table.
constexpr D3D12_COMPARISON_FUNC kStencilComparisons[9] = {
    D3D12_COMPARISON_FUNC_ALWAYS,    D3D12_COMPARISON_FUNC_NEVER,         D3D12_COMPARISON_FUNC_LESS,
    D3D12_COMPARISON_FUNC_EQUAL,     D3D12_COMPARISON_FUNC_LESS_EQUAL,    D3D12_COMPARISON_FUNC_GREATER,
    D3D12_COMPARISON_FUNC_NOT_EQUAL, D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS};
// Keep, zero, replace, increment and decrement saturated, invert, increment
// and decrement wrapping.
constexpr D3D12_STENCIL_OP kStencilOperations[8] = {
    D3D12_STENCIL_OP_KEEP,   D3D12_STENCIL_OP_ZERO, D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_INCR_SAT,
    D3D12_STENCIL_OP_DECR_SAT, D3D12_STENCIL_OP_INVERT, D3D12_STENCIL_OP_INCR, D3D12_STENCIL_OP_DECR};
// Triangles, triangle strip, quads (drawn as triangles), lines, line strip,
// points.
constexpr D3D12_PRIMITIVE_TOPOLOGY_TYPE kTopologyTypes[6] = {
    D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
    D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE,
    D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE,     D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT};
// Indexed like kTopologyTypes, and the two must agree entry by entry: Direct3D 12 wants the
// topology set on the command list to be of the type the pipeline was built for.
constexpr D3D12_PRIMITIVE_TOPOLOGY kTopologies[6] = {
    D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
    D3D_PRIMITIVE_TOPOLOGY_LINELIST,     D3D_PRIMITIVE_TOPOLOGY_LINESTRIP,     D3D_PRIMITIVE_TOPOLOGY_POINTLIST};
// With a tessellation stage: as many control points as the primitive has
// corners.
constexpr D3D12_PRIMITIVE_TOPOLOGY kPatchTopologies[6] = {
    D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST,
    D3D_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST,
    D3D_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST, D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST};

// Reads a table with an engine number that may be out of range; such a number takes the fallback
// entry instead. The sign is tested before the cast, as a negative value would turn into a huge
// index. The fallback itself is not checked and must be below N. With the nine depth comparisons
// and fallback 8, a value of 9 or -1 reads entry 8, ALWAYS.
template <typename T, size_t N> T Lookup(const T (&table)[N], int value, size_t fallback = 0)
{
    return table[value >= 0 && size_t(value) < N ? size_t(value) : fallback];
}

// A logic operation also ends here when the device lacks logic blending or the targets are
// separate; being 5 or more, it adds.
D3D12_BLEND_OP Operation(int value)
{
    return value >= 0 && value < 5 ? kOperations[value] : D3D12_BLEND_OP_ADD;
}

// The engine's mask runs the other way round from the API's: red is its bit 8 and alpha its bit 1,
// while D3D12 has red at 1 and alpha at 8. So 12 (red and green) becomes 3, and 15 stays 15. Bits
// above the low four are dropped.
uint8_t ConvertWriteMask(uint8_t engine)
{
    uint8_t mask = 0;
    if (engine & 8)
        mask |= D3D12_COLOR_WRITE_ENABLE_RED;
    if (engine & 4)
        mask |= D3D12_COLOR_WRITE_ENABLE_GREEN;
    if (engine & 2)
        mask |= D3D12_COLOR_WRITE_ENABLE_BLUE;
    if (engine & 1)
        mask |= D3D12_COLOR_WRITE_ENABLE_ALPHA;
    return mask;
}

// 1 culls front faces and 2 back faces; every other value culls nothing.
D3D12_CULL_MODE CullMode(int32_t engine)
{
    return engine == 1 ? D3D12_CULL_MODE_FRONT : engine == 2 ? D3D12_CULL_MODE_BACK : D3D12_CULL_MODE_NONE;
}

// A stage without a program is a null pointer with length 0, which the API reads as an absent
// stage. Only the descriptor is copied, not the bytecode it points to.
D3D12_SHADER_BYTECODE Program(const D3D12_SHADER_BYTECODE* program)
{
    return program ? *program : D3D12_SHADER_BYTECODE{nullptr, 0};
}

// Unknown operations fall back to entry 0, keep, and an unknown comparison to entry 8, always, so
// a bad value neither changes the stencil nor rejects a pixel.
D3D12_DEPTH_STENCILOP_DESC Face(const StencilStateDescription::Face& face)
{
    D3D12_DEPTH_STENCILOP_DESC out;
    out.StencilFailOp = Lookup(kStencilOperations, face.failOperation);
    out.StencilDepthFailOp = Lookup(kStencilOperations, face.depthFailOperation);
    out.StencilPassOp = Lookup(kStencilOperations, face.passOperation);
    out.StencilFunc = Lookup(kStencilComparisons, face.function, 8);
    return out;
}

} // namespace

D3D12_PRIMITIVE_TOPOLOGY_TYPE GetPrimitiveTopologyType(int32_t primitiveType)
{
    return Lookup(kTopologyTypes, primitiveType);
}

// The patches argument has to match the pipeline in use, which is of patch type once it has a hull
// or domain program. Quads (2) give a list of 4-control-point patches with it and a triangle list
// without.
D3D12_PRIMITIVE_TOPOLOGY GetPrimitiveTopology(int32_t primitiveType, bool patches)
{
    return patches ? Lookup(kPatchTopologies, primitiveType) : Lookup(kTopologies, primitiveType);
}

D3D12_BLEND_DESC DefaultBlendDesc()
{
    D3D12_BLEND_DESC desc = {};
    // All eight targets are filled, though the API reads only the first while
    // IndependentBlendEnable is false, as it is here.
    for (D3D12_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget)
    {
        target.SrcBlend = D3D12_BLEND_ONE;
        target.DestBlend = D3D12_BLEND_ZERO;
        target.BlendOp = D3D12_BLEND_OP_ADD;
        target.SrcBlendAlpha = D3D12_BLEND_ONE;
        target.DestBlendAlpha = D3D12_BLEND_ZERO;
        target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
        target.LogicOp = D3D12_LOGIC_OP_NOOP;
        target.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    }
    return desc;
}

D3D12_BLEND_DESC BuildBlendDesc(const GraphicsPipelineKey& key, const GraphicsCaps& caps)
{
    const BlendStateDescription* state = key.blendState;
    if (!state)
        return DefaultBlendDesc();
    D3D12_BLEND_DESC desc = {};
    desc.AlphaToCoverageEnable = state->alphaToMask != 0;
    const BlendStateDescription::Target& first = state->targets[0];
    const bool separate = state->separateTargets != 0;
    // Logic operations are decided by the first target's colour operation alone. The API allows
    // them only without independent blending, hence the test for separate targets.
    if (first.colorOperation >= kFirstLogicOperation && first.colorOperation <= kLastLogicOperation && !separate &&
        caps.supportsLogicBlendOps)
    {
        // The sixteen logic operations come in the API's own order.
        desc.IndependentBlendEnable = false;
        D3D12_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
        target.LogicOpEnable = true;
        // The API refuses a target with both blending and a logic operation enabled.
        target.BlendEnable = false;
        target.LogicOp = D3D12_LOGIC_OP(first.colorOperation - kFirstLogicOperation);
        target.RenderTargetWriteMask = ConvertWriteMask(first.writeMask);
        return desc;
    }
    // Without device support for independent blending, separate targets fall back to the first
    // target's state for all render targets.
    desc.IndependentBlendEnable = separate && caps.supportsIndependentBlend;
    const int count = desc.IndependentBlendEnable ? 8 : 1;
    for (int i = 0; i < count; ++i)
    {
        const BlendStateDescription::Target& in = state->targets[i];
        D3D12_RENDER_TARGET_BLEND_DESC& out = desc.RenderTarget[i];
        // Source times one plus destination times zero, in colour and alpha, is a plain overwrite,
        // so blending can be switched off with the same picture. All six values must match: an
        // alpha operation of 1 alone keeps blending on.
        const bool passThrough = in.sourceColor == 1 && in.destinationColor == 0 && in.sourceAlpha == 1 &&
                                 in.destinationAlpha == 0 && in.colorOperation == 0 && in.alphaOperation == 0;
        out.BlendEnable = !passThrough;
        // An unknown source factor reads as one and an unknown destination factor as zero, which
        // together also make an overwrite under add.
        out.SrcBlend = Lookup(kColorFactors, in.sourceColor, 1);
        out.DestBlend = Lookup(kColorFactors, in.destinationColor, 0);
        out.SrcBlendAlpha = Lookup(kAlphaFactors, in.sourceAlpha, 1);
        out.DestBlendAlpha = Lookup(kAlphaFactors, in.destinationAlpha, 0);
        out.BlendOp = Operation(in.colorOperation);
        out.BlendOpAlpha = Operation(in.alphaOperation);
        out.RenderTargetWriteMask = ConvertWriteMask(in.writeMask);
    }
    return desc;
}

D3D12_RASTERIZER_DESC BuildRasterizerDesc(const GraphicsPipelineKey& key)
{
    D3D12_RASTERIZER_DESC desc = {};
    // Set by hand, because the zeroed description would switch depth clipping off. It holds for
    // both paths below.
    desc.DepthClipEnable = true;
    const RasterStateDescription* state = key.rasterState;
    // Without a raster state the key's wireframe bit, cull override, winding flips and biases have
    // no effect.
    if (!state)
    {
        desc.FillMode = D3D12_FILL_MODE_SOLID;
        desc.CullMode = D3D12_CULL_MODE_NONE;
        return desc;
    }
    desc.FillMode = (key.flags & kPipelineWireframe) ? D3D12_FILL_MODE_WIREFRAME : D3D12_FILL_MODE_SOLID;
    // Only -1 means no override. An override of 0 is a real one and turns culling off even when
    // the state culls back faces.
    desc.CullMode = CullMode(key.cullOverride != kNoCullOverride ? key.cullOverride : state->cullMode);
    // Each winding flip mirrors the picture once: two cancel.
    const uint32_t flips = __builtin_popcount(key.flags & kPipelineWindingFlipMask);
    // Flags 0x5 hold two flips and leave clockwise faces in front; 0x7 holds three and makes
    // counter-clockwise faces the front. A state whose cull mode is 0 keeps clockwise fronts
    // whatever the flips.
    desc.FrontCounterClockwise = state->cullMode != 0 && (flips & 1) != 0;
    // Depth is stored reversed, so the bias pulls the other way.
    desc.DepthBias = INT(-(double(state->depthBias) + double(key.depthBias)));
    // Zero means that the bias is not clamped.
    desc.DepthBiasClamp = 0.0f;
    desc.SlopeScaledDepthBias = -(state->slopeScaledDepthBias + key.slopeScaledDepthBias);
    desc.MultisampleEnable = true;
    return desc;
}

D3D12_DEPTH_STENCIL_DESC BuildDepthStencilDesc(const GraphicsPipelineKey& key)
{
    D3D12_DEPTH_STENCIL_DESC desc = {};
    // These are the values for a key with neither state: both tests are off, and the faces hold
    // valid operations that change nothing.
    desc.DepthEnable = false;
    desc.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    desc.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
    desc.StencilEnable = false;
    desc.StencilReadMask = 0xff;
    desc.StencilWriteMask = 0xff;
    const D3D12_DEPTH_STENCILOP_DESC keep = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                             D3D12_COMPARISON_FUNC_ALWAYS};
    desc.FrontFace = keep;
    desc.BackFace = keep;
    if (const DepthStateDescription* depth = key.depthState)
    {
        // The presence of a depth state enables the test, even if its comparison is always:
        // Direct3D 12 writes no depth while the test is disabled, so depthWrite would be lost.
        // Stencil differs in having a flag of its own.
        desc.DepthEnable = true;
        desc.DepthWriteMask = depth->depthWrite ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = Lookup(kDepthComparisons, depth->depthFunction, 8);
    }
    if (const StencilStateDescription* stencil = key.stencilState)
    {
        desc.StencilEnable = stencil->enabled != 0;
        desc.StencilReadMask = stencil->readMask;
        desc.StencilWriteMask = stencil->writeMask;
        desc.FrontFace = Face(stencil->front);
        desc.BackFace = Face(stencil->back);
    }
    return desc;
}

// The key's pointers are taken over without adding references. The key must hold a live root
// signature and live programs while the description is in use.
D3D12_GRAPHICS_PIPELINE_STATE_DESC BuildGraphicsPipelineDesc(const GraphicsPipelineKey& key, const GraphicsCaps& caps)
{
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
    desc.pRootSignature = key.rootSignature;
    desc.VS = Program(key.programs[0]);
    desc.PS = Program(key.programs[1]);
    desc.GS = Program(key.programs[2]);
    desc.HS = Program(key.programs[3]);
    desc.DS = Program(key.programs[4]);
    desc.BlendState = BuildBlendDesc(key, caps);
    // Every sample is covered; the zero left by the initialiser would mask out all drawing.
    desc.SampleMask = 0xffffffffu;
    desc.RasterizerState = BuildRasterizerDesc(key);
    desc.DepthStencilState = BuildDepthStencilDesc(key);
    // The three variant bits pick one of the layout's eight variants, so the index cannot leave
    // the array: flags 0x38 mean wireframe with variant 3. Without a vertex layout the input
    // layout stays empty, for programs that read no vertex buffers.
    if (key.vertexLayout)
        desc.InputLayout =
            key.vertexLayout->variants[(key.flags & kPipelineVariantMask) >> kPipelineVariantShift];
    desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    // Must test the same stages as the topology chosen at draw time: a hull or domain program
    // makes the API demand the patch type, whatever the key's primitive type.
    const bool tessellated = key.programs[3] || key.programs[4];
    desc.PrimitiveTopologyType =
        tessellated ? D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH : GetPrimitiveTopologyType(key.primitiveType);
    UINT targets = 0;
    for (int i = 0; i < 8; ++i)
    {
        // The key holds DXGI format numbers, so a cast is enough; 0 is DXGI_FORMAT_UNKNOWN, a slot
        // without a target.
        desc.RTVFormats[i] = DXGI_FORMAT(key.renderTargetFormats[i]);
        if (key.renderTargetFormats[i])
            ++targets;
    }
    desc.NumRenderTargets = targets;
    desc.DSVFormat = DXGI_FORMAT(key.depthFormat);
    desc.SampleDesc.Count = key.sampleCount;
    desc.SampleDesc.Quality = 0;
    desc.NodeMask = 0;
    desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    return desc;
}

// The caller owns the one reference of the returned state. Having no device gives null without a
// log line.
ID3D12PipelineState* CreateGraphicsPipelineState(const GraphicsPipelineKey& key)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = BuildGraphicsPipelineDesc(key, GetGraphicsCaps());
    ID3D12PipelineState* state = nullptr;
    const HRESULT result = device->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                               reinterpret_cast<void**>(&state));
    if (!D3D12Succeeded(result))
    {
        LogFormat("Direct3D 12: a graphics pipeline state cannot be created (0x%08x)\n", uint32_t(result));
        return nullptr;
    }
    return state;
}

ID3D12PipelineState* CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    ID3D12PipelineState* state = nullptr;
    const HRESULT result = device->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                              reinterpret_cast<void**>(&state));
    if (!D3D12Succeeded(result))
    {
        LogFormat("Direct3D 12: a compute pipeline state cannot be created (0x%08x)\n", uint32_t(result));
        return nullptr;
    }
    return state;
}

namespace
{

RootSignatureRecord* CreateRootSignatureEntry(const DescriptorLayout& layout)
{
    return CreateRootSignatureRecord(layout);
}
void ReleaseRootSignatureEntry(RootSignatureRecord* record)
{
    DestroyRootSignatureRecord(record);
}
ID3D12PipelineState* CreateGraphicsEntry(const GraphicsPipelineKey& key)
{
    return CreateGraphicsPipelineState(key);
}
ID3D12PipelineState* CreateComputeEntry(const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc)
{
    return CreateComputePipelineState(desc);
}
// Gives back the reference that creation returned; the graphics and compute caches share this
// function.
void ReleasePipelineEntry(ID3D12PipelineState* state)
{
    state->Release();
}

} // namespace

// Each cache gets its creator and the matching release function, so an entry is always released by
// the counterpart of what made it.
D3D12PipelineCaches::D3D12PipelineCaches()
    : rootSignatures(&CreateRootSignatureEntry, &ReleaseRootSignatureEntry),
      graphics(&CreateGraphicsEntry, &ReleasePipelineEntry), compute(&CreateComputeEntry, &ReleasePipelineEntry)
{
}

// Matches the address of the bytecode descriptor in any of the five stages, not its contents. Null
// must return early: it marks an absent stage and would match every key that lacks one.
size_t D3D12PipelineCaches::PurgeGraphicsProgram(const D3D12_SHADER_BYTECODE* bytecode)
{
    if (!bytecode)
        return 0;
    return graphics.Purge([bytecode](const GraphicsPipelineKey& key) {
        for (const D3D12_SHADER_BYTECODE* program : key.programs)
            if (program == bytecode)
                return true;
        return false;
    });
}

// Takes the address of the bytecode itself, unlike the graphics purge, which takes that of the
// descriptor, since a compute key holds its descriptor by value.
size_t D3D12PipelineCaches::PurgeComputeProgram(const void* bytecode)
{
    if (!bytecode)
        return 0;
    return compute.Purge(
        [bytecode](const D3D12_COMPUTE_PIPELINE_STATE_DESC& key) { return key.CS.pShaderBytecode == bytecode; });
}

void D3D12PipelineCaches::Publish()
{
    rootSignatures.Publish();
    graphics.Publish();
    compute.Publish();
}

void D3D12PipelineCaches::Destroy()
{
    // Pipelines before the root signatures they were made with.
    graphics.Destroy();
    compute.Destroy();
    rootSignatures.Destroy();
}
