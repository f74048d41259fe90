/*
 * Tests, measures and transforms boxes kept either as centre and half extent (AABB) or as minimum
 * and maximum (BoxMinMax). Transforms take one of two routes: the centre goes through the matrix
 * and the extents through its absolute values, or all eight corners are transformed and bounds are
 * rebuilt from their minimum and maximum. The four-lane functions run the comparison of
 * AABBOverlap on four boxes at once with SSE. Nothing is shared between calls; results come back
 * as return values or through output parameters.
 */
#include "math/AABB.h"

#include "math/MathTolerances.h"
#include "math/Matrix3x3.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace {

// The fourth lane is zero, so it adds nothing when SqrDistancePointAABB sums across lanes.
__m128 LoadVector3(const Vector3& v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }

Vector3 StoreVector3(__m128 v)
{
    // _mm_store_ps requires a 16-byte aligned address.
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2]};
}

// Every bit but the sign; ANDing with it gives the absolute value of each lane.
__m128 AbsMask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)); }

void BoundsFromMinMax(const Vector3& minimum, const Vector3& maximum, AABB& out)
{
    out.m_Center = (maximum + minimum) * 0.5f;
    out.m_Extent = (maximum - minimum) * 0.5f;
}

// Min and max of the eight corners of [minimum, maximum] transformed by m.
void CornerBounds(const Vector3& minimum, const Vector3& maximum, const Matrix4x4& m, Vector3& outMin,
                  Vector3& outMax)
{
    // Starting inverted at the infinities lets the first corner set both bounds.
    Vector3 low = Vector3::Infinity;
    Vector3 high = -Vector3::Infinity;
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i pick the maximum on x, y and z: i = 5 takes maximum x, minimum y,
        // maximum z.
        const Vector3 corner((i & 1) ? maximum.x : minimum.x, (i & 2) ? maximum.y : minimum.y,
                             (i & 4) ? maximum.z : minimum.z);
        const Vector3 p = m.MultiplyPoint3(corner);
        low = Min(low, p);
        high = Max(high, p);
    }
    // Written only after the last corner is read, so the outputs may be the same objects as the
    // inputs.
    outMin = low;
    outMax = high;
}

} // namespace

// Corner order follows the bits of the index: bit 0 is +x, bit 1 is +y, bit 2 is +z. Index 0 is
// the corner with all extents subtracted and index 7 the one with all added.
void AABB::GetCorners(const AABB& box, Vector3 out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = Vector3(box.m_Center.x + ((i & 1) ? box.m_Extent.x : -box.m_Extent.x),
                         box.m_Center.y + ((i & 2) ? box.m_Extent.y : -box.m_Extent.y),
                         box.m_Center.z + ((i & 4) ? box.m_Extent.z : -box.m_Extent.z));
}

// Points exactly on a face count as inside.
bool AABB::Contains(const AABB& box, const Vector3& p)
{
    const Vector3 low = box.GetMin();
    const Vector3 high = box.GetMax();
    for (int i = 0; i < 3; ++i)
        if (p[i] < low[i] || p[i] > high[i])
            return false;
    return true;
}

// Grows the box in place. A box that starts with its minimum at +infinity and its maximum at
// -infinity collapses onto the first point included.
void BoxMinMax::Include(BoxMinMax& box, const Vector3& p)
{
    box.m_Min = Min(box.m_Min, p);
    box.m_Max = Max(box.m_Max, p);
}

void BoxMinMax::IncludeAABB(BoxMinMax& box, const AABB& aabb)
{
    box.m_Min = Min(box.m_Min, aabb.GetMin());
    box.m_Max = Max(box.m_Max, aabb.GetMax());
}

void BoxMinMax::IncludeBox(BoxMinMax& box, const BoxMinMax& other)
{
    box.m_Min = Min(box.m_Min, other.m_Min);
    box.m_Max = Max(box.m_Max, other.m_Max);
}

bool AABB::IsFinite() const
{
    const float values[6] = {m_Center.x, m_Center.y, m_Center.z, m_Extent.x, m_Extent.y, m_Extent.z};
    for (float v : values)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        // An exponent with all bits set means infinity or NaN, whatever the sign and mantissa. The
        // largest finite float, 0x7F7FFFFF, passes; infinity, 0x7F800000, does not. Testing bits
        // also holds up under compiler modes that assume NaN never occurs.
        if ((bits & 0x7F800000u) == 0x7F800000u)
            return false;
    }
    return true;
}

// Shared faces count, so a finite box is inside itself. The condition is written as a negated
// pass, which makes any NaN bound return false; turning it into direct less-than tests would lose
// that.
bool IsAABBInside(const AABB& inner, const AABB& outer)
{
    const Vector3 innerMin = inner.GetMin(), innerMax = inner.GetMax();
    const Vector3 outerMin = outer.GetMin(), outerMax = outer.GetMax();
    for (int i = 0; i < 3; ++i)
        if (!(innerMin[i] >= outerMin[i] && innerMax[i] <= outerMax[i]))
            return false;
    return true;
}

// Boxes overlap when, on each axis, the centres are no further apart than the summed half extents.
// Touching counts: centres 0 and 3 with extents 1 and 2 give 3 <= 3. A NaN fails the comparison
// and reports no overlap.
bool AABBOverlap(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) <= a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

// Same test as AABBOverlap, but touching faces do not count: centres 0 and 3 with extents 1 and 2
// fail 3 < 3.
bool AABBOverlapStrict(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

// Looks for an axis with a gap between the boxes; touching faces leave none and count as overlap.
bool BoxMinMaxOverlap(const BoxMinMax& a, const BoxMinMax& b)
{
    for (int i = 0; i < 3; ++i)
        if (a.m_Min[i] > b.m_Max[i] || b.m_Min[i] > a.m_Max[i])
            return false;
    return true;
}

// Leaves out untouched when the boxes are apart. Boxes that only touch return true with a result
// of zero thickness on that axis.
bool IntersectBoxMinMax(const BoxMinMax& a, const BoxMinMax& b, BoxMinMax& out)
{
    if (!BoxMinMaxOverlap(a, b))
        return false;
    out.m_Min = Max(a.m_Min, b.m_Min);
    out.m_Max = Min(a.m_Max, b.m_Max);
    return true;
}

void ClosestPointOnAABB(const Vector3& p, const AABB& box, Vector3& outPoint, float& outSqrDistance)
{
    // Offset from the centre; the loop clamps it to the extents and sums the squared overshoot.
    // With extent 1 and offset 3, the overshoot is 2, sum grows by 4 and the offset becomes 1.
    Vector3 d = p - box.m_Center;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] < -box.m_Extent[i])
        {
            const float excess = d[i] + box.m_Extent[i];
            sum += excess * excess;
            d[i] = -box.m_Extent[i];
        }
        else if (d[i] > box.m_Extent[i])
        {
            const float excess = d[i] - box.m_Extent[i];
            sum += excess * excess;
            d[i] = box.m_Extent[i];
        }
    }
    if (sum != 0.0f)
    {
        outPoint = box.m_Center + d;
        outSqrDistance = sum;
    }
    else
    {
        // For a point inside, p is returned itself, since rebuilding it from centre plus offset
        // could round it differently.
        outPoint = p;
        outSqrDistance = 0.0f;
    }
}

// Same squared distance as ClosestPointOnAABB without the point. The lanes are added in another
// order, x with z and then y, so the last bits may differ.
float SqrDistancePointAABB(const Vector3& p, const AABB& box)
{
    // The box is symmetric about its centre, so absolute offsets let one comparison cover both
    // faces of an axis.
    const __m128 d = _mm_and_ps(_mm_sub_ps(LoadVector3(p), LoadVector3(box.m_Center)), AbsMask());
    // Clamping at zero drops the axes on which the point lies within the box.
    const __m128 excess = _mm_max_ps(_mm_sub_ps(d, LoadVector3(box.m_Extent)), _mm_setzero_ps());
    __m128 sq = _mm_mul_ps(excess, excess);
    // Adds lanes 2 and 3 onto 0 and 1, leaving x + z in lane 0 and y in lane 1; the next step
    // joins those two.
    sq = _mm_add_ps(sq, _mm_movehl_ps(sq, sq));
    sq = _mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(sq);
}

void TransformAABB(const AABB& box, const Matrix4x4& m, AABB& out)
{
    // Column by column, in the same order of operations as the scalar form, so
    // the results are the same to the bit: centre through the matrix, extents
    // through its absolute values.
    const __m128 signBits = _mm_set1_ps(-0.0f);
    // The matrix is stored by columns, with the translation in the fourth. Unaligned loads put no
    // alignment demand on m_Data.
    const __m128 c0 = _mm_loadu_ps(m.m_Data + 0);
    const __m128 c1 = _mm_loadu_ps(m.m_Data + 4);
    const __m128 c2 = _mm_loadu_ps(m.m_Data + 8);
    const __m128 c3 = _mm_loadu_ps(m.m_Data + 12);
    const Vector3& c = box.m_Center;
    const Vector3& e = box.m_Extent;
    const __m128 center = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(c.x)), _mm_mul_ps(c1, _mm_set1_ps(c.y))),
                   _mm_mul_ps(c2, _mm_set1_ps(c.z))),
        c3);
    // Absolute values give the largest reach over all corners, and translation plays no part. A
    // quarter turn about z takes extents (1, 2, 3) to (2, 1, 3).
    const __m128 extent =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signBits, c0), _mm_set1_ps(e.x)),
                              _mm_mul_ps(_mm_andnot_ps(signBits, c1), _mm_set1_ps(e.y))),
                   _mm_mul_ps(_mm_andnot_ps(signBits, c2), _mm_set1_ps(e.z)));
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, center);
    _mm_store_ps(lanes + 4, extent);
    // All inputs have been read by now, so out may be the same object as box.
    out.m_Center = Vector3(lanes[0], lanes[1], lanes[2]);
    out.m_Extent = Vector3(lanes[4], lanes[5], lanes[6]);
}

void TransformAABBByTR(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out)
{
    Matrix4x4 m;
    m.SetTR(position, rotation);
    TransformAABB(box, m, out);
}

// Undoes a rotation followed by a translation, so the position is subtracted before rotating back.
// The conjugate equals the inverse only for a unit quaternion, which the caller must supply.
void InverseTransformAABBByTR(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out)
{
    Matrix3x3 inverse;
    QuaternionToMatrix3x3(Conjugate(rotation), inverse);
    const Vector3 center = inverse.MultiplyVector(box.m_Center - position);
    Vector3 extent;
    // Each row's absolute values weight the extents, the scalar form of what TransformAABB does by
    // columns.
    for (int r = 0; r < 3; ++r)
        extent[r] = std::fabs(inverse.Get(r, 0)) * box.m_Extent.x + std::fabs(inverse.Get(r, 1)) * box.m_Extent.y +
                    std::fabs(inverse.Get(r, 2)) * box.m_Extent.z;
    out.m_Center = center;
    out.m_Extent = extent;
}

// Costs eight point transforms, where TransformAABB needs a single pass over the columns.
void TransformAABBByCorners(const AABB& box, const Matrix4x4& m, AABB& out)
{
    Vector3 low, high;
    CornerBounds(box.GetMin(), box.GetMax(), m, low, high);
    BoundsFromMinMax(low, high, out);
}

void TransformBoxMinMaxByCorners(const BoxMinMax& box, const Matrix4x4& m, BoxMinMax& out)
{
    Vector3 low, high;
    CornerBounds(box.m_Min, box.m_Max, m, low, high);
    out.m_Min = low;
    out.m_Max = high;
}

void AABBFromPoints(AABB& out, const Matrix4x4& m, const Vector3* points, size_t count)
{
    // Without points the bounds would stay at their starting infinities, and halving their sum
    // would make the centre NaN; this marked result is returned instead.
    if (points == nullptr || count == 0)
    {
        out.m_Center = InvalidBoundsValue;
        out.m_Extent = Vector3::Infinity;
        return;
    }
    __m128 low = LoadVector3(Vector3::Infinity);
    __m128 high = LoadVector3(-Vector3::Infinity);
    // A matrix accepted as identity within kVectorEpsilon is not applied at all, so its small
    // deviations do not reach the bounds.
    if (m.IsIdentity(kVectorEpsilon))
    {
        for (size_t i = 0; i < count; ++i)
        {
            const __m128 p = LoadVector3(points[i]);
            low = _mm_min_ps(low, p);
            high = _mm_max_ps(high, p);
        }
    }
    else
    {
        const __m128 c0 = _mm_loadu_ps(m.m_Data);
        const __m128 c1 = _mm_loadu_ps(m.m_Data + 4);
        const __m128 c2 = _mm_loadu_ps(m.m_Data + 8);
        const __m128 c3 = _mm_loadu_ps(m.m_Data + 12);
        for (size_t i = 0; i < count; ++i)
        {
            const Vector3& v = points[i];
            __m128 p = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(v.x)), _mm_mul_ps(c1, _mm_set1_ps(v.y)));
            p = _mm_add_ps(_mm_add_ps(p, _mm_mul_ps(c2, _mm_set1_ps(v.z))), c3);
            low = _mm_min_ps(low, p);
            high = _mm_max_ps(high, p);
        }
    }
    BoundsFromMinMax(StoreVector3(low), StoreVector3(high), out);
}

// True as soon as one of the boxes overlaps one of the four lanes; which pair matched is not
// reported. A count of zero returns false without reading boxes.
bool AabbOverlapFourByOne(const AabbFourLanes& four, const AABB* boxes, size_t count)
{
    // Aligned loads: the lane arrays must sit on 16-byte boundaries.
    const __m128 cx = _mm_load_ps(four.centerX);
    const __m128 cy = _mm_load_ps(four.centerY);
    const __m128 cz = _mm_load_ps(four.centerZ);
    const __m128 ex = _mm_load_ps(four.extentX);
    const __m128 ey = _mm_load_ps(four.extentY);
    const __m128 ez = _mm_load_ps(four.extentZ);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (size_t i = 0; i < count; ++i)
    {
        const AABB& b = boxes[i];
        // |ca - cb| <= ea + eb per axis; a NaN compares false, as in the scalar test.
        const __m128 dx = _mm_andnot_ps(signMask, _mm_sub_ps(cx, _mm_set1_ps(b.m_Center.x)));
        const __m128 dy = _mm_andnot_ps(signMask, _mm_sub_ps(cy, _mm_set1_ps(b.m_Center.y)));
        const __m128 dz = _mm_andnot_ps(signMask, _mm_sub_ps(cz, _mm_set1_ps(b.m_Center.z)));
        const __m128 inX = _mm_cmple_ps(dx, _mm_add_ps(ex, _mm_set1_ps(b.m_Extent.x)));
        const __m128 inY = _mm_cmple_ps(dy, _mm_add_ps(ey, _mm_set1_ps(b.m_Extent.y)));
        const __m128 inZ = _mm_cmple_ps(dz, _mm_add_ps(ez, _mm_set1_ps(b.m_Extent.z)));
        // Each lane is all ones only if it passed on all three axes; movemask gathers the sign
        // bits, so nonzero means some lane overlaps.
        if (_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), inZ)))
            return true;
    }
    return false;
}

// Bit i of the result stands for lane i, so overlaps in lanes 0 and 2 return 5. Touching counts,
// and a lane holding NaN never sets its bit.
uint32_t AabbFourLanesOverlapMask(const AabbFourLanes& four, const AABB& box)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 dx = _mm_andnot_ps(signMask, _mm_sub_ps(_mm_load_ps(four.centerX), _mm_set1_ps(box.m_Center.x)));
    const __m128 dy = _mm_andnot_ps(signMask, _mm_sub_ps(_mm_load_ps(four.centerY), _mm_set1_ps(box.m_Center.y)));
    const __m128 dz = _mm_andnot_ps(signMask, _mm_sub_ps(_mm_load_ps(four.centerZ), _mm_set1_ps(box.m_Center.z)));
    const __m128 inX = _mm_cmple_ps(dx, _mm_add_ps(_mm_load_ps(four.extentX), _mm_set1_ps(box.m_Extent.x)));
    const __m128 inY = _mm_cmple_ps(dy, _mm_add_ps(_mm_load_ps(four.extentY), _mm_set1_ps(box.m_Extent.y)));
    const __m128 inZ = _mm_cmple_ps(dz, _mm_add_ps(_mm_load_ps(four.extentZ), _mm_set1_ps(box.m_Extent.z)));
    return uint32_t(_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), inZ)));
}
