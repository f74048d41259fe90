#pragma once

#include "core/memory/Allocation.h"
#include "images/TextureFormat.h"

#include <cstdint>

class Texture2D;

// Texture dimensions of the default-texture table.
constexpr int32_t kTextureDimensionCount = 7;
constexpr MemoryCategory kBuiltinTextureCategory = MemoryCategory(50);

// The textures made in code at graphics start-up, for shaders and renderers
// that find no texture of their own. Runs once (with a device); later calls do
// nothing.
void CreateBuiltinTextures();
bool AreBuiltinTexturesCreated();
// Between tests: the textures go and the tables empty.
void DestroyBuiltinTextures();
// At class clean-up, when the object system owns and destroys the textures:
// the tables empty so that the next start-up makes them again.
void ForgetBuiltinTextures();

Texture2D* GetBuiltinDefaultTexture();
Texture2D* GetBuiltinBlackTexture();
int32_t GetBuiltinBlackTextureId();
Texture2D* GetBuiltinFalloffTexture();
Texture2D* GetBuiltinFlatNormalTexture();
// The device texture id of a dimension's default (0 for dimensions without one).
int32_t GetDefaultTextureIdForDimension(int32_t dimension);

// Writes one pixel: (texture, pixel address, x, y, width, height).
using BuiltinPixelFill = void (*)(Texture2D& texture, uint8_t* pixel, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
// A 2D texture of the size and format, every pixel written by the fill in row
// order, uploaded (with mip maps when asked); null when it cannot be made.
Texture2D* CreateFilledTexture2D(const char* name, int32_t width, int32_t height, TextureFormat format,
                                 BuiltinPixelFill fill, int32_t colorSpace, bool mipMaps);
