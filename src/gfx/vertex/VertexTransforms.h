#pragma once

#include "math/Matrix4x4.h"

#include <cstdint>

// Flags of TransformVerticesForBatch.
constexpr uint32_t kBatchDefaultNormal = 0x1;
constexpr uint32_t kBatchDefaultColor = 0x2;
constexpr uint32_t kBatchDefaultTexCoord = 0x4;
constexpr uint32_t kBatchDefaultTangent = 0x8;
constexpr uint32_t kBatchDefaultsMask = 0xF;
// Normals go through the inverse transpose of the matrix's 3x3 part.
constexpr uint32_t kBatchNormalInverseTranspose = 0x10;

// TransformVertexChannels removes a uniform scale only when the matrix's first
// column is longer than this.
constexpr float kVertexTransformEpsilon = 1e-5f;

// Copies vertices into a device buffer in world space. Each destination vertex
// is, in order: position (3 floats); normal (3 floats) when the source has
// normals or kBatchDefaultNormal is set; colour (one word) with
// kBatchDefaultColor; texture coordinates (2 floats) with kBatchDefaultTexCoord;
// copyBytes / 4 words from the second source; tangent (4 floats) when the
// source has tangents or kBatchDefaultTangent is set. Offsets below 0 mean the
// source lacks the channel. Answers the bytes written.
uint32_t TransformVerticesForBatch(void* destination, const Matrix4x4& matrix, uint32_t vertexCount,
                                   const void* source, int32_t normalOffset, int32_t tangentOffset,
                                   uint32_t sourceStride, const void* secondSource, uint32_t secondStride,
                                   uint32_t copyBytes, uint32_t flags);

// Sprite vertices: positions through the matrix, normals and tangents through its
// 3x3 part with a uniform scale taken out, colours and texture coordinates
// copied; every input may be null except the positions, and each advances by
// its own stride (a colour stride of 0 repeats one colour). The cursor ends
// past what was written.
void TransformVertexChannels(uint8_t*& cursor, const Matrix4x4& matrix, uint32_t vertexCount, const float* positions,
                             uint32_t positionStride, const float* normals, uint32_t normalStride,
                             const uint32_t* colors, uint32_t colorStride, const float* texCoords0,
                             uint32_t texCoord0Stride, const float* texCoords1, uint32_t texCoord1Stride,
                             const float* tangents, uint32_t tangentStride);

// Sprite vertices are 20 bytes: position (3 floats), texture coordinate (2 floats).
constexpr uint32_t kSpriteSourceVertexStride = 20;

// One sprite into mapped vertex and index memory: positions through the
// matrix, texture coordinates copied, the packed colour in every vertex, and
// normal (0, 0, -1) and tangent (1, 0, 0, -1) when the mask has them; the
// indices with baseVertex added. Both cursors end past what was written.
void WriteSpriteVertices(uint8_t*& vertexCursor, uint16_t*& indexCursor, uint32_t channelMask,
                         const Matrix4x4& matrix, const float* vertices, uint32_t vertexCount,
                         const uint16_t* indices, uint32_t indexCount, uint32_t packedColor, uint32_t baseVertex);
