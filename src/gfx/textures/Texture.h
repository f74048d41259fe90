#pragma once

#include "object/Asset.h"

#include <cstdint>

// How a texture is sampled.
struct TextureSamplerSettings
{
    int32_t filterMode = 1;
    int32_t anisotropy = 1;
    float mipBias = 0.0f;
    int32_t wrapMode = 0;
};

// The base of the texture classes: a device texture id from construction on,
// the sampler settings and the texel size.
class Texture : public Asset
{
    GANNET_CLASS(Texture, Asset)
public:
    Texture(MemoryCategory category, int32_t creationMode);

    int32_t GetTextureId() const { return m_TextureId; }
    TextureSamplerSettings& GetSamplerSettings() { return m_Sampler; }
    const TextureSamplerSettings& GetSamplerSettings() const { return m_Sampler; }
    // Hands the sampler settings to the device.
    virtual void ApplySamplerSettings();
    virtual int32_t GetDimension() const { return 2; }
    virtual bool HasMipMaps() const { return false; }
    int32_t GetColorSpace() const { return m_ColorSpace; }

    // The vertical texel size becomes positive or negative, unless the device
    // keeps textures and the screen in one orientation.
    void SetTexelHeightSign(bool positive);
    float GetTexelWidth() const { return m_TexelSize[0]; }
    float GetTexelHeight() const { return m_TexelSize[1]; }

protected:
    int32_t m_TextureId = 0;
    TextureSamplerSettings m_Sampler;
    int32_t m_ColorSpace = 0;
    float m_TexelSize[2] = {1.0f, 1.0f};
};
