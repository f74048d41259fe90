#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <vector>

// The five program stages, in this order everywhere in the back end.
constexpr int kD3D12StageCount = 5;
enum D3D12ProgramStage : int
{
    kD3D12StageVertex = 0,
    kD3D12StagePixel = 1,
    kD3D12StageGeometry = 2,
    kD3D12StageHull = 3,
    kD3D12StageDomain = 4,
};

// The root parameter index of a table that does not exist.
constexpr uint8_t kNoRootTable = 255;
constexpr uint8_t kComputeLayoutBit = 0x80;

// How many resources each stage of the bound programs uses: the key of a
// root signature, compared as its 16 bytes.
struct DescriptorLayout
{
    uint8_t srvCounts[kD3D12StageCount];
    uint8_t constantBufferCounts[kD3D12StageCount];
    uint8_t samplerCounts[kD3D12StageCount];
    // The UAV count in the low 7 bits; bit 7 marks a compute layout.
    uint8_t uavCountAndCompute;

    uint32_t UavCount() const { return uavCountAndCompute & 0x7f; }
    bool IsCompute() const { return (uavCountAndCompute & kComputeLayoutBit) != 0; }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
static_assert(sizeof(DescriptorLayout) == 16);

struct RootSignatureRecord
{
    DescriptorLayout layout;
    // Null when the signature could not be serialized or created.
    ID3D12RootSignature* rootSignature;
    uint8_t cbvSrvTable[kD3D12StageCount];
    uint8_t samplerTable[kD3D12StageCount];
    uint8_t uavTable;
};

// The parameters a layout gives, with the ranges they point at (kept here so
// that the pointers stay valid while the description is serialized).
struct RootSignatureParameters
{
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    // Two ranges at most per parameter.
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    uint8_t cbvSrvTable[kD3D12StageCount];
    uint8_t samplerTable[kD3D12StageCount];
    uint8_t uavTable;
};
void BuildRootSignatureParameters(const DescriptorLayout& layout, RootSignatureParameters& out);

// Never null (null only when memory runs out); the record holds no root
// signature when serialization or creation failed, which is logged with the
// serializer's error text.
RootSignatureRecord* CreateRootSignatureRecord(const DescriptorLayout& layout);
void DestroyRootSignatureRecord(RootSignatureRecord* record);

// One argument of the type, node mask 0, no root signature; null (logged)
// when it cannot be made.
ID3D12CommandSignature* CreateIndirectSignature(D3D12_INDIRECT_ARGUMENT_TYPE type, uint32_t stride);
constexpr uint32_t kDrawIndirectStride = 16;
constexpr uint32_t kDispatchIndirectStride = 12;
