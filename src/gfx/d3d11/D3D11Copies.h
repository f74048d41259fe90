#pragma once

#include "platform/d3d/D3D11Api.h"

#include <cstdint>

// Copies between textures and surfaces, resolves, and read-backs of the bound
// target through staging resources.

// A cached texture for resolves and blits: free while its width is 0.
struct D3D11TempTexture
{
    int32_t width;
    int32_t height;
    int32_t format;
    uint8_t srgb;
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    uint32_t stamp;
};

// Eight temporary textures reused across frames: a request of another size or
// format takes a free entry or replaces the one unused for longest.
class D3D11TempTextureCache
{
public:
    static constexpr int kEntries = 8;

    D3D11TempTextureCache() = default;
    ~D3D11TempTextureCache() { Clear(); }
    D3D11TempTextureCache(const D3D11TempTextureCache&) = delete;
    D3D11TempTextureCache& operator=(const D3D11TempTextureCache&) = delete;

    // The entry of that size, render-texture format and sRGB flag, made when
    // missing; null when it could not be made.
    D3D11TempTexture* Get(int32_t width, int32_t height, int32_t format, bool srgb)
    {
        const uint32_t now = ++m_UseCounter;
        const uint8_t srgbByte = srgb ? 1 : 0;
        for (D3D11TempTexture& entry : m_Entries)
            if (entry.width == width && entry.height == height && entry.format == format && entry.srgb == srgbByte)
            {
                entry.stamp = now;
                // A free entry (width 0) is no answer.
                return width > 0 ? &entry : nullptr;
            }
        return Create(width, height, format, srgbByte, now);
    }
    void Clear();
    const D3D11TempTexture& GetEntry(int index) const { return m_Entries[index]; }

private:
    D3D11TempTexture* Create(int32_t width, int32_t height, int32_t format, uint8_t srgb, uint32_t now);

    D3D11TempTexture m_Entries[kEntries] = {};
    uint32_t m_UseCounter = 0;
};

// A texture's subresource number: mips of element 0 first.
inline uint32_t D3D11Subresource(int32_t mip, int32_t element, int32_t mipCount)
{
    return uint32_t(mip + element * mipCount);
}
