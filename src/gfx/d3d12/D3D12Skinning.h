#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

// GPU skinning: a point per vertex whose vertex program blends the vertex's
// bones and writes the skinned channels into the destination buffer through
// an unordered-access view.

// The channel flags a skinning program covers: position, normal, tangent.
constexpr uint32_t kD3D12SkinPosition = 0x1;
constexpr uint32_t kD3D12SkinNormal = 0x2;
constexpr uint32_t kD3D12SkinTangent = 0x80;
constexpr uint32_t kD3D12SkinChannels = kD3D12SkinPosition | kD3D12SkinNormal | kD3D12SkinTangent;

// One entry of the skinning table: the program for a channel layout and a
// bone count, and the bytes it writes a vertex (12 for the position, 12 more
// with the normal, 16 more with the tangent).
struct D3D12SkinningLayout
{
    D3D12_SHADER_BYTECODE program;
    uint32_t outputStride;
};
constexpr int kD3D12SkinningLayouts = 12;

// The entry for the channel flags (1, 3, 0x83 or 0x81) and bones per vertex
// (1, 2 or 4); null for anything else.
const D3D12SkinningLayout* GetSkinningLayout(uint32_t channelFlags, int32_t bonesPerVertex);
// The skin stream's bytes a vertex: 4 (an index), 16 (two weights, two
// indices) or 32 (four and four); 0 for another bone count.
uint32_t GetSkinStreamStride(int32_t bonesPerVertex);
