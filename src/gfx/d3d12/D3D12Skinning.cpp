// GPU skinning on the Direct3D 12 device: the table of skinning programs and
// the skinning pass, a point-list draw that writes no pixel.
#include "gfx/d3d12/D3D12Skinning.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12ComputeBuffers.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12Draws.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12VertexDeclarations.h"
#include "gfx/vertex/VertexLayouts.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace
{

#include "SkinP1.inc"
#include "SkinP2.inc"
#include "SkinP4.inc"
#include "SkinPN1.inc"
#include "SkinPN2.inc"
#include "SkinPN4.inc"
#include "SkinPNT1.inc"
#include "SkinPNT2.inc"
#include "SkinPNT4.inc"
#include "SkinPT1.inc"
#include "SkinPT2.inc"
#include "SkinPT4.inc"

// Entry j + 4 k: channel layout j (position; with normal; with normal and
// tangent; with tangent) for bone variant k (1, 2, 4 bones).
const D3D12SkinningLayout kSkinningTable[kD3D12SkinningLayouts] = {
    {{kSkinP1Program, sizeof kSkinP1Program}, 12},     {{kSkinPN1Program, sizeof kSkinPN1Program}, 24},
    {{kSkinPNT1Program, sizeof kSkinPNT1Program}, 40}, {{kSkinPT1Program, sizeof kSkinPT1Program}, 28},
    {{kSkinP2Program, sizeof kSkinP2Program}, 12},     {{kSkinPN2Program, sizeof kSkinPN2Program}, 24},
    {{kSkinPNT2Program, sizeof kSkinPNT2Program}, 40}, {{kSkinPT2Program, sizeof kSkinPT2Program}, 28},
    {{kSkinP4Program, sizeof kSkinP4Program}, 12},     {{kSkinPN4Program, sizeof kSkinPN4Program}, 24},
    {{kSkinPNT4Program, sizeof kSkinPNT4Program}, 40}, {{kSkinPT4Program, sizeof kSkinPT4Program}, 28},
};

// Gives the row of kSkinningTable, or -1 for a count such as 0 or 3 that has no program.
int BoneVariant(int32_t bones)
{
    return bones == 1 ? 0 : bones == 2 ? 1 : bones == 4 ? 2 : -1;
}

// Matches the whole mask, so a stray bit or a missing position gives -1; callers mask off other
// channels first.
int ChannelLayoutIndex(uint32_t flags)
{
    switch (flags)
    {
    case kD3D12SkinPosition: return 0;
    case kD3D12SkinPosition | kD3D12SkinNormal: return 1;
    case kD3D12SkinChannels: return 2;
    case kD3D12SkinPosition | kD3D12SkinTangent: return 3;
    default: return -1;
    }
}

// One line per bone count that has no program.
void LogUnsupportedBoneCount(int32_t bones)
{
    // The set is shared by all calls, hence the lock; a repeated count fails the insert and logs
    // nothing.
    static std::mutex lock;
    static std::set<int32_t> seen;
    std::lock_guard<std::mutex> hold(lock);
    if (!seen.insert(bones).second)
        return;
    LogFormat("Direct3D 12: skinning with %d bones per vertex has no program (1, 2 or 4); the vertices are not "
              "skinned\n",
              int(bones));
}

} // namespace

// Position with normal is layout 1 and four bones are variant 2, so the entry is 1 + 4 * 2 = 9,
// the PN4 program with a 24-byte output stride. Unknown channels are logged here; an unknown bone
// count just returns null.
const D3D12SkinningLayout* GetSkinningLayout(uint32_t channelFlags, int32_t bonesPerVertex)
{
    const int variant = BoneVariant(bonesPerVertex);
    const int layout = ChannelLayoutIndex(channelFlags);
    if (layout < 0)
    {
        char text[96];
        std::snprintf(text, sizeof text, "Direct3D 12: skinning has no program for the channels 0x%x", channelFlags);
        LogD3D12WarningOnce(text);
    }
    if (variant < 0 || layout < 0)
        return nullptr;
    return &kSkinningTable[layout + 4 * variant];
}

// Bytes of influence data per vertex. The counts accepted here must match those of BoneVariant; 0
// means there is no program.
uint32_t GetSkinStreamStride(int32_t bonesPerVertex)
{
    return bonesPerVertex == 1 ? 4 : bonesPerVertex == 2 ? 16 : bonesPerVertex == 4 ? 32 : 0;
}

// Draws one point per source vertex, with the program writing its result through an unordered
// access view of the destination. The arguments and buffer sizes are checked before a descriptor
// is taken or state applied, so a refused pass records nothing. The final parameter is ignored.
void D3D12GraphicsDevice::SkinOnGpu(const void* skinBuffer, DeviceBuffer* source, DeviceSkinObject* skin,
                                    DeviceBuffer* destination, int32_t vertexCount, int32_t stride,
                                    int32_t bonesPerVertex, int32_t channelMask, uint8_t)
{
    // A bone count without a program would read the weights from the wrong
    // bytes: the pass is refused and the destination left as it is.
    if (BoneVariant(bonesPerVertex) < 0)
    {
        LogUnsupportedBoneCount(bonesPerVertex);
        return;
    }
    // The void pointer must have been made from a DeviceBuffer pointer: it is cast back to that
    // type first, and only then down to D3D12Buffer, so that any base class offset is applied.
    auto* weights = static_cast<D3D12Buffer*>(const_cast<DeviceBuffer*>(static_cast<const DeviceBuffer*>(skinBuffer)));
    auto* input = static_cast<D3D12Buffer*>(source);
    auto* output = static_cast<D3D12Buffer*>(destination);
    auto* bones = reinterpret_cast<D3D12BoneMatrixBuffer*>(skin);
    if (!weights || !input || !output || !bones || vertexCount <= 0 || stride <= 0 || !weights->GetResource() ||
        !input->GetResource() || !output->GetResource() || !bones->GetResource() || !bones->GetView().block)
        return;
    // Channels other than position, normal and tangent do not affect the choice of program, so
    // they are masked off here.
    const D3D12SkinningLayout* entry = GetSkinningLayout(uint32_t(channelMask) & kD3D12SkinChannels, bonesPerVertex);
    if (!entry)
        return;
    // Widened so that the size products below are computed in 64 bits: 200,000,000 vertices of 40
    // bytes make 8,000,000,000, which would wrap in 32.
    const uint64_t count = uint64_t(vertexCount);
    const uint32_t skinStride = GetSkinStreamStride(bonesPerVertex);
    D3D12_RESOURCE_DESC outputDesc;
    output->GetResource()->GetDesc(&outputDesc);
    // Source and destination are measured with different strides, as the output holds just the
    // skinned channels. For 1000 vertices with position and normal and four bones, the influences
    // need 32,000 bytes and the output 24,000.
    if (count * stride > input->GetByteSize() || count * skinStride > weights->GetByteSize() ||
        count * entry->outputStride > output->GetByteSize() ||
        !(outputDesc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS))
    {
        LogD3D12WarningOnce("Direct3D 12: a skinning pass whose buffers are too small or whose destination takes no "
                            "unordered writes is skipped");
        return;
    }

    // Built from the unmasked channelMask, unlike the program choice, because other channels in
    // the source stream still shift the offsets of those being read.
    VertexChannelLayout channels = {};
    BuildSingleStreamLayout(uint32_t(channelMask), DefaultChannelFormats, channels);
    D3D12VertexDeclaration* declaration = m_Declarations->Get(channels);
    D3D12DescriptorAllocator& allocator = m_Core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // A temporary CPU descriptor for this pass alone; each path after this check must reach the
    // Free at the end.
    DescriptorHandle view = allocator.Allocate();
    if (!view.block)
        return;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    // An unknown format together with a structure stride makes this a structured buffer view, with
    // one element per output vertex.
    uav.Format = DXGI_FORMAT_UNKNOWN;
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    uav.Buffer.NumElements = UINT(vertexCount);
    uav.Buffer.StructureByteStride = entry->outputStride;
    GetD3D12Device()->CreateUnorderedAccessView(output->GetResource(), nullptr, &uav, view.cpu);

    // The bound targets stay as they are; the points fall outside the view.
    const GraphicsStateBlock& requested = m_Binding.Requested();
    // A separate block, so the state requested by the engine is read for its targets and viewport
    // but not changed.
    GraphicsStateBlock pass;
    pass.key.programs[0] = &entry->program;
    pass.key.vertexLayout = &declaration->GetVertexLayout();
    pass.key.primitiveType = kD3D12TopologyPoints;
    // The bone count goes into the pipeline key, which keeps the variants apart there.
    pass.key.flags = uint32_t(bonesPerVertex) << kPipelineVariantShift;
    // These counts have to agree with the tables filled below: the bone matrices are the vertex
    // stage's one SRV and the destination is the one UAV. A value of 1 leaves the compute bit
    // clear, so the root signature is built with per-stage visibility.
    pass.layout.srvCounts[0] = 1;
    pass.layout.uavCountAndCompute = 1;
    pass.targets = requested.targets;
    // An empty viewport is replaced by a 1 by 1 one at the origin: a requested 0, 0, 0, 720
    // becomes 0, 0, 1, 1. The scissor takes the same four numbers.
    const bool noViewport = requested.viewport[2] <= 0 || requested.viewport[3] <= 0;
    for (int i = 0; i < 4; ++i)
    {
        pass.viewport[i] = noViewport ? (i < 2 ? 0 : 1) : requested.viewport[i];
        pass.scissor[i] = pass.viewport[i];
    }
    BindingTables tables = {};
    tables.stages[0].srvs[0] = bones->GetView().cpu;
    tables.stages[0].srvResources[0] = bones->GetResource();
    tables.uavs[0] = view.cpu;
    tables.uavResources[0] = output->GetResource();

    D3D12CommandContext& context = m_Core->GetContext();
    // The state changes are asked for before the draw is recorded, as both buffers are read by it
    // as vertex streams.
    context.SetResourceState(input->GetResource(), input->SteadyState());
    context.SetResourceState(weights->GetResource(), weights->SteadyState());
    context.ApplyGraphicsState(pass, &tables);
    // When the state cannot be drawn with, the destination keeps its contents and the descriptor
    // is still freed.
    if (context.CanDraw())
    {
        // One past the last fence value, the number under which the three buffers are marked as
        // used by this pass.
        const uint64_t frame = m_Core->GetFrameFence().LastValue() + 1;
        input->MarkUsed(frame);
        weights->MarkUsed(frame);
        output->MarkUsed(frame);
        // The source is stepped by the caller's stride and the influences by the stride of the
        // bone variant; both advance once per vertex, so vertex i is paired with influence record
        // i.
        const D3D12_VERTEX_BUFFER_VIEW vertices = {input->GetGpuAddress(), UINT(input->GetByteSize()), UINT(stride)};
        const D3D12_VERTEX_BUFFER_VIEW influences = {weights->GetGpuAddress(), UINT(weights->GetByteSize()),
                                                     skinStride};
        ID3D12GraphicsCommandList* list = context.GetCommandList();
        list->IASetVertexBuffers(0, 1, &vertices);
        list->IASetVertexBuffers(kD3D12SkinSlot, 1, &influences);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        list->DrawInstanced(UINT(vertexCount), 1, 0, 0);
        // Draws that read the skinned vertices see them.
        context.SetResourceState(output->GetResource(), output->SteadyState());
    }
    // The descriptor was copied into the list's shader-visible heap.
    allocator.Free(view);
}
