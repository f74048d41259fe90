/*
 * Checks how engine state is turned into D3D12 descriptions, and that the driver accepts the
 * results. The plain tests need no device: they fill a GraphicsPipelineKey or a DescriptorLayout,
 * call a Build function and compare fields. The tests on D3D12RootSignatureTest go further and
 * create real root signatures, command signatures and pipelines, partly through
 * D3D12PipelineCaches. A key holds pointers to programs, states and vertex layouts, so the tests
 * can change a local state and build again without touching the key, and those locals must outlive
 * the key's use.
 */
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12RootSignatures.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/device/GraphicsCaps.h"

#include "D3D12TestPrograms.h"
#include "D3D12TestSupport.h"

#include <cstring>

namespace
{

// The memset gives padding bytes a known value too, which plain initialisation need not do. The
// cull override cannot stay zero, because 0 is a real override that turns culling off.
GraphicsPipelineKey ZeroKey()
{
    GraphicsPipelineKey key;
    std::memset(&key, 0, sizeof key);
    key.cullOverride = kNoCullOverride;
    key.sampleCount = 1;
    return key;
}

// Each list is indexed by stage, with vertex at 0, pixel at 1 and domain at 4. Stages left off the
// end of a list keep a count of zero; a list must not be longer than the layout's arrays, as
// nothing checks it here. The last argument packs the UAV count together with kComputeLayoutBit.
DescriptorLayout Layout(std::initializer_list<int> srvs, std::initializer_list<int> cbs,
                        std::initializer_list<int> samplers, uint8_t uav)
{
    DescriptorLayout layout = {};
    int i = 0;
    for (int n : srvs)
        layout.srvCounts[i++] = uint8_t(n);
    i = 0;
    for (int n : cbs)
        layout.constantBufferCounts[i++] = uint8_t(n);
    i = 0;
    for (int n : samplers)
        layout.samplerCounts[i++] = uint8_t(n);
    layout.uavCountAndCompute = uav;
    return layout;
}

// Source factors of 1 with destination factors and operations left at 0 mean source * one + zero,
// so the target simply takes the program's output. Tests start from this and change one thing at a
// time.
BlendStateDescription PassThroughBlend()
{
    BlendStateDescription blend = {};
    for (auto& target : blend.targets)
    {
        target.sourceColor = 1;
        target.sourceAlpha = 1;
        target.writeMask = 0xf;
    }
    return blend;
}

} // namespace

TEST(D3D12RootSignatureLayout, TablesFollowTheStagesWithTheUavTableLast)
{
    // The same object is filled three times, going from none to five to three parameters, so the
    // builder also has to discard what an earlier layout left behind.
    RootSignatureParameters built;
    BuildRootSignatureParameters(Layout({}, {}, {}, 0), built);
    EXPECT_TRUE(built.parameters.empty());
    for (int s = 0; s < kD3D12StageCount; ++s)
    {
        EXPECT_EQ(built.cbvSrvTable[s], kNoRootTable);
        EXPECT_EQ(built.samplerTable[s], kNoRootTable);
    }
    EXPECT_EQ(built.uavTable, kNoRootTable);

    // Vertex: 3 SRVs and 2 buffers with 1 sampler; pixel: SRVs only;
    // domain: buffers only; 4 UAVs.
    BuildRootSignatureParameters(Layout({3, 2, 0, 0, 0}, {2, 0, 0, 0, 1}, {1, 0, 0, 0, 0}, 4), built);
    ASSERT_EQ(built.parameters.size(), 5u);
    // Indices are handed out stage by stage, resource table before sampler table, and a stage
    // without descriptors takes none: vertex gets 0 and 1, pixel 2, domain 3, and the shared UAV
    // table 4.
    EXPECT_EQ(built.cbvSrvTable[0], 0);
    EXPECT_EQ(built.samplerTable[0], 1);
    EXPECT_EQ(built.cbvSrvTable[1], 2);
    EXPECT_EQ(built.cbvSrvTable[2], kNoRootTable);
    EXPECT_EQ(built.cbvSrvTable[4], 3);
    EXPECT_EQ(built.uavTable, 4);

    const D3D12_ROOT_DESCRIPTOR_TABLE& vertex = built.parameters[0].DescriptorTable;
    ASSERT_EQ(vertex.NumDescriptorRanges, 2u);
    EXPECT_EQ(vertex.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    EXPECT_EQ(vertex.pDescriptorRanges[0].NumDescriptors, 3u);
    EXPECT_EQ(vertex.pDescriptorRanges[1].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
    // Buffers follow the SRVs within one table, so with three SRVs the first buffer is descriptor
    // 3.
    EXPECT_EQ(vertex.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 3u);
    const D3D12_ROOT_DESCRIPTOR_TABLE& sampler = built.parameters[1].DescriptorTable;
    ASSERT_EQ(sampler.NumDescriptorRanges, 1u);
    EXPECT_EQ(sampler.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    EXPECT_EQ(sampler.pDescriptorRanges[0].OffsetInDescriptorsFromTableStart, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND);
    EXPECT_EQ(built.parameters[2].DescriptorTable.NumDescriptorRanges, 1u);
    // The domain stage has no SRVs, so its buffers start the table at 0.
    EXPECT_EQ(built.parameters[3].DescriptorTable.pDescriptorRanges[0].OffsetInDescriptorsFromTableStart, 0u);
    EXPECT_EQ(built.parameters[4].DescriptorTable.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_UAV);

    // A table is visible to its own stage alone, except the UAV table, which all stages share.
    const D3D12_SHADER_VISIBILITY expected[5] = {D3D12_SHADER_VISIBILITY_VERTEX, D3D12_SHADER_VISIBILITY_VERTEX,
                                                 D3D12_SHADER_VISIBILITY_PIXEL, D3D12_SHADER_VISIBILITY_DOMAIN,
                                                 D3D12_SHADER_VISIBILITY_ALL};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(built.parameters[i].ShaderVisibility, expected[i]) << i;

    // A compute layout uses stage 0 for its counts. D3D12 has no separate visibility for compute,
    // so a stage-specific value such as vertex would hide the table from the program.
    BuildRootSignatureParameters(Layout({2}, {1}, {1}, uint8_t(kComputeLayoutBit | 1)), built);
    ASSERT_EQ(built.parameters.size(), 3u);
    for (const D3D12_ROOT_PARAMETER& parameter : built.parameters)
        EXPECT_EQ(parameter.ShaderVisibility, D3D12_SHADER_VISIBILITY_ALL);
}

using D3D12RootSignatureTest = D3D12DeviceTest;

TEST_F(D3D12RootSignatureTest, RecordsHoldRealSignaturesAndIndirectSignaturesExist)
{
    // The three layouts cover the extremes: no parameters at all, every graphics stage in use with
    // UAVs, and a compute layout with eight UAVs.
    for (const DescriptorLayout& layout :
         {Layout({}, {}, {}, 0), Layout({3, 2, 1, 1, 1}, {2, 1, 1, 1, 1}, {1, 2, 0, 0, 1}, 4),
          Layout({4}, {2}, {2}, uint8_t(kComputeLayoutBit | 8))})
    {
        RootSignatureRecord* record = CreateRootSignatureRecord(layout);
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record->rootSignature, nullptr);
        // The record must keep the layout byte for byte.
        EXPECT_EQ(std::memcmp(&record->layout, &layout, sizeof layout), 0);
        DestroyRootSignatureRecord(record);
    }
    for (auto [type, stride] : {std::pair{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW, kDrawIndirectStride},
                                std::pair{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH, kDispatchIndirectStride}})
    {
        ID3D12CommandSignature* signature = CreateIndirectSignature(type, stride);
        EXPECT_NE(signature, nullptr) << type;
        ReleaseD3D12Object(signature);
    }
}

TEST_F(D3D12RootSignatureTest, CacheKeepsOneRecordPerLayoutAndRemembersFailures)
{
    D3D12PipelineCaches caches;
    const DescriptorLayout a = Layout({1}, {1}, {1}, 0);
    RootSignatureRecord* first = caches.rootSignatures.Get(a);
    // Equal layouts give the same record, so its pointer can stand for the layout; one more SRV is
    // enough to make a second entry.
    EXPECT_EQ(caches.rootSignatures.Get(a), first);
    EXPECT_NE(caches.rootSignatures.Get(Layout({2}, {1}, {1}, 0)), first);
    EXPECT_EQ(caches.rootSignatures.Size(), 2u);

    // A vertex program that is no program cannot be made: null, tried once.
    const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const D3D12_SHADER_BYTECODE program = {garbage, sizeof garbage};
    GraphicsPipelineKey key = ZeroKey();
    key.rootSignature = first->rootSignature;
    key.programs[0] = &program;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    bool failed = false;
    // The first request tries to create the pipeline and reports the failure. The second finds the
    // stored null and leaves failed false, so a broken program does not cost a creation attempt at
    // every draw.
    EXPECT_EQ(caches.graphics.Get(key, &failed), nullptr);
    EXPECT_TRUE(failed);
    failed = false;
    EXPECT_EQ(caches.graphics.Get(key, &failed), nullptr);
    EXPECT_FALSE(failed);
    // The failed pipeline takes up an entry of its own.
    EXPECT_EQ(caches.graphics.Size(), 1u);
}

TEST_F(D3D12RootSignatureTest, AssembledProgramsMakeRealGraphicsAndComputePipelines)
{
    D3D12PipelineCaches caches;
    const TestProgram vertex(kTexturedVertexProgram);
    const TestProgram pixel(kTexturedPixelProgram);
    const TestProgram fill(kFillComputeProgram);
    // The vertex stage reads one constant buffer, the pixel stage a texture
    // with its sampler.
    RootSignatureRecord* record = caches.rootSignatures.Get(Layout({0, 1}, {1, 0}, {0, 1}, 0));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->rootSignature, nullptr);

    // The position is three floats, 12 bytes, which is why the texture coordinate starts at offset
    // 12.
    const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12VertexLayout vertexLayout = {};
    vertexLayout.variants[0] = {elements, 2};
    GraphicsPipelineKey key = ZeroKey();
    key.rootSignature = record->rootSignature;
    key.programs[0] = &vertex.Bytecode();
    key.programs[1] = &pixel.Bytecode();
    key.vertexLayout = &vertexLayout;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    key.depthFormat = DXGI_FORMAT_D32_FLOAT;
    // Starting from true shows that a successful Get clears the flag rather than leaving it alone.
    bool failed = true;
    EXPECT_NE(caches.graphics.Get(key, &failed), nullptr);
    EXPECT_FALSE(failed);
    // Wireframe lines and two targets make another pipeline of the same programs.
    key.flags = kPipelineWireframe;
    key.primitiveType = kPrimitiveLines;
    key.renderTargetFormats[1] = DXGI_FORMAT_R16G16B16A16_FLOAT;
    EXPECT_NE(caches.graphics.Get(key, &failed), nullptr);
    EXPECT_FALSE(failed);

    // The same programs over a root signature without the vertex stage's
    // buffer cannot be made.
    RootSignatureRecord* lacking = caches.rootSignatures.Get(Layout({0, 1}, {0, 0}, {0, 1}, 0));
    // The root signature itself is valid. Creation fails only when the pipeline is made, because
    // the vertex program reads a constant buffer that no root parameter supplies.
    ASSERT_NE(lacking->rootSignature, nullptr);
    key.rootSignature = lacking->rootSignature;
    EXPECT_EQ(caches.graphics.Get(key, &failed), nullptr);
    EXPECT_TRUE(failed);

    RootSignatureRecord* compute = caches.rootSignatures.Get(Layout({}, {}, {}, uint8_t(kComputeLayoutBit | 1)));
    ASSERT_NE(compute->rootSignature, nullptr);
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.pRootSignature = compute->rootSignature;
    desc.CS = fill.Bytecode();
    EXPECT_NE(caches.compute.Get(desc, &failed), nullptr);
    EXPECT_FALSE(failed);
}

TEST(D3D12BlendDesc, PassThroughTargetsBlendOffAndEveryOtherCombinationOn)
{
    GraphicsCaps caps;
    caps.supportsIndependentBlend = true;
    GraphicsPipelineKey key = ZeroKey();
    // The key has no blend state here, so these are the builder's own defaults, for all eight
    // targets.
    const D3D12_BLEND_DESC defaults = BuildBlendDesc(key, caps);
    for (const auto& target : defaults.RenderTarget)
    {
        EXPECT_FALSE(target.BlendEnable);
        EXPECT_EQ(target.SrcBlend, D3D12_BLEND_ONE);
        EXPECT_EQ(target.DestBlend, D3D12_BLEND_ZERO);
        EXPECT_EQ(target.LogicOp, D3D12_LOGIC_OP_NOOP);
        EXPECT_EQ(target.RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_ALL);
    }

    BlendStateDescription blend = PassThroughBlend();
    key.blendState = &blend;
    EXPECT_FALSE(BuildBlendDesc(key, caps).RenderTarget[0].BlendEnable);
    // Each of the six fields moved off the pass-through value turns blending on.
    for (int field = 0; field < 6; ++field)
    {
        blend = PassThroughBlend();
        // Destination factors go from 0 to 5, source factors from 1 to 2 and operations from 0 to
        // 2, so every turn really leaves the pass-through value. Testing a single field would miss
        // a comparison that forgets one of the others.
        uint8_t* fields[6] = {&blend.targets[0].sourceColor,      &blend.targets[0].destinationColor,
                              &blend.targets[0].sourceAlpha,      &blend.targets[0].destinationAlpha,
                              &blend.targets[0].colorOperation,   &blend.targets[0].alphaOperation};
        *fields[field] = field == 1 || field == 3 ? 5 : 2;
        EXPECT_TRUE(BuildBlendDesc(key, caps).RenderTarget[0].BlendEnable) << field;
    }

    // Source alpha over one minus source alpha; the alpha table reads colour
    // factors as their alpha.
    blend = PassThroughBlend();
    // The colour factors 5 and 10 map directly. The alpha factors 3 and 4 are colour factors,
    // which D3D12 rejects in the alpha fields, so they become source alpha and inverse destination
    // alpha. Operations 2 and 1 become reverse subtract and subtract, and mask 8 | 1 is red with
    // alpha.
    blend.targets[0] = {5, 10, 3, 4, 2, 1, 0x8 | 0x1, 1};
    const D3D12_RENDER_TARGET_BLEND_DESC t = BuildBlendDesc(key, caps).RenderTarget[0];
    EXPECT_EQ(t.SrcBlend, D3D12_BLEND_SRC_ALPHA);
    EXPECT_EQ(t.DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(t.SrcBlendAlpha, D3D12_BLEND_SRC_ALPHA);
    EXPECT_EQ(t.DestBlendAlpha, D3D12_BLEND_INV_DEST_ALPHA);
    EXPECT_EQ(t.BlendOp, D3D12_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(t.BlendOpAlpha, D3D12_BLEND_OP_SUBTRACT);
    EXPECT_EQ(t.RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_RED | D3D12_COLOR_WRITE_ENABLE_ALPHA);
}

TEST(D3D12BlendDesc, WriteMaskBitsSwapAndTargetsAndLogicOperationsFollowTheCaps)
{
    GraphicsCaps caps;
    GraphicsPipelineKey key = ZeroKey();
    BlendStateDescription blend = PassThroughBlend();
    key.blendState = &blend;
    // The engine counts channels from alpha at bit 0 up to red at bit 3, while D3D12 puts red at
    // bit 0. The four bits are therefore reversed: 8 becomes 1 and 4 becomes 2, while 0 and 0xf
    // stay as they are.
    const struct
    {
        uint8_t engine, api;
    } masks[] = {{8, 1}, {4, 2}, {2, 4}, {1, 8}, {0, 0}, {0xf, 0xf}};
    for (auto m : masks)
    {
        blend.targets[0].writeMask = m.engine;
        EXPECT_EQ(BuildBlendDesc(key, caps).RenderTarget[0].RenderTargetWriteMask, m.api) << int(m.engine);
    }

    // Separate targets need both the flag and the capability.
    blend = PassThroughBlend();
    // The last target is changed, so a builder that stops short of eight would be noticed.
    blend.targets[7].sourceColor = 5;
    blend.separateTargets = 1;
    caps.supportsIndependentBlend = false;
    D3D12_BLEND_DESC desc = BuildBlendDesc(key, caps);
    EXPECT_FALSE(desc.IndependentBlendEnable);
    // Without independent blending D3D12 reads target 0 alone, so the rest may stay zero.
    EXPECT_EQ(desc.RenderTarget[7].SrcBlend, 0) << "only target 0 is filled";
    caps.supportsIndependentBlend = true;
    desc = BuildBlendDesc(key, caps);
    EXPECT_TRUE(desc.IndependentBlendEnable);
    EXPECT_TRUE(desc.RenderTarget[7].BlendEnable);

    // Logic operation 5 + 6 (AND): only with the capability and no separate blend.
    blend = PassThroughBlend();
    // Operations from 5 upwards stand for logic operations, offset by 5: the stored 11 gives D3D12
    // value 6. Alpha to coverage is set at the same time to show that it does not depend on the
    // capability.
    blend.targets[0].colorOperation = 5 + 6;
    blend.targets[0].writeMask = 8;
    blend.alphaToMask = 1;
    desc = BuildBlendDesc(key, caps);
    EXPECT_FALSE(desc.RenderTarget[0].LogicOpEnable);
    EXPECT_TRUE(desc.AlphaToCoverageEnable);
    caps.supportsLogicBlendOps = true;
    desc = BuildBlendDesc(key, caps);
    EXPECT_TRUE(desc.RenderTarget[0].LogicOpEnable);
    // D3D12 does not allow blending and a logic operation on a target together, so turning one on
    // must leave the other off.
    EXPECT_FALSE(desc.RenderTarget[0].BlendEnable);
    EXPECT_EQ(desc.RenderTarget[0].LogicOp, D3D12_LOGIC_OP(6)) << "AND";
    EXPECT_EQ(desc.RenderTarget[0].RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_RED);
    // D3D12 also requires independent blending to be off for logic operations, so separate targets
    // win here even though both capabilities are present.
    blend.separateTargets = 1;
    EXPECT_FALSE(BuildBlendDesc(key, caps).RenderTarget[0].LogicOpEnable);
}

TEST(D3D12RasterizerDesc, FlipsBiasAndCullOverride)
{
    GraphicsPipelineKey key = ZeroKey();
    D3D12_RASTERIZER_DESC desc = BuildRasterizerDesc(key);
    EXPECT_EQ(desc.FillMode, D3D12_FILL_MODE_SOLID);
    EXPECT_EQ(desc.CullMode, D3D12_CULL_MODE_NONE);
    EXPECT_TRUE(desc.DepthClipEnable);
    EXPECT_FALSE(desc.MultisampleEnable);

    RasterStateDescription raster = {2, 3, 1.5f};
    key.rasterState = &raster;
    // An odd number of set flip bits reverses the winding and an even number cancels out: 3 and 5
    // have two bits set and stay clockwise, 7 has three and turns counter-clockwise.
    const struct
    {
        uint32_t flips;
        bool counterClockwise;
    } flips[] = {{0, false}, {1, true}, {2, true}, {3, false}, {5, false}, {7, true}};
    for (auto f : flips)
    {
        key.flags = f.flips;
        EXPECT_EQ(bool(BuildRasterizerDesc(key).FrontCounterClockwise), f.counterClockwise) << f.flips;
    }
    raster.cullMode = 0;
    key.flags = 1;
    EXPECT_FALSE(BuildRasterizerDesc(key).FrontCounterClockwise) << "no culling, no winding";

    raster = {2, 3, 1.5f};
    key.flags = kPipelineWireframe;
    key.depthBias = 1.75f;
    key.slopeScaledDepthBias = 0.25f;
    desc = BuildRasterizerDesc(key);
    EXPECT_EQ(desc.FillMode, D3D12_FILL_MODE_WIREFRAME);
    EXPECT_EQ(desc.CullMode, D3D12_CULL_MODE_BACK);
    // Both biases are negated because depth is reversed. The constant one is summed as a float
    // before it becomes an integer: 3 + 1.75 = 4.75, negated and cut to -4. Truncating the parts
    // first would lose fractions that add up.
    EXPECT_EQ(desc.DepthBias, -4) << "-(3 + 1.75) truncated";
    // The slope bias keeps its fraction: -(1.5 + 0.25) = -1.75.
    EXPECT_FLOAT_EQ(desc.SlopeScaledDepthBias, -1.75f);
    EXPECT_TRUE(desc.MultisampleEnable);
    // The override replaces the raster state's cull mode of 2. Zero counts as an override too,
    // which is why its absence needs the separate kNoCullOverride value.
    key.cullOverride = 1;
    EXPECT_EQ(BuildRasterizerDesc(key).CullMode, D3D12_CULL_MODE_FRONT);
    key.cullOverride = 0;
    EXPECT_EQ(BuildRasterizerDesc(key).CullMode, D3D12_CULL_MODE_NONE);
}

TEST(D3D12DepthStencilDesc, DefaultsThenTheStatesThroughTheTables)
{
    GraphicsPipelineKey key = ZeroKey();
    D3D12_DEPTH_STENCIL_DESC desc = BuildDepthStencilDesc(key);
    EXPECT_FALSE(desc.DepthEnable);
    EXPECT_EQ(desc.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(desc.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
    EXPECT_FALSE(desc.StencilEnable);
    EXPECT_EQ(desc.StencilReadMask, 0xff);
    EXPECT_EQ(desc.FrontFace.StencilFunc, D3D12_COMPARISON_FUNC_ALWAYS);
    EXPECT_EQ(desc.BackFace.StencilPassOp, D3D12_STENCIL_OP_KEEP);

    // Less-equal on reversed depth is greater-equal; stencil is not reversed.
    DepthStateDescription depth = {0, 4, {}};
    // A face lists its function, then the pass, fail and depth-fail operations. The front face's
    // 2, 2, 1, 6 therefore reads as less, replace, zero and increment, and the back face's 7, 3,
    // 5, 7 as greater-equal, saturating increment, invert and decrement.
    StencilStateDescription stencil = {1, 0x0f, 0xf0, 0, {2, 2, 1, 6}, {7, 3, 5, 7}};
    key.depthState = &depth;
    key.stencilState = &stencil;
    desc = BuildDepthStencilDesc(key);
    EXPECT_TRUE(desc.DepthEnable);
    EXPECT_EQ(desc.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(desc.DepthFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
    EXPECT_TRUE(desc.StencilEnable);
    EXPECT_EQ(desc.StencilReadMask, 0x0f);
    EXPECT_EQ(desc.StencilWriteMask, 0xf0);
    EXPECT_EQ(desc.FrontFace.StencilFunc, D3D12_COMPARISON_FUNC_LESS);
    EXPECT_EQ(desc.FrontFace.StencilPassOp, D3D12_STENCIL_OP_REPLACE);
    EXPECT_EQ(desc.FrontFace.StencilFailOp, D3D12_STENCIL_OP_ZERO);
    EXPECT_EQ(desc.FrontFace.StencilDepthFailOp, D3D12_STENCIL_OP_INCR);
    EXPECT_EQ(desc.BackFace.StencilFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
    EXPECT_EQ(desc.BackFace.StencilPassOp, D3D12_STENCIL_OP_INCR_SAT);
    EXPECT_EQ(desc.BackFace.StencilFailOp, D3D12_STENCIL_OP_INVERT);
    EXPECT_EQ(desc.BackFace.StencilDepthFailOp, D3D12_STENCIL_OP_DECR);
    depth.depthWrite = 1;
    // The same number 2 meant less for the front face's stencil function; for depth it comes out
    // as greater because of the reversal.
    depth.depthFunction = 2;
    desc = BuildDepthStencilDesc(key);
    EXPECT_EQ(desc.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(desc.DepthFunc, D3D12_COMPARISON_FUNC_GREATER);
}

TEST(D3D12GraphicsPipelineDesc, TopologyTargetsAndPrograms)
{
    GraphicsCaps caps;
    GraphicsPipelineKey key = ZeroKey();
    const TestProgram vertex(kPassThroughVertexProgram);
    const D3D12_SHADER_BYTECODE& program = vertex.Bytecode();
    key.programs[0] = &program;
    key.primitiveType = kPrimitiveLines;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    key.renderTargetFormats[2] = DXGI_FORMAT_R16_FLOAT;
    key.depthFormat = DXGI_FORMAT_D32_FLOAT;
    key.sampleCount = 4;
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = BuildGraphicsPipelineDesc(key, caps);
    EXPECT_EQ(desc.VS.pShaderBytecode, program.pShaderBytecode);
    EXPECT_EQ(desc.PS.pShaderBytecode, nullptr);
    EXPECT_EQ(desc.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
    EXPECT_EQ(desc.NumRenderTargets, 2u);
    EXPECT_EQ(desc.RTVFormats[2], DXGI_FORMAT_R16_FLOAT);
    EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(desc.SampleDesc.Count, 4u);
    EXPECT_EQ(desc.SampleMask, 0xffffffffu);
    EXPECT_EQ(desc.InputLayout.NumElements, 0u);

    // A program in slot 3 or slot 4 alone is enough to make the topology a patch, whatever the
    // primitive type says. The vertex bytecode can stand in either slot because the description is
    // only built, never turned into a pipeline.
    key.programs[3] = &program;
    EXPECT_EQ(BuildGraphicsPipelineDesc(key, caps).PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH);
    key.programs[3] = nullptr;
    key.programs[4] = &program;
    EXPECT_EQ(BuildGraphicsPipelineDesc(key, caps).PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH);

    // The variant bits choose the vertex layout's input layout.
    D3D12_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                        D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    D3D12VertexLayout layout = {};
    // Only variant 3 is filled, so finding this element proves that the index came from the flag
    // bits and not from a default of 0.
    layout.variants[3] = {&element, 1};
    key.vertexLayout = &layout;
    key.flags = 3u << kPipelineVariantShift;
    EXPECT_EQ(BuildGraphicsPipelineDesc(key, caps).InputLayout.pInputElementDescs, &element);

    // D3D12 has no quad topology, so quads are drawn as a triangle list; with the second argument
    // true, a triangle becomes a patch of three control points.
    EXPECT_EQ(GetPrimitiveTopology(kPrimitiveQuads, false), D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(GetPrimitiveTopology(kPrimitiveTriangles, true), D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
    EXPECT_EQ(GetPrimitiveTopologyType(kPrimitivePoints), D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT);
    // Four channels of 16 bits make 64.
    EXPECT_EQ(FormatBitsPerPixel(DXGI_FORMAT_R16G16B16A16_FLOAT), 64u);
}
