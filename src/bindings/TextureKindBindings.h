/*
 * Declares the native functions that scripts reach on cube, volume, array and sparse textures,
 * with one binding table and one registration call for all of them. Every texture function takes
 * the script object it works on as its first argument. Flags cross as uint8_t, a single colour as
 * a pointer to Color, and blocks of colours or raw bytes as script objects. Each kind has its own
 * Create function, and the pixel functions name the part they mean by face, slice, cube, tile or
 * mip.
 */
#pragma once

#include "math/Color.h"
#include "bindings/ScriptBindingSupport.h"

// The texture kinds beyond the plain 2D texture for scripts: cube maps,
// volume textures, 2D texture arrays, cube-map arrays and sparse textures,
// made in code and filled face by face, slice by slice or tile by tile.
extern const ScriptBindingTable kTextureKindBindings;
void RegisterTextureKindBindings();

// One size serves as both width and height, since the faces of a cube map are square.
void CubemapCreate(ScriptObject* self, int32_t size, int32_t format, uint8_t mipMaps);
// The colour comes back through out, not as a return value, so the caller supplies the storage for
// it.
void CubemapGetPixel(ScriptObject* self, int32_t face, int32_t x, int32_t y, Color* out);
void CubemapSetPixel(ScriptObject* self, int32_t face, int32_t x, int32_t y, const Color* color);
ScriptObject* CubemapGetPixels(ScriptObject* self, int32_t face, int32_t mip);
void CubemapSetPixels(ScriptObject* self, ScriptObject* colors, int32_t face, int32_t mip);
void CubemapApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable);
void CubemapSmoothEdges(ScriptObject* self, int32_t width);

void Texture3DCreate(ScriptObject* self, int32_t width, int32_t height, int32_t depth, int32_t format, uint8_t mipMaps);
ScriptObject* Texture3DGetPixels(ScriptObject* self, int32_t mip);
ScriptObject* Texture3DGetPixels32(ScriptObject* self, int32_t mip);
void Texture3DSetPixels(ScriptObject* self, ScriptObject* colors, int32_t mip);
void Texture3DSetPixels32(ScriptObject* self, ScriptObject* colors, int32_t mip);
void Texture3DApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable);
int32_t Texture3DGetFormat(ScriptObject* self);
int32_t Texture3DGetDepth(ScriptObject* self);

void Texture2DArrayCreate(ScriptObject* self, int32_t width, int32_t height, int32_t slices, int32_t format,
                          uint8_t mipMaps, uint8_t linear);
ScriptObject* Texture2DArrayGetPixels(ScriptObject* self, int32_t slice, int32_t mip);
ScriptObject* Texture2DArrayGetPixels32(ScriptObject* self, int32_t slice, int32_t mip);
void Texture2DArraySetPixels(ScriptObject* self, ScriptObject* colors, int32_t slice, int32_t mip);
void Texture2DArraySetPixels32(ScriptObject* self, ScriptObject* colors, int32_t slice, int32_t mip);
void Texture2DArrayApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable);
int32_t Texture2DArrayGetDepth(ScriptObject* self);

// faceSize is a single edge length and cubeCount counts whole cubes, so each pixel call below
// needs both a face and a cube to name one layer.
void CubemapArrayCreate(ScriptObject* self, int32_t faceSize, int32_t cubeCount, int32_t format, uint8_t mipMaps,
                        uint8_t linear);
ScriptObject* CubemapArrayGetPixels(ScriptObject* self, int32_t face, int32_t cube, int32_t mip);
ScriptObject* CubemapArrayGetPixels32(ScriptObject* self, int32_t face, int32_t cube, int32_t mip);
void CubemapArraySetPixels(ScriptObject* self, ScriptObject* colors, int32_t face, int32_t cube, int32_t mip);
void CubemapArraySetPixels32(ScriptObject* self, ScriptObject* colors, int32_t face, int32_t cube, int32_t mip);
void CubemapArrayApply(ScriptObject* self, uint8_t updateMipMaps, uint8_t makeUnreadable);
int32_t CubemapArrayGetCubeCount(ScriptObject* self);

// Unlike the other Create functions here, this one takes a number of mips instead of a yes-or-no
// flag.
void SparseTextureCreate(ScriptObject* self, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                         uint8_t linear);
int32_t SparseTextureGetTileWidth(ScriptObject* self);
int32_t SparseTextureGetTileHeight(ScriptObject* self);
uint8_t SparseTextureIsCreated(ScriptObject* self);
// A tile is addressed by its column, its row and its mip; the same three values name it in the raw
// update and in the unload call.
void SparseTextureUpdateTile(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip, ScriptObject* colors);
void SparseTextureUpdateTileRaw(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip, ScriptObject* bytes);
void SparseTextureUnloadTile(ScriptObject* self, int32_t tileX, int32_t tileY, int32_t mip);
