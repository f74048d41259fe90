#pragma once

#include "math/Vector3.h"

#include <cstdint>

// The shapes of obstacles cut by a horizontal slab, as the crowd and the
// carver see them: outlines in x/z (points stored as (x, 0, z)) and the
// depth by which a circle of an agent reaches into them.

// Box corners are numbered by bits: bit 0 +axis0, bit 1 +axis1, bit 2 +axis2.
constexpr int kBoxCornerCount = 8;
// The eight corners of the box position ± extents along the three axes.
void ComputeBoxCorners(Vector3* corners, const Vector3& position, const Vector3& extents, const Vector3& axis0,
                       const Vector3& axis1, const Vector3& axis2);

// The most points the outline of a sliced box has.
constexpr int kBoxSliceMaxPoints = 12;

// The convex outline in x/z of the part of the box between the heights, as a
// closed polygon in counter-clockwise order seen from above (+y), and its
// edges (edge i runs from point i − 1 to point i). 0 when the box does not
// reach the slab. The circle's radius does not change the outline.
int32_t SliceBox(Vector3* edges, Vector3* points, const Vector3* corners, float bottom, float top,
                 float circleRadius);

// The capsule (radius max(extents.x, extents.z), a segment of half length
// extents.y − radius along axis1) cut by the slab: 0 when it does not reach
// it; 1 with one point and the radius of the circle there (the full radius, or
// a cap's smaller circle; also for a nearly vertical axis); 2 with the ends of
// the segment's part inside the slab and the full radius.
int32_t SliceCapsule(Vector3* points, float& radius, const Vector3& position, const Vector3& extents,
                     const Vector3& axis1, float bottom, float top);

bool BoxCirclePenetration(float& depth, const Vector3* corners, const Vector3& center, float radius, float bottom,
                          float top);
bool CapsuleCirclePenetration(float& depth, const Vector3& position, const Vector3& extents, const Vector3& axis1,
                              const Vector3& center, float radius, float bottom, float top);
