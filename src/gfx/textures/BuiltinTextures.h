#pragma once

#include "core/memory/Allocation.h"
#include "images/TextureFormat.h"

#include <cstdint>

class CubeMapTexture;
class Texture;
class Texture2D;
struct TexturePropertySlot;

// Texture dimensions of the default-texture table.
constexpr int32_t kTextureDimensionCount = 7;
constexpr MemoryCategory kBuiltinTextureCategory = MemoryCategory(50);
// The device's built-in global texture properties that start-up binds to
// built-in textures, 0xC0000000 onwards.
constexpr int32_t kBoundBuiltinTexturePropertyCount = 20;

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
CubeMapTexture* GetBuiltinBlackCubemap();
int32_t GetBuiltinBlackCubemapId();
// 1024 x 1: the light falloff over squared distance / squared range.
Texture2D* GetBuiltinAttenuationTexture();
Texture2D* GetBuiltinFalloffTexture();
Texture2D* GetBuiltinFlatNormalTexture();
Texture2D* GetBuiltinRandomRotationTexture();
// 4 x 64: sixteen 4 x 4 dither patterns, eight levels then their complements.
Texture2D* GetBuiltinDitherTexture();
// The 4 x 4 x 16 twin of the dither patterns; null without 3D textures.
Texture* GetBuiltinDitherTexture3D();
// 256 x 64: the specular power lookup.
Texture2D* GetBuiltinPowerLookupTexture();
// The device texture id of a dimension's default (0 for dimensions without one).
int32_t GetDefaultTextureIdForDimension(int32_t dimension);
// The default property slot of a dimension (others give dimension 0's).
const TexturePropertySlot& GetDefaultTextureSlotForDimension(int32_t dimension);

// A new registered Texture2D, reset and woken with the mode; for the script
// API and the GUI. Null when it cannot be allocated.
Texture2D* CreateTexture2DObject(int32_t wakeMode, MemoryCategory category);

// Writes one pixel: (texture, pixel address, x, y, width, height).
using BuiltinPixelFill = void (*)(Texture2D& texture, uint8_t* pixel, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
// A 2D texture of the size and format, every pixel written by the fill in row
// order, uploaded (with mip maps when asked); null when it cannot be made.
Texture2D* CreateFilledTexture2D(const char* name, int32_t width, int32_t height, TextureFormat format,
                                 BuiltinPixelFill fill, int32_t colorSpace, bool mipMaps);
// Textures of the other kinds, format 4 without mip maps, every pixel of every
// slice or face the one 32-bit value, uploaded; null when the kind cannot be
// made. The cube map clamps.
Texture* CreateFilledTexture3D(const char* name, int32_t size, uint32_t value, int32_t colorSpace);
Texture* CreateFilledTextureArray(const char* name, int32_t size, uint32_t value, int32_t colorSpace);
CubeMapTexture* CreateFilledCubemap(const char* name, int32_t size, uint32_t value, int32_t colorSpace);
Texture* CreateFilledCubemapArray(const char* name, int32_t size, uint32_t value, int32_t colorSpace);

// The values of the two lookups, for their tests: the attenuation of column x
// of a texture width wide, and the power lookup's pixel before storing.
float BuiltinAttenuationValue(int32_t x, int32_t width);
float BuiltinPowerLookupValue(int32_t x, int32_t y, int32_t width, int32_t height);
