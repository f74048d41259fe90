/*
 * Turns textured rectangles into vertices and indices and draws them through the device's dynamic
 * vertex buffer. The shorter draw functions fill in defaults and call DrawTexture, which picks a
 * plain quad or a bordered grid, fills and releases a chunk, sets the texture on the material and
 * then draws that chunk once per chosen pass. The shader and its material are kept in file-level
 * pointers, filled on demand and emptied by ForgetScreenMaterial. ScreenTexture shares the shader,
 * the grid builder and the texture scale calculation, but draws with a property sheet of its own.
 */
#include "gfx/renderers/screen/ScreenQuad.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/ManagerTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

// Stays null until a lookup succeeds, so a failed lookup is tried again on the next call.
Shader* s_ScreenShader = nullptr;
// Made at static construction, so that start-up resolves it with the others.
StaticVertexFormatHandle s_ScreenVertexFormat((1u << kVertexChannelPosition) | (1u << kVertexChannelColor) |
                                              (1u << kVertexChannelTexCoord0));
// Made from s_ScreenShader, so the two are forgotten together.
Material* s_ScreenMaterial = nullptr;

// Textures stored this way sample their own pixels unscaled.
constexpr int32_t kUnpaddedStorageMode = 6;

// For 8 the bit test gives 8 & 7 = 0, for 100 it gives 100 & 99 = 96. The check for a positive
// value is needed because 0 would pass the bit test.
bool IsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

const ShaderPropertyName& MainTextureName()
{
    // A static inside the function is built at the first call, not during static construction, and
    // is reused after that.
    static const ShaderPropertyName name(kScreenMainTextureName);
    return name;
}

// The colour bytes are copied as they stand, so the caller must have put them in device order
// first.
void WriteVertex(ScreenVertex& v, float x, float y, float u, float tv, const uint8_t color[4])
{
    v.x = x;
    v.y = y;
    v.z = 0.0f;
    std::memcpy(v.color, color, 4);
    v.u = u;
    v.v = tv;
}

// 16 vertices row by row over four columns and four rows.
void WriteGrid(ScreenVertex* out, const float xs[4], const float us[4], const float ys[4], const float vs[4],
               const uint8_t color[4])
{
    // Row 2, column 1 lands at index 9. kScreenGridIndices relies on this numbering, where the
    // vertex one row on is 4 further.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            WriteVertex(out[row * 4 + column], xs[column], ys[row], us[column], vs[row], color);
}

} // namespace

// Vertices 0 and 1 form one row, 2 and 3 the next, and the two triangles meet along the edge from
// 1 to 2. Each grid cell repeats the pattern with a row step of 4: the first cell is 0, 1, 4 and
// 4, 1, 5.
const uint16_t kScreenQuadIndices[kScreenQuadIndexCount] = {0, 1, 2, 2, 1, 3};

// Nine quads of the 4 x 4 grid, two triangles each.
const uint16_t kScreenGridIndices[kScreenGridIndexCount] = {
    0,  1,  4,  4,  1,  5,  1,  2,  5,  5,  2,  6,  2,  3,  6,  6,  3,  7,
    4,  5,  8,  8,  5,  9,  5,  6,  9,  9,  6,  10, 6,  7,  10, 10, 7,  11,
    8,  9,  12, 12, 9,  13, 9,  10, 13, 13, 10, 14, 10, 11, 14, 14, 11, 15,
};

float RoundScreenCoordinate(float value)
{
    return std::round(value);
}

// Swaps in place, so a second call on the same bytes undoes the first. Call it once per colour, on
// a copy.
void OrderScreenColorBytes(uint8_t color[4])
{
    if (GetGraphicsCaps().vertexColorsBlueFirst)
        std::swap(color[0], color[2]);
}

int32_t BuildScreenQuadVertices(ScreenVertex* out, const Rect& screenRect, const Texture& texture,
                                const Rect& sourceRect, int32_t borderLeft, int32_t borderRight, int32_t borderTop,
                                int32_t borderBottom, float borderScale, const uint8_t color[4])
{
    // The edges are rounded, not the size: x 10.4 with width 5.2 runs from 10 to 16, and a
    // rectangle that starts at 15.6 also begins at 16, leaving no gap. Row 0 lies at y + height
    // and takes the source's starting v, so the bottom border is measured from there.
    // BuildScreenElementGrid starts at rect.y instead.
    const float x0 = RoundScreenCoordinate(screenRect.x);
    const float x3 = RoundScreenCoordinate(screenRect.x + screenRect.width);
    const float y0 = RoundScreenCoordinate(screenRect.y + screenRect.height);
    const float y3 = RoundScreenCoordinate(screenRect.y);

    // sourceRect is a fraction of the texture's own pixels, and the extents turn it into texture
    // coordinates. With 100 data pixels and a texel size of 1/128, extentU is 0.78125, so a source
    // x of 0.5 becomes 0.390625.
    float tw = 0.0f, th = 0.0f;
    texture.GetTexelSize(tw, th);
    const float extentU = float(texture.GetDataWidth()) * tw;
    const float extentV = float(texture.GetDataHeight()) * th;
    const float u0 = sourceRect.x * extentU;
    const float u3 = (sourceRect.x + sourceRect.width) * extentU;
    const float v0 = sourceRect.y * extentV;
    const float v3 = (sourceRect.y + sourceRect.height) * extentV;

    if (borderLeft == 0 && borderRight == 0 && borderTop == 0 && borderBottom == 0)
    {
        WriteVertex(out[0], x0, y0, u0, v0, color);
        WriteVertex(out[1], x3, y0, u3, v0, color);
        WriteVertex(out[2], x0, y3, u0, v3, color);
        WriteVertex(out[3], x3, y3, u3, v3, color);
        return kScreenQuadVertexCount;
    }
    // Borders are taken inward from the rounded edges. borderScale affects the texture side alone:
    // a left border of 8 with scale 0.5 covers 8 pixels on screen but 4 texels.
    const float xs[4] = {x0, x0 + float(borderLeft), x3 - float(borderRight), x3};
    const float us[4] = {u0, u0 + float(borderLeft) * tw * borderScale, u3 - float(borderRight) * tw * borderScale,
                         u3};
    const float ys[4] = {y0, y0 - float(borderBottom), y3 + float(borderTop), y3};
    const float vs[4] = {v0, v0 + float(borderBottom) * th * borderScale, v3 - float(borderTop) * th * borderScale,
                         v3};
    WriteGrid(out, xs, us, ys, vs, color);
    return kScreenGridVertexCount;
}

void BuildScreenElementGrid(ScreenVertex* out, const Rect& rect, int32_t textureWidth, int32_t textureHeight,
                            int32_t borderLeft, int32_t borderRight, int32_t borderTop, int32_t borderBottom,
                            const uint8_t color[4])
{
    // A size of 0, as before a texture has been measured, becomes 1 to keep the border divisions
    // defined.
    const float w = textureWidth > 0 ? float(textureWidth) : 1.0f;
    const float h = textureHeight > 0 ? float(textureHeight) : 1.0f;
    // Unlike BuildScreenQuadVertices, this rounds nothing. A rectangle at x 100, 200 wide, with
    // side borders of 16 and a 64-pixel texture gives columns 100, 116, 284, 300 and u 0, 0.25,
    // 0.75, 1. With borders of 0 the outer cells have no area and the middle cell fills the
    // rectangle.
    const float xs[4] = {rect.x, rect.x + float(borderLeft), rect.x + rect.width - float(borderRight),
                         rect.x + rect.width};
    const float us[4] = {0.0f, float(borderLeft) / w, 1.0f - float(borderRight) / w, 1.0f};
    const float ys[4] = {rect.y, rect.y + float(borderBottom), rect.y + rect.height - float(borderTop),
                         rect.y + rect.height};
    const float vs[4] = {0.0f, float(borderBottom) / h, 1.0f - float(borderTop) / h, 1.0f};
    WriteGrid(out, xs, us, ys, vs, color);
}

Shader* GetScreenShader()
{
    if (!s_ScreenShader)
        if (GraphicsOptions* options = GetGraphicsOptions())
            s_ScreenShader = options->FindShader(kScreenShaderName);
    return s_ScreenShader;
}

Material* GetScreenMaterial()
{
    if (!s_ScreenMaterial)
        if (Shader* shader = GetScreenShader())
            s_ScreenMaterial = CreateMaterialForShader(shader, kBuiltinMaterialVisibility);
    return s_ScreenMaterial;
}

void ForgetScreenMaterial()
{
    // Drops the pointers without destroying what they point to. The next call of a getter looks
    // the shader up and makes a material again.
    s_ScreenMaterial = nullptr;
    s_ScreenShader = nullptr;
}

StaticVertexFormatHandle& GetScreenVertexFormat()
{
    return s_ScreenVertexFormat;
}

ParameterSheet* PrepareMaterialProperties(Material& material)
{
    MaterialState* state = material.GetState();
    if (!state || !state->IsBuilt())
        material.BuildProperties();
    // The caller is about to write into the sheet, so the material must first stop sharing it. The
    // state is then read again instead of trusting the pointer fetched before building and
    // unsharing.
    material.UnshareProperties();
    state = material.GetState();
    if (!state)
        return nullptr;
    // Cached pass data could otherwise still reflect the values the caller is about to replace.
    state->ClearPassCache();
    return &state->sheet;
}

int32_t GetScreenMipReduction(const Texture& texture)
{
    return texture.HasMipMaps() ? GetGlobalMipLimit() : 0;
}

void ComputeMainTextureScale(const Texture& texture, int32_t mipReduction, float& scaleX, float& scaleY)
{
    scaleX = 1.0f;
    scaleY = 1.0f;
    const int32_t width = texture.GetDataWidth();
    const int32_t height = texture.GetDataHeight();
    // These textures keep the scale of 1. One odd side is enough to go on: 128 x 100 is not let
    // through by the power-of-two test.
    if (texture.GetDimension() != kTexDim2D || (IsPowerOfTwo(width) && IsPowerOfTwo(height)) ||
        texture.CanUseSizeAsIs() || texture.GetUsageMode() == kUnpaddedStorageMode)
        return;
    // A 100 x 60 texture stored as 128 x 64 with a shift of 1 compares 50 x 30 with 64 x 32,
    // giving 0.78125 and 0.9375. A shift outside 0 to 30 is not applied; the stored size counts as
    // 0 and the scale stays 1. The same happens when the shift reduces a stored side to 0, which
    // also avoids a division by zero.
    const int32_t shift = texture.HasMipMaps() ? mipReduction : 0;
    const int32_t storedWidth = shift >= 0 && shift < 31 ? texture.GetDeviceWidth() >> shift : 0;
    const int32_t storedHeight = shift >= 0 && shift < 31 ? texture.GetDeviceHeight() >> shift : 0;
    const int32_t shownWidth = shift >= 0 && shift < 31 ? width >> shift : width;
    const int32_t shownHeight = shift >= 0 && shift < 31 ? height >> shift : height;
    if (storedWidth >= 1)
        scaleX = float(shownWidth) / float(storedWidth);
    if (storedHeight >= 1)
        scaleY = float(shownHeight) / float(storedHeight);
}

void SetMainTextureScaledWithReduction(ParameterSheet& sheet, Texture* texture, int32_t mipReduction)
{
    const ShaderPropertyName& name = MainTextureName();
    if (sheet.FindPosition(kPropertyTexture, name.index) < 0)
        return;
    sheet.SetTextureFromObject(name, texture);
    float scaleX = 1.0f, scaleY = 1.0f;
    // A null texture is still set, with a scale of 1, so no scale from an earlier texture remains.
    if (texture)
        ComputeMainTextureScale(*texture, mipReduction, scaleX, scaleY);
    sheet.SetTextureScaleOffset(name, scaleX, scaleY, 0.0f, 0.0f);
}

void SetMainTextureScaled(ParameterSheet& sheet, Texture* texture)
{
    // The limit can be passed without looking at the texture, because ComputeMainTextureScale
    // ignores it when there are no mip maps.
    SetMainTextureScaledWithReduction(sheet, texture, GetGlobalMipLimit());
}

void DrawTexture(const Rect& screenRect, Texture* texture, const Rect& sourceRect, int32_t borderLeft,
                 int32_t borderRight, int32_t borderTop, int32_t borderBottom, float borderScale,
                 const uint8_t color[4], Material* material, int32_t pass)
{
    Material* screenMaterial = GetScreenMaterial();
    if (!texture)
    {
        LogMessage("DrawTexture: no texture to draw", 0, __FILE__, __LINE__, 1);
        return;
    }
    // The byte order is changed in a copy because the caller's colour is const.
    uint8_t bytes[4] = {color[0], color[1], color[2], color[3]};
    OrderScreenColorBytes(bytes);

    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!buffer)
        return;
    // Must agree with the border test in BuildScreenQuadVertices. The chunk is reserved from this
    // answer, and a grid written into room for a quad would overrun it by 12 vertices.
    const bool bordered = borderLeft != 0 || borderRight != 0 || borderTop != 0 || borderBottom != 0;
    const int32_t vertexCount = bordered ? kScreenGridVertexCount : kScreenQuadVertexCount;
    const int32_t indexCount = bordered ? kScreenGridIndexCount : kScreenQuadIndexCount;
    DynamicVertexChunk chunk;
    if (!buffer->GetChunk(int32_t(sizeof(ScreenVertex)), vertexCount, indexCount, kPrimitiveTriangles, chunk) ||
        !chunk.vertexData)
        return;
    BuildScreenQuadVertices(static_cast<ScreenVertex*>(chunk.vertexData), screenRect, *texture, sourceRect,
                            borderLeft, borderRight, borderTop, borderBottom, borderScale, bytes);
    if (chunk.indexData)
        std::memcpy(chunk.indexData, bordered ? kScreenGridIndices : kScreenQuadIndices,
                    size_t(indexCount) * sizeof(uint16_t));
    // Writing ends here, before any drawing; the passes below all draw this one chunk.
    buffer->ReleaseChunk(chunk, vertexCount, indexCount);

    Material* drawn = material ? material : screenMaterial;
    if (!drawn)
        return;
    // This changes the material itself, the caller's included, and nothing here puts the earlier
    // texture back.
    if (ParameterSheet* sheet = PrepareMaterialProperties(*drawn))
        SetMainTextureScaled(*sheet, texture);

    const int32_t count = drawn->GetPassCount();
    // With 2 passes, 0 and 1 are accepted and 2 is logged. A negative pass gets through and
    // selects all of them in the loop.
    if (pass >= count)
    {
        Shader* shader = drawn->GetShader();
        char message[256];
        std::snprintf(message, sizeof(message), "DrawTexture: pass %d of shader '%s' does not exist (%d passes)",
                      pass, shader ? shader->GetName() : "", count);
        LogMessage(message, 0, __FILE__, __LINE__, 1, drawn);
        return;
    }
    ShaderGlobalState* global = GetShaderGlobalState();
    VertexFormat* format = GetScreenVertexFormat().GetFormat();
    Shader* shader = drawn->GetShader();
    if (!global || !format || !shader)
        return;
    const int32_t subShader = shader->GetActiveSubShaderIndex();
    for (int32_t i = 0; i < count; ++i)
    {
        if (pass >= 0 && i != pass)
            continue;
        const uint32_t* channels = drawn->ApplyPass(i, *global, subShader, true);
        // A pass that binds no program has no channels to draw with.
        if (!channels)
            continue;
        // The declaration depends on the channels this pass reads, so it is looked up per pass.
        DeviceVertexDeclaration* declaration = format->GetDeviceDeclaration(*device, *channels);
        buffer->DrawChunk(chunk, format->GetAvailableChannels(), format->GetLayout(), declaration, 0, 0);
    }
}

void DrawTextureWithBorders(const Rect& screenRect, Texture* texture, int32_t borderLeft, int32_t borderRight,
                            int32_t borderTop, int32_t borderBottom, const uint8_t color[4], Material* material,
                            int32_t pass)
{
    // The source rectangle 0, 0, 1, 1 is the whole texture, and a border scale of 1 maps one
    // border pixel to one texel.
    DrawTexture(screenRect, texture, Rect(0, 0, 1, 1), borderLeft, borderRight, borderTop, borderBottom, 1.0f, color,
                material, pass);
}

void DrawScreenTexture(const Rect& screenRect, Texture* texture, const uint8_t color[4], Material* material,
                       int32_t pass)
{
    DrawTexture(screenRect, texture, Rect(0, 0, 1, 1), 0, 0, 0, 0, 1.0f, color, material, pass);
}

void DrawTextureRegion(const Rect& screenRect, Texture* texture, const Rect& sourceRect, int32_t borderLeft,
                       int32_t borderRight, int32_t borderTop, int32_t borderBottom, const uint8_t color[4],
                       Material* material, int32_t pass)
{
    DrawTexture(screenRect, texture, sourceRect, borderLeft, borderRight, borderTop, borderBottom, 1.0f, color,
                material, pass);
}
