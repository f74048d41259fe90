#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/d3d9/D3D9Api.h"

struct D3D9FormatCombinationList
{
    D3D9FormatCombinationList() : combinations(MemoryCategory(68)) {}

    DynamicArray<D3D9FormatCombination> combinations;
    D3DFORMAT defaultDisplayFormat = D3DFMT_UNKNOWN;
};

// The display formats asked for, in order, and the back-buffer and depth
// formats tried for each.
constexpr D3DFORMAT kD3D9DisplayFormatCandidates[4] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,
                                                       D3DFMT_A2R10G10B10};
constexpr D3DFORMAT kD3D9BackBufferCandidates[6] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                                    D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
constexpr D3DFORMAT kD3D9DepthCandidates[kD3D9MaxDepthFormats] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4,
                                                                  D3DFMT_D16,   D3DFMT_D15S1, D3DFMT_D32};

// Walks the adapter's modes for the display-format candidates and fills the
// list with every usable combination; true when there is one.
bool EnumerateD3D9Formats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, D3D9FormatCombinationList& list);
