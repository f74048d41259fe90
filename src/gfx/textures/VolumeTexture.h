#pragma once

#include "gfx/textures/PixelBlockTexture.h"
#include "math/Color.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kVolumeTextureClassId = 117;
constexpr int32_t kVolumeTextureVersion = 2;

// Byte offset of a volume level: the sum of the sizes of the levels above it,
// each max(side >> l, 1) in all three sizes.
uint64_t CalculateVolumeLevelOffset(TextureFormat format, int32_t level, int32_t width, int32_t height, int32_t depth);

// A width x height x depth texture whose mip chain halves all three sizes. The
// pixels live in one owned block (one pixel longer than the chain); they are
// given up after upload unless the texture is readable.
class VolumeTexture : public PixelBlockTexture
{
    GANNET_CLASS(VolumeTexture, PixelBlockTexture)
    GANNET_TRANSFER_ENTRIES()
public:
    VolumeTexture(MemoryCategory category, int32_t creationMode);
    ~VolumeTexture() override;

    // Uncompressed formats, power-of-two sizes up to 2048; the new block reads
    // as 0xCD bytes. Device support is checked only at upload.
    bool Create(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipMaps);

    // One whole level, seen as a 2D image of w by h x d pixels.
    bool SetPixelsFloat(int32_t count, const Color* colors, int32_t level);
    // The count must be the level's texel count exactly.
    void SetPixels32(int32_t count, const PackedColor* colors, int32_t level);
    // The colours must hold the whole level.
    bool GetPixelsFloat(Color* colors, int32_t level) const;
    bool GetPixels32(PackedColor* colors, int32_t level) const;

    void UploadData() override;
    bool IsReloadable() const override;

    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    int32_t GetDepth() const { return m_Depth; }
    int32_t GetDimension() const override { return kTexDim3D; }
    bool IsReadable() const override { return m_Readable; }
    void SetReadable(bool readable) { m_Readable = readable; }

    template <class Pass> void Transfer(Pass& pass);

protected:
    MipImages GetMipImages() const override;
    const char* GetCompressedMipRefusal(int& line) const override;

private:
    // A block of the bytes plus one pixel of the format, or null.
    static uint8_t* AllocateData(uint64_t bytes, TextureFormat format, bool fill);
    // The level's address and 2D view size, or null (logged unless no colours were given).
    uint8_t* CheckLevel(bool hasColors, int32_t level, int32_t& width, int32_t& rows) const;
    // After a read: keeps the block only when its size is the chain the stored
    // sizes and format imply.
    void CheckStoredSizes(uint32_t count, uint32_t storedSize);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
};

void RegisterVolumeTextureClass();

template <class Pass> void VolumeTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kVolumeTextureVersion);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        TransferField(pass, m_Width, "m_Width", 0x10);
        TransferField(pass, m_Height, "m_Height", 0x10);
        TransferField(pass, m_Depth, "m_Depth", 0x10);
        TransferField(pass, m_Format, "m_Format");
        bool mipFlag = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
            mipFlag = pass.IsVersionAtMost(1);
        if (mipFlag)
        {
            uint8_t mipMaps = 0;
            pass.TransferScalar(mipMaps, "m_MipMap", kBoolTypeName, 0);
            m_MipCount = mipMaps ? CalculateMipCount(m_Width, m_Height, m_Depth) : 1;
        }
        else
            TransferField(pass, m_MipCount, "m_MipCount", 0x10);
        pass.Align();
        TransferField(pass, m_DataSize, "m_DataSize", 0x10);
        m_Sampler.Transfer(pass);
        // A count that disagrees with the stored size gets no block: the bytes
        // are skipped and the texture keeps no pixels.
        [[maybe_unused]] const StoredBlock stored =
            TransferReadableAndPixels(pass, [this](uint32_t count, uint32_t storedSize) -> uint8_t* {
                return count != 0 && count == storedSize ? AllocateData(count, m_Format, false) : nullptr;
            });
        if constexpr (PassTraits<Pass>::kReads)
        {
            m_TexelSize[0] = m_Width > 0 ? kUnitTexelSize / float(m_Width) : kUnitTexelSize;
            m_TexelSize[1] = m_Height > 0 ? kUnitTexelSize / float(m_Height) : kUnitTexelSize;
            CheckStoredSizes(stored.count, stored.storedSize);
        }
    }
}
