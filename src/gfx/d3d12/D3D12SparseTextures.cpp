/*
 * Backs textures with memory one tile at a time. Create makes a reserved resource and files a
 * record under the texture's id, UpdateTile gives a tile a heap slot and copies its pixels in or
 * takes the slot back, and Destroy returns the slots still held. The record's tile map ties them
 * together: a key present there means that the tile is mapped and its slot is taken. Mappings go
 * through the submission worker, while pixels travel through a staging allocation and a copy
 * inside an upload scope. Create has to come first, since an unknown id is ignored.
 */
#include "gfx/d3d12/D3D12SparseTextures.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "images/Image.h"
#include "images/ImageConversion.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint32_t kTileBytes = 0x10000;
constexpr uint32_t kRowPitchAlignment = 256;
constexpr uint32_t kStagingAlignment = 512;

// The mask works for powers of two alone: 500 aligned to 256 gives 755 & ~255 = 512, and 512 stays
// 512.
uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// A box of one tile in each direction, shared by mapping and unmapping so that both cover the same
// region.
const D3D12_TILE_REGION_SIZE kOneTile = {1, TRUE, 1, 1, 1};

} // namespace

// The pointer leads into the map's own node: it stays valid while other textures come and go, but
// not past Destroy of this id.
const D3D12SparseTexture* SparseTextureManager::Find(int32_t textureId) const
{
    const auto found = m_Textures.find(textureId);
    return found == m_Textures.end() ? nullptr : &found->second;
}

SparseTileSize SparseTextureManager::Create(int32_t textureId, TextureFormat engineFormat,
                                            const D3D12_RESOURCE_DESC& desc, ID3D12Resource** out)
{
    *out = nullptr;
    ID3D12Device* device = GetD3D12Device();
    if (!device)
        return {};
    D3D12_FEATURE_DATA_FORMAT_SUPPORT support = {};
    support.Format = desc.Format;
    // Support for the format does not imply support for tiling it, so the tiled bit is tested
    // before a reserved resource is tried.
    if (!D3D12Succeeded(
            device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof support)) ||
        !(support.Support2 & D3D12_FORMAT_SUPPORT2_TILED))
        return {};
    ID3D12Resource* resource = nullptr;
    const HRESULT result =
        device->CreateReservedResource(&desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                       __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    if (!D3D12Succeeded(result) || !resource)
        return {};
    // The state registered must match the one the resource was created in, because later
    // transitions start from it.
    RegisterResourceState(resource, D3D12_RESOURCE_STATE_COPY_DEST);
    UINT total = 0;
    D3D12_PACKED_MIP_INFO packed = {};
    D3D12_TILE_SHAPE shape = {};
    UINT count = 0;
    device->GetResourceTiling(resource, &total, &packed, &shape, &count, 0, nullptr);

    D3D12SparseTexture texture;
    texture.textureId = textureId;
    // A texture whose mips are all packed reports a shape of zeros. Raising each side to 1 keeps
    // the tile size from being zero, which would give empty copies in UpdateTile.
    texture.tileWidth = std::max<UINT>(shape.WidthInTexels, 1);
    texture.tileHeight = std::max<UINT>(shape.HeightInTexels, 1);
    texture.tileDepth = std::max<UINT>(shape.DepthInTexels, 1);
    texture.dxgiFormat = uint32_t(desc.Format);
    texture.engineFormat = engineFormat;
    texture.resource = resource;
    // A record already made for the id stays.
    m_Textures.emplace(textureId, texture);
    *out = resource;
    return {int32_t(texture.tileWidth), int32_t(texture.tileHeight)};
}

void SparseTextureManager::UpdateTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip,
                                      const uint8_t* data, int32_t dataSize, int32_t rowPitch)
{
    const auto found = m_Textures.find(textureId);
    if (found == m_Textures.end() || tileX < 0 || tileY < 0 || mip < 0)
        return;
    D3D12SparseTexture& texture = found->second;
    // Coordinates are masked into the key, so negative ones had to be refused above. Tile (3, 2)
    // of mip 1 becomes 1 << 48 | 2 << 24 | 3, or 0x1000002000003.
    const uint64_t key = TileKey(uint32_t(tileX), uint32_t(tileY), uint32_t(mip));
    const D3D12_TILED_RESOURCE_COORDINATE start = {UINT(tileX), UINT(tileY), 0, UINT(mip)};
    D3D12SubmissionWorker& worker = m_Core.GetWorker();

    if (!data)
    {
        const auto tile = texture.tiles.find(key);
        if (tile == texture.tiles.end())
            return;
        // The unmap is handed over before the slot returns to the pool, so a later tile that gets
        // this slot is mapped after the old mapping was withdrawn.
        worker.UnmapTileRegion(texture.resource, start, kOneTile);
        m_Tiles.FreeSlot(tile->second);
        texture.tiles.erase(tile);
        return;
    }
    if (rowPitch <= 0 || dataSize <= 0)
        return;

    // A tile loaded before keeps its slot and just gets new pixels; mapping again would take a
    // second slot and lose track of the first.
    if (!texture.tiles.count(key))
    {
        const int32_t slot = m_Tiles.AllocateSlot();
        if (slot == TextureHeapPool::kNoSlot)
        {
            // Mapping the tile onto no slot would point it at memory it does
            // not own; it stays unmapped and unloaded.
            LogFormat("Direct3D 12: no tile heap has room for tile %d,%d of mip %d of sparse texture %d\n",
                      tileX, tileY, mip, textureId);
            return;
        }
        const D3D12_TILE_RANGE_FLAGS none = D3D12_TILE_RANGE_FLAG_NONE;
        const uint32_t offset = TextureHeapPool::SlotOf(slot);
        const uint32_t one = 1;
        worker.UpdateTileMappings(texture.resource, 1, &start, &kOneTile, m_Tiles.GetHeap(slot), 1, &none,
                                  &offset, &one, D3D12_TILE_MAPPING_FLAG_NONE);
        texture.tiles[key] = slot;
    }

    // The tile's pixels, cut to the level where the level is smaller.
    D3D12_RESOURCE_DESC desc;
    texture.resource->GetDesc(&desc);
    // The shift is capped at 31 because shifting the 32-bit height by 32 or more is undefined; a
    // side never drops below one texel.
    const uint32_t levelWidth = std::max<uint32_t>(uint32_t(desc.Width >> std::min(mip, 31)), 1);
    const uint32_t levelHeight = std::max<uint32_t>(desc.Height >> std::min(mip, 31), 1);
    const uint64_t left = uint64_t(texture.tileWidth) * uint32_t(tileX);
    const uint64_t top = uint64_t(texture.tileHeight) * uint32_t(tileY);
    // The subtractions below are unsigned and would wrap for a tile starting past the level. With
    // 128-texel tiles on a level 400 wide, tile 3 starts at 384 and is cut to 16 texels.
    if (left >= levelWidth || top >= levelHeight)
        return;
    const uint32_t width = uint32_t(std::min<uint64_t>(texture.tileWidth, levelWidth - left));
    const uint32_t height = uint32_t(std::min<uint64_t>(texture.tileHeight, levelHeight - top));

    const DXGI_FORMAT dxgi = DXGI_FORMAT(texture.dxgiFormat);
    // An RGBA8 resource may stand in for an engine format with another layout; its pixels are then
    // rewritten to four bytes each on the way into staging memory.
    const bool convert = (dxgi == DXGI_FORMAT_R8G8B8A8_UNORM || dxgi == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB) &&
                         texture.engineFormat != kTexFormatR8G8B8A8;
    uint32_t sourcePitch = uint32_t(rowPitch);
    uint32_t rows = uint32_t(dataSize) / sourcePitch;
    uint32_t rowBytes = sourcePitch;
    if (convert)
    {
        const int32_t bytesPerPixel = std::max(GetTextureFormatBytesPerPixel(texture.engineFormat), 1);
        // For three bytes a pixel, a source row of 384 bytes holds 128 pixels and becomes 512
        // bytes.
        rowBytes = (sourcePitch / uint32_t(bytesPerPixel)) * 4;
    }
    // Copies read their rows 256 bytes apart at least.
    const uint32_t pitch = AlignUp(rowBytes, kRowPitchAlignment);
    // Rows past one tile's worth are dropped: a pitch of 512 allows 65536 / 512 = 128. A pitch
    // larger than a tile still allows one row, and the allocation below grows to hold it.
    rows = std::min(rows, std::max(kTileBytes / pitch, 1u));
    if (rows == 0)
        return;

    // Tiles are written after the texture was drawn or read too, in any
    // state: only a command list of the device can move it to COPY_DEST.
    UploadScope scope(m_Core, false);
    const UploadAllocation staging = scope.Allocate(std::max(kTileBytes, pitch * rows), kStagingAlignment);
    if (!staging.cpu)
    {
        // The scope is open by now, so this way out has to end it as well.
        scope.End();
        return;
    }
    if (convert)
    {
        const int32_t pixels = int32_t(rowBytes / 4);
        BlitImageAt(ImageRef(pixels, int32_t(rows), int32_t(sourcePitch), texture.engineFormat,
                             const_cast<uint8_t*>(data)),
                    ImageRef(pixels, int32_t(rows), int32_t(pitch), kTexFormatR8G8B8A8, staging.cpu), 0, 0);
    }
    else
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(staging.cpu + size_t(y) * pitch, data + size_t(y) * sourcePitch, sourcePitch);

    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = texture.resource;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.SubresourceIndex = UINT(mip);
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = staging.resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Offset = staging.offset;
    // The footprint describes the staging rows by their padded pitch, while its width and height
    // are the cut ones, so the copy stays inside the level.
    from.PlacedFootprint.Footprint = {dxgi, width, height, texture.tileDepth, pitch};
    scope.CopyTextureRegion(to, UINT(left), UINT(top), 0, from, nullptr);
    scope.End();
}

void SparseTextureManager::Destroy(int32_t textureId)
{
    const auto found = m_Textures.find(textureId);
    if (found == m_Textures.end())
        return;
    // The slots go back first, so that heaps this texture alone was using count as empty when
    // ReleaseEmptyHeaps runs. The record goes last because the loop reads it.
    for (const auto& [key, slot] : found->second.tiles)
        m_Tiles.FreeSlot(slot);
    m_Tiles.ReleaseEmptyHeaps();
    m_Textures.erase(found);
}
