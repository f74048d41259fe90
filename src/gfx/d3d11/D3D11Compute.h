#pragma once

#include <cstdint>

// Compute buffers, compute programs and their dispatch on the compute stage.

// Compute buffer flags of the device layer.
constexpr uint32_t kD3D11ComputeRaw = 0x1;
constexpr uint32_t kD3D11ComputeAppend = 0x2;
constexpr uint32_t kD3D11ComputeCounter = 0x4;
constexpr uint32_t kD3D11ComputeIndirectArguments = 0x100;

// The compute stage's slot counts.
constexpr int32_t kD3D11ComputeRandomWriteSlots = 8;
constexpr int32_t kD3D11ComputeResourceSlots = 128;
constexpr int32_t kD3D11ComputeSamplerSlots = 16;
// Shader-resource views unbound after a dispatch.
constexpr int32_t kD3D11ComputeUnboundResources = 16;

// Binding words of the resource tables: a texture's word holds its resource
// slot in the low 16 bits and its sampler slot in the high ones (0xFFFF for
// none); a built-in sampler's word its slot low and the built-in index high.
constexpr uint32_t kD3D11ComputeNoSampler = 0xFFFF;
