/*
 * Provides a texture whose size and storage queries return plain fields, so a test can describe
 * padded or shrunken storage without uploading an image.
 */
#pragma once

#include "gfx/textures/Texture.h"

#include <cstdint>

constexpr int32_t kStandInTextureClassId = 331;

// A texture whose sizes, mip maps and storage answers the test sets.
class StandInTexture : public Texture
{
    GANNET_CLASS(StandInTexture, Texture)
public:
    using Texture::Texture;

    // Takes the data size first, then the stored size. The dimension and the usage mode aren't
    // touched and keep what was set before.
    void Set(int32_t w, int32_t h, int32_t storedW, int32_t storedH, bool mips = false, bool ownSize = false)
    {
        width = w;
        height = h;
        storedWidth = storedW;
        storedHeight = storedH;
        mipMaps = mips;
        sizeAsIs = ownSize;
    }
    int32_t GetDeviceWidth() const override { return storedWidth; }
    int32_t GetDeviceHeight() const override { return storedHeight; }
    int32_t GetDataWidth() const override { return width; }
    int32_t GetDataHeight() const override { return height; }
    // One over the stored size, not the data size; a stored size of 0 gives 1 instead of a
    // division by zero.
    void GetTexelSize(float& x, float& y) const override
    {
        x = storedWidth ? 1.0f / float(storedWidth) : 1.0f;
        y = storedHeight ? 1.0f / float(storedHeight) : 1.0f;
    }
    bool HasMipMaps() const override { return mipMaps; }
    bool CanUseSizeAsIs() const override { return sizeAsIs; }
    int32_t GetDimension() const override { return dimension; }

    int32_t width = 64;
    int32_t height = 64;
    int32_t storedWidth = 64;
    int32_t storedHeight = 64;
    bool mipMaps = false;
    bool sizeAsIs = false;
    int32_t dimension = kTexDim2D;
};
