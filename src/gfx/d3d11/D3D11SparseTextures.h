#pragma once

#include "core/memory/DynamicArray.h"
#include "platform/d3d/D3D11Resources.h"

#include <cstdint>
#include <map>

// Sparse textures as tiled resources: a 2D texture whose 64 KiB tiles are
// mapped, one page at a time, onto tiles of a growable tile pool. Every tile
// starts mapped to pool tile 0, which all unmapped pages share.

struct D3D11TileSize
{
    int32_t width;
    int32_t height;
};

struct D3D11SparsePage
{
    int32_t x;
    int32_t y;
    int32_t mip;
    uint32_t tile;
};
static_assert(sizeof(D3D11SparsePage) == 16);

constexpr int32_t kD3D11TilePoolStartTiles = 16;

struct D3D11SparseTexture
{
    ID3D11Buffer* tilePool = nullptr;
    // In 64 KiB tiles.
    int32_t poolCapacity = kD3D11TilePoolStartTiles;
    // The highest pool tile handed out; tile 0 is the shared default tile.
    int32_t tilesUsed = 0;
    // Mips from here on are packed and written as whole subresources.
    int32_t packedMipStart = 0;
    int32_t engineFormat = 0;
    uint32_t dxgiFormat = 0;
    DynamicArray<uint32_t> freeTiles{MemoryCategory(68)};
    // The first entry {0, 0, -1, 0} reserves tile 0.
    DynamicArray<D3D11SparsePage> mappedPages{MemoryCategory(68)};
};

using D3D11SparseTextureMap = std::map<int32_t, void*>;

// Unmaps every tile of the texture, releases its pool and drops its record;
// nothing for an id without one.
void RemoveD3D11SparseTexture(D3D11SparseTextureMap& map, int32_t textureId, ID3D11Resource* resource);
// Releases every record's pool and empties the map.
void ReleaseD3D11SparseTextures(D3D11SparseTextureMap& map);
// The record of an id, or null.
const D3D11SparseTexture* FindD3D11SparseTexture(const D3D11SparseTextureMap& map, int32_t textureId);
