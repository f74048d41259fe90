#pragma once

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>

// Marker of invalid bounds: no real extents are negative. An AABB whose extents
// equal it component for component is invalid.
inline constexpr Vector3 InvalidBoundsValue{-1.0e30f, -1.0e30f, -1.0e30f};

// Bounds as centre and half sizes.
struct AABB
{
    Vector3 m_Center;
    Vector3 m_Extent;

    constexpr AABB() = default;
    constexpr AABB(const Vector3& center, const Vector3& extent) : m_Center(center), m_Extent(extent) {}

    static constexpr AABB Invalid() { return {InvalidBoundsValue, InvalidBoundsValue}; }
    // False when the extents equal InvalidBoundsValue (a NaN counts as different).
    bool IsValid() const { return !(m_Extent == InvalidBoundsValue); }

    Vector3 GetMin() const { return m_Center - m_Extent; }
    Vector3 GetMax() const { return m_Center + m_Extent; }

    // None of the six floats is infinite or NaN (an all-ones exponent).
    bool IsFinite() const;

    // Corner i takes +extent on X with bit 0, on Y with bit 1, on Z with bit 2.
    static void GetCorners(const AABB& box, Vector3 out[8]);
    // Faces inclusive.
    static bool Contains(const AABB& box, const Vector3& p);
};

// Bounds as minimum and maximum, for growing point by point.
struct BoxMinMax
{
    Vector3 m_Min;
    Vector3 m_Max;

    constexpr BoxMinMax() = default;
    constexpr BoxMinMax(const Vector3& minimum, const Vector3& maximum) : m_Min(minimum), m_Max(maximum) {}

    // Empty: grows to exactly the first included point.
    static constexpr BoxMinMax Empty() { return {Vector3::Infinity, -Vector3::Infinity}; }
    static void Include(BoxMinMax& box, const Vector3& p);
    static void IncludeAABB(BoxMinMax& box, const AABB& aabb);
    // min := component-wise minimum, max := component-wise maximum.
    static void IncludeBox(BoxMinMax& box, const BoxMinMax& other);
};

bool IsAABBInside(const AABB& inner, const AABB& outer);
// Half the absolute size of a box volume: its extents whatever the signs of the size.
inline void GetBoxHalfExtents(const Vector3& size, Vector3& out)
{
    out = Abs(size) * 0.5f;
}
bool AABBOverlap(const AABB& a, const AABB& b);
// Touching boxes do not overlap.
bool AABBOverlapStrict(const AABB& a, const AABB& b);
bool BoxMinMaxOverlap(const BoxMinMax& a, const BoxMinMax& b);
bool IntersectBoxMinMax(const BoxMinMax& a, const BoxMinMax& b, BoxMinMax& out);

void ClosestPointOnAABB(const Vector3& p, const AABB& box, Vector3& outPoint, float& outSqrDistance);
// 0 inside the box.
float SqrDistancePointAABB(const Vector3& p, const AABB& box);

// Affine m: centre transformed, extents by the absolute upper 3x3.
void TransformAABB(const AABB& box, const Matrix4x4& m, AABB& out);
void TransformAABBByTR(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out);
void InverseTransformAABBByTR(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out);
// Bounds of the eight transformed corners (no division by w).
void TransformAABBByCorners(const AABB& box, const Matrix4x4& m, AABB& out);
void TransformBoxMinMaxByCorners(const BoxMinMax& box, const Matrix4x4& m, BoxMinMax& out);
// Bounds of count points transformed by m; with no points, centre InvalidBoundsValue
// and extents Vector3::Infinity.
void AABBFromPoints(AABB& out, const Matrix4x4& m, const Vector3* points, size_t count);

// Four boxes in structure-of-arrays form (centres and extents per axis, one
// lane a box).
struct AabbFourLanes
{
    alignas(16) float centerX[4];
    alignas(16) float centerY[4];
    alignas(16) float centerZ[4];
    alignas(16) float extentX[4];
    alignas(16) float extentY[4];
    alignas(16) float extentZ[4];
};
// True as soon as one of the four boxes overlaps one of the count boxes
// (inclusive on every axis, as AABBOverlap); false for count 0.
bool AabbOverlapFourByOne(const AabbFourLanes& four, const AABB* boxes, size_t count);
// Bit i set when lane i of the four boxes overlaps box (as AABBOverlap).
uint32_t AabbFourLanesOverlapMask(const AabbFourLanes& four, const AABB& box);
