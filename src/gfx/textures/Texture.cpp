#include "gfx/textures/Texture.h"

#include "gfx/shaders/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

#include <cmath>

Texture::Texture(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
        device->CreateTextureId(&m_TextureId);
}

void Texture::ApplySamplerSettings()
{
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->SetTextureParams(m_TextureId, m_Sampler.filterMode, m_Sampler.anisotropy, m_Sampler.wrapMode,
                                 m_Sampler.wrapMode, m_Sampler.wrapMode, HasMipMaps() ? 1 : 0, m_ColorSpace,
                                 GetDimension());
}

void Texture::SetTexelHeightSign(bool positive)
{
    if (GetGraphicsCaps().usesOpenGLConventions)
        return;
    const float height = std::fabs(m_TexelSize[1]);
    m_TexelSize[1] = positive ? height : -height;
}
