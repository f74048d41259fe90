#pragma once

#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "bindings/ScriptBindingSupport.h"

class Texture;

// Textures for scripts: the global texture settings, the sampler settings and
// sizes every texture has, and 2D textures made in code with their processor
// side pixels read and written (single pixels, blocks, whole levels, raw
// bytes, encoded images). The other texture kinds and render textures share
// the readability rule and register beside this family.
extern const ScriptBindingTable kTextureBindings;
void RegisterTextureBindings();

// Source lines of the family's messages.
constexpr int kTextureBadMipLine = 1;
constexpr int kTextureShortBlockLine = 2;
constexpr int kTextureNoRawDataLine = 3;
constexpr int kTextureRawDataUnreadableLine = 4;
constexpr int kTextureCompressUnreadableLine = 5;
constexpr int kTextureAtlasUnreadableLine = 6;

// Raises the engine exception naming the texture when its pixels cannot be
// read from scripts; returns otherwise.
void RequireReadableTexture(const Texture& texture);
// The error with the texture as context, at the family's line.
void LogAboutTexture(const Texture& texture, const char* text, int line);
// What the creation bindings do once a texture initialised: the colour-space
// word (0 linear, else 1), bound to the managed instance, woken as made in code.
void FinishScriptTexture(ScriptObject* self, Texture& texture, bool linear);
// A new texture of the class for a creation binding: made, registered, reset,
// not yet woken or bound.
Texture* NewScriptTexture(const TypeInfo* type);
// The core colour classes: four floats, four bytes.
ScriptClass* ColorElementClass();
ScriptClass* PackedColorElementClass();
// Colours out of a managed array: its elements and length.
const Color* ColorElements(ScriptObject* array, uint32_t& count);
const PackedColor* PackedColorElements(ScriptObject* array, uint32_t& count);

// ---- global settings ----
int32_t TextureGetGlobalMode();
void TextureSetGlobalMode(int32_t mode);
int32_t TextureGetAnisotropicMode();
void TextureSetAnisotropicMode(int32_t mode);
void TextureSetAnisotropicLimits(int32_t minimum, int32_t maximum);
ScriptObject* TextureGetBuiltinDefault();
ScriptObject* TextureGetBuiltinAlternate();

// ---- every texture ----
int32_t TextureGetWidth(ScriptObject* self);
int32_t TextureGetHeight(ScriptObject* self);
int32_t TextureGetDimension(ScriptObject* self);
int32_t TextureGetFilterMode(ScriptObject* self);
void TextureSetFilterMode(ScriptObject* self, int32_t mode);
int32_t TextureGetAnisoLevel(ScriptObject* self);
void TextureSetAnisoLevel(ScriptObject* self, int32_t level);
int32_t TextureGetWrapMode(ScriptObject* self);
void TextureSetWrapMode(ScriptObject* self, int32_t mode);
float TextureGetMipBias(ScriptObject* self);
void TextureSetMipBias(ScriptObject* self, float bias);
void TextureGetTexelSize(ScriptObject* self, Vector2* out);
intptr_t TextureGetNativePointer(ScriptObject* self);
intptr_t TextureGetNativePointerInto(ScriptObject* self, intptr_t* out);
int32_t TextureGetUsageMode(ScriptObject* self);

// ---- 2D textures ----
void Texture2DCreate(ScriptObject* self, int32_t width, int32_t height, int32_t format, uint8_t mipMaps,
                     uint8_t linear, intptr_t native);
int32_t Texture2DGetMipCount(ScriptObject* self);
int32_t Texture2DGetFormat(ScriptObject* self);
void Texture2DUpdateExternal(ScriptObject* self, intptr_t native);
void Texture2DGetPixel(ScriptObject* self, int32_t x, int32_t y, Color* out);
void Texture2DGetPixelBilinear(ScriptObject* self, float u, float v, Color* out);
void Texture2DSetPixel(ScriptObject* self, int32_t x, int32_t y, const Color* color);
ScriptObject* Texture2DGetPixels(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip);
void Texture2DSetPixels(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height, ScriptObject* colors,
                        int32_t mip);
void Texture2DSetPixels32(ScriptObject* self, ScriptObject* colors, int32_t mip);
void Texture2DSetBlock32(ScriptObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                         ScriptObject* colors, int32_t mip);
ScriptObject* Texture2DGetPixels32(ScriptObject* self, int32_t mip);
uint8_t Texture2DLoadImage(ScriptObject* self, ScriptObject* bytes, uint8_t makeUnreadable);
void Texture2DLoadRawData(ScriptObject* self, ScriptObject* bytes);
void Texture2DLoadRawDataFromPointer(ScriptObject* self, intptr_t data, int32_t size);
ScriptObject* Texture2DGetRawData(ScriptObject* self);
uint8_t Texture2DResize(ScriptObject* self, int32_t width, int32_t height, int32_t format, uint8_t mipMaps);
uint8_t Texture2DResizeKeepingFormat(ScriptObject* self, int32_t width, int32_t height);
void Texture2DApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable);
void Texture2DCompress(ScriptObject* self, uint8_t highQuality);
ScriptObject* Texture2DPackTextures(ScriptObject* self, ScriptObject* textures, int32_t padding, int32_t maximumSize,
                                    uint8_t makeUnreadable);
ScriptObject* Texture2DEncodeToPNG(ScriptObject* self);
ScriptObject* Texture2DEncodeToJPG(ScriptObject* self, int32_t quality);
void Texture2DReadPixels(ScriptObject* self, const Rect* source, int32_t x, int32_t y, uint8_t recalculateMipMaps);
