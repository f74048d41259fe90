#pragma once

#include "gfx/d3d12/D3D12StateApplication.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

// Compute programs, their constant buffers and resources, and dispatches.

// A compute program as the device hands it out: a private copy of the
// bytecode, which the pipelines made with it point at.
struct D3D12ComputeProgram
{
    D3D12_SHADER_BYTECODE bytecode;
    uint8_t* bytes;
};

// A compute constant buffer: its bytes, uploaded when they changed.
struct D3D12ComputeConstantBuffer
{
    D3D12ConstantBufferRecord record;
    uint8_t* bytes;
};

// The process-wide constant-buffer slot table; a dispatch binds the first
// 16 (a stage's constant buffers), so a slot from 16 on is refused.
constexpr int kD3D12ComputeConstantBufferTable = 80;
// A texture entry's sampler slot (its high 16 bits) when it has none.
constexpr uint32_t kD3D12ComputeNoSampler = 0xFFFF;

// What the next dispatch binds: stage 0 of the tables, the count of each
// kind (the highest slot written + 1), and whether the last setters
// accepted their slots (a refused binding makes dispatches do nothing).
struct D3D12ComputeBindings
{
    BindingTables tables;
    uint8_t srvCount;
    uint8_t constantBufferCount;
    uint8_t samplerCount;
    uint8_t uavCount;
    bool resourcesValid;
    bool constantsValid;
};
const D3D12ComputeBindings& GetD3D12ComputeBindings();
// Forgets every binding and constant-buffer slot (a device comes or goes).
void ResetD3D12ComputeBindings();
// A resource that goes takes the bindings that name it along: dispatches do
// nothing until the resources are set again.
void ForgetD3D12ComputeResource(ID3D12Resource* resource);
// Stage 0's counts and the compute bit.
DescriptorLayout BuildD3D12ComputeLayout(const D3D12ComputeBindings& bindings);

// The deferred release of compute programs calls these.
void ReleaseD3D12ComputeProgram(void* program);
const void* GetD3D12ComputeProgramBytecode(void* program);
