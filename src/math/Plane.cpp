/*
 * Tests boxes and spheres against planes whose positive side is inside. The scalar box tests share
 * one rejection rule and differ in how planes are chosen; the count form builds a mask and hands
 * it on. The four-wide tests need the planes packed first and take the rounded count that packing
 * returns. Planes are tested one by one, so a box beyond a corner of the volume can still pass.
 */
#include "math/Plane.h"

#include "math/MathTolerances.h"
#include "math/Sphere.h"

#include <cmath>

#include <emmintrin.h>

namespace {

// Compares the centre's distance s with the box's reach r along the normal. With normal (0.6, 0.8,
// 0) and extent (1, 1, 1), r is 1.4: a centre at s = -1.5 is outside, one at -1 still overlaps.
bool OutsidePlane(const AABB& box, const Plane& plane)
{
    const float s = plane.GetDistanceToPoint(box.m_Center);
    const float r = Dot(box.m_Extent, Abs(plane.m_Normal));
    return r + s < 0.0f;
}

} // namespace

bool AABBInsideFrustum(const AABB& box, const Plane planes[6])
{
    return AABBInsidePlanes(box, planes, 6);
}

bool AABBInsidePlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
        if (OutsidePlane(box, planes[i]))
            return false;
    return true;
}

bool AABBInsidePlanesMasked(const AABB& box, const Plane* planes, uint32_t mask)
{
    int i = 0;
    // The bit is 64 bits wide so that it can move past bit 31; in 32 bits it would become 0 and
    // never exceed the mask.
    for (uint64_t bit = 1; bit <= mask; bit <<= 1, ++i)
        if ((mask & bit) != 0 && OutsidePlane(box, planes[i]))
            return false;
    return true;
}

bool AABBInsidePlanesCount(const Plane* planes, int count, const AABB& box)
{
    // A shift by 32 or more is undefined, hence the separate full mask. A count of 4 gives 15.
    uint32_t mask;
    if (count == 6)
        mask = 63;
    else if (count <= 0)
        mask = 0;
    else if (count >= 32)
        mask = 0xffffffffu;
    else
        mask = (1u << count) - 1u;
    return AABBInsidePlanesMasked(box, planes, mask);
}

float MinNegativePlaneDistance(const Vector3& p, const Plane* planes, int count)
{
    // The floor doubles as the "none found" mark. Distances -3, -0.5 and 2 give 0.5.
    float closest = kPlaneDistanceFloor;
    for (int i = 0; i < count; ++i)
    {
        const float s = planes[i].GetDistanceToPoint(p);
        if (s < 0.0f && s > closest)
            closest = s;
    }
    return closest > kPlaneDistanceFloor ? -closest : 0.0f;
}

int PlanesToSimdBlocks(const Plane* planes, int count, PlaneBlock* out)
{
    if (count < 1)
        return 0;
    // Six planes become 8: 6 + 3 with the low two bits cleared. Repeating the last plane fills
    // spare lanes without changing the answer.
    const int rounded = (count + 3) & ~3;
    for (int i = 0; i < rounded; ++i)
    {
        const Plane& plane = planes[i < count ? i : count - 1];
        PlaneBlock& block = out[i / 4];
        block.nx[i % 4] = plane.m_Normal.x;
        block.ny[i % 4] = plane.m_Normal.y;
        block.nz[i % 4] = plane.m_Normal.z;
        block.distance[i % 4] = plane.m_Distance;
    }
    return rounded;
}

bool AABBInsidePlanesSimd(const AABB& box, const PlaneBlock* blocks, int planeCount)
{
    const __m128 cx = _mm_set1_ps(box.m_Center.x), cy = _mm_set1_ps(box.m_Center.y);
    const __m128 cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x), ey = _mm_set1_ps(box.m_Extent.y);
    const __m128 ez = _mm_set1_ps(box.m_Extent.z);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 zero = _mm_setzero_ps();
    __m128 rejected = zero;
    for (int i = 0; i < planeCount; i += 4)
    {
        const PlaneBlock& block = blocks[i / 4];
        const __m128 nx = _mm_load_ps(block.nx), ny = _mm_load_ps(block.ny), nz = _mm_load_ps(block.nz);
        __m128 s = _mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy));
        s = _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(nz, cz)), _mm_load_ps(block.distance));
        __m128 r = _mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, absMask), ex), _mm_mul_ps(_mm_and_ps(ny, absMask), ey));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_and_ps(nz, absMask), ez));
        rejected = _mm_or_ps(rejected, _mm_cmplt_ps(_mm_add_ps(r, s), zero));
        // One branch per pair of blocks: a frustum's six planes need no early exit.
        if ((i & 4) != 0 && _mm_movemask_ps(rejected) != 0)
            return false;
    }
    // Covers an odd last block, which the loop leaves unchecked, and gives true for no planes.
    return _mm_movemask_ps(rejected) == 0;
}

bool SphereInsidePlanesSimd(const Sphere& sphere, const PlaneBlock* blocks, int planeCount)
{
    const __m128 cx = _mm_set1_ps(sphere.m_Center.x), cy = _mm_set1_ps(sphere.m_Center.y);
    const __m128 cz = _mm_set1_ps(sphere.m_Center.z);
    // The radius is compared with s directly, so normals must have unit length here.
    const __m128 negativeRadius = _mm_set1_ps(-sphere.m_Radius);
    for (int i = 0; i < planeCount; i += 4)
    {
        const PlaneBlock& block = blocks[i / 4];
        __m128 s = _mm_add_ps(_mm_mul_ps(_mm_load_ps(block.nx), cx), _mm_mul_ps(_mm_load_ps(block.ny), cy));
        s = _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(_mm_load_ps(block.nz), cz)), _mm_load_ps(block.distance));
        if (_mm_movemask_ps(_mm_cmplt_ps(s, negativeRadius)) != 0)
            return false;
    }
    return true;
}
