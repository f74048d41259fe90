#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>

// The shapes of obstacles as the crowd and the carving see them: a capsule or
// an oriented box given by a centre, extents (box: half sizes; capsule:
// radius, half height, radius) and three unit axes, cut by a vertical band
// (the heights an agent occupies). 2D points are (x, z), stored in a Vector2
// as (x, y). A convex outline has cross(a, b, c) > 0 at every corner, with
// cross(a, b, c) = (c.x − a.x)(b.z − a.z) − (b.x − a.x)(c.z − a.z).

constexpr int kBoxCornerCount = 8;
constexpr int kBoxEdgeCount = 12;
// The stack buffers of the outline and hull of a box in a band; larger ones
// move to the heap.
constexpr int kBoxOutlineStackPoints = 12;
constexpr int kBoxHullStackPoints = 13;
// An axis with a larger y than this counts as vertical: the capsule's cap
// reaching into the band is one disc.
constexpr float kCapsuleVerticalLimit = 0.999f;
// Hull edges not longer than this push out along the fallback normal.
constexpr float kAvoidanceMinEdgeLength = 1.0e-6f;
constexpr Vector2 kAvoidanceFallbackNormal(1.0f, 0.0f);

// (first corner, second corner) of each box edge.
extern const uint8_t BoxEdgeCorners[kBoxEdgeCount][2];

enum CapsuleFootprintKind : int32_t
{
    kFootprintNone = 0,
    kFootprintDisc = 1,
    kFootprintSegment = 2,
};

// Four floats x0, z0, x1, z1.
struct AvoidanceSegment
{
    Vector2 start;
    Vector2 end;
};

// Corner k = centre ± e.x axisX ± e.y axisY ± e.z axisZ; bit 0, 1, 2 of k
// set selects + along X, Y, Z.
void BoxCorners(Vector3* corners, const Vector3& centre, const Vector3& extents, const Vector3& axisX,
                const Vector3& axisY, const Vector3& axisZ);
// r = max(e.x, e.z); h = e.y − r when that is above 0, else 0.
void CapsuleRadiusAndHalfSegment(float& radius, float& halfSegment, const Vector3& extents);
// The world-axis half extents of both shapes are in CrowdSimulation.h.

// The capsule's footprint in the band [bandMin, bandMax]: none, a disc (p0,
// radius) or a segment (p0, p1) widened by the radius.
int32_t CapsuleBandFootprint(Vector2& p0, Vector2& p1, float& radius, const Vector3& centre, const Vector3& extents,
                             const Vector3& axisY, float bandMin, float bandMax);
// How deep the agent's disc reaches into the footprint; true when it touches.
bool CapsulePenetration(float& depth, const Vector3& centre, const Vector3& extents, const Vector3& axisY,
                        const Vector3& agentPosition, float agentRadius, float bandMin, float bandMax);

// The box's corners strictly inside the band, then per edge its crossings of
// the top and of the bottom. Nothing unless there are exactly 8 corners.
void BoxBandOutline(DynamicArray<Vector2>& points, const Vector3* corners, int32_t cornerCount, float bandMin,
                    float bandMax);
// x ascending, then z ascending.
bool HullPointLess(const Vector2& a, const Vector2& b);
// Monotone chain; sorts points in place. Points that are not finite numbers
// are left out, since they have no order.
void BuildConvexHull2D(DynamicArray<Vector2>& hull, DynamicArray<Vector2>& points);
// The average of the points.
Vector2 PolygonCentroid2D(const Vector2* points, int32_t count);
// The hull of the box's outline in the band, each edge (prev, i) pushed
// outward by the distance into segment i, and the hull points; answers the
// hull size, 0 under 3 points.
int32_t BoxAvoidanceSegments(DynamicArray<AvoidanceSegment>& segments, DynamicArray<Vector2>& points,
                             const Vector3* corners, float bandMin, float bandMax, float distance);
bool BoxPenetration(float& depth, const Vector3* corners, const Vector3& agentPosition, float agentRadius,
                    float bandMin, float bandMax);
// Depth of a disc of radius R at q in a convex outline: distance to the edge
// the ray from the centroid crosses, + R inside, R − distance outside within R.
bool DiscPolygonPenetration(float& depth, const Vector2* outline, int32_t count, const Vector2& q, float radius);
