/*
 * Carries the steps shared by textures that hold all their images in one owned pixel block:
 * rebuilding mips, uploading, and replacing or freeing the block. Derived classes describe the
 * block's layout and pass the device call to use. m_Data and m_Uploaded track the pixels and the
 * device copy separately, so either can exist without the other.
 */
#include "gfx/textures/PixelBlockTexture.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/ImagePixels.h"

void PixelBlockTexture::Apply(bool rebuildMipMaps)
{
    // Rebuilding comes first so that the upload carries the new levels.
    if (rebuildMipMaps)
        RebuildMipMaps();
    UploadData();
}

void PixelBlockTexture::RebuildMipMaps()
{
    int line = 0;
    const char* refusal = GetCompressedMipRefusal(line);
    if (!CanRebuildPixelBlockMips(*this, m_Data, m_MipCount, m_Format, refusal, line))
        return;
    const MipImages images = GetMipImages();
    // With a stride of 87380 bytes, image 2 starts at byte 174760. A count of 0 rebuilds nothing.
    for (int32_t i = 0; i < images.count; ++i)
        GenerateMipMaps(m_Data + uint64_t(i) * images.stride, images.width, images.height, images.depth, m_Format);
}

bool PixelBlockTexture::UploadPixelBlock(BlockUpload upload, int32_t width, int32_t height, int32_t depth,
                                         int32_t mipCount, uint32_t dataSize)
{
    // The calling thread's device: with a render thread the main thread
    // records the upload for it rather than touching the real device itself.
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return false;
    TextureUploadParameters parameters = {};
    parameters.format = m_Format;
    parameters.width = width;
    parameters.height = height;
    parameters.depth = depth;
    parameters.mipCount = mipCount;
    parameters.uploadFlags = 0;
    parameters.dataSize = dataSize;
    parameters.colorSpace = GetDeviceColorSpace();
    (device->*upload)(m_TextureId, parameters, m_Data);
    FinishTextureUpload(*this, *device);
    // Lets ReleaseData know there is a device texture to delete.
    m_Uploaded = true;
    return true;
}

void PixelBlockTexture::UploadToDevice()
{
    RestoreDeviceTexture(m_DataReleased, m_PixelStorage != nullptr, m_Readable);
}

void PixelBlockTexture::WakeAfterLoad(int32_t mode)
{
    Texture::WakeAfterLoad(mode);
    UploadAfterWake(m_Data != nullptr, mode);
}

// m_DataSize is not reset here, so a caller sets it afterwards, as InstallPixelBlock does.
void PixelBlockTexture::ReleaseData()
{
    FreeTexturePixelBlock(m_Data);
    m_Data = nullptr;
    DeleteUploadedDeviceTexture(m_TextureId, m_Uploaded);
}

void PixelBlockTexture::InstallPixelBlock(uint8_t* data, uint32_t size, TextureFormat format, int32_t mipCount)
{
    // Frees the old block, so data must not point into it. The new block is owned from here on and
    // reaches the device only with a later upload.
    ReleaseData();
    m_Format = format;
    m_MipCount = mipCount;
    m_DataSize = size;
    m_Data = data;
}

void PixelBlockTexture::FreePixelBlock()
{
    FreeTexturePixelBlock(m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
}

bool PixelBlockTexture::WritePackedLevel(uint8_t* level, int32_t width, int32_t rows, int32_t count,
                                         const PackedColor* colors)
{
    // Compared in 64 bits, as 65536 x 65536 would overflow a 32-bit product.
    if (int64_t(count) != int64_t(width) * rows)
        return false;
    const ImageRef source(width, rows, width * 4, kTexFormatR8G8B8A8, const_cast<PackedColor*>(colors));
    const ImageRef destination(width, rows, GetTextureRowBytes(width, m_Format), m_Format, level);
    destination.CopyPixelsFrom(source, 0);
    return true;
}
