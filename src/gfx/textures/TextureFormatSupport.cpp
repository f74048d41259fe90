#include "gfx/textures/TextureFormatSupport.h"

#include "gfx/device/GraphicsCaps.h"

bool NeedsSoftwareDecompression(TextureFormat format)
{
    // Every block-compressed number lies inside the support table.
    return IsCompressedTextureFormat(format) && !GetGraphicsCaps().textureFormatSupported[format];
}
