/*
 * Creates tiled 2D textures and fills or empties their pages by mapping them onto a tile pool that
 * each texture has for itself. CreateSparseTexture registers the texture, maps it whole onto pool
 * tile 0 and files a record in m_SparseTextures. UpdateSparseTexturePage works from that record:
 * it picks a pool tile, maps the page and uploads its contents, or with null data gives the tile
 * back to a free list. The record owns the pool, and creating the id again, removing it or
 * releasing the whole map frees both.
 */
#include "gfx/d3d11/D3D11SparseTextures.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11ScratchBlock.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"

#include <algorithm>

namespace
{

// The caller passes its own __LINE__, so the log points to the step that failed and not to this
// helper.
void LogSparseError(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// The map stores void pointers; the cast relies on every entry being a D3D11SparseTexture, which
// is what CreateSparseTexture puts in.
D3D11SparseTexture* FindRecord(D3D11SparseTextureMap& map, int32_t textureId)
{
    const auto found = map.find(textureId);
    return found != map.end() ? static_cast<D3D11SparseTexture*>(found->second) : nullptr;
}

// Leaves the map entry alone, so the caller has to erase or overwrite it before the id is looked
// up again.
void DestroyRecord(D3D11SparseTexture* record)
{
    if (!record)
        return;
    if (record->tilePool)
        record->tilePool->Release();
    record->tilePool = nullptr;
    DeleteTagged(record, kGraphicsDeviceCategory);
}

// One tile of the texture mapped onto a pool tile (or back to the shared
// tile 0 when unmapping).
void MapOneTile(ID3D11DeviceContext2* context, ID3D11Resource* resource, ID3D11Buffer* pool, const D3D11SparsePage& page,
                bool mapping)
{
    // The texture has one array slice, so the subresource index is simply the mip. x and y count
    // tiles, not texels.
    const D3D11_TILED_RESOURCE_COORDINATE coordinate = {UINT(page.x), UINT(page.y), 0, UINT(page.mip)};
    const D3D11_TILE_REGION_SIZE size = {1, 0, 0, 0, 0};
    const UINT rangeFlags = D3D11_TILE_RANGE_REUSE_SINGLE_TILE;
    const UINT poolOffset = mapping ? page.tile : 0;
    const UINT rangeTiles = 1;
    context->UpdateTileMappings(resource, 1, &coordinate, &size, pool, 1, &rangeFlags, &poolOffset, &rangeTiles,
                                mapping ? D3D11_TILE_MAPPING_NO_OVERWRITE : 0);
}


} // namespace

const D3D11SparseTexture* FindD3D11SparseTexture(const D3D11SparseTextureMap& map, int32_t textureId)
{
    const auto found = map.find(textureId);
    return found != map.end() ? static_cast<const D3D11SparseTexture*>(found->second) : nullptr;
}

// Answers the page size in texels, or {1, 1} when no tiled texture was made or registered. If only
// the pool fails, the texture and its record remain and page updates are refused.
D3D11TileSize D3D11TextureStore::CreateSparseTexture(int32_t textureId, int32_t width, int32_t height,
                                                     TextureFormat format, int32_t mipCount, int32_t colorSpace)
{
    D3D11TileSize tileSize = {1, 1};
    // A device without tiled resources makes no tiled texture: the id gets
    // an empty record and one-texel tiles, and page updates are refused.
    ID3D11Device2* device2 = GetGraphicsCaps().sparseTextureTier > 0 ? GetD3D11Device2() : nullptr;
    ID3D11Device* device = GetD3D11Device();
    const D3D11TextureFormatEntry& row = GetD3D11TextureFormatEntry(format);
    const DXGI_FORMAT dxgiFormat = colorSpace == 1 ? row.srgb : row.linear;

    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    if (device2)
    {
        D3D11_TEXTURE2D_DESC desc = {UINT(width), UINT(height), UINT(mipCount), 1, dxgiFormat, {1, 0},
                                     D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TILED};
        const HRESULT result = device2->CreateTexture2D(&desc, nullptr, &texture);
        if (result < 0 || !texture)
        {
            LogSparseError(FormatString("Direct3D 11: could not make sparse texture %d of %dx%d, %d mips, format %u "
                                        "(result 0x%08x)",
                                        textureId, width, height, mipCount, uint32_t(dxgiFormat), uint32_t(result)),
                           __LINE__);
            texture = nullptr;
        }
        else
        {
            SetD3D11DebugName(texture, "Sparse texture");
            D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
            viewDesc.format = dxgiFormat;
            viewDesc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            viewDesc.texture2D = {0, UINT(mipCount)};
            const HRESULT viewResult = device2->CreateShaderResourceView(texture, &viewDesc, &view);
            if (viewResult < 0)
            {
                LogSparseError(FormatString("Direct3D 11: could not make the view of sparse texture %d (result 0x%08x)",
                                            textureId, uint32_t(viewResult)),
                               __LINE__);
                view = nullptr;
            }
            SetD3D11DebugName(view, "Sparse texture view");
        }
    }
    // The id may be in use already; its old texture goes before the new one is registered under
    // the same id.
    if (FindD3D11Texture(textureId))
        DeleteTexture(textureId);
    if (!RegisterD3D11Texture(textureId, texture, view, nullptr, uint32_t(dxgiFormat), false))
    {
        // The registration did not take the texture and view, so their references are still held
        // here and have to be released.
        if (view)
            view->Release();
        if (texture)
            texture->Release();
        return tileSize;
    }
    if (!texture)
        return tileSize;

    UINT tileCount = 0;
    D3D11_PACKED_MIP_DESC packed = {};
    D3D11_TILE_SHAPE shape = {};
    UINT subresourceCount = 1;
    D3D11_SUBRESOURCE_TILING tiling = {};
    // Tiling is asked for subresource 0 only, while the tile shape and packed-mip data describe
    // the whole texture. For a format of 4 bytes per texel the shape is 128 by 128, which is 65536
    // bytes.
    device2->GetResourceTiling(texture, &tileCount, &packed, &shape, &subresourceCount, 0, &tiling);
    tileSize = {int32_t(shape.widthInTexels), int32_t(shape.heightInTexels)};

    auto* record = NewTagged<D3D11SparseTexture>(kGraphicsDeviceCategory);
    // 16 tiles of 65536 bytes make a first pool of 1048576 bytes.
    const D3D11_BUFFER_DESC poolDesc = {UINT(kD3D11TilePoolStartTiles) * D3D11_TILE_SIZE_IN_BYTES, D3D11_USAGE_DEFAULT,
                                        0, 0, D3D11_RESOURCE_MISC_TILE_POOL, 0};
    const HRESULT poolResult = device->CreateBuffer(&poolDesc, nullptr, &record->tilePool);
    if (poolResult < 0)
    {
        LogSparseError(FormatString("Direct3D 11: could not make the tile pool of sparse texture %d (result 0x%08x)",
                                    textureId, uint32_t(poolResult)),
                       __LINE__);
        record->tilePool = nullptr;
    }
    SetD3D11DebugName(record->tilePool, "Sparse texture tile pool");
    // Standard mips come first, so their count is also the index of the first packed mip: with 3
    // standard mips of 5, mips 3 and 4 are packed.
    record->packedMipStart = packed.numStandardMips;
    record->engineFormat = format;
    // The linear format is kept even for an sRGB texture, so the conversion test in
    // UpdateSparseTexturePage needs to compare with one value only.
    record->dxgiFormat = uint32_t(row.linear);
    record->mappedPages.PushBack(D3D11SparsePage{0, 0, -1, 0});

    if (record->tilePool)
        if (ID3D11DeviceContext2* context = GetD3D11Context2())
        {
            // The whole resource onto the one shared tile.
            const UINT rangeFlags = D3D11_TILE_RANGE_REUSE_SINGLE_TILE;
            const UINT poolOffset = 0;
            // Null coordinates and sizes stand for the entire resource, so a page that was never
            // uploaded reads tile 0 instead of being unmapped.
            context->UpdateTileMappings(texture, 1, nullptr, nullptr, record->tilePool, 1, &rangeFlags, &poolOffset,
                                        nullptr, D3D11_TILE_MAPPING_NO_OVERWRITE);
        }
    // The old record has to be found before the entry is overwritten, or its pool would leak.
    if (D3D11SparseTexture* old = FindRecord(m_SparseTextures, textureId))
        DestroyRecord(old);
    m_SparseTextures[textureId] = record;
    return tileSize;
}

// With data, maps the page if needed and writes it; with null data, unmaps it. A refused upload
// leaves the page list, the free list and the tile count as they were.
void D3D11TextureStore::UpdateSparseTexturePage(int32_t textureId, int32_t x, int32_t y, int32_t mip,
                                                const uint8_t* data, int32_t dataSize, int32_t rowPitch)
{
    const D3D11TextureRecord* native = FindD3D11Texture(textureId);
    // Does not return yet, so a missing sparse record is logged as well; native is tested again
    // below.
    if (!native)
        LogSparseError(FormatString("Direct3D 11: page update of texture %d, which does not exist", textureId),
                       __LINE__);
    D3D11SparseTexture* record = FindRecord(m_SparseTextures, textureId);
    if (!record)
    {
        LogSparseError(FormatString("Direct3D 11: page update of texture %d, which is not sparse", textureId),
                       __LINE__);
        return;
    }
    ID3D11DeviceContext2* context = GetD3D11Context2();
    if (!native || !native->resource || !context)
        return;
    // Unmapping mip -1 would also put tile 0 on the free list, and the next page to take it would
    // write over what all unmapped pages show.
    if (x < 0 || y < 0 || mip < 0)
    {
        // Mip -1 would name the entry that reserves the shared tile.
        LogSparseError(FormatString("Direct3D 11: page %d,%d of mip %d of sparse texture %d does not exist", x, y, mip,
                                    textureId),
                       __LINE__);
        return;
    }
    if (!record->tilePool)
    {
        // Without a pool a page has nowhere to live.
        LogSparseError(FormatString("Direct3D 11: sparse texture %d has no tile pool; the page is dropped", textureId),
                       __LINE__);
        return;
    }

    DynamicArray<D3D11SparsePage>& pages = record->mappedPages;
    // The list size serves as the mark for a page that was not found.
    size_t index = pages.size();
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].x == x && pages[i].y == y && pages[i].mip == mip)
        {
            index = i;
            break;
        }
    const bool mapped = index != pages.size();
    if (!data)
    {
        if (!mapped)
            return;
        // Has to be a copy, because the slot is overwritten below while the tile and coordinates
        // are still needed for the unmapping.
        const D3D11SparsePage page = pages[index];
        record->freeTiles.PushBack(page.tile);
        // The last entry fills the gap, so order is not kept: removing index 1 of 4 moves entry 3
        // to 1 and leaves 3 entries.
        pages[index] = pages[pages.size() - 1];
        pages.ResizeUninitialized(pages.size() - 1);
        MapOneTile(context, native->resource, record->tilePool, page, false);
        return;
    }

    // Contents.
    const uint8_t* pixels = data;
    UINT pitch = UINT(rowPitch);
    const TextureFormat format = TextureFormat(record->engineFormat);
    const int32_t bytesPerPixel = std::max(1, GetTextureFormatBytesPerPixel(format));
    // The page size is derived from the data. A pitch of 256 at 2 bytes per pixel with 32768 bytes
    // gives 128 by 128; converted, the pitch is 512 and the total 65536 bytes, exactly one tile. A
    // pitch of 0 gives an empty page.
    const int32_t width = rowPitch > 0 ? rowPitch / bytesPerPixel : 0;
    const int32_t height = rowPitch > 0 ? dataSize / rowPitch : 0;
    const bool convert = record->dxgiFormat == DXGI_FORMAT_R8G8B8A8_UNORM && record->engineFormat != kTexFormatR8G8B8A8;
    // Declared at function level because pixels may point into it until the upload at the end.
    D3D11ScratchBlock converted(convert ? size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4 : 0);
    if (convert)
    {
        // Null when the allocation failed or the page came out empty; the update is then dropped
        // without a log entry.
        if (!converted.Get())
            return;
        pitch = UINT(width) * 4;
        ConvertPixelsToRGBA32(data, converted.Get(), width, height, int32_t(pitch), format);
        pixels = converted.Get();
    }
    // The API reads a whole tile, or a whole packed mip, from the data: less
    // than that would be read past the caller's bytes.
    uint64_t needed = D3D11_TILE_SIZE_IN_BYTES;
    if (mip >= record->packedMipStart)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        GetD3D11Texture2DDesc(native->resource, desc);
        // The shift is capped at 31 since shifting a 32-bit value by 32 or more is undefined.
        // Compressed formats store rows of 4-texel blocks, so a mip 32 texels high has 8 rows.
        const uint32_t mipHeight = std::max(1u, desc.height >> std::min(mip, 31));
        const uint32_t rows = IsCompressedTextureFormat(format) ? (mipHeight + 3) / 4 : mipHeight;
        needed = uint64_t(pitch) * rows;
    }
    const uint64_t given = convert ? uint64_t(pitch) * uint64_t(std::max(height, 0)) : uint64_t(std::max(dataSize, 0));
    // Tested before a tile is taken, so data that is too short uses up nothing in the pool.
    if (given < needed)
    {
        LogSparseError(FormatString("Direct3D 11: a page of sparse texture %d needs %llu bytes; %llu given", textureId,
                                    static_cast<unsigned long long>(needed), static_cast<unsigned long long>(given)),
                       __LINE__);
        return;
    }
    // A page that is already mapped keeps its tile and only gets new contents.
    if (!mapped)
    {
        D3D11SparsePage page = {x, y, mip, 0};
        if (!record->freeTiles.empty())
        {
            page.tile = record->freeTiles[record->freeTiles.size() - 1];
            record->freeTiles.ResizeUninitialized(record->freeTiles.size() - 1);
        }
        else
        {
            const int32_t next = record->tilesUsed + 1;
            // Tile numbers start at 1, so a pool of 16 serves 15 pages. The next one asks for tile
            // 16, which doubles the pool to 32 tiles first.
            if (next >= record->poolCapacity)
            {
                const int32_t capacity = record->poolCapacity * 2;
                const HRESULT result =
                    context->ResizeTilePool(record->tilePool, uint64_t(capacity) * D3D11_TILE_SIZE_IN_BYTES);
                if (result < 0)
                {
                    // A tile past the pool would be mapped onto nothing.
                    LogSparseError(FormatString("Direct3D 11: could not grow the tile pool of sparse texture %d to "
                                                "%d tiles (result 0x%08x)",
                                                textureId, capacity, uint32_t(result)),
                                   __LINE__);
                    return;
                }
                record->poolCapacity = capacity;
            }
            // Stored only after any growth succeeded, so a failed resize does not lose a tile
            // number.
            record->tilesUsed = next;
            page.tile = uint32_t(next);
        }
        // Mapping has to come before the upload: until then the page points at tile 0, and the
        // write would show in all unmapped pages.
        MapOneTile(context, native->resource, record->tilePool, page, true);
        pages.PushBack(page);
    }

    if (mip < record->packedMipStart)
    {
        const D3D11_TILED_RESOURCE_COORDINATE coordinate = {UINT(x), UINT(y), 0, UINT(mip)};
        const D3D11_TILE_REGION_SIZE size = {1, 0, 0, 0, 0};
        // Takes no pitch: the API reads one full tile of 65536 bytes, tightly packed.
        context->UpdateTiles(native->resource, &coordinate, &size, pixels, 0);
    }
    else
    {
        // A null box replaces the whole packed mip, so x and y play no part in this write.
        context->UpdateSubresource(native->resource, UINT(mip), nullptr, pixels, pitch, 0);
    }
}

void RemoveD3D11SparseTexture(D3D11SparseTextureMap& map, int32_t textureId, ID3D11Resource* resource)
{
    D3D11SparseTexture* record = FindRecord(map, textureId);
    if (!record)
        return;
    // The mappings are cleared while the pool is still held by the record. Without a resource or
    // context this step is skipped, and the record is freed all the same.
    if (resource)
        if (ID3D11DeviceContext2* context = GetD3D11Context2())
        {
            const UINT rangeFlags = D3D11_TILE_RANGE_NULL;
            // A null range needs no pool, and null coordinates again cover the whole resource.
            context->UpdateTileMappings(resource, 1, nullptr, nullptr, nullptr, 1, &rangeFlags, nullptr, nullptr, 0);
        }
    DestroyRecord(record);
    map.erase(textureId);
}

// Leaves the tile mappings as they are, unlike RemoveD3D11SparseTexture. The entries dangle during
// the loop, and the clear at the end drops them.
void ReleaseD3D11SparseTextures(D3D11SparseTextureMap& map)
{
    for (auto& [id, record] : map)
        DestroyRecord(static_cast<D3D11SparseTexture*>(record));
    map.clear();
}
