#pragma once

#include "gfx/d3d12/D3D12TextureHeaps.h"
#include "images/TextureFormat.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <map>

class D3D12DeviceCore;

// The tile size a sparse texture was made with; {1, 1} when it cannot be
// sparse.
struct SparseTileSize
{
    int32_t width = 1;
    int32_t height = 1;
};

// One sparse texture: a reserved resource whose 64 KiB tiles are loaded and
// unloaded one at a time, each onto a slot of the tile heaps.
struct D3D12SparseTexture
{
    int32_t textureId = 0;
    uint32_t tileWidth = 1;
    uint32_t tileHeight = 1;
    uint32_t tileDepth = 1;
    uint32_t dxgiFormat = 0;
    TextureFormat engineFormat = 0;
    ID3D12Resource* resource = nullptr;
    // Tile key (mip, y, x) -> slot handle of the tile heaps.
    std::map<uint64_t, int32_t> tiles;
};

// The sparse textures of a device and their tile heaps (2 MiB of 32 tiles
// each). Runs on the thread that owns the device; mapping changes go through
// the submission worker.
class SparseTextureManager
{
public:
    explicit SparseTextureManager(D3D12DeviceCore& core) : m_Core(core), m_Tiles(TextureHeapPool::kTileSlots)
    {
    }
    SparseTextureManager(const SparseTextureManager&) = delete;
    SparseTextureManager& operator=(const SparseTextureManager&) = delete;

    // The reserved resource (state COPY_DEST; the caller owns it) and its
    // tile size; {1, 1} and no resource when the format cannot be tiled or
    // the resource cannot be made.
    SparseTileSize Create(int32_t textureId, TextureFormat engineFormat, const D3D12_RESOURCE_DESC& desc,
                          ID3D12Resource** out);
    // Maps the tile (once) and uploads its pixels, rowPitch bytes a row; null
    // data unmaps a loaded tile and frees its slot. Unknown ids do nothing.
    void UpdateTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                    int32_t dataSize, int32_t rowPitch);
    // Frees the texture's slots and lets the heaps left empty go once the
    // GPU is done with them.
    void Destroy(int32_t textureId);

    static uint64_t TileKey(uint32_t tileX, uint32_t tileY, uint32_t mip)
    {
        return (uint64_t(mip & 0xFFu) << 48) | (uint64_t(tileY & 0xFFFFFFu) << 24) |
               uint64_t(tileX & 0xFFFFFFu);
    }
    const D3D12SparseTexture* Find(int32_t textureId) const;
    TextureHeapPool& GetTileHeaps() { return m_Tiles; }

private:
    D3D12DeviceCore& m_Core;
    TextureHeapPool m_Tiles;
    std::map<int32_t, D3D12SparseTexture> m_Textures;
};
