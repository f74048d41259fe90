#include "gfx/textures/PixelBlockTexture.h"

#include "images/ImagePixels.h"

void PixelBlockTexture::Apply(bool rebuildMipMaps)
{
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
    for (int32_t i = 0; i < images.count; ++i)
        GenerateMipMaps(m_Data + uint64_t(i) * images.stride, images.width, images.height, images.depth, m_Format);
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

void PixelBlockTexture::ReleaseData()
{
    FreeTexturePixelBlock(m_Data);
    m_Data = nullptr;
    DeleteUploadedDeviceTexture(m_TextureId, m_Uploaded);
}
