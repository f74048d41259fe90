#pragma once

#include "gfx/textures/PixelBlockTexture.h"
#include "math/Color.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kTextureArrayClassId = 187;

// Several 2D slices of one size and format, each a full mip chain, sampled as
// one array texture. The pixels live in one owned block, slice s at
// s x sliceSize; they are kept after upload.
class TextureArray : public PixelBlockTexture
{
    GANNET_CLASS(TextureArray, PixelBlockTexture)
    GANNET_TRANSFER_ENTRIES()
public:
    TextureArray(MemoryCategory category, int32_t creationMode);
    ~TextureArray() override;

    // Checked against the device's limits; sides must be powers of two. The
    // new block reads as 0xFF bytes.
    bool Create(int32_t width, int32_t height, int32_t sliceCount, TextureFormat format, bool mipMaps);

    // One whole level of one slice; false (logged) outside the texture.
    bool SetPixelsFloat(int32_t count, const Color* colors, int32_t slice, int32_t level);
    // The count must be the level's texel count exactly.
    void SetPixels32(int32_t count, const PackedColor* colors, int32_t slice, int32_t level);
    bool GetPixelsFloat(int32_t capacity, Color* colors, int32_t slice, int32_t level) const;
    bool GetPixels32(int32_t capacity, PackedColor* colors, int32_t slice, int32_t level) const;

    // Level 0 of slice 0 into the image with the copy mode given; false without pixels.
    bool ExtractImage(const ImageRef& destination, int32_t mode, bool flag, int32_t imageIndex) const override;

    void UploadData() override;
    void UnloadFromDevice(bool force) override;
    void ReleaseTextures();

    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    int32_t GetImageCount() const override { return m_SliceCount; }
    int32_t GetDimension() const override { return kTexDim2DArray; }
    int32_t GetSliceSize() const { return m_SliceSize; }
    bool IsReadable() const override { return m_Readable; }

    template <class Pass> void Transfer(Pass& pass);

protected:
    MipImages GetMipImages() const override;
    const char* GetCompressedMipRefusal(int& line) const override;

private:
    // The level's address and size, or null after logging why not (no
    // message when no colours were given).
    uint8_t* CheckSliceAndLevel(bool hasColors, int32_t slice, int32_t level, int32_t& width,
                                int32_t& height) const;
    const uint8_t* GetReadableLevel(int32_t capacity, const void* colors, int32_t slice, int32_t level,
                                    int32_t& width, int32_t& height) const;
    // After a read: keeps the block only when its size is the one the stored
    // sizes and format imply.
    void CheckStoredSizes(uint32_t count, uint32_t storedSize);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_SliceCount = 0;
    int32_t m_SliceSize = 0;
};

void RegisterTextureArrayClass();


template <class Pass> void TextureArray::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        TransferField(pass, m_Width, "m_Width", 0x10);
        TransferField(pass, m_Height, "m_Height", 0x10);
        TransferField(pass, m_SliceCount, "m_Depth", 0x10);
        TransferFormatAndSampler(pass);
        // A count that disagrees with the stored size gets no block: the bytes
        // are skipped and the texture keeps no pixels.
        [[maybe_unused]] const StoredBlock stored =
            TransferReadableAndPixels(pass, [](uint32_t count, uint32_t storedSize) -> uint8_t* {
                return count == storedSize ? AllocateTexturePixelBlock(count) : nullptr;
            });
        if constexpr (PassTraits<Pass>::kReads)
        {
            m_SliceSize = 0;
            m_TexelSize[0] = m_Width > 0 ? 1.0f / float(m_Width) : kUnitTexelSize;
            m_TexelSize[1] = m_Height > 0 ? 1.0f / float(m_Height) : kUnitTexelSize;
            CheckStoredSizes(stored.count, stored.storedSize);
        }
    }
}
