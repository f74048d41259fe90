/*
 * Transforms positions, normals and tangents on the CPU with SSE and writes them as tightly packed
 * interleaved vertices. TransformVerticesForBatch gathers its inputs in a BatchArguments and picks
 * one TransformLoop instance; TransformVertexChannels takes separate streams, and
 * WriteSpriteVertices feeds it a fixed sprite layout before writing indices. Matrices are split
 * into columns once per call, and a vector is transformed by summing the columns scaled by its
 * components. The channel order is fixed, so the vertex layout used to read the buffer must match
 * it.
 */
#include "gfx/vertex/VertexTransforms.h"

#include "gfx/device/VertexFormat.h"
#include "math/Matrix3x3.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{

// Columns of a matrix as vectors; the 3x3 forms have w = 0.
struct Columns
{
    __m128 c0, c1, c2, c3;
};

Columns LoadColumns(const Matrix4x4& m)
{
    return {_mm_loadu_ps(m.m_Data), _mm_loadu_ps(m.m_Data + 4), _mm_loadu_ps(m.m_Data + 8),
            _mm_loadu_ps(m.m_Data + 12)};
}

// Built from single elements because a four-float load of the last column would read past m[8].
Columns LoadColumns(const Matrix3x3& m)
{
    return {_mm_setr_ps(m[0], m[1], m[2], 0.0f), _mm_setr_ps(m[3], m[4], m[5], 0.0f),
            _mm_setr_ps(m[6], m[7], m[8], 0.0f), _mm_setzero_ps()};
}

inline __m128 Load1(const float* p)
{
    return _mm_set1_ps(*p);
}

// Computes c0*x + c1*y + c2*z + c3, with c3 as the translation. It reads exactly three floats, so
// it also works on the last vertex of a tightly packed stream.
inline __m128 Point(const Columns& m, const float* p)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, Load1(p)), _mm_mul_ps(m.c1, Load1(p + 1))),
                      _mm_add_ps(_mm_mul_ps(m.c2, Load1(p + 2)), m.c3));
}

// The same from four loaded lanes (x, y, z, anything).
inline __m128 PointOf(const Columns& m, __m128 v)
{
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, x), _mm_mul_ps(m.c1, y)), _mm_add_ps(_mm_mul_ps(m.c2, z), m.c3));
}

// Leaves out c3, since translation must not move a direction; the fourth lane of v has no
// influence on the result.
inline __m128 DirectionOf(const Columns& m, __m128 v)
{
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, x), _mm_mul_ps(m.c1, y)), _mm_mul_ps(m.c2, z));
}

inline __m128 Direction(const Columns& m, const float* p)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, Load1(p)), _mm_mul_ps(m.c1, Load1(p + 1))),
                      _mm_mul_ps(m.c2, Load1(p + 2)));
}

// Three lanes, without touching the fourth float after them.
inline void Store3(float* out, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(out + 2, _mm_movehl_ps(v, v));
}

// x, y, z of v with the given w.
inline __m128 WithW(__m128 v, float w)
{
    const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_or_ps(_mm_and_ps(v, mask), _mm_setr_ps(0.0f, 0.0f, 0.0f, w));
}

// The stride is in bytes, whatever T is. A stride of 0 leaves p on the same element, which is how
// one value is repeated for all vertices.
template <class T> inline void Advance(const T*& p, uint32_t stride)
{
    p = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) + stride);
}

inline const float* At(const uint8_t* base, int32_t offset)
{
    return reinterpret_cast<const float*>(base + offset);
}

struct BatchArguments
{
    uint8_t* destination;
    Columns matrix;
    // Equals directionMatrix unless the inverse transpose was asked for.
    Columns normalMatrix;
    Columns directionMatrix;
    uint32_t count;
    const uint8_t* source;
    int32_t normalOffset;
    int32_t tangentOffset;
    uint32_t sourceStride;
    const uint8_t* second;
    uint32_t secondStride;
    uint32_t copyWords;
    uint32_t flags;
};

// One loop per combination of defaults, normals and tangents, so that the
// per-vertex work tests no channel presence.
template <bool Defaults, bool Normals, bool Tangents> uint8_t* TransformLoop(const BatchArguments& a)
{
    float* out = reinterpret_cast<float*>(a.destination);
    const uint8_t* source = a.source;
    const uint8_t* second = a.second;
    // A channel present in the source wins over its default flag. With Defaults false these four
    // are constant false, so their branches can be compiled away.
    const bool defaultNormal = Defaults && !Normals && (a.flags & kBatchDefaultNormal);
    const bool defaultColor = Defaults && (a.flags & kBatchDefaultColor);
    const bool defaultTexCoord = Defaults && (a.flags & kBatchDefaultTexCoord);
    const bool defaultTangent = Defaults && !Tangents && (a.flags & kBatchDefaultTangent);
    // The third column is what the matrix makes of (0, 0, 1) and the first what it makes of (1, 0,
    // 0), so the defaults are computed once for the batch. Neither is normalised here.
    const __m128 normalDefault = a.normalMatrix.c2;
    const __m128 tangentDefault = WithW(a.directionMatrix.c0, 1.0f);
    const uint32_t white = 0xFFFFFFFFu;
    // A position at the start of a vertex of 16 bytes or more can be loaded whole.
    const bool wholePosition = a.sourceStride >= 16;
    for (uint32_t v = 0; v < a.count; ++v, source += a.sourceStride)
    {
        const float* position = reinterpret_cast<const float*>(source);
        // At a stride of 12, a 16-byte load on the last vertex would reach 4 bytes beyond the
        // source, so the components are then loaded singly.
        const __m128 p = wholePosition ? PointOf(a.matrix, _mm_loadu_ps(position)) : Point(a.matrix, position);
        // A normal or tangent written next overwrites the fourth lane of a whole store.
        if constexpr (Normals || Tangents)
            _mm_storeu_ps(out, p);
        else
            Store3(out, p);
        // Advances 12 bytes even after a 16-byte store, so the next channel starts on the spilled
        // lane.
        out += 3;
        if constexpr (Normals)
        {
            // With a tangent still to come, the extra lane of a whole store stays inside this
            // vertex. Without one the normal may be the last channel, and on the last vertex a
            // whole store would run 4 bytes past the output.
            const __m128 n = Direction(a.normalMatrix, At(source, a.normalOffset));
            if constexpr (Tangents)
                _mm_storeu_ps(out, n);
            else
                Store3(out, n);
            out += 3;
        }
        else if (defaultNormal)
        {
            Store3(out, normalDefault);
            out += 3;
        }
        if (defaultColor)
        {
            // Copied as bytes because this bit pattern is a NaN when seen as a float.
            std::memcpy(out, &white, 4);
            out += 1;
        }
        if (defaultTexCoord)
        {
            out[0] = 0.0f;
            out[1] = 0.0f;
            out += 2;
        }
        // The second source's words go in untransformed, between the texture coordinates and the
        // tangent, and its pointer moves by its own stride.
        if (second)
        {
            std::memcpy(out, second, size_t(a.copyWords) * 4);
            out += a.copyWords;
            second += a.secondStride;
        }
        if constexpr (Tangents)
        {
            // Four floats: the tangent loads whole.
            const __m128 t = _mm_loadu_ps(At(source, a.tangentOffset));
            // The source w is not a direction component, so it bypasses the matrix and is merged
            // back into lane 3.
            const __m128 w = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128 keepXyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
            _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(DirectionOf(a.directionMatrix, t), keepXyz),
                                         _mm_andnot_ps(keepXyz, w)));
            out += 4;
        }
        else if (defaultTangent)
        {
            _mm_storeu_ps(out, tangentDefault);
            out += 4;
        }
    }
    return reinterpret_cast<uint8_t*>(out);
}

using BatchLoop = uint8_t* (*)(const BatchArguments&);

// Indexed by defaults x 4 + normals x 2 + tangents.
const BatchLoop kBatchLoops[8] = {
    TransformLoop<false, false, false>, // TransformPositions
    TransformLoop<false, false, true>,  // TransformPositionsTangents
    TransformLoop<false, true, false>,  // TransformPositionsNormals
    TransformLoop<false, true, true>,   // TransformPositionsNormalsTangents
    TransformLoop<true, false, false>,  // TransformPositionsWithDefaults
    TransformLoop<true, false, true>,   // TransformPositionsTangentsWithDefaults
    TransformLoop<true, true, false>,   // TransformPositionsNormalsWithDefaults
    TransformLoop<true, true, true>,    // TransformPositionsNormalsTangentsWithDefaults
};

} // namespace

uint32_t TransformVerticesForBatch(void* destination, const Matrix4x4& matrix, uint32_t vertexCount,
                                   const void* source, int32_t normalOffset, int32_t tangentOffset,
                                   uint32_t sourceStride, const void* secondSource, uint32_t secondStride,
                                   uint32_t copyBytes, uint32_t flags)
{
    Matrix3x3 direction;
    direction.FromMatrix4x4(matrix);
    // Under a non-uniform scale the plain matrix would tilt normals off their surface, which the
    // inverse transpose prevents. Tangents lie in the surface and keep the plain 3x3 part.
    Matrix3x3 normal = direction;
    if (flags & kBatchNormalInverseTranspose)
        normal.InvertTranspose();

    BatchArguments a;
    a.destination = static_cast<uint8_t*>(destination);
    a.matrix = LoadColumns(matrix);
    a.normalMatrix = LoadColumns(normal);
    a.directionMatrix = LoadColumns(direction);
    a.count = vertexCount;
    a.source = static_cast<const uint8_t*>(source);
    a.normalOffset = normalOffset;
    a.tangentOffset = tangentOffset;
    a.sourceStride = sourceStride;
    a.second = static_cast<const uint8_t*>(secondSource);
    a.secondStride = secondStride;
    a.copyWords = secondSource ? copyBytes / 4 : 0;
    a.flags = flags;
    // The terms must match the order of kBatchLoops. For example, kBatchDefaultColor with normals
    // and no tangents gives 4 + 2 + 0 = 6, the loop <true, true, false>. The inverse-transpose
    // flag lies outside the mask, so it does not choose a loop.
    const int loop = ((flags & kBatchDefaultsMask) ? 4 : 0) + (normalOffset >= 0 ? 2 : 0) + (tangentOffset >= 0 ? 1 : 0);
    uint8_t* end = kBatchLoops[loop](a);
    return uint32_t(end - a.destination);
}

// Two loops produce the same output format: a short one for the common sprite case and a general
// one that tests each optional pointer per vertex. Both advance a local pointer and store it to
// the cursor at the end.
void TransformVertexChannels(uint8_t*& cursor, const Matrix4x4& matrix, uint32_t vertexCount, const float* positions,
                             uint32_t positionStride, const float* normals, uint32_t normalStride,
                             const uint32_t* colors, uint32_t colorStride, const float* texCoords0,
                             uint32_t texCoord0Stride, const float* texCoords1, uint32_t texCoord1Stride,
                             const float* tangents, uint32_t tangentStride)
{
    const Columns m = LoadColumns(matrix);
    float* out = reinterpret_cast<float*>(cursor);
    // Positions, one colour and texture coordinates only (the usual sprite):
    // no direction matrix to make and no per-channel tests per vertex.
    if (!normals && !tangents && !texCoords1 && colors && colorStride == 0 && texCoords0)
    {
        // A stride of 0 means one colour for all vertices, so it is read once; the pointer is read
        // even when vertexCount is 0.
        const uint32_t color = *colors;
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            Store3(out, Point(m, positions));
            std::memcpy(out + 3, &color, 4);
            std::memcpy(out + 4, texCoords0, 8);
            out += 6;
            Advance(positions, positionStride);
            Advance(texCoords0, texCoord0Stride);
        }
        cursor = reinterpret_cast<uint8_t*>(out);
        return;
    }
    Matrix3x3 direction;
    direction.FromMatrix4x4(matrix);
    // Only the first column is measured. A uniform scale of 2 gives the factor 0.5, while a scale
    // of (2, 4, 2) is reduced to (1, 2, 1). A column too short to divide by keeps the factor 1.
    const float length = std::sqrt(matrix[0] * matrix[0] + matrix[1] * matrix[1] + matrix[2] * matrix[2]);
    const float scale = length > kVertexTransformEpsilon ? 1.0f / length : 1.0f;
    for (int i = 0; i < 9; ++i)
        direction[i] *= scale;
    const Columns d = LoadColumns(direction);

    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        Store3(out, Point(m, positions));
        out += 3;
        Advance(positions, positionStride);
        if (normals)
        {
            Store3(out, Direction(d, normals));
            out += 3;
            Advance(normals, normalStride);
        }
        if (colors)
        {
            std::memcpy(out, colors, 4);
            out += 1;
            Advance(colors, colorStride);
        }
        if (texCoords0)
        {
            std::memcpy(out, texCoords0, 8);
            out += 2;
            Advance(texCoords0, texCoord0Stride);
        }
        if (texCoords1)
        {
            std::memcpy(out, texCoords1, 8);
            out += 2;
            Advance(texCoords1, texCoord1Stride);
        }
        if (tangents)
        {
            // Fills exactly the tangent's 16 bytes, so nothing spills into the next vertex.
            _mm_storeu_ps(out, WithW(Direction(d, tangents), tangents[3]));
            out += 4;
            Advance(tangents, tangentStride);
        }
    }
    cursor = reinterpret_cast<uint8_t*>(out);
}

void WriteSpriteVertices(uint8_t*& vertexCursor, uint16_t*& indexCursor, uint32_t channelMask,
                         const Matrix4x4& matrix, const float* vertices, uint32_t vertexCount,
                         const uint16_t* indices, uint32_t indexCount, uint32_t packedColor, uint32_t baseVertex)
{
    static const float kSpriteNormal[3] = {0.0f, 0.0f, -1.0f};
    static const float kSpriteTangent[4] = {1.0f, 0.0f, 0.0f, -1.0f};
    const bool normals = (channelMask & (1u << kVertexChannelNormal)) != 0;
    const bool tangents = (channelMask & (1u << kVertexChannelTangent)) != 0;
    // Stride 0 repeats the constant normal, tangent and colour in every vertex, and texture
    // coordinates begin 3 floats into each source vertex. Colour and texture coordinates are
    // written whatever channelMask says, so a mask with neither normal nor tangent takes the short
    // loop.
    TransformVertexChannels(vertexCursor, matrix, vertexCount, vertices, kSpriteSourceVertexStride,
                            normals ? kSpriteNormal : nullptr, 0, &packedColor, 0, vertices + 3,
                            kSpriteSourceVertexStride, nullptr, 0, tangents ? kSpriteTangent : nullptr, 0);
    if (!indexCursor)
        return;
    // The __restrict promise means the source indices must not overlap the destination.
    uint16_t* __restrict destination = indexCursor;
    const uint16_t base = uint16_t(baseVertex);
    // With baseVertex 8, indices 0, 1, 2 become 8, 9, 10. Sums are stored in 16 bits, so
    // baseVertex plus the largest index must not exceed 65535.
    for (uint32_t i = 0; i < indexCount; ++i)
        destination[i] = uint16_t(indices[i] + base);
    indexCursor += indexCount;
}
