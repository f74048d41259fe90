#pragma once

#include "math/Rect.h"

#include <cstdint>

class Material;
class ParameterSheet;
class Shader;
class StaticVertexFormatHandle;
class Texture;

// The built-in shader that screen rectangles draw with, and its property names.
inline constexpr const char* kScreenShaderName = "Hidden/Internal-ScreenQuad";
inline constexpr const char* kScreenMainTextureName = "_MainTex";

// Screen vertex: position (z 0), four colour bytes, one texture coordinate.
struct ScreenVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 24, "the screen vertex is the 24-byte position-colour-uv vertex");

constexpr int32_t kScreenQuadVertexCount = 4;
constexpr int32_t kScreenQuadIndexCount = 6;
constexpr int32_t kScreenGridVertexCount = 16;
constexpr int32_t kScreenGridIndexCount = 54;
extern const uint16_t kScreenQuadIndices[kScreenQuadIndexCount];
extern const uint16_t kScreenGridIndices[kScreenGridIndexCount];

// Whole pixels, ties away from zero.
float RoundScreenCoordinate(float value);

// Colour bytes (red, green, blue, alpha) in the order the device wants them.
void OrderScreenColorBytes(uint8_t color[4]);

// The vertices of DrawTexture: a plain quad (4 vertices) when every border is
// 0, else the 16-vertex grid. Returns the vertex count written.
int32_t BuildScreenQuadVertices(ScreenVertex* out, const Rect& screenRect, const Texture& texture,
                                const Rect& sourceRect, int32_t borderLeft, int32_t borderRight, int32_t borderTop,
                                int32_t borderBottom, float borderScale, const uint8_t color[4]);

// The screen texture element's grid: always 16 vertices, texture 0..1, the
// border extents in texture space border / texture size, rows from y upward.
void BuildScreenElementGrid(ScreenVertex* out, const Rect& rect, int32_t textureWidth, int32_t textureHeight,
                            int32_t borderLeft, int32_t borderRight, int32_t borderTop, int32_t borderBottom,
                            const uint8_t color[4]);

// The screen shader and its default material, made on first use; both null
// when no shader has the name.
Shader* GetScreenShader();
Material* GetScreenMaterial();
// Forgets both (the screen texture class's cleanup).
void ForgetScreenMaterial();
// Position, colour and one texture coordinate.
StaticVertexFormatHandle& GetScreenVertexFormat();

// The material's own property sheet, built, private and with an empty pass cache.
ParameterSheet* PrepareMaterialProperties(Material& material);
// The main texture scale that makes the texture's pixels fill 0..1 when its
// storage is padded; (1, 1) otherwise. mipReduction shifts the stored sizes of
// textures with mip maps.
void ComputeMainTextureScale(const Texture& texture, int32_t mipReduction, float& scaleX, float& scaleY);
// Sets the main texture and its scale and offset; nothing when the sheet has
// no main texture property.
void SetMainTextureScaled(ParameterSheet& sheet, Texture* texture);
// The same with the mip reduction given (the screen texture keeps its own).
void SetMainTextureScaledWithReduction(ParameterSheet& sheet, Texture* texture, int32_t mipReduction);

// The global mip reduction count for a texture: 0 without mip maps.
int32_t GetScreenMipReduction(const Texture& texture);

// Draws the texture into the screen rectangle (pixels) with every pass of the
// material (the screen material for null), or only `pass` when it is 0 or more.
void DrawTexture(const Rect& screenRect, Texture* texture, const Rect& sourceRect, int32_t borderLeft,
                 int32_t borderRight, int32_t borderTop, int32_t borderBottom, float borderScale,
                 const uint8_t color[4], Material* material, int32_t pass);
void DrawTextureWithBorders(const Rect& screenRect, Texture* texture, int32_t borderLeft, int32_t borderRight,
                            int32_t borderTop, int32_t borderBottom, const uint8_t color[4], Material* material,
                            int32_t pass);
void DrawScreenTexture(const Rect& screenRect, Texture* texture, const uint8_t color[4], Material* material,
                       int32_t pass);
void DrawTextureRegion(const Rect& screenRect, Texture* texture, const Rect& sourceRect, int32_t borderLeft,
                       int32_t borderRight, int32_t borderTop, int32_t borderBottom, const uint8_t color[4],
                       Material* material, int32_t pass);
