#pragma once

#include "math/AABB.h"
#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// Sprites for scripts: made from a texture rectangle, their geometry, texture
// placement and packing read, their geometry replaced; and the sprite
// renderer's sprite, tint and flips.
extern const ScriptBindingTable kSpriteBindings;
void RegisterSpriteBindings();

// Settings bits of a sprite's render data that scripts ask about.
constexpr uint32_t kSpritePackedBit = 1u << 0;
constexpr uint32_t kSpritePackingModeBit = 1u << 1;
// The outline tolerance of sprites that scripts make.
constexpr float kScriptSpriteTolerance = 0.25f;
// Source line of the refused geometry override.
constexpr int kSpriteOverrideRefusedLine = 1;

ScriptObject* SpriteCreate(ScriptObject* texture, const Rect* rect, const Vector2* pivot, float pixelsPerUnit,
                           int32_t extrude, int32_t meshType, const Vector4* border);
void SpriteGetBounds(ScriptObject* self, AABB* out);
void SpriteGetRect(ScriptObject* self, Rect* out);
uint8_t SpriteIsPacked(ScriptObject* self);
int32_t SpriteGetPackingMode(ScriptObject* self);
int32_t SpriteGetPackingRotation(ScriptObject* self);
void SpriteGetTextureRect(ScriptObject* self, Rect* out);
void SpriteGetTextureRectOffset(ScriptObject* self, Vector2* out);
void SpriteGetPivotInPixels(ScriptObject* self, Vector2* out);
void SpriteGetBorder(ScriptObject* self, Vector4* out);
ScriptObject* SpriteGetVertices(ScriptObject* self);
ScriptObject* SpriteGetTriangles(ScriptObject* self);
ScriptObject* SpriteGetUV(ScriptObject* self);
void SpriteOverrideGeometry(ScriptObject* self, ScriptObject* vertices, ScriptObject* triangles);
ScriptObject* SpriteGetTexture(ScriptObject* self);
ScriptObject* SpriteGetAlphaTexture(ScriptObject* self);
void SpriteGetOuterUV(ScriptObject* self, Vector4* out);
void SpriteGetInnerUV(ScriptObject* self, Vector4* out);
void SpriteGetPadding(ScriptObject* self, Vector4* out);
void SpriteGetMinimumSize(ScriptObject* self, Vector2* out);

ScriptObject* SpriteRendererGetSprite(ScriptObject* self);
void SpriteRendererSetSprite(ScriptObject* self, ScriptObject* sprite);
void SpriteRendererGetColor(ScriptObject* self, Color* out);
void SpriteRendererSetColor(ScriptObject* self, const Color* color);
uint8_t SpriteRendererGetFlipX(ScriptObject* self);
void SpriteRendererSetFlipX(ScriptObject* self, uint8_t flip);
uint8_t SpriteRendererGetFlipY(ScriptObject* self);
void SpriteRendererSetFlipY(ScriptObject* self, uint8_t flip);
void SpriteRendererGetBounds(ScriptObject* self, AABB* out);
