#pragma once

#include "math/AABB.h"
#include "math/Vector3.h"

#include <cstdint>

struct Sphere;

// Signed distance of p is normal . p + distance; the positive side is inside.
struct Plane
{
    Vector3 m_Normal;
    float m_Distance;

    constexpr Plane() : m_Distance(0) {}
    constexpr Plane(const Vector3& normal, float distance) : m_Normal(normal), m_Distance(distance) {}

    float GetDistanceToPoint(const Vector3& p) const { return Dot(m_Normal, p) + m_Distance; }
};

// Four planes in structure-of-arrays form for the four-wide tests.
struct alignas(16) PlaneBlock
{
    float nx[4];
    float ny[4];
    float nz[4];
    float distance[4];
};

// A box is outside a plane when it lies entirely on its negative side.
bool AABBInsideFrustum(const AABB& box, const Plane planes[6]);
// True for count <= 0.
bool AABBInsidePlanes(const AABB& box, const Plane* planes, int count);
// Tests plane i only when bit i of mask is set; true for mask 0.
bool AABBInsidePlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);
bool AABBInsidePlanesCount(const Plane* planes, int count, const AABB& box);
// -s of the negative signed distance s closest to zero, or 0 when p is inside every plane.
float MinNegativePlaneDistance(const Vector3& p, const Plane* planes, int count);
// Returns count rounded up to a multiple of 4 (0 for count < 1); the last block is
// filled up with the last plane. out holds (count + 3) / 4 blocks.
int PlanesToSimdBlocks(const Plane* planes, int count, PlaneBlock* out);
// planeCount as returned by PlanesToSimdBlocks.
bool AABBInsidePlanesSimd(const AABB& box, const PlaneBlock* blocks, int planeCount);
bool SphereInsidePlanesSimd(const Sphere& sphere, const PlaneBlock* blocks, int planeCount);
