#pragma once

#include "gfx/device/DeviceTypes.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstdint>

class StripSettings;

// One vertex of a strip: world position, packed colour (red first, or blue
// first when the device asks), u along the line and v across it.
struct StripVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(StripVertex) == 24);
constexpr int32_t kStripVertexStride = 24;

// What the device fills for each geometry job: its destinations, counts and stride.
using GeometryJobRecord = DynamicGeometryRequest;

// The constants of the strip builder.
// Directions and cross products shorter than this (squared) count as none.
constexpr float kStripDegenerateLengthSq = 1e-12f;
// The direction of a line whose points all coincide.
constexpr float kStripDefaultDirection[4] = {1.0f, 0.0f, 0.0f, 0.0f};
// The depth put in for transform-facing lines, so that the side vector depends
// only on the direction in the transform's x-y plane.
constexpr float kStripPlaneDepth = 1.0f;
// Miter offsets are at most this long (in half widths).
constexpr float kStripMiterLimit = 4.0f;
// The total length never goes below this, so that 1 / length stays finite.
constexpr float kStripMinTotalLength = 1e-4f;
// Joins and caps behind this view depth turn the other way.
constexpr float kStripJoinDepth = 0.0f;
constexpr float kStripJoinSign = 1.0f;
// v of a cap's centre vertices.
constexpr float kStripCapCentreV = 0.5f;
// Slopes of the miter lines are clamped to this.
constexpr float kStripSlopeLimit = 1e6f;
// Gain of the miter flattening for nearly straight and nearly reversing turns.
constexpr float kStripFlattenGain = 8.0f;
// Smallest magnitude of each component of the view vector of a side vector.
constexpr float kStripSideEpsilon = 1e-6f;
// Cap of the reciprocal length of a side vector.
constexpr float kStripSideMaxScale = 1e6f;

// Vertices of a strip through n points: 2n + 2(n - 2) x corners (when above
// 0) + (4 x caps + 8 when caps > 0); 64 bits, so that long lines never wrap.
uint64_t ComputeStripVertexCount(uint64_t pointCount, int32_t cornerVertices, int32_t endCapVertices);
// Whether that many strip vertices fit what one dynamic buffer chunk holds.
bool StripVertexCountFits(uint64_t vertexCount);

// The normalised x and y of v x t; each component of v keeps at least the
// side epsilon in magnitude.
Vector2 ComputeSideVector(const Vector4& v, const Vector4& t);
// The corner between the lines through the tips of a and b, each
// perpendicular to its vector, flattened towards a for turns that are nearly
// straight or that nearly double back.
Vector2 ComputeMiterOffset(const Vector2& a, const Vector2& b);
// (x cos a - y sin a, x sin a + y cos a), sine and cosine from a polynomial.
Vector2 Rotate2D(const Vector2& v, float angle);
// atan2 from a polynomial (the reciprocal form above 1, quadrant corrected).
float StripArcTangent(float y, float x);

// Writes the strip of the n points into destination (24 bytes per vertex,
// ComputeStripVertexCount vertices): the points go through A into the build
// frame, the vertices through B out of it.
void BuildStripGeometry(void* destination, const StripSettings& style, const Matrix4x4& a, const Matrix4x4& b,
                        const Vector3* points, int32_t n);

// The matrix pair of a transform-facing strip: B is the world matrix with its
// translation column replaced by its z axis (w kept), A its inverse.
void ComputeTransformFacingMatrices(const Matrix4x4& world, Matrix4x4& a, Matrix4x4& b);
