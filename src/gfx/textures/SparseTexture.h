#pragma once

#include "gfx/textures/Texture.h"
#include "math/Color.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kSparseTextureClassId = 171;

// A large 2D texture whose storage the device keeps in tiles: created with a
// size, format and mip count, then filled or emptied one tile of one mip
// level at a time. The device chooses the tile size.
class SparseTexture : public Texture
{
    GANNET_CLASS(SparseTexture, Texture)
    GANNET_TRANSFER_ENTRIES()
public:
    SparseTexture(MemoryCategory category, int32_t creationMode);
    ~SparseTexture() override;

    // A mip count of -1 asks for the full chain; others are held to 1..full chain.
    bool Create(int32_t width, int32_t height, TextureFormat format, int32_t mipCount, bool linear);
    // The pixel size of a tile at the mip: the tile size, or the level's where smaller.
    void GetTileSizeAtMip(int32_t mip, int32_t& width, int32_t& height) const;
    // Bytes in the texture's own format; null data drops the tile.
    void UpdateTileRaw(int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, int32_t byteSize);
    // 32-bit pixels in R8G8B8A8 order, converted to the texture's format; null drops the tile.
    void UpdateTile(int32_t tileX, int32_t tileY, int32_t mip, const PackedColor* pixels, int32_t pixelCount);

    void UnloadFromDevice(bool force) override;
    void AboutToDestroy() override;

    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    TextureFormat GetTextureFormat() const override { return m_Format; }
    int32_t GetTileWidth() const { return m_TileWidth; }
    int32_t GetTileHeight() const { return m_TileHeight; }
    bool IsCreated() const { return m_IsCreated; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // False (logged with the texture, except without sparse support) for a
    // tile that does not exist at the mip.
    bool ValidateTile(int32_t tileX, int32_t tileY, int32_t mip) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_TileWidth = 1;
    int32_t m_TileHeight = 1;
    TextureFormat m_Format = kTexFormatA8R8G8B8;
    bool m_IsCreated = false;
};

void RegisterSparseTextureClass();

template <class Pass> void SparseTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        TransferField(pass, m_Width, "m_Width");
        TransferField(pass, m_Height, "m_Height");
        TransferField(pass, m_MipCount, "m_MipCount");
        TransferField(pass, m_Format, "m_Format");
        TransferField(pass, m_ColorSpace, "m_ColorSpace");
        m_Sampler.Transfer(pass);
    }
}
