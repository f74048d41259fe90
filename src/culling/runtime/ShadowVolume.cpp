/*
 * Turns a camera's clip matrix, a light direction and boxes into the planes, corners and matrices
 * a shadow culler works with. The planes from ExtractFrustumPlanes feed FrustumCorners, whose
 * eight points serve both BuildShadowVolumePlanes and LightSpaceReceiverBounds. LightViewRotation
 * gives a rotation in which such receiver bounds can be measured, and OrthoProjection turns bounds
 * into a projection. No function keeps state between calls. Values are carried in double and
 * rounded to float at chosen steps, so moving a rounding changes the results slightly.
 */
#include "culling/runtime/ShadowVolume.h"

#include "culling/runtime/VisibilityData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{

// Below this length the camera counts as looking along the light.
constexpr double kShadowParallelThreshold = 1.0e-4;

struct ShadowVec
{
    double x, y, z;
};

ShadowVec ShadowLoad(const float* p)
{
    return {p[0], p[1], p[2]};
}
ShadowVec ShadowCross(const ShadowVec& a, const ShadowVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double ShadowDot(const ShadowVec& a, const ShadowVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
ShadowVec ShadowSub(const ShadowVec& a, const ShadowVec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Rounded to float the way it is stored.
ShadowVec ShadowRound(const ShadowVec& a)
{
    return {double(float(a.x)), double(float(a.y)), double(float(a.z))};
}
// 1 / sqrt of the float sum of squares; the vector as it was for length 0.
ShadowVec ShadowNormalised(const ShadowVec& a)
{
    // The sum is rounded to float before the test, so a vector so short that its squares vanish in
    // float also counts as length 0.
    const float squared = float(ShadowDot(a, a));
    if (squared == 0.0f)
        return ShadowRound(a);
    const double inverse = double(1.0f / std::sqrt(squared));
    return ShadowRound({a.x * inverse, a.y * inverse, a.z * inverse});
}
void ShadowStore(const ShadowVec& a, float* out)
{
    out[0] = float(a.x);
    out[1] = float(a.y);
    out[2] = float(a.z);
}
void ShadowIdentity(float m[16])
{
    for (int32_t i = 0; i < 16; ++i)
        m[i] = (i % 5) == 0 ? 1.0f : 0.0f;
}

} // namespace

void ExtractFrustumPlanes(const float m[16], float planes[6][4], uint8_t& finiteFar)
{
    // Each clip coordinate is one row of m, so a clip inequality is a sum of rows: x <= w becomes
    // r3 - r0, and z >= 0 is r2 alone. The normals therefore point into the frustum.
    for (int32_t i = 0; i < 4; ++i)
    {
        const double r0 = m[i], r1 = m[4 + i], r2 = m[8 + i], r3 = m[12 + i];
        planes[0][i] = float(r2);
        planes[1][i] = float(r3 - r2);
        planes[2][i] = float(r3 - r0);
        planes[3][i] = float(r3 + r0);
        planes[4][i] = float(r3 - r1);
        planes[5][i] = float(r3 + r1);
    }
    const ShadowVec nearNormal = ShadowLoad(planes[0]), farNormal = ShadowLoad(planes[1]);
    // Taken from the raw rows, because a far normal of length 0 turns into infinite or undefined
    // values in the division below.
    finiteFar = float(ShadowDot(farNormal, farNormal)) > 0.0f && float(ShadowDot(nearNormal, farNormal)) < 0.0f;
    for (int32_t p = 0; p < 6; ++p)
    {
        const ShadowVec n = ShadowLoad(planes[p]);
        const float squared = float(ShadowDot(n, n));
        const double inverse = double(1.0f / std::sqrt(squared));
        for (int32_t i = 0; i < 4; ++i)
            planes[p][i] = float(planes[p][i] * inverse);
    }
}

void FrustumCorners(const float planes[6][4], float corners[8][3])
{
    for (int32_t k = 0; k < 8; ++k)
    {
        // Bit 2 of k picks far over near, bit 1 left over right and bit 0 bottom over top: k = 6
        // is far, left, top.
        const float* a = planes[k < 4 ? 0 : 1];
        const float* b = planes[(k & 2) ? 3 : 2];
        const float* c = planes[(k & 1) ? 5 : 4];
        const ShadowVec na = ShadowLoad(a), nb = ShadowLoad(b), nc = ShadowLoad(c);
        const ShadowVec bc = ShadowCross(nb, nc), ca = ShadowCross(nc, na), ab = ShadowCross(na, nb);
        // Cramer's rule for the one point on all three planes. The normals must be independent, as
        // a denominator of 0 leaves no finite corner.
        const double denominator = ShadowDot(na, bc);
        const ShadowVec sum = {a[3] * bc.x + b[3] * ca.x + c[3] * ab.x, a[3] * bc.y + b[3] * ca.y + c[3] * ab.y,
                               a[3] * bc.z + b[3] * ca.z + c[3] * ab.z};
        ShadowStore({-sum.x / denominator, -sum.y / denominator, -sum.z / denominator}, corners[k]);
    }
    // The bits give right-top, right-bottom, left-top, left-bottom. Swapping the first two makes
    // each face a closed ring, which the face and edge tables of BuildShadowVolumePlanes rely on.
    for (int32_t pair = 0; pair < 2; ++pair)
    {
        float keep[3];
        std::memcpy(keep, corners[4 * pair], sizeof(keep));
        std::memcpy(corners[4 * pair], corners[4 * pair + 1], sizeof(keep));
        std::memcpy(corners[4 * pair + 1], keep, sizeof(keep));
    }
}

int32_t BuildShadowVolumePlanes(const float lightUnit[3], const float planes[6][4], float out[][4])
{
    const ShadowVec light = ShadowLoad(lightUnit);
    int32_t count = 0;
    // A negative product means the light leaves the frustum through this plane, so a step back
    // towards the light only goes deeper inside and the plane can stay. The other planes would cut
    // off casters standing between the light and the frustum.
    for (int32_t k = 0; k < 6; ++k)
    {
        if (float(ShadowDot(ShadowLoad(planes[k]), light)) < 0.0f)
        {
            std::memcpy(out[count], planes[k], 4 * sizeof(float));
            ++count;
        }
    }
    float c[8][3];
    FrustumCorners(planes, c);
    // The mean of the corners lies inside the frustum and later decides which side of a silhouette
    // plane is kept.
    ShadowVec g = {0, 0, 0};
    for (const auto& corner : c)
        g = {g.x + corner[0], g.y + corner[1], g.z + corner[2]};
    g = ShadowRound({g.x * 0.125, g.y * 0.125, g.z * 0.125});

    // The faces run near, far, right, top, left, bottom, unlike the plane order, where left comes
    // before top.
    static const int32_t kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {4, 5, 1, 0},
                                         {5, 6, 2, 1}, {6, 7, 3, 2}, {7, 4, 0, 3}};
    ShadowVec normals[6];
    for (int32_t f = 0; f < 6; ++f)
    {
        const ShadowVec i1 = ShadowLoad(c[kFaces[f][1]]), i2 = ShadowLoad(c[kFaces[f][2]]),
                        i3 = ShadowLoad(c[kFaces[f][3]]);
        normals[f] = ShadowNormalised(ShadowRound(ShadowCross(ShadowSub(i3, i2), ShadowSub(i1, i2))));
    }
    // Two corners, then the two faces that share the edge: {5, 1, 2, 3} joins corners 5 and 1
    // between the right and the top face.
    static const int32_t kEdges[12][4] = {{0, 1, 0, 2}, {1, 2, 0, 3}, {2, 3, 0, 4}, {3, 0, 0, 5},
                                          {7, 6, 1, 4}, {6, 5, 1, 3}, {5, 4, 1, 2}, {4, 7, 1, 5},
                                          {7, 3, 4, 5}, {5, 1, 2, 3}, {2, 6, 4, 3}, {0, 4, 2, 5}};
    for (const auto& edge : kEdges)
    {
        const float s = float(ShadowDot(normals[edge[2]], light));
        const float t = float(ShadowDot(normals[edge[3]], light));
        // An edge is on the silhouette when its two faces lie on different sides of the light. A
        // product of exactly 0 goes with the negative ones, so a face parallel to the light still
        // gets one definite side.
        if (!((s > 0.0f && t <= 0.0f) || (s <= 0.0f && t > 0.0f)))
            continue;
        // A degenerate frustum could list more edges than the caller has room for.
        if (count >= kShadowVolumePlaneRoom)
            break;
        const ShadowVec a = ShadowLoad(c[edge[0]]), b = ShadowLoad(c[edge[1]]);
        // The plane holds both the edge and the light's direction, so sliding a point along the
        // light does not change its side.
        ShadowVec n = ShadowNormalised(ShadowRound(ShadowCross(ShadowSub(b, a), light)));
        if (float(ShadowDot(ShadowSub(g, a), n)) < 0.0f)
            n = {-n.x, -n.y, -n.z};
        double plane[4] = {n.x, n.y, n.z, double(float(-ShadowDot(n, a)))};
        // Divides by the length of all four numbers, not of the normal alone: (1, 0, 0, 0.75) has
        // length 1.25 and becomes (0.8, 0, 0, 0.6). The sign test is unaffected, but values
        // against these planes are not distances. An edge parallel to the light gives four zeros,
        // and the guard below leaves them as a plane that keeps every point.
        const float length = std::sqrt(float(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2] +
                                             plane[3] * plane[3]));
        for (int32_t i = 0; i < 4; ++i)
            out[count][i] = length != 0.0f ? float(plane[i] / double(length)) : float(plane[i]);
        ++count;
    }
    return count;
}

void BasisFromDirection(float out[16], const float direction[3])
{
    const ShadowVec n = ShadowNormalised(ShadowLoad(direction));
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    ShadowVec u;
    // Zeroing the smallest component and swapping the other two, one negated, gives a
    // perpendicular that cannot vanish for a unit n. The direction (0, -1, 0) takes the first
    // case: u = (0, 0, -1) and v = (1, 0, 0).
    if (ax <= ay && ax <= az)
        u = {0.0, -n.z, n.y};
    else if (ay <= az)
        u = {-n.z, 0.0, n.x};
    else
        u = {-n.y, n.x, 0.0};
    u = ShadowNormalised(u);
    const ShadowVec v = ShadowNormalised(ShadowRound(ShadowCross(n, u)));
    ShadowIdentity(out);
    ShadowStore(v, out + 0);
    ShadowStore(u, out + 4);
    ShadowStore(n, out + 8);
    out[3] = out[7] = out[11] = 0.0f;
}

void LightViewRotation(float out[16], const float m[16], const float light[3])
{
    // Row 2 of m yields clip depth, so its first three numbers point along the view. The light
    // must already have unit length, since it is stored unchanged below.
    const ShadowVec view = ShadowNormalised(ShadowLoad(m + 8));
    float basis[16];
    BasisFromDirection(basis, light);
    const ShadowVec V = ShadowLoad(basis), U = ShadowLoad(basis + 4);
    const double a = double(float(ShadowDot(V, view))), b = double(float(ShadowDot(U, view)));
    ShadowVec p = ShadowRound({a * V.x + b * U.x, a * V.y + b * U.y, a * V.z + b * U.z});
    // For unit vectors this length is the sine of the angle between view and light. Near 0 the
    // direction of p is mostly rounding noise, so the basis that depends on the light alone is
    // used instead.
    if (std::sqrt(ShadowDot(p, p)) > kShadowParallelThreshold)
    {
        p = ShadowNormalised(p);
        const ShadowVec r = ShadowNormalised(ShadowRound(ShadowCross(ShadowLoad(light), p)));
        ShadowIdentity(out);
        ShadowStore(p, out + 0);
        ShadowStore(r, out + 4);
        ShadowStore(ShadowLoad(light), out + 8);
        out[3] = out[7] = out[11] = 0.0f;
        return;
    }
    std::memcpy(out, basis, sizeof(basis));
}

void LightSpaceReceiverBounds(float out[6], const float rotation[16], const float planes[6][4],
                              const float box[6])
{
    constexpr float kHuge = std::numeric_limits<float>::max();
    float a[6] = {kHuge, kHuge, kHuge, -kHuge, -kHuge, -kHuge};
    float b[6] = {kHuge, kHuge, kHuge, -kHuge, -kHuge, -kHuge};
    const auto grow = [rotation](float bounds[6], const float p[3])
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            const float* row = rotation + 4 * k;
            const float v = float(double(row[0]) * p[0] + double(row[1]) * p[1] + double(row[2]) * p[2] + row[3]);
            bounds[k] = std::fmin(bounds[k], v);
            bounds[3 + k] = std::fmax(bounds[3 + k], v);
        }
    };
    for (int32_t i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose the maximum on x, y and z: i = 5 is maximum x, minimum y,
        // maximum z.
        const float p[3] = {box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
        grow(a, p);
    }
    float corners[8][3];
    FrustumCorners(planes, corners);
    for (const auto& corner : corners)
        grow(b, corner);
    // Overlaps the two light-space boxes axis by axis, which may keep more than the true
    // intersection but not less. A box over -10 .. 40 and a frustum over 20 .. 60 leave 20 .. 40;
    // a frustum over 50 .. 60 leaves 50 .. 40, which marks no overlap.
    for (int32_t k = 0; k < 3; ++k)
    {
        out[k] = std::fmax(a[k], b[k]);
        out[3 + k] = std::fmin(a[3 + k], b[3 + k]);
    }
}

void OrthoProjection(float out[16], const float lo[3], const float hi[3])
{
    ShadowIdentity(out);
    for (int32_t k = 0; k < 2; ++k)
    {
        // The extents are divisors, so hi must differ from lo on each axis. For 20 .. 40 the scale
        // is 0.1 and the offset -3, which takes 20 to -1 and 40 to 1.
        const double width = double(hi[k]) - lo[k];
        out[5 * k] = float(2.0 / width);
        out[4 * k + 3] = float(-(double(hi[k]) + lo[k]) / width);
    }
    const double depth = double(hi[2]) - lo[2];
    // Depth starts at 0, not -1: 5 .. 25 gives the scale 0.05 and the offset -0.25, so 5 maps to 0
    // and 25 to 1.
    out[10] = float(1.0 / depth);
    out[11] = float(-double(lo[2]) / depth);
}

void RowMatrix::Multiply(float a[16], const float b[16], const float c[16])
{
    std::memcpy(a, b, 16 * sizeof(float));
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t col = 0; col < 4; ++col)
        {
            double sum = 0.0;
            for (int32_t k = 0; k < 4; ++k)
                sum += double(c[4 * r + k]) * b[4 * k + col];
            a[4 * r + col] = float(sum);
        }
}

bool RowMatrix::Inverse(float out[16], const float m[16])
{
    // Gauss-Jordan with partial pivoting on [m | I].
    double work[4][8];
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t col = 0; col < 8; ++col)
            work[r][col] = col < 4 ? double(m[4 * r + col]) : (col - 4 == r ? 1.0 : 0.0);
    for (int32_t col = 0; col < 4; ++col)
    {
        // Taking the largest remaining entry of the column as the pivot keeps the division from
        // magnifying rounding errors.
        int32_t pivot = col;
        for (int32_t r = col + 1; r < 4; ++r)
            if (std::fabs(work[r][col]) > std::fabs(work[pivot][col]))
                pivot = r;
        // The negated comparison also rejects a NaN pivot, which a plain test for 0 would let
        // through.
        if (!(std::fabs(work[pivot][col]) > 0.0) || !std::isfinite(work[pivot][col]))
            return false;
        if (pivot != col)
            for (int32_t k = 0; k < 8; ++k)
                std::swap(work[pivot][k], work[col][k]);
        const double scale = 1.0 / work[col][col];
        for (int32_t k = 0; k < 8; ++k)
            work[col][k] *= scale;
        for (int32_t r = 0; r < 4; ++r)
        {
            if (r == col)
                continue;
            const double factor = work[r][col];
            for (int32_t k = 0; k < 8; ++k)
                work[r][k] -= factor * work[col][k];
        }
    }
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t col = 0; col < 4; ++col)
            out[4 * r + col] = float(work[r][4 + col]);
    return true;
}

void RowMatrix::Transpose(float out[16], const float m[16])
{
    // out and m must be separate arrays; in place, entries would be overwritten before they are
    // read.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t col = 0; col < 4; ++col)
            out[4 * col + r] = m[4 * r + col];
}

void RowMatrix::TransformPoint(const float m[16], const float x, const float y, const float z, float out[3])
{
    // The fourth sum is the divisor, so a point for which it is 0 has no finite result.
    double p[4];
    for (int32_t r = 0; r < 4; ++r)
        p[r] = double(m[4 * r]) * x + double(m[4 * r + 1]) * y + double(m[4 * r + 2]) * z + m[4 * r + 3];
    for (int32_t k = 0; k < 3; ++k)
        out[k] = float(p[k] / p[3]);
}

void VisibilityDataBounds(const VisibilityData* data, float box[6])
{
    for (int32_t i = 0; i < 6; ++i)
    {
        // The header keeps the floats as raw words, three in a row for each corner: i = 4 reads
        // the word 4 bytes past kBoundsMax, the y maximum.
        const uint32_t bits = ReadVisibilityWord(data, (i < 3 ? VisibilityHeader::kBoundsMin
                                                              : VisibilityHeader::kBoundsMax) + 4 * uint32_t(i % 3));
        std::memcpy(&box[i], &bits, 4);
    }
}
