/*
 * Turns a layout of per-stage resource counts into a root signature made of descriptor tables, and
 * records which root parameter index each table received. The parameter builder does the layout
 * work on plain vectors. The record creator then copies the index maps, serializes the description
 * while those vectors are alive, and creates the signature from the resulting blob. A record comes
 * back even when one of the Direct3D steps fails, so its signature pointer has to be tested before
 * use. A separate helper makes the command signatures for indirect draws and dispatches.
 */
#include "gfx/d3d12/D3D12RootSignatures.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Globals.h"

#include <cstring>
#include <string>

namespace
{

// Indexed by D3D12ProgramStage, so the order is vertex, pixel, geometry, hull, domain and not the
// order of the pipeline.
constexpr D3D12_SHADER_VISIBILITY kStageVisibility[kD3D12StageCount] = {
    D3D12_SHADER_VISIBILITY_VERTEX, D3D12_SHADER_VISIBILITY_PIXEL, D3D12_SHADER_VISIBILITY_GEOMETRY,
    D3D12_SHADER_VISIBILITY_HULL, D3D12_SHADER_VISIBILITY_DOMAIN};

// Ranges of different types can all start at register 0 because SRVs, constant buffers, samplers
// and UAVs have separate register classes.
D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t count, uint32_t offset)
{
    D3D12_DESCRIPTOR_RANGE range = {};
    range.RangeType = type;
    range.NumDescriptors = count;
    range.BaseShaderRegister = 0;
    range.RegisterSpace = 0;
    range.OffsetInDescriptorsFromTableStart = offset;
    return range;
}

} // namespace

// Root indices are handed out in stage order, resources before samplers, with the UAV table last;
// an absent table uses no index. With 2 SRVs for vertex, 1 SRV and 1 sampler for pixel, and 1 UAV,
// the vertex table is 0, the pixel tables are 1 and 2, and the UAV table is 3.
void BuildRootSignatureParameters(const DescriptorLayout& layout, RootSignatureParameters& out)
{
    out.parameters.clear();
    out.ranges.clear();
    // Two ranges per stage table, one per sampler table and one for the UAVs:
    // reserved up front so that the parameters' range pointers stay put.
    out.ranges.reserve(kD3D12StageCount * 3 + 1);
    std::memset(out.cbvSrvTable, kNoRootTable, sizeof out.cbvSrvTable);
    std::memset(out.samplerTable, kNoRootTable, sizeof out.samplerTable);
    out.uavTable = kNoRootTable;

    // Takes in the ranges from firstRange to the end, so it has to run straight after they are
    // pushed. At most 5 * 2 + 1 = 11 parameters arise, so the index fits a byte and cannot be
    // mistaken for kNoRootTable.
    auto addTable = [&](size_t firstRange, D3D12_SHADER_VISIBILITY visibility) {
        D3D12_ROOT_PARAMETER parameter = {};
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        parameter.DescriptorTable.NumDescriptorRanges = UINT(out.ranges.size() - firstRange);
        parameter.DescriptorTable.pDescriptorRanges = out.ranges.data() + firstRange;
        parameter.ShaderVisibility = visibility;
        out.parameters.push_back(parameter);
        return uint8_t(out.parameters.size() - 1);
    };

    for (int stage = 0; stage < kD3D12StageCount; ++stage)
    {
        // Direct3D 12 has no visibility value for compute alone; compute root parameters use ALL.
        const D3D12_SHADER_VISIBILITY visibility =
            layout.IsCompute() ? D3D12_SHADER_VISIBILITY_ALL : kStageVisibility[stage];
        const uint32_t srvs = layout.srvCounts[stage];
        const uint32_t constantBuffers = layout.constantBufferCounts[stage];
        if (srvs || constantBuffers)
        {
            // With 3 SRVs and 2 constant buffers the SRVs fill descriptors 0 to 2 and the constant
            // buffers 3 and 4; whoever fills the table must keep this order.
            const size_t first = out.ranges.size();
            if (srvs)
                out.ranges.push_back(Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, srvs, 0));
            // The constant buffers follow the SRVs in the table.
            if (constantBuffers)
                out.ranges.push_back(Range(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, constantBuffers, srvs));
            out.cbvSrvTable[stage] = addTable(first, visibility);
        }
        if (layout.samplerCounts[stage])
        {
            // Samplers need their own table, since Direct3D 12 does not let them share one with
            // other descriptor types. Appending in the first range of a table means offset 0.
            const size_t first = out.ranges.size();
            out.ranges.push_back(Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, layout.samplerCounts[stage],
                                       D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND));
            out.samplerTable[stage] = addTable(first, visibility);
        }
    }
    if (layout.UavCount())
    {
        const size_t first = out.ranges.size();
        out.ranges.push_back(
            Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, layout.UavCount(), D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND));
        // The layout holds one UAV count for the whole pipeline, so the table cannot be narrowed
        // to a stage.
        out.uavTable = addTable(first, D3D12_SHADER_VISIBILITY_ALL);
    }
}

RootSignatureRecord* CreateRootSignatureRecord(const DescriptorLayout& layout)
{
    auto* record = NewTagged<RootSignatureRecord>(kD3D12DeviceCategory);
    if (!record)
        return nullptr;
    // Leaves rootSignature null, which is what the early return below hands back.
    std::memset(record, 0, sizeof *record);
    record->layout = layout;

    // Has to outlive the serialize call: desc points into its parameters, and these point into its
    // ranges.
    RootSignatureParameters built;
    BuildRootSignatureParameters(layout, built);
    std::memcpy(record->cbvSrvTable, built.cbvSrvTable, sizeof record->cbvSrvTable);
    std::memcpy(record->samplerTable, built.samplerTable, sizeof record->samplerTable);
    record->uavTable = built.uavTable;

    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = UINT(built.parameters.size());
    desc.pParameters = built.parameters.empty() ? nullptr : built.parameters.data();
    desc.NumStaticSamplers = 0;
    desc.pStaticSamplers = nullptr;
    // Needed by pipelines that read vertices through an input layout.
    desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;

    PFN_D3D12_SERIALIZE_ROOT_SIGNATURE serialize = GetD3D12RootSignatureSerializer();
    ID3D12Device* device = GetD3D12Device();
    // The table indices are already filled in at this point; only the signature is absent.
    if (!serialize || !device)
    {
        LogFormat("Direct3D 12: no root signature can be made before Direct3D 12 has started\n");
        return record;
    }
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT serialized = serialize(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors);
    if (!D3D12Succeeded(serialized) || !blob)
    {
        // Every draw with this layout is skipped: the record says why once.
        std::string text;
        // Copied by the blob's size, so the text need not end in a zero byte.
        if (errors && errors->GetBufferPointer())
            text.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        LogFormat("Direct3D 12: a root signature cannot be serialized (0x%08x): %s\n", uint32_t(serialized),
                  text.empty() ? "no details" : text.c_str());
    }
    else
    {
        const HRESULT created =
            device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                        __uuidof(ID3D12RootSignature), reinterpret_cast<void**>(&record->rootSignature));
        if (!D3D12Succeeded(created))
        {
            record->rootSignature = nullptr;
            LogFormat("Direct3D 12: a root signature cannot be created (0x%08x)\n", uint32_t(created));
        }
    }
    ReleaseD3D12Object(blob);
    ReleaseD3D12Object(errors);
    return record;
}

void DestroyRootSignatureRecord(RootSignatureRecord* record)
{
    if (!record)
        return;
    ReleaseD3D12Object(record->rootSignature);
    DeleteTagged(record, kD3D12DeviceCategory);
}

// The command signature takes no root signature because a lone draw or dispatch argument changes
// no root bindings. The stride is the distance between commands in the argument buffer: 16 bytes
// for a draw's four 32-bit values, 12 for a dispatch's three.
ID3D12CommandSignature* CreateIndirectSignature(D3D12_INDIRECT_ARGUMENT_TYPE type, uint32_t stride)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return nullptr;
    D3D12_INDIRECT_ARGUMENT_DESC argument = {};
    argument.Type = type;
    D3D12_COMMAND_SIGNATURE_DESC desc = {};
    desc.ByteStride = stride;
    desc.NumArgumentDescs = 1;
    desc.pArgumentDescs = &argument;
    desc.NodeMask = 0;
    ID3D12CommandSignature* signature = nullptr;
    const HRESULT result = device->CreateCommandSignature(&desc, nullptr, __uuidof(ID3D12CommandSignature),
                                                          reinterpret_cast<void**>(&signature));
    if (!D3D12Succeeded(result))
    {
        LogFormat("Direct3D 12: an indirect command signature cannot be created (0x%08x)\n", uint32_t(result));
        return nullptr;
    }
    return signature;
}
