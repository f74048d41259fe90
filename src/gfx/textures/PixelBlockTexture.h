#pragma once

#include "gfx/textures/Texture.h"

#include <cstdint>

struct PackedColor;
struct TextureUploadParameters;

// What the texture array, the cube-map array and the volume texture share: one
// owned block of pixels holding every image with its mip chain, and the same
// apply, mip rebuild, device restore and wake steps over it. Not a class of its
// own to the type registry: each class registers with Texture as its parent
// and this only carries the shared code.
class PixelBlockTexture : public Texture
{
public:
    PixelBlockTexture(MemoryCategory category, int32_t creationMode) : Texture(category, creationMode) {}

    // The mip chains rebuilt when asked, then the block uploaded.
    void Apply(bool rebuildMipMaps);
    // Nothing with one level or without pixels; a block format is refused with
    // a message; otherwise every image's chain is rebuilt from its level 0.
    void RebuildMipMaps();
    // Nothing while the device copy is kept; otherwise the texture is read
    // again from its file, or when it cannot be, its block is uploaded.
    void UploadToDevice() override;
    // Pixels read or made in code are uploaded, and a texture woken with a
    // mode other than 0 and 4 uploads whatever it has.
    void WakeAfterLoad(int32_t mode) override;
    // Frees the pixels and deletes an uploaded device texture.
    void ReleaseData();

    TextureFormat GetTextureFormat() const override { return m_Format; }
    uint32_t GetDataSize() const { return m_DataSize; }
    const uint8_t* GetPixelData() const { return m_Data; }
    uint8_t* GetPixelData() { return m_Data; }
    bool IsUploaded() const { return m_Uploaded; }
    // While set, the device copy is neither released by an ordinary unload
    // nor restored from the pixels.
    void SetDataReleased(bool released) { m_DataReleased = released; }
    void SetReadable(bool readable) { m_Readable = readable; }

protected:
    // The images of the block whose chains are rebuilt: count of them, stride
    // bytes apart, each width x height x depth at level 0. A count of 0 when
    // the block cannot hold them.
    struct MipImages
    {
        int32_t count;
        uint64_t stride;
        int32_t width;
        int32_t height;
        int32_t depth;
    };
    virtual MipImages GetMipImages() const = 0;
    // The refusal of a block format's rebuild and its source line.
    virtual const char* GetCompressedMipRefusal(int& line) const = 0;

    // Replaces the pixels with a new block of size bytes holding mipCount
    // levels in format.
    void InstallPixelBlock(uint8_t* data, uint32_t size, TextureFormat format, int32_t mipCount);
    // Frees the pixels without touching the device copy.
    void FreePixelBlock();
    // Writes a whole level of width x rows texels from packed colours; false,
    // writing nothing, when count is not the level's texel count.
    bool WritePackedLevel(uint8_t* level, int32_t width, int32_t rows, int32_t count, const PackedColor* colors);
    // Hands the block to the active device through upload in this texture's
    // format and colour space, then marks it uploaded; false, doing nothing,
    // without a device. dataSize is what the device reads per depth slice or
    // in all, as upload expects.
    using BlockUpload = void (GraphicsDevice::*)(int32_t, const TextureUploadParameters&, const uint8_t*);
    bool UploadPixelBlock(BlockUpload upload, int32_t width, int32_t height, int32_t depth, int32_t mipCount,
                          uint32_t dataSize);

    // The format, mip count, data size, sampler and colour space, stored in
    // this order by the texture array and the cube-map array after their sizes.
    template <class Pass> void TransferFormatAndSampler(Pass& pass);
    // The counts a read of the stored block found: the bytes stored with the
    // pixels and the data size stored with the sizes.
    struct StoredBlock
    {
        uint32_t count;
        uint32_t storedSize;
    };
    // The readable flag and the pixel bytes, stored alike by the family after
    // each class's own sizes and sampler. A read frees the old block and takes
    // allocate(count, storedSize) as the new one; a null block skips the bytes.
    template <class Pass, class Allocate> StoredBlock TransferReadableAndPixels(Pass& pass, Allocate&& allocate);

    TextureFormat m_Format = kTexFormatA8R8G8B8;
    uint8_t* m_Data = nullptr;
    uint32_t m_DataSize = 0;
    bool m_Uploaded = false;
    bool m_Readable = true;
    bool m_DataReleased = false;
};

template <class Pass> void PixelBlockTexture::TransferFormatAndSampler(Pass& pass)
{
    TransferField(pass, m_Format, "m_Format");
    TransferField(pass, m_MipCount, "m_MipCount", 0x10);
    TransferField(pass, m_DataSize, "m_DataSize", 0x10);
    m_Sampler.Transfer(pass);
    TransferField(pass, m_ColorSpace, "m_ColorSpace");
}

template <class Pass, class Allocate>
PixelBlockTexture::StoredBlock PixelBlockTexture::TransferReadableAndPixels(Pass& pass, Allocate&& allocate)
{
    uint8_t readable = m_Readable ? 1 : 0;
    pass.TransferScalar(readable, "m_IsReadable", kBoolTypeName, 0);
    m_Readable = readable != 0;
    pass.Align();
    const uint32_t storedSize = m_DataSize;
    uint32_t count = m_Data ? m_DataSize : 0;
    TransferRawDataSize(pass, count, "image data");
    if constexpr (PassTraits<Pass>::kReads)
    {
        ReleaseData();
        m_DataSize = 0;
        m_Data = allocate(count, storedSize);
        if (m_Data)
            m_DataSize = count;
    }
    TransferRawDataBytes(pass, count, m_Data);
    return {count, storedSize};
}
