#pragma once

#include "gfx/opengl/GLTypes.h"

#include <cstdint>

struct GLCaps;

// Row flags of the format table.
constexpr uint32_t kGLFormatCompressed = 1;
constexpr uint32_t kGLFormatStopsAt4x4 = 2;
constexpr uint32_t kGLFormatImmutableStorage = 4;
constexpr uint32_t kGLFormatDepth = 8;
constexpr uint32_t kGLFormatStencil = 16;
constexpr uint32_t kGLFormatFloat32 = 32;
constexpr uint32_t kGLFormatFloat16 = 64;
constexpr uint32_t kGLFormatInteger = 128;

constexpr int kGLFormatRowCount = 79;
constexpr int kGLTextureFormatMapSize = 62;
constexpr int kGLRenderTextureFormatMapSize = 23;
constexpr int kGLDepthFormatMapSize = 3;
constexpr int kGLCapabilityCount = 16;
constexpr int kGLShaderStageCount = 6;

struct GLFormatRow
{
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    uint32_t flags;
    uint32_t swizzle;
    uint32_t bytes;
};

// The device's codes turned into GL numbers for the context's level and
// capabilities. Build fills the computed tables once; the rest is fixed data.
struct GLEnumTables
{
    // 0 draw, 1 read framebuffer target; then texture kinds 2..6.
    uintptr_t targets[7] = {};
    GLFormatRow rows[kGLFormatRowCount] = {};
    int32_t textureFormatRows[kGLTextureFormatMapSize] = {};
    int32_t renderTextureFormatRows[kGLRenderTextureFormatMapSize] = {};
    int32_t depthFormatRows[kGLDepthFormatMapSize] = {};
    GLenum vertexComponentTypes[5] = {};
    GLenum bufferTargets[10] = {};
    GLenum labelNamespaces[10] = {};
    // OpenGL ES 2.0 without texture storage: textures are made with unsized formats.
    bool unsized = false;

    void Build(const GLCaps& caps, int32_t level);

    const GLFormatRow& GetFormatRow(int32_t row) const;
    // The internal format a texture of the row is created with: the row's
    // format itself where formats are unsized.
    GLenum GetCreationInternalFormat(int32_t row) const;
    // The row number of a texture format (0 none), its sRGB row when asked.
    int32_t GetTextureFormatRow(int32_t textureFormat, bool srgb) const;
    // -1 for a format that has no row at all.
    int32_t GetRenderTextureFormatRow(int32_t renderTextureFormat, bool srgb) const;
    int32_t GetDepthFormatRow(int32_t depthFormat) const;
    // Framebuffer targets (0, 1) and texture kinds (2..6); kNoGLTarget for a
    // kind the context lacks.
    uintptr_t GetTarget(int32_t index) const;
    GLenum GetBufferTarget(int32_t index) const { return bufferTargets[index]; }
    GLenum GetVertexComponentType(int32_t index) const { return vertexComponentTypes[index]; }
    GLenum GetLabelNamespace(int32_t kind) const { return labelNamespaces[kind]; }

    bool FormatHasStencil(int32_t textureFormat) const;
    bool FormatIsFloat(int32_t textureFormat) const;
    bool FormatIsInteger(int32_t textureFormat) const;
};

// The sRGB row of a linear row (the row itself when it has none).
int32_t GetSrgbFormatRow(int32_t row);
// The four values of a swizzle code for GL_TEXTURE_SWIZZLE_R..A.
const GLint* GetSwizzlePattern(uint32_t code);
// Compare functions 0..8 (0: the test is off, drawn as always).
GLenum GetGLCompareFunction(int32_t function);
GLenum GetGLStencilOperation(int32_t operation);
GLenum GetGLBlendFactor(int32_t factor);
// Blend operations 0..35; 0 for the logic operations, which have no equation.
GLenum GetGLBlendEquation(int32_t operation);
GLenum GetGLShaderStageType(int32_t stage);
// The stage of a GL shader type; kNoGLTarget when it is none of the six.
uintptr_t GetGLShaderStageIndex(GLenum type);
const char* GetGLShaderStageName(int32_t stage);
GLenum GetGLTopology(int32_t topology);
// The primitive mode transform feedback records a topology as.
GLenum GetGLFeedbackPrimitive(int32_t topology);
GLenum GetGLReadBuffer(int32_t index);
GLenum GetGLMinificationFilter(int32_t filter, bool mips);
GLenum GetGLMagnificationFilter(int32_t filter);
GLenum GetGLWrapMode(int32_t mode);
GLbitfield GetGLBlitMask(int32_t kinds);
GLenum GetGLCapability(int32_t index);
// The codes OR-ed into a vertex attribute's format byte.
uint8_t GetGLAttributeKindCode(int32_t kind);
uint8_t GetGLAttributeComponentCode(int32_t components);
uint8_t GetGLAttributeTypeCode(int32_t typeIndex);
GLbitfield GetGLBarrierBits(uint32_t kinds);
