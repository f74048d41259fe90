#pragma once

#include "gfx/textures/Texture.h"

// The texture the display manager draws the screen from: a texture base with
// the screen's size. It is made in code only and never stored, so it has no
// class of its own and answers as a texture.
class DisplayScreenTexture : public Texture
{
public:
    using Texture::Texture;

    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    // The size and the texel size that follows from it (a side of 0 keeps
    // the unit texel size).
    void SetSize(int32_t width, int32_t height);

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

constexpr MemoryCategory kDisplayScreenTextureCategory = MemoryCategory(50);
constexpr uint32_t kDisplayScreenVisibilityFlags = 61;

// Made in kDisplayScreenTextureCategory with an instance id, reset and woken
// as made in code; null when out of memory.
DisplayScreenTexture* CreateDisplayScreenTexture();
