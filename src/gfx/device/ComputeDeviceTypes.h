#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// What the compute operations of the device exchange with the compute shader
// asset. The kernel and constant-buffer records are the asset's stored ones;
// only the back ends read their fields.
struct ComputeKernel;
struct ComputeConstantBuffer;

// A compute program as a device hands it out (0 = none). The recording device
// hands out blocks that receive the real program later.
struct DeviceComputeProgram;

// A kernel parameter outside the constant buffers, as the device found it when
// it resolved the kernel's bindings: the name id, then what the back end keeps.
struct ComputeLooseParameter
{
    int32_t nameId;
    int32_t deviceWords[5];
};
static_assert(sizeof(ComputeLooseParameter) == 24);

constexpr MemoryCategory kComputeShaderCategory = MemoryCategory(68);
using ComputeLooseParameterList = DynamicArray<ComputeLooseParameter>;

// The size of a new compute buffer.
struct ComputeBufferDescription
{
    int32_t count;
    int32_t stride;
    int32_t type;
};

// Two values of a buffer or random-write binding that only the back end reads.
struct ComputeBindingExtra
{
    int32_t extraA;
    int32_t extraB;
};

// The resources of a kernel for its next dispatch, table by table; each table
// has count entries. A random-write bind point with bit 31 set has a texture
// bound there, otherwise a buffer.
struct ComputeResourceTables
{
    int32_t textureCount;
    const int32_t* textureIds;
    const int32_t* textureDimensions;
    const int32_t* textureBindPoints;
    int32_t samplerCount;
    const uint32_t* samplers;
    int32_t bufferCount;
    const int32_t* bufferHandles;
    const int32_t* bufferBindPoints;
    const ComputeBindingExtra* bufferExtras;
    int32_t randomWriteCount;
    const int32_t* randomWriteBufferHandles;
    const int32_t* randomWriteTextureIds;
    const int32_t* randomWriteTextureDimensions;
    const uint32_t* randomWriteBindPoints;
    const ComputeBindingExtra* randomWriteExtras;
};

constexpr uint32_t kComputeRandomWriteTextureBit = 0x80000000u;
